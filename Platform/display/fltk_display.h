// The FLTK 1.3 display back end: real X11 windows for the window area's windows.
//
// Model. A program that shows windows links this library (flxdisplay) and calls
// InstallFltkDisplay on the one thread that will own its windows (its GUI thread), before it
// creates any; in-process servers and controls never link it, they draw through the window
// area's functions. The back end then mirrors every window of that thread in an FLTK widget:
// top-level windows become FLTK windows with their caption, the common controls become FLTK
// widgets of their kind (button, box, input, input choice, slider) that read the controls' state
// back through their messages and turn the user's actions into the controls' input messages, and
// any other child window becomes an FLTK subwindow painted by sending WM_PAINT to its procedure.
// Windows of other threads are not mirrored (FIXME: a second GUI thread would need FLTK's lock
// around every call). FIXME: focus moved by the user inside FLTK (a click, Tab) is not reported
// back to the window area's GetFocus.
//
// Waiting. The GUI thread's message waits (GetMessageA, WaitMessage, the modal loops built on
// them) run Fl::wait, so that X events, posted and sent messages (an apartment's incoming calls
// among them) and timers are all served by one wait; other threads wake it with Fl::awake.
//
// Headless. Without DISPLAY, or when the display cannot be opened, InstallFltkDisplay returns
// false and touches nothing of FLTK: nothing opens a display and nothing calls Fl::fatal; the
// window area stays headless and the program runs the same way without a screen.
#pragma once

#include <string>

#include "base/types.h"

namespace platform::display {

// Opens the display and installs the back end for the calling thread. False headless.
PLATFORM_EXPORT bool InstallFltkDisplay();
// Goes back to headless; called on the GUI thread after its windows are gone.
PLATFORM_EXPORT void RemoveFltkDisplay();

// Shows FLTK's own file chooser modally on the GUI thread and returns the chosen path, or false
// when cancelled or headless. The wait is the window area's (WaitMessage, then the queue), so
// timers, posted and sent messages keep being served while the chooser is open. `filter` is
// FLTK's: "Name (pattern)" entries separated by tabs. With mustExist only an existing file is
// accepted (the chooser stays open otherwise).
PLATFORM_EXPORT bool ChooseFile(const char* title, const char* filter, bool mustExist, std::string& path);

}  // namespace platform::display
