#include "data/TextColumn.h"
#include "platform/core/Errors.h"
#include <QHash>
#include <algorithm>
#include <limits>

namespace {

// The distinct texts a column keeps before it asks whether they repeat enough, in number and in bytes: a
// column of distinct values gives up after this much, and no column's texts are held twice for long.
constexpr size_t kFewWords = 16384;
constexpr size_t kFewWordBytes = 1 << 20;
// A column keeps its distinct texts while each is used this many times on average.
constexpr size_t kUsesPerWord = 8;
constexpr size_t kMaxBytes = std::numeric_limits<quint32>::max() / 2;

// Seeded per process, so that texts chosen to collide cannot make a column's lookups slow.
size_t HashOf(const char* utf8, qsizetype size) {
    return qHash(QByteArrayView(utf8, size), QHashSeed::globalSeed());
}

void CheckRoom(size_t used) {
    if (used > kMaxBytes) {
        throw zb::EDatabaseError(QStringLiteral("El conjunto de datos excede el tamaño que puede guardar."));
    }
}

// Appends a text to UTF-8 bytes with an offset per text.
void AppendTo(std::vector<char>& bytes, std::vector<quint32>& starts, const char* utf8, qsizetype size) {
    CheckRoom(bytes.size());
    starts.push_back(static_cast<quint32>(bytes.size()));
    bytes.insert(bytes.end(), utf8, utf8 + size);
}

} // namespace

void TTextColumn::Append(const char* utf8, qsizetype size) {
    if (m_asBytes) {
        AppendTo(m_bytes, m_starts, utf8, size);
        return;
    }
    m_rowWords.push_back(Word(utf8, size));
    if (TooManyWords()) {
        KeepAsBytes();
    }
}

QString TTextColumn::Text(qsizetype row) const {
    const size_t r = static_cast<size_t>(row);
    if (!m_asBytes) {
        return m_words[m_rowWords[r]];
    }
    const size_t start = m_starts[r];
    const size_t end = r + 1 < m_starts.size() ? m_starts[r + 1] : m_bytes.size();
    return QString::fromUtf8(m_bytes.data() + start, static_cast<qsizetype>(end - start));
}

// The number of the text, added as a new word when the column has not met it yet.
quint32 TTextColumn::Word(const char* utf8, qsizetype size) {
    if ((m_words.size() + 1) * 2 > m_slots.size()) {
        Grow();
    }
    const size_t hash = HashOf(utf8, size);
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    for (; m_slots[i] != 0; i = (i + 1) & mask) {
        const quint32 word = m_slots[i] - 1;
        if (m_wordHashes[word] == hash && WordBytes(word) == QByteArrayView(utf8, size)) {
            return word;
        }
    }
    const quint32 word = static_cast<quint32>(m_words.size());
    AppendTo(m_wordBytes, m_wordStarts, utf8, size);
    m_wordHashes.push_back(hash);
    m_words.push_back(QString::fromUtf8(utf8, size));
    m_slots[i] = word + 1;
    return word;
}

QByteArrayView TTextColumn::WordBytes(quint32 word) const {
    const size_t start = m_wordStarts[word];
    const size_t end = word + 1 < m_wordStarts.size() ? m_wordStarts[word + 1] : m_wordBytes.size();
    return QByteArrayView(m_wordBytes.data() + start, static_cast<qsizetype>(end - start));
}

// Twice the slots (at least 64), the words placed again: the table stays at most half full.
void TTextColumn::Grow() {
    m_slots.assign(std::max<size_t>(64, m_slots.size() * 2), 0);
    const size_t mask = m_slots.size() - 1;
    for (quint32 word = 0; word < m_wordHashes.size(); ++word) {
        size_t i = m_wordHashes[word] & mask;
        while (m_slots[i] != 0) {
            i = (i + 1) & mask;
        }
        m_slots[i] = word + 1;
    }
}

bool TTextColumn::TooManyWords() const {
    const size_t words = m_words.size();
    return (words > kFewWords || m_wordBytes.size() > kFewWordBytes) &&
           words * kUsesPerWord > m_rowWords.size();
}

// From distinct texts to every text as UTF-8, row by row; built aside and swapped in, so that a column too
// large to hold as bytes stays as it was.
void TTextColumn::KeepAsBytes() {
    std::vector<char> bytes;
    std::vector<quint32> starts;
    starts.reserve(m_rowWords.size());
    for (const quint32 word : m_rowWords) {
        const QByteArrayView text = WordBytes(word);
        AppendTo(bytes, starts, text.data(), text.size());
    }
    m_bytes = std::move(bytes);
    m_starts = std::move(starts);
    m_asBytes = true;
    m_rowWords = {};
    m_words = {};
    m_wordBytes = {};
    m_wordStarts = {};
    m_wordHashes = {};
    m_slots = {};
}
