// The document service interfaces against a loopback HTTP service started by the test. The service takes the
// request apart as a SOAP endpoint would (headers, MTOM parts, envelope) and writes down what it found; each
// operation is checked against that description and answers with a result of its kind.
#include "docservice/SHTTPRIOServiceManager.h"
#include "docservice/SMTOMServiceManager.h"
#include "platform/core/Errors.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QXmlStreamReader>
#include <functional>
#include <gtest/gtest.h>

using namespace zb::soap;

namespace {

const QString kEnv = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
// The braces are part of these constants so that a name can be appended directly, giving the
// {namespace}name form used in Recibido::body. Where the bare namespace is needed, mid(1, size -
// 2) takes them off again.
const QString kDc = QStringLiteral("{http://schemas.datacontract.org/2004/07/MTOMServiceManager}");
const QString kMt = QStringLiteral("{Lorventa.MTOM.Documentation}");
const QString kRio = QStringLiteral("{Lorventa.HTTPRIO.Documentation}");

// What the service understood of one request.
struct Recibido {
    QString action;
    QString contentType;
    QStringList body; // one line per element inside the Body: depth, {namespace}name and, for a leaf, =text
    // Stays empty when nothing was wrong. It holds one message, so a later problem replaces an
    // earlier one.
    QString error;    // what did not follow the protocol
};

// Splits a multipart body into its parts. The part named by the start parameter is handed back
// through root, and the others are returned by their Content-ID without the angle brackets.
// Problems are noted in error and parsing goes on.
QHash<QString, QByteArray> mimeParts(const QByteArray& body, const QString& contentType, QByteArray* root,
                                     QString* error) {
    QHash<QString, QByteArray> parts;
    const QString boundary =
        QRegularExpression(QStringLiteral("boundary=\"([^\"]+)\"")).match(contentType).captured(1);
    const QString start =
        QRegularExpression(QStringLiteral("start=\"<([^>]+)>\"")).match(contentType).captured(1);
    if (!contentType.contains(QLatin1String("type=\"application/xop+xml\"")) || boundary.isEmpty() ||
        start.isEmpty())
        *error = QStringLiteral("multipart without xop type, start or boundary: ") + contentType;
    const QByteArray delimiter = "--" + boundary.toLatin1();
    // At the top of each pass, at stands on a delimiter.
    for (qsizetype at = body.indexOf(delimiter); at >= 0;) {
        at += delimiter.size();
        // The closing delimiter is the ordinary one followed by two more hyphens, as in "--b1--".
        if (body.mid(at, 2) == "--")
            break;
        const qsizetype headers = body.indexOf("\r\n\r\n", at);
        // The line break before a delimiter belongs to the delimiter and not to the content.
        // Searching for both together keeps line breaks inside binary data intact.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headers);
        const QString head = QString::fromLatin1(body.mid(at, headers - at));
        const QString id =
            QRegularExpression(QStringLiteral("Content-ID: <([^>]+)>")).match(head).captured(1);
        // The 4 skips the blank line after the headers. With headers at 50 and next at 61 the
        // content is 61 - 50 - 4 = 7 bytes, the length of "binario".
        parts.insert(id, body.mid(headers + 4, next - headers - 4));
        if (id == start && !head.contains(QLatin1String("Content-Type: application/xop+xml")))
            *error = QStringLiteral("root part is not application/xop+xml");
        // Skips the line break, so that the next pass begins exactly on the delimiter.
        at = next + 2;
    }
    *root = parts.take(start);
    return parts;
}

// Turns a raw request into a flat list of lines that a test can compare in one go. Header names
// are matched without regard to case, as HTTP requires.
Recibido describir(const QByteArray& headers, const QByteArray& body) {
    Recibido r;
    r.action = QRegularExpression(QStringLiteral("(?i)SOAPAction: \"([^\"]*)\""))
                   .match(QString::fromLatin1(headers))
                   .captured(1);
    r.contentType = QRegularExpression(QStringLiteral("(?i)Content-Type: ([^\r\n]+)"))
                        .match(QString::fromLatin1(headers))
                        .captured(1);
    // A plain request is the envelope itself; for a multipart one mimeParts replaces this with the
    // root part.
    QByteArray envelope = body;
    QHash<QString, QByteArray> parts;
    if (r.contentType.startsWith(QLatin1String("multipart/related")))
        parts = mimeParts(body, r.contentType, &envelope, &r.error);
    QXmlStreamReader xml(envelope);
    // Envelope raises the depth to -1 and Body to 0, so the first element inside the Body gets the
    // number 0 and its children 1. Elements at a negative depth produce no line.
    int depth = -2; // Envelope, Body
    // The line of the element opened last, held back until it is known whether text follows it.
    QString pending;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (depth == -2 && (xml.namespaceUri() != kEnv || xml.name() != QLatin1String("Envelope")))
                r.error = QStringLiteral("not a SOAP 1.1 envelope");
            // A child begins while its parent's line is still waiting: the parent has no text, and
            // writing it now keeps parents ahead of their children.
            if (!pending.isEmpty())
                r.body << pending;
            // An Include stands for the bytes of another part. The line of the element around it
            // has just been written, so the content is appended there: "1 {}P_ObjectFileSOAP"
            // becomes "1 {}P_ObjectFileSOAP=[xop]binario".
            if (xml.name() == QLatin1String("Include")) {
                // Drops the four characters of "cid:", which leaves the Content-ID used as key in
                // parts.
                const QString cid = xml.attributes().value(QStringLiteral("href")).toString().mid(4);
                if (!parts.contains(cid))
                    r.error = QStringLiteral("include of a missing part ") + cid;
                r.body.last() += QStringLiteral("=[xop]") + QString::fromLatin1(parts.value(cid));
                pending.clear();
                // This also consumes the end tag of the Include, so depth is neither raised nor
                // lowered for it.
                xml.skipCurrentElement();
                continue;
            }
            pending = depth >= 0 ? QStringLiteral("%1 {%2}%3").arg(depth).arg(xml.namespaceUri(), xml.name())
                                 : QString();
            ++depth;
        } else if (xml.isCharacters() && !xml.isWhitespace() && !pending.isEmpty()) {
            pending += QLatin1Char('=') + xml.text().toString();
        } else if (xml.isEndElement()) {
            // Still pending here means a leaf, with or without text. A parent's line was already
            // written when its first child began.
            if (!pending.isEmpty())
                r.body << pending;
            pending.clear();
            --depth;
        }
    }
    if (xml.hasError())
        r.error = xml.errorString();
    return r;
}

