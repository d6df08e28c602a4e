// The alert mail against a real SMTP server on loopback: implicit TLS and STARTTLS with a test authority,
// refused certificates and host names, a server without TLS that must never see the password, and one that
// never answers. The body's layout from the note's parts.
#include "MailServer.h"
#include "notes/AlertMail.h"
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

const QString kUser = QStringLiteral("zelvar@mail.test");
const QString kPassword = QStringLiteral("s3creta-del-buzon");

// gtest calls the suite set-up once for this fixture and once more for the parameterised one
// derived from it, so each suite gets an authority of its own. The key pairs are generated once
// per suite rather than once per test. Tests may read the folder but share it, so they should not
// change what is in it.
class AlertMail : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        authority = new QTemporaryDir;
        ASSERT_TRUE(zbtest::makeAuthority(*authority));
    }
    static void TearDownTestSuite() {
        delete authority;
        // Back to null, so the next suite that derives from this fixture starts from a clean
        // pointer.
        authority = nullptr;
    }
    static QString file(const char* name) { return authority->filePath(QLatin1String(name)); }

    // Returns a fresh copy on each call, so a test can break one part of it and leave the others
    // valid. The two recipients share one comma-separated string, which the receiving side has to
    // see as two envelope recipients.
    TAlertMessage message() const {
        TAlertMessage m;
        m.SenderAddress = kUser;
        m.SenderName = QStringLiteral("Usuario Zelvar");
        m.Password = kPassword;
        m.Recipients = QStringLiteral("uno@mail.test, dos@mail.test");
        m.Subject = QStringLiteral("Revisión de contrato");
        m.BodyLines = {QString(), QStringLiteral("1: primera línea"), QStringLiteral("Texto: ")};
        return m;
    }

    static inline QTemporaryDir* authority = nullptr;
};

// One row is one delivery attempt: how the server behaves, how the client is configured and how
// far the exchange may get. The stage and the password are judged separately, because a refused
// connection is only half the rule; the password must not have travelled before the refusal
// either.
struct TransportCase {
    const char* name;
    const char* serverMode;
    const char* serverCert; // stem in the authority folder
    bool useSsl;
    bool useTls;
    bool exchange;
    const char* host;
    const char* password; // null: the right one
    TMailOutcome::Stage expected;
    bool passwordMayArrive;
};

const TransportCase kTransports[] = {
    {"ImplicitTls", "implicit", "server", true, false, false, "127.0.0.1", nullptr, TMailOutcome::Stage::Sent,
     true},
    {"StartTls", "starttls", "server", false, true, false, "127.0.0.1", nullptr, TMailOutcome::Stage::Sent,
     true},
    // Login without either TLS option: switched to TLS because the server offers it.
    {"LoginUpgradedToStartTls", "starttls", "server", false, false, false, "127.0.0.1", nullptr,
     TMailOutcome::Stage::Sent, true},
    {"PlainServerNeverSeesPassword", "plain", "", false, false, false, "127.0.0.1", nullptr,
     TMailOutcome::Stage::ConnectFailed, false},
    {"PlainServerWithStartTlsAsked", "plain", "", false, true, false, "127.0.0.1", nullptr,
     TMailOutcome::Stage::ConnectFailed, false},
    {"UntrustedCertificate", "implicit", "rogue", true, false, false, "127.0.0.1", nullptr,
     TMailOutcome::Stage::ConnectFailed, false},
    {"UntrustedCertificateOnStartTls", "starttls", "rogue", false, true, false, "127.0.0.1", nullptr,
     TMailOutcome::Stage::ConnectFailed, false},
    {"WrongHostName", "implicit", "server", true, false, false, "localhost", nullptr,
     TMailOutcome::Stage::ConnectFailed, false},
    {"WrongPassword", "implicit", "server", true, false, false, "127.0.0.1", "otra",
     TMailOutcome::Stage::ConnectFailed, true},
    {"ExchangeWithoutLogin", "plain", "", false, false, true, "127.0.0.1", nullptr, TMailOutcome::Stage::Sent,
     false},
};

