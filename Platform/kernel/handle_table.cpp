#include "kernel/handle_table.h"

namespace platform::kernel {

namespace {

constexpr uintptr_t kSlotShift = 2;
constexpr uintptr_t kSlotMask = 0x3FFFFFFF;
constexpr uintptr_t kGenerationShift = 32;

HANDLE Encode(uint32_t slot, uint32_t generation)
{
    uintptr_t value = (static_cast<uintptr_t>(generation) << kGenerationShift) |
                      (static_cast<uintptr_t>(slot + 1) << kSlotShift);
    return reinterpret_cast<HANDLE>(value);
}

struct Decoded {
    uint32_t slot;
    uint32_t generation;
};

std::optional<Decoded> Decode(HANDLE handle)
{
    auto value = reinterpret_cast<uintptr_t>(handle);
    if ((value & ((uintptr_t {1} << kSlotShift) - 1)) != 0)
        return std::nullopt;
    auto slotPlusOne = static_cast<uint32_t>((value >> kSlotShift) & kSlotMask);
    auto generation = static_cast<uint32_t>(value >> kGenerationShift);
    if (slotPlusOne == 0 || generation == 0)
        return std::nullopt;
    return Decoded {slotPlusOne - 1, generation};
}

}  // namespace

HandleTable& HandleTable::The()
{
    // Never destroyed: threads that end after main() returns may still close handles.
    static HandleTable* table = new HandleTable();
    return *table;
}

HANDLE HandleTable::Insert(std::shared_ptr<Object> object, ACCESS_MASK access)
{
    return table_.With([&](Table& table) -> HANDLE {
        uint32_t slot;
        if (!table.freeSlots.empty()) {
            slot = table.freeSlots.front();
            table.freeSlots.pop_front();
        } else {
            if (table.slots.size() >= kMaxHandles)
                return nullptr;
            table.slots.emplace_back();
            slot = static_cast<uint32_t>(table.slots.size() - 1);
        }
        Slot& entry = table.slots[slot];
        entry.object = std::move(object);
        entry.access = access;
        return Encode(slot, entry.generation);
    });
}

std::optional<HandleTable::Entry> HandleTable::Lookup(HANDLE handle) const
{
    auto decoded = Decode(handle);
    if (!decoded)
        return std::nullopt;
    return table_.With([&](const Table& table) -> std::optional<Entry> {
        if (decoded->slot >= table.slots.size())
            return std::nullopt;
        const Slot& entry = table.slots[decoded->slot];
        if (!entry.object || entry.generation != decoded->generation)
            return std::nullopt;
        return Entry {entry.object, entry.access};
    });
}

std::shared_ptr<Object> HandleTable::Remove(HANDLE handle)
{
    auto decoded = Decode(handle);
    if (!decoded)
        return nullptr;
    return table_.With([&](Table& table) -> std::shared_ptr<Object> {
        if (decoded->slot >= table.slots.size())
            return nullptr;
        Slot& entry = table.slots[decoded->slot];
        if (!entry.object || entry.generation != decoded->generation)
            return nullptr;
        std::shared_ptr<Object> object = std::move(entry.object);
        entry.object.reset();
        entry.access = 0;
        // A slot whose generation wraps to 0 would let old values match again: retire it.
        if (++entry.generation != 0)
            table.freeSlots.push_back(decoded->slot);
        return object;
    });
}

}  // namespace platform::kernel