// Answers every request with the current reply and keeps what it received.
class ServicioDocumentos : public QObject {
public:
    // No port is given, so the system picks a free one and url() reads it back. No thread is
    // started either: requests are handled while an event loop runs in the test's own thread,
    // during the client call.
    ServicioDocumentos() {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            // Each connection has its own buffer, kept alive by the handler that captures it and
            // released with the socket.
            auto buffer = std::make_shared<QByteArray>();
            connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                *buffer += s->readAll();
                // A request may arrive in several pieces. The handler returns until the blank line
                // after the headers is there, and below until the announced body is complete.
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray headers = buffer->left(end);
                // A request without this header counts as having an empty body, since the missing
                // number converts to 0.
                const int length = QRegularExpression(QStringLiteral("(?i)Content-Length: (\\d+)"))
                                       .match(QString::fromLatin1(headers))
                                       .captured(1)
                                       .toInt();
                if (buffer->size() < end + 4 + length)
                    return;
                // Stored before the reply is written, so once the client call returns the test
                // finds its own request here and not the one before.
                recibido = describir(headers, buffer->mid(end + 4, length));
                s->write("HTTP/1.1 " + status + "\r\nContent-Type: " + replyType + "\r\nContent-Length: " +
                         QByteArray::number(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply);
                // The socket closes only after the pending reply has been written, in keeping with
                // the Connection: close header.
                s->disconnectFromHost();
                buffer->clear();
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/docs").arg(server.serverPort())); }
    // Wraps result in the response element of the operation and sets the status back to 200, so an
    // earlier failure status does not carry over. The four values are replaced in a single pass,
    // so a percent sign inside result is not taken for a placeholder.
    void answer(const QString& operation, const QString& result, const QString& ns,
                QByteArray type = "text/xml; charset=utf-8") {
        reply =
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"%1\"><s:Body><%2Response "
                "xmlns=\"%3\">%4</%2Response></s:Body></s:Envelope>")
                .arg(kEnv, operation, ns, result)
                .toUtf8();
        replyType = std::move(type);
        status = "200 OK";
    }
    QTcpServer server;
    Recibido recibido;
    QByteArray reply, replyType, status = "200 OK";
};

// A result with code 7 and the description "hecho" plus the operation's name, which lets a test
// see that the values were read from this very reply.
QString salida(const QString& operation) {
    return QStringLiteral(
               "<%1Result xmlns:a=\"http://schemas.datacontract.org/2004/07/MTOMServiceManager\">"
               "<a:CODIGO_SALIDA>7</a:CODIGO_SALIDA><a:DESCRIPCION_SALIDA>hecho %1</a:DESCRIPCION_SALIDA>"
               "</%1Result>")
        .arg(operation);
}

class DocService : public ::testing::Test {
protected:
    // Sockets need an application object. Its argc and argv are static because Qt keeps referring
    // to them for as long as the application exists.
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
    }
    ServicioDocumentos servicio;
};

