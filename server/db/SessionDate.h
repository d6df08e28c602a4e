#pragma once
// Date constants written in a session's date format ("yyyy/mm/dd", "dd/mm/yyyy": the suite's notation, where
// m is the month), and the text a back end stores and compares date-times as.
#include "db/SqlDialect.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>

namespace zbs::db {

class SessionDate {
public:
    // An empty format means "yyyy/mm/dd". A format with parts other than d, m, y and separators (month names,
    // for instance) recognises no date at all.
    explicit SessionDate(const QString& format);

    // The date, optionally followed by a time "hh:nn" or "hh:nn:ss", when text is exactly that; else invalid.
    QDateTime parse(const QString& text) const;
    // "YYYY-MM-DD" with an optional time, the form every back end understands.
    static QDateTime parseIso(const QString& text);
    // What the back end stores for a date-time: SQLite keeps the text Qt binds for a local QDateTime
    // ("yyyy-MM-ddTHH:mm:ss.zzz"), PostgreSQL reads "yyyy-MM-dd HH:mm:ss".
    static QString storageText(const QDateTime& when, Backend backend);

private:
    QRegularExpression m_pattern;
    int m_day = 0, m_month = 0, m_year = 0; // capture numbers
    bool m_shortYear = false;
};

} // namespace zbs::db
