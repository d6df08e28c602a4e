// The interface thread's liveness during a closing started from the form, for bench/ui.sh: a timer probe on
// that thread measures how late each of its ticks comes while the form opens a selection of every
// evaluation of company 1, runs the general closing over it from "&Aceptar" and polls its statistics
// ("Actualizar" every second). Prints the longest stall of each phase and last `ui: M ms longest stall`
// (of both phases: the selection, and the run with its polls).
//   bench_ui --url ws://HOST:PORT [--option G|E]
#include "closing/DBrunal.h"
#include "closing/UBrunal.h"
#include "closing/UEstProc.h"
#include "controls/RadioGroup.h"
#include "data/USClientDataSet.h"
#include "data/USDCOMConnection.h"
#include "library/UGnLibre.h"
#include "platform/ScriptedDialogs.h"
#include "platform/core/Application.h"
#include "platform/core/LocalTimeZone.h"
#include "platform/core/Platform.h"
#include "qbe/UGNDLG.h"
#include "qbe/ZDBQBE.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// Ticks every few milliseconds on the interface thread and keeps the worst lateness.
class Probe {
public:
    static constexpr int kIntervalMs = 5;
    Probe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = std::max(m_worst, (now - m_last) / 1000000 - kIntervalMs);
            m_last = now;
        });
    }
    void start() {
        m_worst = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    qint64 stop() {
        m_timer.stop();
        return m_worst;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

QString argument(const QStringList& args, const QString& name, const QString& fallback = {}) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

int fail(const QString& text) {
    std::fprintf(stderr, "bench_ui: %s\n", qPrintable(text));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    zb::nameLocalTimeZone(); // as the host program does
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString url = argument(args, QStringLiteral("--url"));
    const bool adjustment =
        argument(args, QStringLiteral("--option"), QStringLiteral("G")) == QLatin1String("E");
    if (url.isEmpty())
        return fail(QStringLiteral("--url ws://HOST:PORT"));
    const QString setting = qEnvironmentVariable("ZB_DEMO_PASSWORD_ZELVAR");
    zb::ScopedService<zb::Dialogs> dialogs(std::make_unique<zb::ScriptedDialogs>());

    TSesionModulo& s = SesionModulo;
    s.gStCodUsuario = QStringLiteral("ZELVAR");
    s.gStCredencial = setting.isEmpty() ? QStringLiteral("zelvar") : setting;
    s.gStTipoUsuario = QStringLiteral("C");
    s.gStCodEmpresa = QStringLiteral("1");
    s.gStProtocolo = QStringLiteral("DCOM");
    s.gStServidorApp = url;
    s.gStDireccionIP = QStringLiteral("127.0.0.1");
    zb::Application::instance().SetTag(1);
    auto dtm = std::make_unique<TDtmBrunal>();
    DtmBrunal = dtm.get();
    auto libre = std::make_unique<TDtmGnLibre>();
    DtmGnLibre = libre.get();
    auto form = std::make_unique<TFrmBrunal>();
    FrmBrunal = form.get();
    form->DCOMCnction->SetComputerName(url);
    QVariant out;
    QString error;
    const zb::VarArray login{QString(), s.gStCodUsuario,  s.gStCredencial,  s.gStTipoUsuario,
                             1,         s.gStCodPrograma, s.gStDireccionIP, s.gStProtocolo};
    if (form->DCOMCnction->Invoke(QStringLiteral("ProgramLogin"), login, out, error) != 0)
        return fail(error);
    s.gInSessionID = out.toList().value(12).toInt();
    // Logged in here rather than by the process form's start-up, which needs the host's session values.
    form->BitBtnAcepta->setEnabled(true);
    form->CambioEmpresa();
    (adjustment ? form->rdgOpResev : form->rdgOpciones)->Button(adjustment ? 0 : 2)->click();

    Probe probe;
    QElapsedTimer phase;
    probe.start();
    phase.start();
    // The selection button's dialog accepted without criteria: every evaluation of the company.
    static_cast<zb::ScriptedDialogs&>(*dialogs).onModal([](QDialog& dialog) {
        auto* qbe = qobject_cast<TZQBE*>(&dialog);
        if (!qbe)
            return int(QDialog::Rejected);
        qbe->BtnAceptar()->click();
        return qbe->result();
    });
    // The rows come from a worker: the probe runs until the form has them.
    QEventLoop selected;
    QObject::connect(form.get(), &TFrmBrunal::SeleccionAbierta, &selected, &QEventLoop::quit);
    form->ZSDBQbe1->click();
    if (form->Consultando())
        selected.exec();
    QCoreApplication::processEvents();
    const qint64 selectionStall = probe.stop();
    const int rows = DtmBrunal->QryEdEstdl()->RecordCount();
    std::printf("selection: %d rows in %lld ms, longest stall %lld ms\n", rows, phase.elapsed(),
                selectionStall);
    if (rows == 0)
        return fail(QStringLiteral("the selection is empty"));

    QEventLoop wait;
    QObject::connect(form.get(), &TFrmBrunal::CorridaTerminada, &wait, &QEventLoop::quit);
    QTimer polls;
    polls.setInterval(1000);
    QObject::connect(&polls, &QTimer::timeout, form->BitBtnActualizar, &QPushButton::click);
    probe.start();
    phase.start();
    form->BitBtnAcepta->click();
    polls.start();
    if (form->Corriendo())
        wait.exec();
    polls.stop();
    const qint64 runStall = probe.stop();
    const auto& requests = static_cast<zb::ScriptedDialogs&>(*dialogs).requests();
    const QString outcome =
        requests.isEmpty() ? QString() : requests.last().text.section(QLatin1Char('\r'), -1);
    std::printf("run: %lld ms, %s; %s, longest stall %lld ms\n", phase.elapsed(),
                qPrintable(form->LblItemActual->text()), qPrintable(outcome), runStall);
    form.reset();
    LiberarEstadistica();
    std::printf("ui: %lld ms longest stall\n", std::max(selectionStall, runStall));
    return 0;
}
