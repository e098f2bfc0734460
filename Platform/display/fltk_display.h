// The FLTK 1.3 display back end: real X11 windows for the window area's windows.
//
// Model. A program that shows windows links this library (flxdisplay) and calls
// InstallFltkDisplay (or window::InstallDisplay, its neutral name for layers above the window
// area, which this library defines) on the one thread that will own its windows (its GUI thread), before it
// creates any; in-process servers and controls never link it, they draw through the window
// area's functions. The back end then mirrors every window of that thread in an FLTK widget:
// top-level windows become FLTK windows with their caption, the common controls become FLTK
// widgets of their kind (button, box, input, input choice, slider) that read the controls' state
// back through their messages and turn the user's actions into the controls' input messages, and
// any other child window becomes an FLTK subwindow painted by sending WM_PAINT to its procedure.
// TBS_AUTOTICKS trackbars get tick marks below their channel. The back end proper is here
// (fltk_display.cpp); the widgets are made in widget_factory.h, changes from other threads reach
// the GUI thread through gui_thread_handoff.h, and pictures go through picture_path.h.
//
// Other threads' windows. Only the GUI thread ever calls FLTK. The window area reports a window's
// changes on its owner thread; when that is another thread (a control's own thread, a second
// thread's top-level window) the back end queues a copy of the change for the GUI thread, wakes
// it, and applies it there in order, so every window of the process is mirrored. FLTK's lock is
// not used for this: a thread calling FLTK under the lock would wait for the GUI thread to enter
// Fl::wait, and the GUI thread may itself be waiting for that thread inside SendMessageA - a
// deadlock. What the user does in such a window reaches it with SendMessageA from the GUI thread,
// which serves messages sent to it meanwhile (as any cross-thread send); its repaints are posted
// to it as WM_PAINT, so the GUI thread never waits for another thread to draw.
//
// Focus. Focus that FLTK moves (a click, the keyboard) is reported to the window area with
// SetFocus, so GetFocus, WM_KILLFOCUS and WM_SETFOCUS follow it, for the GUI thread's windows
// (another thread's focus is that thread's own). Tab and Shift+Tab go to the top-level window as
// WM_KEYDOWN VK_TAB, with Shift in GetKeyState, so dialogs keep their own tab order.
//
// Pictures. PutPicture (SetDIBitsToDevice and StretchDIBits) on the GUI thread goes to the window's X
// window through FLTK's connection when the visual is BGRX in memory (Xvfb's 24-bit visual is),
// else through fl_draw_image. On the owner thread of another thread's window it goes through a
// connection of the back end's own, never through FLTK, and returns once the server has the
// picture; only with a BGRX visual (false otherwise). Either connection sends through MIT-SHM
// when the server offers it (picture_path.h).
//
// Waiting. The GUI thread's message waits (GetMessageA, WaitMessage, the modal loops built on
// them) run Fl::wait, so that X events, posted and sent messages (an apartment's incoming calls
// among them) and timers are all served by one wait; other threads wake it with Fl::awake.
//
// A lost display. When the connection to the X server breaks (the server ended), the process
// ends within moments, whatever its threads are doing: one line "<program>: the X display <name>
// went away; ending" on standard error, then quick_exit(kDisplayLostExitStatus). Functions the
// program registered with at_quick_exit run; static destructors do not (they might wait on the
// display); the system releases the process's devices and kernel objects.
//
// Headless. Without DISPLAY, or when the display cannot be opened, InstallFltkDisplay returns
// false and touches nothing of FLTK: nothing opens a display and nothing calls Fl::fatal; the
// window area stays headless and the program runs the same way without a screen.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"
#include "window/display_backend.h"

namespace platform::display {

// The exit status of a process whose X display went away.
inline constexpr int kDisplayLostExitStatus = 1;

// Opens the display and installs the back end for the calling thread. False headless.
PLATFORM_EXPORT bool InstallFltkDisplay();
// Goes back to headless; called on the GUI thread after its windows are gone.
PLATFORM_EXPORT void RemoveFltkDisplay();

// Whether the window is shown on the screen with an X window of its own that PutPicture reaches
// (top-level windows and child windows that draw themselves). Any thread.
PLATFORM_EXPORT bool WindowOnScreen(HWND hwnd);

// The filter of FLTK's file chooser for the platform's: "Text (pattern)" entries separated by tabs,
// several patterns of one entry as "{a,b}", "*.*" as "*"; "*" when there is none. The file chooser
// (window::ChooseFile, defined here) shows it.
PLATFORM_EXPORT std::string FltkChooserFilter(const std::vector<window::FileFilter>& filters);

}  // namespace platform::display