TEST_F(DocService, RegisteredTypesAndInterfaces) {
    RegistrarSHTTPRIOServiceManager();
    RegistrarSMTOMServiceManager(); // a second registration changes nothing
    const TSoapRegistry& r = TSoapRegistry::instance();
    const QString dc = kDc.mid(1, kDc.size() - 2);
    for (const char* name :
         {"T_SALIDA", "T_SALIDA2", "T_KEY_FILE", "T_KEY_FILE2", "T_INFO_FILE", "T_FILE_DATABASE"})
        EXPECT_NE(r.FindType(dc, QLatin1String(name)), nullptr) << name;
    // The name in the XML and the class that implements it differ: the type T_SALIDA is served by
    // T_SALIDA2.
    EXPECT_EQ(r.FindType(dc, QStringLiteral("T_SALIDA"))->className, QStringLiteral("T_SALIDA2"));
    EXPECT_NE(r.FindType(QStringLiteral("Lorventa.MTOM.Documentation"), QStringLiteral("ObjectFileMTOM")),
              nullptr);
    EXPECT_EQ(r.FindType(dc, QStringLiteral("ObjectFileSOAP")), nullptr); // lives in the interface namespace
    ASSERT_NE(r.FindInterface(QStringLiteral("IMTOMServiceManager")), nullptr);
    EXPECT_EQ(r.FindInterface(QStringLiteral("IMTOMServiceManager"))->operations.size(), 24);
    // Checking the last entry pins the order of the operations as well as the presence of this
    // one.
    EXPECT_EQ(r.FindInterface(QStringLiteral("IHTTPRIOServiceManager"))->operations.last(),
              QStringLiteral("GetURLDocumentViewerOnServer"));
}

