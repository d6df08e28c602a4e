// The capture dialog driven as a user would, on the real server on both back ends: the list of a lookup
// button loads with its titles, query by example narrows it, typing the beginning of a value jumps to its
// row, "Aceptar" and a double click return the chosen row's values, and cancelling or a collection that
// stops on an error leaves the button's Valores as they were.
#include "LookupTestSupport.h"
#include "controls/UZNavegador.h"
#include "controls/UZelvarDBgrid.h"
#include "controls/ZsCmCod.h"
#include "lookup/DLLUFORM.h"
#include "lookup/ZPField.h"
#include "platform/core/Clock.h"
#include "qbe/QbeTestSupport.h"
#include "qbe/ZDBQBE.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// With the test data this returns four rows, NOV01 to NOV04. It already has a WHERE, so the
// condition that opens the list empty is joined to it with AND.
const QString kMotivos = QStringLiteral("SELECT COD_MAUS, NOM_MAUS FROM NM_MAUSE WHERE COD_EMPR = 1");
const QStringList kTitulos{QStringLiteral("Motivo de Cierre"),
                           QStringLiteral("Descripción Motivo de Cierre")};
// These go into the button before each test and are not codes of the list, so a capture that
// changes nothing can be told from one that returned a row.
const QStringList kAnteriores{QStringLiteral("OLD1"), QStringLiteral("OLD2")};

// Each test sets up the button, registers a script for each dialog it expects, in the order they
// open, and then calls LlamarCaptura. The scripts run inside that call, so what they capture by
// reference has to live until it returns. The result is read from the button's Valores and from
// captura.
class CapturaOnServer : public zbtest::LookupOnServer {
protected:
    void SetUp() override {
        zbtest::LookupOnServer::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be tested again here before the connection is used.
        if (IsSkipped() || HasFailure()) {
            return;
        }
        // forma owns the button and deletes it. Members are destroyed before the base class, so
        // the button is gone before the connection it points to.
        boton = new TZPField(&forma);
        boton->setObjectName(QStringLiteral("ZPFEd3teva"));
        boton->SetServidor(&connection);
        boton->SetSQL({kMotivos});
        boton->SetVariables({QStringLiteral("COD_MAUS"), QStringLiteral("NOM_MAUS")});
        boton->SetTitulos(kTitulos);
        boton->SetTitulo(QStringLiteral("Motivos de Cierre"));
        boton->SetValores(kAnteriores);
    }

    // The capture dialog runs this script; its answer is what the dialog's buttons left.
    void capturar(std::function<void(TCaptura&)> script) {
        // The cast relies on the next modal dialog being the capture dialog. For a button with a
        // Tag, consultar must therefore be called before capturar.
        dialogs().onModal([script](QDialog& dialog) {
            auto& c = static_cast<TCaptura&>(dialog);
            // The same captura serves several calls in some tests, so an earlier answer must not
            // remain. A script that presses no button counts as a cancel.
            c.setResult(QDialog::Rejected);
            // The grid needs a real layout before dobleClick can ask where a cell is, and one test
            // checks that the dialog is still visible.
            c.show();
            QApplication::processEvents();
            script(c);
            return c.result();
        });
    }
    // The query-by-example dialog the capture opens first for a button with a Tag.
    void consultar(std::function<void(TZQBE&)> script) {
        dialogs().onModal([script](QDialog& dialog) {
            auto& q = static_cast<TZQBE&>(dialog);
            // A script that does not press BtnAceptar leaves this result, which is how the tests
            // cancel the query.
            q.setResult(QDialog::Rejected);
            script(q);
            return q.result();
        });
    }

