#pragma once
// Seeded databases for the SQL tests, one per back end for the whole test program: a SQLite file in a
// temporary folder, and a fresh database on the PostgreSQL cluster named by ZB_TEST_PG_URL (dropped at the
// end). Without ZB_TEST_PG_URL the PostgreSQL cases skip, unless ZB_REQUIRE_PG=1 makes them fail.
#include "db/Database.h"

#include <QString>
#include <memory>

namespace zbtest {

// The seeded database of a back end, or null with why (skip or failure) in *reason.
std::shared_ptr<zbs::db::Database> seededDatabase(zbs::db::Backend backend, QString* reason);
// A new, empty database of a back end (not seeded, no schema), removed at the end of the program.
std::shared_ptr<zbs::db::Database> emptyDatabase(zbs::db::Backend backend, QString* reason);
bool postgresRequired();

} // namespace zbtest

// Gets the database of a back end or skips/fails the current test.
#define ZB_DATABASE_OR_SKIP(var, backend, seeded)                                                            \
    QString var##Reason;                                                                                     \
    auto var = (seeded) ? zbtest::seededDatabase(backend, &var##Reason)                                      \
                        : zbtest::emptyDatabase(backend, &var##Reason);                                      \
    if (!var) {                                                                                              \
        if ((backend) == zbs::db::Backend::PostgreSQL && !zbtest::postgresRequired() &&                      \
            var##Reason.isEmpty())                                                                           \
            GTEST_SKIP() << "ZB_TEST_PG_URL is not set";                                                     \
        FAIL() << qPrintable(var##Reason);                                                                   \
    }
