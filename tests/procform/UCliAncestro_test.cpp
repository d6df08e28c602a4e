// TFrmCliAncestro's class operations and TZListComponents.
#include "data/USDCOMConnection.h"
#include "procform/UCliAncestro.h"
#include "support/StandInServer.h"
#include "support/TestApplication.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

// A stand-in server whose "Generic" answers by the function named in element 0 of the call array, and
// which keeps the last call array it received.
class GenericServer : public zbtest::StandInServer {
public:
    // Lets a test check what was really sent, function name included.
    QVariantList lastCall;

private:
    void answer(QWebSocket* socket, const QVariantMap& request) override {
        QVariantMap reply{{QStringLiteral("id"), request.value(QStringLiteral("id"))}};
        // The greeting is answered with a version and does not touch lastCall, so that keeps the
        // last function call even after a reconnection.
        if (request.value(QStringLiteral("op")) == QLatin1String("hello")) {
            reply.insert(QStringLiteral("version"), 1);
        } else {
            // args[0] is the call array and args[1] is the place for the reply, so a request has
            // to bring at least two elements.
            QVariantList args = request.value(QStringLiteral("args")).toList();
            lastCall = args.value(0).toList();
            const QString function = lastCall.value(0).toString();
            // Drops the connection without a reply, so the caller sees the link break in the
            // middle of a call.
            if (function == QLatin1String("Die")) {
                socket->abort();
                return;
            }
            QVariant result = -1;
            // A normal reply array has the error text at index 0 and the results after it: the
            // call {"Eco", 7, "S"} is answered with {"", 7, "S"}. The other branches break that
            // shape one way at a time. A function without a branch gets -1 and its args back
            // unchanged.
            if (function == QLatin1String("Eco"))
                args[1] = QVariantList{QString()} + lastCall.mid(1);
            else if (function == QLatin1String("SoloError"))
                args[1] = QVariantList{QStringLiteral("falló en el servidor")};
            else if (function == QLatin1String("NoArreglo"))
                args[1] = QStringLiteral("texto suelto");
            else if (function == QLatin1String("VacioArreglo"))
                args[1] = QVariantList{};
            else if (function == QLatin1String("NoNumero"))
                result = QStringLiteral("ok");
            reply.insert(QStringLiteral("result"), result);
            reply.insert(QStringLiteral("args"), args);
        }
        send(socket, reply);
    }
};

// Each test has its own server and connection. m_server is declared before m_connection, so the
// connection is destroyed first, while its server still exists.
class RemoteFunction : public zbtest::WithApplication, public ::testing::Test {
protected:
    void SetUp() override {
        // The server comes first because its port is needed for the computer name.
        m_server = std::make_unique<GenericServer>();
        m_connection.SetName(QStringLiteral("DCOMCnction"));
        m_connection.SetComputerName(QStringLiteral("127.0.0.1:%1").arg(m_server->port()));
    }
    qint32 Call(const QString& function, const QVariant& in) {
        // Both outputs start with a leftover text, so a later check for an empty error or list
        // proves that the call overwrote them.
        m_out = QStringLiteral("previo");
        m_error = QStringLiteral("previo");
        return TFrmCliAncestro::ExecRemoteFunction(&m_connection, function, in, m_out, m_error);
    }
    std::unique_ptr<GenericServer> m_server;
    SDCOMConnection m_connection;
    QVariant m_out;
    QString m_error;
};

TEST_F(RemoteFunction, ResultsComeBackRenumberedWithoutTheErrorText) {
    EXPECT_EQ(Call(QStringLiteral("Eco"), QVariantList{7, QStringLiteral("S")}), -1);
    EXPECT_EQ(m_server->lastCall, (QVariantList{QStringLiteral("Eco"), 7, QStringLiteral("S")}));
    // Index 0 of the reply, the error text, has moved to m_error, so the 7 goes from index 1 to
    // index 0.
    EXPECT_EQ(m_out.toList(), (QVariantList{7, QStringLiteral("S")}));
    EXPECT_EQ(m_error, QString());
}

