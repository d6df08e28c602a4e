/*
 * Checks a combo box whose items are matched to a separate list of codes by position alone. The
 * fixture gives both lists three entries; the tests then move the index or change one of the lists
 * and look at which code counts as current. Nothing keeps the two lists the same length, so code
 * that adds to one has to add to the other.
 */
#include "controls/ZsCmCod.h"
#include "support/TestApplication.h"

#include <QApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class ZsCmbCodigoTest : public ::testing::Test {
protected:
    ZsCmbCodigoTest() {
        // Qt widgets can't be built without an application object, so this comes before the combo
        // box.
        zbtest::ensureApplication();
        box = std::make_unique<TZsCmbCodigo>();
        box->addItems({QStringLiteral("Zelvar Andina S.A."), QStringLiteral("Zelvar Caribe C.A."),
                       QStringLiteral("Servicios Zelvar")});
        box->setCodigos({QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("12")});
    }
    std::unique_ptr<TZsCmbCodigo> box;
};

} // namespace

TEST_F(ZsCmbCodigoTest, TheSelectedItemStandsForTheCodeAtItsIndex) {
    box->setCurrentIndex(1);
    EXPECT_EQ(box->currentText(), QStringLiteral("Zelvar Caribe C.A."));
    EXPECT_EQ(box->Codigos()[box->currentIndex()], QStringLiteral("7"));
    EXPECT_EQ(box->CodigoActual(), QStringLiteral("7"));
}

TEST_F(ZsCmbCodigoTest, AssigningCodigosCopiesTheList) {
    QStringList codigos{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    box->setCodigos(codigos);
    codigos[0] = QStringLiteral("cambiado");
    EXPECT_EQ(box->Codigos().first(), QStringLiteral("A"));
    box->setProperty("Codigos", QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    EXPECT_EQ(box->Codigos(), (QStringList{"x", "y", "z"}));
    EXPECT_EQ(box->property("Codigos").toStringList(), (QStringList{"x", "y", "z"}));
}

TEST_F(ZsCmbCodigoTest, TheListsAreKeptInStepByTheirUser) {
    // Codigos() gives access to the box's own list, so the append changes the box itself. The code
    // lands at index 3, where the next line puts its item.
    box->Codigos().append(QStringLiteral("20"));
    box->addItem(QStringLiteral("Nueva"));
    box->setCurrentIndex(3);
    EXPECT_EQ(box->CodigoActual(), QStringLiteral("20"));
    box->clear();
    EXPECT_EQ(box->Codigos().size(), 4); // clearing the items leaves the codes alone
}

TEST_F(ZsCmbCodigoTest, NoSelectionOrAnItemWithoutCodeGivesAnEmptyCode) {
    box->setCurrentIndex(-1);
    EXPECT_EQ(box->CodigoActual(), QString());
    box->addItem(QStringLiteral("Sin código"));
    box->setCurrentIndex(3);
    EXPECT_EQ(box->CodigoActual(), QString());
}

TEST_F(ZsCmbCodigoTest, SelectsByCode) {
    QSignalSpy changed(box.get(), &QComboBox::currentIndexChanged);
    EXPECT_TRUE(box->SeleccionarCodigo(QStringLiteral("12")));
    EXPECT_EQ(box->currentText(), QStringLiteral("Servicios Zelvar"));
    EXPECT_EQ(changed.count(), 1);
    // A failed search clears the selection instead of leaving "12" selected.
    EXPECT_FALSE(box->SeleccionarCodigo(QStringLiteral("99")));
    EXPECT_EQ(box->currentIndex(), -1);
    box->Codigos().append(QStringLiteral("30")); // a code with no item of its own
    // "30" is found at index 3, but the items end at 2, so the call still reports failure.
    EXPECT_FALSE(box->SeleccionarCodigo(QStringLiteral("30")));
    EXPECT_EQ(box->currentIndex(), -1);
}
