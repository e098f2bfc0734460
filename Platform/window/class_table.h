// Registered window classes.
//
// A class is registered once per (case-insensitive name, module instance) pair, or once per name
// with CS_GLOBALCLASS, and keeps its atom. Records are immutable once registered and shared by the
// windows created from them; the table is part of the window state and reached under its lock.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "window/window.h"

namespace platform::window {

struct WindowClass {
    std::string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    int classExtraBytes = 0;
    int windowExtraBytes = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    LPCSTR menuName = nullptr;
};

class ClassTable {
public:
    // Extra bytes per class or window; the platform's own limit is not documented, this one keeps
    // a window record small and rejects nonsense sizes.
    static constexpr int kMaxExtraBytes = 4096;
    // Class names are atoms: at most 255 characters.
    static constexpr size_t kMaxNameLength = 255;
    // String atoms live in 0xC000..0xFFFF.
    static constexpr ATOM kFirstAtom = 0xC000;

    [[nodiscard]] Result<ATOM> Register(const WNDCLASSA& definition);
    // The class a name (or MAKEINTATOM atom) means for a module instance: the instance's own class
    // first, then a global class. Null when there is none.
    [[nodiscard]] std::shared_ptr<const WindowClass> Find(LPCSTR nameOrAtom, HINSTANCE instance) const;
    // Only the class registered by this very instance is removed.
    [[nodiscard]] std::shared_ptr<const WindowClass> FindExact(LPCSTR nameOrAtom, HINSTANCE instance) const;
    void Remove(const WindowClass* windowClass);

private:
    [[nodiscard]] bool Matches(const WindowClass& windowClass, LPCSTR nameOrAtom) const;
    [[nodiscard]] Result<ATOM> AtomFor(const std::string& foldedName);

    std::vector<std::shared_ptr<const WindowClass>> classes_;
    std::unordered_map<std::string, ATOM> atoms_;  // case-folded name -> atom, kept after unregistering
    ATOM nextAtom_ = kFirstAtom;
};

// Whether a class-name argument is an atom (MAKEINTATOM) rather than a string.
[[nodiscard]] inline bool IsIntAtom(LPCSTR nameOrAtom)
{
    return reinterpret_cast<ULONG_PTR>(nameOrAtom) <= 0xFFFF;
}

}  // namespace platform::window