// An unassigned QVariant and an empty list both mean no arguments; neither may add an empty
// element after the name.
TEST_F(RemoteFunction, AnEmptyInputSendsOnlyTheFunctionName) {
    Call(QStringLiteral("Eco"), QVariant());
    EXPECT_EQ(m_server->lastCall, QVariantList{QStringLiteral("Eco")});
    Call(QStringLiteral("Eco"), QVariantList{});
    EXPECT_EQ(m_server->lastCall, QVariantList{QStringLiteral("Eco")});
}

TEST_F(RemoteFunction, ReplyShapes) {
    // The result is still -1 although an error text came back. The number and the text are passed
    // on independently, so a caller has to look at both.
    EXPECT_EQ(Call(QStringLiteral("SoloError"), QVariant()), -1);
    // toList() is also empty for a variant that holds no list, so the type is checked separately.
    EXPECT_EQ(m_out.metaType().id(), QMetaType::QVariantList);
    EXPECT_TRUE(m_out.toList().isEmpty()) << "a reply of one element gives an empty output array";
    EXPECT_EQ(m_error, QStringLiteral("falló en el servidor"));

    EXPECT_EQ(Call(QStringLiteral("NoArreglo"), QVariant()), -1);
    EXPECT_TRUE(m_out.toList().isEmpty());
    EXPECT_EQ(m_out.metaType().id(), QMetaType::QVariantList);
    EXPECT_EQ(m_error, QString()) << "a reply that is no array leaves the error text empty";
}

TEST_F(RemoteFunction, LocalFailuresReturnOneWithTheComposedText) {
    // The server answers with the text "ok" as its result; it cannot become an integer, which
    // counts as a failed call.
    EXPECT_EQ(Call(QStringLiteral("NoNumero"), QVariant()), 1);
    EXPECT_TRUE(m_error.startsWith(QStringLiteral("Error al llamar la función remota 'NoNumero'\r\nError: ")))
        << m_error.toStdString();

    EXPECT_EQ(Call(QStringLiteral("VacioArreglo"), QVariant()), 1) << "a reply array without the error text";
    EXPECT_TRUE(m_error.startsWith(QStringLiteral("Error al llamar la función remota 'VacioArreglo'")));

    // No branch of the server matches this name, so it answers -1. That also shows that the
    // connection still works after the two failed calls.
    EXPECT_EQ(Call(QStringLiteral("O'Brien"), QVariantList{}), -1) << "quotes travel as they are";
    EXPECT_EQ(Call(QStringLiteral("Die"), QVariantList{1}), 1);
    EXPECT_TRUE(
        m_error.startsWith(QStringLiteral("Error al llamar la función remota 'Die'\r\nError: Se perdió")))
        << m_error.toStdString();

    // Closing the connection and removing the server forces the next call to connect again, to a
    // port where this server no longer listens.
    m_connection.Close();
    m_server.reset();
    EXPECT_EQ(Call(QStringLiteral("It's"), QVariantList{}), 1);
    // The composed text doubles the quote inside the function name, so It's appears as 'It''s'.
    // Only the message is altered, not the name that is sent.
    EXPECT_TRUE(m_error.startsWith(QStringLiteral("Error al llamar la función remota 'It''s'\r\nError: SDCOM "
                                                  "DCOMCnction. Non successful connection Server!")))
        << m_error.toStdString();

    QVariant out;
    QString error;
    // With no connection object at all, the outcome is the same 1 with some text.
    EXPECT_EQ(TFrmCliAncestro::ExecRemoteFunctionTS(static_cast<SCustomRemoteServer*>(nullptr), "X", {}, out,
                                                    error),
              1);
    EXPECT_FALSE(error.isEmpty());
}

// One row of the table below: the array, the index asked for, the default and the value that must
// come back.
struct ValCase {
    QVariant value;
    int index;
    QVariant defaultValue;
    QVariant expected;
};

