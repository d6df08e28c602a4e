/*
 * Undoes a closing run by putting back the values its history kept from before it, and records the
 * undoing as a run of its own. fromArray checks the client's array, readOriginal checks the run
 * and settles which evaluations are asked for, and execute does the rest in one transaction. There
 * the connection's key table is filled twice: first with the keys asked for, to compare each
 * evaluation with what the run left, then with the accepted ones alone, which the restoring
 * statements read. An evaluation that was already reopened, is gone or has changed since is
 * refused with a text while the others go on.
 */
#include "closing/ClosingReopen.h"

#include "closing/ClosingBatch.h"
#include "closing/ClosingHistory.h"
#include "closing/ClosingLog.h"
#include "db/Database.h"

#include <QHash>
#include <QSqlQuery>

namespace zbs::closing {

namespace {

// Packs both numbers into one hash key, rmtEval in the upper 32 bits: (5, 7) gives 5 * 2^32 + 7 =
// 21474836487. The quint32 cast matters for a negative rmtCali, whose sign bits would otherwise
// overwrite the upper half and make different evaluations collide.
qint64 keyId(int rmtEval, int rmtCali) {
    return (qint64(rmtEval) << 32) | quint32(rmtCali);
}

// Rebuilds from the stored letter what ClosingRequest::closes, writesResult and writesPartials
// answer for an option, so that only what the run wrote is compared and restored. "R", "N" and "G"
// give true for all three, "E" only for the results, "O" only for the partials.
HistoryScope scopeOfKind(const QString& kind) {
    const bool closes =
        kind == QLatin1String("R") || kind == QLatin1String("N") || kind == QLatin1String("G");
    return {closes, kind != QLatin1String("O"), kind != QLatin1String("E")};
}

// The run's history rows of the keys in the connection's key table, next to the evaluations as they are now.
// The partials a run wrote all carry its time stamp, so any of them changed, added or removed since shows in
// the two counts.
const QString kCompareSql = QStringLiteral(
    "SELECT H.RMT_EVAL, H.RMT_CALI, H.COD_EMPL, H.IND_REAB, H.RMT_REAB, "
    "H.IND_CIER_D, H.FEC_CIER_D, H.TIP_CIER_D, H.MOT_CIER_D, H.HOR_ESTD_D, H.RES_EVAL_D, H.HOR_RESE_D, "
    "H.CAN_COBJ_D, "
    "E.RMT_EVAL, E.IND_CIER, E.FEC_CIER, E.TIP_CIER, E.MOT_CIER, E.ACT_HORA, R.RES_EVAL, R.ACT_HORA, "
    "(SELECT COUNT(*) FROM ED_COBJE O WHERE O.COD_EMPR = H.COD_EMPR AND O.RMT_EVAL = H.RMT_EVAL AND "
    "O.RMT_CALI = H.RMT_CALI), "
    "(SELECT COUNT(*) FROM ED_COBJE O WHERE O.COD_EMPR = H.COD_EMPR AND O.RMT_EVAL = H.RMT_EVAL AND "
    "O.RMT_CALI = H.RMT_CALI AND O.ACT_HORA = C.FEC_INIC) "
    "FROM %1 K JOIN ED_HDCIE H ON H.COD_EMPR = :PIN_COD_EMPR AND H.RMT_HCIE = :PIN_RMT_HCIE AND "
    "H.RMT_EVAL = K.RMT_EVAL AND H.RMT_CALI = K.RMT_CALI "
    "JOIN ED_HCIER C ON C.COD_EMPR = H.COD_EMPR AND C.RMT_HCIE = H.RMT_HCIE "
    "LEFT JOIN ED_ESTDL E ON E.COD_EMPR = H.COD_EMPR AND E.RMT_EVAL = H.RMT_EVAL AND E.RMT_CALI = H.RMT_CALI "
    "LEFT JOIN ED_RESEV R ON R.COD_EMPR = H.COD_EMPR AND R.RMT_EVAL = H.RMT_EVAL AND R.RMT_CALI = "
    "H.RMT_CALI");

// Restoring the values before the run, for the keys of the connection's key table.
const QString kInStaged = QStringLiteral("(RMT_EVAL, RMT_CALI) IN (SELECT RMT_EVAL, RMT_CALI FROM %1)");
// Columns ending in _A hold the values before the run, those in _D the values it left. The user,
// time and state stamps go back as well; with the old ACT_HORA in place, an earlier run of the
// same evaluation can again match its own history and be reopened in turn.
const QString kRestoreClosingSql = QStringLiteral(
    "UPDATE ED_ESTDL SET IND_CIER = H.IND_CIER_A, FEC_CIER = H.FEC_CIER_A, TIP_CIER = H.TIP_CIER_A, "
    "MOT_CIER = H.MOT_CIER_A, ACT_USUA = H.USU_ESTD_A, ACT_HORA = H.HOR_ESTD_A, ACT_ESTA = H.EST_ESTD_A "
    "FROM ED_HDCIE H WHERE H.COD_EMPR = ED_ESTDL.COD_EMPR AND H.RMT_HCIE = :PIN_RMT_HCIE AND "
    "H.RMT_EVAL = ED_ESTDL.RMT_EVAL AND H.RMT_CALI = ED_ESTDL.RMT_CALI AND ED_ESTDL.COD_EMPR = :PIN_COD_EMPR "
    "AND (ED_ESTDL.RMT_EVAL, ED_ESTDL.RMT_CALI) IN (SELECT RMT_EVAL, RMT_CALI FROM %1)");
// EXI_RESE_A = 'N' marks an evaluation that had no result row before the run, so undoing means
// deleting the row. The 'S' rows are left to kRestoreResultSql, which updates them in place.
const QString kRemoveResultSql = QStringLiteral(
    "DELETE FROM ED_RESEV WHERE COD_EMPR = :PIN_COD_EMPR AND (RMT_EVAL, RMT_CALI) IN (SELECT H.RMT_EVAL, "
    "H.RMT_CALI FROM ED_HDCIE H JOIN %1 K ON K.RMT_EVAL = H.RMT_EVAL AND K.RMT_CALI = H.RMT_CALI "
    "WHERE H.COD_EMPR = :PIN_COD_EMPR AND H.RMT_HCIE = :PIN_RMT_HCIE AND H.EXI_RESE_A = 'N')");
const QString kRestoreResultSql = QStringLiteral(
    "UPDATE ED_RESEV SET RES_EVAL = H.RES_EVAL_A, FEC_CALC = H.FEC_CALC_A, ACT_USUA = H.USU_RESE_A, "
    "ACT_HORA = H.HOR_RESE_A, ACT_ESTA = H.EST_RESE_A FROM ED_HDCIE H WHERE H.COD_EMPR = ED_RESEV.COD_EMPR "
    "AND H.RMT_HCIE = :PIN_RMT_HCIE AND H.RMT_EVAL = ED_RESEV.RMT_EVAL AND H.RMT_CALI = ED_RESEV.RMT_CALI "
    "AND H.EXI_RESE_A = 'S' AND ED_RESEV.COD_EMPR = :PIN_COD_EMPR "
    "AND (ED_RESEV.RMT_EVAL, ED_RESEV.RMT_CALI) IN (SELECT RMT_EVAL, RMT_CALI FROM %1)");
// Partials are replaced as a set and not matched one by one: this deletes the present ones and
// kRestorePartialsSql inserts the copies kept in ED_HDCOB. An evaluation without copies ends with
// no partials. kInStaged has to be defined above this constant, because file-level objects are
// initialised in the order of their definition.
const QString kRemovePartialsSql =
    QStringLiteral("DELETE FROM ED_COBJE WHERE COD_EMPR = :PIN_COD_EMPR AND ") + kInStaged;
const QString kRestorePartialsSql = QStringLiteral(
    "INSERT INTO ED_COBJE (COD_EMPR, RMT_EVAL, RMT_CALI, COD_OBJE, PES_OBJE, RES_OBJE, ACT_USUA, ACT_HORA, "
    "ACT_ESTA) SELECT B.COD_EMPR, B.RMT_EVAL, B.RMT_CALI, B.COD_OBJE, B.PES_OBJE, B.RES_OBJE, B.USU_COBJ, "
    "B.HOR_COBJ, B.EST_COBJ FROM ED_HDCOB B JOIN %1 K ON K.RMT_EVAL = B.RMT_EVAL AND K.RMT_CALI = B.RMT_CALI "
    "WHERE B.COD_EMPR = :PIN_COD_EMPR AND B.RMT_HCIE = :PIN_RMT_HCIE");
// Marks the rows of the run being undone, not those of the reopening, and stores the reopening's
// number in RMT_REAB. The comparison in execute reads both columns to refuse a second reopening
// and to name the first.
const QString kMarkReopenedSql =
    QStringLiteral(
        "UPDATE ED_HDCIE SET IND_REAB = 'S', RMT_REAB = :PIN_RMT_REAB, ACT_ESTA = 'M' WHERE COD_EMPR = "
        ":PIN_COD_EMPR AND RMT_HCIE = :PIN_RMT_HCIE AND ") +
    kInStaged;

// Compares a history value with the live one although their column types may differ. A null equals
// only another null, so a value that was cleared or filled in since the run counts as a change.
bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    // One date-time is enough to compare as moments; the other side is converted, since the text
    // forms of the same moment may differ.
    if (a.metaType().id() == QMetaType::QDateTime || b.metaType().id() == QMetaType::QDateTime)
        return a.toDateTime() == b.toDateTime();
    // Both sides must read as numbers, otherwise the text comparison decides. The tolerance takes
    // 12.5 and 12.50 or a rounding trace of 0.0000001 as equal, while 12.5 and 12.51 differ.
    bool numberA = false, numberB = false;
    const double x = a.toDouble(&numberA), y = b.toDouble(&numberB);
    if (numberA && numberB)
        return qAbs(x - y) < 0.000001;
    return a.toString().trimmed() == b.toString().trimmed();
}

// Leaves out the employee when the code is empty, as for a key without a history row, where no
// employee code was read.
QString evaluationText(int rmtEval, int rmtCali, const QString& codEmpl) {
    return codEmpl.isEmpty()
               ? QStringLiteral("La evaluación %1-%2").arg(rmtEval).arg(rmtCali)
               : QStringLiteral("La evaluación %1-%2 del empleado %3").arg(rmtEval).arg(rmtCali).arg(codEmpl);
}

} // namespace

