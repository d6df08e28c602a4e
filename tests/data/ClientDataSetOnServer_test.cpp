// SClientDataSet against the real server on both back ends: open, edit and post with and without AutoApply,
// a key violation reaching the reconcile dialog, and a server that dies while rows are arriving.
#include "DataSetTestSupport.h"
#include "data/USDCOMConnection.h"
#include "dialogs/ReconcileErrorForm.h"
#include "platform/ScriptedDialogs.h"
#include "platform/core/Errors.h"
#include "platform/core/Platform.h"
#include "support/ServerFixture.h"
#include <atomic>
#include <signal.h>

namespace {

// The attachments of one note: a provider that takes changes, keyed by form, note and path.
const char* const kAttachments =
    "SELECT ACT_USUA, ACT_HORA, ACT_ESTA, FOR_NOTA, RMT_NOTA, RUT_FILE, DES_FILE "
    "FROM GN_NFILE WHERE FOR_NOTA = :PST_FOR_NOTA AND RMT_NOTA = :PIN_RMT_NOTA";

// Each test gets a logged-in connection and one dataset on the attachments query. Tests share the
// server's table and are kept apart by the form name stored in their rows.
class DataSetOnServer : public zbtest::BackendTest {
protected:
    void SetUp() override {
        ensureWidgetsApplication();
        zbtest::BackendTest::SetUp();
        // A skip or a fatal failure in the base set-up returns from that function alone, so it has
        // to be checked here before the server is used.
        if (IsSkipped() || HasFailure()) {
            return;
        }
        connection.SetName(QStringLiteral("DCOMCnction"));
        connection.SetComputerName(server().url().toString());
        QVariant out;
        QString error;
        ASSERT_EQ(connection.Invoke(QStringLiteral("ProgramLogin"), zbtest::loginArray({}), out, error), 0)
            << error.toStdString();
        // A form name of its own per test and back end, so that the shared server's rows never meet.
        form = QStringLiteral("T%1").arg(++counter) + QString::fromStdString(GetParam()).left(3).toUpper();
        // form has to be set by now, because prepare() copies it into the query's parameter.
        prepare(cds);
    }

    // Used for the fixture's dataset and for the second client, so both ask for the same form and
    // note. The SQL is set before the parameters because ParamByName looks for the names that the
    // text contains.
    void prepare(SClientDataSet& ds) {
        ds.SetName(QStringLiteral("QryGnNfile"));
        ds.SetRemoteServer(&connection);
        ds.SetProviderName(QStringLiteral("DtsPGnNfile"));
        ds.SetSQL({QString::fromLatin1(kAttachments)});
        ds.ParamByName(QStringLiteral("PST_FOR_NOTA"))->SetAsString(form);
        ds.ParamByName(QStringLiteral("PIN_RMT_NOTA"))->SetAsInteger(1);
    }

    // Whether the row reaches the server here depends on AutoApply: with it on, Post sends the
    // row, and with it off the row waits in the change log. FOR_NOTA and RMT_NOTA repeat the
    // values bound in prepare(), otherwise the query would not return the new row.
    void addFile(SClientDataSet& ds, const QString& path, const QString& description) {
        ds.Append();
        ds.FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(QStringLiteral("ZELVAR"));
        ds.FieldByName(QStringLiteral("ACT_HORA"))
            ->SetAsDateTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        ds.FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
        ds.FieldByName(QStringLiteral("FOR_NOTA"))->SetAsString(form);
        ds.FieldByName(QStringLiteral("RMT_NOTA"))->SetAsInteger(1);
        ds.FieldByName(QStringLiteral("RUT_FILE"))->SetAsString(path);
        ds.FieldByName(QStringLiteral("DES_FILE"))->SetAsString(description);
        ds.Post();
    }

    // What a second client sees on the server now.
    QStringList serverDescriptions() {
        SClientDataSet other;
        prepare(other);
        other.Open();
        QStringList list;
        for (other.First(); !other.Eof(); other.Next()) {
            list << other.FieldByName(QStringLiteral("DES_FILE"))->AsString().trimmed();
        }
        return list;
    }

