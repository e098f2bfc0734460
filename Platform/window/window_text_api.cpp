// SetWindowTextA, GetWindowTextA, GetWindowTextLengthA and the text storage behind DefWindowProcA.
//
// As on the platform, setting and reading the text of a window of the calling thread goes through
// its procedure (WM_SETTEXT, WM_GETTEXT); reading the text of another thread's window takes the
// stored text directly, so that it never waits for that thread.
#include "window/window_text.h"

#include <algorithm>
#include <cstring>

#include "window/display_notify.h"
#include "kernel/kernel.h"
#include "window/system_calls.h"
#include "window/window.h"

using namespace platform;
using namespace platform::window;

namespace {

// Truncates to bufferSize - 1 bytes so that the terminating zero always fits. For example, "Hello"
// with bufferSize 4 copies "Hel" and returns 3. A null buffer or a size of 0 writes nothing and
// returns 0.
LRESULT CopyText(const std::string& text, LPSTR buffer, size_t bufferSize)
{
    if (!buffer || bufferSize == 0)
        return 0;
    const size_t copied = std::min(text.size(), bufferSize - 1);
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
    return static_cast<LRESULT>(copied);
}

// Decides whether a text request goes through the window procedure (calling thread) or reads the
// stored text directly (another thread).
enum class Owner { Missing, CallingThread, OtherThread };

Owner OwnerOf(HWND hwnd)
{
    // The state goes out of scope on return, before the caller sends any message to the window.
    auto state = LockState();
    const Window* window = state->windows.Find(hwnd);
    if (!window)
        return Owner::Missing;
    return window->ownerThread == CurrentThreadId() ? Owner::CallingThread : Owner::OtherThread;
}

}  // namespace

namespace platform::window {

LRESULT StoreWindowText(HWND hwnd, LPCSTR text)
{
    auto state = LockState();
    Window* window = state->windows.Find(hwnd);
    if (!window)
        return FALSE;
    // Null text is stored as empty, so a later read gives length 0.
    window->text = text ? text : "";
    NotifyChanged(state, hwnd, kTextChanged);
    return TRUE;
}

LRESULT CopyWindowText(HWND hwnd, LPSTR buffer, WPARAM bufferSize)
{
    auto state = LockState();
    const Window* window = state->windows.Find(hwnd);
    return window ? CopyText(window->text, buffer, bufferSize) : 0;
}

LRESULT WindowTextLength(HWND hwnd)
{
    auto state = LockState();
    const Window* window = state->windows.Find(hwnd);
    return window ? static_cast<LRESULT>(window->text.size()) : 0;
}

}  // namespace platform::window

BOOL SetWindowTextA(HWND hwnd, LPCSTR text)
{
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int bufferSize)
{
    // Emptied first so that every failing path below, including a missing window, leaves an empty
    // string.
    if (buffer && bufferSize > 0)
        buffer[0] = '\0';
    switch (OwnerOf(hwnd)) {
    case Owner::Missing:
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    case Owner::CallingThread:
        if (!buffer || bufferSize <= 0)
            return 0;
        return static_cast<int>(
            SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(bufferSize), reinterpret_cast<LPARAM>(buffer)));
    case Owner::OtherThread:
        break;
    }
    // If the window has gone since OwnerOf ran, CopyWindowText finds nothing and returns 0.
    return bufferSize > 0 ? static_cast<int>(CopyWindowText(hwnd, buffer, static_cast<WPARAM>(bufferSize))) : 0;
}

int GetWindowTextLengthA(HWND hwnd)
{
    switch (OwnerOf(hwnd)) {
    case Owner::Missing:
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    case Owner::CallingThread:
        return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
    case Owner::OtherThread:
        break;
    }
    return static_cast<int>(WindowTextLength(hwnd));
}
