// The lookup button's field guard over a client dataset, checked against the real server on both back ends:
// values the button's statement returns are accepted, others refused (and cleared unless AbortOnError), the
// typed value travels as a bound parameter, a top-level OR of the statement cannot accept a value the
// statement never returns, and hooking the guard twice keeps the field's own handlers.
#include "LookupTestSupport.h"
#include "data/USClientDataSet.h"
#include "lookup/ZPField.h"

#include <QWidget>

namespace {

// The list the guard checks against in most cases: the codes NOV01 to NOV04 of company 1.
const QString kMotivos = QStringLiteral("SELECT COD_MAUS, NOM_MAUS FROM NM_MAUSE WHERE COD_EMPR = 1");
// The message names the field by its display label, which SetUp sets to Motivo, and not by its
// name MOT_CIER.
const QString kRechazo = QStringLiteral(" Valor para campo [Motivo] no valido ");

// The button guards MOT_CIER of an in-memory dataset. Conectar_Eventos hooks the guard to the
// field; from then on each assignment to the field runs the button's statement on the server.
// Tests change the settings first, hook, and then assign.
class ZPFieldGuard : public zbtest::LookupOnServer {
protected:
    void SetUp() override {
        zbtest::LookupOnServer::SetUp();
        // The base SetUp may have skipped or failed, and returning from it does not stop this one.
        if (IsSkipped() || HasFailure()) {
            return;
        }
        destino.SetName(QStringLiteral("QryDestino"));
        destino.SetAutoApply(false);
        // The definitions must come before CreateDataSet, which builds the fields from them;
        // FieldByName and the label depend on that.
        destino.AddFieldDef(QStringLiteral("MOT_CIER"), rpc::FieldType::String, 10);
        destino.AddFieldDef(QStringLiteral("COD_EMPR"), rpc::FieldType::SmallInt);
        destino.CreateDataSet();
        destino.FieldByName(QStringLiteral("MOT_CIER"))->SetDisplayLabel(QStringLiteral("Motivo"));
        // Opens a new row for editing, so the tests can assign values to its fields.
        destino.Append();
        boton = new TZPField(&forma);
        boton->setObjectName(QStringLiteral("ZPFMotivo"));
        configurar(*boton, {kMotivos}, QStringLiteral("COD_MAUS"), QStringLiteral("MOT_CIER"));
    }

    // Leaves a button with the settings the guard requires. Variables and Destino go in pairs: the
    // column named in the first is looked up for the value written to the field named in the
    // second.
    void configurar(TZPField& b, const QStringList& sql, const QString& variable,
                    const QString& destinoCampo) {
        b.SetValidate(true);
        b.SetDataBaseName(QStringLiteral("DBZelvar"));
        b.SetDataSet(&destino);
        b.SetServidor(&connection);
        b.SetSQL(sql);
        // Both lists have one entry, since the guard demands the same number in each.
        b.SetVariables({variable});
        b.SetDestino({destinoCampo});
    }

    TField* motivo() { return destino.FieldByName(QStringLiteral("MOT_CIER")); }

    // Assigns a text to a field as a control does; false when the guard refused it.
    static bool asignar(TField* campo, const QString& texto) {
        // Only EAbort counts as a refusal. Another exception, such as a database error, goes on to
        // the test and is not mistaken for a refused value.
        try {
            campo->SetAsString(texto);
            return true;
        } catch (const EAbort&) {
            return false;
        }
    }

