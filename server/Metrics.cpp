/*
 * Collects counts and call times from many threads and renders them as one monitoring text. Plain
 * counters are atomics, while the per-call histograms share a hash guarded by a mutex. recordCall
 * files each duration under an operation and method key, and text() later splits that key back
 * into labels and adds the buckets up.
 */
#include "Metrics.h"

#include <QStringList>
#include <algorithm>
#include <map>

namespace zbs {

namespace {

// The protocol's operations; anything else a client sends is counted as "unknown".
QString knownOp(const QString& op) {
    static const QStringList ops = {QStringLiteral("hello"), QStringLiteral("invoke"),
                                    QStringLiteral("open"),  QStringLiteral("execute"),
                                    QStringLiteral("apply"), QStringLiteral("close")};
    return ops.contains(op) ? op : QStringLiteral("unknown");
}

QString number(double value) {
    // Twelve significant digits print the bound 0.001 as just that, without binary rounding noise;
    // large sums are rounded likewise.
    return QString::number(value, 'g', 12);
}

// Must be written before the samples of its name, since the format expects a metric's header lines
// first.
void family(QString& out, const char* name, const char* type, const char* help) {
    out += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n")
               .arg(QLatin1String(name), QLatin1String(help), QLatin1String(type));
}

void sample(QString& out, const char* name, qint64 value) {
    out += QStringLiteral("%1 %2\n").arg(QLatin1String(name)).arg(value);
}

} // namespace

Metrics& Metrics::instance() {
    static Metrics metrics;
    return metrics;
}

void Metrics::recordCall(const QString& op, const QString& method, double seconds) {
    // The method is kept only for invoke, so other operations have one series each. The tab is
    // what text() splits on.
    const QString key =
        knownOp(op) + QLatin1Char('\t') + (op == QLatin1String("invoke") ? method : QString());
    // Finds the first bound not below the time: 0.03 s lands in the 0.05 bucket, as does exactly
    // 0.05, matching the inclusive "le" label. Beyond 300 s there is no bucket, and the call shows
    // only in the count and sum.
    const auto bucket = std::lower_bound(kBuckets.begin(), kBuckets.end(), seconds) - kBuckets.begin();
    std::lock_guard lock(m_mutex);
    Histogram& h = m_calls[key];
    if (bucket < qsizetype(kBuckets.size()))
        ++h.buckets[size_t(bucket)];
    ++h.count;
    h.sum += seconds;
}

void Metrics::closingRows(int processed, int refused) {
    // The processed argument includes the refused rows: 10 processed with 2 refused adds 8 and 2.
    m_rowsClosed += processed - refused;
    m_rowsRefused += refused;
}

QString Metrics::text() const {
    QString out;
    family(out, "zbrunal_connections", "gauge", "Open client connections.");
    sample(out, "zbrunal_connections", m_connections);
    family(out, "zbrunal_closings_running", "gauge", "Closing runs in progress.");
    sample(out, "zbrunal_closings_running", m_runningClosings);
    family(out, "zbrunal_closing_rows_total", "counter",
           "Evaluations of closing runs by outcome (processed: closed or recomputed; refused: logged).");
    out += QStringLiteral("zbrunal_closing_rows_total{outcome=\"processed\"} %1\n").arg(m_rowsClosed.load());
    out += QStringLiteral("zbrunal_closing_rows_total{outcome=\"refused\"} %1\n").arg(m_rowsRefused.load());
    family(out, "zbrunal_database_errors_total", "counter",
           "Database errors: error answers of code database and failed closing batches.");
    sample(out, "zbrunal_database_errors_total", m_databaseErrors);

    std::map<QString, Histogram> calls; // sorted, so that the text is stable
    {
        // Copying under the lock and formatting afterwards keeps recordCall from waiting while the
        // text is built. The atomics above are read one by one, so they may belong to slightly
        // different moments.
        std::lock_guard lock(m_mutex);
        for (auto it = m_calls.begin(); it != m_calls.end(); ++it)
            calls.emplace(it.key(), it.value());
    }
    family(out, "zbrunal_call_duration_seconds", "histogram", "Answered requests by operation and method.");
    for (const auto& [key, h] : calls) {
        const QString labels =
            QStringLiteral("op=\"%1\",method=\"%2\"")
                .arg(key.section(QLatin1Char('\t'), 0, 0), key.section(QLatin1Char('\t'), 1));
        quint64 cumulative = 0;
        for (size_t i = 0; i < kBuckets.size(); ++i) {
            // The format wants running totals: stored buckets 2, 0, 3 are written as 2, 2, 5.
            cumulative += h.buckets[i];
            out += QStringLiteral("zbrunal_call_duration_seconds_bucket{%1,le=\"%2\"} %3\n")
                       .arg(labels, number(kBuckets[i]))
                       .arg(cumulative);
        }
        // The total count stands in for the last bucket, so calls slower than every bound are
        // included and it agrees with the count line below.
        out += QStringLiteral("zbrunal_call_duration_seconds_bucket{%1,le=\"+Inf\"} %2\n")
                   .arg(labels)
                   .arg(h.count);
        out += QStringLiteral("zbrunal_call_duration_seconds_sum{%1} %2\n").arg(labels, number(h.sum));
        out += QStringLiteral("zbrunal_call_duration_seconds_count{%1} %2\n").arg(labels).arg(h.count);
    }
    return out;
}

} // namespace zbs
