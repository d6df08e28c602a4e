// SDCOMConnection: the composed connection error, the alternate server identity looked up in the
// registered-servers file, the server address, late-bound calls, and a server lost in the middle of a call.
#include "data/USDCOMConnection.h"
#include "platform/core/Errors.h"
#include "platform/core/Platform.h"
#include "platform/core/SuiteFolder.h"
#include "support/ServerFixture.h"
#include "support/StandInServer.h"
#include "support/TestApplication.h"
#include "support/TestCertificate.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

// A loopback port on which nothing listens.
quint16 FreePort() {
    // Port 0 lets the system choose an unused port, and the probe's destructor closes the listener
    // on return. The number is only a snapshot, since another process may take the port later, so
    // tests connect to it soon after asking.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Braced and upper case, because that is the form the GUID getter returns and the tests compare
// against this text directly.
const QString kGuidNet = QStringLiteral("{DB885775-CB34-9C92-E173-E7276168CC7E}");
const QString kNameNet = QStringLiteral("ZBrunalBD.ZBrunal");

// A suite folder of its own with a registered-servers file.
class SuiteFolderFixture : public ::testing::Test {
protected:
    // A failed ASSERT here ends SetUp and keeps the test body from running, so no test sees a
    // suite folder without a directory behind it.
    void SetUp() override {
        zbtest::ensureApplication();
        ASSERT_TRUE(m_dir.isValid());
        m_folder = std::make_unique<zb::ScopedService<zb::SuiteFolder>>(
            std::make_unique<zb::SuiteFolder>(m_dir.path()));
    }
    // Writes the whole registered-servers file anew, since WriteOnly truncates. The file object
    // closes on leaving, so the text is on disk when the caller goes on. ASSERT_TRUE returns from
    // this helper alone and needs its return type to be void.
    void Register(const QString& text) {
        QDir(m_dir.path()).mkpath(QStringLiteral("Version"));
        QFile file(m_dir.filePath(QStringLiteral("Version/Servidores.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    // Declared before m_folder so that it is destroyed after it: the directory is removed only
    // once the service pointing at it is gone.
    QTemporaryDir m_dir;
    std::unique_ptr<zb::ScopedService<zb::SuiteFolder>> m_folder;
};

// Turns the exception of a failed connect into its text. An unexpected success gives an empty
// string, which then fails the callers' checks on the wording. Exceptions of other types pass
// through to the test.
QString ConnectError(SDCOMConnection& connection) {
    try {
        connection.SetConnected(true);
    } catch (const zb::Exception& e) {
        return e.message();
    }
    return QString();
}

using ConnectionMessage = SuiteFolderFixture;

TEST_F(ConnectionMessage, UnreachableMachineGivesTheComposedMessageWithThePlatformMessageLast) {
    SDCOMConnection connection;
    connection.SetName(QStringLiteral("DCOMCnction"));
    // Host and port without a scheme. Nobody listens on the port, so the attempt fails on this
    // machine without depending on a network.
    const QString computer = QStringLiteral("127.0.0.1:%1").arg(FreePort());
    connection.SetComputerName(computer);
    connection.SetServerName(QStringLiteral("ZBrunal.ZBrunalDmr"));

    const QString message = ConnectError(connection);
    // The message separates its lines with a lone carriage return. Two in a row produce the empty
    // entries expected at positions 1 and 4.
    const QStringList lines = message.split(QLatin1Char('\r'));
    // Stops the test before the indexed reads below, which need entries 0 to 6 to exist.
    ASSERT_GE(lines.size(), 7) << message.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("SDCOM DCOMCnction. Non successful connection Server!"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QStringLiteral("ComputerName: ") + computer);
    EXPECT_EQ(lines[3], QStringLiteral("Server Name: ZBrunal.ZBrunalDmr"));
    EXPECT_EQ(lines[4], QString());
    EXPECT_EQ(lines[5], QStringLiteral("Error message:"));
    // Only the beginning of the platform's text is compared; what follows it may vary.
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("No se pudo conectar"))) << lines[6].toStdString();
    EXPECT_FALSE(connection.Connected());
}

TEST_F(ConnectionMessage, EmptyComputerNameReadsLocalMachineAndUsesTheRegisteredAddress) {
    const quint16 port = FreePort();
    // The first arg call fills %1 and %2 in one pass and the second puts the port into %3, giving
    // a section named by the GUID with the name and address under it.
    Register(QStringLiteral("[%1]\r\nName=%2\r\nAddress=127.0.0.1:%3\r\n").arg(kGuidNet, kNameNet).arg(port));
    SDCOMConnection connection;
    connection.SetName(QStringLiteral("DCOMCnction"));
    // Blanks alone count as no computer name. The address then comes from the registered entry,
    // while the message shows LocalMachine in its place.
    connection.SetComputerName(QStringLiteral("   "));
    connection.SetServerGUID(kGuidNet);
    connection.SetServerName(kNameNet);

    ASSERT_TRUE(connection.ServerUrl().ok());
    // The port was drawn for this run, so finding it in the URL shows that the address was read
    // from the file and is not the default one.
    EXPECT_EQ(connection.ServerUrl().value().port(), port);
    const QString message = ConnectError(connection);
    EXPECT_TRUE(message.contains(
        QStringLiteral("\r\rComputerName: LocalMachine\rServer Name: ZBrunalBD.ZBrunal\r\r")))
        << message.toStdString();
}

TEST_F(ConnectionMessage, AnAddressThatIsNoUrlFailsWithTheComposedMessage) {
    SDCOMConnection connection;
    connection.SetName(QStringLiteral("Cnx"));
    // The part before the @ makes this an address that ServerUrl does not accept. The failure
    // still arrives through the same composed message, with the rejected text quoted as it was
    // typed.
    connection.SetComputerName(QStringLiteral("user@host:12"));
    const QString message = ConnectError(connection);
    EXPECT_TRUE(message.startsWith(QStringLiteral("SDCOM Cnx. Non successful connection Server!\r\r")));
    EXPECT_TRUE(message.endsWith(QStringLiteral("Error message:\rLa dirección del servidor de aplicaciones "
                                                "\"user@host:12\" no es válida.")))
        << message.toStdString();
}

// One computer name as a user may type it, paired with the URL it must turn into.
struct UrlCase {
    const char* computer;
    const char* url;
};

// WithParamInterface adds just the parameter to the existing fixture. TestWithParam would bring in
// a second ::testing::Test base.
class ServerAddress : public SuiteFolderFixture, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(ServerAddress, ComputerNameBecomesTheServerUrl) {
    SDCOMConnection connection;
    connection.SetComputerName(QString::fromUtf8(GetParam().computer));
    const zb::Result<QUrl> url = connection.ServerUrl();
    // The value may be read only from a successful result, so a failure has to stop the test here.
    ASSERT_TRUE(url.ok()) << url.error().toStdString();
    EXPECT_EQ(url.value().toString(), QString::fromUtf8(GetParam().url));
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerAddress,
                         ::testing::Values(UrlCase{"", "ws://127.0.0.1:8211"},
                                           UrlCase{"srvapp", "ws://srvapp:8211"},
                                           UrlCase{"srvapp:9000", "ws://srvapp:9000"},
                                           UrlCase{" 10.0.0.5:9000 ", "ws://10.0.0.5:9000"},
                                           UrlCase{"[::1]:9000", "ws://[::1]:9000"},
                                           UrlCase{"wss://srvapp.example:443", "wss://srvapp.example:443"},
                                           UrlCase{"WS://srvapp", "ws://srvapp:8211"}));

using ServerIdentity = SuiteFolderFixture;

TEST_F(ServerIdentity, UnregisteredNameLeavesTheGuidEmpty) {
    Register(QStringLiteral("[%1]\nName=%2\n").arg(kGuidNet, kNameNet));
    SDCOMConnection connection;
    // The GUID goes in first, so that the name set next has something to clear. A name missing
    // from the file drops the GUID even though that GUID is itself registered, under another name.
    connection.SetServerGUIDNet(kGuidNet);
    connection.SetServerNameNet(QStringLiteral("Otro.Servidor"));
    EXPECT_EQ(connection.ServerGUIDNet(), QString());
    EXPECT_EQ(connection.ServerNameNet(), QStringLiteral("Otro.Servidor"));
}

TEST_F(ServerIdentity, RegisteredNameBringsItsGuidAndTheGuidItsName) {
    // The section name is in lower case and follows a comment line. The lookup has to ignore case
    // and skip the comment, and the GUID must still read back in upper case.
    Register(QStringLiteral("; servers\n[%1]\nName=%2\n").arg(kGuidNet.toLower(), kNameNet));
    SDCOMConnection byName;
    // Written in lower case while the file has mixed case: names match regardless of case.
    byName.SetServerNameNet(QStringLiteral("zbrunalbd.zbrunal"));
    EXPECT_EQ(byName.ServerGUIDNet(), kGuidNet);

    // A fresh connection, so the name found below can come only from the lookup by GUID.
    SDCOMConnection byGuid;
    byGuid.SetServerGUIDNet(kGuidNet);
    EXPECT_EQ(byGuid.ServerNameNet(), kNameNet);
    EXPECT_EQ(byGuid.ServerGUIDNet(), kGuidNet);
}

TEST_F(ServerIdentity, GuidTextRules) {
    SDCOMConnection connection;
    // No servers file exists in this test. An unknown GUID leaves the name alone, whereas an
    // unknown name clears the GUID.
    connection.SetServerNameNet(QStringLiteral("Conservado"));
    connection.SetServerGUIDNet(QStringLiteral("{db885775-cb34-9c92-e173-e7276168cc7e}"));
    EXPECT_EQ(connection.ServerGUIDNet(), kGuidNet) << "read back braced and in upper case";
    EXPECT_EQ(connection.ServerNameNet(), QStringLiteral("Conservado")) << "not registered: name kept";

    // Only the first eight bytes decide whether the identifier is set.
    connection.SetServerGUIDNet(QStringLiteral("{00000000-0000-0000-C000-000000000046}"));
    // The first eight bytes are the groups 00000000-0000-0000, all zero. The C0 and 46 that differ
    // from zero come later, so the identifier counts as not set and reads back empty.
    EXPECT_EQ(connection.ServerGUIDNet(), QString());

    // A valid GUID is stored first, so that the empty text after it has something to clear.
    connection.SetServerGUIDNet(kGuidNet);
    connection.SetServerGUIDNet(QString());
    EXPECT_EQ(connection.ServerGUIDNet(), QString());

    // Three malformed forms: no braces, a last group of 11 digits where 12 are needed, and text
    // that is not hexadecimal. The GUID is empty when the loop starts and must still be empty
    // after the three exceptions.
    for (const char* bad :
         {"DB885775-CB34-9C92-E173-E7276168CC7E", "{DB885775-CB34-9C92-E173-E7276168CC7}", "{xyz}"})
        EXPECT_THROW(connection.SetServerGUIDNet(QString::fromUtf8(bad)), zb::EConvertError) << bad;
    EXPECT_EQ(connection.ServerGUIDNet(), QString()) << "a malformed text changes nothing";

    // The token reads back exactly as given; unlike the GUID, it is not put in upper case.
    connection.SetPublicKeyToken(QStringLiteral("9c2d81bb40f7a3d2"));
    EXPECT_EQ(connection.PublicKeyToken(), QStringLiteral("9c2d81bb40f7a3d2"));
}

// A stand-in server in this thread, for what the real one cannot be made to do on cue: answer the hello,
// then drop the socket the moment a named method is called, or never answer it.
class DroppingServer : public zbtest::StandInServer {
    void answer(QWebSocket* socket, const QVariantMap& request) override {
        const QString method = request.value(QStringLiteral("method")).toString();
        if (method == QLatin1String("Die")) {
            // abort drops the connection at once, without a closing handshake, so the client sees
            // a loss and not an orderly close. deleteLater leaves the destruction to the event
            // loop, because code further up the call stack may still hold the socket.
            socket->abort();
            socket->deleteLater();
            return;
        }
        // Returning without a reply keeps the socket open, so the caller's own time limit is what
        // ends the wait.
        if (method == QLatin1String("Silence"))
            return;
        // The reply carries the request's id back, for the hello as well as for calls.
        QVariantMap reply{{QStringLiteral("id"), request.value(QStringLiteral("id"))}};
        if (request.value(QStringLiteral("op")) == QLatin1String("hello")) {
            reply.insert(QStringLiteral("version"), 1);
            reply.insert(QStringLiteral("server"), QStringLiteral("stand-in"));
        } else {
            // Positions 1 and 2 are overwritten in place, so the request must bring at least three
            // arguments. The client hands them back as the out value and the error text; position
            // 0 returns unchanged.
            QVariantList args = request.value(QStringLiteral("args")).toList();
            args[1] = QVariantList{QStringLiteral("salida"), 7};
            args[2] = QStringLiteral("texto de error");
            reply.insert(QStringLiteral("result"), 3);
            reply.insert(QStringLiteral("args"), args);
        }
        send(socket, reply);
    }
};

class LateBoundCall : public SuiteFolderFixture {
protected:
    void SetUp() override {
        SuiteFolderFixture::SetUp(); // the server's sockets need the application's event dispatcher
        // Created here and not as a plain member, because members are constructed before SetUp has
        // made sure that an application exists.
        m_server = std::make_unique<DroppingServer>();
        m_connection.SetName(QStringLiteral("DCOMCnction"));
        // This sets just the address. The connection is made later, by Open or by the first call.
        m_connection.SetComputerName(QStringLiteral("127.0.0.1:%1").arg(m_server->port()));
    }
    // Declared before the connection, so the connection is destroyed first, while its server still
    // exists.
    std::unique_ptr<DroppingServer> m_server;
    SDCOMConnection m_connection;
};

TEST_F(LateBoundCall, OutArgumentsComeBackInPlace) {
    QVariant out;
    QString error;
    EXPECT_EQ(m_connection.Invoke(QStringLiteral("Metodo"), QVariantList{1, QStringLiteral("a")}, out, error),
              3)
        << "connects on first use";
    EXPECT_TRUE(m_connection.Connected());
    EXPECT_EQ(out.toList(), (QVariantList{QStringLiteral("salida"), 7}));
    EXPECT_EQ(error, QStringLiteral("texto de error"));
}

TEST_F(LateBoundCall, ServerLostInTheMiddleOfACallIsAnErrorOnThatCallAndTheNextOnes) {
    // Connecting beforehand makes the failure a loss during the call, which has a different text
    // from a failed connect.
    m_connection.Open();
    QVariant out;
    QString error;
    try {
        m_connection.Invoke(QStringLiteral("Die"), QVariantList{}, out, error);
        FAIL() << "a lost connection must raise";
    } catch (const zb::Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Se perdió la conexión")))
            << e.message().toStdString();
    }
    // InvokeMethod reports through its Result where Invoke raises. The call after a loss fails
    // too: the connection does not silently reopen.
    const zb::Result<rpc::InvokeResult> again = m_connection.InvokeMethod(QStringLiteral("Metodo"), {});
    EXPECT_FALSE(again.ok());

    // Closing and opening again gives a working connection.
    m_connection.Close();
    // Needs no Open: after an explicit Close, the next call connects by itself.
    EXPECT_EQ(m_connection.Invoke(QStringLiteral("Metodo"), QVariantList{}, out, error), 3);
}

TEST_F(LateBoundCall, AServerThatNeverAnswersRunsIntoTheCallTimeLimit) {
    m_connection.SetCallTimeout(300);
    const zb::Result<rpc::InvokeResult> reply = m_connection.InvokeMethod(QStringLiteral("Silence"), {});
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().contains(QStringLiteral("no respondió"))) << reply.error().toStdString();
}

TEST_F(LateBoundCall, AWorkerThreadCallsThroughAConnectionOfItsOwn) {
    // Read before the worker starts, so the worker uses a string and never touches the fixture's
    // connection.
    const QString computer = m_connection.ComputerName();
    int result = 0;
    QVariant out;
    QString error;
    QString failure;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        SDCOMConnection own; // created, used and destroyed on the worker thread
        own.SetComputerName(computer);
        // An exception that left the thread function would end the whole program, so it is carried
        // out as text and checked on the main thread.
        try {
            result = own.Invoke(QStringLiteral("Metodo"), QVariantList{1}, out, error);
        } catch (const zb::Exception& e) {
            failure = e.message();
        }
    }));
    QEventLoop loop; // the stand-in server answers on this thread meanwhile
    // Connected before start, so the signal cannot be missed. It is emitted on the worker, so quit
    // is queued to this thread and takes effect inside exec, even when the worker ends first.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    // finished is emitted shortly before the thread really ends. Waiting makes sure that the
    // captured variables are no longer written and that the QThread is not destroyed while
    // running.
    worker->wait();
    EXPECT_EQ(failure, QString());
    EXPECT_EQ(result, 3);
    EXPECT_EQ(error, QStringLiteral("texto de error"));
}

