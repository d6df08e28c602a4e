/*
 * Describes the document service's data types and operations as tables, and implements the client
 * methods on top of them. Each Info() builds its table once, on first use; WriteObject and
 * ReadObject in the SOAP runtime walk its property list to turn an object into XML and back. A
 * client method packs its inputs into TSoapArgument values, or passes a whole object as the body,
 * lets m_client make the blocking call, and unpacks the answer as a T_SALIDA2, as bytes or into
 * the caller's object. RegistrarSMTOMServiceManager publishes the tables in the shared registry.
 */
#include "docservice/SMTOMServiceManager.h"

namespace zb::soap {

const QString kDataContractNs = QStringLiteral("http://schemas.datacontract.org/2004/07/MTOMServiceManager");
const QString kMtomNs = QStringLiteral("Lorventa.MTOM.Documentation");

namespace {

// The same text serves as the key in the object's value store and as the XML element name. Where
// the two differ, the caller changes xmlName afterwards, as T_FILE_DATABASE2 does.
TSoapProperty P(const char* name, TSoapKind kind, const TSoapTypeInfo* type = nullptr) {
    return {QLatin1String(name), QLatin1String(name), kind, type};
}

// Builds the table of class T, with a factory that ReadObject calls to create nested objects of
// that type. The order of properties is the order in which WriteObject emits the elements; the
// lists below are alphabetical, which is the default member order of .NET data contracts.
template <class T>
TSoapTypeInfo TipoSoap(const char* className, const QString& ns, QList<TSoapProperty> properties) {
    QString xml = QLatin1String(className);
    // One trailing "2" is dropped, so "T_KEY_FILE2" gives "T_KEY_FILE", while "ObjectFileSOAP"
    // stays as it is.
    if (xml.endsWith(QLatin1Char('2')))
        xml.chop(1); // T_SALIDA2 is written as T_SALIDA
    return {QLatin1String(className), xml, ns, std::move(properties), [] { return std::make_unique<T>(); }};
}

// Short aliases that keep the property lists below readable.
constexpr TSoapKind I = TSoapKind::Integer;
constexpr TSoapKind S = TSoapKind::String;

} // namespace

const TSoapTypeInfo& T_SALIDA2::Info() {
    static const TSoapTypeInfo info = TipoSoap<T_SALIDA2>(
        "T_SALIDA2", kDataContractNs, {P("CODIGO_SALIDA", I), P("DESCRIPCION_SALIDA", S)});
    return info;
}

const TSoapTypeInfo& T_KEY_FILE2::Info() {
    static const TSoapTypeInfo info =
        TipoSoap<T_KEY_FILE2>("T_KEY_FILE2", kDataContractNs,
                              {P("CODIGO_EMPLEADO", I), P("CODIGO_EMPRESA", I), P("CODIGO_PROGRAMA", S),
                               P("IDFLUJO", I), P("REGISTRO", I)});
    return info;
}

const TSoapTypeInfo& T_KEY_HEADER_ATACHMENT2::Info() {
    static const TSoapTypeInfo info = TipoSoap<T_KEY_HEADER_ATACHMENT2>(
        "T_KEY_HEADER_ATACHMENT2", kDataContractNs, {P("EMPRESA", I), P("GUID", S)});
    return info;
}

const TSoapTypeInfo& T_KEY_DETAIL_ATACHMENT2::Info() {
    static const TSoapTypeInfo info = TipoSoap<T_KEY_DETAIL_ATACHMENT2>(
        "T_KEY_DETAIL_ATACHMENT2", kDataContractNs, {P("DETAIL", I), P("EMPRESA", I), P("HEADER", I)});
    return info;
}

const TSoapTypeInfo& T_FILE_DATABASE2::Info() {
    static const TSoapTypeInfo info = [] {
        // The table is built in a lambda so that it can be adjusted before it becomes the const
        // static.
        TSoapTypeInfo t =
            TipoSoap<T_FILE_DATABASE2>("T_FILE_DATABASE2", kDataContractNs,
                                       {P("EMPRESA", I), P("FILE_", S), P("GUID", S), P("LLAVE", S),
                                        P("PROGRAMA", S), P("TABLA", S), P("Tipo", I)});
        // Index 1 is FILE_ in the list above and must follow it if the list changes. Only the XML
        // name becomes "FILE"; the value is still stored and looked up under "FILE_".
        t.properties[1].xmlName = QStringLiteral("FILE");
        return t;
    }();
    return info;
}

const TSoapTypeInfo& T_INFO_FILE2::Info() {
    // The identification is the one Int64 here: a number such as 3000000000 does not fit in the 32
    // bits of Integer.
    static const TSoapTypeInfo info =
        TipoSoap<T_INFO_FILE2>("T_INFO_FILE2", kDataContractNs,
                               {P("CODIGO_EMPRESA", I), P("CODIGO_MODULO", S), P("CODIGO_PROGRAMA", S),
                                P("EXTENSION", S), P("FECHA_DIGITALIZACION", S), P("FECHA_PRODUCCION", S),
                                P("IDENTIFICACION_EMPLEADO", TSoapKind::Int64), P("IP", S), P("MAQUINA", S),
                                P("NOMBRE_ARCHIVO", S), P("NOMBRE_PRESENTACION", S), P("NUMERO_FOLIOS", I),
                                P("REGISTRO", I), P("TIPO_DOCUMENTO", I), P("USUARIO", S)});
    return info;
}

const TSoapTypeInfo& ObjectFileSOAP::Info() {
    static const TSoapTypeInfo info = [] {
        // The nested types are held by address. Their Info() returns a function-local static, so
        // the pointers stay good for the rest of the run.
        TSoapTypeInfo t =
            TipoSoap<ObjectFileSOAP>("ObjectFileSOAP", kMtomNs,
                                     {P("InfoFile", TSoapKind::Object, &T_INFO_FILE2::Info()),
                                      P("InfoMessage", TSoapKind::Object, &T_SALIDA2::Info()),
                                      P("ObjectFile", TSoapKind::Bytes), P("OptionsFile", TSoapKind::Enum)});
        // Index 3 is OptionsFile. The names must stand in the order of T_OPTIONS, because the
        // runtime uses the stored number as an index: SaveToFile is 4 and is written as
        // enumNames[4], "SaveToFile". Inserting a name in only one of the two places would shift
        // all the following options.
        t.properties[3].enumNames = {QStringLiteral("SaveAll"),        QStringLiteral("SaveToData"),
                                     QStringLiteral("SaveToDataFile"), QStringLiteral("SaveToDataService"),
                                     QStringLiteral("SaveToFile"),     QStringLiteral("SaveToFileService"),
                                     QStringLiteral("SaveToService")};
        return t;
    }();
    return info;
}

const TSoapTypeInfo& ObjectFileMTOM::Info() {
    // InfoFile is a T_FILE_DATABASE2 here, not the T_INFO_FILE2 that the property of the same name
    // holds in ObjectFileSOAP.
    static const TSoapTypeInfo info = TipoSoap<ObjectFileMTOM>(
        "ObjectFileMTOM", kMtomNs,
        {P("InfoFile", TSoapKind::Object, &T_FILE_DATABASE2::Info()),
         P("InfoMessage", TSoapKind::Object, &T_SALIDA2::Info()), P("ObjectFile", TSoapKind::Bytes)});
    return info;
}

// Keeps only the address of the object, so the object must outlive the call that uses the
// argument. The methods below meet this because Call returns only after the answer has arrived.
TSoapArgument ArgumentoObjeto(const QString& name, const TRemotable& object) {
    TSoapArgument a;
    a.name = name;
    a.object = &object;
    a.kind = TSoapArgument::Object;
    return a;
}

// The array is held by value, and BuildRequest decides by the interface's mtom flag whether it
// becomes a separate part or base64 text.
TSoapArgument ArgumentoBytes(const QString& name, const QByteArray& bytes) {
    TSoapArgument a;
    a.name = name;
    a.bytes = bytes;
    a.kind = TSoapArgument::Bytes;
    return a;
}

TSoapArgument ArgumentoTexto(const QString& name, const QString& text) {
    TSoapArgument a;
    a.name = name;
    a.text = text;
    a.kind = TSoapArgument::Text;
    return a;
}

// The true flag turns on MTOM, so byte arrays leave as binary parts outside the envelope. Call
// replaces %operationName% with the operation's name to form the SOAPAction header. Call does not
// check a name against the operation list.
const TSoapInterfaceInfo& IMTOMServiceManager::Info() {
    static const TSoapInterfaceInfo info{
        QStringLiteral("IMTOMServiceManager"),
        kMtomNs,
        QStringLiteral("Lorventa.MTOM.Documentation/IMTOMServiceManager/%operationName%"),
        TSoapStyle::Document,
        QStringLiteral("utf-8"),
        true,
        {QStringLiteral("LoadFileOnNativeStorage"),
         QStringLiteral("LoadFileOnNativeStorageNimbro"),
         QStringLiteral("MigrateFileOnNativeStorage"),
         QStringLiteral("ViewListOfAttachments"),
         QStringLiteral("GetFileFromNativeStorage"),
         QStringLiteral("DropFileOnNativeStorage"),
         QStringLiteral("DropAllFilesOnNativeStorage"),
         QStringLiteral("CreateItemsAppSettings"),
         QStringLiteral("SetDBConnectionAppSettings"),
         QStringLiteral("SetImpersonationAppSettings"),
         QStringLiteral("IsServiceOnline"),
         QStringLiteral("LoadFileInServer"),
         QStringLiteral("GetFileUploadFromDataBase"),
         QStringLiteral("DeleteFileOnDataBase"),
         QStringLiteral("DeleteAllFileOnDataBase"),
         QStringLiteral("GetFileNameFromDataBase"),
         QStringLiteral("GetFileNameFromGuidW"),
         QStringLiteral("GetFileNameFromDataBaseW"),
         QStringLiteral("GetFileUploadFromDataBaseW"),
         QStringLiteral("DeleteFileOnDataBaseW"),
         QStringLiteral("DropFileOnNativeStorageW"),
         QStringLiteral("GetFileFromNativeStorageW"),
         QStringLiteral("GetFileFromStorageGUID"),
         QStringLiteral("ViewListOfAttachmentsW")}};
    return info;
}

// Raises when the result element is missing, so callers never get a null pointer.
std::unique_ptr<T_SALIDA2> IMTOMServiceManager::Salida(const QString& operation,
                                                       const QList<TSoapArgument>& arguments) {
    auto result = std::make_unique<T_SALIDA2>();
    m_client.Call(operation, arguments).ReadResult(*result);
    return result;
}

// Unlike Salida, a missing result element is not an error here: it gives an empty array, the same
// as an empty document.
QByteArray IMTOMServiceManager::Bytes(const QString& operation, const QList<TSoapArgument>& arguments) {
    return m_client.Call(operation, arguments).ResultBytes();
}

// The in/out "parameters" are the body element itself, on the way there and back.
void IMTOMServiceManager::LoadFileOnNativeStorage(ObjectFileMTOM& parameters) {
    // No argument list is given: the third parameter replaces the usual operation element with the
    // object's own element, "ObjectFileMTOM".
    const TSoapResponse response = m_client.Call(QStringLiteral("LoadFileOnNativeStorage"), {}, &parameters);
    // The answer is read into a separate object, so parameters keeps its contents if the call or
    // the reading raises.
    ObjectFileMTOM answer;
    response.ReadBody(answer);
    // The message is rebuilt field by field because answer owns its own copy and is destroyed on
    // return. Without a message in the answer, the caller's earlier one is cleared, so no old
    // result can be taken for the new one.
    parameters.SetInfoMessage(answer.InfoMessage() ? std::make_unique<T_SALIDA2>() : nullptr);
    if (answer.InfoMessage()) {
        parameters.InfoMessage()->SetCODIGO_SALIDA(answer.InfoMessage()->CODIGO_SALIDA());
        parameters.InfoMessage()->SetDESCRIPCION_SALIDA(answer.InfoMessage()->DESCRIPCION_SALIDA());
    }
    // The caller's bytes are replaced only if the answer has an ObjectFile element; otherwise the
    // bytes that were sent remain. InfoFile is not copied back at all.
    if (answer.IsSpecified(QStringLiteral("ObjectFile")))
        parameters.SetObjectFile(answer.ObjectFile());
}

void IMTOMServiceManager::LoadFileInServer(ObjectFileSOAP& parameters) {
    const TSoapResponse response = m_client.Call(QStringLiteral("LoadFileInServer"), {}, &parameters);
    ObjectFileSOAP answer;
    response.ReadBody(answer);
    // Here an answer without a message leaves the caller's InfoMessage as it was, whereas
    // LoadFileOnNativeStorage clears it.
    if (answer.InfoMessage()) {
        auto message = std::make_unique<T_SALIDA2>();
        message->SetCODIGO_SALIDA(answer.InfoMessage()->CODIGO_SALIDA());
        message->SetDESCRIPCION_SALIDA(answer.InfoMessage()->DESCRIPCION_SALIDA());
        parameters.SetInfoMessage(std::move(message));
    }
    if (answer.IsSpecified(QStringLiteral("ObjectFile")))
        parameters.SetObjectFile(answer.ObjectFile());
}

// The macros define one client method each. #Name turns the method's name into the operation's
// name, so renaming a method also changes what is sent to the service.
#define ZB_SALIDA(Name)                                                                                      \
    std::unique_ptr<T_SALIDA2> IMTOMServiceManager::Name() {                                                 \
        return Salida(QStringLiteral(#Name));                                                                \
    }
// The same for operations whose result is a document's bytes.
#define ZB_BYTES(Name)                                                                                       \
    QByteArray IMTOMServiceManager::Name() {                                                                 \
        return Bytes(QStringLiteral(#Name));                                                                 \
    }
// The key is sent as an element called P_KEY_FILE whatever its class; its members are written in
// the namespace of the key's own type.
#define ZB_SALIDA_CLAVE(Name, Key)                                                                           \
    std::unique_ptr<T_SALIDA2> IMTOMServiceManager::Name(const Key& P_KEY_FILE) {                            \
        return Salida(QStringLiteral(#Name), {ArgumentoObjeto(QStringLiteral("P_KEY_FILE"), P_KEY_FILE)});   \
    }
// The keyed form for operations that return bytes; a result element that is absent gives an empty
// array.
#define ZB_BYTES_CLAVE(Name, Key)                                                                            \
    QByteArray IMTOMServiceManager::Name(const Key& P_KEY_FILE) {                                            \
        return Bytes(QStringLiteral(#Name), {ArgumentoObjeto(QStringLiteral("P_KEY_FILE"), P_KEY_FILE)});    \
    }

// The first ten operations take no key and send an empty operation element. The other eight carry
// one of three keys: T_KEY_FILE2 for the database operations, T_KEY_DETAIL_ATACHMENT2 for a single
// file in native storage, and T_KEY_HEADER_ATACHMENT2 for look-ups by GUID and for the list of
// attachments.
ZB_SALIDA(ViewListOfAttachments)
ZB_BYTES(GetFileFromNativeStorage)
ZB_SALIDA(DropFileOnNativeStorage)
ZB_SALIDA(DropAllFilesOnNativeStorage)
ZB_SALIDA(CreateItemsAppSettings)
ZB_SALIDA(IsServiceOnline)
ZB_BYTES(GetFileUploadFromDataBase)
ZB_SALIDA(DeleteFileOnDataBase)
ZB_SALIDA(DeleteAllFileOnDataBase)
ZB_SALIDA(GetFileNameFromDataBase)
ZB_SALIDA_CLAVE(GetFileNameFromGuidW, T_KEY_HEADER_ATACHMENT2)
ZB_SALIDA_CLAVE(GetFileNameFromDataBaseW, T_KEY_FILE2)
ZB_BYTES_CLAVE(GetFileUploadFromDataBaseW, T_KEY_FILE2)
ZB_SALIDA_CLAVE(DeleteFileOnDataBaseW, T_KEY_FILE2)
ZB_SALIDA_CLAVE(DropFileOnNativeStorageW, T_KEY_DETAIL_ATACHMENT2)
ZB_BYTES_CLAVE(GetFileFromNativeStorageW, T_KEY_DETAIL_ATACHMENT2)
ZB_BYTES_CLAVE(GetFileFromStorageGUID, T_KEY_HEADER_ATACHMENT2)
ZB_SALIDA_CLAVE(ViewListOfAttachmentsW, T_KEY_HEADER_ATACHMENT2)

std::unique_ptr<T_SALIDA2>
IMTOMServiceManager::LoadFileOnNativeStorageNimbro(const QByteArray& P_ObjectFileSOAP) {
    // The bytes are a direct child of the operation element, written without a namespace, unlike
    // the text arguments below.
    return Salida(QStringLiteral("LoadFileOnNativeStorageNimbro"),
                  {ArgumentoBytes(QStringLiteral("P_ObjectFileSOAP"), P_ObjectFileSOAP)});
}

std::unique_ptr<T_SALIDA2>
IMTOMServiceManager::MigrateFileOnNativeStorage(const QByteArray& P_ObjectFileSOAP) {
    return Salida(QStringLiteral("MigrateFileOnNativeStorage"),
                  {ArgumentoBytes(QStringLiteral("P_ObjectFileSOAP"), P_ObjectFileSOAP)});
}

std::unique_ptr<T_SALIDA2> IMTOMServiceManager::SetDBConnectionAppSettings(const QString& CONN,
                                                                           const QString& PROVIDER) {
    // Text arguments are written in the interface's namespace and in the order of this list.
    return Salida(
        QStringLiteral("SetDBConnectionAppSettings"),
        {ArgumentoTexto(QStringLiteral("CONN"), CONN), ArgumentoTexto(QStringLiteral("PROVIDER"), PROVIDER)});
}

std::unique_ptr<T_SALIDA2> IMTOMServiceManager::SetImpersonationAppSettings(const QString& USER,
                                                                            const QString& PASSWORD,
                                                                            const QString& DOMAIN) {
    return Salida(QStringLiteral("SetImpersonationAppSettings"),
                  {ArgumentoTexto(QStringLiteral("USER"), USER),
                   ArgumentoTexto(QStringLiteral("PASSWORD"), PASSWORD),
                   ArgumentoTexto(QStringLiteral("DOMAIN"), DOMAIN)});
}

void RegistrarSMTOMServiceManager() {
    TSoapRegistry& registry = TSoapRegistry::instance();
    // RegisterType copies each table under its XML name and its class name and skips names already
    // there, which makes a repeated registration harmless.
    for (const TSoapTypeInfo* info :
         {&T_SALIDA2::Info(), &T_KEY_FILE2::Info(), &T_KEY_HEADER_ATACHMENT2::Info(),
          &T_KEY_DETAIL_ATACHMENT2::Info(), &T_FILE_DATABASE2::Info(), &T_INFO_FILE2::Info(),
          &ObjectFileSOAP::Info(), &ObjectFileMTOM::Info()})
        registry.RegisterType(*info);
    registry.RegisterInterface(IMTOMServiceManager::Info());
}

} // namespace zb::soap
