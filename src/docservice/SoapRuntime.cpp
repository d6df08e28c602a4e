/*
 * Carries out SOAP calls over HTTP, driven by the type and interface tables. TSoapClient::Call has
 * BuildRequest write the envelope, with byte arrays as separate MTOM parts if the interface asks
 * for them, posts it and waits in a local event loop. The answer is split into envelope and parts,
 * checked for a fault, and returned as a TSoapResponse. Its methods parse the envelope afresh on
 * each use, and ReadObject fills objects from it by property table. TSoapRegistry holds copies of
 * the tables for look-up by name.
 */
#include "docservice/SoapRuntime.h"
#include "platform/core/Errors.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace zb::soap {

namespace {

const QString kEnvelopeNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kXopNs = QStringLiteral("http://www.w3.org/2004/08/xop/include");
// Content-ID of the envelope's part; BuildRequest writes it both in the part's header and in the
// start parameter, which must agree.
const QByteArray kRootId = "root.message@zelvar";

// An enum number outside the list gives an empty text, since value() returns a default for a bad
// index.
QString textOf(const TSoapProperty& p, const QVariant& v) {
    if (p.kind == TSoapKind::Enum)
        return p.enumNames.value(v.toInt());
    return v.toString();
}

// Numbers that cannot be parsed become 0, and an enum name that is not in the list becomes -1.
// Strings keep their surrounding blanks.
QVariant valueOf(const TSoapProperty& p, const QString& text) {
    switch (p.kind) {
    case TSoapKind::Integer:
        return text.trimmed().toInt();
    case TSoapKind::Int64:
        return text.trimmed().toLongLong();
    case TSoapKind::Enum:
        return int(p.enumNames.indexOf(text.trimmed()));
    default:
        return text;
    }
}

// A byte array as an XOP include of a new part, or inline in base64.
void writeBytes(QXmlStreamWriter& xml, const QByteArray& bytes, QList<QByteArray>* mtomParts) {
    if (!mtomParts) {
        xml.writeCharacters(QString::fromLatin1(bytes.toBase64()));
        return;
    }
    // The part is appended before its number is taken, so numbering starts at 1: the first array
    // gets "cid:part1@zelvar", which must match the Content-ID that BuildRequest gives to
    // parts.at(0).
    mtomParts->append(bytes);
    xml.writeStartElement(kXopNs, QStringLiteral("Include"));
    xml.writeAttribute(QStringLiteral("href"), QStringLiteral("cid:part%1@zelvar").arg(mtomParts->size()));
    xml.writeEndElement();
}

// The text of the current element, or the bytes of the MTOM part it includes.
QByteArray readBytes(QXmlStreamReader& xml, const QHash<QString, QByteArray>& parts) {
    QByteArray bytes;
    QString text;
    // Children are consumed whole by skipCurrentElement, so the first end tag seen here is that of
    // the element itself. The atEnd test stops the loop on malformed XML.
    while (xml.readNext() != QXmlStreamReader::EndElement && !xml.atEnd()) {
        if (xml.isCharacters())
            text += xml.text();
        else if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("Include")) {
                const QString href = xml.attributes().value(QStringLiteral("href")).toString();
                // mid(4) removes "cid:", and the percent decoding is needed because a cid address
                // is URL-encoded while the parts are keyed by the plain Content-ID.
                bytes = parts.value(QUrl::fromPercentEncoding(href.mid(4).toUtf8()));
            }
            xml.skipCurrentElement();
        }
    }
    // Without included bytes the text is taken as base64. An include that names an unknown part
    // has no text either and gives an empty array.
    return bytes.isEmpty() ? QByteArray::fromBase64(text.trimmed().toLatin1()) : bytes;
}

// Positions the reader on the first element inside the body; raises the fault's text for a fault.
void enterBody(QXmlStreamReader& xml) {
    // Names are compared without their namespace, so the service may use any prefix. A header
    // before the body is skipped; an empty body, or XML that breaks off before it, ends in the
    // exception at the bottom.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("Envelope"))
            continue;
        if (xml.name() == QLatin1String("Body")) {
            if (!xml.readNextStartElement())
                break;
            if (xml.name() == QLatin1String("Fault")) {
                QString fault;
                while (xml.readNextStartElement()) {
                    if (xml.name() == QLatin1String("faultstring"))
                        fault = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    else
                        xml.skipCurrentElement();
                }
                throw zb::Exception(
                    QStringLiteral("El servicio de documentos respondió con un error: %1").arg(fault));
            }
            return;
        }
        xml.skipCurrentElement();
    }
    throw zb::Exception(QStringLiteral("La respuesta del servicio de documentos no trae un cuerpo SOAP."));
}