    // GoogleTest builds a new fixture object for every test, so an ordinary member would start at
    // 0 each time and every form name would begin with T1.
    static inline int counter = 0;
    // Declared ahead of cds, which is given a pointer to it, so that the dataset is destroyed
    // first.
    SDCOMConnection connection;
    SClientDataSet cds;
    QString form;
};

// Takes one record through insert, modify and delete. After each step ChangeCount() must be 0 and
// a second client must see the result, which shows that the change left the log because the server
// took it.
TEST_P(DataSetOnServer, OpenEditAndPostWithAutoApply) {
    cds.Open();
    EXPECT_TRUE(cds.IsEmpty());
    EXPECT_EQ(cds.FieldCount(), 7);
    addFile(cds, QStringLiteral("/tmp/informe.pdf"), QStringLiteral("Informe"));
    EXPECT_EQ(cds.ChangeCount(), 0);
    EXPECT_EQ(serverDescriptions(), QStringList{QStringLiteral("Informe")});
    cds.Edit();
    cds.FieldByName(QStringLiteral("DES_FILE"))->SetAsString(QStringLiteral("Informe final"));
    cds.Post();
    EXPECT_EQ(cds.ChangeCount(), 0);
    EXPECT_EQ(serverDescriptions(), QStringList{QStringLiteral("Informe final")});
    cds.Close();
    cds.Open(); // what was applied comes back as the server holds it
    ASSERT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("RUT_FILE"))->AsString().trimmed(),
              QStringLiteral("/tmp/informe.pdf"));
    EXPECT_EQ(cds.FieldByName(QStringLiteral("ACT_HORA"))->AsDateTime(),
              QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    // A delete needs no Post: it is applied at once.
    cds.Delete();
    EXPECT_EQ(cds.ChangeCount(), 0);
    EXPECT_TRUE(serverDescriptions().isEmpty());
}

TEST_P(DataSetOnServer, WithoutAutoApplyThePostWaitsForApplyUpdates) {
    cds.SetAutoApply(false);
    cds.Open();
    addFile(cds, QStringLiteral("/tmp/a.txt"), QStringLiteral("A"));
    EXPECT_EQ(cds.ChangeCount(), 1);
    EXPECT_TRUE(serverDescriptions().isEmpty());
    // The argument -1 sets no error limit, and the result is the number of refused records, here
    // none.
    EXPECT_EQ(cds.ApplyUpdates(-1), 0);
    EXPECT_EQ(cds.ChangeCount(), 0);
    EXPECT_EQ(serverDescriptions(), QStringList{QStringLiteral("A")});
}

TEST_P(DataSetOnServer, AKeyViolationReachesTheReconcileDialog) {
    cds.OnReconcileError = &TReconcileErrorForm::QuillonReconcileError;
    cds.Open();
    addFile(cds, QStringLiteral("/tmp/doble.txt"), QStringLiteral("Primero"));
    zb::ScopedService<zb::Dialogs> dialogs(std::make_unique<zb::ScriptedDialogs>());
    auto& scripted = static_cast<zb::ScriptedDialogs&>(*dialogs);
    QString shown;
    // Stands in for the user: keeps the error text for the check below and chooses to skip. Inside
    // the lambda, form is the dialog and hides the fixture's form name.
    scripted.onModal([&shown](QDialog& dialog) {
        auto& form = dynamic_cast<TReconcileErrorForm&>(dialog);
        shown = form.ErrorText();
        form.SetAction(TReconcileAction::raSkip);
        return int(QDialog::Accepted);
    });
    // Same form, note and path as the first file, so the key collides although the description
    // differs.
    addFile(cds, QStringLiteral("/tmp/doble.txt"), QStringLiteral("Segundo"));
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_EQ(cds.ChangeCount(), 1);               // kept pending
    EXPECT_EQ(cds.State(), TDataSetState::dsEdit); // back in edit for the user to correct
    // The new path makes the key unique. The pending record itself is corrected, so the next post
    // sends one insert and the log empties.
    cds.FieldByName(QStringLiteral("RUT_FILE"))->SetAsString(QStringLiteral("/tmp/otro.txt"));
    cds.Post();
    EXPECT_EQ(cds.ChangeCount(), 0);
    QStringList descriptions = serverDescriptions();
    // The query has no ORDER BY, so the order of the rows is up to the back end.
    descriptions.sort();
    EXPECT_EQ(descriptions, (QStringList{QStringLiteral("Primero"), QStringLiteral("Segundo")}));

    // With this handler the refusal comes out of Post as an exception that starts with the
    // dataset's name, and no dialog is scripted for it.
    cds.OnReconcileError = &SClientDataSet::ZelvarReconcileError;
    try {
        addFile(cds, QStringLiteral("/tmp/doble.txt"), QStringLiteral("Tercero"));
        FAIL() << "the post succeeded";
    } catch (const zb::Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("QryGnNfile: "))) << e.message().toStdString();
    }
    EXPECT_EQ(cds.ChangeCount(), 1);
}

