/*
 * Checks how a suite library's name becomes a list of files to try, and how loading and symbol
 * lookup report failure. The fixture registers a temporary folder as the suite folder, and the
 * tests put files there under library names: a copy of the C maths library as one that loads, and
 * a text file as one that does not. Failures are expected as error texts in the result, not as
 * exceptions.
 */
#include "platform/core/HostLibrary.h"
#include "platform/core/Platform.h"
#include "platform/core/SuiteFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace zb;

namespace {

// The file of the C maths library, which every machine that runs the module has: a real shared object to
// copy under a suite library's name.
QString mathLibraryFile() {
    void* handle = dlopen("libm.so.6", RTLD_NOW);
    void* symbol = handle ? dlsym(handle, "cos") : nullptr;
    Dl_info info{};
    // dladdr turns the address of cos back into the path of the file that holds it. The path is
    // copied into a QString before dlclose, since the original text belongs to the loaded library.
    // Any failed step gives an empty string.
    const QString file = symbol && dladdr(symbol, &info) && info.dli_fname
                             ? QString::fromLocal8Bit(info.dli_fname)
                             : QString();
    if (handle) {
        dlclose(handle);
    }
    return file;
}

// m_dir must stay declared before m_suite: members are built in that order, and the constructor
// passes the folder's path to the service.
class HostLibraryTest : public ::testing::Test {
protected:
    HostLibraryTest() : m_suite(std::make_unique<SuiteFolder>(m_dir.path())) {}
    QTemporaryDir m_dir;
    ScopedService<SuiteFolder> m_suite;
};

} // namespace

TEST_F(HostLibraryTest, SearchesTheModuleFolderThenTheSuiteFolderThenTheSystem) {
    // The name loses its .dll ending and gains lib and .so, so ZNiError.dll becomes
    // libZNiError.so. The last entry has no folder, which leaves the search to the system's
    // loader.
    const QStringList paths = QtHostLibraryLoader::candidates(QStringLiteral("ZNiError.dll"));
    ASSERT_EQ(paths.size(), 4);
    EXPECT_EQ(paths[0], QtHostLibraryLoader::moduleFolder() + QStringLiteral("/libZNiError.so"));
    EXPECT_EQ(paths[1], m_dir.path() + QStringLiteral("/libZNiError.so"));
    EXPECT_EQ(paths[2], m_dir.path() + QStringLiteral("/Version/libZNiError.so"));
    EXPECT_EQ(paths[3], QStringLiteral("libZNiError.so"));
    EXPECT_EQ(QtHostLibraryLoader::candidates(QStringLiteral("libZNiNota.so")).last(),
              QStringLiteral("libZNiNota.so"));
}

TEST_F(HostLibraryTest, LoadsByNameFromTheSuiteFolderAndResolvesExports) {
    const QString source = mathLibraryFile();
    ASSERT_FALSE(source.isEmpty());
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("Version"))));
    // The copy goes only into Version, the third place in the list, so loading succeeds only if
    // the loader carries on past the places before it.
    ASSERT_TRUE(QFile::copy(source, m_dir.filePath(QStringLiteral("Version/libZNiPrueba.so"))));

    auto library = QtHostLibraryLoader().load(QStringLiteral("ZNiPrueba"));
    ASSERT_TRUE(library.ok()) << library.error().toStdString();
    EXPECT_TRUE(library.value()->fileName().startsWith(m_dir.path()));
    // The caller supplies the function's type and must get it right, as the symbol itself carries
    // none. The cosine of 0 is 1, which shows that the address found is the real function.
    auto cosine = library.value()->function<double (*)(double)>("cos");
    ASSERT_TRUE(cosine.ok());
    EXPECT_DOUBLE_EQ(cosine.value()(0.0), 1.0);

    const auto missing = library.value()->resolve("PGnMostrarError");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().contains(QStringLiteral("PGnMostrarError")));
}

TEST_F(HostLibraryTest, AMissingLibraryIsAnErrorText) {
    const auto library = QtHostLibraryLoader().load(QStringLiteral("ZNiNoExiste"));
    ASSERT_FALSE(library.ok());
    EXPECT_TRUE(library.error().startsWith(QStringLiteral("No se pudo cargar la librería ZNiNoExiste")))
        << library.error().toStdString();
    EXPECT_FALSE(QtHostLibraryLoader().load(QString()).ok());
}

TEST_F(HostLibraryTest, AFileThatIsNotALibraryIsAnErrorText) {
    // This is the second place searched, so the file is found but cannot be loaded.
    QFile bogus(m_dir.filePath(QStringLiteral("libZNiError.so")));
    ASSERT_TRUE(bogus.open(QIODevice::WriteOnly));
    bogus.write("no es una librería");
    bogus.close();
    const auto library = QtHostLibraryLoader().load(QStringLiteral("ZNiError"));
    ASSERT_FALSE(library.ok());
    EXPECT_TRUE(library.error().contains(QStringLiteral("ZNiError")));
}
