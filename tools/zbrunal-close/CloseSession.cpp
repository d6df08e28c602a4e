/*
 * Logs in to the server, then runs a closing on one connection while following it from another.
 * login must succeed first: it stores the session number that progress, run and logRows send, and
 * the credential that run needs again. run starts a thread with its own client, which logs in and
 * blocks in Procesar, while the calling thread polls Progreso through m_client. Both sides meet in
 * one local outcome, read after the thread has ended.
 */
#include "CloseSession.h"

#include "platform/core/Workstation.h"

namespace zbclose {

namespace {

// ProgramLogin's input: connection kind, user, credential, password kind, company, program, machine,
// protocol, and "N" for a closing worker.
zb::VarArray loginInput(const CloseOptions& o, const QString& credential, bool worker) {
    zb::VarArray in{QString(),
                    o.user,
                    credential,
                    QStringLiteral("C"),
                    o.company,
                    o.program,
                    zb::Workstation::createDefault()->hostName(),
                    QStringLiteral("SOCKET")};
    if (worker)
        in.append(QStringLiteral("N"));
    return in;
}

// A refusal can come in two forms besides a failed call: a nonzero result with its text in the
// third argument, or a zero result whose output array has element 4 true and the text in element
// 3. Both must be checked before the array is used.
zb::Result<zb::VarArray> logIn(rpc::RpcClient& client, const zb::VarArray& in) {
    auto answer = client.invoke(QStringLiteral("ProgramLogin"), {in, zb::VarArray(), QString()});
    if (!answer)
        return zb::Error{answer.error()};
    const zb::VarArray out = answer->args.value(1).toList();
    if (answer->result.toInt() != 0)
        return zb::Error{QStringLiteral("login rechazado: ") + answer->args.value(2).toString()};
    if (out.value(4).toBool())
        return zb::Error{QStringLiteral("login rechazado: ") + out.value(3).toString()};
    return out;
}

} // namespace

CloseSession::CloseSession(const CloseOptions& options) : m_options(options) {
    m_client.setDefaultTimeout(60000);
}

CloseSession::~CloseSession() {
    m_credential.fill(QChar(u'\0'));
}

// Both connections are opened here, so they get the same certificates and server. Certificates are
// added before connectTo because the connection is what they have to vouch for.
zb::Result<void> CloseSession::connect(rpc::RpcClient& client) const {
    if (!m_options.trustedCertificates.isEmpty())
        if (auto trusted = client.addTrustedCertificates(m_options.trustedCertificates); !trusted)
            return trusted;
    return client.connectTo(m_options.server);
}

zb::Result<void> CloseSession::login(const QString& credential) {
    // Kept after this login because run's worker has to log in again with it.
    m_credential = credential;
    if (auto connected = connect(m_client); !connected)
        return connected;
    auto out = logIn(m_client, loginInput(m_options, m_credential, false));
    if (!out)
        return zb::Error{out.error()};
    m_session = out->value(12).toInt();
    m_dateFormat = out->value(13).toString();
    // A missing or non-numeric element 12 converts to 0, so it is refused here too.
    if (m_session <= 0)
        return zb::Error{QStringLiteral("el servidor no abrió una sesión de proceso")};
    auto company = m_client.invoke(QStringLiteral("AsignaEmpresa"), {zb::VarArray{m_options.company}});
    if (!company)
        return zb::Error{company.error()};
    return {};
}

// The added condition is false for each row, so the server describes the columns without returning
// data. The statement must therefore end inside a WHERE clause: "... WHERE A = 1" becomes "...
// WHERE A = 1 AND 1 = 0", while a trailing ORDER BY would make it invalid.
zb::Result<QVector<rpc::FieldDef>> CloseSession::fieldsOf(const QString& statement) {
    auto packet = m_client.open(QStringLiteral("DtsPEdEstdl"), statement + QStringLiteral(" AND 1 = 0"), {});
    if (!packet)
        return zb::Error{packet.error()};
    return packet->fields;
}

zb::Result<Progress> CloseSession::progress() {
    auto answer = m_client.invoke(QStringLiteral("Progreso"),
                                  {zb::VarArray{m_options.company, m_session}, zb::VarArray(), QString()});
    if (!answer)
        return zb::Error{answer.error()};
    const zb::VarArray out = answer->args.value(1).toList();
    // The server's order is total, step, processed, so element 2 is read before element 1 to fit
    // Progress.
    return Progress{out.value(0).toInt(), out.value(2).toInt(), out.value(1).toString()};
}

zb::Result<Outcome> CloseSession::run(const QString& statement,
                                      const std::function<void(const Progress&)>& onTick) {
    // Stays an error until the worker replaces it. The worker writes it by reference and this
    // thread reads it once wait has returned true, so no lock is needed.
    zb::Result<Outcome> outcome = zb::Error{QStringLiteral("la ejecución no terminó")};
    const zb::VarArray in{m_options.company, m_session, statement, m_options.kind, m_options.reason};
    // The worker's connection belongs to its thread, as RpcClient wants.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        rpc::RpcClient client;
        client.setDefaultTimeout(0); // a large run takes minutes
        if (auto connected = connect(client); !connected) {
            outcome = zb::Error{connected.error()};
            return;
        }
        // This answer is checked but its session number is not used: Procesar gets m_session
        // through in, which ties the run to the session that progress and logRows ask about.
        if (auto out = logIn(client, loginInput(m_options, m_credential, true)); !out) {
            outcome = zb::Error{out.error()};
            return;
        }
        auto answer = client.invoke(QStringLiteral("Procesar"), {in, zb::VarArray(), QString()});
        if (!answer) {
            outcome = zb::Error{answer.error()};
            return;
        }
        const zb::VarArray out = answer->args.value(1).toList();
        outcome = Outcome{answer->result.toInt(), answer->args.value(2).toString(), out.value(0).toInt(),
                          out.value(1).toInt(), out.value(2).toInt()};
    }));
    worker->start();
    // wait returns false after 250 ms if the worker is still busy, and each such timeout makes one
    // poll. A failed poll or a total of 0 skips the tick without stopping the run.
    while (!worker->wait(QDeadlineTimer(250))) {
        if (auto p = progress(); p && p->total > 0)
            onTick(p.value());
    }
    // The last poll may be behind, say 38 of 40, so the final counts are sent once more. A run
    // shorter than the first wait gets its one tick here.
    if (outcome && outcome->result != 2)
        onTick(Progress{outcome->total, outcome->processed, {}});
    return outcome;
}

// Rows are those of this company and session, in RMT_ERRO order; with none, the list is empty.
zb::Result<QList<LogRow>> CloseSession::logRows() {
    const rpc::ParamList params{{QStringLiteral("PSM_COD_EMPR"), rpc::FieldType::SmallInt, m_options.company},
                                {QStringLiteral("PIN_RMT_LOGP"), rpc::FieldType::Integer, m_session}};
    auto packet =
        m_client.open(QStringLiteral("DtsPGnDloge"),
                      QStringLiteral("SELECT RMT_THRD, TXT_ERRO FROM GN_DLOGE WHERE COD_EMPR = "
                                     ":PSM_COD_EMPR AND RMT_LOGP = :PIN_RMT_LOGP ORDER BY RMT_ERRO"),
                      params);
    if (!packet)
        return zb::Error{packet.error()};
    QList<LogRow> rows;
    for (const rpc::Row& row : packet->rows)
        rows << LogRow{row.value(0).toInt(), row.value(1).toString().trimmed()};
    return rows;
}

} // namespace zbclose
