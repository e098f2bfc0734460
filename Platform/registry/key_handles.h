// This process's table of open registry keys, behind the HKEY values RegOpenKeyExA and
// RegCreateKeyExA hand out.
//
// A handle value encodes a slot and that slot's generation: bits 2-31 hold the slot number plus one
// (so a handle is never 0 and its low 32 bits never reach 0x80000000, where the predefined keys
// lie), bits 32-63 the generation. Closing a handle advances its slot's generation, so a stale
// copy never matches a later handle in the same slot; a slot whose generation would wrap is
// retired. An entry names its key by row id and keeps the rights it was opened with.
//
// Any thread may call any member; the table is reachable only under its lock.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "base/guarded.h"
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

    struct Slot {
        OpenKey key;
        bool live = false;
        uint32_t generation = 1;
    };
    struct Table {
        std::vector<Slot> slots;
        std::deque<uint32_t> freeSlots;
    };

    KeyHandles() = default;

    Guarded<Table> table_;
};

// The root key behind a predefined handle, or nothing. Both the sign-extended and the 32-bit form
// of the predefined values are recognised.
[[nodiscard]] std::optional<KeyId> PredefinedKey(HKEY handle);

}  // namespace platform::registry
