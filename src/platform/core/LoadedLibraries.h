#pragma once
// The shared libraries the running process has loaded, as the dynamic linker lists them.
#include <QStringList>

namespace zb {

// Full paths, in the order the dynamic linker loaded them (the program itself is not listed).
QStringList loadedLibraryPaths();

} // namespace zb
