// The generic remote call against the real server: "ObtValDigiFlag", an unknown function, and a call
// made before the login.
#include "data/USDCOMConnection.h"
#include "procform/UCliAncestro.h"
#include "support/ServerFixture.h"
#include "support/TestApplication.h"

#include <gtest/gtest.h>

namespace {

// Each test gets its own connection, pointed at the fixture's server but not logged in; a test
// that needs a session calls Login first.
class GenericOnRealServer : public zbtest::BackendTest {
protected:
    void SetUp() override {
        zbtest::ensureApplication();
        zbtest::BackendTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that method, so it has to be
        // checked before server() is used.
        if (IsSkipped() || HasFailure())
            return;
        m_connection.SetName(QStringLiteral("DCOMCnction"));
        m_connection.SetComputerName(server().url().toString());
    }
    void Login() {
        QVariant out;
        QString error;
        // Invoke reports success as 0, unlike ExecRemoteFunction, where the tests below expect -1
        // for a call that worked.
        ASSERT_EQ(m_connection.Invoke(QStringLiteral("ProgramLogin"), zbtest::loginArray(), out, error), 0)
            << error.toStdString();
    }
    SDCOMConnection m_connection;
    QVariant m_out;
    QString m_error;
};

TEST_P(GenericOnRealServer, DigiflagValueComesBackAsTheFirstResult) {
    Login();
    const qint32 result =
        TFrmCliAncestro::ExecRemoteFunction(&m_connection, QStringLiteral("ObtValDigiFlag"),
                                            QVariantList{QStringLiteral("Z0000017"), 1}, m_out, m_error);
    EXPECT_EQ(result, -1) << m_error.toStdString();
    EXPECT_EQ(m_error, QString());
    // The reply's leading error text has been taken out into m_error, so the flag is the only
    // element left, at index 0.
    ASSERT_EQ(m_out.toList().size(), 1);
    EXPECT_TRUE(m_out.toList().at(0) == QStringLiteral("S") || m_out.toList().at(0) == QStringLiteral("N"));
}

TEST_P(GenericOnRealServer, AnUnknownFunctionKeepsTheServersErrorText) {
    Login();
    // The server did answer, so the result is its own 0 and not the 1 that stands for a call that
    // could not be completed.
    EXPECT_EQ(TFrmCliAncestro::ExecRemoteFunction(&m_connection, QStringLiteral("NoExiste"), QVariant(),
                                                  m_out, m_error),
              0);
    EXPECT_TRUE(m_error.contains(QStringLiteral("NoExiste"))) << m_error.toStdString();
    // The composed prefix belongs to failed calls; an error text sent by the server is passed on
    // without it.
    EXPECT_FALSE(m_error.startsWith(QStringLiteral("Error al llamar")));
    EXPECT_TRUE(m_out.toList().isEmpty());
}

TEST_P(GenericOnRealServer, ACallBeforeTheLoginReturnsOneWithTheComposedText) {
    // Login is left out on purpose. The refusal ends the call itself, so the result is 1 and the
    // text names the function on its first line and the cause on the second.
    EXPECT_EQ(TFrmCliAncestro::ExecRemoteFunctionTS(&m_connection, QStringLiteral("ObtValDigiFlag"),
                                                    QVariantList{QStringLiteral("Z0000017"), 1}, m_out,
                                                    m_error),
              1);
    EXPECT_TRUE(
        m_error.startsWith(QStringLiteral("Error al llamar la función remota 'ObtValDigiFlag'\r\nError: ")))
        << m_error.toStdString();
}

// Runs every TEST_P above once for each backend, with backendName supplying the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(Backends, GenericOnRealServer, zbtest::kBackends, zbtest::backendName);

} // namespace
