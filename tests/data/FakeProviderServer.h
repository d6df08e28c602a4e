/*
 * Answers dataset calls from a map of tables held in memory, so that tests need no database or
 * network. A test fills the tables and failure settings first, then reads the logged deltas,
 * commands and parameters, all of which are public. Opening streams a table's rows in packets, and
 * applying a delta changes the same table, so a later open sees the result. Refused rows come back
 * as errors with the server's current values, while a broken connection fails the whole call.
 */
#pragma once
// An application server in memory for the client dataset's tests: named providers over tables with a key
// column, rows sent in small packets, a fetch that can break down part way, and an apply that checks keys
// and old values as the real server does.
#include "data/ProviderServer.h"
#include "platform/core/Variants.h"
#include <QMap>

class FakeProviderServer : public IProviderServer {
public:
    struct Table {
        QVector<rpc::FieldDef> fields;
        QVector<rpc::Row> rows;
        // Index into both the field list and each row; find compares only this column.
        int keyColumn = 0;
    };

    QMap<QString, Table> tables;
    // Must be above zero, because the open loop advances by this amount.
    int packetSize = 2;
    // The default of -1 never equals a packet count, so nothing fails. Zero fails after the
    // columns are announced but before any row.
    int failAfterPackets = -1; // the fetch breaks down after this many packets
    // Any text here makes ProviderApply return before it logs the delta or touches a table.
    QString applyFailure;      // the whole apply fails (connection lost)
    // A delta is logged before its rows are checked, so one that is later rolled back appears here
    // too.
    QVector<rpc::Delta> deltas;
    // Open and execute append here and to params together, so equal positions in the two lists
    // belong to the same call.
    QStringList commands;
    QVector<rpc::ParamList> params;
    int executeResult = 0;

    zb::Result<rpc::DataPacket> ProviderOpen(const QString& provider, const QString& commandText,
                                             const rpc::ParamList& paramList, rpc::RowSink* sink) override {
        commands << commandText;
        params << paramList;
        if (!tables.contains(provider)) {
            return zb::Error{QStringLiteral("Proveedor desconocido: ") + provider};
        }
        const Table& t = tables[provider];
        rpc::DataPacket all;
        rpc::RowCollector collector(&all);
        // With a caller's sink the rows go only there, and the returned packet carries columns but
        // no rows. Without one, the collector gathers them into the packet.
        rpc::RowSink& out = sink ? *sink : collector;
        out.fields(t.fields);
        int packets = 0;
        for (int i = 0; i < t.rows.size(); i += packetSize) {
            // Tested before each packet, so earlier rows have already reached the sink. With five
            // rows in packets of 2, 2 and 1, a setting of 2 delivers four rows and then fails.
            if (packets == failAfterPackets) {
                return zb::Error{QStringLiteral("Se perdió la conexión con el servidor")};
            }
            for (const rpc::Row& row : t.rows.mid(i, packetSize)) {
                rpc::feedRow(out, row);
            }
            out.endPacket();
            ++packets;
        }
        // Covers a failure after the last packet, which the loop cannot reach. For the same five
        // rows, a setting of 3 delivers everything and still returns an error; for an empty table,
        // 0 does so.
        if (packets == failAfterPackets) {
            return zb::Error{QStringLiteral("Se perdió la conexión con el servidor")};
        }
        all.fields = t.fields;
        return all;
    }

    zb::Result<int> ProviderExecute(const QString& provider, const QString& commandText,
                                    const rpc::ParamList& paramList) override {
        Q_UNUSED(provider);
        commands << commandText;
        params << paramList;
        return executeResult;
    }

