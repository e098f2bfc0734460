// RegisterClassA, UnregisterClassA and GetClassInfoA.
#include "kernel/kernel.h"
#include "window/window_state.h"

using namespace platform;
using namespace platform::window;

ATOM RegisterClassA(const WNDCLASSA* windowClass)
{
    // A null definition is refused before the lock is taken. Other rejections, such as a duplicate
    // name, come from the class table, with its error code set as the last error.
    if (!windowClass) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto state = LockState();
    const Result<ATOM> atom = state->classes.Register(*windowClass);
    if (!atom.Ok()) {
        SetLastError(atom.Error());
        return 0;
    }
    return atom.Value();
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance)
{
    auto state = LockState();
    // Only the class this instance registered matches, never another instance's global class. A
    // class is refused while any window still refers to its record.
    const auto windowClass = state->classes.FindExact(className, instance);
    if (!windowClass) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    const bool inUse =
        !state->windows.Select([&](const Window& window) { return window.windowClass == windowClass; }).empty();
    if (inUse) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    state->classes.Remove(windowClass.get());
    return TRUE;
}

BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSA* windowClass)
{
    if (!windowClass) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto state = LockState();
    // Find also returns a global class of another instance. The copied lpszClassName is the
    // caller's argument, so an atom passed in comes back as that atom.
    const auto found = state->classes.Find(className, instance);
    if (!found) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *windowClass =
        WNDCLASSA {found->style, found->procedure, found->classExtraBytes, found->windowExtraBytes, found->instance,
                   found->icon,  found->cursor,    found->background,      found->menuName,         className};
    return TRUE;
}