    QWidget forma;
    SClientDataSet destino;
    TZPField* boton = nullptr;
};

// The alias is the prefix of the key column inside the statement; an empty one means that the
// column is used by its name alone.
struct CasoGuarda {
    const char* nombre;
    QStringList sql;
    const char* alias;
    const char* valor;
    bool aceptado;
};

// The OR cases show why the statement's condition is kept in parentheses. Checking NOV03 without
// them would read as (key = NOV03 AND key = NOV01) OR key = NOV02, which returns the row of NOV02
// and would accept a code that is not in the list. The value with quotes is refused because it is
// compared whole, as a parameter.
const CasoGuarda kCasosGuarda[] = {
    {"a code of the list", {kMotivos}, "", "NOV02", true},
    {"a code that is not in the list", {kMotivos}, "", "NOV09", false},
    {"a code of another table", {kMotivos}, "", "RET01", false},
    {"a quote in the value is only a value", {kMotivos}, "", "X' OR '1'='1", false},
    {"a statement without WHERE", {QStringLiteral("SELECT COD_MAUS FROM NM_MAUSE")}, "", "NOV04", true},
    {"WHERE on the second line",
     {QStringLiteral("SELECT COD_MAUS, NOM_MAUS FROM NM_MAUSE"), QStringLiteral("WHERE COD_EMPR = 1")},
     "",
     "NOV01",
     true},
    {"a top-level OR: a code the statement never returns",
     {QStringLiteral("SELECT COD_MAUS FROM NM_MAUSE WHERE COD_MAUS = 'NOV01' OR COD_MAUS = 'NOV02'")},
     "",
     "NOV03",
     false},
    {"a top-level OR: a code the statement returns",
     {QStringLiteral("SELECT COD_MAUS FROM NM_MAUSE WHERE COD_MAUS = 'NOV01' OR COD_MAUS = 'NOV02'")},
     "",
     "NOV02",
     true},
    {"the key column behind an alias",
     {QStringLiteral("SELECT M.COD_MAUS FROM NM_MAUSE M WHERE M.COD_EMPR = 1 ORDER BY M.COD_MAUS")},
     "M",
     "NOV03",
     true},
};

TEST_P(ZPFieldGuard, AcceptsWhatTheStatementReturnsAndRefusesTheRest) {
    for (const CasoGuarda& c : kCasosGuarda) {
        SCOPED_TRACE(c.nombre);
        dialogs().clear();
        // Starts each case from a null field. Null is not checked against the statement, so this
        // is accepted whatever the previous case left hooked.
        motivo()->Clear();
        boton->SetSQL(c.sql);
        boton->SetAliasField(QString::fromLatin1(c.alias));
        boton->Conectar_Eventos();
        // Hooking marks the field's Tag with 1, and hooking again in the next case leaves it the
        // same.
        ASSERT_EQ(motivo()->Tag(), 1);

        EXPECT_EQ(asignar(motivo(), QString::fromLatin1(c.valor)), c.aceptado);
        if (c.aceptado) {
            EXPECT_EQ(motivo()->AsString(), QString::fromLatin1(c.valor));
            EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
        } else {
            // AbortOnError is not set here, so a refused value also empties the field.
            EXPECT_TRUE(motivo()->IsNull()) << motivo()->AsString().toStdString();
            EXPECT_EQ(messages(), QStringList{kRechazo});
        }
    }
}

// The first value is accepted so that there is something to keep: with AbortOnError the refusal of
// NOV77 leaves NOV01 in place where the default would clear it.
TEST_P(ZPFieldGuard, AbortOnErrorKeepsThePreviousValue) {
    boton->SetAbortOnError(true);
    // The callback receives the button and can give it its statement; here it sets the same one as
    // SetUp, so the list stays NOV01 to NOV04.
    boton->AssignSQL = [](TZPField* b) { b->SetSQL({kMotivos}); };
    boton->Conectar_Eventos();
    ASSERT_TRUE(asignar(motivo(), QStringLiteral("NOV01")));
    EXPECT_FALSE(asignar(motivo(), QStringLiteral("NOV77")));
    EXPECT_EQ(motivo()->AsString(), QStringLiteral("NOV01"));
    EXPECT_EQ(messages(), QStringList{kRechazo});
}

TEST_P(ZPFieldGuard, LookUpFieldKeepsAColumnOfTheRowFound) {
    boton->AssignSQL = [](TZPField* b) { b->SetSQL({kMotivos}); };
    // The blanks around the name are there on purpose: it is trimmed before the column is looked
    // up.
    boton->SetLookUpField(QStringLiteral(" NOM_MAUS "));
    boton->Conectar_Eventos();
    ASSERT_TRUE(asignar(motivo(), QStringLiteral("NOV02")));
    EXPECT_EQ(boton->LookUpValue(), QStringLiteral("TRASLADO DE DEPENDENCIA"));

    // A column the statement does not have is reported and does not refuse the value.
    boton->SetLookUpField(QStringLiteral("NOM_XXXX"));
    ASSERT_TRUE(asignar(motivo(), QStringLiteral("NOV03")));
    EXPECT_EQ(messages(),
              QStringList{QStringLiteral(" Error de parametrización de componente [ZPFMotivo] campo "
                                         "LookUpField [NOM_XXXX] no encontrado en query de consulta ")});

    // With no column asked for, an accepted value leaves LookUpValue empty and nothing of the
    // earlier row remains.
    boton->SetLookUpField(QString());
    ASSERT_TRUE(asignar(motivo(), QStringLiteral("NOV04")));
    EXPECT_TRUE(boton->LookUpValue().isEmpty());
}

TEST_P(ZPFieldGuard, ANumericFieldIsCheckedWithANumber) {
    // A local child of forma: it is destroyed at the end of the test and takes itself off its
    // parent, so it is not deleted twice.
    TZPField empresa(&forma);
    empresa.setObjectName(QStringLiteral("ZPFEmpresa"));
    configurar(empresa, {QStringLiteral("SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE")},
               QStringLiteral("COD_EMPR"), QStringLiteral("COD_EMPR"));
    // Takes the fixture's button out of the guard, so empresa is the only one hooked.
    boton->SetValidate(false);
    empresa.Conectar_Eventos();
    TField* campo = destino.FieldByName(QStringLiteral("COD_EMPR"));
    // The field is a SmallInt, so the text is converted and the parameter compared as a number:
    // company 1 exists, 98 does not.
    EXPECT_TRUE(asignar(campo, QStringLiteral("1")));
    EXPECT_FALSE(asignar(campo, QStringLiteral("98")));
    EXPECT_TRUE(campo->IsNull());
}

TEST_P(ZPFieldGuard, HookingTwiceKeepsTheFieldsOwnHandlers) {
    QStringList llamadas;
    // The handlers are set before hooking, because the guard takes the place of what the field has
    // at that moment and calls it itself.
    motivo()->OnValidate = [&](TField* f) { llamadas << QStringLiteral("validate ") + f->AsString(); };
    motivo()->OnChange = [&](TField* f) { llamadas << QStringLiteral("change ") + f->AsString(); };
    boton->AssignSQL = [](TZPField* b) { b->SetSQL({kMotivos}); };
    boton->Conectar_Eventos();
    // If the second call took the guard's own handlers for the field's, the checks below would
    // find more than one call to each handler.
    boton->Conectar_Eventos();

    ASSERT_TRUE(asignar(motivo(), QStringLiteral("NOV01")));
    // An accepted value runs each handler once, the validation before the change.
    EXPECT_EQ(llamadas, (QStringList{QStringLiteral("validate NOV01"), QStringLiteral("change NOV01")}));
    llamadas.clear();
    EXPECT_FALSE(asignar(motivo(), QStringLiteral("NOV66")));
    // The refused value ran no handler; clearing the field ran them once, with no value.
    EXPECT_EQ(llamadas, (QStringList{QStringLiteral("validate "), QStringLiteral("change ")}));
}

TEST_P(ZPFieldGuard, NullAndTheCaptureDialogsOwnWritesRunOnlyTheHandlers) {
    int validaciones = 0;
    motivo()->OnValidate = [&](TField*) { ++validaciones; };
    boton->SetLookUpField(QStringLiteral("NOM_MAUS"));
    boton->Conectar_Eventos();
    // Fills LookUpValue first, so that the later check that it is empty proves something was
    // removed.
    ASSERT_TRUE(asignar(motivo(), QStringLiteral("NOV02")));
    ASSERT_FALSE(boton->LookUpValue().isEmpty());
    // Without a connection any check would fail: these two never run the statement.
    boton->SetServidor(nullptr);
    boton->SetSQL({QStringLiteral("not a statement")});

    // A null QString makes the field null. There is no value to look for, so the guard only drops
    // the LookUpValue of the earlier row.
    ASSERT_TRUE(asignar(motivo(), QString()));
    EXPECT_TRUE(boton->LookUpValue().isEmpty());

    // Adding 1000 to the Tag, here 1 becoming 1001, is how a write of the capture dialog is
    // recognised. The guard then lets the value through without a check, even one like ANYTHING
    // that is in no list.
    motivo()->SetTag(motivo()->Tag() + 1000);
    ASSERT_TRUE(asignar(motivo(), QStringLiteral("ANYTHING")));
    EXPECT_EQ(motivo()->AsString(), QStringLiteral("ANYTHING"));
    // The three assignments, NOV02, null and ANYTHING, each ran the field's own handler once,
    // whether or not the value was checked.
    EXPECT_EQ(validaciones, 3);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
}

// The error is a database exception and not the silent EAbort of a refusal, so the field is
// assigned directly here and not through asignar.
TEST_P(ZPFieldGuard, AServerErrorRefusesTheValueWithItsMessage) {
    boton->SetSQL({QStringLiteral("SELECT NO_SUCH_COLUMN FROM NM_MAUSE")});
    boton->Conectar_Eventos();
    EXPECT_THROW(motivo()->SetAsString(QStringLiteral("NOV01")), zb::EDatabaseError);
    EXPECT_TRUE(motivo()->IsNull());
    // The check dataset was closed again: the next check runs.
    boton->SetSQL({kMotivos});
    // The new statement is used without hooking again.
    EXPECT_TRUE(asignar(motivo(), QStringLiteral("NOV01")));
}

INSTANTIATE_TEST_SUITE_P(Backends, ZPFieldGuard, zbtest::kBackends, zbtest::backendName);

// ---- Settings of the guarding buttons (no server needed) ----

class ZPFieldSettings : public ::testing::Test, public zbtest::WithApplication {
protected:
    // The dataset is created in memory and gets no row, because these tests examine only the
    // settings and assign no value.
    ZPFieldSettings() : m_service(std::make_unique<zb::ScriptedDialogs>()) {
        destino.SetName(QStringLiteral("QryDestino"));
        destino.AddFieldDef(QStringLiteral("MOT_CIER"), rpc::FieldType::String, 10);
        destino.CreateDataSet();
    }
    // The tests end the application on purpose. The instance is shared by the whole process, so
    // its terminated state has to be undone for the tests that follow.
    ~ZPFieldSettings() override { zb::Application::instance().Reset(); }