    zb::Result<rpc::ApplyResult> ProviderApply(const QString& provider, const QString& commandText,
                                               const rpc::Delta& delta, int maxErrors) override {
        Q_UNUSED(commandText);
        if (!applyFailure.isEmpty()) {
            return zb::Error{applyFailure};
        }
        deltas << delta;
        Table& t = tables[provider];
        // Kept for the rollback below. Qt shares the vector's data until the first write, so an
        // apply that changes nothing copies no rows.
        const QVector<rpc::Row> before = t.rows;
        rpc::ApplyResult result;
        for (int i = 0; i < delta.rows.size(); ++i) {
            const rpc::DeltaRow& d = delta.rows.at(i);
            // Changes and deletions are looked up by the old key, so a modification that changes
            // the key still finds its row.
            const QVariant key =
                (d.kind == rpc::UpdateKind::Insert ? d.newValues : d.oldValues).at(t.keyColumn);
            // The search sees the effect of earlier rows in the same delta: of two inserts with
            // one new key, the first succeeds and the second is a key violation.
            const int at = find(t, key);
            rpc::ApplyError error;
            error.rowIndex = i;
            if (d.kind == rpc::UpdateKind::Insert) {
                if (at >= 0) {
                    error.kind = rpc::ApplyErrorKind::KeyViolation;
                    error.message = QStringLiteral("Violación de llave primaria");
                    error.currentValues = t.rows.at(at);
                } else {
                    t.rows << d.newValues;
                }
            } else if (at < 0) {
                error.kind = rpc::ApplyErrorKind::RowMissing;
                error.message = QStringLiteral("El registro ya no existe");
            } else if (t.rows.at(at) != d.oldValues) {
                // Whole rows are compared, so a difference in any column is a conflict, even in
                // one the client did not change.
                error.kind = rpc::ApplyErrorKind::RowChanged;
                error.message = QStringLiteral("El registro fue cambiado por otro usuario");
                error.currentValues = t.rows.at(at);
            } else if (d.kind == rpc::UpdateKind::Modify) {
                t.rows[at] = d.newValues;
            } else {
                t.rows.removeAt(at);
            }
            // The message doubles as the error flag, so each refusing branch has to set a
            // non-empty one.
            if (!error.message.isEmpty()) {
                result.errors << error;
                // A negative limit accepts any number of errors. With 0 the first error restores
                // the table, and with 1 the second does; the errors collected so far are still
                // returned.
                if (maxErrors >= 0 && result.errors.size() > maxErrors) {
                    t.rows = before;
                    result.appliedCount = 0;
                    return result;
                }
            } else {
                ++result.appliedCount;
            }
        }
        return result;
    }

    static int find(const Table& t, const QVariant& key) {
        for (int i = 0; i < t.rows.size(); ++i) {
            if (t.rows.at(i).at(t.keyColumn) == key) {
                return i;
            }
        }
        return -1;
    }
};

// Employees: COD_EMPL (key), NOM_EMPL, SAL_EMPL, FEC_INGR, IND_ACTI.
inline FakeProviderServer::Table employeesTable() {
    FakeProviderServer::Table t;
    t.fields = {{QStringLiteral("COD_EMPL"), rpc::FieldType::Integer, 0, true},
                {QStringLiteral("NOM_EMPL"), rpc::FieldType::String, 25, false},
                {QStringLiteral("SAL_EMPL"), rpc::FieldType::Float, 0, false},
                {QStringLiteral("FEC_INGR"), rpc::FieldType::Date, 0, false},
                {QStringLiteral("IND_ACTI"), rpc::FieldType::String, 1, false}};
    // Salary and date are variants so that a row can hold null in them, as Carla's salary and
    // Dario's date do.
    const auto row = [](int cod, const char* nom, QVariant sal, QVariant fec, const char* acti) {
        return rpc::Row{cod, QString::fromUtf8(nom), sal, fec, QString::fromUtf8(acti)};
    };
    t.rows = {row(1, "Ana", 1000.5, QDate(2020, 1, 15), "A"), row(2, "Bruno", 2000.0, QDate(2019, 6, 1), "I"),
              row(3, "Carla", zb::VarNull(), QDate(2021, 3, 9), "A"),
              row(4, "Dario", 1500.0, zb::VarNull(), "P"), row(5, "Elena", 3000.0, QDate(2018, 11, 30), "A")};
    return t;
}
