#pragma once
// The run's rows of the process error log GN_DLOGE: one row per refused evaluation, keyed by the run's
// company, session, user, program and worker thread.
#include "platform/core/Result.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

namespace zbs::db {
class Database;
}

namespace zbs::closing {

struct LogContext {
    int company = 0;
    int session = 0; // RMT_LOGP
    QString user;    // COD_USUA and ACT_USUA
    QString program; // COD_PROG
    QDateTime stamp; // FEC_PROC and ACT_HORA
    int history = 0; // RMT_HCIE: the run's row of the closing history
};

// Inserts the texts as rows of thread `thread`, on the given connection (inside the caller's transaction).
// The run's header row of GN_LOGPR: replaced at the start (HOR_INIC), completed at the end (HOR_FINA, the
// number of errors and the outcome's text). Each runs in its own transaction.
zb::Result<void> startLogHeader(const db::Database& database, const LogContext& context);
zb::Result<void> finishLogHeader(const db::Database& database, const LogContext& context, int errors,
                                 const QString& outcome);

zb::Result<void> writeLogRows(const db::Database& database, QSqlDatabase& connection,
                              const LogContext& context, int thread, const QVector<QString>& texts);

} // namespace zbs::closing
