#pragma once
/* The entry points of the module libZBrunal.so, as a host calls them (valid C).
 *
 * On x86-64 Linux there is one C calling convention; the suite's register and standard-call conventions both
 * map onto it (docs/platform.md). Texts are UTF-16:
 *   - ZbBSTR: a COM wide string (platform/core/ComString.h), allocated by its owner with ZbSysAllocString and
 *     freed with ZbSysFreeString. The module copies the strings it receives and never frees them.
 *   - const ZbOleChar*: a zero-terminated wide string; null is the empty text.
 *   - the arguments of CambiarTamanoW: the module's counted strings (platform/core/CountedString.h); the
 *     caller keeps its references, the module only reads them during the call.
 * The window handle is the native window id of the module's main form (an X11 window id under X11).
 * Every entry point must be called on the thread that runs the host's user interface; none lets an error
 * escape to the caller (docs/platform.md says how each reports one).
 */
#include "platform/core/ComString.h"
#include <stdint.h>

typedef uintptr_t ZbHWND;

#define ZB_MODULE_API ZB_EXTERN_C __attribute__((visibility("default")))

/* Builds the module and returns the main form's window, or 0 when the load failed (the error has been
 * shown). The first argument is never read. */
ZB_MODULE_API ZbHWND ZNiLoadDll(int32_t pInAplicacion, ZbBSTR pStProtocolo, ZbBSTR pStParamLogin,
                                ZbBSTR pStServidorApp, ZbBSTR pStUsuario, ZbBSTR pStCredencial,
                                ZbBSTR pStPerfil, ZbBSTR pStFiltro, ZbBSTR pStVersionFecha) ZB_NOEXCEPT;
ZB_MODULE_API ZbHWND ZNiLoadDllW(int32_t pInAplicacion, const ZbOleChar* pStProtocolo,
                                 const ZbOleChar* pStParamLogin, const ZbOleChar* pStServidorApp,
                                 const ZbOleChar* pStUsuario, const ZbOleChar* pStCredencial,
                                 const ZbOleChar* pStPerfil, const ZbOleChar* pStFiltro,
                                 const ZbOleChar* pStVersionFecha) ZB_NOEXCEPT;
/* Closes and frees everything the load created. */
ZB_MODULE_API void ZNiUnLoadDll(void) ZB_NOEXCEPT;

/* Maximum height := Alto - 18 (and maximum width := Ancho - 2); 0 or less means no limit. */
ZB_MODULE_API void CambiarAltura(int32_t Alto) ZB_NOEXCEPT;
ZB_MODULE_API void CambiarTamano(int32_t Alto, int32_t Ancho) ZB_NOEXCEPT;
/* The same with decimal texts; a text that is not a decimal integer changes nothing. */
ZB_MODULE_API void CambiarTamanoW(const ZbOleChar* Alto, const ZbOleChar* Ancho) ZB_NOEXCEPT;

/* Store in *pStDestino a new COM string with the value, freeing what the variable held (initialise it to
 * null); the caller frees the new string. */
ZB_MODULE_API void getServerGuidNet(ZbBSTR* pStDestino) ZB_NOEXCEPT;
ZB_MODULE_API void getServerNameNet(ZbBSTR* pStDestino) ZB_NOEXCEPT;
ZB_MODULE_API void getServerPublicT(ZbBSTR* pStDestino) ZB_NOEXCEPT;

/* Store in *pStDestino (when not null) and return the address of the module's constant zero-terminated text;
 * the same address on every call, valid while the module is mapped; never to be freed or changed. */
ZB_MODULE_API const ZbOleChar* getServerGuidNetW(const ZbOleChar** pStDestino) ZB_NOEXCEPT;
ZB_MODULE_API const ZbOleChar* getServerNameNetW(const ZbOleChar** pStDestino) ZB_NOEXCEPT;
ZB_MODULE_API const ZbOleChar* getServerPublicTW(const ZbOleChar** pStDestino) ZB_NOEXCEPT;

/* Function types, for hosts that resolve the entry points with dlsym. */
typedef ZbHWND (*ZbFnZNiLoadDll)(int32_t, ZbBSTR, ZbBSTR, ZbBSTR, ZbBSTR, ZbBSTR, ZbBSTR, ZbBSTR, ZbBSTR);
typedef ZbHWND (*ZbFnZNiLoadDllW)(int32_t, const ZbOleChar*, const ZbOleChar*, const ZbOleChar*,
                                  const ZbOleChar*, const ZbOleChar*, const ZbOleChar*, const ZbOleChar*,
                                  const ZbOleChar*);
typedef void (*ZbFnZNiUnLoadDll)(void);
typedef void (*ZbFnCambiarAltura)(int32_t);
typedef void (*ZbFnCambiarTamano)(int32_t, int32_t);
typedef void (*ZbFnCambiarTamanoW)(const ZbOleChar*, const ZbOleChar*);
typedef void (*ZbFnGetServerBstr)(ZbBSTR*);
typedef const ZbOleChar* (*ZbFnGetServerW)(const ZbOleChar**);
