#include "controls/ControlErrors.h"
#include "data/DataSet.h"
#include "platform/Dialogs.h"
#include "platform/core/Application.h"
#include "platform/core/Platform.h"

void ShowControlError(const zb::Exception& error) {
    if (dynamic_cast<const EAbort*>(&error)) {
        return; // abandoned on purpose: nothing to tell
    }
    zb::Platform::get<zb::Dialogs>().message(error.message(), zb::Application::instance().Title(),
                                             zb::DlgIcon::Error);
}
