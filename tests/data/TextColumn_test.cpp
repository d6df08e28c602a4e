// A column of texts gives every row back exactly, whether it keeps its distinct texts once or every text as
// bytes, and across the change from the first to the second.
#include "data/TextColumn.h"
#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct TextsCase {
    const char* name;
    int rows;
    int distinct; // texts repeat with this period (rows: all distinct)
    int width;    // extra characters after the number, to make the texts long
};

class TextColumnTest : public ::testing::TestWithParam<TextsCase> {};

QString TextOf(int i, int period, int width) {
    if (i % 7 == 3) {
        return QString(); // an empty text among the others
    }
    return QStringLiteral("Ñandú %1 日本").arg(i % period) + QString(width, QLatin1Char('x'));
}

TEST_P(TextColumnTest, EveryRowComesBackAsAppended) {
    const TextsCase& c = GetParam();
    TTextColumn column;
    QStringList expected;
    for (int i = 0; i < c.rows; ++i) {
        expected << TextOf(i, c.distinct, c.width);
        const QByteArray utf8 = expected.back().toUtf8();
        column.Append(utf8.constData(), utf8.size());
        // Rows already there read the same after every later append (and a change of how they are kept).
        if (i % 4099 == 0) {
            for (int k = 0; k <= i; k += 97) {
                ASSERT_EQ(column.Text(k), expected[k]) << "row " << k << " after " << i;
            }
        }
    }
    for (int i = 0; i < c.rows; ++i) {
        ASSERT_EQ(column.Text(i), expected[i]) << "row " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TextColumnTest,
                         ::testing::Values(TextsCase{"fewRepeated", 50000, 37, 0},
                                           TextsCase{"allDistinct", 50000, 50000, 0},
                                           TextsCase{"manyRepeatedOften", 200000, 20000, 0},
                                           TextsCase{"longDistinct", 3000, 3000, 2000},
                                           TextsCase{"one", 1, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
