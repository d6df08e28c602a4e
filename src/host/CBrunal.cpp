// The module's exported entry points. Each one converts the host's arguments, calls into the module and
// catches whatever is raised, so that no error crosses into the host (the host may not even be C++).
#include "host/CBrunal.h"
#include "host/ModuleLifecycle.h"
#include "platform/core/CountedString.h"
#include "platform/core/Errors.h"
#include <exception>

namespace {

// The length comes from ZbSysStringLen rather than a search for a terminator, so a zero character
// inside the text is kept. Null gives an empty string.
QString FromBstr(const ZbOleChar* text) {
    return text ? QString::fromUtf16(text, ZbSysStringLen(text)) : QString();
}

// With no length given, fromUtf16 reads up to the first zero character, so the host's text must be
// terminated.
QString FromWide(const ZbOleChar* text) {
    return text ? QString::fromUtf16(text) : QString();
}

QString FromCounted(const char16_t* text) {
    const std::u16string_view view = zb::CountedString::View(text);
    return QString::fromUtf16(view.data(), static_cast<qsizetype>(view.size()));
}

// Runs body; an error raised in it is reported and turned into the fallback result.
template <class R, class Body> R Guard(const char* entryPoint, bool show, R fallback, Body&& body) noexcept {
    try {
        // On success the function returns from here; the fallback below is reached only after a
        // handler has run.
        return body();
    } catch (const zb::Exception& e) {
        zb::host::ReportError(entryPoint, e.message(), show);
    } catch (const std::exception& e) {
        zb::host::ReportError(entryPoint, QString::fromLocal8Bit(e.what()), show);
    } catch (...) {
        zb::host::ReportError(entryPoint, QStringLiteral("Error desconocido."), show);
    }
    return fallback;
}

template <class Body> void Guard(const char* entryPoint, Body&& body) noexcept {
    // Wraps the body in one that returns a dummy 0, so the general Guard can run it. With show
    // false, errors go to stderr and open no message box.
    Guard(entryPoint, false, 0, [&] {
        body();
        return 0;
    });
}

// A failed load has been shown to the user; only then does the application object made for it go.
ZbHWND LoadGuarded(const char* entryPoint, const TArgumentosCarga& arguments) noexcept {
    const ZbHWND handle =
        Guard(entryPoint, true, ZbHWND{0}, [&] { return static_cast<ZbHWND>(zb::host::Load(arguments)); });
    // Load has already freed its objects when it raises, so ReleaseApplication finds nothing
    // loaded and can drop the QApplication. One that belongs to the host stays. Releasing it
    // earlier would leave ReportError without the application its message box needs.
    if (handle == 0)
        Guard(entryPoint, [] { zb::host::ReleaseApplication(); });
    return handle;
}

void StoreCopy(const char* entryPoint, ZbBSTR* destination, const char16_t* value) noexcept {
    Guard(entryPoint, [&] {
        if (!destination)
            throw zb::Exception(QStringLiteral("La dirección de la variable de destino es nula."));
        // The copy is made before the old string is freed, so a failed allocation leaves the
        // caller's variable as it was.
        const ZbBSTR copy = ZbSysAllocString(value);
        if (!copy)
            throw std::bad_alloc();
        // The variable must hold null or a valid ZbBSTR on entry, because its old value is freed
        // here.
        ZbSysFreeString(*destination);
        *destination = copy;
    });
}

// Nothing is allocated, so no Guard is needed, and a null destination is accepted: the address is
// still returned.
const ZbOleChar* StoreConstant(const ZbOleChar** destination, const char16_t* value) noexcept {
    if (destination)
        *destination = value;
    return value;
}

} // namespace

