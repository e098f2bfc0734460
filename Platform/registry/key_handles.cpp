/*
 * Maps HKEY values to open-key entries. Predefined handles are decoded from their fixed numbers
 * into root row ids, and other handles are slots in one process-wide SlotTable, addressed by the
 * handle's integer value. Insert, Lookup and Remove convert between HKEY and that integer.
 * MarkUndone flags the entries whose row ids fall in a range.
 */
#include "registry/key_handles.h"

namespace platform::registry {

std::optional<KeyId> PredefinedKey(HKEY handle)
{
    auto value = reinterpret_cast<uintptr_t>(handle);
    // Only a high half of zero or all ones can be predefined. For example, 0xFFFFFFFF80000000 and
    // 0x0000000080000000 both reach case 0x80000000 and give kClassesRootId.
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
    // New entries start as not undone.
    return reinterpret_cast<HKEY>(keys_.Insert(OpenKey {id, access, false}));
}

std::optional<OpenKey> KeyHandles::Lookup(HKEY handle) const
{
    return keys_.Lookup(reinterpret_cast<uintptr_t>(handle));
}

bool KeyHandles::Remove(HKEY handle)
{
    return keys_.Remove(reinterpret_cast<uintptr_t>(handle)).has_value();
}

void KeyHandles::MarkUndone(KeyId first, KeyId last)
{
    keys_.ForEach([&](OpenKey& key) {
        // The range includes both ends: first=10, last=12 marks handles to rows 10, 11 and 12.
        if (key.id >= first && key.id <= last)
            key.undone = true;
    });
}

}  // namespace platform::registry
