/*
 * Offers a caught error to the application first and shows an error box only when HandleException
 * answers false.
 */
#include "platform/EventGuard.h"
#include "platform/Dialogs.h"
#include "platform/core/Application.h"
#include "platform/core/Errors.h"
#include "platform/core/Platform.h"

namespace zb {

void ShowError(const std::exception* error) {
    Application& application = Application::instance();
    if (application.HandleException(error))
        return;
    const auto* own = dynamic_cast<const Exception*>(error);
    // Text from other exception types is decoded from the local 8-bit encoding; a null error gives
    // an empty text.
    const QString text = own ? own->message() : error ? QString::fromLocal8Bit(error->what()) : QString();
    Platform::get<Dialogs>().message(text, application.Title(), DlgIcon::Error);
}

} // namespace zb
