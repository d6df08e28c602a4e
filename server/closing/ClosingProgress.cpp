/*
 * Keeps the progress of a closing in memory and copies it to its GN_RGPRO row from a separate
 * thread. Callers change m_state under m_mutex and raise its version; the writer thread takes a
 * copy under the same lock and writes it with the lock released, so database time does not hold up
 * the callers. start() launches the thread, and finish() or the destructor ends it after a last
 * write attempt. Where the database serialises writes, the row and the batches also pass a turn
 * between them through m_turn.
 */
#include "closing/ClosingProgress.h"

#include "db/Database.h"
#include "platform/core/Variants.h"

#include <QSqlQuery>

namespace zbs::closing {

namespace {

// Width of GN_RGPRO's text columns; longer texts are cut rather than refused.
constexpr int kNameWidth = 80;
constexpr int kStepWidth = 200;

} // namespace

ClosingProgress::ClosingProgress(const db::Database& database, const LogContext& context)
    : m_database(database), m_context(context), m_takeTurns(database.serialisesWrites()) {}

// A thread still present means finish() has not ended it. It has to be joined here because it uses
// this object's members; the row then closes with the last step set.
ClosingProgress::~ClosingProgress() {
    if (m_thread)
        finish(m_state.step);
}

void ClosingProgress::start(const QString& step) {
    {
        QMutexLocker lock(&m_mutex);
        m_state.step = step;
    }
    // The version is not raised for this first step, since the writer's first round writes without
    // waiting for a change.
    m_thread.reset(QThread::create([this] { writerLoop(); }));
    m_thread->start();
}

void ClosingProgress::setTotal(int total) {
    QMutexLocker lock(&m_mutex);
    m_state.total = total;
    ++m_state.version;
    m_changed.wakeAll();
}

void ClosingProgress::setStep(const QString& step) {
    QMutexLocker lock(&m_mutex);
    m_state.step = step;
    ++m_state.version;
    m_changed.wakeAll();
}

void ClosingProgress::advance(int processed, const QString& codEmpl, const QString& nomEmpl) {
    QMutexLocker lock(&m_mutex);
    // The argument is the batch's own count, not a running total: 40 already processed and a batch
    // of 25 give 65. A batch without an employee code leaves the previous employee on the row.
    m_state.processed += processed;
    if (!codEmpl.isEmpty()) {
        m_state.codEmpl = codEmpl;
        m_state.nomEmpl = nomEmpl;
    }
    ++m_state.version;
    m_changed.wakeAll();
}

int ClosingProgress::processed() const {
    QMutexLocker lock(&m_mutex);
    return m_state.processed;
}

void ClosingProgress::finish(const QString& step) {
    {
        QMutexLocker lock(&m_mutex);
        m_state.step = step;
        m_state.finished = true;
        ++m_state.version;
        m_stopping = true;
        // The writer may be sleeping on either condition, the wait for a change or the pause
        // between writes, so both are woken.
        m_changed.wakeAll();
        m_stopped.wakeAll();
    }
    if (m_thread) {
        // Joined after the lock is released, because the writer needs m_mutex to finish its round.
        // The reset makes a later finish() or the destructor skip the join.
        m_thread->wait();
        m_thread.reset();
    }
}

// Writes when something changed, at most every kIntervalMs, and at least every kHeartbeatMs while the run
// goes; the last state is always written before the thread ends.
void ClosingProgress::writerLoop() {
    quint64 written = 0;
    bool fresh = true;
    for (;;) {
        State state;
        bool stopping = false;
        {
            QMutexLocker lock(&m_mutex);
            // Skips the wait while no row has been written yet, so a failed first write is retried
            // after the pause. The wait of 250 ms plus the pause of 250 ms makes up the 500 ms
            // heartbeat.
            if (!fresh && m_state.version == written && !m_stopping)
                m_changed.wait(&m_mutex, kHeartbeatMs - kIntervalMs);
            // Waiting for the turn can release the mutex, so the state is copied afterwards to
            // include what changed meanwhile. The stop flag is read under the same lock, so a
            // round that sees it also has the final state.
            awaitTurn();
            state = m_state;
            stopping = m_stopping;
        }
        const bool wrote = writeRow(state, fresh);
        {
            QMutexLocker lock(&m_mutex);
            // The turn is given back even when the write failed; otherwise the batches would wait
            // on m_rowWaiting for good.
            endTurn();
        }
        if (wrote) {
            fresh = false;
            // Records the version of the copy, not the current one. If version 7 was written while
            // a batch raised it to 8, the next round sees the difference and writes without
            // waiting.
            written = state.version;
        }
        if (stopping)
            break;
        QMutexLocker lock(&m_mutex);
        // Pauses on m_stopped rather than m_changed, so new progress cannot shorten the interval
        // but finish() can. Testing the flag first covers a finish() that came during the write.
        if (!m_stopping)
            m_stopped.wait(&m_mutex, kIntervalMs);
    }
    m_database.closeThreadConnection();
}

void ClosingProgress::awaitTurn() {
    if (!m_takeTurns)
        return;
    // Set before waiting so that no further batch can start, and left set during the write until
    // endTurn() clears it.
    m_rowWaiting = true;
    while (m_batchWrites > 0)
        m_turn.wait(&m_mutex);
}

void ClosingProgress::endTurn() {
    m_rowWaiting = false;
    m_turn.wakeAll();
}

// Accepts a null progress and then does nothing. Where turns are taken, a thread holding one must
// not create another or call finish(): both would wait for a turn that this thread itself holds.
ClosingProgress::BatchWrite::BatchWrite(ClosingProgress* progress) : m_progress(progress) {
    if (!m_progress || !m_progress->m_takeTurns)
        return;
    QMutexLocker lock(&m_progress->m_mutex);
    while (m_progress->m_rowWaiting || m_progress->m_batchWrites > 0)
        m_progress->m_turn.wait(&m_progress->m_mutex);
    ++m_progress->m_batchWrites;
}

// Gives the turn back, so the object has to outlive the commit of the transaction it guards. All
// waiters are woken because the row and the batches share m_turn, and each checks its own
// condition again.
ClosingProgress::BatchWrite::~BatchWrite() {
    if (!m_progress || !m_progress->m_takeTurns)
        return;
    QMutexLocker lock(&m_progress->m_mutex);
    --m_progress->m_batchWrites;
    m_progress->m_turn.wakeAll();
}

bool ClosingProgress::writeRow(const State& state, bool fresh) const {
    // Kept apart from the other values because the DELETE binds these two alone; they are added to
    // the rest for the INSERT or UPDATE.
    const db::SqlParams key{{QStringLiteral("PSM_COD_EMPR"), m_context.company},
                            {QStringLiteral("PIN_RMT_IPRO"), m_context.session}};
    // The employee code is stored as a number, with 0 for none or for text that is not a number.
    // The end date stays null and the state 'P' until finish() has been called, then the state is
    // 'T'.
    db::SqlParams values{
        {QStringLiteral("PST_COD_USUA"), m_context.user},
        {QStringLiteral("PST_COD_PROG"), m_context.program},
        {QStringLiteral("PNU_COD_EMPL"),
         state.codEmpl.isEmpty() ? QVariant(0) : QVariant(state.codEmpl.toLongLong())},
        {QStringLiteral("PST_NOM_EMPL"), state.nomEmpl.left(kNameWidth)},
        {QStringLiteral("PIN_NUM_RGPR"), state.total},
        {QStringLiteral("PIN_NRO_REGI"), state.processed},
        {QStringLiteral("PST_DES_RGPR"), state.step.left(kStepWidth)},
        {QStringLiteral("PST_ACT_USUA"), m_context.user},
        {QStringLiteral("PDT_ACT_HORA"), QDateTime::currentDateTime()},
        {QStringLiteral("PDT_FEC_INIC"), m_context.stamp},
        {QStringLiteral("PDT_FEC_FINA"),
         state.finished ? QVariant(QDateTime::currentDateTime()) : zb::VarNull()},
        {QStringLiteral("PST_IND_ESTA"), state.finished ? QStringLiteral("T") : QStringLiteral("P")}};
    values += key;
    // A failed write is not the run's failure: the next round writes the row again.
    return m_database
        .transaction([&](QSqlDatabase& connection) -> zb::Result<void> {
            QSqlQuery query(connection);
            // The old row is deleted and the new one inserted in one transaction, so a failed
            // insert keeps the old row. Later rounds update the row in place and leave its user,
            // program and start date alone.
            if (fresh) {
                query.prepare(QStringLiteral(
                    "DELETE FROM GN_RGPRO WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_IPRO = :PIN_RMT_IPRO"));
                m_database.bindParams(query, key);
                if (!query.exec())
                    return zb::Error{db::sqlErrorText(query)};
                query.prepare(QStringLiteral(
                    "INSERT INTO GN_RGPRO (COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, COD_EMPL, NOM_EMPL, "
                    "NUM_RGPR, NRO_REGI, DES_RGPR, FEC_INIC, FEC_FINA, IND_ESTA, ACT_USUA, ACT_HORA, "
                    "ACT_ESTA) "
                    "VALUES (:PSM_COD_EMPR, :PIN_RMT_IPRO, :PST_COD_USUA, :PST_COD_PROG, :PNU_COD_EMPL, "
                    ":PST_NOM_EMPL, :PIN_NUM_RGPR, :PIN_NRO_REGI, :PST_DES_RGPR, :PDT_FEC_INIC, "
                    ":PDT_FEC_FINA, "
                    ":PST_IND_ESTA, :PST_ACT_USUA, :PDT_ACT_HORA, 'A')"));
            } else {
                query.prepare(QStringLiteral(
                    "UPDATE GN_RGPRO SET COD_EMPL = :PNU_COD_EMPL, NOM_EMPL = :PST_NOM_EMPL, NUM_RGPR = "
                    ":PIN_NUM_RGPR, "
                    "NRO_REGI = :PIN_NRO_REGI, DES_RGPR = :PST_DES_RGPR, FEC_FINA = :PDT_FEC_FINA, IND_ESTA "
                    "= :PST_IND_ESTA, "
                    "ACT_USUA = :PST_ACT_USUA, "
                    "ACT_HORA = :PDT_ACT_HORA, ACT_ESTA = 'M' WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_IPRO = "
                    ":PIN_RMT_IPRO"));
            }
            m_database.bindParams(query, values);
            if (!query.exec())
                return zb::Error{db::sqlErrorText(query)};
            return {};
        })
        .ok();
}

} // namespace zbs::closing
