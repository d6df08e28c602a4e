#pragma once
// The program's connections to the server, as the closing form has them: a logged-in connection whose
// process session the run belongs to (it reads the fields, the progress and the log), and a worker
// connection of its own thread that logs in again as a closing worker and waits for Procesar.
#include "CloseOptions.h"
#include "rpc/RpcClient.h"

#include <QThread>
#include <functional>
#include <memory>

namespace zbclose {

struct Progress {
    int total = 0;
    int processed = 0;
    QString step;
};

struct LogRow {
    int thread = 0;
    QString text;
};

struct Outcome {
    int result = 2; // Procesar's: 0, 1 or 2
    QString message;
    int total = 0;
    int refused = 0;
    int processed = 0;
};

class CloseSession {
public:
    explicit CloseSession(const CloseOptions& options);
    ~CloseSession();

    zb::Result<void> login(const QString& credential);
    int session() const { return m_session; }
    QString sessionDateFormat() const { return m_dateFormat; }

    zb::Result<QVector<rpc::FieldDef>> fieldsOf(const QString& statement);
    // Runs Procesar on the worker connection; onTick is called on this thread every quarter second with
    // the progress row until the run ends.
    zb::Result<Outcome> run(const QString& statement, const std::function<void(const Progress&)>& onTick);
    zb::Result<QList<LogRow>> logRows();

private:
    zb::Result<void> connect(rpc::RpcClient& client) const;
    zb::Result<Progress> progress();

    const CloseOptions& m_options;
    QString m_credential;
    rpc::RpcClient m_client;
    int m_session = 0;
    QString m_dateFormat;
};

} // namespace zbclose
