/*
 * Formats the progress and the result of a run; text goes to a stream only through ProgressView.
 * Its show() receives the counts as they change and either redraws one terminal line or prints
 * throttled plain lines, and finish() must follow the last show() to leave the bar's line. The
 * outcome functions are pure conversions, and statusOf() supplies the same status to the JSON and
 * to callers.
 */
#include "CloseReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zbclose {

namespace {

QString duration(double seconds) {
    // Rounds to the nearest second: 3725.4 gives 1:02:05 and 75 gives 1:15. The hours appear only
    // from 3600 seconds on.
    const qint64 s = qint64(seconds + 0.5);
    return s >= 3600 ? QStringLiteral("%1:%2:%3")
                           .arg(s / 3600)
                           .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString progressBar(const Progress& p, double seconds, int columns) {
    // The count is held between 0 and the total, so the fill can never be longer than the bar.
    const int done = qBound(0, p.processed, qMax(p.total, 0));
    const double part = p.total > 0 ? double(done) / p.total : 0.0;
    const double rate = seconds > 0 ? done / seconds : 0.0;
    QString tail = QStringLiteral(" %1/%2 %3%").arg(done).arg(p.total).arg(int(part * 100));
    if (rate > 0) {
        tail += QStringLiteral(" %1 eval/s").arg(qint64(rate + 0.5));
        if (done < p.total)
            tail += QStringLiteral(" quedan ") + duration((p.total - done) / rate);
    }
    // The bar takes what the text leaves. With 50 of 200 done in 10 seconds and 60 columns, the
    // tail is 32 characters, the width 60 - 32 - 3 = 25 and 6 cells are filled. On a narrow
    // terminal the minimum of 10 can exceed the columns.
    const int width = qMax(10, columns - int(tail.size()) - 3);
    const int filled = int(part * width);
    return QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.')) +
           QLatin1Char(']') + tail;
}

ProgressView::ProgressView(QTextStream& out, bool terminal, int columns)
    : m_out(out), m_terminal(terminal), m_columns(columns) {
    m_started.start();
}

void ProgressView::show(const Progress& progress) {
    if (progress.processed == m_lastProcessed)
        return;
    const double seconds = m_started.elapsed() / 1000.0;
    if (m_terminal) {
        // One column is held back so that the line does not wrap, and the escape sequence erases
        // what a longer previous line left behind.
        m_out << '\r' << progressBar(progress, seconds, m_columns - 1) << "\x1b[K";
        m_drawn = true;
    } else {
        const bool last = progress.processed >= progress.total;
        // Returning here leaves m_lastProcessed as it was, so the same count can still be printed
        // once the second has passed. The last count is exempt from the wait.
        if (m_lastLine.isValid() && m_lastLine.elapsed() < 1000 && !last)
            return;
        m_out << QStringLiteral("progreso %1/%2").arg(progress.processed).arg(progress.total) << '\n';
        m_lastLine.start();
    }
    m_lastProcessed = progress.processed;
    m_out.flush();
}

void ProgressView::finish() {
    if (m_drawn)
        m_out << '\n';
    m_out.flush();
}

Status statusOf(const Outcome& outcome) {
    switch (outcome.result) {
    case 0:
        return kAllProcessed;
    case 1:
        return kProcessedWithRefusals;
    // Any other result, negative ones included, counts as a failure.
    default:
        return kRefusedOrFailed;
    }
}

QString outcomeText(const Outcome& o, const QList<LogRow>& log) {
    QString text = o.message.isEmpty() ? QStringLiteral("Proceso terminado.") : o.message;
    text += QStringLiteral("\nseleccionadas %1, procesadas %2, rechazadas %3\n")
                .arg(o.total)
                .arg(o.processed)
                .arg(o.refused);
    for (const LogRow& row : log)
        text += QStringLiteral("[%1] %2\n").arg(row.thread).arg(row.text);
    return text;
}

QString outcomeJson(const Outcome& o, const QList<LogRow>& log, int session) {
    QJsonArray rows;
    for (const LogRow& row : log)
        rows.append(QJsonObject{{QStringLiteral("thread"), row.thread}, {QStringLiteral("text"), row.text}});
    // QJsonObject orders its keys by name, so the output does not follow the order written here.
    const QJsonObject object{
        {QStringLiteral("status"), int(statusOf(o))}, {QStringLiteral("result"), o.result},
        {QStringLiteral("message"), o.message},       {QStringLiteral("session"), session},
        {QStringLiteral("selected"), o.total},        {QStringLiteral("processed"), o.processed},
        {QStringLiteral("refused"), o.refused},       {QStringLiteral("log"), rows}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

QString failureJson(const QString& message) {
    const QJsonObject object{{QStringLiteral("status"), int(kRefusedOrFailed)},
                             {QStringLiteral("message"), message}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

} // namespace zbclose
