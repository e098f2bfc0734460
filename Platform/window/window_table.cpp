/*
 * Keeps every window record in a slot array keyed by the handle's integer value, with the desktop
 * window inserted first. Each inserted window is stamped with a rising serial, so lookups by
 * relation can return their matches in creation order. Find, Insert and Remove convert an HWND to
 * the table key and back. Select, Children and OwnedWindows scan the whole table and then sort by
 * serial.
 */
#include "window/window_table.h"

#include <algorithm>

namespace platform::window {

namespace {

HWND ToHandle(uintptr_t value)
{
    return reinterpret_cast<HWND>(value);
}

uintptr_t ToValue(HWND hwnd)
{
    return reinterpret_cast<uintptr_t>(hwnd);
}

}  // namespace

WindowTable::WindowTable()
{
    auto desktop = std::make_unique<Window>();
    desktop->style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    desktop->width = kScreenWidth;
    desktop->height = kScreenHeight;
    Window* record = desktop.get();
    // The desktop gets its handle but no serial, so it keeps serial 0 and sorts ahead of every
    // created window.
    record->handle = desktop_ = ToHandle(windows_.Insert(std::move(desktop)));
}

Window* WindowTable::Find(HWND hwnd)
{
    std::unique_ptr<Window>* window = windows_.Find(ToValue(hwnd));
    return window ? window->get() : nullptr;
}

Result<HWND> WindowTable::Insert(std::unique_ptr<Window> window)
{
    Window* record = window.get();
    const HWND hwnd = ToHandle(windows_.Insert(std::move(window)));
    // A zero key means the slot array had no free slot.
    if (!hwnd)
        return Failure {ERROR_NOT_ENOUGH_MEMORY};
    record->handle = hwnd;
    record->serial = nextSerial_++;
    return hwnd;
}

void WindowTable::Remove(HWND hwnd)
{
    // The desktop record is never removed.
    if (hwnd == desktop_)
        return;
    (void)windows_.Remove(ToValue(hwnd));
}

std::vector<HWND> WindowTable::Select(const std::function<bool(const Window&)>& predicate) const
{
    std::vector<const Window*> found;
    (void)windows_.FindIf([&](uintptr_t, const std::unique_ptr<Window>& window) {
        if (predicate(*window))
            found.push_back(window.get());
        return false;
    });
    // Slots are reused, so slot order is not creation order; sorting by serial restores it.
    std::sort(found.begin(), found.end(), [](const Window* a, const Window* b) { return a->serial < b->serial; });
    std::vector<HWND> handles;
    handles.reserve(found.size());
    for (const Window* window : found)
        handles.push_back(window->handle);
    return handles;
}

std::vector<HWND> WindowTable::Children(HWND parent) const
{
    // A null parent matches every window without a parent, the desktop included.
    return Select([parent](const Window& window) { return window.parent == parent; });
}

std::vector<HWND> WindowTable::OwnedWindows(HWND owner) const
{
    return Select([owner](const Window& window) { return window.owner == owner; });
}

}  // namespace platform::window