TEST(ValOfVarArray, ElementOrDefault) {
    // Valid indexes are 0 to 2, with a null in the middle, so the same array serves for hits, null
    // elements and both sides of the bounds.
    const QVariant three = QVariantList{10, zb::VarNull(), QStringLiteral("c")};
    const ValCase cases[] = {
        {three, 0, QVariant(), 10},
        {three, 2, 5, QStringLiteral("c")},
        {three, 5, 5, 5},                                     // past the upper bound
        {three, 1, QStringLiteral("d"), QStringLiteral("d")}, // null element
        {three, -1, 5, 5},                                    // below the lower bound
        {QVariantList{QVariant()}, 0, 5, 5},                  // empty element
        {QStringLiteral("no array"), 0, 5, 5},                // not an array
        {three, 5, QVariant(), zb::VarNull()},                // empty default means null
        {three, 5, zb::VarNull(), zb::VarNull()},             // null default
    };
    for (const ValCase& c : cases) {
        const QVariant got = TFrmCliAncestro::ValOfVarArray(c.value, c.index, c.defaultValue);
        EXPECT_EQ(got, c.expected) << c.index;
        // The null state is compared apart from equality, so that a null result cannot pass for a
        // value or the other way round.
        EXPECT_EQ(zb::VarIsNull(got), zb::VarIsNull(c.expected)) << c.index;
    }
    // Leaving out the default has the same effect as passing an empty one.
    EXPECT_TRUE(zb::VarIsNull(TFrmCliAncestro::ValOfVarArray(three, 7)));
    EXPECT_EQ(TFrmCliAncestro::ValOfVarArray(three, 0), 10);
}

TEST(CenterControl, HalvesRoundTowardZero) {
    zbtest::ensureApplication();
    QWidget parent;
    parent.resize(301, 201);
    QWidget child(&parent);
    // Across, 301 / 2 gives 150 and 100 / 2 gives 50, so x is 100. Down, 201 / 2 gives 100 and 51
    // / 2 gives 25, so y is 75. The odd sizes make the lost halves matter.
    child.setGeometry(3, 4, 100, 51);
    TFrmCliAncestro::CenterControl(&child, &parent, false);
    EXPECT_EQ(child.pos(), QPoint(150 - 50, 4)) << "only horizontal";
    TFrmCliAncestro::CenterControl(&child, &parent, true);
    EXPECT_EQ(child.pos(), QPoint(100, 100 - 25));
}

// A small tree: root holds edit and inner, and inner holds check and label, so the last two are
// reached only through a nested container. The children belong to their Qt parents and go away
// with root; the pointers own nothing.
class PropagateEnable : public zbtest::WithApplication, public ::testing::Test {
protected:
    void SetUp() override {
        edit = new QLineEdit(&root);
        inner = new QFrame(&root);
        check = new QCheckBox(inner);
        label = new QLabel(inner);
    }
    // Reads the colour through the widget's own background role, since widget classes may paint
    // their background with different palette roles.
    static QColor ColorOf(QWidget* w) { return w->palette().color(w->backgroundRole()); }

    QFrame root;
    QLineEdit* edit;
    QFrame* inner;
    QCheckBox* check;
    QLabel* label;
};

TEST_F(PropagateEnable, DisablesTheWholeTreeAndRecoloursContainers) {
    // The first colour is for the enabled state and the second for the disabled one, so this call
    // has to give light grey.
    TFrmCliAncestro::PropagateEnable(&root, false, Qt::white, Qt::lightGray);
    for (QWidget* w : QVector<QWidget*>{&root, edit, inner, check, label})
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    EXPECT_EQ(ColorOf(&root), QColor(Qt::lightGray));
    EXPECT_EQ(ColorOf(inner), QColor(Qt::lightGray));
    // A label inherits its parent's palette, so its colour would prove nothing; this attribute
    // tells whether a palette was set on the label itself.
    EXPECT_FALSE(label->testAttribute(Qt::WA_SetPalette))
        << "a label is no windowed control: only its state follows";

    // The overload for a list of widgets goes down into each one's children as well, and enabling
    // uses the first colour.
    TFrmCliAncestro::PropagateEnable(QVector<QWidget*>{&root}, true, Qt::white, Qt::lightGray);
    EXPECT_TRUE(check->isEnabled());
    EXPECT_TRUE(label->isEnabled());
    EXPECT_EQ(ColorOf(&root), QColor(Qt::white));
}

