#pragma once
// The suite's host libraries (the error display "ZNiError", the note printer "ZNiNota"), loaded by name and
// used through their exported functions, as the Windows module does with LoadLibrary and GetProcAddress.
// A name such as "ZNiError" (or "ZNiError.dll") stands for libZNiError.so, looked for in the folder of the
// module, then in the suite folder and its Version folder, then on the system's library path.
#include "platform/core/Result.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace zb {

class HostLibrary {
public:
    virtual ~HostLibrary() = default;
    virtual QString fileName() const = 0;
    virtual Result<void (*)()> resolve(const char* symbol) = 0;

    // The export as a function of the caller's type; the caller vouches for the signature.
    template <class F> Result<F> function(const char* symbol) {
        auto address = resolve(symbol);
        if (!address) {
            return Error{address.error()};
        }
        return reinterpret_cast<F>(address.value());
    }
};

class HostLibraryLoader {
public:
    virtual ~HostLibraryLoader() = default;
    static std::unique_ptr<HostLibraryLoader> createDefault();

    virtual Result<std::unique_ptr<HostLibrary>> load(const QString& name) = 0;
};

// The real loader over QLibrary. The library stays loaded while any HostLibrary for it is alive.
class QtHostLibraryLoader : public HostLibraryLoader {
public:
    Result<std::unique_ptr<HostLibrary>> load(const QString& name) override;

    // The files tried for a name, in order.
    static QStringList candidates(const QString& name);
    // The folder of the binary that holds this code (the module, or a test program).
    static QString moduleFolder();
};

} // namespace zb
