// Tables of values behind opaque handle values: the kernel's handles, the registry's open keys,
// the windows and the loaded modules.
//
// A handle value encodes a slot and that slot's generation. Removing an entry advances its slot's
// generation, so a stale copy never matches a later entry in the same slot; a slot whose
// generation would pass its layout's limit is retired. Freed slots are reused oldest first, which
// keeps a stale value pointing at an empty slot for as long as possible. Where the slot number
// and the generation sit is a HandleLayout: the bits below the slot number are clear in every
// value the table makes (a user may keep tags there, as the module table marks data files, and
// strips them before a lookup), and the slot number is stored plus one, so a value is never 0.
//
// SlotArray is the table itself, without a lock: its user keeps it under the lock of the state it
// belongs to (the window state). SlotTable is a SlotArray under its own lock, which any thread may
// call; it hands out copies of its values.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "base/guarded.h"

namespace platform {

// Bits [SlotShift, SlotShift + SlotBits) hold the slot number plus one, bits from GenerationShift
// on the generation, which runs from 1 to MaxGeneration.
template <unsigned SlotShift, unsigned SlotBits, unsigned GenerationShift, uint32_t MaxGeneration>
struct HandleLayout {
    static_assert(SlotShift + SlotBits <= GenerationShift, "slot and generation bits do not overlap");
    static_assert(GenerationShift < 64, "the generation fits a handle value");

    static constexpr uintptr_t kTagMask = (uintptr_t {1} << SlotShift) - 1;
    static constexpr uintptr_t kSlotMask = (uintptr_t {1} << SlotBits) - 1;
    static constexpr uint32_t kMaxSlots = static_cast<uint32_t>(kSlotMask);  // slot + 1 fits the bits
    static constexpr uint32_t kMaxGeneration = MaxGeneration;

    struct Decoded {
        uint32_t slot;
        uint32_t generation;
    };

    static constexpr uintptr_t Encode(uint32_t slot, uint32_t generation)
    {
        return (static_cast<uintptr_t>(generation) << GenerationShift) |
               (static_cast<uintptr_t>(slot + 1) << SlotShift);
    }

    // Nothing for a value with tag bits, slot 0, generation 0 or bits beyond the generation's.
    static std::optional<Decoded> Decode(uintptr_t value)
    {
        if ((value & kTagMask) != 0)
            return std::nullopt;
        const auto slotPlusOne = static_cast<uint32_t>((value >> SlotShift) & kSlotMask);
        const uintptr_t generation = value >> GenerationShift;
        if (slotPlusOne == 0 || generation == 0 || generation > MaxGeneration ||
            (value & ~((uintptr_t {MaxGeneration} << GenerationShift) | (kSlotMask << SlotShift))) != 0)
            return std::nullopt;
        return Decoded {slotPlusOne - 1, static_cast<uint32_t>(generation)};
    }
};

// 64-bit handle values: bits 2-31 the slot plus one, bits 32-63 the generation.
using WideHandleLayout = HandleLayout<2, 30, 32, UINT32_MAX>;

template <typename T, uint32_t MaxEntries, typename Layout = WideHandleLayout>
class SlotArray {
    static_assert(MaxEntries <= Layout::kMaxSlots, "slot numbers fit their bits");

public:
    // A new handle value for `value`; 0 when the table is full.
    [[nodiscard]] uintptr_t Insert(T value)
    {
        uint32_t slot;
        if (!freeSlots_.empty()) {
            slot = freeSlots_.front();
            freeSlots_.pop_front();
        } else {
            if (entries_.size() >= MaxEntries)
                return 0;
            entries_.emplace_back();
            slot = static_cast<uint32_t>(entries_.size() - 1);
        }
        Slot& entry = entries_[slot];
        entry.value = std::move(value);
        return Layout::Encode(slot, entry.generation);
    }

    // The value behind a live handle value; null for 0, a removed or a made-up one.
    [[nodiscard]] T* Find(uintptr_t handle) { return Live(handle); }
    [[nodiscard]] const T* Find(uintptr_t handle) const { return const_cast<SlotArray*>(this)->Live(handle); }

    // Removes a live handle value's entry and gives its value back; nothing when it was not live.
    [[nodiscard]] std::optional<T> Remove(uintptr_t handle)
    {
        auto decoded = Layout::Decode(handle);
        if (!Live(handle))
            return std::nullopt;
        Slot& entry = entries_[decoded->slot];
        std::optional<T> value = std::exchange(entry.value, std::nullopt);
        // A slot whose generation would pass the limit would let old values match again: retire it.
        if (entry.generation < Layout::kMaxGeneration) {
            ++entry.generation;
            freeSlots_.push_back(decoded->slot);
        }
        return value;
    }

    // Calls `visit(handle, value)` on every live entry in slot order; stops at the first visit that
    // returns true and gives its handle (0 when none did).
    template <typename Visit>
    uintptr_t FindIf(Visit&& visit) const
    {
        for (size_t slot = 0; slot < entries_.size(); ++slot) {
            const Slot& entry = entries_[slot];
            if (!entry.value)
                continue;
            const uintptr_t handle = Layout::Encode(static_cast<uint32_t>(slot), entry.generation);
            if (visit(handle, *entry.value))
                return handle;
        }
        return 0;
    }

    // Calls `change(T&)` on every live entry.
    template <typename Function>
    void ForEach(Function&& change)
    {
        for (Slot& entry : entries_)
            if (entry.value)
                change(*entry.value);
    }

private:
    struct Slot {
        std::optional<T> value;  // empty while the slot is free
        uint32_t generation = 1;
    };

    T* Live(uintptr_t handle)
    {
        auto decoded = Layout::Decode(handle);
        if (!decoded || decoded->slot >= entries_.size())
            return nullptr;
        Slot& entry = entries_[decoded->slot];
        return entry.value && entry.generation == decoded->generation ? &*entry.value : nullptr;
    }

    std::vector<Slot> entries_;
    std::deque<uint32_t> freeSlots_;
};

template <typename T, uint32_t MaxEntries, typename Layout = WideHandleLayout>
class SlotTable {
public:
    // A new handle value for `value`; 0 when the table is full.
    [[nodiscard]] uintptr_t Insert(T value)
    {
        return slots_.With([&](Slots& slots) { return slots.Insert(std::move(value)); });
    }

    // The value behind a live handle value; nothing for 0, a removed or a made-up one.
    [[nodiscard]] std::optional<T> Lookup(uintptr_t handle) const
    {
        return slots_.With([&](const Slots& slots) -> std::optional<T> {
            const T* value = slots.Find(handle);
            return value ? std::optional<T>(*value) : std::nullopt;
        });
    }

    // Removes a live handle value's entry and gives its value back; nothing when it was not live.
    [[nodiscard]] std::optional<T> Remove(uintptr_t handle)
    {
        return slots_.With([&](Slots& slots) { return slots.Remove(handle); });
    }

    // Calls `change(T&)` on every live entry, under the lock.
    template <typename Function>
    void ForEach(Function&& change)
    {
        slots_.With([&](Slots& slots) { slots.ForEach(change); });
    }

private:
    using Slots = SlotArray<T, MaxEntries, Layout>;
    mutable Guarded<Slots> slots_;
};

}  // namespace platform
