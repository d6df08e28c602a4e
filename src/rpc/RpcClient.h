#pragma once
// The client end of one connection to the application server: one WebSocket, one remote data module
// instance on the server. Calls are synchronous with a time limit; the object belongs to the thread that
// created it and may be used from a worker thread that owns it; a call from any other thread is refused.
// While a call waits for its answer, events keep running; a call made from one of them on the same client
// is refused (isBusy), never nested inside the first. A lost connection fails the pending and every later
// call with an error text, never a hang.
#include "platform/core/Result.h"
#include "rpc/RpcTypes.h"
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

namespace rpc {

class RowSink;

class RpcClient {
public:
    RpcClient();
    ~RpcClient();
    RpcClient(const RpcClient&) = delete;
    RpcClient& operator=(const RpcClient&) = delete;

    // ws://host:port or wss://host:port. Exchanges the protocol version; fails with a readable text.
    zb::Result<void> connectTo(const QUrl& url, int timeoutMs = 10000);
    void disconnect();
    bool isConnected() const;
    bool isBusy() const;               // a call is waiting for its answer
    QString serverDescription() const; // what the server said of itself at connect

    // Late-bound call of a named method of the remote data module.
    zb::Result<InvokeResult> invoke(const QString& method, const zb::VarArray& args, int timeoutMs = 0);

    // Runs a provider's statement and fetches all its rows: into sink as they are decoded when one is given
    // (the answer then holds only the fields), else into the answer.
    zb::Result<DataPacket> open(const QString& provider, const QString& commandText, const ParamList& params,
                                RowSink* sink = nullptr);
    // Runs a provider's statement without fetching rows; returns the number of rows affected.
    zb::Result<int> execute(const QString& provider, const QString& commandText, const ParamList& params);
    // Sends a delta; maxErrors -1 means no limit.
    zb::Result<ApplyResult> apply(const QString& provider, const QString& commandText, const Delta& delta,
                                  int maxErrors);

    void setDefaultTimeout(int ms); // 0 waits forever; default 120 s

    // Certificates (a PEM file) trusted for wss:// besides the system's, for a server whose certificate
    // comes from the site's own authority. The server's certificate and name are always verified.
    zb::Result<void> addTrustedCertificates(const QString& pemFile);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace rpc