TEST_F(PropagateEnable, TheNoColourValueLeavesTheColourAsItWas) {
    TFrmCliAncestro::PropagateEnable(&root, true, Qt::yellow, Qt::gray);
    // An invalid QColor means no change of colour: the state still goes to disabled, while the
    // yellow from the previous call stays.
    TFrmCliAncestro::PropagateEnable(&root, false, Qt::yellow, QColor());
    EXPECT_FALSE(root.isEnabled());
    EXPECT_FALSE(check->isEnabled());
    EXPECT_EQ(ColorOf(&root), QColor(Qt::yellow));
}

TEST(SetPageControlTab, SwitchesPageAndTabs) {
    zbtest::ensureApplication();
    QTabWidget pages;
    // addTab makes the tab widget the parent of each page, so the pages are freed with it.
    for (const char* name : {"Uno", "Dos", "Tres"})
        pages.addTab(new QWidget, QString::fromUtf8(name));

    // The third argument is the visibility of the chosen tab and the fourth hides all the others,
    // so from three tabs only number 2 remains.
    TFrmCliAncestro::SetPageControlTab(&pages, 2, true, true);
    EXPECT_EQ(pages.currentIndex(), 2);
    EXPECT_FALSE(pages.isTabVisible(0));
    EXPECT_FALSE(pages.isTabVisible(1));
    EXPECT_TRUE(pages.isTabVisible(2));

    // Index 7 is past the three pages, so page 2 stays current, and the false visibility then
    // applies to that page's tab.
    TFrmCliAncestro::SetPageControlTab(&pages, 7, false, false);
    EXPECT_EQ(pages.currentIndex(), 2) << "an index out of range keeps the page";
    EXPECT_FALSE(pages.isTabVisible(2));

    // Tab 0 was hidden by the first call; as the chosen tab, it is shown again.
    TFrmCliAncestro::SetPageControlTab(&pages, 0, true, false);
    EXPECT_EQ(pages.currentIndex(), 0);
    EXPECT_TRUE(pages.isTabVisible(0));
}

TEST(TZListComponents, FindsByTrimmedUpperCaseNameAndByClass) {
    zbtest::ensureApplication();
    TZListComponents list;
    // Adding nothing still takes a slot and returns its index, which lets the test ask for the
    // class of an empty slot.
    const int empty = list.Add();
    // The action has no parent because the list becomes its owner.
    auto* item = new QAction(QStringLiteral("Librerías Vinculadas"));
    item->setObjectName(QStringLiteral("MNUPARAMETROSDEPENDINFO"));
    const int index = list.Add(item);
    EXPECT_EQ(list.Count(), 2);
    // The name asked for is trimmed and put in upper case before it is compared, so it matches the
    // upper-case object name.
    EXPECT_EQ(list.ItemByName(QStringLiteral("  mnuParametrosDependInfo ")), item);
    EXPECT_EQ(list.ItemByName(QStringLiteral("otro")), nullptr);
    EXPECT_TRUE(list.ItemIs(QStringLiteral("mnuparametrosdependinfo"), QAction::staticMetaObject));
    // Base classes count too: a QAction is a QObject but not a QWidget.
    EXPECT_TRUE(list.ItemIs(index, QObject::staticMetaObject));
    EXPECT_FALSE(list.ItemIs(index, QWidget::staticMetaObject));
    EXPECT_FALSE(list.ItemIs(empty, QAction::staticMetaObject));
    // With two slots, index 9 is out of range and answers false instead of failing.
    EXPECT_FALSE(list.ItemIs(9, QObject::staticMetaObject));
}

TEST(TZListComponents, OwnsItsElementsAndForgetsOnesFreedElsewhere) {
    zbtest::ensureApplication();
    // A QPointer turns null when its object is destroyed, so the test can see deletions made by
    // the list.
    QPointer<QObject> first = new QObject;
    QPointer<QObject> second = new QObject;
    {
        TZListComponents list;
        list.Add(first);
        list.Add(second);
        // Frees an element while the list still holds it. The slot has to notice, or the list
        // would delete the same object again at the end of the block.
        delete second.data();
        EXPECT_EQ(list.Item(1), nullptr) << "an element freed by its other owner leaves an empty slot";
    }
    // The list was the only owner left for the first element, so leaving the block must have
    // deleted it.
    EXPECT_TRUE(first.isNull());
}

} // namespace
