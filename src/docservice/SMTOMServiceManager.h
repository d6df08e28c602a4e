/*
 * Declares the objects exchanged with the document service and the client class that sends them.
 * The data classes keep their members in the name-to-value stores of TRemotable, and each names
 * its property table through TypeInfo(), which is how the runtime writes and reads them without
 * knowing the class. A member name here must therefore match the name in the table of the .cpp
 * file: a value stored under a name the table lacks is never written. Results come back as owned
 * objects or byte arrays, while two load operations update the caller's object in place.
 */
#pragma once
// The document service's data contract and its MTOM interface. The service stores, lists, returns and deletes
// documents (employee files, note attachments) in a native storage or in the database, keyed by company,
// program, employee, record and flow, or by a GUID. Nothing in this module calls it; other modules of the
// suite do, from a worker thread (docservice/SoapRuntime.h).
#include "docservice/SoapRuntime.h"

namespace zb::soap {

// The data-contract namespace of "MTOMServiceManager" and the interface namespace.
extern const QString kDataContractNs;
extern const QString kMtomNs;

// The numeric value is what the object stores, but the XML carries the name, found by position in
// the enumNames list of ObjectFileSOAP::Info(). The order here and the order there must stay
// identical.
enum class T_OPTIONS {
    SaveAll,
    SaveToData,
    SaveToDataFile,
    SaveToDataService,
    SaveToFile,
    SaveToFileService,
    SaveToService
};

// The answer of most operations: a code and its description. It is also nested as InfoMessage in
// the two file objects.
class T_SALIDA2 : public TRemotable {
public:
    static const TSoapTypeInfo& Info();
    const TSoapTypeInfo& TypeInfo() const override { return Info(); }
    ZB_SOAP_VALUE(qint32, CODIGO_SALIDA, toInt())
    ZB_SOAP_VALUE(QString, DESCRIPCION_SALIDA, toString())
};

// Key of a document in the database operations, made of employee, company, program, flow and
// record. Members that are not set are left out of the request instead of being sent as 0.
class T_KEY_FILE2 : public TRemotable {
public:
    static const TSoapTypeInfo& Info();
    const TSoapTypeInfo& TypeInfo() const override { return Info(); }
    ZB_SOAP_VALUE(qint32, CODIGO_EMPLEADO, toInt())
    ZB_SOAP_VALUE(qint32, CODIGO_EMPRESA, toInt())
    ZB_SOAP_VALUE(QString, CODIGO_PROGRAMA, toString())
    ZB_SOAP_VALUE(qint32, IDFLUJO, toInt())
    ZB_SOAP_VALUE(qint32, REGISTRO, toInt())
};

// Key by company and GUID, used for look-ups by GUID and for listing attachments.
class T_KEY_HEADER_ATACHMENT2 : public TRemotable {
public:
    static const TSoapTypeInfo& Info();
    const TSoapTypeInfo& TypeInfo() const override { return Info(); }
    ZB_SOAP_VALUE(qint32, EMPRESA, toInt())
    ZB_SOAP_VALUE(QString, GUID, toString())
};

// Key of one attachment in native storage: company, header number and detail number.
class T_KEY_DETAIL_ATACHMENT2 : public TRemotable {
public:
    static const TSoapTypeInfo& Info();
    const TSoapTypeInfo& TypeInfo() const override { return Info(); }
    ZB_SOAP_VALUE(qint32, DETAIL, toInt())
    ZB_SOAP_VALUE(qint32, EMPRESA, toInt())
    ZB_SOAP_VALUE(qint32, HEADER, toInt())
};

// Describes a file by table, program and key text; it travels as the InfoFile of ObjectFileMTOM.
class T_FILE_DATABASE2 : public TRemotable {
public:
    static const TSoapTypeInfo& Info();
    const TSoapTypeInfo& TypeInfo() const override { return Info(); }
    ZB_SOAP_VALUE(qint32, EMPRESA, toInt())
    ZB_SOAP_VALUE(QString, FILE_, toString()) // written as "FILE"
    ZB_SOAP_VALUE(QString, GUID, toString())
    ZB_SOAP_VALUE(QString, LLAVE, toString())
    ZB_SOAP_VALUE(QString, PROGRAMA, toString())
    ZB_SOAP_VALUE(QString, TABLA, toString())
    ZB_SOAP_VALUE(qint32, Tipo, toInt())
};

// Descriptive data of a document, sent as the InfoFile of ObjectFileSOAP. The two FECHA members
// are plain strings, so the runtime neither checks nor converts their date format.
class T_INFO_FILE2 : public TRemotable {
public:
    static const TSoapTypeInfo& Info();
    const TSoapTypeInfo& TypeInfo() const override { return Info(); }
    ZB_SOAP_VALUE(qint32, CODIGO_EMPRESA, toInt())
    ZB_SOAP_VALUE(QString, CODIGO_MODULO, toString())
    ZB_SOAP_VALUE(QString, CODIGO_PROGRAMA, toString())
    ZB_SOAP_VALUE(QString, EXTENSION, toString())
    ZB_SOAP_VALUE(QString, FECHA_DIGITALIZACION, toString())
    ZB_SOAP_VALUE(QString, FECHA_PRODUCCION, toString())
    ZB_SOAP_VALUE(qint64, IDENTIFICACION_EMPLEADO, toLongLong())
    ZB_SOAP_VALUE(QString, IP, toString())
    ZB_SOAP_VALUE(QString, MAQUINA, toString())
    ZB_SOAP_VALUE(QString, NOMBRE_ARCHIVO, toString())
    ZB_SOAP_VALUE(QString, NOMBRE_PRESENTACION, toString())
    ZB_SOAP_VALUE(qint32, NUMERO_FOLIOS, toInt())
    ZB_SOAP_VALUE(qint32, REGISTRO, toInt())
    ZB_SOAP_VALUE(qint32, TIPO_DOCUMENTO, toInt())
    ZB_SOAP_VALUE(QString, USUARIO, toString())
};

// Body of LoadFileInServer: the file's bytes, its description, the storage option and, on return,
// the service's message.
class ObjectFileSOAP : public TRemotable {
public:
    static const TSoapTypeInfo& Info();
    const TSoapTypeInfo& TypeInfo() const override { return Info(); }
    ZB_SOAP_OBJECT(T_INFO_FILE2, InfoFile)
    ZB_SOAP_OBJECT(T_SALIDA2, InfoMessage)
    ZB_SOAP_VALUE(QByteArray, ObjectFile, toByteArray())
    T_OPTIONS OptionsFile() const { return T_OPTIONS(Value(QStringLiteral("OptionsFile")).toInt()); }
    // Stored as int because the runtime's enum handling indexes the list of names with toInt().
    void SetOptionsFile(T_OPTIONS v) { SetValue(QStringLiteral("OptionsFile"), int(v)); }
};

// Body of LoadFileOnNativeStorage; it has no storage option, unlike ObjectFileSOAP.
class ObjectFileMTOM : public TRemotable {
public:
    static const TSoapTypeInfo& Info();
    const TSoapTypeInfo& TypeInfo() const override { return Info(); }
    ZB_SOAP_OBJECT(T_FILE_DATABASE2, InfoFile)
    ZB_SOAP_OBJECT(T_SALIDA2, InfoMessage)
    ZB_SOAP_VALUE(QByteArray, ObjectFile, toByteArray())
};

// Every operation raises zb::Exception when the call fails or the service answers a fault.
class IMTOMServiceManager {
public:
    static const TSoapInterfaceInfo& Info();
    explicit IMTOMServiceManager(const QUrl& url) : m_client(Info(), url) {}