// Forwards to the connection and kills the server as soon as the first packet of rows arrived.
class KillAfterFirstPacket : public IProviderServer, private rpc::RowSink {
public:
    KillAfterFirstPacket(IProviderServer& inner, qint64 pid) : m_inner(inner), m_pid(pid) {}
    zb::Result<rpc::DataPacket> ProviderOpen(const QString& provider, const QString& commandText,
                                             const rpc::ParamList& params, rpc::RowSink* sink) override {
        // Stored before the call is passed on, because rows arrive through this object while
        // ProviderOpen is still running and each callback needs the dataset's own sink.
        m_sink = sink;
        return m_inner.ProviderOpen(provider, commandText, params, this);
    }
    zb::Result<int> ProviderExecute(const QString& provider, const QString& commandText,
                                    const rpc::ParamList& params) override {
        return m_inner.ProviderExecute(provider, commandText, params);
    }
    zb::Result<rpc::ApplyResult> ProviderApply(const QString& provider, const QString& commandText,
                                               const rpc::Delta& delta, int maxErrors) override {
        return m_inner.ProviderApply(provider, commandText, delta, maxErrors);
    }
    int packets = 0;

private:
    void fields(const QVector<rpc::FieldDef>& fields) override { m_sink->fields(fields); }
    void value(int column, const rpc::WireValue& value) override { m_sink->value(column, value); }
    // The first row is handed on before the signal is sent, so the dataset already holds data when
    // the connection breaks. The exchange sends the signal once, however many rows still come
    // through.
    void endRow() override {
        m_sink->endRow();
        if (!m_killed.exchange(true)) {
            ::kill(pid_t(m_pid), SIGKILL);
        }
    }
    void endPacket() override { ++packets; }

    rpc::RowSink* m_sink = nullptr;
    IProviderServer& m_inner;
    qint64 m_pid;
    std::atomic<bool> m_killed{false};
};

TEST_P(DataSetOnServer, AServerThatDiesWhileRowsArriveLeavesTheDatasetClosed) {
    // This test needs a server of its own, since killing the shared one would break the tests that
    // follow.
    zbtest::ServerProcess own;
    ASSERT_TRUE(own.start(GetParam()).ok());
    SDCOMConnection dying;
    dying.SetComputerName(own.url().toString());
    QVariant out;
    QString error;
    ASSERT_EQ(dying.Invoke(QStringLiteral("ProgramLogin"), zbtest::loginArray({}), out, error), 0)
        << error.toStdString();
    // killer refers to dying, and many points to killer. Declared in this order, they are
    // destroyed in reverse and none outlives what it uses.
    KillAfterFirstPacket killer(dying, own.pid());
    SClientDataSet many;
    many.SetName(QStringLiteral("CdsTmp"));
    many.SetRemoteServer(&killer);
    many.SetProviderName(QStringLiteral("DtsPTemporal"));
    // The query generates 3,000,000 rows without needing a table, so the answer is far from
    // finished when the first row triggers the kill.
    many.SetCommandText(
        QStringLiteral("WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE X < "
                       "3000000) SELECT X FROM C"));
    bool opened = false;
    many.AfterOpen = [&opened](TDataSet*) { opened = true; };
    EXPECT_THROW(many.Open(), zb::EDatabaseError);
    EXPECT_GE(killer.packets, 1);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(many.Active());
    EXPECT_EQ(many.RecordCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, DataSetOnServer, zbtest::kBackends, zbtest::backendName);

} // namespace