    // Reads the field from the dataset's current row, so it shows where a search or a selection
    // left the cursor.
    static QString actual(TCaptura& c, const char* campo) {
        return c.CdsTmp().FieldByName(QLatin1String(campo))->AsString();
    }
    // Moves the dataset's cursor, which is what the dialog takes as the chosen row. The assertion
    // ends only this helper when the code is missing; the calling script goes on.
    static void seleccionar(TCaptura& c, const char* codigo) {
        ASSERT_TRUE(c.CdsTmp().Locate(QStringLiteral("COD_MAUS"), QLatin1String(codigo)));
    }
    static void dobleClick(TCaptura& c) {
        TZelvarDBgrid* grilla = c.DBGrid1();
        // A current row below zero is raised to 0, so the helper can also be used on an empty
        // list. Column 1 is the second column, present in the statements of the tests that double
        // click.
        const QModelIndex celda = grilla->model()->index(qMax(grilla->Model()->CurrentRow(), 0), 1);
        const QPoint punto = grilla->visualRect(celda).center();
        // A full click comes first, as with a real mouse. The double click is then sent to the
        // viewport, which is where an item view receives its mouse events, with the position in
        // viewport coordinates.
        QTest::mousePress(grilla->viewport(), Qt::LeftButton, {}, punto);
        QTest::mouseRelease(grilla->viewport(), Qt::LeftButton, {}, punto);
        QMouseEvent doble(QEvent::MouseButtonDblClick, punto, grilla->viewport()->mapToGlobal(punto),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent is synchronous: the dialog has handled the double click by the time it
        // returns, so the script's caller reads the final result.
        QApplication::sendEvent(grilla->viewport(), &doble);
    }

    // Declared ahead of captura, so the clock already stands at 2026 when the dialog is
    // constructed. The first test expects a version text that ends in that year.
    zb::ScopedService<zb::Clock> clock{
        std::make_unique<zb::FakeClock>(QDateTime(QDate(2026, 3, 9), QTime(9, 0)))};
    TCaptura captura;
    QWidget forma;
    TZPField* boton = nullptr;
};

// The button has no Tag set here, so the capture dialog is the only one to open and one script is
// enough.
TEST_P(CapturaOnServer, TheWholeListOpensWithItsTitlesAndAceptarReturnsTheCurrentRow) {
    capturar([](TCaptura& c) {
        EXPECT_EQ(c.windowTitle(), QStringLiteral("Motivos de Cierre"));
        EXPECT_EQ(c.size(), QSize(721, 409));
        EXPECT_EQ(c.LblVersion()->text(), QStringLiteral("Versión 26.0 2026"));
        EXPECT_EQ(c.CdsTmp().CommandText().trimmed(), kMotivos);
        EXPECT_EQ(c.CdsTmp().RecordCount(), 4);
        EXPECT_EQ(c.DBGrid1()->model()->headerData(1, Qt::Horizontal).toString(), kTitulos.at(1));
        EXPECT_EQ(c.CmbCampos()->Codigos(),
                  (QStringList{QStringLiteral("COD_MAUS"), QStringLiteral("NOM_MAUS")}));
        EXPECT_EQ(c.CmbCampos()->itemText(0), kTitulos.at(0));
        EXPECT_EQ(c.CmbCampos()->currentIndex(), 0);
        EXPECT_FALSE(c.ZSDBQbe1()->autoRaise());
        EXPECT_TRUE(c.BitBtnAceptar()->isEnabled());
        // Moves off the first row, so the values returned prove that the current row is read and
        // not simply the first one.
        seleccionar(c, "NOV02");
        c.BitBtnAceptar()->click();
    });
    ASSERT_TRUE(captura.LlamarCaptura(boton));
    // The values come in the order of the button's Variables: COD_MAUS gives NOV02 and NOM_MAUS
    // gives its description.
    EXPECT_EQ(boton->Valores(),
              (QStringList{QStringLiteral("NOV02"), QStringLiteral("TRASLADO DE DEPENDENCIA")}));
    // The list is closed once its values are copied, so the next call can open another statement.
    EXPECT_FALSE(captura.CdsTmp().Active());
}

TEST_P(CapturaOnServer, QueryByExampleFirstNarrowsTheListAndADoubleClickPicks) {
    boton->SetTag(1);
    // The script gets only the query dialog, so it looks at the list through the captura member,
    // which is already open behind it.
    consultar([this](TZQBE& q) {
        // The list was opened empty to learn its columns.
        EXPECT_TRUE(captura.CdsTmp().CommandText().trimmed().endsWith(QStringLiteral(" AND 1=0")));
        EXPECT_EQ(captura.CdsTmp().RecordCount(), 0);
        // Of the four descriptions only the one of NOV04 begins with INCAP, so the list that
        // follows has one row and the double click can pick no other.
        zbtest::typeCriterion(q, QStringLiteral("NOM_MAUS"), QStringLiteral("INCAP%"));
        q.BtnAceptar()->click();
    });
    capturar([](TCaptura& c) {
        EXPECT_EQ(c.CdsTmp().RecordCount(), 1);
        dobleClick(c);
    });
    ASSERT_TRUE(captura.LlamarCaptura(boton));
    EXPECT_EQ(boton->Valores(),
              (QStringList{QStringLiteral("NOV04"), QStringLiteral("INCAPACIDAD PROLONGADA")}));
}

// Cancelling the query does not cancel the capture: the dialog still opens, over the empty list,
// and offers nothing to accept.
TEST_P(CapturaOnServer, AListOpenedEmptyTakesTheConditionItsStatementNeeds) {
    struct Caso {
        QString sql;
        QString vacia;
    };
    // kMotivos has a WHERE and becomes "... WHERE COD_EMPR = 1 AND 1=0". The second statement has
    // none and becomes "... FROM NM_MAUSE WHERE 1=0". Using the wrong word in either case would
    // give a statement the server cannot parse.
    const Caso casos[] = {
        {kMotivos, QStringLiteral(" AND 1=0")},
        {QStringLiteral("SELECT COD_MAUS, NOM_MAUS FROM NM_MAUSE"), QStringLiteral(" WHERE 1=0")}};
    boton->SetTag(1);
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.sql.toStdString());
        boton->SetSQL({caso.sql});
        QString abierta;
        consultar([&](TZQBE&) { abierta = captura.CdsTmp().CommandText(); }); // the user cancels
        capturar([](TCaptura& c) {
            EXPECT_TRUE(c.CdsTmp().IsEmpty());
            EXPECT_FALSE(c.BitBtnAceptar()->isEnabled());
            dobleClick(c); // on an empty list: nothing
            // Accepting would have hidden the dialog, so being visible shows that the double click
            // did nothing.
            EXPECT_TRUE(c.isVisible());
            c.BitBtn2()->click();
        });
        EXPECT_FALSE(captura.LlamarCaptura(boton));
        EXPECT_EQ(abierta.trimmed(), caso.sql + caso.vacia);
        EXPECT_EQ(boton->Valores(), kAnteriores);
    }
}

