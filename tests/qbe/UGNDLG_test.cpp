// The QBE dialog driven as a user drives it: criteria typed, operators from the list and the popup, dates
// from the calendar, ordering, the compulsory rule, the question before querying everything, accept and
// cancel, and the saved queries of the owning form.
#include "QbeTestSupport.h"
#include "controls/UDateInfo.h"
#include "controls/ZsCmCod.h"
#include "controls/ZsFecha.h"
#include "platform/core/IniFile.h"
#include "platform/core/SuiteFolder.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every argument of the dialog's entry point, with the button's usual values.
struct Llamada {
    bool biEmple = false;
    bool nmContr = false;
    bool permiteFiltro = false;
    QString tabla = QStringLiteral("ES");
    bool contr = false;
    bool emple = false;
    QStringList contrato = QStringList(20, QString());
    QStringList empleado = QStringList(8, QString());
    QString indicador;
    QList<TCampoQBE> campos = {
        {QStringLiteral("EM.NOM_EMPL"), QStringLiteral("Nombre"), QStringLiteral("S"), QString()},
        {QStringLiteral("ES.COD_EMPL"), QStringLiteral("Empleado"), QStringLiteral("I"), QString()},
        {QStringLiteral("ES.FEC_COMP"), QStringLiteral("Fecha Compromiso"), QStringLiteral("D"), QString()}};
    short where = 0;
    QString sql;
    bool restringir = false;
    QString formato = QStringLiteral("yyyy/mm/dd");

    bool operator()(TZQBE& d) {
        QStringList& c = contrato;
        QStringList& e = empleado;
        return d.FboGn_LlamarQBE(biEmple, nmContr, permiteFiltro, tabla, contr, emple, c[0], c[1], c[2], c[3],
                                 c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13], c[14], c[15],
                                 c[16], c[17], c[18], c[19], e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7],
                                 indicador, campos, static_cast<short>(campos.size()), where, sql, restringir,
                                 false, formato);
    }
};

class Dialogo : public zbtest::WithApplication, public ::testing::Test {
protected:
    Dialogo() : suite(std::make_unique<zb::SuiteFolder>(raiz.path())) { ensureQbeApplication(); }

    QString carpeta() const { return QDir(raiz.path()).filePath(QStringLiteral("Consultas/QDialog")); }

    QTemporaryDir raiz;
    zb::ScopedService<zb::SuiteFolder> suite;
    zbtest::DialogScript script;
    QDialog owner;
    TZQBE dialogo{&owner};
    Llamada llamada;
};

const QString kNombre = QStringLiteral("EM.NOM_EMPL");
const QString kEmpleado = QStringLiteral("ES.COD_EMPL");
const QString kFecha = QStringLiteral("ES.FEC_COMP");

TEST_F(Dialogo, TypedCriteriaAndOperatorsBecomeTheCriteriaText) {
    script.onDialog([](TZQBE& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("ZELVAR QBE - Query by Example Ver 18.0.1.1"));
        EXPECT_EQ(zbtest::criterion(d, kFecha), QStringLiteral("yyyy/mm/dd"));
        zbtest::selectRow(d, kEmpleado);
        emit d.ZsCmbCodigo1()->activated(8);
        EXPECT_EQ(zbtest::criterion(d, kEmpleado), QStringLiteral("IN ( ) "));
        zbtest::typeCriterion(d, kEmpleado, QStringLiteral("IN (1000001,1000002)"));
        zbtest::selectRow(d, kNombre);
        zbtest::typeCriterion(d, kNombre, QStringLiteral("JUAN%"));
        QAction* y = d.PppMnExpresiones()->findChild<QAction*>(QStringLiteral("xyANDxz1"));
        ASSERT_NE(y, nullptr);
        y->trigger();
        EXPECT_EQ(zbtest::criterion(d, kNombre), QStringLiteral("JUAN% and "));
        zbtest::typeCriterion(d, kNombre, QStringLiteral("JUAN%"));
        // A double click on the expression appends the column, to write x = y or x = z.
        emit d.StringGrid1()->cellDoubleClicked(zbtest::rowOf(d, kNombre), 1);
        EXPECT_EQ(zbtest::criterion(d, kNombre), QStringLiteral("JUAN%EM.NOM_EMPL"));
        zbtest::typeCriterion(d, kNombre, QStringLiteral("JUAN%"));
        d.BtnAceptar()->click();
    });
    ASSERT_TRUE(llamada(dialogo));
    EXPECT_EQ(llamada.sql.toStdString(),
              " and (EM.NOM_EMPL like 'JUAN%') and (ES.COD_EMPL IN (1000001,1000002))");
    EXPECT_EQ(llamada.campos.at(0).Expresion, QStringLiteral("JUAN%"));
    EXPECT_EQ(llamada.campos.at(2).Expresion, QStringLiteral("yyyy/mm/dd"));
    EXPECT_TRUE(script.messages().isEmpty());
}