// Finds <operation>Result below the current element.
bool findResult(QXmlStreamReader& xml, const QString& operation) {
    // For "IsServiceOnline" this looks for "IsServiceOnlineResult". The search runs through the
    // rest of the document at any depth, so the wrapper element around the result need not be
    // known.
    const QString name = operation + QStringLiteral("Result");
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == name)
            return true;
    }
    return false;
}

// A split MTOM answer: the envelope, and the other parts by Content-ID without angle brackets.
struct Multipart {
    QByteArray root;
    QHash<QString, QByteArray> parts;
};

// Cuts the body at its delimiters. A part whose following delimiter is missing is dropped; if that
// leaves no root, the envelope is empty and enterBody raises.
Multipart splitMultipart(const QByteArray& body, const QByteArray& contentType) {
    Multipart out;
    const QRegularExpressionMatch b = QRegularExpression(QStringLiteral("boundary=\"?([^\";]+)\"?"))
                                          .match(QString::fromLatin1(contentType));
    // "start=" does not match the "start-info=" parameter, because the equals sign must follow at
    // once.
    const QRegularExpressionMatch s = QRegularExpression(QStringLiteral("start=\"?<?([^\">;]+)>?\"?"))
                                          .match(QString::fromLatin1(contentType));
    if (!b.hasMatch())
        throw zb::Exception(
            QStringLiteral("La respuesta MTOM del servicio de documentos no trae su separador."));
    const QByteArray delimiter = "--" + b.captured(1).toLatin1();
    qsizetype at = body.indexOf(delimiter);
    QString first;
    while (at >= 0) {
        at += delimiter.size();
        // Two dashes right after the delimiter mark the end of the multipart body.
        if (body.mid(at, 2) == "--")
            break;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", at);
        const qsizetype next = body.indexOf("\r\n" + delimiter, headersEnd);
        if (headersEnd < 0 || next < 0)
            break;
        const QByteArray headers = body.mid(at, headersEnd - at);
        // The 4 skips the blank line after the headers. The line break before the next delimiter
        // belongs to the delimiter, so binary content gets no extra bytes.
        const QByteArray content = body.mid(headersEnd + 4, next - headersEnd - 4);
        const QRegularExpressionMatch id =
            QRegularExpression(QStringLiteral("(?i)content-id:\\s*<?([^>\\r\\n]+)>?"))
                .match(QString::fromLatin1(headers));
        const QString cid = id.hasMatch() ? id.captured(1).trimmed() : QString();
        if (first.isEmpty())
            first = cid.isEmpty() ? QStringLiteral("#first") : cid;
        out.parts.insert(cid.isEmpty() ? QStringLiteral("#first") : cid, content);
        // Skips that line break, leaving at on the next delimiter as the loop expects.
        at = next + 2;
    }
    // The start parameter names the root; if it is absent or names no part, the first part is the
    // root. take() also removes the root, so parts keeps only the attachments.
    const QString start = s.hasMatch() ? s.captured(1) : first;
    out.root = out.parts.take(out.parts.contains(start) ? start : first);
    return out;
}

} // namespace

// ---- TRemotable

TRemotable::~TRemotable() = default;

// An object set to null still counts as specified; WriteObject tests the pointer before using it.
bool TRemotable::IsSpecified(const QString& name) const {
    return m_values.contains(name) || m_objects.count(name) > 0;
}

void TRemotable::SetValue(const QString& name, const QVariant& value) {
    m_values.insert(name, value);
}

// The pointer is borrowed: this object keeps ownership.
TRemotable* TRemotable::Object(const QString& name) const {
    const auto it = m_objects.find(name);
    return it == m_objects.end() ? nullptr : it->second.get();
}

// Destroys the object previously held under the name, so pointers obtained from Object() for it
// must not be used afterwards.
void TRemotable::SetObject(const QString& name, std::unique_ptr<TRemotable> value) {
    m_objects[name] = std::move(value);
}

// ---- TSoapRegistry

TSoapRegistry& TSoapRegistry::instance() {
    static TSoapRegistry registry;
    return registry;
}

void TSoapRegistry::RegisterType(const TSoapTypeInfo& info) {
    // Each type is entered under both names, so T_SALIDA and T_SALIDA2 find the same description.
    // When the names are equal, the second pass finds the first entry and adds nothing.
    for (const QString& xmlName : {info.xmlName, info.className}) {
        if (FindType(info.ns, xmlName))
            continue; // registering again at a second load changes nothing
        TSoapTypeInfo entry = info;
        entry.xmlName = xmlName;
        m_types.append(entry);
    }
}

void TSoapRegistry::RegisterInterface(const TSoapInterfaceInfo& info) {
    if (!FindInterface(info.name))
        m_interfaces.append(info);
}

