/*
 * Starts programs through QProcess as detached processes, which go on running if this one ends,
 * and passes addresses to QDesktopServices.
 */
#include "platform/Launcher.h"

#include <QDesktopServices>
#include <QProcess>

namespace zb {

std::unique_ptr<Launcher> Launcher::createDefault() {
    return std::make_unique<DesktopLauncher>();
}

bool DesktopLauncher::startProgram(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

bool DesktopLauncher::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace zb