// Flags are read by position, and mid() past the end gives an empty string, so a short or empty
// flags text refuses. With "NNS" a user of type "D" may reopen and one of type "C" may not; with
// "NSS" both may.
bool mayReopen(const QString& type, const QString& flags) {
    const bool runs = type == QLatin1String("D") || (type == QLatin1String("C") && flags.mid(1, 1) == "S");
    return runs && flags.mid(2, 1) == QLatin1String("S");
}

zb::Result<ReopenRequest> ReopenRequest::fromArray(const zb::VarArray& in) {
    // Only the first three elements are required; a missing fourth asks for the whole run.
    if (in.size() < 3)
        return zb::Error{QStringLiteral("Parámetros incompletos para la reapertura: se esperaban empresa, "
                                        "sesión, número de proceso y evaluaciones.")};
    ReopenRequest request;
    if (!readInteger(in[0], &request.company) || request.company <= 0)
        return zb::Error{QStringLiteral("El código de empresa \"%1\" no es válido.").arg(in[0].toString())};
    if (!readInteger(in[1], &request.session) || request.session <= 0)
        return zb::Error{
            QStringLiteral("El identificador de sesión \"%1\" no es válido.").arg(in[1].toString())};
    if (!readInteger(in[2], &request.run) || request.run <= 0)
        return zb::Error{QStringLiteral("El número de proceso \"%1\" no es válido.").arg(in[2].toString())};
    // Read with value() because a three-element array has no index 3. Returning with keys empty is
    // what makes readOriginal load the run's full list.
    const QVariant keys = in.value(3);
    if (zb::VarIsEmptyOrNull(keys))
        return request;
    if (keys.metaType().id() != QMetaType::QVariantList)
        return zb::Error{QStringLiteral("Las evaluaciones a reabrir deben ser una lista de pares "
                                        "[RMT_EVAL, RMT_CALI].")};
    QHash<qint64, bool> seen;
    for (const QVariant& pair : keys.toList()) {
        // An element that is no list turns into an empty one here and is then refused by the size
        // check.
        const QVariantList values = pair.toList();
        EvaluationKey key;
        if (values.size() != 2 || !readInteger(values[0], &key.rmtEval) ||
            !readInteger(values[1], &key.rmtCali))
            return zb::Error{QStringLiteral("Las evaluaciones a reabrir deben ser una lista de pares "
                                            "[RMT_EVAL, RMT_CALI].")};
        // A repeated pair would be counted twice in the total. [[5,1],[5,1],[6,1]] leaves two
        // keys, at positions 1 and 2.
        if (seen.contains(keyId(key.rmtEval, key.rmtCali)))
            continue;
        seen.insert(keyId(key.rmtEval, key.rmtCali), true);
        key.position = int(request.keys.size()) + 1;
        request.keys.append(key);
    }
    return request;
}

