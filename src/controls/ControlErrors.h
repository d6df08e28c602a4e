#pragma once
// Errors raised while a control writes to its field or a navigator button acts cannot travel through Qt's
// event loop; they go to the application's error event (the process form's error display, or an error box
// with the program title as caption). EAbort, the silent abandon of an operation, shows nothing.
#include "platform/core/Errors.h"

void ShowControlError(const zb::Exception& error);
