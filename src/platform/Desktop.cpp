/*
 * Opens a document through Qt's desktop services, as a file URL so that characters such as '#'
 * stay in the path.
 */
#include "platform/Desktop.h"
#include <QDesktopServices>
#include <QUrl>

namespace zb {

std::unique_ptr<Desktop> Desktop::createDefault() {
    return std::make_unique<QtDesktop>();
}

bool QtDesktop::openFile(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace zb
