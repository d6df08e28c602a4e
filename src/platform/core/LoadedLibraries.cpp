/*
 * Walks the dynamic linker's list of loaded objects and keeps those named by an absolute path.
 */
#include "platform/core/LoadedLibraries.h"
#include <link.h>

namespace zb {

QStringList loadedLibraryPaths() {
    QStringList paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            // The program's own entry has an empty name, so it drops out here.
            if (info->dlpi_name && info->dlpi_name[0] == '/')
                static_cast<QStringList*>(data)->append(QString::fromLocal8Bit(info->dlpi_name));
            return 0;
        },
        &paths);
    return paths;
}

} // namespace zb
