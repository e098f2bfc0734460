// CreateWindowExA, DestroyWindow and the functions that look windows up.
#include <algorithm>
#include <strings.h>

#include "window/children.h"

#include "window/delivery.h"
#include "window/destruction.h"
#include "window/display_notify.h"
#include "kernel/kernel.h"
#include "window/system_calls.h"
#include "window/window_geometry.h"

using namespace platform;
using namespace platform::window;

namespace {

// Where and how large an overlapped window given CW_USEDEFAULT is; no display decides it.
constexpr int kDefaultX = 0;
constexpr int kDefaultY = 0;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

// The top-level window a window belongs to: an owner is always a top-level window.
HWND TopLevelOf(LockedState& state, HWND hwnd)
{
    // Climbs parent links while the window is a child whose parent is neither null nor the
    // desktop. A button inside a dialog gives the dialog, because the dialog has no WS_CHILD. An
    // unknown handle stops the climb and is returned as it is.
    for (;;) {
        const Window* window = state->windows.Find(hwnd);
        if (!window || !(window->style & WS_CHILD) || !window->parent || window->parent == state->windows.Desktop())
            return hwnd;
        hwnd = window->parent;
    }
}

struct Placement {
    int x;
    int y;
    int width;
    int height;
};

// CW_USEDEFAULT in x replaces y as well, and CW_USEDEFAULT in width replaces height. An overlapped
// window given x=CW_USEDEFAULT, y=300 lands at (0,0). A popup given width=CW_USEDEFAULT,
// height=200 ends up 0 by 0.
Placement ResolvePlacement(DWORD style, int x, int y, int width, int height)
{
    // CW_USEDEFAULT means a system-chosen place only for overlapped windows; others get zero.
    const bool overlapped = (style & (WS_CHILD | WS_POPUP)) == 0;
    if (x == CW_USEDEFAULT) {
        x = overlapped ? kDefaultX : 0;
        y = overlapped ? kDefaultY : 0;
    }
    if (width == CW_USEDEFAULT) {
        width = overlapped ? kDefaultWidth : 0;
        height = overlapped ? kDefaultHeight : 0;
    }
    // Negative sizes are clamped, so width -5 becomes 0. Positions may stay negative.
    return Placement {x, y, std::max(width, 0), std::max(height, 0)};
}

// Checks run before anything is built, so a failure leaves no record behind. The class is looked
// up by name together with instance. A WS_CHILD window with a parent becomes that parent's child,
// and that parent may be the desktop. Any other window given a non-desktop parent is owned by that
// parent's top-level window. A non-child window given the desktop as parent gets neither a parent
// nor an owner.
Result<HWND> InsertWindow(LockedState& state, DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                          const Placement& placement, HWND parent, HMENU menuOrId, HINSTANCE instance)
{
    auto windowClass = state->classes.Find(className, instance);
    if (!windowClass)
        return Failure {ERROR_CANNOT_FIND_WND_CLASS};
    HWND childOf = nullptr;
    HWND ownedBy = nullptr;
    if (parent) {
        if (!state->windows.Find(parent))
            return Failure {ERROR_INVALID_WINDOW_HANDLE};
        if (style & WS_CHILD)
            childOf = parent;
        else if (parent != state->windows.Desktop())
            ownedBy = TopLevelOf(state, parent);
    } else if (style & WS_CHILD) {
        // A WS_CHILD window without a parent fails with nothing created.
        return Failure {ERROR_TLW_WITH_WSCHILD};
    }

    // The owner thread needs its queue before anything can be sent to its window.
    (void)CurrentQueue(state);
    auto window = std::make_unique<Window>();
    window->ownerThread = CurrentThreadId();
    window->procedure = windowClass->procedure;
    window->instance = instance;
    window->parent = childOf;
    window->owner = ownedBy;
    // WS_VISIBLE is applied once the window is created, as ShowWindow would.
    window->style = style & ~WS_VISIBLE;
    window->exStyle = exStyle;
    window->id = reinterpret_cast<LONG_PTR>(menuOrId);
    window->x = placement.x;
    window->y = placement.y;
    window->width = placement.width;
    window->height = placement.height;
    window->text = windowName ? windowName : "";
    // The extra bytes start zeroed, sized by the class, for GetWindowLongPtrA and
    // SetWindowLongPtrA to use.
    window->extraBytes.assign(static_cast<size_t>(windowClass->windowExtraBytes), 0);
    window->windowClass = std::move(windowClass);
    // Insert assigns the handle and creation serial, and it can fail when the table is full.
    return state->windows.Insert(std::move(window));
}

// WM_NCCREATE refused the window: it gets WM_NCDESTROY and is gone.
void AbandonCreation(LockedState& state, HWND hwnd)
{
    // The procedure may remove the window itself during this call. Only a record that survives is
    // unlinked, and NotifyDestroyed then pairs with the NotifyCreated sent at creation.
    CallProcedure(state, hwnd, WM_NCDESTROY, 0, 0);
    if (!state->windows.Find(hwnd))
        return;
    UnlinkWindow(state, hwnd);
    NotifyDestroyed(state, hwnd);
}

}  // namespace

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID createParam)
{
    auto state = LockState();
    // The placement is resolved first, so the CREATESTRUCT and the WM_SIZE and WM_MOVE below carry
    // real values rather than CW_USEDEFAULT.
    const Placement placement = ResolvePlacement(style, x, y, width, height);
    const Result<HWND> inserted =
        InsertWindow(state, exStyle, className, windowName, style, placement, parent, menuOrId, instance);
    if (!inserted.Ok()) {
        SetLastError(inserted.Error());
        return nullptr;
    }
    const HWND hwnd = inserted.Value();
    // The display is told before any message reaches the procedure.
    NotifyCreated(state, hwnd);

    // The structure lives on this stack frame and is valid only during the WM_NCCREATE and
    // WM_CREATE calls. It reports the caller's parent and style, WS_VISIBLE included, not the
    // resolved owner or stored style.
    CREATESTRUCTA create {.lpCreateParams = createParam,
                          .hInstance = instance,
                          .hMenu = menuOrId,
                          .hwndParent = parent,
                          .cy = placement.height,
                          .cx = placement.width,
                          .y = placement.y,
                          .x = placement.x,
                          .style = static_cast<LONG>(style),
                          .lpszName = windowName,
                          .lpszClass = className,
                          .dwExStyle = exStyle};
    const LPARAM createParams = reinterpret_cast<LPARAM>(&create);
    if (CallProcedure(state, hwnd, WM_NCCREATE, 0, createParams) == 0) {
        AbandonCreation(state, hwnd);
        return nullptr;
    }
    // The procedure can destroy the window inside WM_NCCREATE, so the handle is checked again
    // before WM_CREATE.
    if (!state->windows.Find(hwnd))
        return nullptr;
    // A WM_CREATE result of -1 takes the full destruction path, unlike a WM_NCCREATE refusal.
    if (CallProcedure(state, hwnd, WM_CREATE, 0, createParams) == -1) {
        (void)DestroyOwnWindow(state, hwnd);
        return nullptr;
    }
    // MAKELPARAM keeps 16 bits of each value: a width of 70000 arrives as 4464, and an x of -10 as
    // 0xFFF6.
    CallProcedure(state, hwnd, WM_SIZE, SIZE_RESTORED,
                  MAKELPARAM(static_cast<WORD>(placement.width), static_cast<WORD>(placement.height)));
    CallProcedure(state, hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(placement.x), static_cast<WORD>(placement.y)));
    // The window becomes visible only after WM_SIZE and WM_MOVE, through the same path ShowWindow
    // uses.
    if (style & WS_VISIBLE)
        (void)ShowOwnWindow(state, hwnd, true);
    // Any of the calls above may have destroyed the window, and then the caller gets null.
    return state->windows.Find(hwnd) ? hwnd : nullptr;
}