TEST_F(Dialogo, TheCalendarWritesTheDateInTheChosenFormat) {
    auto calendario = [this](QDate fecha) {
        script.dialogs().onModal([fecha](QDialog& d) {
            auto* c = qobject_cast<TZelvarDate*>(&d);
            EXPECT_NE(c, nullptr);
            c->MnthClndrZelvar()->setSelectedDate(fecha);
            c->BtnAceptar()->click();
            return c->result();
        });
    };
    script.onDialog([&](TZQBE& d) {
        const int fila = zbtest::rowOf(d, kFecha);
        calendario(QDate(2020, 3, 15));
        emit d.StringGrid1()->cellDoubleClicked(fila, 2);
        EXPECT_EQ(zbtest::criterion(d, kFecha), QStringLiteral("2020/03/15"));
        zbtest::typeCriterion(d, kFecha, QStringLiteral(">="));
        d.FormatoFecha()->actions().at(3)->trigger(); // yyyy-mm-dd
        calendario(QDate(2021, 1, 2));
        emit d.StringGrid1()->cellDoubleClicked(fila, 2);
        EXPECT_EQ(zbtest::criterion(d, kFecha), QStringLiteral(">= '2021-01-02'"));
        // A calendar closed with its cross changes nothing.
        script.dialogs().onModal([](QDialog& c) {
            qobject_cast<TZelvarDate*>(&c)->BtnCerrar()->click();
            return c.result();
        });
        emit d.StringGrid1()->cellDoubleClicked(fila, 2);
        EXPECT_EQ(d.ZsFchQBE()->Fecha(), QStringLiteral("Unknown"));
        EXPECT_EQ(zbtest::criterion(d, kFecha), QStringLiteral(">= '2021-01-02'"));
        d.BtnAceptar()->click();
    });
    ASSERT_TRUE(llamada(dialogo));
    EXPECT_EQ(llamada.sql.toStdString(), " and (ES.FEC_COMP >= '2021-01-02')");
    EXPECT_EQ(dialogo.FormatoFechaQBE(), QStringLiteral("yyyy-mm-dd"));
}

