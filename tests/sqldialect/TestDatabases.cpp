#include "TestDatabases.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <map>

namespace zbtest {

using zbs::db::Backend;
using zbs::db::Database;
using zbs::db::DatabaseUrl;

namespace {

// Runs one administrative statement on the cluster's own database.
QString adminExec(const QString& sql) {
    auto url = DatabaseUrl::parse(qEnvironmentVariable("ZB_TEST_PG_URL"));
    if (!url)
        return url.error();
    const QString name = QStringLiteral("zbtest-admin");
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(url->host);
        db.setPort(url->port);
        db.setUserName(url->user);
        db.setPassword(url->password);
        db.setDatabaseName(url->dbname);
        if (!db.open()) {
            error = zbs::db::sqlErrorText(db);
        } else {
            QSqlQuery q(db);
            if (!q.exec(sql))
                error = zbs::db::sqlErrorText(q);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

class Databases : public ::testing::Environment {
public:
    static Databases& instance() {
        static Databases* self = [] {
            auto* d = new Databases;
            ::testing::AddGlobalTestEnvironment(d); // gtest owns it and calls TearDown at the end
            return d;
        }();
        return *self;
    }

    std::shared_ptr<Database> get(Backend backend, bool seeded, QString* reason) {
        if (seeded) {
            auto& slot = m_seeded[backend];
            if (!slot && m_seedError[backend].isEmpty())
                slot = make(backend, true, &m_seedError[backend]);
            *reason = m_seedError[backend];
            return slot;
        }
        return make(backend, false, reason);
    }

    void TearDown() override {
        m_seeded.clear();
        m_keep.clear();
        for (const QString& name : m_pgNames)
            adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    }

private:
    std::shared_ptr<Database> make(Backend backend, bool seeded, QString* reason) {
        QString url;
        if (backend == Backend::SQLite) {
            url = QStringLiteral("sqlite:") +
                  m_dir.filePath(QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".db"));
        } else {
            const QString cluster = qEnvironmentVariable("ZB_TEST_PG_URL");
            if (cluster.isEmpty()) {
                if (postgresRequired())
                    *reason = QStringLiteral("ZB_REQUIRE_PG=1 but ZB_TEST_PG_URL is not set");
                return nullptr;
            }
            const QString name =
                QStringLiteral("zbsql_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(16));
            if (const QString error = adminExec(QStringLiteral("CREATE DATABASE %1").arg(name));
                !error.isEmpty()) {
                *reason = QStringLiteral("CREATE DATABASE failed: ") + error;
                return nullptr;
            }
            m_pgNames << name;
            url = cluster.left(cluster.lastIndexOf(u'/') + 1) + name;
        }
        auto opened = Database::open(url);
        if (!opened) {
            *reason = opened.error();
            return nullptr;
        }
        std::shared_ptr<Database> db = opened.value();
        if (seeded) {
            if (auto r = db->initSchema(); !r) {
                *reason = r.error();
                return nullptr;
            }
            if (auto r = db->seedDemo(); !r) {
                *reason = r.error();
                return nullptr;
            }
        }
        m_keep.push_back(db);
        return db;
    }

    QTemporaryDir m_dir;
    std::map<Backend, std::shared_ptr<Database>> m_seeded;
    std::map<Backend, QString> m_seedError;
    std::vector<std::shared_ptr<Database>> m_keep;
    QStringList m_pgNames;
};

} // namespace

bool postgresRequired() {
    return qEnvironmentVariable("ZB_REQUIRE_PG") == QLatin1String("1");
}

std::shared_ptr<Database> seededDatabase(Backend backend, QString* reason) {
    return Databases::instance().get(backend, true, reason);
}

std::shared_ptr<Database> emptyDatabase(Backend backend, QString* reason) {
    return Databases::instance().get(backend, false, reason);
}

} // namespace zbtest
