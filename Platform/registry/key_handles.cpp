#include "registry/key_handles.h"

namespace platform::registry {

namespace {

constexpr uintptr_t kSlotShift = 2;
constexpr uintptr_t kSlotMask = 0x3FFFFFFF;
constexpr uintptr_t kGenerationShift = 32;

HKEY Encode(uint32_t slot, uint32_t generation)
{
    uintptr_t value = (static_cast<uintptr_t>(generation) << kGenerationShift) |
                      (static_cast<uintptr_t>(slot + 1) << kSlotShift);
    return reinterpret_cast<HKEY>(value);
}

struct Decoded {
    uint32_t slot;
    uint32_t generation;
};

std::optional<Decoded> Decode(HKEY handle)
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

std::optional<KeyId> PredefinedKey(HKEY handle)
{
    auto value = reinterpret_cast<uintptr_t>(handle);
    uintptr_t high = value >> 32;
    if (high != 0 && high != 0xFFFFFFFF)
        return std::nullopt;
    switch (static_cast<uint32_t>(value)) {
    case 0x80000000u:
        return kClassesRootId;
    case 0x80000001u:
        return kCurrentUserId;
    case 0x80000002u:
        return kLocalMachineId;
    case 0x80000003u:
        return kUsersId;
    default:
        return std::nullopt;
    }
}

KeyHandles& KeyHandles::The()
{
    // Never destroyed: threads that end after main() returns may still close keys.
    static KeyHandles* table = new KeyHandles();
    return *table;
}

HKEY KeyHandles::Insert(KeyId id, REGSAM access)
{
    static_assert(kMaxHandles <= kSlotMask, "slot numbers fit their bits");
    return table_.With([&](Table& table) -> HKEY {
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
        entry.key = OpenKey {id, access, false};
        entry.live = true;
        return Encode(slot, entry.generation);
    });
}

std::optional<OpenKey> KeyHandles::Lookup(HKEY handle) const
{
    auto decoded = Decode(handle);
    if (!decoded)
        return std::nullopt;
    return table_.With([&](const Table& table) -> std::optional<OpenKey> {
        if (decoded->slot >= table.slots.size())
            return std::nullopt;
        const Slot& entry = table.slots[decoded->slot];
        if (!entry.live || entry.generation != decoded->generation)
            return std::nullopt;
        return entry.key;
    });
}

bool KeyHandles::Remove(HKEY handle)
{
    auto decoded = Decode(handle);
    if (!decoded)
        return false;
    return table_.With([&](Table& table) {
        if (decoded->slot >= table.slots.size())
            return false;
        Slot& entry = table.slots[decoded->slot];
        if (!entry.live || entry.generation != decoded->generation)
            return false;
        entry.live = false;
        entry.key = OpenKey {};
        // A slot whose generation wraps to 0 would let old values match again: retire it.
        if (++entry.generation != 0)
            table.freeSlots.push_back(decoded->slot);
        return true;
    });
}

void KeyHandles::MarkUndone(KeyId first, KeyId last)
{
    if (first > last)
        return;
    table_.With([&](Table& table) {
        for (Slot& entry : table.slots)
            if (entry.live && entry.key.id >= first && entry.key.id <= last)
                entry.key.undone = true;
    });
}

}  // namespace platform::registry
