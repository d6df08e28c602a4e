// Rows of numbers written at once into a connection's temporary table, on both back ends: the values land
// exactly (large integers, hundredths, NULL), the table is emptied before it is filled again, and a row that
// is not numbers or has the wrong width is refused before anything is cleared or written.
#include "closingrun/ClosingServer.h"
#include "db/RowInserter.h"
#include "support/ServerFixture.h"

#include <QSqlQuery>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace closingtest;

namespace {

class RowInserterTest : public zbtest::BackendTest {};

struct Case {
    const char* name;
    QVector<QVariantList> rows;
    bool accepted;
    QStringList stored; // the table afterwards, "A|B" per row in key order
};

TEST_P(RowInserterTest, WritesNumbersExactlyAndRefusesAnythingElseWhole) {
    ClosingServer server;
    ASSERT_OK(server.create(GetParam(), 0, 1));
    const QVector<Case> cases{
        {"integers, hundredths and NULL",
         {{qint64(2147483647), 87.35}, {-5, QVariant()}, {7, 100.0}, {8, 0.01}},
         true,
         {"-5|NULL", "7|100", "8|0.01", "2147483647|87.35"}},
        {"a text among the numbers",
         {{1, 1.5}, {2, QStringLiteral("1); DELETE FROM GN_USUAR; --")}},
         false,
         {"-5|NULL", "7|100", "8|0.01", "2147483647|87.35"}},
        {"a row of the wrong width",
         {{1, 1.5}, {2}},
         false,
         {"-5|NULL", "7|100", "8|0.01", "2147483647|87.35"}},
        {"not a finite number",
         {{1, 1.5}, {2, std::nan("")}},
         false,
         {"-5|NULL", "7|100", "8|0.01", "2147483647|87.35"}},
        {"the table refilled, integers beyond a double's precision beside fractions",
         {{qint64(9007199254740993), 2.5}, {std::numeric_limits<qint64>::min(), 3}},
         true,
         {"-9223372036854775808|3", "9007199254740993|2.5"}},
    };
    for (const Case& c : cases) {
        QStringList stored;
        bool accepted = false;
        auto done = server.database().transaction([&](QSqlDatabase& connection) -> zb::Result<void> {
            QSqlQuery query(connection);
            if (!query.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS ZB_NUMS (A BIGINT NOT NULL "
                                           "PRIMARY KEY, B NUMERIC(7,2))")))
                return zb::Error{zbs::db::sqlErrorText(query)};
            // each case over the rows of the one before
            accepted = zbs::db::replaceRows(connection, QStringLiteral("ZB_NUMS"),
                                            {QStringLiteral("A"), QStringLiteral("B")}, c.rows)
                           .ok();
            if (!query.exec(QStringLiteral("SELECT A, CAST(B AS VARCHAR(20)) FROM ZB_NUMS ORDER BY A")))
                return zb::Error{zbs::db::sqlErrorText(query)};
            while (query.next()) {
                const QString b = query.isNull(1) ? QStringLiteral("NULL") : query.value(1).toString();
                // PostgreSQL shows the column's two decimals; SQLite the number as stored
                stored << query.value(0).toString() + QLatin1Char('|') +
                              (b.contains(u'.') && b.endsWith(QLatin1String("0"))
                                   ? QString::number(b.toDouble())
                                   : b);
            }
            return {};
        });
        ASSERT_OK(done);
        EXPECT_EQ(accepted, c.accepted) << c.name;
        EXPECT_EQ(stored, c.stored) << c.name;
    }
    // The refused text reached no statement.
    EXPECT_GT(checkedRows(server.database(), QStringLiteral("SELECT COD_USUA FROM GN_USUAR")).size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, RowInserterTest, zbtest::kBackends, zbtest::backendName);

} // namespace
