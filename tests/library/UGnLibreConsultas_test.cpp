// The general library's file names, clause helpers, re-query rule and settings readers, with the real file
// system, a SQLite file for the statements and a suite folder of its own.
#include "controls/UZelvarDBgrid.h"
#include "data/ClientDataSet.h"
#include "data/DataSource.h"
#include "data/USDatabase.h"
#include "data/USQuery.h"
#include "library/UGnLibre.h"
#include "platform/core/Errors.h"
#include "platform/core/IniFile.h"
#include "platform/core/Platform.h"
#include "platform/core/SuiteFolder.h"
#include "support/TestApplication.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Gives each test an empty directory of its own, which is deleted with its files when the fixture
// goes. The names under test depend on which files exist, so nothing else may write there.
class GnLibreArchivos : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    void touch(const QString& name) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QTemporaryDir dir;
    TDtmGnLibre lib;
};

TEST_F(GnLibreArchivos, SequenceNamesKeepTheStemAndTheLastExtension) {
    struct Case {
        const char* name;
        std::vector<const char*> existing;
        // With false, the first number without a file is given. With true, a numbered file that
        // exists may be given again, provided nobody is using it.
        bool reuse;
        const char* expected;
    };
    // The name is split at its last dot: "a.b.c" has the stem "a.b" and the extension "c", and
    // with _001 and _002 taken the answer is "a.b_003.c".
    const Case cases[] = {
        {"informe.txt", {}, false, "informe_001.txt"},
        {"informe.txt", {"informe_001.txt"}, false, "informe_002.txt"},
        {"informe", {}, false, "informe_001"}, // no extension: the stem stays
        {"a.txt.txt", {}, false, "a.txt_001.txt"},
        {"a.b.c", {"a.b_001.c", "a.b_002.c"}, false, "a.b_003.c"},
        {"informe.txt", {"informe_001.txt"}, true, "informe_001.txt"}, // existing but free
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files touched for one case would count as taken numbers in the next. The removal takes
        // the directory itself too, so it has to be made again.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        for (const char* e : c.existing)
            touch(QLatin1String(e));
        EXPECT_EQ(lib.GenerarSecuenciaArchivo(path(QLatin1String(c.name)), c.reuse),
                  path(QLatin1String(c.expected)));
    }
}

TEST_F(GnLibreArchivos, PastNineHundredNinetyNineTheNumberGrows) {
    // The three digits are a minimum width: the loop makes x_001.log to x_999.log, and the next
    // number is written with four digits instead of wrapping round or failing.
    for (int k = 1; k <= 999; ++k)
        touch(QStringLiteral("x_%1.log").arg(k, 3, 10, QLatin1Char('0')));
    EXPECT_EQ(lib.GenerarSecuenciaArchivo(path(QStringLiteral("x.log")), false),
              path(QStringLiteral("x_1000.log")));
}