TEST_F(DocService, PlainOperationsSendDocumentStyleEnvelopes) {
    IHTTPRIOServiceManager rio(servicio.url());
    servicio.answer(QStringLiteral("LoadInIntegrationServer"),
                    salida(QStringLiteral("LoadInIntegrationServer")), kRio.mid(1, kRio.size() - 2));
    // The length is given explicitly because the data contains a zero byte; read as a C string it
    // would stop after "PDF".
    const std::unique_ptr<T_SALIDA2> r = rio.LoadInIntegrationServer(QByteArray("PDF\x00\x01", 5));
    EXPECT_EQ(servicio.recibido.error, QString());
    EXPECT_EQ(
        servicio.recibido.action,
        QStringLiteral("Lorventa.HTTPRIO.Documentation/IHTTPRIOServiceManager/LoadInIntegrationServer"));
    EXPECT_EQ(servicio.recibido.contentType, QStringLiteral("text/xml; charset=utf-8"));
    // Without MTOM the bytes travel as base64 text within the envelope, here "UERGAAE=". The
    // parameter has no namespace, shown as {}, while the operation element has one.
    EXPECT_EQ(servicio.recibido.body,
              (QStringList{"0 " + kRio + "LoadInIntegrationServer",
                           "1 {}P_ObjectFileSOAP=" +
                               QString::fromLatin1(QByteArray("PDF\x00\x01", 5).toBase64())}));
    EXPECT_EQ(r->CODIGO_SALIDA(), 7);
    EXPECT_EQ(r->DESCRIPCION_SALIDA(), QStringLiteral("hecho LoadInIntegrationServer"));

    servicio.answer(
        QStringLiteral("GetInterfaceInstalledOnServer"),
        QStringLiteral("<GetInterfaceInstalledOnServerResult>3</GetInterfaceInstalledOnServerResult>"),
        kRio.mid(1, kRio.size() - 2));
    EXPECT_EQ(rio.GetInterfaceInstalledOnServer(), 3);
    // An operation without parameters still sends its own element, with nothing in it.
    EXPECT_EQ(servicio.recibido.body, QStringList{"0 " + kRio + "GetInterfaceInstalledOnServer"});

    // The opposite direction: base64 text in the result must come back to the caller as the
    // original bytes.
    servicio.answer(QStringLiteral("GetFileUploadByKey"),
                    QStringLiteral("<GetFileUploadByKeyResult>%1</GetFileUploadByKeyResult>")
                        .arg(QString::fromLatin1(QByteArray("contenido").toBase64())),
                    kRio.mid(1, kRio.size() - 2));
    EXPECT_EQ(rio.GetFileUploadByKey(), QByteArray("contenido"));
}

// Each MTOM operation with a key or text argument: what the service must receive.
struct CasoMtom {
    // Used for the prepared reply, the expected action and the trace message, so it must be
    // spelled exactly like the operation that call invokes.
    const char* operation;
    std::function<void(IMTOMServiceManager&)> call;
    QStringList body;
};

TEST_F(DocService, MtomOperationsQualifyKeysAndSendBytesAsParts) {
    T_KEY_FILE2 clave;
    clave.SetCODIGO_EMPRESA(1);
    clave.SetCODIGO_PROGRAMA(QStringLiteral("ZBrunal"));
    clave.SetREGISTRO(44); // CODIGO_EMPLEADO and IDFLUJO left unset: not written
    T_KEY_HEADER_ATACHMENT2 cabecera;
    cabecera.SetEMPRESA(2);
    cabecera.SetGUID(QStringLiteral("{5A0B}"));
    T_KEY_DETAIL_ATACHMENT2 detalle;
    // HEADER is set first, yet DETAIL is expected first in the request: the order on the wire does
    // not follow the order of the setters.
    detalle.SetHEADER(9);
    detalle.SetDETAIL(3);
    const QString op = QStringLiteral("0 ") + kMt;
    // The expected lines show three kinds of argument: keys are qualified with the data contract
    // namespace, plain texts with that of the service, and bytes with none. The password "s3&<"
    // checks that markup characters are escaped on sending, since otherwise the envelope would not
    // parse. The lambdas refer to the local keys, so they must not outlive this test.
    const std::vector<CasoMtom> casos = {
        {"GetFileNameFromDataBaseW",
         [&](IMTOMServiceManager& s) { s.GetFileNameFromDataBaseW(clave); },
         {op + "GetFileNameFromDataBaseW", "1 " + kDc + "P_KEY_FILE", "2 " + kDc + "CODIGO_EMPRESA=1",
          "2 " + kDc + "CODIGO_PROGRAMA=ZBrunal", "2 " + kDc + "REGISTRO=44"}},
        {"ViewListOfAttachmentsW",
         [&](IMTOMServiceManager& s) { s.ViewListOfAttachmentsW(cabecera); },
         {op + "ViewListOfAttachmentsW", "1 " + kDc + "P_KEY_FILE", "2 " + kDc + "EMPRESA=2",
          "2 " + kDc + "GUID={5A0B}"}},
        {"DropFileOnNativeStorageW",
         [&](IMTOMServiceManager& s) { s.DropFileOnNativeStorageW(detalle); },
         {op + "DropFileOnNativeStorageW", "1 " + kDc + "P_KEY_FILE", "2 " + kDc + "DETAIL=3",
          "2 " + kDc + "HEADER=9"}},
        {"SetImpersonationAppSettings",
         [&](IMTOMServiceManager& s) { s.SetImpersonationAppSettings("ana", "s3&<", "CORP"); },
         {op + "SetImpersonationAppSettings", "1 " + kMt + "USER=ana", "1 " + kMt + "PASSWORD=s3&<",
          "1 " + kMt + "DOMAIN=CORP"}},
        {"MigrateFileOnNativeStorage",
         [&](IMTOMServiceManager& s) { s.MigrateFileOnNativeStorage(QByteArray("binario")); },
         {op + "MigrateFileOnNativeStorage", "1 {}P_ObjectFileSOAP=[xop]binario"}},
        {"IsServiceOnline", [&](IMTOMServiceManager& s) { s.IsServiceOnline(); }, {op + "IsServiceOnline"}},
    };
    IMTOMServiceManager mtom(servicio.url());
    for (const CasoMtom& c : casos) {
        SCOPED_TRACE(c.operation);
        const QString name = QLatin1String(c.operation);
        // The reply has to be ready before the call, because its element names contain the name of
        // the operation.
        servicio.answer(name, salida(name), kMt.mid(1, kMt.size() - 2));
        c.call(mtom);
        EXPECT_EQ(servicio.recibido.error, QString());
        EXPECT_EQ(servicio.recibido.action, "Lorventa.MTOM.Documentation/IMTOMServiceManager/" + name);
        // Requests of this interface are multipart even when they carry no bytes, as with
        // IsServiceOnline.
        EXPECT_TRUE(servicio.recibido.contentType.startsWith(QLatin1String("multipart/related")));
        EXPECT_EQ(servicio.recibido.body, c.body);
    }
}

