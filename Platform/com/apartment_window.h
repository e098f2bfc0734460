// The hidden window of a single-threaded apartment: how other threads' calls reach its thread.
//
// One window class for the process, registered on first use. Each STA creates its window on its
// own thread when it begins and destroys it there when it ends. A call from another thread is a
// message sent to the window whose lParam points at a CallRequest on the sender's stack; the
// window procedure runs the call only while the apartment is live and records whether it did.
// Messages still queued when the window is destroyed complete without running (the window area's
// rule), so a request never outlives its sender's wait. A display back end learns of these windows
// like of any other (class "PlatformApartmentWindow"); they are never shown.
#pragma once

#include <functional>

#include "base/result.h"
#include "base/types.h"

namespace platform::com {

class Apartment;

struct CallRequest {
    Apartment* apartment;
    const std::function<void()>* call;
    // Written on the apartment's thread before the send completes, read by the sender after.
    bool ran = false;
};

// Creates the calling thread's apartment window (ERROR_* on failure).
[[nodiscard]] Result<HWND> CreateApartmentWindow();
// Destroys it; called on the owner thread.
void DestroyApartmentWindow(HWND window);
// Sends a call to an apartment window and waits for it; true when it ran. Leaves the caller's last
// error as it was.
[[nodiscard]] bool SendCall(HWND window, CallRequest& request);

}  // namespace platform::com