TEST_P(CapturaOnServer, TypingTheBeginningOfAValueJumpsToItsRow) {
    // COD_EMPR comes first to give the search a numeric column; COD_MAUS and NOM_MAUS move to
    // positions 1 and 2 of the combo.
    boton->SetSQL({QStringLiteral("SELECT COD_EMPR, COD_MAUS, NOM_MAUS FROM NM_MAUSE WHERE COD_EMPR = 1")});
    // Without titles the combo shows the names of the columns.
    boton->SetTitulos({});
    capturar([](TCaptura& c) {
        EXPECT_EQ(c.CmbCampos()->itemText(1), QStringLiteral("COD_MAUS"));
        c.CmbCampos()->setCurrentIndex(1);
        // The keys arrive one by one and the search follows the text as it grows. Lower case finds
        // NOV03, so case does not count.
        QTest::keyClicks(c.edtBusqueda(), QStringLiteral("nov03"));
        EXPECT_EQ(actual(c, "COD_MAUS"), QStringLiteral("NOV03"));

        // A letter in a numeric column: the text goes back and the row stays.
        c.CmbCampos()->setCurrentIndex(0);
        // Choosing another column empties the search text, since what was typed belonged to the
        // previous column.
        EXPECT_TRUE(c.edtBusqueda()->text().isEmpty());
        QTest::keyClicks(c.edtBusqueda(), QStringLiteral("1"));
        // The four rows have 1 in COD_EMPR, so the search stops at the first of them.
        EXPECT_EQ(actual(c, "COD_MAUS"), QStringLiteral("NOV01"));
        // Leaves the cursor on NOV04. If putting the text back to "1" searched again, the row
        // would return to NOV01 and the check below would show it.
        c.CdsTmp().Last();
        c.edtValor()->setText(QStringLiteral("algo"));
        QTest::keyClicks(c.edtBusqueda(), QStringLiteral("x"));
        EXPECT_EQ(c.edtBusqueda()->text(), QStringLiteral("1"));
        EXPECT_TRUE(c.edtValor()->text().isEmpty());
        EXPECT_EQ(actual(c, "COD_MAUS"), QStringLiteral("NOV04"));

        // Search by value: the value becomes the search text.
        c.CmbCampos()->setCurrentIndex(2);
        // The text is a beginning of the description in lower case. It leads to the row of NOV03,
        // the code the test expects back at the end.
        c.edtValor()->setText(QStringLiteral("susp"));
        c.SpeedButton1()->click();
        EXPECT_EQ(c.edtBusqueda()->text(), QStringLiteral("susp"));
        EXPECT_EQ(actual(c, "NOM_MAUS"), QStringLiteral("SUSPENSION DEL CONTRATO"));
        c.BitBtnAceptar()->click();
    });
    // The script has not run yet, so this still applies to the call below. The name is trimmed and
    // put in upper case before it is looked up, as FVariables shows afterwards.
    boton->SetVariables({QStringLiteral(" cod_maus ")});
    ASSERT_TRUE(captura.LlamarCaptura(boton));
    EXPECT_EQ(boton->Valores(), QStringList{QStringLiteral("NOV03")});
    EXPECT_EQ(captura.FVariables(), QStringList{QStringLiteral("COD_MAUS")});
}

