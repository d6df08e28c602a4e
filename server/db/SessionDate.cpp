/*
 * Turns a session's date format into one anchored regular expression and reads date constants with
 * it. The constructor walks the format, building the pattern and noting which capture holds day,
 * month and year; parse() looks the captures up by those numbers, while parseIso() has a fixed
 * pattern. Both end in the same optional time pattern and go through combine(), so an impossible
 * date or time gives an invalid QDateTime.
 */
#include "db/SessionDate.h"

namespace zbs::db {

namespace {

// The outer groups do not capture, so hour, minute and second are captures 4, 5 and 6 after the
// three date parts.
const QString timePattern = QStringLiteral(R"((?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)?)");

QTime timeOf(const QRegularExpressionMatch& m, int first) {
    if (m.captured(first).isEmpty())
        return QTime(0, 0);
    return QTime(m.captured(first).toInt(), m.captured(first + 1).toInt(), m.captured(first + 2).toInt());
}

// Qt would replace an invalid time by midnight, so a time like "25:00" has to be refused here.
QDateTime combine(const QDate& date, const QTime& time) {
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

} // namespace

SessionDate::SessionDate(const QString& format) {
    const QString f = format.trimmed().isEmpty() ? QStringLiteral("yyyy/mm/dd") : format.trimmed().toLower();
    QString pattern = QStringLiteral("^");
    int group = 0;
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f[i];
        qsizetype run = 1;
        while (i + run < f.size() && f[i + run] == c)
            ++run;
        if (c == u'd' && run <= 2) {
            m_day = ++group;
            pattern += QStringLiteral(R"((\d{1,2}))");
        } else if (c == u'm' && run <= 2) {
            m_month = ++group;
            pattern += QStringLiteral(R"((\d{1,2}))");
        } else if (c == u'y' && (run == 2 || run == 4)) {
            m_year = ++group;
            m_shortYear = run == 2;
            pattern += run == 2 ? QStringLiteral(R"((\d{2}))") : QStringLiteral(R"((\d{4}))");
        } else if (c.isLetterOrNumber()) {
            return; // a part this reader does not know: recognise nothing
        } else {
            pattern += QRegularExpression::escape(QString(run, c));
        }
        i += run;
    }
    // A repeated part, as in "dd/dd/mm/yyyy", brings group to 4 and is refused; timeOf() relies on
    // the time starting at capture 4.
    if (m_day && m_month && m_year && group == 3)
        m_pattern = QRegularExpression(pattern + timePattern + u'$');
}

QDateTime SessionDate::parse(const QString& text) const {
    // A default-built expression is valid and matches any text, so an unrecognised format shows
    // only in the empty pattern.
    if (!m_pattern.isValid() || m_pattern.pattern().isEmpty())
        return {};
    const QRegularExpressionMatch m = m_pattern.match(text);
    if (!m.hasMatch())
        return {};
    int year = m.captured(m_year).toInt();
    // "49" becomes 2049 and "50" becomes 1950.
    if (m_shortYear)
        year += year < 50 ? 2000 : 1900;
    return combine(QDate(year, m.captured(m_month).toInt(), m.captured(m_day).toInt()), timeOf(m, 4));
}

QDateTime SessionDate::parseIso(const QString& text) {
    static const QRegularExpression iso(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2}))") + timePattern + u'$');
    const QRegularExpressionMatch m = iso.match(text);
    if (!m.hasMatch())
        return {};
    return combine(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()), timeOf(m, 4));
}

QString SessionDate::storageText(const QDateTime& when, Backend backend) {
    return backend == Backend::SQLite ? when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
                                      : when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace zbs::db
