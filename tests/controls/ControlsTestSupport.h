/*
 * Gives each test derived from NotesTest its own dataset of three posted rows, with the cursor on
 * the first and dts attached to it.
 */
#pragma once
// What the control tests share: an application object, and an in-memory notes dataset with a data source.
#include "data/USClientDataSet.h"
#include "data/USDataSource.h"
#include "platform/core/Application.h"
#include "support/TestApplication.h"
#include <gtest/gtest.h>

inline void ensureControlsApplication() {
    zbtest::ensureApplication();
    // Set on the shared application instance, so it stays in force for later tests in the same
    // process; 5 March 2024 reads 05/03/2024.
    zb::Application::instance().SetShortDateFormat(QStringLiteral("dd/MM/yyyy"));
}

class NotesTest : public ::testing::Test {
protected:
    NotesTest() {
        ensureControlsApplication();
        cds.SetName(QStringLiteral("QryGnNotas"));
        cds.SetAutoApply(false);
        cds.AddFieldDef(QStringLiteral("RMT_NOTA"), rpc::FieldType::Integer, 0, true);
        cds.AddFieldDef(QStringLiteral("TEM_NOTA"), rpc::FieldType::String, 50);
        cds.AddFieldDef(QStringLiteral("ALE_NOTA"), rpc::FieldType::String, 1);
        cds.AddFieldDef(QStringLiteral("TIP_ALER"), rpc::FieldType::String, 1);
        cds.AddFieldDef(QStringLiteral("PRI_ALER"), rpc::FieldType::String, 1);
        cds.AddFieldDef(QStringLiteral("USU_ALTE"), rpc::FieldType::String, 8);
        cds.AddFieldDef(QStringLiteral("LIT_NOTA"), rpc::FieldType::Memo);
        // The field definitions must be complete before this call, which builds the dataset from
        // them.
        cds.CreateDataSet();
        add(1, "Primera", "S", "G", "0", "ANA");
        add(2, "Segunda", "N", "U", "2", "LUIS");
        add(3, "Tercera", "N", "U", "7", "NADIE");
        // Folds the three inserts into the base data, so that the change log a test looks at holds
        // just its own edits.
        cds.MergeChangeLog();
        // Each add() leaves the cursor on its new row; this goes back from "Tercera" to "Primera".
        cds.First();
        dts.SetDataSet(&cds);
    }

    // Appends and posts one row; the subject is read as UTF-8 and may hold accents, the other
    // texts as Latin-1.
    void add(int rmt, const char* tema, const char* alerta, const char* tipo, const char* prio,
             const char* alterno) {
        cds.Append();
        field("RMT_NOTA")->SetAsInteger(rmt);
        field("TEM_NOTA")->SetAsString(QString::fromUtf8(tema));
        field("ALE_NOTA")->SetAsString(QLatin1String(alerta));
        field("TIP_ALER")->SetAsString(QLatin1String(tipo));
        field("PRI_ALER")->SetAsString(QLatin1String(prio));
        field("USU_ALTE")->SetAsString(QLatin1String(alterno));
        cds.Post();
    }

    TField* field(const char* name) { return cds.FieldByName(QLatin1String(name)); }

    // Declared before dts, so it is destroyed after the data source that points to it.
    SClientDataSet cds;
    SDataSource dts;
};
