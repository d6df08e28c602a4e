// The notes button against the real server: its picture in form mode after the window closes, and in field
// mode following a dataset's scroll and post, with the dataset's own handlers kept, given back when the
// button watches another dataset or goes, and never wrapped twice.
#include "NotesFixture.h"
#include "data/ClientDataSet.h"
#include "notes/ZNotas.h"
#include <QApplication>

namespace {

class NotesButton : public zbtest::NotesForm {
protected:
    void SetUp() override {
        NotesForm::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        boton.SetServidor(&connection);
        boton.SetUsuario(QStringLiteral("ZELVAR"));
        boton.SetForma(forma);
        boton.SetTituloForma(QStringLiteral("Cierre de Evaluaciones"));
        empleados.CreateField(QStringLiteral("COD_EMPL"), rpc::FieldType::Float)
            ->SetDisplayLabel(QStringLiteral("Empleado"));
        empleados.CreateDataSet();
        for (double code : {10.0, 20.0}) {
            empleados.Append();
            empleados.FieldByName(QStringLiteral("COD_EMPL"))->SetAsFloat(code);
            empleados.Post();
        }
        empleados.Append();
        empleados.Post(); // a third row without a code
        empleados.First();
    }

    // Clicks the button; while the window is up, body runs on it.
    void click(const std::function<void(TFrmNotas&)>& body) {
        scripted().onModal([&](QDialog& d) {
            auto& f = static_cast<TFrmNotas&>(d);
            caption = f.windowTitle();
            body(f);
            return QDialog::Accepted;
        });
        boton.click();
        QApplication::processEvents();
    }

    TZNotas boton;
    // Declared after the button, so it goes first: the button must notice.
    TClientDataSet empleados;
    QString caption;
};

TEST_P(NotesButton, FormModeShowsWhetherNotesExistAfterTheWindowCloses) {
    EXPECT_EQ(boton.GlyphName(), QStringLiteral("NOTAS"));
    click([](TFrmNotas&) {});
    EXPECT_EQ(boton.GlyphName(), QStringLiteral("NOTAS"));
    EXPECT_EQ(caption, QStringLiteral("Cierre de Evaluaciones"));
    click([&](TFrmNotas& f) { addNote(f, QStringLiteral("del programa"), QStringLiteral("U")); });
    EXPECT_EQ(boton.GlyphName(), QStringLiteral("NOTASB"));
    EXPECT_TRUE(boton.ExistenNotas());
}

TEST_P(NotesButton, FieldModeFollowsTheDataSetAndKeepsItsHandlers) {
    QStringList calls;
    empleados.AfterScroll = [&](TDataSet*) { calls << QStringLiteral("scroll:") + boton.GlyphName(); };
    empleados.AfterPost = [&](TDataSet*) { calls << QStringLiteral("post"); };
    boton.SetCampo(QStringLiteral("COD_EMPL"));
    boton.SetDataSet(&empleados);
    click([&](TFrmNotas& f) { addNote(f, QStringLiteral("del 10"), QStringLiteral("U")); });
    EXPECT_EQ(caption, QStringLiteral("Cierre de Evaluaciones-Empleado-10"));
    EXPECT_EQ(boton.GlyphName(), QStringLiteral("NOTASB"));
    empleados.Next(); // 20: none
    EXPECT_EQ(boton.GlyphName(), QStringLiteral("NOTAS"));
    empleados.Next(); // no code: the picture stays
    EXPECT_EQ(boton.GlyphName(), QStringLiteral("NOTAS"));
    empleados.First();
    EXPECT_EQ(boton.GlyphName(), QStringLiteral("NOTASB"));
    empleados.Edit();
    empleados.Post();
    // The dataset's own handlers ran first, before the picture changed.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("scroll:NOTASB"), QStringLiteral("scroll:NOTAS"),
                                  QStringLiteral("scroll:NOTAS"), QStringLiteral("post")}));
}

TEST_P(NotesButton, HandlersGoBackWhenTheButtonWatchesAnotherDataSetOrGoes) {
    int own = 0;
    const auto scrolled = [&own](TDataSet*) { ++own; };
    empleados.AfterScroll = scrolled;
    const auto isOwn = [&](const TDataSet& ds) {
        return ds.AfterScroll.target<decltype(scrolled)>() != nullptr;
    };
    TClientDataSet otro;
    otro.CreateField(QStringLiteral("COD_EMPL"), rpc::FieldType::Float);
    otro.CreateDataSet();
    otro.AfterScroll = scrolled;
    boton.SetCampo(QStringLiteral("COD_EMPL"));
    // A, B, A: the handler given back when the button moves on, and taken again (not the button's own).
    boton.SetDataSet(&empleados);
    EXPECT_FALSE(isOwn(empleados));
    boton.SetDataSet(&otro);
    EXPECT_TRUE(isOwn(empleados));
    boton.SetDataSet(&empleados);
    EXPECT_TRUE(isOwn(otro));
    empleados.Next();
    EXPECT_EQ(own, 1);
    boton.SetDataSet(nullptr);
    EXPECT_TRUE(isOwn(empleados));
    {
        TZNotas gone;
        gone.SetServidor(&connection);
        gone.SetCampo(QStringLiteral("COD_EMPL"));
        gone.SetDataSet(&otro);
        EXPECT_FALSE(isOwn(otro));
    }
    EXPECT_TRUE(isOwn(otro));
    const QString before = boton.GlyphName();
    empleados.Next();
    EXPECT_EQ(own, 2);
    EXPECT_EQ(boton.GlyphName(), before);
}

TEST_P(NotesButton, FieldModeWithoutDataSetRefusesTheClick) {
    boton.SetCampo(QStringLiteral("COD_EMPL"));
    boton.click();
    QApplication::processEvents();
    EXPECT_TRUE(scripted().modalDialogs().isEmpty());
    ASSERT_EQ(scripted().requests().size(), 1);
    EXPECT_EQ(scripted().requests()[0].text, QStringLiteral("La propiedad DataSet no ha sido asiganda."));
    EXPECT_EQ(boton.GlyphName(), QStringLiteral("NOTAS"));
}

INSTANTIATE_TEST_SUITE_P(Backends, NotesButton, zbtest::kBackends, zbtest::backendName);

} // namespace
