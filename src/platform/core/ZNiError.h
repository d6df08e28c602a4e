/* The suite's error-display library, libZNiError.so: what the module relies on of it. Valid C.
 *
 *   void PGnMostrarError(uintptr_t window, const char16_t* title, const char16_t* kind,
 *                        const ZbErrorObject* error, int32_t reserved);
 *
 * window is the calling form's native window id, title the program title, kind one letter ("R" system
 * resources, "D" database, "C" conversion, "X" any other error, "G" no error object), error the error (null
 * for kind "G") and reserved 0. Texts are zero-terminated UTF-16. The library must not let anything escape.
 */
#ifndef ZB_ZNIERROR_H
#define ZB_ZNIERROR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
typedef char16_t ZbErrorChar;
#else
typedef uint16_t ZbErrorChar;
#endif

typedef struct ZbErrorObject {
    const ZbErrorChar* className; /* the error's class, e.g. "EDatabaseError" */
    const ZbErrorChar* message;
} ZbErrorObject;

typedef void (*ZbPGnMostrarError)(uintptr_t window, const ZbErrorChar* title, const ZbErrorChar* kind,
                                  const ZbErrorObject* error, int32_t reserved);

#ifdef __cplusplus
}
#endif

#endif