    // On return parameters holds the answer's InfoMessage, or none if the answer brought none, and
    // the answer's bytes if it carried any.
    void LoadFileOnNativeStorage(ObjectFileMTOM& parameters);
    std::unique_ptr<T_SALIDA2> LoadFileOnNativeStorageNimbro(const QByteArray& P_ObjectFileSOAP);
    std::unique_ptr<T_SALIDA2> MigrateFileOnNativeStorage(const QByteArray& P_ObjectFileSOAP);
    std::unique_ptr<T_SALIDA2> ViewListOfAttachments();
    QByteArray GetFileFromNativeStorage();
    std::unique_ptr<T_SALIDA2> DropFileOnNativeStorage();
    std::unique_ptr<T_SALIDA2> DropAllFilesOnNativeStorage();
    std::unique_ptr<T_SALIDA2> CreateItemsAppSettings();
    std::unique_ptr<T_SALIDA2> SetDBConnectionAppSettings(const QString& CONN, const QString& PROVIDER);
    std::unique_ptr<T_SALIDA2> SetImpersonationAppSettings(const QString& USER, const QString& PASSWORD,
                                                           const QString& DOMAIN);
    std::unique_ptr<T_SALIDA2> IsServiceOnline();
    // Works like LoadFileOnNativeStorage, except that an earlier InfoMessage stays when the answer
    // has none.
    void LoadFileInServer(ObjectFileSOAP& parameters);
    QByteArray GetFileUploadFromDataBase();
    std::unique_ptr<T_SALIDA2> DeleteFileOnDataBase();
    std::unique_ptr<T_SALIDA2> DeleteAllFileOnDataBase();
    std::unique_ptr<T_SALIDA2> GetFileNameFromDataBase();
    // The keyed operations use the key only until they return, so a temporary will do.
    std::unique_ptr<T_SALIDA2> GetFileNameFromGuidW(const T_KEY_HEADER_ATACHMENT2& P_KEY_FILE);
    std::unique_ptr<T_SALIDA2> GetFileNameFromDataBaseW(const T_KEY_FILE2& P_KEY_FILE);
    QByteArray GetFileUploadFromDataBaseW(const T_KEY_FILE2& P_KEY_FILE);
    std::unique_ptr<T_SALIDA2> DeleteFileOnDataBaseW(const T_KEY_FILE2& P_KEY_FILE);
    std::unique_ptr<T_SALIDA2> DropFileOnNativeStorageW(const T_KEY_DETAIL_ATACHMENT2& P_KEY_FILE);
    QByteArray GetFileFromNativeStorageW(const T_KEY_DETAIL_ATACHMENT2& P_KEY_FILE);
    QByteArray GetFileFromStorageGUID(const T_KEY_HEADER_ATACHMENT2& P_KEY_FILE);
    std::unique_ptr<T_SALIDA2> ViewListOfAttachmentsW(const T_KEY_HEADER_ATACHMENT2& P_KEY_FILE);

    // Gives access to the one client that all the operations share, so a setting changed through
    // it affects the calls that follow.
    TSoapClient& Client() { return m_client; }

private:
    // Common path of the operations that answer a T_SALIDA2; with no arguments, the request holds
    // an empty operation element.
    std::unique_ptr<T_SALIDA2> Salida(const QString& operation, const QList<TSoapArgument>& arguments = {});
    QByteArray Bytes(const QString& operation, const QList<TSoapArgument>& arguments = {});

    TSoapClient m_client;
};

// Registers the data contract and the interface with the SOAP runtime (at the module's load; again is
// harmless).
void RegistrarSMTOMServiceManager();

// The arguments of the three kinds.
TSoapArgument ArgumentoObjeto(const QString& name, const TRemotable& object);
// Whether the bytes travel as a binary part or as base64 depends on the interface that sends them,
// not on the argument.
TSoapArgument ArgumentoBytes(const QString& name, const QByteArray& bytes);
TSoapArgument ArgumentoTexto(const QString& name, const QString& text);

} // namespace zb::soap
