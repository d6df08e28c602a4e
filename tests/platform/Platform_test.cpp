/*
 * Checks the process-wide service lookup, the folder layout of the suite and the facts reported
 * about the machine. A ScopedService puts a substitute into the lookup until its block ends, so
 * the tests read through Platform::get rather than from the object they installed. The environment
 * test changes a variable of the whole process and restores it before returning.
 */
#include "platform/core/Clock.h"
#include "platform/core/Platform.h"
#include "platform/core/SuiteFolder.h"
#include "platform/core/Workstation.h"

#include <QDir>
#include <QHostAddress>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

using namespace zb;

TEST(Clock, FakeClockIsSetAndMovedAndReplacesTheSystemOneForAScope) {
    const QDateTime start(QDate(2024, 3, 1), QTime(9, 30));
    Clock* before = &Platform::get<Clock>();
    {
        ScopedService<Clock> clock(std::make_unique<FakeClock>(start));
        EXPECT_EQ(Platform::get<Clock>().now(), start);
        auto& fake = static_cast<FakeClock&>(*clock);
        // 90,000 ms is 90 s, so the clock goes from 09:30:00 to 09:31:30.
        fake.advanceMSecs(90'000);
        EXPECT_EQ(Platform::get<Clock>().now(), start.addSecs(90));
        fake.set(start.addDays(1));
        EXPECT_EQ(Platform::get<Clock>().now(), start.addDays(1));
    }
    // Comparing addresses demands the very same object back, not just another clock.
    EXPECT_EQ(&Platform::get<Clock>(), before);
    const QDateTime real = Platform::get<Clock>().now();
    EXPECT_LE(qAbs(real.msecsTo(QDateTime::currentDateTime())), 5000);
}

TEST(SuiteFolder, LayoutBelowTheRoot) {
    const SuiteFolder suite(QStringLiteral("/opt/zelvar/"));
    EXPECT_EQ(suite.root(), QStringLiteral("/opt/zelvar"));
    EXPECT_EQ(suite.textosIni(), QStringLiteral("/opt/zelvar/Version/Textos.ini"));
    EXPECT_EQ(suite.helpIni(), QStringLiteral("/opt/zelvar/Version/help.ini"));
    EXPECT_EQ(suite.consultasFolder(QStringLiteral("TFrmBrunal")),
              QStringLiteral("/opt/zelvar/Consultas/TFrmBrunal"));
}

TEST(SuiteFolder, EnvironmentNamesTheRootAndAnEmptyOneFallsBack) {
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing; the restore below needs that difference.
    const QByteArray saved = qgetenv("ZELVAR_HOME");
    qputenv("ZELVAR_HOME", "/srv/zelvar");
    EXPECT_EQ(SuiteFolder::createDefault()->root(), QStringLiteral("/srv/zelvar"));
    qputenv("ZELVAR_HOME", "");
    const QString fallback = SuiteFolder::defaultRoot();
    EXPECT_TRUE(fallback.endsWith(QStringLiteral("/Zelvar"))) << fallback.toStdString();
    // Something must precede the last folder, so a base path that came out empty would fail here.
    EXPECT_FALSE(fallback.startsWith(QStringLiteral("/Zelvar")));
    if (saved.isNull()) {
        qunsetenv("ZELVAR_HOME");
    } else {
        qputenv("ZELVAR_HOME", saved);
    }
}

TEST(Workstation, FactsOfThisMachineAreSane) {
    const SystemWorkstation ws;
    const QString ip = ws.ipAddress();
    // An empty address is accepted, for a machine without a network.
    if (!ip.isEmpty()) {
        const QHostAddress address(ip);
        EXPECT_EQ(address.protocol(), QAbstractSocket::IPv4Protocol) << ip.toStdString();
        EXPECT_EQ(ip.count(QLatin1Char('.')), 3);
    }
    // getpwuid returns null for a user id without an account entry, as can happen in containers;
    // then only a non-empty name can be asked for.
    if (const passwd* pw = getpwuid(geteuid())) {
        EXPECT_EQ(ws.userName(), QString::fromLocal8Bit(pw->pw_name));
    } else {
        EXPECT_FALSE(ws.userName().isEmpty());
    }
    EXPECT_FALSE(ws.hostName().isEmpty());
    const MemoryStatus memory = ws.memoryStatus();
    EXPECT_GT(memory.totalPhysicalBytes, 64ull * 1024 * 1024);
    EXPECT_GE(memory.memoryLoadPercent, 0);
    EXPECT_LE(memory.memoryLoadPercent, 100);
    EXPECT_GT(ws.freeDiskBytes(QDir::tempPath()), 0);
    // A missing folder gives -1, which keeps it apart from a full disk with 0 bytes free.
    EXPECT_EQ(ws.freeDiskBytes(QStringLiteral("/no/existe/esta/carpeta")), -1);
}

TEST(Workstation, ReplaceableWithFixedFacts) {
    ScopedService<Workstation> ws(std::make_unique<FixedWorkstation>("10.1.2.3", "rrhh", "puesto7"));
    EXPECT_EQ(Platform::get<Workstation>().ipAddress(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(Platform::get<Workstation>().userName(), QStringLiteral("rrhh"));
    EXPECT_EQ(Platform::get<Workstation>().hostName(), QStringLiteral("puesto7"));
}
