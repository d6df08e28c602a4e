#pragma once
// Brings the module to life and tears it down, on behalf of the entry points: the application object when
// the host has none, the objects of the session context in their order, the form's size bounds. These
// functions raise zb::Exception; the entry points catch everything and report it (ReportError).
#include "platform/USesionModulo.h"
#include <QString>
#include <QtGlobal>
#include <optional>

namespace zb::host {

// Creates the module's objects and returns the main form's native window id. On failure frees what it
// created, in the unload order, and raises; the application object stays for the error message
// (ReleaseApplication lets it go).
WId Load(const TArgumentosCarga& arguments);
// FreeObjects, then ReleaseApplication.
void Unload();
// Closes the form and frees the objects (form, dialog, library data module, closing data module), each
// skipped when absent, and empties the session context.
void FreeObjects();
// Frees the application object when the load created it and no module objects remain.
void ReleaseApplication();
bool IsLoaded();

// Maximum height := height - 18 and, when given, maximum width := width - 2. Without a form does nothing.
void SetMaximumSize(qint64 height, std::optional<qint64> width);
// A decimal integer; anything else raises zb::EConvertError.
int ParseInteger(const QString& text);

// Reports an error that an entry point caught. Shown to the user when `show` and a screen is available,
// always written to the process's error output.
void ReportError(const char* entryPoint, const QString& message, bool show);

} // namespace zb::host
