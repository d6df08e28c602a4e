#pragma once
// Reopening a closing run: the values a run changed, restored from its history for the whole run or for
// chosen evaluations, itself recorded as a run of the history (docs/closing.md "Reopening").
#include "closing/ClosingRun.h"
#include "closing/ClosingSelection.h"

#include <QString>
#include <QVector>

namespace zbs::db {
class Database;
}

namespace zbs::closing {

struct ReopenRequest {
    int company = 0;
    int session = 0;
    int run = 0;                 // RMT_HCIE of the run to reopen
    QVector<EvaluationKey> keys; // empty: every evaluation of the run

    // Reads [company, session id, run number, keys]: keys an array of [RMT_EVAL, RMT_CALI] pairs, or
    // empty/missing for the whole run. Refuses a malformed array with a Spanish text.
    static zb::Result<ReopenRequest> fromArray(const zb::VarArray& in);
};

class ClosingReopen {
public:
    ClosingReopen(const db::Database& database, ReopenRequest request, QString user, QString program);
    // result 0: every evaluation restored; 1: some refused (each a row of the session's GN_DLOGE); 2: refused
    // as a whole (err says why). total: evaluations asked for; processed: restored or refused.
    RunOutcome execute();

private:
    struct Original;
    zb::Result<Original> readOriginal() const;

    const db::Database& m_database;
    ReopenRequest m_request;
    QString m_user;
    QString m_program;
};

// Whether a user may reopen closings: permission 3 of the profile (GN_USUAR.PER_USUA, third letter "S"), on a
// user who may run the closing (type "D", or type "C" with permission 2).
bool mayReopen(const QString& type, const QString& flags);

} // namespace zbs::closing
