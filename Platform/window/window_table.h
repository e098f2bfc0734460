// The table of windows: records named by handles made of a slot index and a generation, kept in
// the platform's slot table (base/slot_table.h).
//
// A handle is (generation << 16) | (slot + 1). A slot that is freed gets the next generation before
// it is used again, and freed slots are reused oldest first; a slot whose generation is used up is
// retired for good. So a handle value never names a second window during the life of the process,
// and a stale copy simply fails to match. Generations stay below 2^15 so that every handle fits in
// 31 bits and survives a trip through a 32-bit LONG. The first slot holds the desktop window.
//
// The table is part of the window state and reached only under its lock. Window pointers it hands
// out are valid only while that lock stays held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window/class_table.h"
#include "base/result.h"
#include "base/slot_table.h"
#include "window/window.h"

namespace platform::window {

struct Window {
    HWND handle = nullptr;
    DWORD ownerThread = 0;  // 0 only for the desktop window, which no thread owns
    uint64_t serial = 0;    // creation order
    std::shared_ptr<const WindowClass> windowClass;
    WNDPROC procedure = nullptr;
    HINSTANCE instance = nullptr;
    HWND parent = nullptr;  // child windows (WS_CHILD) only
    HWND owner = nullptr;   // owned top-level windows only
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;  // child id, or the menu handle of a top-level window
    LONG_PTR userData = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string text;
    std::vector<unsigned char> extraBytes;
    bool destroying = false;  // WM_DESTROY is on its way; IsWindow stays true until the record goes
};

class WindowTable {
public:
    // Slot plus one in bits 0-15, generation in bits 16-30: every handle fits a 32-bit LONG.
    using HandleLayout = platform::HandleLayout<0, 16, 16, 0x7FFF>;
    // Headless screen size, reported as the desktop window's rectangle.
    static constexpr int kScreenWidth = 1920;
    static constexpr int kScreenHeight = 1080;

    WindowTable();

    [[nodiscard]] HWND Desktop() const { return desktop_; }
    [[nodiscard]] Window* Find(HWND hwnd);
    // Fails with ERROR_NOT_ENOUGH_MEMORY when every slot is in use or retired.
    [[nodiscard]] Result<HWND> Insert(std::unique_ptr<Window> window);
    void Remove(HWND hwnd);

    // Handles of the windows that satisfy a predicate, in creation order.
    [[nodiscard]] std::vector<HWND> Select(const std::function<bool(const Window&)>& predicate) const;
    [[nodiscard]] std::vector<HWND> Children(HWND parent) const;
    [[nodiscard]] std::vector<HWND> OwnedWindows(HWND owner) const;

private:
    SlotArray<std::unique_ptr<Window>, HandleLayout::kMaxSlots, HandleLayout> windows_;
    uint64_t nextSerial_ = 1;
    HWND desktop_ = nullptr;
};

}  // namespace platform::window
