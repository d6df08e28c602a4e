#pragma once
// An SDatabase on the database of a test server, for the tests that reach it directly as the suite's library
// does ("sqlite:FILE" or "postgresql://user[:password]@host:port/db"). Header only: the test programs that
// include it link the data layer.
#include "data/USDatabase.h"
#include <QUrl>

namespace zbtest {

inline void configureDirect(SDatabase& db, const QString& databaseUrl) {
    if (databaseUrl.startsWith(QLatin1String("sqlite:"))) {
        db.SetDriverName(QStringLiteral("SQLITE"));
        db.SetParam(QStringLiteral("Database"), databaseUrl.mid(7));
        return;
    }
    const QUrl url(databaseUrl);
    db.SetDriverName(QStringLiteral("PG"));
    db.SetParam(QStringLiteral("Server"), url.host());
    db.SetParam(QStringLiteral("Port"), QString::number(url.port(5432)));
    db.SetParam(QStringLiteral("Database"), url.path().mid(1));
    db.SetParam(QStringLiteral("User_Name"), url.userName());
    db.SetParam(QStringLiteral("Password"), url.password());
}

} // namespace zbtest
