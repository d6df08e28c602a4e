// The QBE button over a client dataset against the real server on both back ends: the statements of the
// selection's examples run and answer the demo data's rows, the company filter binds every row whatever
// the user types, a failed query reports its statement, and queries never accumulate conditions.
#include "QbeTestSupport.h"
#include "data/USClientDataSet.h"
#include "data/USDCOMConnection.h"
#include "qbe/UGNDLG.h"
#include "qbe/ZDBQBE.h"
#include "support/ServerFixture.h"

#include <QCheckBox>
#include <QTableWidget>

namespace {

// Drives the button through a scripted dialog or through Kquery, then checks the statement it
// leaves in the dataset and the rows that come back. The fixture logs in, ties the button to the
// dataset and the dataset to the connection, and abrir gives both their starting statement.
// Scripts are registered before Click, because Click runs the dialog and returns only once it has
// closed. Tests change the tag, the company or the handlers on the shared button after abrir, so
// the order of those calls matters.
const QString kBase = QStringLiteral("select ES.COD_EMPR, ES.COD_EMPL, EM.NOM_EMPL, ES.FEC_COMP from "
                                     "ED_ESTDL ES, BI_EMPLE EM where EM.COD_EMPR "
                                     "= ES.COD_EMPR AND EM.COD_EMPL = ES.COD_EMPL");

class QbeOnServer : public zbtest::WithApplication, public zbtest::BackendTest {
protected:
    void SetUp() override {
        ensureQbeApplication();
        zbtest::BackendTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before the server is used.
        if (IsSkipped() || HasFailure()) {
            return;
        }
        connection.SetComputerName(server().url().toString());
        QVariant out;
        QString error;
        ASSERT_EQ(connection.Invoke(QStringLiteral("ProgramLogin"), zbtest::loginArray({}), out, error), 0)
            << error.toStdString();
        cds.SetName(QStringLiteral("QryEdEstdl"));
        cds.SetRemoteServer(&connection);
        cds.SetProviderName(QStringLiteral("DtsPEdEstdl"));
        cds.SetAutoApply(false);
        boton.SetDataset(&cds);
        boton.FCodEmpr = QStringLiteral("1");
        boton.SetTag(1);
    }

    // Inicializar comes after the open, so the button takes this statement as the base for later
    // queries; SQLOriginal gives it back even after a failed one.
    void abrir(const QString& sql) {
        cds.SetCommandText(sql);
        cds.Open();
        boton.Inicializar(false);
    }

    // Every value of a field in the open dataset.
    QStringList valores(const char* campo) {
        // Walks the cursor to the end and leaves it there. Values are trimmed so that column
        // padding does not affect comparisons.
        QStringList lista;
        for (cds.First(); !cds.Eof(); cds.Next()) {
            lista << cds.FieldByName(QLatin1String(campo))->AsString().trimmed();
        }
        return lista;
    }

    // Comparing the result with a one-element list also fails on an empty dataset, which yields an
    // empty list.
    QStringList distintos(const char* campo) {
        QStringList lista = valores(campo);
        lista.removeDuplicates();
        return lista;
    }