TEST_F(GnLibreArchivos, AFileHeldLockedIsInUseAndSkippedWhenReusing) {
    touch(QStringLiteral("r_001.txt"));
    touch(QStringLiteral("r_002.txt"));
    EXPECT_FALSE(lib.ArchivoenUso(path(QStringLiteral("r_001.txt"))));
    EXPECT_FALSE(lib.ArchivoenUso(path(QStringLiteral("nada.txt"))));
    // An flock lock belongs to the open file description, so holding it through this descriptor
    // also stands in the way of a separate open in the same process. The lock lasts until the
    // descriptor is closed, which is why the close comes after both checks.
    const int fd = ::open(QFile::encodeName(path(QStringLiteral("r_001.txt"))).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_TRUE(lib.ArchivoenUso(path(QStringLiteral("r_001.txt"))));
    EXPECT_EQ(lib.GenerarSecuenciaArchivo(path(QStringLiteral("r.txt")), true),
              path(QStringLiteral("r_002.txt")));
    ::close(fd);
    // A file that exists but cannot be opened for writing counts as in use, the same as a locked
    // one.
    QFile::setPermissions(path(QStringLiteral("r_002.txt")), QFileDevice::ReadOwner);
    if (::geteuid() != 0) { // root opens any file
        EXPECT_TRUE(lib.ArchivoenUso(path(QStringLiteral("r_002.txt"))));
    }
}

TEST_F(GnLibreArchivos, RandomNamesAvoidFilesThatCannotBeWrittenAndEndWhenNoneIsLeft) {
    QString name;
    lib.GenerarSecuenciaArchivo(path(QStringLiteral("lote")), QStringLiteral("csv"), name);
    // The number has three digits of which the first is 0, so there are a hundred possible names,
    // from lote000.csv to lote099.csv.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^lote0\\d\\d\\.csv$"))
                    .match(QFileInfo(name).fileName())
                    .hasMatch())
        << name.toStdString();
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes read-only files";
    // Takes all hundred names with read-only files and then makes just one writable. Whatever
    // numbers are drawn, lote042.csv is the only possible answer, so the result does not depend on
    // chance.
    for (int n = 0; n < 100; ++n) {
        const QString f = path(QStringLiteral("lote%1.csv").arg(n, 3, 10, QLatin1Char('0')));
        QFile(f).open(QIODevice::WriteOnly);
        QFile::setPermissions(f, QFileDevice::ReadOwner);
    }
    const QString writable = path(QStringLiteral("lote042.csv"));
    QFile::setPermissions(writable, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    lib.GenerarSecuenciaArchivo(path(QStringLiteral("lote")), QStringLiteral("csv"), name);
    EXPECT_EQ(name, writable);
    // With the last name gone the search has to end in an exception; a loop that kept drawing
    // numbers would never return.
    QFile::setPermissions(writable, QFileDevice::ReadOwner);
    EXPECT_THROW(lib.GenerarSecuenciaArchivo(path(QStringLiteral("lote")), QStringLiteral("csv"), name),
                 zb::Exception);
}

TEST(GnLibreClausulas, WhereClauseUpToGroupOrOrder) {
    struct Case {
        const char* statement;
        const char* expected;
    };
    // The clause keeps the statement's own letter case. One blank before the closing keyword is
    // dropped and not more, which is why the last case, with two blanks before ORDER BY, ends in a
    // blank.
    const Case cases[] = {
        {"select * from t where a = 1 order by b", "where a = 1"},
        {"select * from t WHERE a = 1 group by b", "WHERE a = 1"},
        {"select a from t where a > 1 group by a order by a", "where a > 1 group by a"}, // ORDER BY decides
        {"select * from t where a = 1", "where a = 1"}, // to the last character
        {"select * from t order by b", ""},
        {"select * from t Where x = 'y'  ORDER BY z", "Where x = 'y' "},
    };
    TDtmGnLibre lib;
    for (const Case& c : cases) {
        TClientDataSet ds;
        ds.SetCommandText(QLatin1String(c.statement));
        EXPECT_EQ(lib.SentenciaWhere(ds), QLatin1String(c.expected)) << c.statement;
    }
}

// Statements on a SQLite file of the test's own.
class GnLibreSql : public ::testing::Test {
protected:
    void SetUp() override {
        db.SetDriverName(QStringLiteral("SQLITE"));
        db.SetParam(QStringLiteral("Database"), dir.filePath(QStringLiteral("t.sqlite")));
        db.ExecSQL(QStringLiteral("CREATE TABLE t (a integer, b varchar(10))"));
        db.ExecSQL(QStringLiteral("INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, 'x'), (4, 'z')"));
        // The name matters because the error for an unassigned parameter quotes it.
        qry.SetName(QStringLiteral("QryPrueba"));
        qry.SetConnection(&db);
    }
    // Goes back to the first record before reading, so it can be called repeatedly on an open
    // query, and leaves the cursor past the last record.
    QStringList column(int i) {
        QStringList values;
        for (qry.First(); !qry.Eof(); qry.Next())
            values << qry.Fields(i).AsString();
        return values;
    }
    QTemporaryDir dir;
    SDatabase db;
    SQuery qry;
    TDtmGnLibre lib;
};

TEST_F(GnLibreSql, OrderingReplacesTheStatementsOwn) {
    // The ordering sits on a line of its own. VerOrden swaps that line, so the count stays at 2,
    // and a blank ordering removes it, leaving 1. The rows are read with no Open here, so VerOrden
    // must leave the query open.
    qry.SQL().Assign({QStringLiteral("SELECT a FROM t"), QStringLiteral("ORDER BY a")});
    lib.VerOrden(qry, QStringLiteral("a DESC"));
    EXPECT_EQ(column(0), (QStringList{"4", "3", "2", "1"}));
    EXPECT_EQ(qry.SQL().Count(), 2);
    lib.VerOrden(qry, QStringLiteral("  "));
    ASSERT_EQ(qry.SQL().Count(), 1);
    EXPECT_EQ(qry.SQL()[0].trimmed(), QStringLiteral("SELECT a FROM t"));
    // Sorted by b and then a, the rows are x1, x3, y2 and z4, hence 1, 3, 2, 4.
    lib.VerOrden(qry, QStringLiteral("b, a"));
    EXPECT_EQ(column(0), (QStringList{"1", "3", "2", "4"}));
}

TEST_F(GnLibreSql, QueriesAgainOnlyWhenTheValuesChanged) {
    qry.SQL().SetText(QStringLiteral("SELECT a FROM t WHERE b = :PST_B AND a >= :PIN_A ORDER BY a"));
    // Values go to the parameters by position: "x" to PST_B and 1 to PIN_A, which selects rows 1
    // and 3.
    lib.ReConsultar(qry, {QStringLiteral("x"), 1});
    EXPECT_EQ(column(0), (QStringList{"1", "3"}));
    // The same values: not opened again (a row added meanwhile stays unseen), but back on the first record.
    db.ExecSQL(QStringLiteral("INSERT INTO t VALUES (5, 'x')"));
    // Reading the column left the cursor at the end, so a record number of 1 after the next call
    // can only come from ReConsultar moving it back.
    qry.Next();
    lib.ReConsultar(qry, {QStringLiteral("x"), 1});
    EXPECT_EQ(qry.RecNo(), 1);
    EXPECT_EQ(qry.RecordCount(), 2);
    // A null among the values reopens, keeping that parameter as it was.
    lib.ReConsultar(qry, {QStringLiteral("x"), QVariant()});
    // PIN_A still holds 1 from the call before, so the reopened query gives the old rows plus the
    // added row 5.
    EXPECT_EQ(column(0), (QStringList{"1", "3", "5"}));
    lib.ReConsultar(qry, {QStringLiteral("x"), 1}, true);
    EXPECT_EQ(qry.RecordCount(), 3);
    lib.ReConsultar(qry, {QStringLiteral("z"), 2});
    EXPECT_EQ(column(0), QStringList{"4"});
    // The integer parameter was declared by its value, then keeps the type when given a text.
    lib.ReConsultar(qry, {QStringLiteral("x"), QStringLiteral("3")});
    EXPECT_EQ(column(0), (QStringList{"3", "5"}));
}

// Two parameters and one value: the message counts from 1, so the missing one is number 2. The
// query must be left closed, as it was never complete enough to run.
TEST_F(GnLibreSql, AParameterLeftUnassignedIsNamedByPosition) {
    qry.SQL().SetText(QStringLiteral("SELECT a FROM t WHERE b = :PST_B AND a >= :PIN_A"));
    try {
        lib.ReConsultar(qry, {QStringLiteral("x")});
        FAIL() << "no error";
    } catch (const zb::EDatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("No se ha asignado el parámetro 2 de la consulta QryPrueba"));
    }
    EXPECT_FALSE(qry.Active());
}

