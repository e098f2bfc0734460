// This process's table of kernel handles.
//
// Handle values are those of a SlotTable (base/slot_table.h): never 0, low two bits clear as the
// platform's are, and a closed handle's value never matches a later handle.
//
// Any thread may call any member. Objects leave the
// table through Remove and are destroyed by the caller, outside the lock, because destroying a
// named object takes the namespace lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/slot_table.h"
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

    HandleTable() = default;

    SlotTable<Entry, kMaxHandles> entries_;
};

}  // namespace platform::kernel
