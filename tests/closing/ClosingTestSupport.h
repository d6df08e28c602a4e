#pragma once
// What the closing form and worker tests share: reading the counter texts "N de M" seen during a run.
#include <QLatin1Char>
#include <QStringList>

namespace closingtest {

// How many of the counter texts seen show a run part way: more than none processed, fewer than total.
inline int partWay(const QStringList& seen, int total) {
    int between = 0;
    for (const QString& text : seen) {
        const int processed = text.section(QLatin1Char(' '), 0, 0).toInt();
        between += processed > 0 && processed < total ? 1 : 0;
    }
    return between;
}

} // namespace closingtest
