// zelvar-host: the stand-in for the suite's host program. Loads the module, gives it the session values,
// embeds its window, bounds its size and unloads it when the window closes (see --help).
#include "HostOptions.h"
#include "HostWindow.h"
#include "ModuleLibrary.h"
#include "platform/core/LocalTimeZone.h"
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>

namespace {

void Print(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

int main(int argc, char* argv[]) {
    zb::nameLocalTimeZone();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // The program's own file, where the module is looked for: argv[0] may be a bare name found on PATH.
    if (const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); !self.isEmpty())
        arguments[0] = self;
    // Options first: --help and bad options must work without a display.
    const HostOptionsResult parsed = ParseHostOptions(arguments);
    if (!parsed.options) {
        Print(parsed.exitCode == 0 ? stdout : stderr, parsed.text);
        return parsed.exitCode;
    }
    Print(stderr, parsed.warning);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zelvar-host"));
    QApplication::setQuitOnLastWindowClosed(true);

    ModuleLibrary module;
    if (!module.open(parsed.options->modulePath)) {
        const QString message = QStringLiteral("No se pudo cargar el módulo %1:\n%2")
                                    .arg(parsed.options->modulePath, module.errorText());
        Print(stderr, message + u'\n');
        QMessageBox::critical(nullptr, QStringLiteral("ZelvaR"), message);
        return 1;
    }

    HostWindow window(module);
    const ZbHWND handle = module.load(*parsed.options);
    if (handle == 0) {
        Print(stderr, QStringLiteral("zelvar-host: the module did not load (it has shown why)\n"));
        return 1;
    }
    window.show();
    window.embed(static_cast<WId>(handle));
    const int status = application.exec();
    module.unload();
    return status;
}
