#pragma once
// The small SOAP runtime of the document service client: remotable types whose properties are optional
// elements, a registry of types and interfaces filled when the module loads, document-style envelopes written
// with QXmlStreamWriter (SOAP 1.1, utf-8), optionally sent as an MTOM message (multipart/related with XOP
// includes for the byte arrays), and a blocking HTTP call.
//
// A call waits for the answer in a local event loop of the calling thread: call the services from a worker
// thread, never from the user-interface thread.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace zb::soap {

class TRemotable;

enum class TSoapKind { Integer, Int64, String, Bytes, Object, Enum };

struct TSoapTypeInfo;

struct TSoapProperty {
    QString name;    // as the class spells it ("FILE_")
    QString xmlName; // as the element is written ("FILE")
    TSoapKind kind;
    const TSoapTypeInfo* objectType = nullptr; // Object
    QStringList enumNames = {};                // Enum, in their order
};

struct TSoapTypeInfo {
    QString className;
    QString xmlName;
    QString ns;
    QList<TSoapProperty> properties;
    std::function<std::unique_ptr<TRemotable>()> create;
};

// Setting a property marks it specified; only specified properties are written. Nested objects are owned.
class TRemotable {
public:
    virtual ~TRemotable();
    virtual const TSoapTypeInfo& TypeInfo() const = 0;

    bool IsSpecified(const QString& name) const;
    QVariant Value(const QString& name) const { return m_values.value(name); }
    void SetValue(const QString& name, const QVariant& value);
    TRemotable* Object(const QString& name) const;
    void SetObject(const QString& name, std::unique_ptr<TRemotable> value);

private:
    QHash<QString, QVariant> m_values;
    std::map<QString, std::unique_ptr<TRemotable>> m_objects;
};

// Typed accessors of a property kept in the bag.
#define ZB_SOAP_VALUE(Type, Name, Read)                                                                      \
    Type Name() const {                                                                                      \
        return Value(QStringLiteral(#Name)).Read;                                                            \
    }                                                                                                        \
    void Set##Name(const Type& v) {                                                                          \
        SetValue(QStringLiteral(#Name), QVariant::fromValue(v));                                             \
    }
#define ZB_SOAP_OBJECT(Type, Name)                                                                           \
    Type* Name() const {                                                                                     \
        return static_cast<Type*>(Object(QStringLiteral(#Name)));                                            \
    }                                                                                                        \
    void Set##Name(std::unique_ptr<Type> v) {                                                                \
        SetObject(QStringLiteral(#Name), std::move(v));                                                      \
    }

enum class TSoapStyle { Document, Rpc };

struct TSoapInterfaceInfo {
    QString name;
    QString ns;
    QString soapAction; // with "%operationName%"
    TSoapStyle style = TSoapStyle::Document;
    QString encoding = QStringLiteral("utf-8");
    bool mtom = false;
    QStringList operations; // in their order
};

class TSoapRegistry {
public:
    static TSoapRegistry& instance();
    // Under the class name with the XML name, and under the class name itself.
    void RegisterType(const TSoapTypeInfo& info);
    void RegisterInterface(const TSoapInterfaceInfo& info);
    // By XML name within a namespace; null when not registered.
    const TSoapTypeInfo* FindType(const QString& ns, const QString& xmlName) const;
    const TSoapInterfaceInfo* FindInterface(const QString& name) const;

private:
    QList<TSoapTypeInfo> m_types;
    QList<TSoapInterfaceInfo> m_interfaces;
};

// One argument of an operation: an object (qualified by its type's namespace), a byte array (unqualified) or
// a text (in the interface's namespace).
struct TSoapArgument {
    QString name;
    const TRemotable* object = nullptr;
    QByteArray bytes;
    QString text;
    enum Kind { Object, Bytes, Text } kind = Text;
};

// What a call answered: the envelope and, for an MTOM answer, its parts; read as the caller expects.
struct TSoapResponse {
    QByteArray envelope;
    QHash<QString, QByteArray> parts; // MTOM parts by Content-ID, without the angle brackets
    QString operation;

    // <operation>Result as text (an integer), or as a byte array (base64, or an MTOM part).
    QString ResultText() const;
    QByteArray ResultBytes() const;
    // Reads <operation>Result into the object; ReadBody reads the body's element itself.
    void ReadResult(TRemotable& object) const;
    void ReadBody(TRemotable& object) const;
};

class TSoapClient {
public:
    TSoapClient(const TSoapInterfaceInfo& info, QUrl url) : m_info(info), m_url(std::move(url)) {}

    // Document style: <operation xmlns="ns"> with the arguments as children. When bodyObject is given, it is
    // the body element itself (an in/out "parameters" argument).
    TSoapResponse Call(const QString& operation, const QList<TSoapArgument>& arguments,
                       const TRemotable* bodyObject = nullptr) const;
    // The request as it goes on the wire: content type and body.
    std::pair<QByteArray, QByteArray> BuildRequest(const QString& operation,
                                                   const QList<TSoapArgument>& arguments,
                                                   const TRemotable* bodyObject) const;
    int timeoutMs = 30000;

private:
    const TSoapInterfaceInfo& m_info;
    QUrl m_url;
};

void WriteObject(QXmlStreamWriter& xml, const TRemotable& object, const QString& elementNs,
                 const QString& elementName, QList<QByteArray>* mtomParts);
void ReadObject(QXmlStreamReader& xml, TRemotable& object, const QHash<QString, QByteArray>& parts);

} // namespace zb::soap
