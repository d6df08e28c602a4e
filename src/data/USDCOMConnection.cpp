/*
 * Holds one RPC client to the application server and opens it on demand: method calls and provider
 * requests first pass through Connect, which does nothing when a client exists and otherwise
 * resolves the address, connects and keeps the client on success. Setters that change the server's
 * identity close the connection first, so the next request connects afresh. Errors travel as
 * zb::Result; SetConnected and the Invoke overloads turn them into exceptions. The address lookup
 * reads FPlatformServerGUID and FPlatformServerName, while the Net accessors work on FServerGUID
 * and FServerName.
 */
#include "data/USDCOMConnection.h"
#include "platform/core/Errors.h"
#include "platform/core/Platform.h"
#include "platform/core/ServerRegistry.h"
#include "platform/core/SuiteFolder.h"
#include "rpc/RpcClient.h"
#include <QFileInfo>

namespace {

const int kConnectTimeoutMs = 10000;

QString GuidConversionMessage(const QString& text) {
    return QStringLiteral("'%1' no es un valor GUID válido").arg(text);
}

} // namespace

SDCOMConnection::SDCOMConnection(QObject* parent) : SCustomRemoteServer(parent) {}

SDCOMConnection::~SDCOMConnection() {
    // In a destructor this runs this class's own SetConnected, even if a derived class overrides
    // it.
    SetConnected(false);
}

void SDCOMConnection::SetComputerName(const QString& Value) {
    // Assigning the same name again keeps a live connection; the comparison is exact, so a change
    // of case alone drops it.
    if (Value == FComputerName)
        return;
    SetConnected(false);
    FComputerName = Value;
}

void SDCOMConnection::SetServerGUID(const QString& Value) {
    if (Value == FPlatformServerGUID)
        return;
    SetConnected(false);
    FPlatformServerGUID = Value;
}

void SDCOMConnection::SetServerName(const QString& Value) {
    if (Value == FPlatformServerName)
        return;
    SetConnected(false);
    FPlatformServerName = Value;
}

// The last eight bytes are ignored: {00000000-0000-0000-8000-000000000001} reads as empty although
// it is not a null QUuid.
QString SDCOMConnection::ServerGUIDNet() const {
    // Only the first eight bytes tell whether the identifier is set, as the suite has always read it.
    if (FServerGUID.data1 == 0 && FServerGUID.data2 == 0 && FServerGUID.data3 == 0)
        return QString();
    return zb::bracedGuidText(FServerGUID);
}

void SDCOMConnection::SetServerGUIDNet(const QString& Value) {
    // The connection closes before the text is parsed, so a malformed GUID throws with the
    // connection already closed but the stored GUID and name unchanged.
    SetConnected(false);
    if (Value.isEmpty()) {
        FServerGUID = QUuid();
        return;
    }
    QUuid guid;
    if (!zb::parseBracedGuid(Value, &guid))
        throw zb::EConvertError(GuidConversionMessage(Value));
    FServerGUID = guid;
    const QString registered = zb::ServerRegistry::fromSuiteFolder().nameOfClass(guid);
    // A class without a registered name leaves the previous name in place, as does clearing the
    // GUID above.
    if (!registered.isEmpty())
        FServerName = registered;
}

void SDCOMConnection::SetServerNameNet(const QString& Value) {
    if (Value == FServerName)
        return;
    SetConnected(false);
    // The GUID is replaced by whatever the lookup returns, so it never keeps the value that
    // belonged to the former name.
    FServerGUID = zb::ServerRegistry::fromSuiteFolder().classOfName(Value);
    FServerName = Value;
}

bool SDCOMConnection::Connected() const {
    // Tells whether a client is held, without probing the link. Connect stores a client only once
    // connected, and SetConnected(false) drops it.
    return FClient != nullptr;
}

void SDCOMConnection::SetConnected(bool Value) {
    if (!Value) {
        if (FClient)
            FClient->disconnect();
        FClient.reset();
        return;
    }
    const zb::Result<void> connected = Connect();
    if (!connected)
        throw zb::Exception(connected.error());
}

void SDCOMConnection::SetCallTimeout(int ms) {
    // Remembered for clients that Connect creates later, and passed on at once to the current one.
    FCallTimeout = ms;
    if (FClient)
        FClient->setDefaultTimeout(ms);
}

QString SDCOMConnection::RegisteredAddress() const {
    const zb::ServerRegistry registry = zb::ServerRegistry::fromSuiteFolder();
    QUuid classId;
    // The GUID takes precedence; if it does not parse or has no registered address, the name
    // decides.
    if (zb::parseBracedGuid(FPlatformServerGUID.trimmed(), &classId)) {
        const QString address = registry.addressOfClass(classId);
        if (!address.isEmpty())
            return address;
    }
    return registry.addressOfName(FPlatformServerName);
}

zb::Result<QUrl> SDCOMConnection::ServerUrl() const {
    QString address = FComputerName.trimmed();
    if (address.isEmpty())
        address = RegisteredAddress().trimmed();
    if (address.isEmpty())
        address = QStringLiteral("127.0.0.1");
    // The scheme has to be settled before parsing: in a bare "srv01:9000", QUrl would take "srv01"
    // for the scheme and find no host.
    const bool hasScheme = address.startsWith(QStringLiteral("ws://"), Qt::CaseInsensitive) ||
                           address.startsWith(QStringLiteral("wss://"), Qt::CaseInsensitive);
    QUrl url(hasScheme ? address : QStringLiteral("ws://") + address, QUrl::StrictMode);
    // Strict parsing refuses malformed text instead of repairing it. Credentials, a query or a
    // fragment are refused too, but a path passes.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment())
        return zb::Error{
            QStringLiteral("La dirección del servidor de aplicaciones \"%1\" no es válida.").arg(address)};
    if (url.port() == -1)
        url.setPort(DefaultPort);
    return url;
}