    // Gives a button whose settings pass the examination, so a test can spoil one of them and know
    // that the message comes from it. forma owns the button unless the caller deletes it first.
    TZPField* nuevo(const QString& nombre) {
        auto* b = new TZPField(&forma);
        b->setObjectName(nombre);
        b->SetValidate(true);
        b->SetDataBaseName(QStringLiteral("DBZelvar"));
        b->SetDataSet(&destino);
        b->SetVariables({QStringLiteral("COD_MAUS")});
        b->SetDestino({QStringLiteral("MOT_CIER")});
        return b;
    }
    QStringList messages() const {
        QStringList texts;
        for (const zb::MessageRequest& r : static_cast<zb::ScriptedDialogs&>(*m_service).requests()) {
            texts << r.text;
        }
        return texts;
    }

    zb::ScopedService<zb::Dialogs> m_service;
    QWidget forma;
    SClientDataSet destino;
};

// romper spoils a valid button in one way, and mensaje is the full text the user must then see.
struct CasoConfiguracion {
    std::function<void(TZPField&)> romper;
    const char* mensaje;
};

TEST_F(ZPFieldSettings, AnUnusableButtonIsReportedAndEndsTheApplication) {
    SClientDataSet otro;
    // Two empty lists have the same length and so pass the comparison of counts, which is why they
    // have a message of their own. The field NOM_CIER is reported without its blanks. An alias may
    // not contain a period, since the period is added when the alias is joined to the column.
    const CasoConfiguracion casos[] = {
        {[](TZPField& b) { b.SetDataBaseName(QStringLiteral("   ")); },
         " Error pendiente definir nombre de base de datos en [ZPFMotivo]"},
        {[](TZPField& b) { b.SetDataSet(nullptr); }, " Error pendiente definir query destino en [ZPFMotivo]"},
        {[](TZPField& b) {
             b.SetDestino({QStringLiteral("MOT_CIER"), QStringLiteral("MOT_CIER")});
         },
         " Error en parametrización de componente [ZPFMotivo] número de campos en variables y destino deben "
         "ser "
         "iguales "},
        {[](TZPField& b) {
             b.SetVariables({});
             b.SetDestino({});
         },
         " Error en parametrización de componente [ZPFMotivo] campos en variables y destino no definidos "},
        {[](TZPField& b) { b.SetDestino({QStringLiteral(" NOM_CIER ")}); },
         " Error en parametrización de componente [ZPFMotivo] \r el campo [NOM_CIER] no fue encontrado en "
         "query "
         "[QryDestino]"},
        {[](TZPField& b) { b.SetAliasField(QStringLiteral("ES.X")); },
         " Error en parametrización de componente [ZPFMotivo] \r caracter [.] no valido en propiedad "
         "[AliasName] "},
    };
    for (const CasoConfiguracion& c : casos) {
        SCOPED_TRACE(c.mensaje);
        // Clears the terminated state left by the previous case, otherwise the check below would
        // pass without this case doing anything.
        zb::Application::instance().Reset();
        static_cast<zb::ScriptedDialogs&>(*m_service).clear();
        // Deletes the button at the end of each case, before forma would. A spoiled button left on
        // the form would be examined again in the next case and add its message.
        std::unique_ptr<TZPField> b(nuevo(QStringLiteral("ZPFMotivo")));
        c.romper(*b);
        b->Conectar_Eventos();
        EXPECT_EQ(messages(), QStringList{QString::fromUtf8(c.mensaje)});
        EXPECT_TRUE(zb::Application::instance().Terminated());
        // The fault is found before anything is hooked: no button is registered and the field
        // keeps its empty OnValidate.
        EXPECT_EQ(TZPField::Registrados(), 0);
        EXPECT_FALSE(destino.FieldByName(QStringLiteral("MOT_CIER"))->OnValidate);
    }
}

TEST_F(ZPFieldSettings, AButtonWithoutValidateIsNeverExamined) {
    TZPField* b = nuevo(QStringLiteral("ZPFLibre"));
    b->SetValidate(false);
    // A button that guards would be reported for this missing dataset, so the silence below shows
    // that it was skipped.
    b->SetDataSet(nullptr);
    b->Conectar_Eventos();
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_FALSE(zb::Application::instance().Terminated());
    EXPECT_EQ(TZPField::Registrados(), 0);
}

// The call on the first button examines the others on the same form as well, which is how one call
// meets the limit.
TEST_F(ZPFieldSettings, TheThirtyFirstGuardingButtonIsOverTheLimit) {
    TZPField* primero = nuevo(QStringLiteral("ZPF1"));
    // Together with primero this makes 31 buttons, one more than the 30 allowed.
    for (int i = 2; i <= 31; ++i) {
        nuevo(QStringLiteral("ZPF%1").arg(i));
    }
    primero->Conectar_Eventos();
    EXPECT_EQ(messages(),
              QStringList{QStringLiteral(" Error se ha superado el máximo número \r de componentes "
                                         "lupa por aplicación [30]")});
    EXPECT_TRUE(zb::Application::instance().Terminated());
    // Positions count from 1. The first thirty are registered before the limit is reported, and
    // asking for position 31 gives a null pointer.
    EXPECT_EQ(TZPField::Registrado(30)->objectName(), QStringLiteral("ZPF30"));
    EXPECT_EQ(TZPField::Registrado(31), nullptr);
}

} // namespace
