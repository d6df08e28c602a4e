#pragma once
// The evaluations a run works on: the keys of the client's selection statement, read once and read-only.
#include "platform/core/Result.h"

#include <QString>
#include <QVector>

namespace zbs::db {
class Database;
struct ClientScope;
struct RunOptions;
} // namespace zbs::db

namespace zbs::closing {

struct EvaluationKey {
    int rmtEval = 0;
    int rmtCali = 0;
    int position = 0;     // 1-based place in the selection, after duplicates were dropped
    int otherCompany = 0; // the row's COD_EMPR when the statement returns one that is not the run's company
    QString token;        // the state a preview saw (stateToken), for a run over a preview's keys; else empty
    friend bool operator==(const EvaluationKey& a, const EvaluationKey& b) {
        return a.rmtEval == b.rmtEval && a.rmtCali == b.rmtCali;
    }
};

// Runs the client's statement as a client statement of scope (one query, read-only, under the options' time
// limit) and keeps RMT_EVAL and RMT_CALI of each row, in order, without duplicates.
zb::Result<QVector<EvaluationKey>> readSelection(const db::Database& database, const QString& statement,
                                                 int company, const db::ClientScope& scope,
                                                 const db::RunOptions& options);

} // namespace zbs::closing
