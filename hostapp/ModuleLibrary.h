#pragma once
// The loaded module as the host sees it: the library mapped with dlopen and its entry points resolved with
// dlsym, called with plain C arguments the way any host of the suite calls them.
#include "host/CBrunal.h"
#include <QString>

struct HostOptions;

class ModuleLibrary {
public:
    ModuleLibrary() = default;
    // The library stays mapped until the process ends: Qt keeps addresses of the module's meta-type data and
    // resources, so unmapping it while Qt runs is not safe.
    ~ModuleLibrary() = default;
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // Maps the library and resolves its entry points; false with errorText() when either fails.
    bool open(const QString& path);
    const QString& errorText() const { return m_error; }

    // ZNiLoadDll with the options as COM strings; 0 when the module refused (it has shown why).
    ZbHWND load(const HostOptions& options);
    void unload();
    bool isLoaded() const { return m_loaded; }
    // CambiarTamanoW with the size as the module's counted strings.
    void resize(int height, int width) const;

private:
    void* m_handle = nullptr;
    QString m_error;
    bool m_loaded = false;
    ZbFnZNiLoadDll m_load = nullptr;
    ZbFnZNiUnLoadDll m_unload = nullptr;
    ZbFnCambiarTamanoW m_resize = nullptr;
};
