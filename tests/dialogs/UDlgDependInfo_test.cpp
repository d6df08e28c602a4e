// The linked-libraries dialog lists the libraries the process has loaded, in its list's order, once each.
#include "dialogs/UDlgDependInfo.h"
#include "platform/core/LoadedLibraries.h"
#include "support/TestApplication.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class DependInfo : public zbtest::WithApplication, public ::testing::Test {};

// Walking the records leaves the dialog's cursor at the end, so a caller that wants one record
// must position it again, as the test does with Locate.
QStringList Listed(TDlgDependInfo& dialog) {
    QStringList names;
    for (dialog.cdsMain.First(); !dialog.cdsMain.Eof(); dialog.cdsMain.Next())
        names.append(dialog.cdsMain.FieldByName(QStringLiteral("LIB_NOMB"))->AsString());
    return names;
}

// The names of the list that this test program has loaded, in the list's order.
QStringList LoadedOfTheList() {
    // The outer loop follows the dialog's own list, which fixes the order, and the break keeps a
    // name single even when several loaded paths match it.
    const QStringList loaded = zb::loadedLibraryPaths();
    QStringList names;
    for (const QString& name : TDlgDependInfo::Librerias())
        for (const QString& path : loaded) {
            const QString file = QFileInfo(path).fileName();
            // The dot matters: libQt6Core.so accepts libQt6Core.so.6, but a longer name that
            // merely begins the same is rejected.
            if (file == name || file.startsWith(name + u'.')) {
                names.append(name);
                break;
            }
        }
    return names;
}

TEST_F(DependInfo, ListsTheLoadedLibrariesOnceInListOrder) {
    TDlgDependInfo dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Librerías Vinculadas"));
    // Showing the dialog twice checks that the second show does not add the same records again.
    dialog.show();
    dialog.hide();
    dialog.show();
    const QStringList listed = Listed(dialog);
    EXPECT_EQ(listed, LoadedOfTheList());
    EXPECT_TRUE(listed.contains(QStringLiteral("libQt6Core.so")));
    EXPECT_FALSE(listed.contains(QStringLiteral("libZNiNota.so")));
    ASSERT_TRUE(dialog.cdsMain.Locate(QStringLiteral("LIB_NOMB"), QStringLiteral("libQt6Core.so")));
    // The field holds the directory alone, with its closing slash, not the full path.
    EXPECT_TRUE(dialog.cdsMain.FieldByName(QStringLiteral("LIB_FILE"))->AsString().endsWith(u'/'));
    EXPECT_FALSE(dialog.cdsMain.FieldByName(QStringLiteral("LIB_VERS"))->AsString().isEmpty());
    EXPECT_EQ(dialog.cdsMain.FieldByName(QStringLiteral("LIB_VERS"))->DisplayLabel(),
              QStringLiteral("Versión"));
}

TEST_F(DependInfo, LibraryNotLoadedGivesAnEmptyRecord) {
    // A library that is not loaded is reported through empty fields and not through an exception.
    const TDependInfo info = TDlgDependInfo::getLibraryInfo(QStringLiteral("libNoCargada.so"));
    EXPECT_TRUE(info.FileName.isEmpty());
    EXPECT_TRUE(info.Ruta.isEmpty());
}

} // namespace
