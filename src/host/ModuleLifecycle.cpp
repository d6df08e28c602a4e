#include "host/ModuleLifecycle.h"
#include "closing/DBrunal.h"
#include "closing/UBrunal.h"
#include "closing/UEstProc.h"
#include "docservice/SHTTPRIOServiceManager.h"
#include "docservice/SMTOMServiceManager.h"
#include "data/USClientDataSet.h"
#include "dialogs/ReconcileErrorForm.h"
#include "library/UGnLibre.h"
#include "lookup/DLLUFORM.h"
#include "platform/Dialogs.h"
#include "platform/core/Application.h"
#include "platform/core/Errors.h"
#include "platform/core/Platform.h"
#include <QApplication>
#include <QThread>
#include <cstdio>
#include <memory>

namespace zb::host {

namespace {

// The application object the module created for a host that had none; freed at unload.
std::unique_ptr<QApplication> g_ownApplication;
int g_argc = 1;
char g_arg0[] = "ZBrunal";
char* g_argv[] = {g_arg0, nullptr};

// Qt ends the process when its window-system plugin cannot start. Refuse the load in the cases that can be
// seen beforehand: a window-system platform without its display.
void CheckDisplay() {
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(u';', 0, 0).section(u':', 0, 0);
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const bool missing = (platform.isEmpty() && !x11 && !wayland) || (platform == u"xcb" && !x11) ||
                         (platform.startsWith(u"wayland") && !wayland);
    if (missing)
        throw Exception(QStringLiteral("No hay una pantalla disponible para mostrar el programa "
                                       "(variables DISPLAY, WAYLAND_DISPLAY o QT_QPA_PLATFORM)."));
}

// The module's widgets live on the host's user-interface thread; touching them from another one corrupts
// them.
void RequireUiThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread())
        throw Exception(
            QStringLiteral("El módulo sólo puede llamarse desde el hilo de la interfaz del anfitrión."));
}

void EnsureApplication() {
    QCoreApplication* existing = QCoreApplication::instance();
    if (!existing) {
        CheckDisplay();
        g_ownApplication = std::make_unique<QApplication>(g_argc, g_argv);
        return;
    }
    if (!qobject_cast<QApplication*>(existing))
        throw Exception(QStringLiteral("El programa anfitrión tiene una aplicación Qt sin interfaz gráfica; "
                                       "el módulo necesita una QApplication."));
    RequireUiThread();
}

// Takes a new object into the session context and names it by its global. Should the host delete it (for
// example with the window it embedded the form in), the context lets go of it instead of freeing it twice.
template <class T, class Owner>
void Adopt(T*& global, std::unique_ptr<Owner>& owner, std::unique_ptr<T> object) {
    global = object.get();
    QObject::connect(object.get(), &QObject::destroyed, [&global, &owner] {
        global = nullptr;
        (void)owner.release();
    });
    owner = std::move(object);
}

// Frees an owned object after clearing the global that names it, so that no one sees a freed object.
template <class T, class Owner> void Free(T*& global, std::unique_ptr<Owner>& owner) {
    global = nullptr;
    owner.reset();
}

void SetBound(QWidget* form, qint64 value, bool height) {
    // 0 (or less) is "no limit"; a maximum below the minimum lowers the minimum to it.
    const int bound = value <= 0 ? QWIDGETSIZE_MAX : static_cast<int>(qMin<qint64>(value, QWIDGETSIZE_MAX));
    if (height) {
        if (bound < form->minimumHeight())
            form->setMinimumHeight(bound);
        form->setMaximumHeight(bound);
    } else {
        if (bound < form->minimumWidth())
            form->setMinimumWidth(bound);
        form->setMaximumWidth(bound);
    }
}

} // namespace

bool IsLoaded() {
    const TSesionModulo& s = SesionModulo;
    return s.gDtmBrunal || s.gDtmGnLibre || s.gFrmBrunal || s.gCaptura;
}

WId Load(const TArgumentosCarga& arguments) {
    // A second load without an unload replaces the first module instance instead of orphaning it.
    if (IsLoaded())
        FreeObjects();
    EnsureApplication();
    try {
        Application& application = Application::instance();
        application.Reset();
        application.Publish(QCoreApplication::instance());
        SesionModulo.Limpiar();
        SesionModulo.AsignarArgumentos(arguments);
        // The document service's interfaces and types, for the suite's modules that call it.
        zb::soap::RegistrarSHTTPRIOServiceManager();
        zb::soap::RegistrarSMTOMServiceManager();
        // The datasets the module creates ask the user about the records the server refuses.
        SClientDataSet::SetDefaultReconcileError(&TReconcileErrorForm::QuillonReconcileError);

        Adopt(DtmBrunal, SesionModulo.gDtmBrunal, std::make_unique<TDtmBrunal>());
        Adopt(DtmGnLibre, SesionModulo.gDtmGnLibre, std::make_unique<TDtmGnLibre>());
        Adopt(FrmBrunal, SesionModulo.gFrmBrunal, std::make_unique<TFrmBrunal>());
        // Created visible: the form's show event runs its start-up inside this call, and what failed there
        // fails the load.
        FrmBrunal->show();
        FrmBrunal->RethrowStartupError();
        Adopt(Captura, SesionModulo.gCaptura, std::make_unique<TCaptura>());

        if (!SesionModulo.gFrmBrunal)
            throw Exception(QStringLiteral("El formulario principal se cerró durante la carga del módulo."));
        return SesionModulo.gFrmBrunal->winId();
    } catch (...) {
        FreeObjects();
        throw;
    }
}

void Unload() {
    FreeObjects();
    ReleaseApplication();
}

void FreeObjects() {
    RequireUiThread();
    TSesionModulo& s = SesionModulo;
    // A run going on ends first (the worker, then the form's bookkeeping); the poller goes before the form.
    if (FrmBrunal)
        FrmBrunal->EsperarCorrida();
    LiberarEstadistica();
    if (s.gFrmBrunal) {
        s.gFrmBrunal->close();
        Free(FrmBrunal, s.gFrmBrunal);
    }
    if (s.gCaptura)
        Free(Captura, s.gCaptura);
    if (s.gDtmGnLibre)
        Free(DtmGnLibre, s.gDtmGnLibre);
    if (s.gDtmBrunal)
        Free(DtmBrunal, s.gDtmBrunal);
    s.Limpiar();
    // Objects the module scheduled for deletion must go while the module's code is still mapped.
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Application::instance().Unpublish();
}

void ReleaseApplication() {
    if (!IsLoaded())
        g_ownApplication.reset();
}

void SetMaximumSize(qint64 height, std::optional<qint64> width) {
    QWidget* form = SesionModulo.gFrmBrunal.get();
    if (!form)
        return;
    RequireUiThread();
    SetBound(form, height - 18, true);
    if (width)
        SetBound(form, *width - 2, false);
}

int ParseInteger(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' no es un valor entero válido").arg(text));
    return value;
}

void ReportError(const char* entryPoint, const QString& message, bool show) {
    std::fprintf(stderr, "ZBrunal: %s: %s\n", entryPoint, message.toLocal8Bit().constData());
    // A message box needs the application object and its thread.
    const QCoreApplication* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!show || !application || QThread::currentThread() != application->thread())
        return;
    const QString title = Application::instance().Title();
    Platform::get<Dialogs>().message(message, title.isEmpty() ? QStringLiteral("ZelvaR") : title,
                                     DlgIcon::Error);
}

} // namespace zb::host