// Here the object itself is the element inside the Body, with no element named after the operation
// around it. The reply has the same shape, and its contents are written into the object the caller
// passed.
TEST_F(DocService, InOutParametersTravelAsTheBodyElementAndComeBack) {
    ObjectFileMTOM objeto;
    auto info = std::make_unique<T_FILE_DATABASE2>();
    info->SetEMPRESA(1);
    info->SetFILE_(QStringLiteral("acta.pdf"));
    info->SetTipo(2);
    // Ownership passes to objeto, so info is empty from here on.
    objeto.SetInfoFile(std::move(info));
    objeto.SetObjectFile(QByteArray("%PDF-1.4"));
    servicio.reply.clear();
    // Called only to reset the status and the content type; the reply it builds is replaced by the
    // next statement.
    servicio.answer(QString(), QString(), QString());
    servicio.reply =
        QStringLiteral(
            "<s:Envelope xmlns:s=\"%1\"><s:Body><ObjectFileMTOM xmlns=\"Lorventa.MTOM.Documentation\">"
            "<InfoMessage xmlns:a=\"http://schemas.datacontract.org/2004/07/MTOMServiceManager\">"
            "<a:CODIGO_SALIDA>0</a:CODIGO_SALIDA><a:DESCRIPCION_SALIDA>guardado</a:DESCRIPCION_SALIDA>"
            "</InfoMessage></ObjectFileMTOM></s:Body></s:Envelope>")
            .arg(kEnv)
            .toUtf8();
    IMTOMServiceManager mtom(servicio.url());
    mtom.LoadFileOnNativeStorage(objeto);
    EXPECT_EQ(servicio.recibido.error, QString());
    // The value given to SetFILE_ travels as an element called FILE, without the underscore, and
    // the bytes go in a part of their own.
    EXPECT_EQ(servicio.recibido.body,
              (QStringList{"0 " + kMt + "ObjectFileMTOM", "1 " + kMt + "InfoFile", "2 " + kDc + "EMPRESA=1",
                           "2 " + kDc + "FILE=acta.pdf", "2 " + kDc + "Tipo=2",
                           "1 " + kMt + "ObjectFile=[xop]%PDF-1.4"}));
    // Stops the test here if the reply filled in nothing, since the next line dereferences the
    // pointer.
    ASSERT_NE(objeto.InfoMessage(), nullptr);
    EXPECT_EQ(objeto.InfoMessage()->DESCRIPCION_SALIDA(), QStringLiteral("guardado"));

    ObjectFileSOAP soap;
    soap.SetOptionsFile(T_OPTIONS::SaveToDataService);
    // Replaces the name in both the opening and the closing tag, so the reply stays well formed
    // for the other type.
    servicio.reply.replace("ObjectFileMTOM", "ObjectFileSOAP");
    mtom.LoadFileInServer(soap);
    // The enumeration value is sent by its name, and the fields that were not set are left out.
    EXPECT_EQ(servicio.recibido.body,
              (QStringList{"0 " + kMt + "ObjectFileSOAP", "1 " + kMt + "OptionsFile=SaveToDataService"}));
}

