// Dates and date-times as a field shows them, in the session's short date format: the same text as Qt's own
// formatting gives for that pattern, whichever pattern it is.
#include "DataSetTestSupport.h"
#include "data/Field.h"
#include <QDateTime>

namespace {

struct DateText {
    const char* sessionFormat; // as the suite writes it (m for month)
    const char* qtFormat;
};

class FieldDateText : public ::testing::TestWithParam<DateText> {
protected:
    void SetUp() override { ensureWidgetsApplication(); }
    void TearDown() override { zb::Application::instance().SetShortDateFormat(QStringLiteral("dd/MM/yyyy")); }
};

TEST_P(FieldDateText, IsQtsTextOfThePattern) {
    const DateText& c = GetParam();
    zb::Application::instance().SetShortDateFormat(QString::fromLatin1(c.sessionFormat));
    const QString format = QString::fromLatin1(c.qtFormat);
    for (const QDate& date :
         {QDate(2024, 2, 29), QDate(1000, 1, 1), QDate(9999, 12, 31), QDate(999, 12, 31)}) {
        EXPECT_EQ(TField::FormatValue(date, rpc::FieldType::Date), date.toString(format));
        const QDateTime midnight(date, QTime(0, 0));
        EXPECT_EQ(TField::FormatValue(midnight, rpc::FieldType::DateTime), date.toString(format));
        const QDateTime late(date, QTime(23, 5, 9, 999));
        EXPECT_EQ(TField::FormatValue(late, rpc::FieldType::DateTime),
                  date.toString(format) + late.time().toString(QStringLiteral(" HH:mm:ss")));
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, FieldDateText,
                         ::testing::Values(DateText{"dd/mm/yyyy", "dd/MM/yyyy"},
                                           DateText{"yyyy/mm/dd", "yyyy/MM/dd"},
                                           DateText{"mm-dd-yyyy", "MM-dd-yyyy"},
                                           DateText{"yyyy.mm.dd", "yyyy.MM.dd"}, DateText{"d/m/yy", "d/M/yy"},
                                           DateText{"dd 'de' mmmm", "dd 'de' MMMM"},
                                           DateText{"yyyymmdd", "yyyyMMdd"}));

} // namespace
