/*
 * Creates a QApplication on demand and hands its release to a googletest environment, whose
 * TearDown() runs after the last test.
 */
#include "TestApplication.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

namespace zbtest {
namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override { m_app.reset(); }
    void ensure() {
        if (!QCoreApplication::instance())
            m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }

private:
    int m_argc = 1;
    char m_name[16] = "zbtest";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

// Registered during static initialisation, before the tests run; googletest takes ownership of the
// environment, so nothing here deletes it.
auto* const gEnvironment =
    static_cast<ApplicationEnvironment*>(::testing::AddGlobalTestEnvironment(new ApplicationEnvironment));

} // namespace

void ensureApplication() {
    gEnvironment->ensure();
}

} // namespace zbtest
