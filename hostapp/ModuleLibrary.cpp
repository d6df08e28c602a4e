/*
 * Maps the module with dlopen, finds its three entry points and converts Qt values into the string
 * types they take. The order of calls is open(), load(), any number of resize() calls, then
 * unload(). A single flag, set when load() gets a window, lets the last two pass, so they do
 * nothing before a successful load or after an unload.
 */
#include "ModuleLibrary.h"
#include "HostOptions.h"
#include "platform/core/CountedString.h"
#include <QFile>
#include <cstring>
#include <dlfcn.h>

namespace {

zb::ComString ToBstr(const QString& text) {
    return zb::ComString(ZbSysAllocStringLen(reinterpret_cast<const ZbOleChar*>(text.utf16()),
                                             static_cast<uint32_t>(text.size())));
}

// Sizes travel as decimal text: 720 becomes "720".
zb::CountedString ToCounted(int value) {
    const QString text = QString::number(value);
    return zb::CountedString(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                 static_cast<std::size_t>(text.size())));
}

// The credential's copy is wiped before it goes back to the heap.
void Wipe(zb::ComString& text) {
    if (text.get())
        std::memset(text.get(), 0, text.length() * sizeof(ZbOleChar));
}

} // namespace

bool ModuleLibrary::open(const QString& path) {
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and
    // not in a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    m_handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        m_error = QString::fromLocal8Bit(dlerror());
        return false;
    }
    m_load = reinterpret_cast<ZbFnZNiLoadDll>(dlsym(m_handle, "ZNiLoadDll"));
    m_unload = reinterpret_cast<ZbFnZNiUnLoadDll>(dlsym(m_handle, "ZNiUnLoadDll"));
    m_resize = reinterpret_cast<ZbFnCambiarTamanoW>(dlsym(m_handle, "CambiarTamanoW"));
    // One missing entry point fails the whole open, because load() calls its pointer without a
    // check. The caller must therefore not go on to load() after false.
    if (!m_load || !m_unload || !m_resize) {
        m_error = QStringLiteral("%1 does not export ZNiLoadDll, ZNiUnLoadDll and CambiarTamanoW").arg(path);
        return false;
    }
    return true;
}

ZbHWND ModuleLibrary::load(const HostOptions& options) {
    zb::ComString protocol = ToBstr(options.protocol);
    zb::ComString loginParam = ToBstr(options.loginParam);
    zb::ComString server = ToBstr(options.server);
    zb::ComString user = ToBstr(options.user);
    zb::ComString credential = ToBstr(options.credential);
    zb::ComString profile = ToBstr(options.profile);
    zb::ComString filter = ToBstr(options.filter);
    zb::ComString versionAndDate = ToBstr(options.versionAndDate());
    // The module copies the strings; the host frees its own when the call returns.
    const ZbHWND window = m_load(0, protocol.get(), loginParam.get(), server.get(), user.get(),
                                 credential.get(), profile.get(), filter.get(), versionAndDate.get());
    // Must wait until the call has returned, since the module reads this buffer during it.
    Wipe(credential);
    m_loaded = window != 0;
    return window;
}

void ModuleLibrary::unload() {
    if (!m_loaded)
        return;
    // Cleared before the call, so a resize or second unload arriving while the module shuts down
    // does nothing. Closing the window and the end of main both call this.
    m_loaded = false;
    m_unload();
}

void ModuleLibrary::resize(int height, int width) const {
    if (!m_loaded)
        return;
    // Named locals keep both buffers alive until the call returns. Height goes first: a 1024 by
    // 720 area is sent as "720", "1024".
    const zb::CountedString alto = ToCounted(height);
    const zb::CountedString ancho = ToCounted(width);
    m_resize(alto.data(), ancho.data());
}