class AlertMailTransport : public AlertMail, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(AlertMailTransport, ArrivesOnlyOverVerifiedTls) {
    const TransportCase& c = GetParam();
    zbtest::MailServer server;
    const QString stem = QLatin1String(c.serverCert);
    // A row without a certificate stem yields empty paths, and start() then leaves the certificate
    // options off the command line.
    const auto path = [&](const char* suffix) {
        return stem.isEmpty() ? QString() : authority->filePath(stem + QLatin1String(suffix));
    };
    ASSERT_TRUE(server.start(QLatin1String(c.serverMode), path(".pem"), path(".key"), kUser, kPassword));
    TMailSettings settings;
    settings.Servidor = QLatin1String(c.host);
    // The port is known only after start() has returned true, so the settings have to be filled in
    // after it.
    settings.Port = server.port();
    settings.UseSsl = c.useSsl;
    settings.UseTls = c.useTls;
    settings.Exchange = c.exchange;
    // The client is given ca.pem in every row, including the rogue ones; that is what makes the
    // rogue certificate unverifiable.
    settings.CaFile = file("ca.pem");
    settings.TimeoutSeconds = 10;
    TAlertMessage m = message();
    if (c.password) {
        m.Password = QLatin1String(c.password);
    }
    const TMailOutcome outcome = SendAlertMail(settings, m);
    // The server log is read only when the expectation fails, since gtest evaluates the streamed
    // part just then.
    EXPECT_EQ(outcome.stage, c.expected) << outcome.message.toStdString() << server.log().toStdString();
    // A failed attempt must also leave no message behind, so a mail delivered in spite of a
    // reported error is caught here.
    EXPECT_EQ(server.mails().size(), c.expected == TMailOutcome::Stage::Sent ? 1 : 0);
    // Looks at what the server recorded, not at what the client claims. A password sent before the
    // connection was given up would show here even though the stage is the expected one.
    if (!c.passwordMayArrive) {
        EXPECT_FALSE(server.passwordsReceived().contains(kPassword));
    }
    if (c.expected != TMailOutcome::Stage::Sent) {
        EXPECT_FALSE(outcome.message.isEmpty());
    }
}

// The row's name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Transports, AlertMailTransport, ::testing::ValuesIn(kTransports),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlertMail, SubjectBodyRecipientsAndAttachmentsArriveIntact) {
    zbtest::MailServer server;
    ASSERT_TRUE(
        server.start(QStringLiteral("implicit"), file("server.pem"), file("server.key"), kUser, kPassword));
    QTemporaryDir files;
    // The length is given because the data starts with a zero byte, which would end a plain C
    // string at once. The 20 bytes are 4 binary ones, 9 for the word with its blanks, 2 for the
    // line break, 4 for the ending and the literal's closing zero.
    const QByteArray binary("\x00\x01\xff\xfe binario \r\n fin", 20);
    const QString first = files.filePath(QStringLiteral("contrato.pdf"));
    const QString second = files.filePath(QStringLiteral("nómina.txt"));
    // Each QFile is closed at the end of its turn, which flushes it, so both files are complete on
    // disk before the mail is built.
    for (const auto& [path, data] : {std::pair{first, binary}, std::pair{second, QByteArray("línea\n")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Positional values in the order server, port, UseSsl, UseTls, Exchange, CA file and timeout
    // in seconds; inserting a member in the struct would shift them silently where the types allow
    // it.
    TMailSettings settings{
        QStringLiteral("127.0.0.1"), server.port(), true, false, false, file("ca.pem"), 10};
    TAlertMessage m = message();
    m.Attachments = {first, second};
    ASSERT_EQ(SendAlertMail(settings, m).stage, TMailOutcome::Stage::Sent) << server.log().toStdString();

    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 1);
    const QJsonObject mail = mails.first();
    EXPECT_EQ(mail[QStringLiteral("subject")].toString(), m.Subject);
    EXPECT_TRUE(mail[QStringLiteral("from")].toString().contains(kUser));
    EXPECT_TRUE(mail[QStringLiteral("from")].toString().contains(m.SenderName));
    EXPECT_EQ(mail[QStringLiteral("rcpt")].toArray().size(), 2);
    const QString body = mail[QStringLiteral("body")].toString();
    EXPECT_TRUE(body.contains(QStringLiteral("1: primera línea"))) << body.toStdString();
    const QJsonArray attachments = mail[QStringLiteral("attachments")].toArray();
    ASSERT_EQ(attachments.size(), 2);
    EXPECT_EQ(attachments[0].toObject()[QStringLiteral("name")].toString(), QStringLiteral("contrato.pdf"));
    // Compared as decoded bytes, so a changed line break or a cut at the zero byte would fail.
    EXPECT_EQ(QByteArray::fromBase64(attachments[0].toObject()[QStringLiteral("data")].toString().toLatin1()),
              binary);
    EXPECT_EQ(QByteArray::fromBase64(attachments[1].toObject()[QStringLiteral("data")].toString().toLatin1()),
              QByteArray("línea\n"));
}

TEST_F(AlertMail, NoRecipientsIsASendFailureAndAMissingFileAnotherError) {
    // No server is started and the port is 1. Getting SendFailed and Other instead of
    // ConnectFailed shows that both faults are found before a connection is tried.
    TMailSettings settings{QStringLiteral("127.0.0.1"), 1, true, false, false, file("ca.pem"), 10};
    TAlertMessage m = message();
    m.Recipients.clear();
    EXPECT_EQ(SendAlertMail(settings, m).stage, TMailOutcome::Stage::SendFailed);
    // Restores the recipients, so the missing file is the only thing wrong in the second attempt.
    m = message();
    m.Attachments = {QStringLiteral("/no/existe/archivo.txt")};
    const TMailOutcome outcome = SendAlertMail(settings, m);
    EXPECT_EQ(outcome.stage, TMailOutcome::Stage::Other);
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("/no/existe/archivo.txt")));
}

