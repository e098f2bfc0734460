#include "window/window_table.h"

#include <algorithm>

namespace platform::window {

HWND WindowTable::HandleOf(uint32_t slot, uint32_t generation)
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>((generation << kSlotBits) | slot));
}

WindowTable::WindowTable()
{
    auto desktop = std::make_unique<Window>();
    desktop->style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    desktop->width = kScreenWidth;
    desktop->height = kScreenHeight;
    desktop->handle = desktop_ = HandleOf(0, 1);
    slots_.push_back(Slot{1, std::move(desktop)});
}

Window* WindowTable::Find(HWND hwnd)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(hwnd);
    if (value > 0x7FFFFFFF)
        return nullptr;
    const uint32_t slot = static_cast<uint32_t>(value & (kSlotCount - 1));
    const uint32_t generation = static_cast<uint32_t>(value >> kSlotBits);
    if (slot >= slots_.size() || slots_[slot].generation != generation)
        return nullptr;
    return slots_[slot].window.get();
}

Result<HWND> WindowTable::Insert(std::unique_ptr<Window> window)
{
    uint32_t slot;
    if (!freeSlots_.empty()) {
        slot = freeSlots_.front();
        freeSlots_.pop_front();
        ++slots_[slot].generation;
    } else if (slots_.size() < kSlotCount) {
        slot = static_cast<uint32_t>(slots_.size());
        slots_.push_back(Slot{1, nullptr});
    } else {
        return Failure{ERROR_NOT_ENOUGH_MEMORY};
    }
    const HWND hwnd = HandleOf(slot, slots_[slot].generation);
    window->handle = hwnd;
    window->serial = nextSerial_++;
    slots_[slot].window = std::move(window);
    return hwnd;
}

void WindowTable::Remove(HWND hwnd)
{
    if (!Find(hwnd) || hwnd == desktop_)
        return;
    const uint32_t slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd) & (kSlotCount - 1));
    slots_[slot].window.reset();
    if (slots_[slot].generation < kMaxGeneration)
        freeSlots_.push_back(slot);
}

std::vector<HWND> WindowTable::Select(const std::function<bool(const Window&)>& predicate) const
{
    std::vector<const Window*> found;
    for (const Slot& slot : slots_)
        if (slot.window && predicate(*slot.window))
            found.push_back(slot.window.get());
    std::sort(found.begin(), found.end(), [](const Window* a, const Window* b) { return a->serial < b->serial; });
    std::vector<HWND> handles;
    handles.reserve(found.size());
    for (const Window* window : found)
        handles.push_back(window->handle);
    return handles;
}

std::vector<HWND> WindowTable::Children(HWND parent) const
{
    return Select([parent](const Window& window) { return window.parent == parent; });
}

std::vector<HWND> WindowTable::OwnedWindows(HWND owner) const
{
    return Select([owner](const Window& window) { return window.owner == owner; });
}

}  // namespace platform::window
