#pragma once
// The host's main window: a caption strip with the embedded program's caption and, below it, the module's
// window. Every resize of the embedding area is passed to the module as its new size bound; closing the
// window unloads the module, and so does the module's request to end the program.
#include <QMainWindow>
#include <QPointer>

class ModuleLibrary;
class QLabel;
class QVBoxLayout;

class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HostWindow(ModuleLibrary& module, QWidget* parent = nullptr);

    // Takes the module's window into the embedding area and follows the module's application object.
    void embed(WId window);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followApplication();
    void showCaption(const QString& caption);

    ModuleLibrary& m_module;
    QLabel* m_caption = nullptr;
    QWidget* m_area = nullptr;
    QVBoxLayout* m_areaLayout = nullptr;
    QPointer<QWidget> m_embedded;
};