// The accepting cases stop at the second requested column, after a valid first one, so a value
// already collected must not reach the button.
TEST_P(CapturaOnServer, CancelAndACollectionThatStopsOnAnErrorLeaveValoresAsTheyWere) {
    struct Caso {
        const char* nombre;
        QStringList variables;
        bool dobleClick;
        bool cancelar;
        const char* mensaje; // the start of what the user is told
    };
    const Caso casos[] = {
        {"cancel", {QStringLiteral("COD_MAUS"), QStringLiteral("NOM_MAUS")}, false, true, nullptr},
        {"a blank requested column",
         {QStringLiteral("COD_MAUS"), QStringLiteral("  ")},
         false,
         false,
         "[Error en VARIABLES][Linea (2) vacia ]"},
        {"a column the list does not have",
         {QStringLiteral("COD_MAUS"), QStringLiteral("NOM_XXXX")},
         false,
         false,
         "NOM_XXXX"},
        {"a column the list does not have, by double click",
         {QStringLiteral("COD_MAUS"), QStringLiteral("NOM_XXXX")},
         true,
         false,
         "NOM_XXXX"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Messages pile up in the service, so those of the previous case must go before exactly
        // one is expected.
        dialogs().clear();
        boton->SetVariables(caso.variables);
        capturar([&](TCaptura& c) {
            // A valid row is chosen even for the cancel case, so the unchanged values come from
            // the cancelling and not from a lack of a row.
            seleccionar(c, "NOV01");
            if (caso.cancelar) {
                c.BitBtn2()->click();
            } else if (caso.dobleClick) {
                dobleClick(c);
            } else {
                c.BitBtnAceptar()->click();
            }
        });
        EXPECT_FALSE(captura.LlamarCaptura(boton));
        EXPECT_EQ(boton->Valores(), kAnteriores);
        // The dialog's own list is emptied as well, so a half collected row cannot show up in a
        // later call on the same captura.
        EXPECT_TRUE(captura.FValores().isEmpty());
        if (caso.mensaje) {
            ASSERT_EQ(messages().size(), 1);
            EXPECT_TRUE(messages().at(0).contains(QString::fromUtf8(caso.mensaje)))
                << messages().at(0).toStdString();
        } else {
            EXPECT_TRUE(messages().isEmpty());
        }
    }
}

// There is one title for two columns. The grid falls back to the names for its headers, while the
// combo keeps the title it has and uses the name just for the missing one.
TEST_P(CapturaOnServer, TitlesThatDoNotMatchTheColumnsAreReportedAndTheNamesShown) {
    boton->SetTitulos({QStringLiteral("Motivo")});
    capturar([](TCaptura& c) {
        EXPECT_EQ(c.DBGrid1()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("COD_MAUS"));
        EXPECT_EQ(c.CmbCampos()->itemText(0), QStringLiteral("Motivo"));
        EXPECT_EQ(c.CmbCampos()->itemText(1), QStringLiteral("NOM_MAUS"));
    });
    // The script presses no button, so the call ends as a cancel.
    EXPECT_FALSE(captura.LlamarCaptura(boton));
    // Once for the empty open and once for the list.
    EXPECT_EQ(messages(), QStringList(2, QStringLiteral("[Error en TITULOS][Falta definicion de titulos]")));
}

TEST_P(CapturaOnServer, AStatementTheServerRefusesIsReportedWithItAndNothingIsPicked) {
    boton->SetSQL({QStringLiteral("SELECT NO_SUCH_COLUMN FROM NM_MAUSE")});
    // A plain try block is used because the text of the error has to be examined. ADD_FAILURE is
    // reached only when the call does not throw.
    try {
        captura.LlamarCaptura(boton);
        ADD_FAILURE() << "no error";
    } catch (const zb::Exception& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("Criterio de Busqueda :"))) << error.what();
    }
    // The error arises while the list is being opened, before any dialog is shown, which is why no
    // script is registered here.
    EXPECT_TRUE(dialogs().modalDialogs().isEmpty());
    EXPECT_EQ(boton->Valores(), kAnteriores);
    // The dataset is left closed although the call ended with an exception.
    EXPECT_FALSE(captura.CdsTmp().Active());
}

// Runs each test of the fixture once for every back end in kBackends, with the back end in the
// test's name.
INSTANTIATE_TEST_SUITE_P(Backends, CapturaOnServer, zbtest::kBackends, zbtest::backendName);

} // namespace
