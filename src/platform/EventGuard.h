#pragma once
// The edge of an event handler. What a handler raises cannot travel through Qt's event loop: it goes to the
// application's error event (the process form's error display), or, while no form has installed one, to an
// error box with the program title as caption.
#include <exception>

namespace zb {

// error may be null: an error without an error object.
void ShowError(const std::exception* error);

// Runs an event handler's body and shows whatever it raises.
template <class F> void Guard(F&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        ShowError(&error);
    } catch (...) {
        ShowError(nullptr);
    }
}

} // namespace zb
