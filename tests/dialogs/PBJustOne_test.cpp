// The single-instance rule with real instances on a virtual X display (Xvfb) run by a real window manager
// (openbox): two instances run side by side, a third ends at once and brings the newest other one to the
// front, restored from minimised; an application without a main window of its own is never stopped.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The build directory comes from the environment; when the variable is unset the path begins at
// /tests.
QString probePath() {
    return qEnvironmentVariable("ZB_BUILD_DIR") + QStringLiteral("/tests/pbjustone_probe");
}

// The X server and the window manager are static and shared by the tests of the suite, while the
// application instances belong to one test and are killed after it, so that they do not count
// towards the next test's limit.
class Escritorio : public ::testing::Test {
protected:
    // An early return leaves display empty, and SetUp turns that into a skip, so a machine without
    // these programs does not report failures.
    static void SetUpTestSuite() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            return;
        xvfb = new QProcess;
        // -displayfd: the server picks a free display and writes its number once it accepts clients.
        xvfb->start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp")});
        // On a timeout xvfb stays set, so TearDownTestSuite still ends and deletes it.
        if (!xvfb->waitForReadyRead(20000))
            return;
        // The server writes a bare number and a newline, so "99\n" becomes ":99".
        display = QLatin1Char(':') + QString::fromLatin1(xvfb->readAllStandardOutput()).trimmed();
        wm = new QProcess;
        // environment() copies display, so this has to come after the line that sets it.
        wm->setProcessEnvironment(environment());
        wm->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // A window manager publishes this property on the root window once it is in charge. The
        // wait sleeps at most 200 times 50 ms, 10 seconds, and then goes on without reporting
        // anything.
        for (int i = 0;
             i < 200 && !xprop({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                             .contains(QLatin1String("window id"));
             ++i)
            QThread::msleep(50);
    }
    static void TearDownTestSuite() {
        // The window manager is ended before the display it is connected to.
        for (QProcess* p : {wm, xvfb}) {
            if (p) {
                p->terminate();
                p->waitForFinished(5000);
                delete p;
            }
        }
        wm = xvfb = nullptr;
    }
    void SetUp() override {
        if (display.isEmpty())
            GTEST_SKIP() << "Xvfb or openbox missing";
    }
    void TearDown() override {
        for (auto& p : instances) {
            p->kill();
            // Waiting makes sure the process is gone before the next test starts its first
            // instance.
            p->waitForFinished(5000);
        }
    }

    static QProcessEnvironment environment() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        // Forces the X11 plugin, even when the surrounding environment selects another one such as
        // offscreen.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }
    // If xprop fails or times out the text is empty or partial, which the callers read as
    // "property not there".
    static QString xprop(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("xprop"), args);
        p.waitForFinished(5000);
        return QString::fromLatin1(p.readAllStandardOutput());
    }
    static quint64 activeWindow() {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("window id # (0x[0-9a-f]+)"))
                .match(xprop({QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}));
        // Base 16 accepts the 0x prefix: "window id # 0x200003" gives 2097155, comparable with the
        // decimal id the probe prints. No match gives 0.
        return m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : 0;
    }
    static bool minimized(quint64 window) {
        return xprop({QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_STATE")})
            .contains(QLatin1String("_NET_WM_STATE_HIDDEN"));
    }

    // Starts an instance and reads the lines it prints up to "sigue" or its end.
    struct Instance {
        // Not owned here: instances holds the process until the fixture is destroyed.
        QProcess* process;
        quint64 window = 0;
        bool running = false;
    };
    // Output can arrive in pieces, so it is gathered until the marker appears, the process ends or
    // 15 seconds pass in silence. "ventana 2097155" followed by "sigue" gives that window and
    // running true; without "sigue" running stays false.
    Instance start(const QStringList& args = {}) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->start(probePath(), args);
        Instance result{p.get()};
        QString out;
        while (!out.contains(QLatin1String("sigue\n")) && p->state() != QProcess::NotRunning &&
               p->waitForReadyRead(15000))
            out += QString::fromLatin1(p->readAllStandardOutput());
        // A process that ended may have left output unread, for example its window line.
        if (p->state() == QProcess::NotRunning)
            out += QString::fromLatin1(p->readAllStandardOutput());
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("ventana (\\d+)")).match(out);
        result.window = m.hasMatch() ? m.captured(1).toULongLong() : 0;
        result.running = out.contains(QLatin1String("sigue\n"));
        instances.push_back(std::move(p));
        return result;
    }

    static inline QProcess* xvfb = nullptr;
    static inline QProcess* wm = nullptr;
    static inline QString display;
    std::vector<std::unique_ptr<QProcess>> instances;
};

TEST_F(Escritorio, TheThirdInstanceEndsAndTheNewestOtherComesBackToTheFront) {
    const Instance primera = start();
    ASSERT_TRUE(primera.running);
    ASSERT_NE(primera.window, 0u);
    // Starting minimised makes the later check meaningful: the window must be restored as well as
    // activated.
    const Instance segunda = start({QStringLiteral("--minimizar")});
    ASSERT_TRUE(segunda.running) << "two instances may run";
    ASSERT_TRUE(minimized(segunda.window));

    const Instance tercera = start();
    EXPECT_FALSE(tercera.running);
    // waitForFinished returns false for a process that has already ended, hence the check of the
    // state first.
    if (tercera.process->state() != QProcess::NotRunning) {
        ASSERT_TRUE(tercera.process->waitForFinished(10000));
    }
    EXPECT_EQ(tercera.process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tercera.process->exitCode(), 0);
    EXPECT_EQ(primera.process->state(), QProcess::Running);
    EXPECT_EQ(segunda.process->state(), QProcess::Running);
    // The window manager handles the request asynchronously, so the third process may be gone
    // before the window changes; both conditions are polled with 5 seconds of sleep at most.
    for (int i = 0; i < 100 && (minimized(segunda.window) || activeWindow() != segunda.window); ++i)
        QThread::msleep(50);
    EXPECT_FALSE(minimized(segunda.window));
    EXPECT_EQ(activeWindow(), segunda.window);
}

TEST_F(Escritorio, AnApplicationWithoutAMainWindowIsNeverStopped) {
    ASSERT_TRUE(start().running);
    ASSERT_TRUE(start().running);
    // Shows that the limit is already in force, so the next start succeeds only because it has no
    // main window.
    ASSERT_FALSE(start().running);
    EXPECT_TRUE(start({QStringLiteral("--sin-ventana")}).running);
}

} // namespace