// What readOriginal hands to execute: the run's trimmed kind and state, and the evaluations to
// work on. When the request names evaluations, keys holds those.
struct ClosingReopen::Original {
    QString kind;
    QString state;
    QVector<EvaluationKey> keys; // every evaluation of its history
};

// The database is kept by reference and must outlive this object; the other arguments are taken
// over.
ClosingReopen::ClosingReopen(const db::Database& database, ReopenRequest request, QString user,
                             QString program)
    : m_database(database), m_request(std::move(request)), m_user(std::move(user)),
      m_program(std::move(program)) {}

// Reads the run's header and refuses one that is missing, is itself a reopening or is still
// running. Requested keys are passed on unchecked; execute refuses those without a history row in
// the run.
zb::Result<ClosingReopen::Original> ClosingReopen::readOriginal() const {
    Original original;
    const db::SqlParams key{{QStringLiteral("PIN_COD_EMPR"), m_request.company},
                            {QStringLiteral("PIN_RMT_HCIE"), m_request.run}};
    bool found = false;
    auto read = m_database.select(
        QStringLiteral(
            "SELECT TIP_PROC, IND_ESTA FROM ED_HCIER WHERE COD_EMPR = :PIN_COD_EMPR AND RMT_HCIE = "
            ":PIN_RMT_HCIE"),
        key, [&](QSqlQuery& query) -> zb::Result<void> {
            // No row is not a read error, so it is remembered here and gets its own text below.
            found = query.next();
            if (found) {
                original.kind = query.value(0).toString().trimmed();
                original.state = query.value(1).toString().trimmed();
            }
            return {};
        });
    if (!read)
        return zb::Error{QStringLiteral("Error al leer el historial de cierres: %1").arg(read.error())};
    if (!found)
        return zb::Error{
            QStringLiteral("El proceso %1 no existe en el historial de cierres de la empresa %2.")
                .arg(m_request.run)
                .arg(m_request.company)};
    if (original.kind == kReopenKind)
        return zb::Error{QStringLiteral("El proceso %1 es una reapertura; una reapertura no se reabre.")
                             .arg(m_request.run)};
    // A run still at work could change further evaluations after its keys were read here.
    // Interrupted and cancelled runs pass, and what they did change can be undone.
    if (original.state == RunState::Running)
        return zb::Error{QStringLiteral("El proceso %1 todavía está en ejecución; no se puede reabrir.")
                             .arg(m_request.run)};
    if (!m_request.keys.isEmpty()) {
        original.keys = m_request.keys;
        return original;
    }
    read = m_database.select(
        QStringLiteral(
            "SELECT RMT_EVAL, RMT_CALI FROM ED_HDCIE WHERE COD_EMPR = :PIN_COD_EMPR AND RMT_HCIE = "
            ":PIN_RMT_HCIE ORDER BY RMT_EVAL, RMT_CALI"),
        key, [&](QSqlQuery& query) -> zb::Result<void> {
            while (query.next())
                original.keys.append(EvaluationKey{
                    query.value(0).toInt(), query.value(1).toInt(), int(original.keys.size()) + 1, 0, {}});
            return {};
        });
    if (!read)
        return zb::Error{QStringLiteral("Error al leer el historial de cierres: %1").arg(read.error())};
    return original;
}

