// This process's table of kernel handles.
//
// A handle value encodes a slot and that slot's generation: bits 2-31 hold the slot number plus
// one (so a handle is never 0 and its low two bits are clear, as the platform's are), bits 32-63
// the generation. Closing a handle advances its slot's generation, so a stale copy never matches a
// later handle in the same slot; a slot whose generation would wrap is retired. Freed slots are
// reused oldest first, which keeps a stale value pointing at an empty slot for as long as possible.
//
// Any thread may call any member; the table is reachable only under its lock. Objects leave the
// table through Remove and are destroyed by the caller, outside the lock, because destroying a
// named object takes the namespace lock.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "base/guarded.h"
#include "kernel/kernel.h"
#include "kernel/object.h"

namespace platform::kernel {

class HandleTable {
public:
    struct Entry {
        std::shared_ptr<Object> object;
        ACCESS_MASK access = 0;
    };

    // The process's table; it lives until the process ends.
    static HandleTable& The();

    // A new handle to `object` with the given rights; null when the table is full.
    [[nodiscard]] HANDLE Insert(std::shared_ptr<Object> object, ACCESS_MASK access);
    // The entry of a live handle; nothing for a null, closed or made-up one.
    [[nodiscard]] std::optional<Entry> Lookup(HANDLE handle) const;
    // Closes a handle and gives its object back (null when the handle was not live).
    [[nodiscard]] std::shared_ptr<Object> Remove(HANDLE handle);

private:
    // The platform's own limit on handles per process.
    static constexpr uint32_t kMaxHandles = 1u << 24;

    struct Slot {
        std::shared_ptr<Object> object;
        ACCESS_MASK access = 0;
        uint32_t generation = 1;
    };
    struct Table {
        std::vector<Slot> slots;
        std::deque<uint32_t> freeSlots;
    };

    HandleTable() = default;

    Guarded<Table> table_;
};

}  // namespace platform::kernel
