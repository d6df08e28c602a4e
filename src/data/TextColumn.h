#pragma once
// The texts of one column of a dataset's store, appended row by row. While the column repeats a modest number
// of distinct texts (codes, names, states, as most columns of a selection do), each distinct text is kept
// once, already as a QString, and a row holds its number: reading a value shares that string instead of
// decoding and allocating one, and a repeated text costs four bytes. Once the distinct texts are many and
// seldom repeated, the column keeps every text as UTF-8 in one buffer instead.
#include <QByteArrayView>
#include <QString>
#include <vector>

class TTextColumn {
public:
    void Append(const char* utf8, qsizetype size);
    QString Text(qsizetype row) const;

private:
    quint32 Word(const char* utf8, qsizetype size);
    QByteArrayView WordBytes(quint32 word) const;
    void Grow();
    bool TooManyWords() const;
    void KeepAsBytes();

    // Distinct texts: each row's word, the words, their UTF-8 one after the other and their hashes (for
    // lookups), and an open-addressing table of word numbers plus one by hash (0: a free slot).
    std::vector<quint32> m_rowWords;
    std::vector<QString> m_words;
    std::vector<char> m_wordBytes;
    std::vector<quint32> m_wordStarts;
    std::vector<size_t> m_wordHashes;
    std::vector<quint32> m_slots;
    // Every text as UTF-8; the end of row r is m_starts[r + 1], or m_bytes.size() for the last row.
    bool m_asBytes = false;
    std::vector<char> m_bytes;
    std::vector<quint32> m_starts;
};