// Settings readers over a suite folder of the test's own.
class GnLibreTextos : public ::testing::Test {
protected:
    void SetUp() override {
        // Puts a suite folder on the temporary directory in place of the process-wide one for as
        // long as this object lives, so the readers never touch a real installation's settings.
        folder = std::make_unique<zb::ScopedService<zb::SuiteFolder>>(
            std::make_unique<zb::SuiteFolder>(dir.path()));
    }
    void set(const char* section, const char* key, const QString& value) {
        // The tests write a setting and read it with a library object that already exists, so the
        // readers have to look at the file on each call; a value remembered from an earlier call
        // would break them.
        ASSERT_TRUE(zb::IniFile((*folder)->textosIni())
                        .writeString(QLatin1String(section), QLatin1String(key), value));
    }
    QTemporaryDir dir;
    // Declared after dir and so destroyed before it: the service is put back while its directory
    // still exists.
    std::unique_ptr<zb::ScopedService<zb::SuiteFolder>> folder;
    TDtmGnLibre lib;
};

TEST_F(GnLibreTextos, ServerDateFormatAndSqlServerVersion) {
    const QDateTime marzo(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(lib.VersionMSSQL(), 65); // no file
    try {
        lib.FechaServidor(marzo);
        FAIL() << "no error";
    } catch (const zb::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("No se ha configurado un formato para fecha de servidor"));
    }
    struct Case {
        const char* formato;
        const char* texto;
    };
    // In these formats mm is the month and nn the minutes: for 5 March at 14:07:09, mm gives 03
    // and nn gives 07.
    for (const Case c : {Case{"dd-mm-yyyy", "05-03-2024"}, Case{"yyyy-mm-dd hh:nn:ss", "2024-03-05 14:07:09"},
                         Case{"mm.dd.yy", "03.05.24"}}) {
        set("FormatoFechaServidor", "Formato", QLatin1String(c.formato));
        EXPECT_EQ(lib.FechaServidor(marzo), QLatin1String(c.texto)) << c.formato;
    }
    // The version falls back to 65 when the text is empty or no number, as it does without a file.
    // Blanks around a number are ignored.
    for (const auto& [texto, version] : {std::pair{"2008", 2008}, {"ab", 65}, {"", 65}, {" 2019 ", 2019}}) {
        set("VERSION", "MSSQL", QLatin1String(texto));
        EXPECT_EQ(lib.VersionMSSQL(), version) << texto;
    }
}

