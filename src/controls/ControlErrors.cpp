#include "controls/ControlErrors.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/core/Platform.h"

void ShowControlError(const zb::Exception& error) {
    zb::Platform::get<zb::Dialogs>().message(error.message(), zb::Application::instance().Title(),
                                             zb::DlgIcon::Error);
}
