/*
 * Exercises the process-wide zb::Application object through its setters, its modal level and the
 * Qt signals it emits. Every test works on the same instance, so the fixture calls Reset before
 * and after each one to keep state from leaking between tests. QSignalSpy records emissions as
 * they happen, so signals can be counted without running an event loop.
 */
#include "platform/core/Application.h"
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class ApplicationTest : public testing::Test {
protected:
    void SetUp() override { app.Reset(); }
    void TearDown() override { app.Reset(); }
    zb::Application& app = zb::Application::instance();
};

// Three calls give two signals: the repeated text emits nothing, while going back to a null string
// is a change.
TEST_F(ApplicationTest, HintSignalsOnlyChanges) {
    QSignalSpy spy(&app, &zb::Application::hintChanged);
    app.SetHint(QStringLiteral("Listado de Errores"));
    app.SetHint(QStringLiteral("Listado de Errores"));
    app.SetHint(QString());
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), u"Listado de Errores");
    EXPECT_EQ(app.Hint(), QString());
}

TEST_F(ApplicationTest, TerminateSetsTheFlagAndSignalsOnce) {
    QSignalSpy spy(&app, &zb::Application::terminateRequested);
    EXPECT_FALSE(app.Terminated());
    app.Terminate();
    app.Terminate();
    EXPECT_TRUE(app.Terminated());
    EXPECT_TRUE(app.property("terminated").toBool());
    EXPECT_EQ(spy.count(), 1);
    app.Reset();
    EXPECT_FALSE(app.Terminated());
}

// The level runs 1, 2, 1, 0: modalBegin belongs to the step from 0 to 1 and modalEnd to the step
// from 1 to 0.
TEST_F(ApplicationTest, NestedModalDialogsSignalOutermostOnly) {
    QSignalSpy begins(&app, &zb::Application::modalBegin);
    QSignalSpy ends(&app, &zb::Application::modalEnd);
    app.ModalStarted();
    app.ModalStarted();
    app.ModalFinished();
    EXPECT_EQ(ends.count(), 0);
    app.ModalFinished();
    app.ModalFinished(); // unbalanced end: ignored
    EXPECT_EQ(begins.count(), 1);
    EXPECT_EQ(ends.count(), 1);
    EXPECT_EQ(app.ModalLevel(), 0);
}

TEST_F(ApplicationTest, ResetClearsTheSession) {
    app.SetTitle(QStringLiteral("Cierre de Evaluaciones"));
    app.SetTag(12);
    app.SetShortDateFormat(QStringLiteral("yyyy/mm/dd"));
    app.Reset();
    EXPECT_TRUE(app.Title().isEmpty());
    EXPECT_EQ(app.Tag(), 0);
    EXPECT_NE(app.ShortDateFormat(), u"yyyy/mm/dd");
}

// A fresh load writes dates in figures, as the suite does, whatever the regional settings (none at all
// included, where Qt's stand-in names the month in English).
TEST_F(ApplicationTest, AFreshLoadWritesTheShortDateInFigures) {
    const QString format = app.ShortDateFormat();
    // "MMM" is also found inside "MMMM", so abbreviated and full month names both fail; "M" and
    // "MM" pass.
    EXPECT_FALSE(format.contains(QLatin1String("MMM"))) << format.toStdString();
    EXPECT_TRUE(format.contains(QLatin1Char('M')) && format.contains(QLatin1Char('d')) &&
                format.contains(QLatin1Char('y')))
        << format.toStdString();
}

} // namespace