    zbtest::DialogScript script;
    // Members are destroyed in reverse order, so the button goes before the dataset it points to,
    // and the dataset before its connection.
    SDCOMConnection connection;
    SClientDataSet cds;
    TZSDBQbe boton;
};

TEST_P(QbeOnServer, SimpleQueryOfTheWorkedExampleAnswersTheMatchingRows) {
    abrir(kBase);
    // What the company's rows hold, read without criteria.
    boton.Kquery(QString());
    // The expected count is worked out from the rows themselves, each match adding 1, so it
    // doesn't depend on a fixed number of demo rows.
    int esperadas = 0;
    for (cds.First(); !cds.Eof(); cds.Next()) {
        esperadas +=
            cds.FieldByName(QStringLiteral("NOM_EMPL"))->AsString().startsWith(QStringLiteral("JUAN")) &&
            cds.FieldByName(QStringLiteral("FEC_COMP"))->AsDateTime().date() >= QDate(2020, 1, 1);
    }
    // With no matching rows, the count and the name loop below would pass without proving
    // anything.
    ASSERT_GT(esperadas, 0);

    script.onDialog([](TZQBE& d) {
        zbtest::typeCriterion(d, QStringLiteral("EM.NOM_EMPL"), QStringLiteral("JUAN%"));
        zbtest::typeCriterion(d, QStringLiteral("ES.FEC_COMP"), QStringLiteral(">= '2020/01/01'"));
        zbtest::selectRow(d, QStringLiteral("EM.NOM_EMPL"));
        d.BtnOrdenar()->click();
        d.BtnAceptar()->click();
    });
    boton.Click();

    // JUAN% has no operator and becomes a like with quotes added, while >= '2020/01/01' is kept as
    // typed. Each criterion gets its own parentheses, and the sort on the selected row goes last.
    EXPECT_EQ(
        cds.CommandText().trimmed().toStdString(),
        (kBase + QStringLiteral(" AND ES.COD_EMPR = 1 and (EM.NOM_EMPL like 'JUAN%') and (ES.FEC_COMP >= "
                                "'2020/01/01') order by EM.NOM_EMPL ASC"))
            .toStdString());
    ASSERT_TRUE(cds.Active());
    EXPECT_EQ(cds.RecordCount(), esperadas);
    for (const QString& nombre : valores("NOM_EMPL")) {
        EXPECT_TRUE(nombre.startsWith(QStringLiteral("JUAN"))) << nombre.toStdString();
    }
    // The criterion stays with its field after the query. NOM_EMPL is the third column selected
    // but sits at index 1, because COD_EMPR is left out of the list.
    EXPECT_EQ(boton.Campos().at(1).Expresion, QStringLiteral("JUAN%"));
}

TEST_P(QbeOnServer, CriteriaNeverEscapeTheCompanyFilter) {
    abrir(kBase);
    script.onDialog([](TZQBE& d) {
        // The opening parenthesis of EXPR closes before the end of the text, which would leave the
        // OR outside the criterion.
        zbtest::typeCriterion(d, QStringLiteral("ES.COD_EMPL"), QStringLiteral("EXPR(1=1) OR (1=1)"));
        d.BtnAceptar()->click();
        // Refused with a message: the dialog stays open, and the user cancels.
        EXPECT_TRUE(d.isVisible() || d.result() != QDialog::Accepted);
        // Wrapped by the button this would read (ES.COD_EMPL = 1) OR (1=1). AND binds tighter than
        // OR, so the company condition would no longer limit the rows.
        zbtest::typeCriterion(d, QStringLiteral("ES.COD_EMPL"), QStringLiteral("= 1) OR (1=1"));
        d.BtnAceptar()->click();
        d.BtnCancelar()->click();
    });
    boton.Click();
    // One message for each refused text; the cancel adds none.
    ASSERT_EQ(script.messages().size(), 2);
    EXPECT_TRUE(script.messages().at(0).contains(QStringLiteral("COD_EMPL")))
        << script.messages().at(0).toStdString();
    EXPECT_EQ(cds.CommandText().trimmed(), kBase);

    // An OR inside one expression is the user's own condition, still bound by the company.
    script.onDialog([](TZQBE& d) {
        zbtest::typeCriterion(d, QStringLiteral("ES.COD_EMPL"), QStringLiteral("EXPR(1=1 OR 1=1)"));
        d.BtnAceptar()->click();
    });
    boton.Click();
    ASSERT_TRUE(cds.Active());
    ASSERT_GT(cds.RecordCount(), 0);
    EXPECT_EQ(distintos("COD_EMPR"), QStringList{QStringLiteral("1")});
}

TEST_P(QbeOnServer, AFailedQueryReportsItsStatementAndTheNextStartsClean) {
    abrir(kBase);
    try {
        // The column doesn't exist, so the server rejects the statement and Kquery throws.
        boton.Kquery(QStringLiteral(" and (ES.NO_EXISTE = 1)"));
        FAIL() << "the query ran";
    } catch (const zb::Exception& e) {
        const QString fallida = kBase + QStringLiteral(" AND ES.COD_EMPR = 1 and (ES.NO_EXISTE = 1)");
        // Only the end of the message is compared, which leaves the wording of the database error
        // free.
        EXPECT_TRUE(e.message().trimmed().endsWith(QStringLiteral("\rCriterio de Busqueda :\r") + fallida))
            << e.message().toStdString();
        EXPECT_EQ(boton.MensajeError(), e.message());
    }
    EXPECT_FALSE(cds.Active());
    EXPECT_EQ(boton.SQLOriginal().trimmed(), kBase);

    // Two queries in a row: if the second were built on the first one's text, it would ask for ANA
    // and LUIS at once and find nothing.
    boton.Kquery(QStringLiteral(" and (EM.NOM_EMPL like 'ANA%')"));
    boton.Kquery(QStringLiteral(" and (EM.NOM_EMPL like 'LUIS%')"));
    EXPECT_EQ(cds.CommandText().trimmed(),
              kBase + QStringLiteral(" AND ES.COD_EMPR = 1 and (EM.NOM_EMPL like 'LUIS%')"));
    ASSERT_GT(cds.RecordCount(), 0);
    for (const QString& nombre : valores("NOM_EMPL")) {
        EXPECT_EQ(nombre, QStringLiteral("LUIS"));
    }

    // A condition that matches nothing still opens the dataset, which tells an empty answer from a
    // failed one.
    boton.Kquery(QStringLiteral(" And  1=0"));
    EXPECT_TRUE(cds.Active());
    EXPECT_EQ(cds.RecordCount(), 0);
}

TEST_P(QbeOnServer, JoinedQueryOfTheWorkedExampleAnswersTheContractsRows) {
    abrir(QStringLiteral("SELECT ES.COD_EMPL, ES.FEC_COMP FROM ED_ESTDL ES"));
    boton.SetTag(0);
    boton.SetPermiteFiltro(true);
    script.onDialog([](TZQBE& d) {
        d.CBIndActi(QChar(u'A'))->setChecked(true);
        d.CBIndActi(QChar(u'I'))->setChecked(true);
        d.CBAdicContr()->setChecked(true);
        d.SGAdicContr()->item(0, 1)->setText(QStringLiteral("GER%"));
        d.BtnAceptar2()->click();
    });
    boton.Click();
    // The column list is replaced by ES.*, which is why COD_EMPR can be read below although the
    // original select omits it. The company condition appears both outside and inside the
    // subquery, since IN matches on the employee code alone.
    EXPECT_TRUE(cds.CommandText().trimmed().startsWith(QStringLiteral(
        "SELECT ES.*  FROM ED_ESTDL ES  WHERE ES.COD_EMPR =1 AND ES.COD_EMPL IN ( SELECT DISTINCT "
        "ES.COD_EMPL FROM ED_ESTDL ES, NM_CONTR  WHERE ES.COD_EMPR =1  AND ")))
        << cds.CommandText().trimmed().toStdString();
    ASSERT_TRUE(cds.Active());
    ASSERT_GT(cds.RecordCount(), 0);
    // The one general manager of company 1 is its first employee, with an active contract.
    EXPECT_EQ(distintos("COD_EMPL"), QStringList{QStringLiteral("1000001")});
    EXPECT_EQ(distintos("COD_EMPR"), QStringList{QStringLiteral("1")});
    EXPECT_EQ(boton.Filtros().FStValorIndicador, QStringLiteral("AI"));
}

TEST_P(QbeOnServer, WithoutACompanyTheCriteriaOpenTheWhereClause) {
    abrir(QStringLiteral("SELECT COD_EMPR, COD_EMPL, FEC_COMP FROM ED_ESTDL"));
    // Company 0 adds no company condition, so the first criterion must open the clause with where
    // instead of and.
    boton.FCodEmpr = QStringLiteral("0");
    boton.SetTag(0);
    ASSERT_EQ(boton.Campos().size(), 2); // COD_EMPR is offered only when refreshing
    EXPECT_EQ(boton.Campos().at(0).Campo, QStringLiteral("COD_EMPL"));
    script.onDialog([](TZQBE& d) {
        zbtest::typeCriterion(d, QStringLiteral("COD_EMPL"), QStringLiteral("2000003"));
        d.BtnAceptar()->click();
    });
    boton.Click();
    // The bare column is qualified with its table name, and the number is compared with = and no
    // quotes.
    EXPECT_EQ(cds.CommandText().trimmed().toStdString(),
              "SELECT COD_EMPR, COD_EMPL, FEC_COMP FROM ED_ESTDL where  (ED_ESTDL.COD_EMPL=2000003)");
    ASSERT_TRUE(cds.Active());
    ASSERT_GT(cds.RecordCount(), 0);
    // A row of company 2 shows that the login's company no longer limits the query.
    EXPECT_EQ(distintos("COD_EMPR"), QStringList{QStringLiteral("2")});
}

TEST_P(QbeOnServer, AnOwnerThatRefusesOrAUserWhoCancelsLeavesTheDatasetAsItWas) {
    abrir(kBase);
    const int filas = cds.RecordCount();
    // OnClick runs before the dialog is created, so its exception leaves Click with no dialog
    // shown.
    boton.OnClick = [] { throw zb::Exception(QStringLiteral("Debe seleccionar un motivo de cierre.")); };
    EXPECT_THROW(boton.Click(), zb::Exception);
    EXPECT_TRUE(script.dialogs().modalDialogs().isEmpty());
    // Without this reset the second click would throw as well.
    boton.OnClick = nullptr;
    script.onDialog([](TZQBE& d) {
        zbtest::typeCriterion(d, QStringLiteral("EM.NOM_EMPL"), QStringLiteral("ANA%"));
        d.BtnCancelar()->click();
    });
    boton.Click();
    EXPECT_EQ(script.dialogs().modalDialogs().size(), 1);
    EXPECT_TRUE(cds.Active());
    EXPECT_EQ(cds.RecordCount(), filas);
    EXPECT_EQ(cds.CommandText().trimmed(), kBase);
}

// An owner may open the user's query elsewhere (off the interface thread): the click leaves the open to it
// with the statement built; a query a program runs is opened by the button itself.
TEST_P(QbeOnServer, AnOwnerOpensTheUsersQueryAndTheButtonAProgramsOne) {
    abrir(kBase);
    int abiertas = 0;
    boton.OnAbrir = [&] { ++abiertas; };
    boton.Kquery(QStringLiteral(" And  1=0"));
    // Kquery opens the dataset itself and does not call OnAbrir.
    EXPECT_EQ(abiertas, 0);
    EXPECT_TRUE(cds.Active());
    script.onDialog([](TZQBE& d) {
        zbtest::typeCriterion(d, QStringLiteral("EM.NOM_EMPL"), QStringLiteral("ANA%"));
        d.BtnAceptar()->click();
    });
    boton.Click();
    EXPECT_EQ(abiertas, 1);
    // The handler only counts, so the dataset stays closed with the new statement ready in it.
    EXPECT_FALSE(cds.Active());
    EXPECT_TRUE(cds.CommandText().contains(QStringLiteral("(EM.NOM_EMPL like 'ANA%')")))
        << cds.CommandText().toStdString();
    // An owner that opens the query itself gets its failure text from here, ending in the
    // statement that was tried.
    EXPECT_TRUE(
        boton.ErrorDeConsulta(QStringLiteral("falla")).endsWith(QStringLiteral("\r") + cds.CommandText()));
    boton.Kquery(QStringLiteral(" And  1=0"));
    EXPECT_EQ(abiertas, 1);
    EXPECT_TRUE(cds.Active());
}

// Runs each test once per back end in kBackends, with backendName supplying the suffix of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Backends, QbeOnServer, zbtest::kBackends, zbtest::backendName);

} // namespace