TEST_F(Dialogo, SearchClearAndTheEnterKey) {
    script.onDialog([](TZQBE& d) {
        d.Edit1()->setText(QStringLiteral("compro"));
        EXPECT_EQ(d.StringGrid1()->currentRow(), zbtest::rowOf(d, kFecha));
        EXPECT_EQ(d.StringGrid1()->currentColumn(), 1);
        d.Edit1()->setText(QStringLiteral("nada de esto"));
        EXPECT_EQ(d.StringGrid1()->currentRow(), zbtest::rowOf(d, kFecha));
        zbtest::typeCriterion(d, kNombre, QStringLiteral("X%"));
        zbtest::typeCriterion(d, kFecha, QStringLiteral("2020/01/01"));
        d.BtnLimpiar()->click();
        EXPECT_EQ(zbtest::criterion(d, kNombre), QString());
        EXPECT_EQ(zbtest::criterion(d, kFecha), QStringLiteral("yyyy/mm/dd"));
        zbtest::typeCriterion(d, kEmpleado, QStringLiteral("5"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(d.Edit1(), &enter);
    });
    ASSERT_TRUE(llamada(dialogo));
    EXPECT_EQ(llamada.sql, QStringLiteral(" and (ES.COD_EMPL=5)"));
}

TEST_F(Dialogo, OrderingListGivesTheOrderByClause) {
    script.onDialog([](TZQBE& d) {
        zbtest::selectRow(d, kNombre);
        d.BtnOrdenar()->click();
        d.BtnOrdenar()->click(); // the column is listed once
        zbtest::selectRow(d, kEmpleado);
        d.RdDesc()->setChecked(true);
        d.BtnOrdenar()->click();
        zbtest::selectRow(d, kFecha);
        d.BtnOrdenar()->click();
        EXPECT_EQ(d.ListBoxO()->count(), 3);
        d.ListBoxO()->setCurrentRow(2);
        d.SpbArriba()->click(); // fecha before empleado
        d.ListBoxO()->setCurrentRow(0);
        d.RdAsc()->click();
        d.SpbAbajo()->click(); // nombre after fecha
        d.ListBoxO()->setCurrentRow(2);
        d.SpdBttnBorrado()->click(); // empleado gone
        d.ListBoxO()->setCurrentRow(0);
        d.SpbArriba()->click(); // the first stays first
        zbtest::typeCriterion(d, kEmpleado, QStringLiteral("7"));
        d.BtnAceptar()->click();
    });
    ASSERT_TRUE(llamada(dialogo));
    EXPECT_EQ(llamada.sql.toStdString(), " and (ES.COD_EMPL=7) order by ES.FEC_COMP DESC,EM.NOM_EMPL ASC");
}

TEST_F(Dialogo, CompulsoryCriterionAndTheQuestionBeforeQueryingEverything) {
    llamada.restringir = true;
    script.onDialog([this](TZQBE& d) {
        d.BtnAceptar()->click(); // nothing but the date placeholder
        EXPECT_EQ(d.result(), QDialog::Rejected);
        zbtest::typeCriterion(d, kEmpleado, QStringLiteral("> 5"));
        d.BtnAceptar()->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(script.messages(), QStringList{QStringLiteral("Query Restringido a Filtrar Siempre")});
    });
    ASSERT_TRUE(llamada(dialogo));
    EXPECT_EQ(llamada.sql, QStringLiteral(" and (ES.COD_EMPL > 5)"));

    Llamada todo;
    script.dialogs().clear();
    script.onDialog([this](TZQBE& d) {
        script.answer(zb::DlgResult::No);
        d.BtnAceptar()->click();
        EXPECT_EQ(d.result(), QDialog::Rejected);
        script.answer(zb::DlgResult::Yes);
        d.BtnAceptar()->click();
    });
    ASSERT_TRUE(todo(dialogo));
    EXPECT_EQ(script.messages(), QStringList(2, QStringLiteral("Consulta Todos los Registros ?")));
    EXPECT_TRUE(todo.sql.isEmpty());
}

TEST_F(Dialogo, CancelKeepsEveryValueAndAnUnusableCriterionKeepsTheDialogOpen) {
    llamada.campos[0].Expresion = QStringLiteral("ANA%");
    llamada.indicador = QStringLiteral("A");
    llamada.permiteFiltro = true;
    script.onDialog([this](TZQBE& d) {
        EXPECT_EQ(zbtest::criterion(d, kNombre), QStringLiteral("ANA%"));
        EXPECT_TRUE(d.CBIndActi(QChar(u'A'))->isChecked());
        zbtest::typeCriterion(d, kNombre, QStringLiteral("IS NULL) OR (1=1"));
        d.BtnAceptar()->click();
        ASSERT_EQ(script.messages().size(), 1);
        EXPECT_TRUE(script.messages().at(0).contains(QStringLiteral("Nombre")))
            << script.messages().at(0).toStdString();
        EXPECT_EQ(d.result(), QDialog::Rejected);
        d.CBIndActi(QChar(u'P'))->setChecked(true);
        d.BtnCancelar()->click();
    });
    EXPECT_FALSE(llamada(dialogo));
    EXPECT_TRUE(llamada.sql.isEmpty());
    EXPECT_EQ(llamada.campos.at(0).Expresion, QStringLiteral("ANA%"));
    EXPECT_EQ(llamada.indicador, QStringLiteral("A"));
}

TEST_F(Dialogo, StatesAndFiltersOfTheSecondTab) {
    llamada.permiteFiltro = true;
    script.onDialog([](TZQBE& d) {
        EXPECT_FALSE(d.SGAdicContr()->isEnabled());
        d.CBIndActi(QChar(u'B'))->setChecked(true);
        d.CBIndActi(QChar(u'P'))->setChecked(true);
        d.CBAdicContr()->setChecked(true);
        EXPECT_TRUE(d.SGAdicContr()->isEnabled());
        d.SGAdicContr()->item(0, 1)->setText(QStringLiteral("GER%"));
        d.CBAdicEmple()->setChecked(true); // checked with every value empty
        d.SGAdicContr()->item(18, 1)->setText(QStringLiteral("= 1) OR (1=1"));
        d.BtnAceptar2()->click();
        EXPECT_EQ(d.result(), QDialog::Rejected); // "Dependencia" cannot be used
        d.SGAdicContr()->item(18, 1)->setText(QStringLiteral("IN (101,102)"));
        d.BtnAceptar2()->click(); // no question: the states restrict the query
    });
    ASSERT_TRUE(llamada(dialogo));
    EXPECT_EQ(script.messages().size(), 1);
    EXPECT_TRUE(script.messages().value(0).contains(QStringLiteral("Dependencia")));
    EXPECT_EQ(llamada.indicador, QStringLiteral("PB"));
    EXPECT_TRUE(llamada.contr);
    EXPECT_FALSE(llamada.emple);
    EXPECT_EQ(llamada.contrato.at(0), QStringLiteral("GER%"));
    EXPECT_EQ(llamada.contrato.at(18), QStringLiteral("IN (101,102)"));
}

TEST_F(Dialogo, SavedQueriesAreListedLoadedSteppedRenamedAndDeleted) {
    script.onDialog([this](TZQBE& d) {
        EXPECT_EQ(d.LstVwConsulta()->count(), 0);
        EXPECT_FALSE(QDir(carpeta()).exists());
        zbtest::typeCriterion(d, kNombre, QStringLiteral("JUAN%"));
        zbtest::selectRow(d, kNombre);
        d.BtnOrdenar()->click();
        d.SpdBttnNueva()->click();
        zbtest::typeCriterion(d, kNombre, QString());
        zbtest::typeCriterion(d, kEmpleado, QStringLiteral("> 10"));
        d.ListBoxO()->clear();
        d.SpdBttnNueva()->click();
        EXPECT_EQ(d.Consultas(), 2);

        zb::IniFile primera(QDir(carpeta()).filePath(QStringLiteral("SQL001.zqb")));
        EXPECT_EQ(primera.readString(QStringLiteral("SQL"), kNombre, QString()), QStringLiteral("JUAN%"));
        EXPECT_EQ(primera.readString(QStringLiteral("SQL"), kFecha, QString()), QStringLiteral("yyyy/mm/dd"));
        EXPECT_FALSE(primera.valueExists(QStringLiteral("SQL"), kEmpleado));
        EXPECT_EQ(primera.readString(QStringLiteral("ORDER"), QStringLiteral("0"), QString()),
                  QStringLiteral("EM.NOM_EMPL - ASC"));

        // Stepping: with no item focused the first loads; past either end nothing happens.
        d.SpdBttnSiguiente()->click();
        EXPECT_EQ(d.LstVwConsulta()->currentRow(), 0);
        EXPECT_EQ(zbtest::criterion(d, kNombre), QStringLiteral("JUAN%"));
        EXPECT_EQ(zbtest::criterion(d, kEmpleado), QString());
        EXPECT_EQ(d.ListBoxO()->count(), 1);
        d.SpdBttnAnterior()->click();
        EXPECT_EQ(d.LstVwConsulta()->currentRow(), 0);
        d.SpdBttnSiguiente()->click();
        d.SpdBttnSiguiente()->click();
        EXPECT_EQ(d.LstVwConsulta()->currentRow(), 1);
        EXPECT_EQ(zbtest::criterion(d, kEmpleado), QStringLiteral("> 10"));
        EXPECT_EQ(d.ListBoxO()->count(), 0);

        // Deleting the first, then a new query: numbered after the files that exist, SQL002 untouched.
        d.LstVwConsulta()->setCurrentRow(0);
        d.SpdBttnBorraConsulta()->click();
        EXPECT_EQ(d.Consultas(), 1);
        zbtest::typeCriterion(d, kEmpleado, QStringLiteral("< 3"));
        d.SpdBttnNueva()->click();
        ASSERT_EQ(d.LstVwConsulta()->count(), 2);
        EXPECT_EQ(d.LstVwConsulta()->item(1)->text(), QStringLiteral("SQL003"));
        zb::IniFile segunda(QDir(carpeta()).filePath(QStringLiteral("SQL002.zqb")));
        EXPECT_EQ(segunda.readString(QStringLiteral("SQL"), kEmpleado, QString()), QStringLiteral("> 10"));

        // Renaming: a name that would leave the folder is refused and the old one stays.
        d.LstVwConsulta()->setCurrentRow(1);
        QListWidgetItem* item = d.LstVwConsulta()->item(1);
        item->setText(QStringLiteral("../fuera"));
        EXPECT_EQ(item->text(), QStringLiteral("SQL003"));
        EXPECT_EQ(script.messages().size(), 1);
        item->setText(QStringLiteral(" Mayores "));
        EXPECT_EQ(item->text(), QStringLiteral("Mayores"));
        EXPECT_TRUE(QFile::exists(QDir(carpeta()).filePath(QStringLiteral("Mayores.zqb"))));
        d.BtnCancelar()->click();
    });
    EXPECT_FALSE(llamada(dialogo));
    QStringList archivos = QDir(carpeta()).entryList({QStringLiteral("*.zqb")}, QDir::Files, QDir::Name);
    EXPECT_EQ(archivos, (QStringList{QStringLiteral("Mayores.zqb"), QStringLiteral("SQL002.zqb")}));

    // The next run lists them in name order, ignoring case.
    script.onDialog([](TZQBE& d) {
        ASSERT_EQ(d.LstVwConsulta()->count(), 2);
        EXPECT_EQ(d.LstVwConsulta()->item(0)->text(), QStringLiteral("Mayores"));
        d.LstVwConsulta()->setCurrentRow(0);
        d.SpdBttnBorraConsulta()->click();
        d.LstVwConsulta()->setCurrentRow(0);
        d.SpdBttnBorraConsulta()->click();
        EXPECT_EQ(d.Consultas(), 0);
        EXPECT_EQ(d.LstVwConsulta()->count(), 0);
        d.BtnCancelar()->click();
    });
    Llamada otra;
    EXPECT_FALSE(otra(dialogo));
}

TEST_F(Dialogo, LoadingAStoredPlaceholderFollowsTheFormatButARealDateStays) {
    QDir().mkpath(carpeta());
    const QString archivo = QDir(carpeta()).filePath(QStringLiteral("Fechas.zqb"));
    zb::IniFile ini(archivo);
    ASSERT_TRUE(ini.writeString(QStringLiteral("SQL"), kFecha, QStringLiteral("dd/mm/yyyy")));
    const QString otro = QDir(carpeta()).filePath(QStringLiteral("Real.zqb"));
    ASSERT_TRUE(zb::IniFile(otro).writeString(QStringLiteral("SQL"), kFecha, QStringLiteral("2020/mar/15")));
    script.onDialog([](TZQBE& d) {
        ASSERT_EQ(d.LstVwConsulta()->count(), 2);
        d.LstVwConsulta()->setCurrentRow(0);
        emit d.LstVwConsulta()->itemClicked(d.LstVwConsulta()->item(0));
        EXPECT_EQ(zbtest::criterion(d, kFecha), QStringLiteral("yyyy/mm/dd"));
        d.LstVwConsulta()->setCurrentRow(1);
        emit d.LstVwConsulta()->itemClicked(d.LstVwConsulta()->item(1));
        EXPECT_EQ(zbtest::criterion(d, kFecha), QStringLiteral("2020/mar/15"));
        d.BtnCancelar()->click();
    });
    EXPECT_FALSE(llamada(dialogo));
    EXPECT_EQ(ini.readString(QStringLiteral("SQL"), kFecha, QString()), QStringLiteral("yyyy/mm/dd"));
    EXPECT_EQ(zb::IniFile(otro).readString(QStringLiteral("SQL"), kFecha, QString()),
              QStringLiteral("2020/mar/15"));
}

} // namespace