ZbHWND ZNiLoadDll(int32_t, ZbBSTR pStProtocolo, ZbBSTR pStParamLogin, ZbBSTR pStServidorApp,
                  ZbBSTR pStUsuario, ZbBSTR pStCredencial, ZbBSTR pStPerfil, ZbBSTR pStFiltro,
                  ZbBSTR pStVersionFecha) noexcept {
    TArgumentosCarga arguments;
    const bool converted = Guard("ZNiLoadDll", true, false, [&] {
        // The values are matched by position, so their order must follow TArgumentosCarga.
        arguments = {FromBstr(pStProtocolo), FromBstr(pStParamLogin),  FromBstr(pStServidorApp),
                     FromBstr(pStUsuario),   FromBstr(pStCredencial),  FromBstr(pStPerfil),
                     FromBstr(pStFiltro),    FromBstr(pStVersionFecha)};
        return true;
    });
    // A failed conversion returns 0 without reaching Load, so a module instance that is already
    // loaded stays untouched.
    return converted ? LoadGuarded("ZNiLoadDll", arguments) : 0;
}

ZbHWND ZNiLoadDllW(int32_t, const ZbOleChar* pStProtocolo, const ZbOleChar* pStParamLogin,
                   const ZbOleChar* pStServidorApp, const ZbOleChar* pStUsuario,
                   const ZbOleChar* pStCredencial, const ZbOleChar* pStPerfil, const ZbOleChar* pStFiltro,
                   const ZbOleChar* pStVersionFecha) noexcept {
    TArgumentosCarga arguments;
    const bool converted = Guard("ZNiLoadDllW", true, false, [&] {
        arguments = {FromWide(pStProtocolo), FromWide(pStParamLogin),  FromWide(pStServidorApp),
                     FromWide(pStUsuario),   FromWide(pStCredencial),  FromWide(pStPerfil),
                     FromWide(pStFiltro),    FromWide(pStVersionFecha)};
        return true;
    });
    return converted ? LoadGuarded("ZNiLoadDllW", arguments) : 0;
}

// From a thread other than the application's, FreeObjects raises before freeing anything, and the
// application object is kept too.
void ZNiUnLoadDll() noexcept {
    Guard("ZNiUnLoadDll", [] { zb::host::Unload(); });
}

// The empty width leaves the form's maximum width unchanged. Without a loaded form the call does
// nothing.
void CambiarAltura(int32_t Alto) noexcept {
    Guard("CambiarAltura", [&] { zb::host::SetMaximumSize(Alto, std::nullopt); });
}

// For example, 618 and 802 give a maximum of 600 high by 800 wide; an Alto of 18 gives 0, which
// lifts the height limit.
void CambiarTamano(int32_t Alto, int32_t Ancho) noexcept {
    Guard("CambiarTamano", [&] { zb::host::SetMaximumSize(Alto, Ancho); });
}

void CambiarTamanoW(const ZbOleChar* Alto, const ZbOleChar* Ancho) noexcept {
    Guard("CambiarTamanoW", [&] {
        // Both texts are converted before anything changes, so a bad one leaves the form as it was.
        const int alto = zb::host::ParseInteger(FromCounted(Alto));
        // Only whole decimal numbers within int range pass; an empty text or "12.5" raises.
        const int ancho = zb::host::ParseInteger(FromCounted(Ancho));
        zb::host::SetMaximumSize(alto, ancho);
    });
}

// Each successful call allocates a new string that the caller must free, unlike the W variant,
// which hands out the constant itself.
void getServerGuidNet(ZbBSTR* pStDestino) noexcept {
    StoreCopy("getServerGuidNet", pStDestino, TSesionModulo::kServerGUIDNet);
}

void getServerNameNet(ZbBSTR* pStDestino) noexcept {
    StoreCopy("getServerNameNet", pStDestino, TSesionModulo::kServerNameNet);
}

void getServerPublicT(ZbBSTR* pStDestino) noexcept {
    StoreCopy("getServerPublicT", pStDestino, TSesionModulo::kPublicKeyToken);
}

const ZbOleChar* getServerGuidNetW(const ZbOleChar** pStDestino) noexcept {
    return StoreConstant(pStDestino, TSesionModulo::kServerGUIDNet);
}

const ZbOleChar* getServerNameNetW(const ZbOleChar** pStDestino) noexcept {
    return StoreConstant(pStDestino, TSesionModulo::kServerNameNet);
}

const ZbOleChar* getServerPublicTW(const ZbOleChar** pStDestino) noexcept {
    return StoreConstant(pStDestino, TSesionModulo::kPublicKeyToken);
}