TEST_F(GnLibreTextos, TheModulesConnectionComesFromTheSettingsOnly) {
    // Nothing configured: a configuration error, before any connection is tried.
    EXPECT_THROW(lib.GenerarRMT(QVariantList{1, QStringLiteral("GN_DLOGF"), QStringLiteral("RMT_FLAG")}),
                 zb::Exception);
    // The failed call must not leave the connection half configured.
    EXPECT_TRUE(lib.DBGnLibre()->DriverName().isEmpty());
    set("DBGnLibre", "DriverName", QStringLiteral("SQLITE"));
    // A driver alone is not enough; the configuration is refused until the database is named too.
    EXPECT_THROW(lib.ConfigurarDBGnLibre(), zb::Exception); // no Database
    set("DBGnLibre", "Database", dir.filePath(QStringLiteral("lib.sqlite")));
    set("DBGnLibre", "User_Name", QStringLiteral("usuario"));
    // The password is taken from the environment and not from the settings file. The variable is
    // set only around the call, so that later tests do not inherit it, and the connection keeps
    // the value it read.
    qputenv("ZELVAR_DB_PASSWORD", "secreta");
    lib.ConfigurarDBGnLibre();
    qunsetenv("ZELVAR_DB_PASSWORD");
    EXPECT_EQ(lib.DBGnLibre()->DriverName(), QStringLiteral("SQLITE"));
    EXPECT_EQ(lib.DBGnLibre()->Param(QStringLiteral("User_Name")), QStringLiteral("usuario"));
    EXPECT_EQ(lib.DBGnLibre()->Param(QStringLiteral("Password")), QStringLiteral("secreta"));
    lib.DBGnLibre()->Open();
    SQuery q;
    q.SetConnection(lib.DBGnLibre());
    // The session was prepared as the server's are.
    q.SQL().SetText(QStringLiteral("PRAGMA foreign_keys"));
    q.Open();
    // SQLite keeps this switch per connection and has it off by default, so a 1 shows that the
    // session set-up ran when the connection was opened.
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);
}

TEST(GnLibreGrilla, ColumnOfAFieldByItsExactName) {
    zbtest::ensureApplication();
    TClientDataSet ds;
    for (const char* name : {"COD_EMPL", "NOM_EMPL", "FEC_INGR"})
        ds.CreateField(QLatin1String(name), rpc::FieldType::String, 20);
    ds.CreateDataSet();
    TDataSource dts;
    dts.SetDataSet(&ds);
    TZelvarDBgrid grilla;
    grilla.SetDataSource(&dts);
    TDtmGnLibre lib;
    // Columns are counted from 0 in the order of the fields, so the third field is column 2. A
    // name that is not found raises an exception instead of giving a number such as -1.
    EXPECT_EQ(lib.NumeroColumna(grilla, QStringLiteral("COD_EMPL")), 0);
    EXPECT_EQ(lib.NumeroColumna(grilla, QStringLiteral("FEC_INGR")), 2);
    EXPECT_THROW(lib.NumeroColumna(grilla, QStringLiteral("nom_empl")), zb::Exception); // letter case counts
    EXPECT_THROW(lib.NumeroColumna(grilla, QStringLiteral("APE_EMPL")), zb::Exception);
}

// The statements make each database read dates day first. The driver's name is accepted in lower
// case, and an unknown driver gets an empty list and no error.
TEST(GnLibreDialecto, SessionSetUpPerDriver) {
    EXPECT_EQ(TDtmGnLibre::SesionDialecto(QStringLiteral("mssql")),
              (QStringList{"SET NOCOUNT OFF", "SET DATEFORMAT dmy"}));
    EXPECT_EQ(TDtmGnLibre::SesionDialecto(QStringLiteral("ORA")),
              QStringList{"ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'"});
    EXPECT_EQ(TDtmGnLibre::SesionDialecto(QStringLiteral("PG")), QStringList{"SET DateStyle = 'SQL, DMY'"});
    EXPECT_TRUE(TDtmGnLibre::SesionDialecto(QStringLiteral("OTRO")).isEmpty());
}

} // namespace
