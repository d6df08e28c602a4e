// One instance of an application that carries TPBJustOne, for the single-instance tests: it shows its main
// window (class "Zelvar", caption "Instancia Zelvar"), waits until the window manager lists it, optionally
// minimises it, then creates the component. It prints "ventana <id>" before and "sigue" after, and runs until
// it is ended.
//   pbjustone_probe [--minimizar] [--sin-ventana]
#include "dialogs/PBJustOne.h"
#include "platform/DesktopWindows.h"
#include "platform/core/Platform.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QWidget>
#include <cstdio>

namespace {

void esperar(const std::function<bool()>& listo) {
    const QDeadlineTimer plazo(10000);
    while (!listo() && !plazo.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication::setApplicationName(QStringLiteral("zelvar"));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QWidget ventana;
    ventana.setWindowTitle(QStringLiteral("Instancia Zelvar"));
    ventana.resize(300, 200);
    zb::DesktopWindows& escritorio = zb::Platform::get<zb::DesktopWindows>();
    QObject* dueno = nullptr;
    if (!args.contains(QStringLiteral("--sin-ventana"))) {
        ventana.show();
        const auto id = escritorio.windowOf(&ventana);
        esperar([&] { return escritorio.topLevelWindows().contains(id); });
        if (args.contains(QStringLiteral("--minimizar"))) {
            ventana.showMinimized();
            esperar([&] { return escritorio.isMinimized(id); });
        }
        std::printf("ventana %llu\n", static_cast<unsigned long long>(id));
        dueno = &ventana;
    } else {
        std::printf("ventana 0\n");
    }
    std::fflush(stdout);
    TPBJustOne PBJustOne1(dueno);
    std::printf("sigue\n");
    std::fflush(stdout);
    return app.exec();
}
