// A display back end for tests that watch some of what the window area asks of a display: it
// serves no thread (message waits stay the window area's own), is woken for nothing and ignores
// window changes; a test overrides the calls it watches and installs it with SetDisplayBackend.
#pragma once

#include "window/display_backend.h"

namespace platform::testing {

class QuietDisplay : public platform::window::DisplayBackend {
public:
    bool ServesThread(DWORD) override { return false; }
    void WaitForEvents(Deadline) override {}
    void PollEvents() override {}
    void Wake(DWORD) override {}
    void WindowCreated(const platform::window::WindowSnapshot&) override {}
    void WindowChanged(const platform::window::WindowSnapshot&, unsigned) override {}
    void WindowDestroyed(HWND) override {}
};

}  // namespace platform::testing
