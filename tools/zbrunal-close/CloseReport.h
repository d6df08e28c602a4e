#pragma once
// What zbrunal-close shows: the progress (a bar redrawn in place on a terminal, plain lines otherwise) and
// the outcome with the run's log rows, as text or as one JSON object.
#include "CloseSession.h"

#include <QElapsedTimer>
#include <QTextStream>

namespace zbclose {

// The bar's line, without its carriage return: step, bar, done/total, percent, rate and time left.
QString progressBar(const Progress& progress, double secondsSinceStart, int columns);

class ProgressView {
public:
    ProgressView(QTextStream& out, bool terminal, int columns);
    void show(const Progress& progress);
    void finish();

private:
    QTextStream& m_out;
    bool m_terminal;
    int m_columns;
    QElapsedTimer m_started;
    QElapsedTimer m_lastLine;
    int m_lastProcessed = -1;
    bool m_drawn = false;
};

// The exit status of an outcome.
Status statusOf(const Outcome& outcome);
QString outcomeText(const Outcome& outcome, const QList<LogRow>& log);
QString outcomeJson(const Outcome& outcome, const QList<LogRow>& log, int session);
QString failureJson(const QString& message);

} // namespace zbclose