// Works in three steps: open a history row for the reopening, compare and restore within one
// transaction, then close the log header and the history row with the outcome. A refusal by
// readOriginal comes before the first step and so leaves no history row.
RunOutcome ClosingReopen::execute() {
    RunOutcome outcome;
    LogContext log{m_request.company, m_request.session, m_user, m_program, QDateTime::currentDateTime()};
    auto original = readOriginal();
    if (!original) {
        outcome.result = 2;
        outcome.error = original.error();
        return outcome;
    }
    const HistoryScope scope = scopeOfKind(original->kind);
    const QVector<EvaluationKey>& keys = original->keys;
    outcome.total = int(keys.size());
    // Started outside the transaction, so the row is still there to be marked as interrupted when
    // the restoring fails. Its number is also needed inside, as the RMT_REAB of the restored
    // evaluations.
    auto history = startHistory(
        m_database,
        {m_request.company, m_request.session, m_user, m_program, kReopenKind, QString(),
         QStringLiteral("Reapertura del proceso %1: %2 evaluaciones").arg(m_request.run).arg(keys.size()),
         log.stamp, m_request.run});
    if (!history) {
        outcome.result = 2;
        outcome.error = history.error();
        return outcome;
    }
    log.history = history.value();
    (void)startLogHeader(m_database, log);

    int restored = 0;
    QVector<QString> refusals;
    // Two run numbers that must not be mixed up: PIN_RMT_HCIE is the run being undone,
    // PIN_RMT_REAB the reopening.
    const db::SqlParams params{{QStringLiteral("PIN_COD_EMPR"), m_request.company},
                               {QStringLiteral("PIN_RMT_HCIE"), m_request.run},
                               {QStringLiteral("PIN_RMT_REAB"), log.history}};
    auto written = m_database.transaction([&](QSqlDatabase& connection) -> zb::Result<void> {
        // Starts from an empty list so that a repeated pass through this body would not report a
        // refusal twice.
        refusals.clear();
        // Two reopenings of one run take their turns on its row.
        if (auto locked = execBound(m_database, connection,
                                    QStringLiteral("UPDATE ED_HCIER SET ACT_ESTA = 'M' WHERE COD_EMPR = "
                                                   ":PIN_COD_EMPR AND RMT_HCIE = :PIN_RMT_HCIE"),
                                    params);
            !locked)
            return zb::Error{locked.error()};
        if (auto staged = stageKeys(connection, keys); !staged)
            return staged;
        QSqlQuery query(connection);
        query.setForwardOnly(true);
        if (!query.prepare(kCompareSql.arg(stagedKeysTable())))
            return zb::Error{db::sqlErrorText(query)};
        m_database.bindParams(query, params);
        if (!query.exec())
            return zb::Error{db::sqlErrorText(query)};
        // Indexes follow the select list of kCompareSql and must change with it: 5 to 9 are the
        // closing values the run left and 14 to 18 the live ones, 10 and 11 the result it left and
        // 19 and 20 the live one, 12 the recorded number of partials, 21 and 22 the two live
        // counts.
        const QList<db::ColumnInfo> columns = m_database.describeColumns(query);
        auto value = [&](int i) { return m_database.readValue(query, i, columns[i]); };
        // Takes in refused evaluations as well, so that the loop after this one reports only keys
        // with no history row at all.
        QHash<qint64, bool> inRun;
        QVector<EvaluationKey> accepted;
        while (query.next()) {
            const int rmtEval = query.value(0).toInt(), rmtCali = query.value(1).toInt();
            inRun.insert(keyId(rmtEval, rmtCali), true);
            const QString who =
                evaluationText(rmtEval, rmtCali, value(2).isNull() ? QString() : value(2).toString());
            // Tested before the values: a reopened evaluation holds its old values again and would
            // otherwise be reported as changed after the closing.
            if (query.value(3).toString().trimmed() == QLatin1String("S")) {
                refusals.append(QStringLiteral("%1 ya fue reabierta por el proceso %2; no se reabrió.")
                                    .arg(who)
                                    .arg(query.value(4).toInt()));
                continue;
            }
            // Column 13 is the live evaluation's own key; the LEFT JOIN leaves it null when the
            // row was deleted.
            if (value(13).isNull()) {
                refusals.append(QStringLiteral("%1 ya no existe; no se reabrió.").arg(who));
                continue;
            }
            bool same = true;
            // Five pairs, nine columns apart: i = 0 compares 5 with 14 (IND_CIER) and i = 4
            // compares 9 with 18, the time stamp. The stamp reveals a later write even where the
            // four closing values are the same.
            if (scope.closes)
                for (int i = 0; i < 5; ++i)
                    same = same && sameValue(value(5 + i), value(14 + i));
            // A deleted result row reads as null on the live side and so differs from a recorded
            // result.
            if (scope.results)
                same = same && sameValue(value(10), value(19)) && sameValue(value(11), value(20));
            // Recorded, present and still carrying the run's stamp must be one number. For a run
            // that left 4 partials, one edited later gives 4, 4, 3, one added gives 4, 5, 4 and
            // one removed gives 4, 3, 3; each is refused.
            if (scope.partials)
                same =
                    same && value(12).toInt() == value(21).toInt() && value(21).toInt() == value(22).toInt();
            if (!same) {
                refusals.append(QStringLiteral("%1 cambió después del cierre del proceso %2; no se reabrió.")
                                    .arg(who)
                                    .arg(m_request.run));
                continue;
            }
            accepted.append(EvaluationKey{rmtEval, rmtCali, 0, 0, {}});
        }
        // Concerns keys named by the request, since a whole-run list is read from these same
        // history rows. No employee is known for them.
        for (const EvaluationKey& key : keys) {
            if (!inRun.contains(keyId(key.rmtEval, key.rmtCali)))
                refusals.append(QStringLiteral("%1 no fue modificada por el proceso %2; no se reabrió.")
                                    .arg(evaluationText(key.rmtEval, key.rmtCali, QString()))
                                    .arg(m_request.run));
        }
        restored = int(accepted.size());
        if (!accepted.isEmpty()) {
            // From here the key table must hold the accepted keys alone: the statements below act
            // on whatever it lists, and a refused evaluation left in it would lose its later
            // changes.
            if (auto staged = stageKeys(connection, accepted); !staged)
                return staged;
            // Has to run before the updates, while the tables still hold the values this reopening
            // is about to replace; recordAfter follows once they are done.
            if (auto recorded = recordBefore(m_database, connection, m_request.company, log.history, scope,
                                             m_user, log.stamp);
                !recorded)
                return recorded;
            QStringList statements;
            if (scope.closes)
                statements << kRestoreClosingSql;
            if (scope.results)
                statements << kRemoveResultSql << kRestoreResultSql;
            // The order counts: deleting after the insert would remove the partials just restored.
            if (scope.partials)
                statements << kRemovePartialsSql << kRestorePartialsSql;
            statements << kMarkReopenedSql;
            for (const QString& sql : statements) {
                if (auto done = execBound(m_database, connection, sql.arg(stagedKeysTable()), params); !done)
                    return zb::Error{done.error()};
            }
            if (auto recorded = recordAfter(m_database, connection, m_request.company, log.history);
                !recorded)
                return recorded;
        }
        // Written in the same transaction as the restored values, so the refusals and the
        // restorations are committed together.
        return writeLogRows(m_database, connection, log, 0, refusals);
    });
    HistoryCounts counts{outcome.total, 0, 0, 0};
    // restored may already be set when a later statement fails, so this branch reports counts with
    // its zeros and not that variable.
    if (!written) {
        outcome.result = 2;
        outcome.error =
            QStringLiteral("No se reabrió ninguna evaluación por un error de la base de datos: %1")
                .arg(written.error());
        (void)finishLogHeader(m_database, log, 1, outcome.error);
        (void)finishHistory(m_database, m_request.company, log.history, RunState::Interrupted, counts,
                            outcome.error);
        return outcome;
    }
    // Each key asked for ends up restored or refused, hence processed equals total. With 10 asked
    // for and 3 refused, counts becomes 10, 10, 7, 3 and the result is 1.
    outcome.refused = int(refusals.size());
    outcome.processed = outcome.total;
    counts = {outcome.total, outcome.total, restored, outcome.refused};
    QString text = QStringLiteral("Reapertura terminada: %1 evaluaciones restauradas").arg(restored);
    if (outcome.refused > 0) {
        outcome.result = 1;
        outcome.error = QStringLiteral("Reapertura terminada con %1 %2 de %3 registros. Ver Detalle.")
                            .arg(outcome.refused)
                            .arg(outcome.refused == 1 ? QStringLiteral("error") : QStringLiteral("errores"))
                            .arg(outcome.total);
        text = outcome.error;
    }
    (void)finishLogHeader(m_database, log, outcome.refused, text);
    (void)finishHistory(m_database, m_request.company, log.history, RunState::Finished, counts, text);
    return outcome;
}

} // namespace zbs::closing
