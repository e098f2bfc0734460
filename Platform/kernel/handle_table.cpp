/*
 * Keeps this process's handles: each live handle is a slot of a SlotTable holding an Entry, which
 * pairs a shared reference to the object with the handle's rights. The slot number is cast to and
 * from HANDLE on every call. Lookup returns a copy of the entry. Remove empties the slot and
 * returns the object to the caller.
 */
#include "kernel/handle_table.h"

namespace platform::kernel {

HandleTable& HandleTable::The()
{
    // Never destroyed: threads that end after main() returns may still close handles.
    static HandleTable* table = new HandleTable();
    return *table;
}

HANDLE HandleTable::Insert(std::shared_ptr<Object> object, ACCESS_MASK access)
{
    return reinterpret_cast<HANDLE>(entries_.Insert(Entry {std::move(object), access}));
}

std::optional<HandleTable::Entry> HandleTable::Lookup(HANDLE handle) const
{
    return entries_.Lookup(reinterpret_cast<uintptr_t>(handle));
}

std::shared_ptr<Object> HandleTable::Remove(HANDLE handle)
{
    std::optional<Entry> entry = entries_.Remove(reinterpret_cast<uintptr_t>(handle));
    // An unknown handle gives null rather than an error. Callers test the returned pointer.
    return entry ? std::move(entry->object) : nullptr;
}

}  // namespace platform::kernel
