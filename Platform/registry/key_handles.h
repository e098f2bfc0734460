// This process's table of open registry keys, behind the HKEY values RegOpenKeyExA and
// RegCreateKeyExA hand out.
//
// Handle values are those of a SlotTable (base/slot_table.h): never 0, and a closed handle's value
// never matches a later handle; with at most kMaxHandles slots their low 32 bits never reach
// 0x80000000, where the predefined keys lie. An entry names its key by row id and keeps the rights
// it was opened with.
//
// Any thread may call any member.
#pragma once

#include <cstdint>
#include <optional>

#include "base/slot_table.h"
#include "registry/database.h"
#include "registry/registry.h"

namespace platform::registry {

struct OpenKey {
    KeyId id = 0;
    REGSAM access = 0;
    // The key was created by a transaction that was then undone: it never existed.
    bool undone = false;
};

class KeyHandles {
public:
    // The process's table; it lives until the process ends.
    static KeyHandles& The();

    // A new handle; null when the table is full.
    [[nodiscard]] HKEY Insert(KeyId id, REGSAM access);
    // The entry of a live handle; nothing for a null, closed or made-up one.
    [[nodiscard]] std::optional<OpenKey> Lookup(HKEY handle) const;
    // Closes a handle; false when it was not live.
    [[nodiscard]] bool Remove(HKEY handle);
    // Marks the handles to keys first..last as undone (see OpenKey).
    void MarkUndone(KeyId first, KeyId last);

private:
    // Far more keys than a process of this system keeps open; a leak shows up as
    // ERROR_NOT_ENOUGH_MEMORY instead of exhausting memory.
    static constexpr uint32_t kMaxHandles = 1u << 20;

    KeyHandles() = default;

    SlotTable<OpenKey, kMaxHandles> keys_;
};

// The root key behind a predefined handle, or nothing. Both the sign-extended and the 32-bit form
// of the predefined values are recognised.
[[nodiscard]] std::optional<KeyId> PredefinedKey(HKEY handle);

}  // namespace platform::registry
