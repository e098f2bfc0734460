// The seam between the window area and a display back end.
//
// The window area works without a display: windows are table records and message waits block on
// a condition variable. A program that shows windows installs one DisplayBackend for the whole
// process (SetDisplayBackend, before it creates windows; it stays installed until no thread uses
// the window area any more). The back end then
//   1. serves display events while a thread it serves (ServesThread) waits for messages: GetMessageA
//      and WaitMessage call WaitForEvents instead of blocking, PeekMessageA calls PollEvents first;
//   2. is woken when a message is posted or sent to a thread, or the thread's quit flag or timers
//      change (Wake), so that a thread blocked in WaitForEvents comes back to its queue;
//   3. learns of every window's creation, destruction and changes of geometry, text, visibility
//      and style, so that it can mirror them in real widgets.
//
// Threads and locks. The window area calls the back end with none of its locks held, so the back
// end may call any window function, including from inside WaitForEvents (a button press may send
// WM_COMMAND to a dialog, which runs its procedure right there). Window notifications for one
// window arrive on its owner thread, in order. Wake may arrive on any thread, before or while the
// woken thread sits in WaitForEvents: a Wake that comes before WaitForEvents must still make that
// call return promptly (no lost wake-ups). The back end is never asked to serve a thread's display
// events while that thread waits inside SendMessageA: like on the platform, a sending thread only
// handles messages sent to it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window/window.h"

namespace platform::window {

// What a back end needs to know to mirror a window. Positions of child windows are relative to
// their parent, as in the window table.
struct WindowSnapshot {
    HWND hwnd = nullptr;
    HWND parent = nullptr;  // for child windows (WS_CHILD); may be the desktop window
    HWND owner = nullptr;   // for owned top-level windows
    DWORD ownerThread = 0;
    std::string className;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string text;
};

// Which properties a WindowChanged notification reports as changed (a bit mask).
enum WindowChange : unsigned {
    kGeometryChanged = 1u << 0,
    kTextChanged = 1u << 1,
    kVisibilityChanged = 1u << 2,
    kStyleChanged = 1u << 3,
};

class DisplayBackend {
public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    // Whether this thread's message waits also serve display events. Asked on the thread itself
    // at the start of GetMessageA, PeekMessageA and WaitMessage.
    virtual bool ServesThread(DWORD threadId) = 0;
    // Handles display events on the calling (served) thread until Wake is called for it or the
    // deadline passes (no deadline: until woken). May return early; the caller checks its queue
    // again and calls it once more if there is still nothing to do.
    virtual void WaitForEvents(Deadline deadline) = 0;
    // Handles the display events that are ready, without blocking.
    virtual void PollEvents() = 0;
    // Something was queued for the thread, or its timers changed. Called for every thread, served
    // or not, from any thread, including the woken thread itself from inside WaitForEvents (a
    // button handler that posts a message or sets a timer).
    virtual void Wake(DWORD threadId) = 0;

    // A window came into existence. Called before its procedure sees WM_NCCREATE, so that children
    // created during WM_CREATE find their parent known. A window whose creation fails is reported
    // destroyed right after.
    virtual void WindowCreated(const WindowSnapshot& window) = 0;
    // Properties of a window changed; `changes` is a mask of WindowChange bits.
    virtual void WindowChanged(const WindowSnapshot& window, unsigned changes) = 0;
    // A window is gone (its handle is already invalid). Children are reported before their parent.
    virtual void WindowDestroyed(HWND hwnd) = 0;

    // Painting, on the window's owner thread. Invalidate asks for a repaint soon (the back end then
    // sends WM_PAINT, or refreshes a control's widget from the control's state); Update paints at
    // once what is pending. PutPicture shows a width x height picture at (x, y) of the window,
    // clipped to it: `write` fills the top-down BGRX rows it is handed (width * 4 bytes each,
    // `stride` apart), which lie in memory of the back end's own (the segment it shares with the X
    // server, say), so a scaled picture is made where it is sent from. False when the window
    // cannot show it (not mirrored, or the wrong thread) or `write` answered false.
    using WriteRows = std::function<bool(unsigned char* rows, ptrdiff_t stride)>;
    virtual void Invalidate(HWND hwnd) { (void)hwnd; }
    virtual void Update(HWND hwnd) { (void)hwnd; }
    virtual bool PutPicture(HWND hwnd, int x, int y, int width, int height, const WriteRows& write)
    {
        (void)hwnd, (void)x, (void)y, (void)width, (void)height, (void)write;
        return false;
    }
    // The calling thread's focus moved to this window.
    virtual void FocusChanged(HWND hwnd) { (void)hwnd; }

protected:
    ~DisplayBackend() = default;
};

// Installs the display back end of the process, or goes back to headless with nullptr.
PLATFORM_EXPORT void SetDisplayBackend(DisplayBackend* backend);

// --- The display library's entry points ----------------------------------------------------------
// Declared here so that the layers above the window area (the framework) reach the display without
// naming it; the display library (flxdisplay) defines them, and a program that calls them links it.

// Opens the display and installs the display library's back end for the calling thread, which
// becomes the GUI thread, before it creates windows. False headless (no DISPLAY, or it cannot be
// opened): nothing is installed.
PLATFORM_EXPORT bool InstallDisplay();
// Goes back to headless; called on the GUI thread after its windows are gone.
PLATFORM_EXPORT void RemoveDisplay();

// One entry of a file chooser's filter: the text shown, and the patterns of the files it shows
// ("*.avi"; "*.*" and "*" both match every file).
struct FileFilter {
    std::string text;
    std::vector<std::string> patterns;
};

// Shows the display's file chooser modally on the GUI thread and returns the chosen path, or false
// when cancelled, headless or on another thread. The wait is the window area's (WaitMessage, then
// the queue), so timers, posted and sent messages keep being served while the chooser is open.
// No filters: every file. With mustExist only an existing file is accepted (the chooser stays
// open otherwise).
PLATFORM_EXPORT bool ChooseFile(const char* title, const std::vector<FileFilter>& filters, bool mustExist,
                                std::string& path);

// The back end reports the modifier keys with every key it delivers, so that GetKeyState answers
// as of that key (Shift+Tab in a dialog).
PLATFORM_EXPORT void ReportKeyState(WPARAM virtualKey, bool down);

}  // namespace platform::window
