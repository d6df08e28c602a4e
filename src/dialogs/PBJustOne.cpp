#include "dialogs/PBJustOne.h"
#include "platform/DesktopWindows.h"
#include "platform/core/Platform.h"

#include <QWidget>

namespace {

// The count from which the current instance gives way: three, so that a second instance still runs.
constexpr int kInstanciasMaximas = 3;

// Names are compared as far as the platform's 512-character buffers held them.
QString Recortado(const QString& texto) {
    return texto.left(511);
}

} // namespace

TPBJustOne::TPBJustOne(QObject* Owner) : QObject(Owner) {
    zb::DesktopWindows& escritorio = zb::Platform::get<zb::DesktopWindows>();
    QWidget* principal = qobject_cast<QWidget*>(Owner);
    const zb::DesktopWindows::WindowId propia =
        escritorio.windowOf(principal ? principal->window() : nullptr);
    const QString caption = propia ? Recortado(escritorio.caption(propia).value_or(QString())) : QString();
    const QString clase = propia ? Recortado(escritorio.className(propia).value_or(QString())) : QString();
    if (clase.isEmpty() && caption.isEmpty())
        return; // no main window of its own: nothing matches

    int contador = 0;
    zb::DesktopWindows::WindowId otra = 0;
    for (const zb::DesktopWindows::WindowId ventana : escritorio.topLevelWindows()) {
        const auto suClase = escritorio.className(ventana);
        if (!suClase || Recortado(*suClase) != clase)
            continue;
        const auto suCaption = escritorio.caption(ventana);
        if (!suCaption || Recortado(*suCaption) != caption)
            continue;
        ++contador;
        if (ventana != propia)
            otra = ventana;
    }
    if (contador < kInstanciasMaximas || !otra)
        return;
    const zb::DesktopWindows::WindowId popup = escritorio.lastActivePopup(otra);
    escritorio.bringToTop(otra);
    if (escritorio.isMinimized(popup))
        escritorio.restore(popup);
    else
        escritorio.setForeground(popup);
    escritorio.endProcess();
}
