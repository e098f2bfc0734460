// Counted registration of the window classes that in-process servers' controls create their
// windows from (atl/windowed_control.h).
//
// Why counted: a window class holds the address of its window procedure, which lives in the
// module that registered it. A class that stayed registered after its module was unloaded would
// point into unmapped code, and the next window made from it, or the next module registering the
// name, would fail or crash. So a class is registered while some window of it exists: each
// window's maker acquires the class before creating the window and releases it once it has
// destroyed the window; the first acquire registers the class, the last release unregisters it.
// A module whose objects have no windows has no classes, and a module with windows has live
// objects, which keep it loaded (DllCanUnloadNow).
//
// One case defers the unregistering: a window destroyed while its parent is being destroyed (a
// control deactivated from its container's WM_DESTROY) stays listed by the window area until the
// parent's destruction reaches its WM_NCDESTROY, and UnregisterClassA refuses a class with
// windows. The class then stays registered with no users: the next acquire takes it as it is, and
// the module's detach (DllMain of every server, atl/server_entry_points.h) unregisters what is
// left, by which time those windows are gone.
//
// A class is named by its name (case-insensitive, as the window area compares them) and the
// module instance that registers it, so two modules may use one name. Any thread may acquire and
// release; the table has its own lock, and registering and unregistering happen under it.
#pragma once

#include "base/types.h"
#include "window/window.h"

namespace platform::atl {

// One more user of `windowClass` (its lpszClassName, lpfnWndProc and hInstance are used, and its
// other fields): the first user registers it. FALSE, with RegisterClassA's last error, when
// registering fails; the count is then unchanged.
[[nodiscard]] PLATFORM_EXPORT BOOL AcquireWindowClass(const WNDCLASSA& windowClass);

// One user fewer; the last one unregisters the class (or leaves it registered without users
// while a window of it is still being destroyed, above). Each release matches an earlier acquire
// (checked), and comes after the user destroyed its window.
PLATFORM_EXPORT void ReleaseWindowClass(LPCSTR className, HINSTANCE instance);

// Unregisters the module instance's classes that have no users left: the module's detach.
PLATFORM_EXPORT void UnregisterUnusedWindowClasses(HINSTANCE instance);

}  // namespace platform::atl
