#pragma once
// The connection to a remote data module on the application server: one WebSocket to zbrunal-server
// (docs/protocol.md). It carries the computer name, the classic server's class identifier and registered
// name, and the alternate server's identity (ServerGUIDNet, ServerNameNet, PublicKeyToken) looked up in the
// registered-servers file (docs/serverregistry.md).
//
// Address of the server, from the computer name:
//   "HOST" or "HOST:PORT"         ws://HOST:PORT (port DefaultPort when not given)
//   "ws://..." or "wss://..."     used as it is; wss:// verifies the server's certificate
//   empty (the local machine)     the Address registered for the server's class (or, failing that, for its
//                                 name) in the registered-servers file, else 127.0.0.1:DefaultPort
// A wss:// server's certificate is always verified, against the system's authorities and, when the file
// exists, the site's own ones in <suite root>/Version/ServidoresCA.pem.
//
// The object belongs to the thread that connects it; a worker thread creates and connects its own. A lost
// connection fails the call in progress and every later call with an error, never a hang; it stays failed
// until the connection is closed and opened again.
#include "data/ProviderServer.h"
#include "platform/core/Result.h"
#include "platform/core/Variants.h"
#include "rpc/RpcTypes.h"
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <memory>

namespace rpc {
class RpcClient;
}

// What every remote-server component offers: a late-bound call of a named method of its application
// server. Raises no exception; a call that could not be made is an error result.
class SCustomRemoteServer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual zb::Result<rpc::InvokeResult> InvokeMethod(const QString& pStMethod,
                                                       const zb::VarArray& pArArgs) = 0;
};

class SDCOMConnection : public SCustomRemoteServer, public IProviderServer {
    Q_OBJECT
public:
    static constexpr int DefaultPort = 8211;

    explicit SDCOMConnection(QObject* parent = nullptr);
    ~SDCOMConnection() override;

    QString Name() const { return objectName(); }
    void SetName(const QString& Value) { setObjectName(Value); }

    // Changing any of these closes the connection.
    QString ComputerName() const { return FComputerName; }
    void SetComputerName(const QString& Value);
    QString ServerGUID() const { return FPlatformServerGUID; }
    void SetServerGUID(const QString& Value);
    QString ServerName() const { return FPlatformServerName; }
    void SetServerName(const QString& Value);

    // Braced upper-case text, or empty when the identifier is not set. Writing empty clears it; writing a
    // malformed text raises zb::EConvertError; a registered identifier brings its name into ServerNameNet.
    QString ServerGUIDNet() const;
    void SetServerGUIDNet(const QString& Value);
    // Writing a new name looks its identifier up; an unregistered name clears ServerGUIDNet.
    QString ServerNameNet() const { return FServerName; }
    void SetServerNameNet(const QString& Value);
    QString PublicKeyToken() const { return FPublicKeyToken; }
    void SetPublicKeyToken(const QString& Value) { FPublicKeyToken = Value; }

    bool Connected() const;
    // A call of this connection is waiting for its answer: a new one now would be refused.
    bool Busy() const;
    // Raises zb::Exception with the composed "SDCOM <name>. Non successful connection Server!" text when the
    // connection cannot be opened.
    void SetConnected(bool Value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    // The server's URL for the current computer name; an error text when the name is not a usable address.
    zb::Result<QUrl> ServerUrl() const;
    static QString TrustedCertificatesFile(); // the site's own certificate authorities (PEM)
    // Time limit of one call in milliseconds; 0 waits as long as the connection lives.
    void SetCallTimeout(int ms);
    int CallTimeout() const { return FCallTimeout; }

    // Late-bound calls. Every form connects first when the connection is closed.
    zb::Result<rpc::InvokeResult> InvokeMethod(const QString& pStMethod,
                                               const zb::VarArray& pArArgs) override;
    // The same, raising zb::Exception when the call cannot be made; returns the method's result.
    QVariant Invoke(const QString& pStMethod, const zb::VarArray& pArArgs = {});
    // Methods of the shape (in, out, err): out and err receive what the server left in them.
    int Invoke(const QString& pStMethod, const QVariant& pDataIn, QVariant& pDataOut, QString& pStError);
    // Methods of the shape (in, out).
    int Invoke(const QString& pStMethod, const QVariant& pDataIn, QVariant& pDataOut);

    // IProviderServer
    zb::Result<rpc::DataPacket> ProviderOpen(const QString& provider, const QString& commandText,
                                             const rpc::ParamList& params, rpc::RowSink* sink) override;
    zb::Result<int> ProviderExecute(const QString& provider, const QString& commandText,
                                    const rpc::ParamList& params) override;
    zb::Result<rpc::ApplyResult> ProviderApply(const QString& provider, const QString& commandText,
                                               const rpc::Delta& delta, int maxErrors) override;

private:
    zb::Result<void> Connect(); // does nothing when already connected
    QString ConnectionErrorText(const QString& pStPlatformMessage) const;
    QString RegisteredAddress() const;

    // The connection's own: computer name, class identifier and registered name of the classic server.
    QString FComputerName;
    QString FPlatformServerGUID;
    QString FPlatformServerName;
    // The alternate server's identity, configuration carried by the connection.
    QUuid FServerGUID;
    QString FServerName;
    QString FPublicKeyToken;
    int FCallTimeout = 120000;
    std::unique_ptr<rpc::RpcClient> FClient; // set while connected
};
