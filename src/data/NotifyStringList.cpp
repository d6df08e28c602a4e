/*
 * Keeps a list of lines and reports changes through OnChange, at once or, between BeginUpdate and
 * EndUpdate, once when the outermost pair closes.
 */
#include "data/NotifyStringList.h"

QString TNotifyStringList::Text() const {
    QString text;
    for (const QString& line : m_lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return text;
}

// Text after the last break becomes a line only if it is not empty: "a", LF, LF, "b" gives a, an
// empty line and b, while "a", LF gives just a.
void TNotifyStringList::SetText(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            continue;
        }
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            ++i;
        }
        start = i + 1;
    }
    if (start < text.size()) {
        lines << text.mid(start);
    }
    Assign(lines);
}

void TNotifyStringList::Assign(const QStringList& lines) {
    m_lines = lines;
    Changed();
}

void TNotifyStringList::Add(const QString& line) {
    m_lines << line;
    Changed();
}

void TNotifyStringList::Insert(int index, const QString& line) {
    m_lines.insert(index, line);
    Changed();
}

void TNotifyStringList::Delete(int index) {
    m_lines.removeAt(index);
    Changed();
}

void TNotifyStringList::Clear() {
    if (m_lines.isEmpty()) {
        return;
    }
    m_lines.clear();
    Changed();
}

void TNotifyStringList::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate does nothing. The pending mark is cleared before
    // OnChange runs, so a handler that opens its own update does not report the old change again.
    if (m_updateCount > 0 && --m_updateCount == 0 && m_pending) {
        m_pending = false;
        if (OnChange) {
            OnChange();
        }
    }
}

void TNotifyStringList::Changed() {
    if (m_updateCount > 0) {
        m_pending = true;
        return;
    }
    if (OnChange) {
        OnChange();
    }
}