TEST_F(LateBoundCall, ChangingTheComputerNameClosesTheConnection) {
    m_connection.Open();
    ASSERT_TRUE(m_connection.Connected());
    // Nothing has to listen at the new address; changing the name is enough to close the
    // connection, with no new attempt made.
    m_connection.SetComputerName(QStringLiteral("otro:1"));
    EXPECT_FALSE(m_connection.Connected());
}

// ---- against the real server

class OnRealServer : public zbtest::BackendTest {
protected:
    void SetUp() override {
        zbtest::ensureApplication(); // before the fixture's own application, so that widgets tests of this
                                     // program work
        zbtest::BackendTest::SetUp();
        // A skip or failure in the base SetUp returns from that function alone. Without this check
        // the lines below would use a server that may not have started.
        if (IsSkipped() || HasFailure())
            return;
        m_connection.SetName(QStringLiteral("DCOMCnction"));
        m_connection.SetComputerName(server().url().toString());
    }
    // Bad credentials come back as a result other than 0 with a text in error, while a lost
    // connection raises. Tests that go on to make further calls therefore assert 0 first.
    int Login(SDCOMConnection& connection, const zbtest::LoginInput& input, QVariant& out, QString& error) {
        return connection.Invoke(QStringLiteral("ProgramLogin"), zbtest::loginArray(input), out, error);
    }
    SDCOMConnection m_connection;
};