TEST_F(DocService, BytesComeBackFromAnMtomPartAndFaultsAreRaised) {
    // The href writes the @ of the Content-ID as %40, so the client has to decode it to find the
    // part archivo@1. The text survives arg() because a single call replaces only the lowest
    // numbered placeholder, which is %1.
    const QByteArray envelope =
        QStringLiteral(
            "<s:Envelope xmlns:s=\"%1\"><s:Body><GetFileFromStorageGUIDResponse "
            "xmlns=\"Lorventa.MTOM.Documentation\">"
            "<GetFileFromStorageGUIDResult><xop:Include xmlns:xop=\"http://www.w3.org/2004/08/xop/include\" "
            "href=\"cid:archivo%401\"/></GetFileFromStorageGUIDResult></GetFileFromStorageGUIDResponse>"
            "</s:Body></s:Envelope>")
            .arg(kEnv)
            .toUtf8();
    // The binary part contains a line break between its bytes, so a client that ended the part at
    // the first line break would lose the last byte.
    servicio.reply =
        "--b1\r\nContent-ID: <raiz>\r\nContent-Type: application/xop+xml;type=\"text/xml\"\r\n\r\n" +
        envelope +
        "\r\n--b1\r\nContent-ID: <archivo@1>\r\nContent-Type: "
        "application/octet-stream\r\n\r\n\x01\x02\r\n\x03"
        "\r\n--b1--\r\n";
    // Set directly because answer() builds only replies with a single XML body. The start
    // parameter names the part that holds the envelope.
    servicio.replyType = "multipart/related; type=\"application/xop+xml\"; start=\"<raiz>\"; boundary=\"b1\"";
    IMTOMServiceManager mtom(servicio.url());
    T_KEY_HEADER_ATACHMENT2 clave;
    clave.SetGUID(QStringLiteral("x"));
    EXPECT_EQ(mtom.GetFileFromStorageGUID(clave), QByteArray("\x01\x02\r\n\x03"));

    servicio.reply =
        QStringLiteral("<s:Envelope xmlns:s=\"%1\"><s:Body><s:Fault><faultcode>s:Server</faultcode>"
                       "<faultstring>Archivo inexistente</faultstring></s:Fault></s:Body></s:Envelope>")
            .arg(kEnv)
            .toUtf8();
    servicio.replyType = "text/xml; charset=utf-8";
    // SOAP 1.1 over HTTP sends faults with status 500, so the client must still read the body to
    // get at the fault text.
    servicio.status = "500 Internal Server Error";
    // Caught by hand because the message is checked too: it must contain the faultstring sent by
    // the service.
    try {
        mtom.DeleteAllFileOnDataBase();
        FAIL() << "no error";
    } catch (const zb::Exception& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Archivo inexistente"))) << e.what();
    }
    // With the listener closed the connection itself fails, and that must reach the caller as the
    // same exception type as a fault.
    servicio.server.close();
    EXPECT_THROW(mtom.IsServiceOnline(), zb::Exception);
}

} // namespace
