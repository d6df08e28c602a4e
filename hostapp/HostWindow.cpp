#include "HostWindow.h"
#include "ModuleLibrary.h"
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The property under which the module publishes its application object on the QApplication.
constexpr char kModuleApplication[] = "zelvarApplication";

} // namespace

HostWindow::HostWindow(ModuleLibrary& module, QWidget* parent) : QMainWindow(parent), m_module(module) {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_caption = new QLabel(central);
    m_caption->setObjectName(QStringLiteral("caption"));
    m_caption->setMargin(6);
    m_caption->setStyleSheet(
        QStringLiteral("QLabel#caption { background: #1f3b63; color: white; font-weight: bold; }"));
    layout->addWidget(m_caption);

    m_area = new QWidget(central);
    m_areaLayout = new QVBoxLayout(m_area);
    m_areaLayout->setContentsMargins(0, 0, 0, 0);
    m_area->installEventFilter(this);
    layout->addWidget(m_area, 1);

    setCentralWidget(central);
    showCaption(QString());
    resize(1024, 720);
}

void HostWindow::embed(WId window) {
    // In the same process the module's form is a Qt widget: it becomes a child of the embedding area, so that
    // focus, tabbing and layout work as for any child. A window of another toolkit is embedded natively.
    QWidget* form = QWidget::find(window);
    QWidget* child = form;
    if (form) {
        form->setParent(m_area);
        connect(form, &QWidget::windowTitleChanged, this, &HostWindow::showCaption);
        showCaption(form->windowTitle());
    } else {
        child = QWidget::createWindowContainer(QWindow::fromWinId(window), m_area);
    }
    m_embedded = child;
    m_areaLayout->addWidget(child);
    child->show();
    followApplication();
    m_module.resize(m_area->height(), m_area->width());
}

void HostWindow::followApplication() {
    QObject* application = qApp->property(kModuleApplication).value<QObject*>();
    if (!application)
        return;
    connect(application, SIGNAL(terminateRequested()), this, SLOT(close()), Qt::QueuedConnection);
    // The request may have come during the load call, before anyone could listen.
    if (application->property("terminated").toBool())
        QTimer::singleShot(0, this, &QWidget::close);
}

void HostWindow::showCaption(const QString& caption) {
    m_caption->setText(caption.isEmpty() ? QStringLiteral("ZelvaR") : caption);
    setWindowTitle(caption.isEmpty() ? QStringLiteral("ZelvaR") : QStringLiteral("ZelvaR - %1").arg(caption));
}

void HostWindow::closeEvent(QCloseEvent* event) {
    // The module frees its form; the area must not delete it a second time.
    if (m_embedded)
        m_areaLayout->removeWidget(m_embedded);
    m_module.unload();
    event->accept();
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_area && event->type() == QEvent::Resize)
        m_module.resize(m_area->height(), m_area->width());
    return QMainWindow::eventFilter(watched, event);
}
