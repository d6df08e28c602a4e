#include "controls/ControlErrors.h"
#include "data/DataSet.h"
#include "platform/EventGuard.h"

void ShowControlError(const zb::Exception& error) {
    if (dynamic_cast<const EAbort*>(&error)) {
        return; // abandoned on purpose: nothing to tell
    }
    zb::ShowError(&error);
}
