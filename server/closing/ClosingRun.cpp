#include "closing/ClosingRun.h"
#include "Metrics.h"

#include "closing/ClosingBatch.h"
#include "closing/ClosingHistory.h"
#include "closing/ClosingProgress.h"
#include "db/Database.h"
#include "db/RunLock.h"

#include <QMutex>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <tuple>
#include <vector>

namespace zbs::closing {

namespace {

QString stepText(const ClosingRequest& request) {
    if (request.closes())
        return QStringLiteral("Cerrando evaluaciones");
    if (request.writesResult())
        return QStringLiteral("Actualizando resultado de evaluaciones (ED_RESEV)");
    return QStringLiteral("Actualizando consolidado de parciales (ED_COBJE)");
}

QString summaryText(int refused, int total) {
    return QStringLiteral("Proceso terminado con %1 %2 de %3 registros. Ver Detalle.")
        .arg(refused)
        .arg(refused == 1 ? QStringLiteral("error") : QStringLiteral("errores"))
        .arg(total);
}

QString cancelledText(int processed, int total, int refused) {
    return QStringLiteral(
               "Proceso cancelado por el usuario después de %1 de %2 registros (%3 con errores); "
               "las evaluaciones procesadas quedan con su resultado y las demás no se modificaron.")
        .arg(processed)
        .arg(total)
        .arg(refused);
}

} // namespace

// The work shared by the workers of a run: the key list, the next batch to take, the totals.
struct WorkQueue {
    const QVector<EvaluationKey>& keys;
    std::atomic<int> nextBatch{0};
    std::atomic<int> refused{0};
    std::atomic<int> changed{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> cancelled{false}; // someone asked the run to stop: no further batch starts
    QMutex errorMutex;
    QString fatalError;

    int batchSize;

    // Large batches make fewer statements; enough of them per worker keep the workers evenly busy and the
    // progress row moving in steps.
    WorkQueue(const QVector<EvaluationKey>& k, int threads)
        : keys(k),
          batchSize(std::clamp(int(k.size()) / (std::max(threads, 1) * ClosingRun::kBatchesPerWorker),
                               ClosingRun::kMinBatchSize, ClosingRun::kMaxBatchSize)) {}
    int batchCount() const { return int((keys.size() + batchSize - 1) / batchSize); }
    QVector<EvaluationKey> batch(int index) const {
        return keys.mid(qsizetype(index) * batchSize, batchSize);
    }
    void fail(const QString& error) {
        QMutexLocker lock(&errorMutex);
        if (fatalError.isEmpty())
            fatalError = error;
        failed = true;
    }
};

namespace {

// One worker: takes batches until none is left. A batch that fails is tried once more (a busy database, a
// lost lock); when it fails again its evaluations are logged as not processed and the run goes on.
void workerLoop(const ClosingBatch& batch, WorkQueue& queue, ClosingProgress& progress,
                const LogContext& log) {
    for (int index = queue.nextBatch++; index < queue.batchCount() && !queue.failed && !queue.cancelled;
         index = queue.nextBatch++) {
        // A cancel takes effect between batches: what committed stays, the rest is not touched.
        if (cancelRequested(batch.database(), log.company, log.history)) {
            queue.cancelled = true;
            return;
        }
        const QVector<EvaluationKey> keys = queue.batch(index);
        auto outcome = batch.process(keys);
        if (!outcome) {
            metrics().databaseError();
            outcome = batch.process(keys);
        }
        if (!outcome) {
            metrics().databaseError();
            outcome = batch.recordFailure(keys, outcome.error());
        }
        if (!outcome) {
            queue.fail(outcome.error());
            return;
        }
        queue.refused += outcome->refused;
        queue.changed += outcome->changed;
        metrics().closingRows(outcome->processed, outcome->refused);
        progress.advance(outcome->processed, outcome->lastCodEmpl, outcome->lastNomEmpl);
    }
}

} // namespace

ClosingRun::ClosingRun(const db::Database& database, ClosingRequest request, RunCaller caller)
    : m_database(database), m_request(std::move(request)), m_caller(std::move(caller)) {}

zb::Result<bool> ClosingRun::isRunning(const db::Database& database, int company, int session) {
    auto lock = db::RunLock::tryTake(database, db::RunLock::Kind::Closing, company, session);
    if (!lock)
        return zb::Error{lock.error()};
    return !lock.value(); // taken and at once given back when nobody holds it
}

zb::Result<void> ClosingRun::checkReason() const {
    if (m_request.option != ClosingOption::Retiro && m_request.option != ClosingOption::Novedad)
        return {};
    const bool retiro = m_request.option == ClosingOption::Retiro;
    const QString sql = retiro
                            ? QStringLiteral("SELECT NOM_MDEJ FROM NM_MDEJA WHERE COD_EMPR = :PSM_COD_EMPR "
                                             "AND COD_MDEJ = :PST_COD_MOTI")
                            : QStringLiteral("SELECT NOM_MAUS FROM NM_MAUSE WHERE COD_EMPR = :PSM_COD_EMPR "
                                             "AND COD_MAUS = :PST_COD_MOTI");
    bool found = false;
    auto read = m_database.select(sql,
                                  {{QStringLiteral("PSM_COD_EMPR"), m_request.company},
                                   {QStringLiteral("PST_COD_MOTI"), m_request.reason}},
                                  [&](QSqlQuery& query) -> zb::Result<void> {
                                      found = query.next();
                                      return {};
                                  });
    if (!read)
        return zb::Error{QStringLiteral("Error al buscar el motivo de cierre: %1").arg(read.error())};
    if (!found)
        return zb::Error{
            QStringLiteral("El motivo de cierre %1 no existe en %2 para la empresa %3; no se procesó "
                           "ningún registro.")
                .arg(m_request.reason, retiro ? QStringLiteral("los motivos de retiro (NM_MDEJA)")
                                              : QStringLiteral("las novedades administrativas (NM_MAUSE)"))
                .arg(m_request.company)};
    return {};
}

RunOutcome ClosingRun::execute() {
    RunOutcome outcome;
    LogContext log{m_request.company, m_request.session, m_caller.user, m_caller.program,
                   QDateTime::currentDateTime()};
    // Two runs of one company and session would share one progress row: the lock keeps out a second one,
    // whichever server it comes to.
    auto lock =
        db::RunLock::tryTake(m_database, db::RunLock::Kind::Closing, m_request.company, m_request.session);
    if (!lock || !lock.value()) {
        outcome.result = 2;
        outcome.error =
            lock ? QStringLiteral("Ya hay un proceso en ejecución para la empresa %1 y la sesión %2.")
                       .arg(m_request.company)
                       .arg(m_request.session)
                 : lock.error();
        return outcome;
    }
    const RunningClosing running;

    // No run without its history row: it is where its changes are recorded and where a cancel is asked.
    auto history =
        startHistory(m_database, {m_request.company, m_request.session, m_caller.user, m_caller.program,
                                  m_request.optionCode(), m_request.reason, m_request.statement, log.stamp});
    if (!history) {
        outcome.result = 2;
        outcome.error = history.error();
        return outcome;
    }
    log.history = history.value();
    HistoryCounts counts;
    // The header is best effort: a run is not refused because its log header could not be written.
    (void)startLogHeader(m_database, log);
    ClosingProgress progress(m_database, log);
    progress.start(QStringLiteral("Leyendo selección"));
    auto refuse = [&](const QString& error) {
        outcome.result = 2;
        outcome.error = error;
        (void)m_database.transaction(
            [&](QSqlDatabase& connection) { return writeLogRows(m_database, connection, log, 0, {error}); });
        (void)finishLogHeader(m_database, log, 1, error);
        (void)finishHistory(m_database, log.company, log.history, RunState::Refused, counts, error);
        progress.finish(QStringLiteral("Proceso rechazado"));
        return outcome;
    };
    if (auto reason = checkReason(); !reason)
        return refuse(reason.error());
    // A preview's key list is taken as it is: the criteria are not run again.
    auto keys = m_request.hasKeyList() ? zb::Result<QVector<EvaluationKey>>(m_request.keys)
                                       : readSelection(m_database, m_request.statement, m_request.company,
                                                       m_caller.scope, m_caller.selection);
    if (!keys)
        return refuse(keys.error());
    // In key order each batch is a narrow range of the primary key, which the database reads by index.
    std::sort(keys->begin(), keys->end(), [](const EvaluationKey& a, const EvaluationKey& b) {
        return std::tie(a.rmtEval, a.rmtCali) < std::tie(b.rmtEval, b.rmtCali);
    });
    outcome.total = int(keys->size());
    progress.setTotal(outcome.total);
    progress.setStep(stepText(m_request));

    WorkQueue queue(keys.value(), m_caller.threads);
    runWorkers(queue, log, progress);

    outcome.processed = progress.processed();
    outcome.refused = queue.refused;
    QString step;
    QString state = RunState::Finished;
    if (queue.failed) {
        state = RunState::Interrupted;
        outcome.result = 2;
        outcome.error =
            QStringLiteral("Proceso interrumpido por un error de la base de datos después de %1 de %2 "
                           "registros: %3")
                .arg(outcome.processed)
                .arg(outcome.total)
                .arg(queue.fatalError);
        step = QStringLiteral("Proceso interrumpido");
    } else if (queue.cancelled && outcome.processed < outcome.total) { // asked too late: it ran whole
        state = RunState::Cancelled;
        outcome.result = 2;
        outcome.error = cancelledText(outcome.processed, outcome.total, outcome.refused);
        step = QStringLiteral("Proceso cancelado: %1 de %2 registros procesados")
                   .arg(outcome.processed)
                   .arg(outcome.total);
        (void)m_database.transaction([&](QSqlDatabase& connection) {
            return writeLogRows(m_database, connection, log, 0, {outcome.error});
        });
    } else if (outcome.refused > 0) {
        outcome.result = 1;
        outcome.error = summaryText(outcome.refused, outcome.total);
        step = QStringLiteral("Proceso terminado con errores");
    } else {
        step = QStringLiteral("Proceso terminado exitosamente");
    }
    (void)finishLogHeader(m_database, log, outcome.refused, outcome.error.isEmpty() ? step : outcome.error);
    counts = {outcome.total, outcome.processed, queue.changed, outcome.refused};
    (void)finishHistory(m_database, log.company, log.history, state, counts,
                        outcome.error.isEmpty() ? step : outcome.error);
    forgetCancel(log.company, log.history);
    progress.finish(step);
    return outcome;
}

// One thread per worker, each with its own connection (opened on its first statement, closed at its end) and
// its own thread number for the log rows. Where the database lets one writer at a time, several workers read
// before their turns, so that one reads while another writes; a worker alone has no writes to read beside and
// reads inside its transaction, which spares it a second read of the detail.
void ClosingRun::runWorkers(WorkQueue& queue, const LogContext& log, ClosingProgress& progress) const {
    const int threads = std::clamp(std::min(m_caller.threads, queue.batchCount()), 1, kMaxThreads);
    const BatchRead read =
        m_database.serialisesWrites() && threads > 1 ? BatchRead::BeforeTurn : BatchRead::Inside;
    std::vector<std::unique_ptr<ClosingBatch>> batches;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int thread = 1; thread <= threads; ++thread) {
        batches.push_back(
            std::make_unique<ClosingBatch>(m_database, m_request, log, thread, &progress, read));
        const ClosingBatch* batch = batches.back().get();
        workers.emplace_back(QThread::create([this, batch, &queue, &progress, &log] {
            workerLoop(*batch, queue, progress, log);
            m_database.closeThreadConnection();
        }));
        workers.back()->start();
    }
    for (auto& worker : workers)
        worker->wait();
}

} // namespace zbs::closing
