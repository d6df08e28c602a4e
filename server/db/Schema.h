#pragma once
// The suite's tables, the same logical schema on SQLite and PostgreSQL, created and migrated by version.
//
// GN_VERSI records every applied step. A step is applied in one transaction together with its GN_VERSI row,
// so a crash leaves the schema at the previous version; a later start applies what is missing. New columns or
// tables go in a new step appended to the list in Schema.cpp, never into an applied one.
#include "db/SqlDialect.h"
#include "platform/core/Result.h"

#include <QSqlDatabase>
#include <QStringList>

namespace zbs::db {

class Database;

class Schema {
public:
    explicit Schema(const Database& db) : m_db(db) {}

    static int currentVersion();
    // 0 when the schema has not been created yet.
    int installedVersion() const;
    zb::Result<void> migrate() const;

    // The statements of one step for a back end (exposed for the tests and docs).
    static QStringList stepStatements(int version, Backend backend);

private:
    const Database& m_db;
};

// The next number of a counter row of GN_CORMT (company, table name): advances it and answers the new value.
// Runs on db inside the caller's transaction, so the number is reserved when the caller commits.
zb::Result<int> nextCounter(QSqlDatabase& db, int company, const QString& table);

} // namespace zbs::db