// Only the owner thread destroys a window; there is no cross-thread marshalling here, unlike
// MoveWindow.
BOOL DestroyWindow(HWND hwnd)
{
    auto state = LockState();
    const Window* window = state->windows.Find(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (window->ownerThread != CurrentThreadId()) {  // also the desktop window, which no thread owns
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return DestroyOwnWindow(state, hwnd);
}

// A window in the middle of destruction still counts until its record is removed.
BOOL IsWindow(HWND hwnd)
{
    auto state = LockState();
    return state->windows.Find(hwnd) ? TRUE : FALSE;
}

HWND GetDesktopWindow()
{
    auto state = LockState();
    return state->windows.Desktop();
}

// Overlapped windows report null even when they have an owner; only popups expose theirs. A popup
// owned by a dialog returns the dialog.
HWND GetParent(HWND hwnd)
{
    auto state = LockState();
    const Window* window = state->windows.Find(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (window->style & WS_CHILD)
        return window->parent;
    if (window->style & WS_POPUP)
        return window->owner;
    return nullptr;
}

HWND GetDlgItem(HWND dialog, int id)
{
    auto state = LockState();
    if (!state->windows.Find(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The earliest-created child whose id, truncated to int, matches wins when ids repeat. Each
    // handle comes from the table under the same lock, so Find does not return null here.
    for (HWND child : state->windows.Children(dialog))
        if (static_cast<int>(state->windows.Find(child)->id) == id)
            return child;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId)
{
    auto state = LockState();
    const Window* window = state->windows.Find(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Every window lives in this process's table, so the process id is always the current one.
    if (processId)
        *processId = CurrentProcessId();
    return window->ownerThread;
}

namespace platform::window {

// Only direct children are returned, not grandchildren.
std::vector<HWND> ChildrenInCreationOrder(HWND parent)
{
    auto state = LockState();
    return state->windows.Children(parent);
}

bool ClassNameIs(HWND hwnd, const char* className)
{
    auto state = LockState();
    const Window* window = state->windows.Find(hwnd);
    // The comparison ignores case, so "button" matches "Button". The desktop window has no class
    // and never matches.
    return window && window->windowClass && ::strcasecmp(window->windowClass->name.c_str(), className) == 0;
}

}  // namespace platform::window
