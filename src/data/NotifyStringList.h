#pragma once
// A list of text lines that tells its owner when it changed, like the string lists that carry a dataset's
// SQL. Changes made between BeginUpdate and EndUpdate are reported once, at the outermost EndUpdate.
#include <QString>
#include <QStringList>
#include <functional>

class TNotifyStringList {
public:
    TNotifyStringList() = default;
    TNotifyStringList(const TNotifyStringList&) = delete;
    TNotifyStringList& operator=(const TNotifyStringList&) = delete;

    std::function<void()> OnChange;

    int Count() const { return static_cast<int>(m_lines.size()); }
    const QString& operator[](int i) const { return m_lines.at(i); }
    const QStringList& Lines() const { return m_lines; }

    // The lines joined, each one followed by a line break (as the platform's Text property reads).
    QString Text() const;
    void SetText(const QString& text); // split at CR LF, LF or CR
    void Assign(const QStringList& lines);
    void Add(const QString& line);
    void Insert(int index, const QString& line);
    void Delete(int index);
    void Clear();

    void BeginUpdate() { ++m_updateCount; }
    void EndUpdate();

private:
    void Changed();

    QStringList m_lines;
    int m_updateCount = 0;
    bool m_pending = false;
};