QString SDCOMConnection::TrustedCertificatesFile() {
    return zb::Platform::get<zb::SuiteFolder>().filePath(QStringLiteral("Version/ServidoresCA.pem"));
}

QString SDCOMConnection::ConnectionErrorText(const QString& pStPlatformMessage) const {
    // Shows the configured name, not the resolved address: with a blank name the text says
    // LocalMachine even when the registry supplied another host.
    const QString computer =
        FComputerName.trimmed().isEmpty() ? QStringLiteral("LocalMachine") : FComputerName;
    return QStringLiteral("SDCOM ") + Name() + QStringLiteral(". Non successful connection Server!\r\r") +
           QStringLiteral("ComputerName: ") + computer + QStringLiteral("\r") +
           QStringLiteral("Server Name: ") + FPlatformServerName + QStringLiteral("\r\r") +
           QStringLiteral("Error message:\r") + pStPlatformMessage;
}

zb::Result<void> SDCOMConnection::Connect() {
    if (FClient)
        return {};
    const zb::Result<QUrl> url = ServerUrl();
    if (!url)
        return zb::Error{ConnectionErrorText(url.error())};
    // The client stays local until it has connected, so each early return destroys it and leaves
    // FClient null; the next request then starts over, reading the address again.
    auto client = std::make_unique<rpc::RpcClient>();
    client->setDefaultTimeout(FCallTimeout);
    const QString authorities = TrustedCertificatesFile();
    // The authorities matter only for wss. A missing file is skipped, but one that fails to load
    // ends the attempt before connecting.
    if (url->scheme() == QLatin1String("wss") && QFileInfo::exists(authorities)) {
        const zb::Result<void> trusted = client->addTrustedCertificates(authorities);
        if (!trusted)
            return zb::Error{ConnectionErrorText(trusted.error())};
    }
    const zb::Result<void> connected = client->connectTo(url.value(), kConnectTimeoutMs);
    if (!connected)
        return zb::Error{ConnectionErrorText(connected.error())};
    FClient = std::move(client);
    return {};
}

bool SDCOMConnection::Busy() const {
    return FClient && FClient->isBusy();
}

zb::Result<rpc::InvokeResult> SDCOMConnection::InvokeMethod(const QString& pStMethod,
                                                            const zb::VarArray& pArArgs) {
    const zb::Result<void> connected = Connect();
    if (!connected)
        return zb::Error{connected.error()};
    // A successful Connect guarantees that FClient is set, so it is used without a further test
    // here and in the provider requests.
    return FClient->invoke(pStMethod, pArArgs);
}

QVariant SDCOMConnection::Invoke(const QString& pStMethod, const zb::VarArray& pArArgs) {
    zb::Result<rpc::InvokeResult> reply = InvokeMethod(pStMethod, pArArgs);
    if (!reply)
        throw zb::Exception(reply.error());
    return reply->result;
}

int SDCOMConnection::Invoke(const QString& pStMethod, const QVariant& pDataIn, QVariant& pDataOut,
                            QString& pStError) {
    // Arguments go by position: 0 is the input, 1 the output, 2 the error text. The reply is read
    // back by the same positions, and a shorter one leaves the caller's remaining variables as
    // they were.
    zb::Result<rpc::InvokeResult> reply = InvokeMethod(pStMethod, {pDataIn, pDataOut, pStError});
    if (!reply)
        throw zb::Exception(reply.error());
    const zb::VarArray& args = reply->args;
    if (args.size() > 1)
        pDataOut = args.at(1);
    if (args.size() > 2)
        pStError = args.at(2).toString();
    // toInt yields 0 for a result that does not convert to a number, so such a reply looks the
    // same as a returned 0.
    return reply->result.toInt();
}

int SDCOMConnection::Invoke(const QString& pStMethod, const QVariant& pDataIn, QVariant& pDataOut) {
    zb::Result<rpc::InvokeResult> reply = InvokeMethod(pStMethod, {pDataIn, pDataOut});
    if (!reply)
        throw zb::Exception(reply.error());
    if (reply->args.size() > 1)
        pDataOut = reply->args.at(1);
    return reply->result.toInt();
}

// Like the other provider requests, it returns both connection and request errors in the result,
// so callers need to test it; the connection error already carries the full text from
// ConnectionErrorText.
zb::Result<rpc::DataPacket> SDCOMConnection::ProviderOpen(const QString& provider, const QString& commandText,
                                                          const rpc::ParamList& params, rpc::RowSink* sink) {
    const zb::Result<void> connected = Connect();
    if (!connected)
        return zb::Error{connected.error()};
    return FClient->open(provider, commandText, params, sink);
}

zb::Result<int> SDCOMConnection::ProviderExecute(const QString& provider, const QString& commandText,
                                                 const rpc::ParamList& params) {
    const zb::Result<void> connected = Connect();
    if (!connected)
        return zb::Error{connected.error()};
    return FClient->execute(provider, commandText, params);
}

zb::Result<rpc::ApplyResult> SDCOMConnection::ProviderApply(const QString& provider,
                                                            const QString& commandText,
                                                            const rpc::Delta& delta, int maxErrors) {
    // An apply may itself open the connection, for instance after a setter closed it; the delta
    // then goes to the server configured at that moment.
    const zb::Result<void> connected = Connect();
    if (!connected)
        return zb::Error{connected.error()};
    return FClient->apply(provider, commandText, delta, maxErrors);
}