TEST_P(OnRealServer, LoginFillsTheOutArgumentsAndLaterCallsAreServed) {
    QVariant out;
    QString error;
    ASSERT_EQ(Login(m_connection, {}, out, error), 0) << error.toStdString();
    EXPECT_EQ(error, QString());
    // The type is checked first, because toList on a value of another type just gives an empty
    // list.
    ASSERT_EQ(out.metaType().id(), QMetaType::QVariantList);
    EXPECT_GE(out.toList().size(), 16);
    EXPECT_TRUE(m_connection.Invoke(QStringLiteral("BuscarFechaServidor")).toDateTime().isValid());
}

TEST_P(OnRealServer, ProvidersOpenAndExecuteThroughTheConnection) {
    QVariant out;
    QString error;
    ASSERT_EQ(Login(m_connection, {}, out, error), 0) << error.toStdString();
    // Calls go through the interface, the way code that knows only IProviderServer would make
    // them.
    IProviderServer& providers = m_connection;
    const rpc::ParamList company{{QStringLiteral("PSM_COD_EMPR"), rpc::FieldType::SmallInt, 1}};
    const zb::Result<rpc::DataPacket> rows = providers.ProviderOpen(
        QStringLiteral("DtsPTemporal"),
        QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR"), company, {});
    ASSERT_TRUE(rows.ok()) << rows.error().toStdString();
    ASSERT_EQ(rows->rows.size(), 1);
    // PostgreSQL folds unquoted names to lower case, hence toUpper. value(0) gives a default field
    // when the list is empty, so the check fails without reading out of range.
    EXPECT_EQ(rows->fields.value(0).name.toUpper(), QStringLiteral("COD_EMPR"));
    // The lower case and the uneven blanks are part of the test: the statement must be accepted as
    // written and change exactly one row.
    const zb::Result<int> affected = providers.ProviderExecute(
        QStringLiteral("DtsPTemporal"),
        QStringLiteral(" update gn_conse  set    num_cons = num_cons + 1  where  cod_empr = 1 and         "
                       "cod_cons = 1"),
        {});
    ASSERT_TRUE(affected.ok()) << affected.error().toStdString();
    EXPECT_EQ(affected.value(), 1);
    // The SQL itself is valid, so the refusal comes from the unknown provider name. It arrives as
    // a failed Result and not as an exception.
    const zb::Result<rpc::DataPacket> refused =
        providers.ProviderOpen(QStringLiteral("NoExiste"), QStringLiteral("SELECT 1"), {}, {});
    EXPECT_FALSE(refused.ok());
}

TEST_P(OnRealServer, AWrongCredentialComesBackAsResultAndErrorTextNotAsException) {
    zbtest::LoginInput input;
    input.credential = QStringLiteral("no-es-la-clave");
    QVariant out;
    QString error;
    EXPECT_EQ(Login(m_connection, input, out, error), 1);
    EXPECT_FALSE(error.trimmed().isEmpty());
    // Still logged out: the server refuses what needs a login, and the call raises its message.
    try {
        m_connection.Invoke(QStringLiteral("BuscarFechaServidor"));
        FAIL() << "served without a login";
    } catch (const zb::Exception& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
}

TEST_P(OnRealServer, AServerKilledInTheMiddleOfAFetchFailsTheCall) {
    // A process of its own, because this test kills it and the fixture's server must not be
    // affected.
    zbtest::ServerProcess own;
    ASSERT_TRUE(own.start(GetParam()).ok());
    SDCOMConnection connection;
    connection.SetComputerName(own.url().toString());
    connection.SetCallTimeout(0); // only the loss of the connection can end the call
    QVariant out;
    QString error;
    ASSERT_EQ(Login(connection, {}, out, error), 0) << error.toStdString();

    // Both statements run far longer than the half second before the kill: PostgreSQL sleeps 60
    // seconds, and the other back end counts a recursion up to 2,000,000,000.
    const QString slow = isPostgres()
                             ? QStringLiteral("SELECT pg_sleep(60) AS X")
                             : QStringLiteral("WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 "
                                              "FROM C WHERE X < 2000000000) SELECT COUNT(*) AS X FROM C");
    const qint64 pid = own.pid();
    // The timer fires on this thread, so it depends on events being processed while ProviderOpen
    // waits. SIGKILL cannot be handled, which leaves the server no chance to say goodbye.
    QTimer::singleShot(500, [pid] { ::kill(pid_t(pid), SIGKILL); });
    const zb::Result<rpc::DataPacket> rows =
        connection.ProviderOpen(QStringLiteral("DtsPTemporal"), slow, {}, {});
    ASSERT_FALSE(rows.ok()) << "the fetch cannot succeed with the server gone";
    EXPECT_TRUE(rows.error().startsWith(QStringLiteral("Se perdió la conexión")))
        << rows.error().toStdString();
    EXPECT_THROW(connection.Invoke(QStringLiteral("BuscarFechaServidor")), zb::Exception);
}

TEST_P(OnRealServer, AnEncryptedServerIsTrustedOnlyThroughTheSitesAuthorities) {
    if (isPostgres())
        GTEST_SKIP() << "TLS does not depend on the back end";
    QTemporaryDir certificates;
    ASSERT_TRUE(zbtest::makeCertificate(certificates));
    zbtest::ServerProcess own;
    ASSERT_TRUE(own.start(GetParam(),
                          {true,
                           0,
                           {QStringLiteral("--tls-cert"), certificates.filePath(QStringLiteral("cert.pem")),
                            QStringLiteral("--tls-key"), certificates.filePath(QStringLiteral("key.pem"))}})
                    .ok());
    // Makes sure the connection is really encrypted; over plain ws the refusal below would prove
    // nothing about certificates.
    ASSERT_EQ(own.url().scheme(), QStringLiteral("wss"));
    QTemporaryDir suite;
    zb::ScopedService<zb::SuiteFolder> folder(std::make_unique<zb::SuiteFolder>(suite.path()));

    SDCOMConnection connection;
    connection.SetName(QStringLiteral("DCOMCnction"));
    connection.SetComputerName(own.url().toString());
    EXPECT_THROW(connection.Open(), zb::Exception) << "an unknown authority is refused";

    // QFile::copy does not create directories, so the folder must exist first. It also refuses to
    // overwrite, so its success confirms that no trusted file was there during the first attempt.
    QDir(suite.path()).mkpath(QStringLiteral("Version"));
    ASSERT_TRUE(QFile::copy(certificates.filePath(QStringLiteral("cert.pem")),
                            SDCOMConnection::TrustedCertificatesFile()));
    QVariant out;
    QString error;
    // The same object that was refused now connects, so the certificate file is looked at again on
    // a later attempt.
    EXPECT_EQ(Login(connection, {}, out, error), 0) << error.toStdString();
    EXPECT_TRUE(connection.Invoke(QStringLiteral("BuscarFechaServidor")).toDateTime().isValid());
}

INSTANTIATE_TEST_SUITE_P(Backends, OnRealServer, zbtest::kBackends, zbtest::backendName);

} // namespace