// Returns the registry's own entry, or null if unknown. A later registration may move the entries,
// so the pointer is for immediate use.
const TSoapTypeInfo* TSoapRegistry::FindType(const QString& ns, const QString& xmlName) const {
    for (const TSoapTypeInfo& t : m_types)
        if (t.ns == ns && t.xmlName == xmlName)
            return &t;
    return nullptr;
}

const TSoapInterfaceInfo* TSoapRegistry::FindInterface(const QString& name) const {
    for (const TSoapInterfaceInfo& i : m_interfaces)
        if (i.name == name)
            return &i;
    return nullptr;
}

// ---- Writing and reading objects

void WriteObject(QXmlStreamWriter& xml, const TRemotable& object, const QString& elementNs,
                 const QString& elementName, QList<QByteArray>* mtomParts) {
    // The element itself takes the name and namespace given by the caller, while its members use
    // the namespace of the object's type. A nested object's element thus belongs to the parent's
    // namespace and its members to their own.
    const TSoapTypeInfo& type = object.TypeInfo();
    xml.writeStartElement(elementNs, elementName);
    for (const TSoapProperty& p : type.properties) {
        // Members never set are omitted, which lets the service tell "not sent" from 0 or an empty
        // text.
        if (!object.IsSpecified(p.name))
            continue;
        if (p.kind == TSoapKind::Object) {
            if (const TRemotable* child = object.Object(p.name))
                WriteObject(xml, *child, type.ns, p.xmlName, mtomParts);
            continue;
        }
        xml.writeStartElement(type.ns, p.xmlName);
        if (p.kind == TSoapKind::Bytes)
            writeBytes(xml, object.Value(p.name).toByteArray(), mtomParts);
        else
            xml.writeCharacters(textOf(p, object.Value(p.name)));
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

void ReadObject(QXmlStreamReader& xml, TRemotable& object, const QHash<QString, QByteArray>& parts) {
    // Expects the reader on the object's start tag and leaves it on the end tag. Each branch must
    // consume its element completely, or the loop would lose its place. Unknown elements are
    // skipped, the order does not matter, and the last of repeated elements wins.
    const TSoapTypeInfo& type = object.TypeInfo();
    while (xml.readNextStartElement()) {
        const auto p = std::find_if(type.properties.begin(), type.properties.end(),
                                    [&](const TSoapProperty& x) { return xml.name() == x.xmlName; });
        if (p == type.properties.end()) {
            xml.skipCurrentElement();
        } else if (p->kind == TSoapKind::Object) {
            // Even an empty element creates an object, so a non-null child does not mean that its
            // members were sent.
            std::unique_ptr<TRemotable> child = p->objectType->create();
            ReadObject(xml, *child, parts);
            object.SetObject(p->name, std::move(child));
        } else if (p->kind == TSoapKind::Bytes) {
            object.SetValue(p->name, readBytes(xml, parts));
        } else {
            object.SetValue(p->name,
                            valueOf(*p, xml.readElementText(QXmlStreamReader::IncludeChildElements)));
        }
    }
}

// ---- TSoapResponse

QString TSoapResponse::ResultText() const {
    // A missing result gives a null string instead of an exception.
    QXmlStreamReader xml(envelope);
    enterBody(xml);
    return findResult(xml, operation) ? xml.readElementText(QXmlStreamReader::IncludeChildElements)
                                      : QString();
}

QByteArray TSoapResponse::ResultBytes() const {
    QXmlStreamReader xml(envelope);
    enterBody(xml);
    return findResult(xml, operation) ? readBytes(xml, parts) : QByteArray();
}

// Needs the result element and raises without it, because an untouched object would look like a
// real answer.
void TSoapResponse::ReadResult(TRemotable& object) const {
    QXmlStreamReader xml(envelope);
    enterBody(xml);
    if (!findResult(xml, operation))
        throw zb::Exception(
            QStringLiteral("La respuesta del servicio de documentos no trae %1Result.").arg(operation));
    ReadObject(xml, object, parts);
}

// Reads the first element of the body itself, without looking for a result; used for the in/out
// objects.
void TSoapResponse::ReadBody(TRemotable& object) const {
    QXmlStreamReader xml(envelope);
    enterBody(xml);
    ReadObject(xml, object, parts);
}

// ---- TSoapClient

std::pair<QByteArray, QByteArray> TSoapClient::BuildRequest(const QString& operation,
                                                            const QList<TSoapArgument>& arguments,
                                                            const TRemotable* bodyObject) const {
    QList<QByteArray> parts;
    // A null list tells writeBytes to write base64 inline.
    QList<QByteArray>* mtom = m_info.mtom ? &parts : nullptr;
    QByteArray envelope;
    QXmlStreamWriter xml(&envelope);
    xml.writeStartDocument();
    // Namespaces declared before the first element are attached to the Envelope, so the elements
    // below reuse these prefixes.
    xml.writeNamespace(kEnvelopeNs, QStringLiteral("soap"));
    xml.writeNamespace(m_info.ns, QStringLiteral("ns"));
    if (mtom)
        xml.writeNamespace(kXopNs, QStringLiteral("xop"));
    xml.writeStartElement(kEnvelopeNs, QStringLiteral("Envelope"));
    xml.writeStartElement(kEnvelopeNs, QStringLiteral("Body"));
    // With a body object the operation element and the arguments are left out; the operation's
    // name then travels only in the SOAPAction header.
    if (bodyObject) {
        WriteObject(xml, *bodyObject, m_info.ns, bodyObject->TypeInfo().xmlName, mtom);
    } else {
        xml.writeStartElement(m_info.ns, operation);
        for (const TSoapArgument& a : arguments) {
            switch (a.kind) {
            case TSoapArgument::Object:
                WriteObject(xml, *a.object, a.object->TypeInfo().ns, a.name, mtom);
                break;
            case TSoapArgument::Bytes:
                xml.writeStartElement(a.name); // byte arrays are not qualified
                writeBytes(xml, a.bytes, mtom);
                xml.writeEndElement();
                break;
            case TSoapArgument::Text:
                xml.writeTextElement(m_info.ns, a.name, a.text);
                break;
            }
        }
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    if (!mtom)
        return {QByteArray("text/xml; charset=utf-8"), envelope};

    // A new UUID for each request keeps the delimiter from appearing inside the binary content.
    // The colon in the boundary is why the content type must put it in quotes.
    const QByteArray boundary = "uuid:" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    QByteArray body = "--" + boundary + "\r\nContent-ID: <" + kRootId +
                      ">\r\nContent-Transfer-Encoding: 8bit\r\n"
                      "Content-Type: application/xop+xml;charset=utf-8;type=\"text/xml\"\r\n\r\n" +
                      envelope + "\r\n";
    // Part i is named part(i + 1), matching the references written by writeBytes.
    for (qsizetype i = 0; i < parts.size(); ++i)
        body += "--" + boundary + "\r\nContent-ID: <part" + QByteArray::number(i + 1) +
                "@zelvar>\r\nContent-Transfer-Encoding: binary\r\nContent-Type: "
                "application/octet-stream\r\n\r\n" +
                parts.at(i) + "\r\n";
    body += "--" + boundary + "--\r\n";
    const QByteArray type = "multipart/related; type=\"application/xop+xml\"; start=\"<" + kRootId +
                            ">\"; start-info=\"text/xml\"; boundary=\"" + boundary + "\"";
    return {type, body};
}

// Blocks the caller, but the local event loop goes on delivering this thread's events, so the
// caller's objects can be re-entered while it waits.
TSoapResponse TSoapClient::Call(const QString& operation, const QList<TSoapArgument>& arguments,
                                const TRemotable* bodyObject) const {
    const auto [contentType, body] = BuildRequest(operation, arguments, bodyObject);
    QNetworkAccessManager network;
    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // For IsServiceOnline the placeholder becomes that name; SOAP 1.1 wants the header's value in
    // quotes.
    QString action = m_info.soapAction;
    action.replace(QStringLiteral("%operationName%"), operation);
    request.setRawHeader("SOAPAction", '"' + action.toUtf8() + '"');
    request.setTransferTimeout(timeoutMs);
    // Declared after network so that the reply is destroyed before its manager.
    std::unique_ptr<QNetworkReply> reply(network.post(request, body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the reply had already finished, its signal would be past and exec() would wait forever.
    if (!reply->isFinished())
        loop.exec();

    TSoapResponse response;
    response.operation = operation;
    const QByteArray answer = reply->readAll();
    const QByteArray answerType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // SOAP 1.1 sends faults with status 500, so such an answer goes on to be parsed for its fault
    // text. Other failures, including a timeout, raise here; without an HTTP answer the status is
    // 0.
    if (reply->error() != QNetworkReply::NoError && status != 500)
        throw zb::Exception(QStringLiteral("No se pudo llamar al servicio de documentos (%1): %2")
                                .arg(operation, reply->errorString()));
    if (answerType.startsWith("multipart/related")) {
        Multipart multipart = splitMultipart(answer, answerType);
        response.envelope = multipart.root;
        response.parts = std::move(multipart.parts);
    } else {
        response.envelope = answer;
    }
    // Uses a reader of its own only for the check. A response that is returned therefore has a
    // body with at least one element that is not a fault.
    QXmlStreamReader check(response.envelope);
    enterBody(check); // raises a fault's text, also of a status 500
    return response;
}

} // namespace zb::soap
