/*
 * Finds a host library by its short name, loads it and hands out its functions. The loader reduces
 * the name to a base, builds an ordered list of paths and wraps the first one that loads in an
 * object that owns it. Failures come back as Error results with messages in Spanish.
 */
#include "platform/core/HostLibrary.h"

#include "platform/core/Platform.h"
#include "platform/core/SuiteFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <dlfcn.h>

namespace zb {

namespace {

// Created only after a successful load, which its destructor balances with an unload. Function
// addresses obtained from it must not be used after it is gone, since the code may be unmapped.
class QtHostLibrary : public HostLibrary {
public:
    explicit QtHostLibrary(std::unique_ptr<QLibrary> library) : m_library(std::move(library)) {}
    ~QtHostLibrary() override { m_library->unload(); }

    QString fileName() const override { return m_library->fileName(); }

    Result<void (*)()> resolve(const char* symbol) override {
        if (const QFunctionPointer address = m_library->resolve(symbol)) {
            return address;
        }
        return Error{QStringLiteral("La librería %1 no tiene la función %2")
                         .arg(m_library->fileName(), QString::fromLatin1(symbol))};
    }

private:
    std::unique_ptr<QLibrary> m_library;
};

// "ZNiError", "ZNiError.dll" and "libZNiError.so" all name the same library.
QString baseName(const QString& name) {
    QString base = QFileInfo(name).fileName();
    // Each suffix is tested once, in this order: "X.so.dll" becomes "X", but "X.dll.so" becomes
    // "X.dll".
    for (const QString& suffix : {QStringLiteral(".dll"), QStringLiteral(".so")}) {
        if (base.endsWith(suffix, Qt::CaseInsensitive)) {
            base.chop(suffix.size());
        }
    }
    if (base.startsWith(QLatin1String("lib"))) {
        base.remove(0, 3);
    }
    return base;
}

} // namespace

std::unique_ptr<HostLibraryLoader> HostLibraryLoader::createDefault() {
    return std::make_unique<QtHostLibraryLoader>();
}

QString QtHostLibraryLoader::moduleFolder() {
    Dl_info info{};
    // dladdr looks up the binary containing this function's own address, so the result is the
    // module's folder even when the host program lives elsewhere.
    if (dladdr(reinterpret_cast<void*>(&QtHostLibraryLoader::moduleFolder), &info) == 0 || !info.dli_fname) {
        return {};
    }
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

QStringList QtHostLibraryLoader::candidates(const QString& name) {
    const QString file = QStringLiteral("lib%1.so").arg(baseName(name));
    const SuiteFolder& suite = Platform::get<SuiteFolder>();
    QStringList paths;
    for (const QString& folder : {moduleFolder(), suite.root(), suite.versionFolder()}) {
        // An empty folder is skipped because QDir would take it as the current directory.
        if (!folder.isEmpty()) {
            paths.append(QDir(folder).filePath(file));
        }
    }
    // Last, the bare name: the dynamic linker's own search (LD_LIBRARY_PATH, the system folders).
    paths.append(file);
    return paths;
}

Result<std::unique_ptr<HostLibrary>> QtHostLibraryLoader::load(const QString& name) {
    // A name such as ".dll" reduces to nothing and would otherwise become a search for "lib.so".
    if (baseName(name).isEmpty()) {
        return Error{QStringLiteral("Nombre de librería vacío")};
    }
    QStringList failures;
    for (const QString& path : candidates(name)) {
        // Absent files are passed over without an error entry. The bare name has no slash, so it
        // skips this test and goes to the linker.
        if (path.contains(QLatin1Char('/')) && !QFileInfo::exists(path)) {
            continue;
        }
        auto library = std::make_unique<QLibrary>(path);
        if (library->load()) {
            return std::unique_ptr<HostLibrary>(std::make_unique<QtHostLibrary>(std::move(library)));
        }
        // A file that exists but fails to load does not end the search; its reason is kept for the
        // final message.
        failures.append(library->errorString());
    }
    return Error{QStringLiteral("No se pudo cargar la librería %1: %2")
                     .arg(name, failures.isEmpty() ? QStringLiteral("no se encontró")
                                                   : failures.join(QStringLiteral("; ")))};
}

} // namespace zb
