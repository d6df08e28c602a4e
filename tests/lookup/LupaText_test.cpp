// Where the lookup guard puts its check condition in a statement: right after the statement's own WHERE,
// with the statement's condition in parentheses up to the end of the WHERE clause; a WHERE of its own when
// the statement has none.
#include "lookup/LupaText.h"
#include <gtest/gtest.h>

namespace {

// The value is a named parameter, so the text typed by the user does not become part of the
// statement.
const QString kCondicion = QStringLiteral("COD_MAUS = :PST_VALOR_LUPA");

// Statements are kept as lists of lines because where the lines break is part of the expected
// result.
struct Caso {
    const char* nombre;
    QStringList sql;
    QStringList esperado;
};

// Parentheses matter because AND binds tighter than OR. For "WHERE A = 1 OR B = 2", adding the
// condition without them would accept any row with B = 2. Only words at the statement's own level
// count: those within subqueries, quotes, comments or longer names are passed over. After a
// trailing "--" comment the closing parenthesis needs a line of its own, or it would be commented
// out.
const Caso kCasos[] = {
    {"no WHERE: a new last line",
     {"SELECT COD_MAUS, NOM_MAUS", "FROM NM_MAUSE"},
     {"SELECT COD_MAUS, NOM_MAUS", "FROM NM_MAUSE", "WHERE COD_MAUS = :PST_VALOR_LUPA"}},
    {"WHERE on the second line: ahead of its conditions",
     {"SELECT COD_MAUS FROM NM_MAUSE", "where COD_EMPR = 1", "AND NOM_MAUS IS NOT NULL"},
     {"SELECT COD_MAUS FROM NM_MAUSE", "where COD_MAUS = :PST_VALOR_LUPA and ( COD_EMPR = 1",
      "AND NOM_MAUS IS NOT NULL)"}},
    {"a top-level OR stays inside the parentheses",
     {"SELECT COD_MAUS FROM NM_MAUSE WHERE COD_MAUS = 'NOV01' OR COD_MAUS = 'NOV02'"},
     {"SELECT COD_MAUS FROM NM_MAUSE WHERE COD_MAUS = :PST_VALOR_LUPA and ( COD_MAUS = 'NOV01' OR COD_MAUS = "
      "'NOV02')"}},
    {"the clause ends before ORDER BY",
     {"SELECT COD_MAUS FROM NM_MAUSE WHERE A = 1 OR B = 2 ORDER BY COD_MAUS"},
     {"SELECT COD_MAUS FROM NM_MAUSE WHERE COD_MAUS = :PST_VALOR_LUPA and ( A = 1 OR B = 2 ) ORDER BY "
      "COD_MAUS"}},
    {"the clause ends before a GROUP BY on a later line",
     {"SELECT COD_MAUS FROM NM_MAUSE WHERE A = 1 OR B = 2", "group by COD_MAUS", "order by 1"},
     {"SELECT COD_MAUS FROM NM_MAUSE WHERE COD_MAUS = :PST_VALOR_LUPA and ( A = 1 OR B = 2",
      ") group by COD_MAUS", "order by 1"}},
    {"a WHERE inside a subquery of the select list is not the statement's",
     {"SELECT (SELECT MAX(X) FROM T WHERE T.K = M.K) FROM NM_MAUSE M WHERE M.COD_EMPR = 1"},
     {"SELECT (SELECT MAX(X) FROM T WHERE T.K = M.K) FROM NM_MAUSE M WHERE COD_MAUS = :PST_VALOR_LUPA and ( "
      "M.COD_EMPR = 1)"}},
    {"a subquery's ORDER BY inside the clause does not end it",
     {"SELECT K FROM T WHERE K IN (SELECT K FROM U ORDER BY K) OR K = 0"},
     {"SELECT K FROM T WHERE COD_MAUS = :PST_VALOR_LUPA and ( K IN (SELECT K FROM U ORDER BY K) OR K = 0)"}},
    {"words in quotes and comments are not keywords",
     {"SELECT K FROM T /* where */ WHERE N = 'x order by y' OR N = \"GROUP\" -- order by", "AND 1 = 1"},
     {"SELECT K FROM T /* where */ WHERE COD_MAUS = :PST_VALOR_LUPA and ( N = 'x order by y' OR N = "
      "\"GROUP\" "
      "-- order by",
      "AND 1 = 1)"}},
    {"a comment on the last line does not swallow the closing parenthesis",
     {"SELECT K FROM T WHERE A = 1 OR B = 2 -- the list"},
     {"SELECT K FROM T WHERE COD_MAUS = :PST_VALOR_LUPA and ( A = 1 OR B = 2 -- the list", ")"}},
    {"a column whose name contains WHERE is not the keyword",
     {"SELECT NOWHERE FROM T"},
     {"SELECT NOWHERE FROM T", "WHERE COD_MAUS = :PST_VALOR_LUPA"}},
    {"no WHERE but an ORDER BY: the WHERE goes before it",
     {"SELECT COD_MAUS FROM NM_MAUSE ORDER BY 1"},
     {"SELECT COD_MAUS FROM NM_MAUSE WHERE COD_MAUS = :PST_VALOR_LUPA ORDER BY 1"}},
};

// GoogleTest finds this overload through the argument's type and shows the case's name in a
// failure instead of the raw bytes of the struct.
void PrintTo(const Caso& c, std::ostream* os) {
    *os << c.nombre;
}

class ConsultaValidacion : public ::testing::TestWithParam<Caso> {};

// Both sides are joined with line breaks, so a parenthesis or a WHERE on the wrong line fails even
// when the words are right.
TEST_P(ConsultaValidacion, PlacesTheCondition) {
    const Caso& c = GetParam();
    EXPECT_EQ(lupa::ConsultaValidacion(c.sql, kCondicion).join(QLatin1Char('\n')).toStdString(),
              c.esperado.join(QLatin1Char('\n')).toStdString())
        << c.nombre;
}

// The cases are numbered from their index, case0 onwards, because GoogleTest accepts only letters,
// digits and underscores in these names and the descriptions contain spaces.
INSTANTIATE_TEST_SUITE_P(Statements, ConsultaValidacion, ::testing::ValuesIn(kCasos),
                         [](const ::testing::TestParamInfo<Caso>& info) {
                             return "case" + std::to_string(info.index);
                         });

// Both parts are trimmed before they are joined, so an alias made only of blanks counts as none
// and no stray period is left. " M " with COD_MAUS gives M.COD_MAUS.
TEST(ColumnaClave, AliasAndPeriodOnlyWhenThereIsAnAlias) {
    EXPECT_EQ(lupa::ColumnaClave(QString(), QStringLiteral(" COD_MAUS ")), QStringLiteral("COD_MAUS"));
    EXPECT_EQ(lupa::ColumnaClave(QStringLiteral("  "), QStringLiteral("COD_MAUS")),
              QStringLiteral("COD_MAUS"));
    EXPECT_EQ(lupa::ColumnaClave(QStringLiteral(" M "), QStringLiteral("COD_MAUS")),
              QStringLiteral("M.COD_MAUS"));
}

} // namespace
