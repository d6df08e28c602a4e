/*
 * Checks how the session module turns raw load arguments into its fields. Two table-driven suites
 * call the static helpers directly: one reduces a filter text to its AND clause, the other cuts a
 * version and date pair at the semicolon. The plain tests then go through AsignarArgumentos with a
 * common argument set and look at the public fields it fills, the fixed server identities
 * included. Limpiar is tried on an object that was loaded first. Each test builds its own
 * TSesionModulo, so no state passes between them.
 */
#include "platform/USesionModulo.h"
#include <gtest/gtest.h>

namespace {

struct FilterCase {
    // Becomes the suffix of the test's name through the generator at the end of the suite, so it
    // must be unique in the list and hold only letters, digits and underscores.
    const char* name;
    QString filter;
    QString expected;
};

class FilterExtraction : public testing::TestWithParam<FilterCase> {};

// A quoted piece is taken whole and loses its quotes; outside quotes a token ends at a blank. The
// match looks only at how a token begins, in either letter case, so ANDREA counts as well.
TEST_P(FilterExtraction, KeepsTheFirstAndToken) {
    EXPECT_EQ(TSesionModulo::ExtraerFiltro(GetParam().filter), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterExtraction,
    testing::Values(
        FilterCase{"QuotedClauseBetweenWords", QStringLiteral("uno \"AND COD_EMPL = 5\" dos"),
                   QStringLiteral("AND COD_EMPL = 5")},
        FilterCase{"ThreePlainWords", QStringLiteral("uno dos tres"), QString()},
        FilterCase{"LowerCaseAndWord", QStringLiteral("and uno dos"), QStringLiteral("and")},
        FilterCase{"FirstOfTwoClausesWins", QStringLiteral("\"AND A = 1\" \"AND B = 2\""),
                   QStringLiteral("AND A = 1")},
        FilterCase{"AnyWordBeginningWithAnd", QStringLiteral("x ANDREA y"), QStringLiteral("ANDREA")},
        FilterCase{"QuotedClauseKeepsInnerBlanks", QStringLiteral("  \"AND  NOM_EMPL LIKE 'A%'\"  "),
                   QStringLiteral("AND  NOM_EMPL LIKE 'A%'")},
        FilterCase{"SurroundingControlCharacters", QStringLiteral(" \"AND X = 1\"\r\n\t"),
                   QStringLiteral("AND X = 1")},
        FilterCase{"UnterminatedQuoteKeepsTheClause", QStringLiteral("\"AND X = 1"),
                   QStringLiteral("AND X = 1")},
        FilterCase{"SingleLastWord", QStringLiteral("AND"), QStringLiteral("AND")}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

struct SplitCase {
    const char* name;
    QString text;
    QString version;
    QString date;
};

class VersionDateSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(VersionDateSplit, TakesTheFirstTwoParts) {
    // Both outputs start with a leftover value to prove that a missing part clears them: "5.2.1"
    // has no semicolon, yet date must go from "old" to empty.
    QString version = QStringLiteral("old");
    QString date = QStringLiteral("old");
    TSesionModulo::SepararVersionFecha(GetParam().text, version, date);
    EXPECT_EQ(version, GetParam().version);
    EXPECT_EQ(date, GetParam().date);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionDateSplit,
    testing::Values(SplitCase{"VersionAndDate", QStringLiteral("5.2.1;15/03/2024"), QStringLiteral("5.2.1"),
                              QStringLiteral("15/03/2024")},
                    SplitCase{"VersionOnly", QStringLiteral("5.2.1"), QStringLiteral("5.2.1"), QString()},
                    SplitCase{"ThirdPartDropped", QStringLiteral("a;b;c"), QStringLiteral("a"),
                              QStringLiteral("b")},
                    SplitCase{"EmptyText", QString(), QString(), QString()},
                    SplitCase{"OnlySeparator", QStringLiteral(";"), QString(), QString()}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TArgumentosCarga Arguments(const QString& filter) {
    return {QStringLiteral("WS"),
            QStringLiteral("param"),
            QStringLiteral("srv:1"),
            QStringLiteral("ZELVAR"),
            QStringLiteral("secreto"),
            QStringLiteral("1CSSSSSNNNN"),
            filter,
            QStringLiteral("1.0;01/02/2024")};
}

TEST(SesionModulo, StoresEveryArgumentAndTheServerIdentities) {
    TSesionModulo s;
    s.AsignarArgumentos(Arguments(QStringLiteral("x \"AND A = 1\"")));
    EXPECT_EQ(s.gStProtocolo, u"WS");
    EXPECT_EQ(s.gStParamLogin, u"param");
    EXPECT_EQ(s.gStServidorApp, u"srv:1");
    EXPECT_EQ(s.gStUsuarioHost, u"ZELVAR");
    EXPECT_EQ(s.gStCredencialHost, u"secreto");
    EXPECT_EQ(s.gStPerfilHost, u"1CSSSSSNNNN");
    EXPECT_EQ(s.gStFiltroHost, u"AND A = 1");
    EXPECT_EQ(s.gStVersionCliente, u"1.0");
    EXPECT_EQ(s.gStFechaCliente, u"01/02/2024");
    EXPECT_EQ(s.gStServerGUID, u"{9DF9D015-3D33-3C30-C7E9-BE7331E683D4}");
    EXPECT_EQ(s.gStServerName, u"ZBrunal.ZBrunalDmr");
    EXPECT_EQ(s.gStServerGUIDNet, u"{DB885775-CB34-9C92-E173-E7276168CC7E}");
    EXPECT_EQ(s.gStServerNameNet, u"ZBrunalBD.ZBrunal");
    EXPECT_EQ(s.gStPublicKeyToken, u"9c2d81bb40f7a3d2");
    // Values the load does not write stay empty.
    EXPECT_TRUE(s.gStCodUsuario.isEmpty());
    EXPECT_TRUE(s.gStCredencial.isEmpty());
}

// ExtraerFiltro gives an empty string for text without an AND token, so three blanks coming
// through unchanged show that the load stores a blank filter as it came.
TEST(SesionModulo, BlankFilterIsKeptUnreduced) {
    TSesionModulo s;
    s.AsignarArgumentos(Arguments(QStringLiteral("   ")));
    EXPECT_EQ(s.gStFiltroHost, u"   ");
}

TEST(SesionModulo, LimpiarForgetsTheCredential) {
    TSesionModulo s;
    s.AsignarArgumentos(Arguments(QString()));
    // The load leaves this field and the flag list empty. They are filled by hand so that the
    // checks after Limpiar can fail if it forgets them.
    s.gStCredencial = s.gStCredencialHost;
    s.gSlDigiflags << QStringLiteral("Z0000017");
    s.Limpiar();
    EXPECT_TRUE(s.gStCredencialHost.isEmpty());
    EXPECT_TRUE(s.gStCredencial.isEmpty());
    EXPECT_TRUE(s.gStServerGUIDNet.isEmpty());
    EXPECT_TRUE(s.gSlDigiflags.isEmpty());
}

} // namespace
