// A table of values behind opaque handle values, shared by the kernel's handle table and the
// registry's table of open keys.
//
// A handle value encodes a slot and that slot's generation: bits 2-31 hold the slot number plus
// one (so a value is never 0 and its low two bits are clear), bits 32-63 the generation. Removing an entry advances its slot's generation, so a
// stale copy never matches a later entry in the same slot; a slot whose generation would wrap is
// retired. Freed slots are reused oldest first, which keeps a stale value pointing at an empty
// slot for as long as possible.
//
// Any thread may call any member; the slots are reachable only under the table's lock.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "base/guarded.h"

namespace platform {

template <typename T, uint32_t MaxEntries>
class SlotTable {
public:
    // A new handle value for `value`; 0 when the table is full.
    [[nodiscard]] uintptr_t Insert(T value)
    {
        return slots_.With([&](Slots& slots) -> uintptr_t {
            uint32_t slot;
            if (!slots.freeSlots.empty()) {
                slot = slots.freeSlots.front();
                slots.freeSlots.pop_front();
            } else {
                if (slots.entries.size() >= MaxEntries)
                    return 0;
                slots.entries.emplace_back();
                slot = static_cast<uint32_t>(slots.entries.size() - 1);
            }
            Slot& entry = slots.entries[slot];
            entry.value = std::move(value);
            return Encode(slot, entry.generation);
        });
    }

    // The value behind a live handle value; nothing for 0, a removed or a made-up one.
    [[nodiscard]] std::optional<T> Lookup(uintptr_t handle) const
    {
        auto decoded = Decode(handle);
        if (!decoded)
            return std::nullopt;
        return slots_.With([&](const Slots& slots) -> std::optional<T> {
            const Slot* entry = Live(slots, *decoded);
            return entry ? entry->value : std::nullopt;
        });
    }

    // Removes a live handle value's entry and gives its value back; nothing when it was not live.
    [[nodiscard]] std::optional<T> Remove(uintptr_t handle)
    {
        auto decoded = Decode(handle);
        if (!decoded)
            return std::nullopt;
        return slots_.With([&](Slots& slots) -> std::optional<T> {
            Slot* entry = Live(slots, *decoded);
            if (!entry)
                return std::nullopt;
            std::optional<T> value = std::exchange(entry->value, std::nullopt);
            // A slot whose generation wraps to 0 would let old values match again: retire it.
            if (++entry->generation != 0)
                slots.freeSlots.push_back(decoded->slot);
            return value;
        });
    }

    // Calls `change(T&)` on every live entry, under the lock.
    template <typename Function>
    void ForEach(Function&& change)
    {
        slots_.With([&](Slots& slots) {
            for (Slot& entry : slots.entries)
                if (entry.value)
                    change(*entry.value);
        });
    }

private:
    static constexpr uintptr_t kSlotShift = 2;
    static constexpr uintptr_t kSlotMask = 0x3FFFFFFF;
    static constexpr uintptr_t kGenerationShift = 32;
    static_assert(MaxEntries < kSlotMask, "slot numbers fit their bits");

    struct Slot {
        std::optional<T> value;  // empty while the slot is free
        uint32_t generation = 1;
    };
    struct Slots {
        std::vector<Slot> entries;
        std::deque<uint32_t> freeSlots;
    };
    struct Decoded {
        uint32_t slot;
        uint32_t generation;
    };

    static uintptr_t Encode(uint32_t slot, uint32_t generation)
    {
        return (static_cast<uintptr_t>(generation) << kGenerationShift) |
               (static_cast<uintptr_t>(slot + 1) << kSlotShift);
    }

    static std::optional<Decoded> Decode(uintptr_t value)
    {
        if ((value & ((uintptr_t {1} << kSlotShift) - 1)) != 0)
            return std::nullopt;
        auto slotPlusOne = static_cast<uint32_t>((value >> kSlotShift) & kSlotMask);
        auto generation = static_cast<uint32_t>(value >> kGenerationShift);
        if (slotPlusOne == 0 || generation == 0)
            return std::nullopt;
        return Decoded {slotPlusOne - 1, generation};
    }

    // The slot a decoded value names while its entry is live; null otherwise.
    template <typename SlotsType>  // Slots or const Slots
    static auto* Live(SlotsType& slots, const Decoded& decoded)
    {
        decltype(&slots.entries[0]) none = nullptr;
        if (decoded.slot >= slots.entries.size())
            return none;
        auto& entry = slots.entries[decoded.slot];
        return entry.value && entry.generation == decoded.generation ? &entry : none;
    }

    mutable Guarded<Slots> slots_;
};

}  // namespace platform