TEST_F(AlertMail, ServerThatNeverAnswersTimesOutWithinTheBound) {
    // Listening without ever accepting: the kernel completes the connection, nobody greets.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // The exchange option needs neither TLS nor a login, so the only thing left to wait for is the
    // greeting. The timeout is 1 second, and the 15 seconds allowed below leave room for a slow
    // machine while still catching a wait without end.
    TMailSettings settings{
        QStringLiteral("127.0.0.1"), silent.serverPort(), false, false, true, QString(), 1};
    QElapsedTimer clock;
    clock.start();
    const TMailOutcome outcome = SendAlertMail(settings, message());
    EXPECT_EQ(outcome.stage, TMailOutcome::Stage::ConnectFailed);
    EXPECT_LT(clock.elapsed(), 15000);
}

struct BodyCase {
    const char* name;
    bool withDate;
    const char* priority;
    QStringList lines;
    const char* text; // null: no text
    int attachments;
    QStringList expected;
};

// The first row shows that numbers follow the position in the note: the empty second line is
// dropped and the third still reads "3: tres". The empty lines around the heading stay even when
// there is no date or priority between them. Attachments are listed by file name without the
// folder, each followed by its description.
const BodyCase kBodies[] = {
    {"NoDateNoPriority",
     false,
     "",
     {QStringLiteral("uno"), QString(), QStringLiteral("tres")},
     nullptr,
     0,
     {QString(), QString(), QStringLiteral("1: uno"), QStringLiteral("3: tres"), QString()}},
    {"DatePriorityAndText",
     true,
     "Alta",
     {QStringLiteral("uno")},
     "memo\r\nsegunda",
     0,
     {QString(), QStringLiteral("Fecha: 05/03/2025"), QStringLiteral("Prioridad: Alta"), QString(),
      QStringLiteral("1: uno"), QStringLiteral("Texto: "), QStringLiteral("memo"), QStringLiteral("segunda"),
      QString()}},
    {"TwoAttachments",
     false,
     "",
     {QStringLiteral("uno")},
     nullptr,
     2,
     {QString(), QString(), QStringLiteral("1: uno"), QString(), QString(), QStringLiteral("Archivo: a0.txt"),
      QStringLiteral("descripción 0"), QStringLiteral("Archivo: a1.txt"), QStringLiteral("descripción 1")}},
};

class AlertBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(AlertBody, FollowsTheNote) {
    const BodyCase& c = GetParam();
    TAlertNote note;
    if (c.withDate) {
        // The formatted date is passed to AlertBodyLines in every row, but a "Fecha:" line is
        // expected only where this field is set, so the field decides and the argument only
        // supplies the text.
        note.FecAler = QDateTime(QDate(2025, 3, 5), QTime(0, 0));
    }
    note.Prioridad = QLatin1String(c.priority);
    note.DesNotas = c.lines;
    note.LitNota = c.text ? QString::fromUtf8(c.text) : QString();
    for (int i = 0; i < c.attachments; ++i) {
        // Paths and descriptions are two parallel lists: entry i of one belongs to entry i of the
        // other.
        note.Archivos << QStringLiteral("/datos/carpeta/a%1.txt").arg(i);
        note.DescripcionArchivo << QStringLiteral("descripción %1").arg(i);
    }
    EXPECT_EQ(AlertBodyLines(note, QStringLiteral("05/03/2025")), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Bodies, AlertBody, ::testing::ValuesIn(kBodies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SplitLines, EveryBreakEndsALineAndTheLastStartsNone) {
    // The pair \r\n counts as one break, so "c\r\nd" gives no empty line between c and d, and the
    // final pair opens no fifth entry. Two bare \r are two breaks and give two empty lines.
    EXPECT_EQ(
        SplitLines(QStringLiteral("a\rb\nc\r\nd\r\n")),
        (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(SplitLines(QStringLiteral("\r\r")), (QStringList{QString(), QString()}));
}

} // namespace
