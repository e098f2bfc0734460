#include "module/module_table.h"

#include <optional>

namespace platform::module {

namespace {

constexpr uintptr_t kDataFileBit = 0x1;
constexpr uintptr_t kFlagBits = 0xF;
constexpr uintptr_t kSlotShift = 4;
constexpr uintptr_t kSlotMask = 0x0FFFFFFF;
constexpr uintptr_t kGenerationShift = 32;

HMODULE Encode(uint32_t slot, uint32_t generation, Module::Kind kind)
{
    uintptr_t value = (static_cast<uintptr_t>(generation) << kGenerationShift) |
                      (static_cast<uintptr_t>(slot + 1) << kSlotShift) |
                      (kind == Module::Kind::DataFile ? kDataFileBit : 0);
    return reinterpret_cast<HMODULE>(value);
}

struct Decoded {
    uint32_t slot;
    uint32_t generation;
    bool dataFile;
};

std::optional<Decoded> Decode(HMODULE handle)
{
    auto value = reinterpret_cast<uintptr_t>(handle);
    if ((value & kFlagBits & ~kDataFileBit) != 0)
        return std::nullopt;
    auto slotPlusOne = static_cast<uint32_t>((value >> kSlotShift) & kSlotMask);
    auto generation = static_cast<uint32_t>(value >> kGenerationShift);
    if (slotPlusOne == 0 || generation == 0)
        return std::nullopt;
    return Decoded {slotPlusOne - 1, generation, (value & kDataFileBit) != 0};
}

std::string_view FileNameOf(std::string_view path)
{
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::recursive_mutex& LoaderLock()
{
    // Never destroyed: modules may be freed by code that runs after main() returns.
    static auto* lock = new std::recursive_mutex();
    return *lock;
}

ModuleTable& ModuleTable::The()
{
    static auto* table = new ModuleTable();
    return *table;
}

template <class TableType>
auto ModuleTable::Find(TableType& table, HMODULE handle) -> decltype(&table.slots[0])
{
    auto decoded = Decode(handle);
    if (!decoded || decoded->slot >= table.slots.size())
        return nullptr;
    auto& slot = table.slots[decoded->slot];
    if (!slot.module || slot.generation != decoded->generation ||
        decoded->dataFile != (slot.module->kind == Module::Kind::DataFile))
        return nullptr;
    return &slot;
}

HMODULE ModuleTable::Insert(std::shared_ptr<const Module> module, bool pinned)
{
    return table_.With([&](Table& table) -> HMODULE {
        uint32_t index;
        if (!table.freeSlots.empty()) {
            index = table.freeSlots.front();
            table.freeSlots.pop_front();
        } else {
            if (table.slots.size() >= kMaxModules)
                return nullptr;
            table.slots.emplace_back();
            index = static_cast<uint32_t>(table.slots.size() - 1);
        }
        Slot& slot = table.slots[index];
        Module::Kind kind = module->kind;
        slot.module = std::move(module);
        slot.count = 1;
        slot.pinned = pinned;
        return Encode(index, slot.generation, kind);
    });
}

std::shared_ptr<const Module> ModuleTable::Lookup(HMODULE handle) const
{
    return table_.With([&](const Table& table) -> std::shared_ptr<const Module> {
        const Slot* slot = Find(table, handle);
        return slot ? slot->module : nullptr;
    });
}

HMODULE ModuleTable::FindImage(const void* identity) const
{
    return table_.With([&](const Table& table) -> HMODULE {
        for (size_t i = 0; i < table.slots.size(); ++i) {
            const Slot& slot = table.slots[i];
            if (slot.module && slot.module->kind == Module::Kind::Image && slot.module->identity == identity)
                return Encode(static_cast<uint32_t>(i), slot.generation, Module::Kind::Image);
        }
        return nullptr;
    });
}

HMODULE ModuleTable::FindImageNamed(std::string_view name) const
{
    bool wholePath = name.find('/') != std::string_view::npos;
    return table_.With([&](const Table& table) -> HMODULE {
        for (size_t i = 0; i < table.slots.size(); ++i) {
            const Slot& slot = table.slots[i];
            if (!slot.module || slot.module->kind != Module::Kind::Image)
                continue;
            std::string_view path = slot.module->path;
            if (wholePath ? path == name : FileNameOf(path) == name)
                return Encode(static_cast<uint32_t>(i), slot.generation, Module::Kind::Image);
        }
        return nullptr;
    });
}

bool ModuleTable::AddReference(HMODULE handle)
{
    return table_.With([&](Table& table) {
        Slot* slot = Find(table, handle);
        if (!slot || slot->count == 0)
            return false;
        if (!slot->pinned)
            ++slot->count;
        return true;
    });
}

bool ModuleTable::Pin(HMODULE handle)
{
    return table_.With([&](Table& table) {
        Slot* slot = Find(table, handle);
        if (!slot || slot->count == 0)
            return false;
        slot->pinned = true;
        return true;
    });
}

ModuleTable::Drop ModuleTable::DropReference(HMODULE handle)
{
    return table_.With([&](Table& table) {
        Slot* slot = Find(table, handle);
        if (!slot || slot->count == 0)
            return Drop::NotLive;
        if (slot->pinned || --slot->count > 0)
            return Drop::Kept;
        return Drop::Last;
    });
}

std::shared_ptr<const Module> ModuleTable::Remove(HMODULE handle)
{
    return table_.With([&](Table& table) -> std::shared_ptr<const Module> {
        Slot* slot = Find(table, handle);
        if (!slot)
            return nullptr;
        auto module = std::move(slot->module);
        slot->module.reset();
        slot->count = 0;
        slot->pinned = false;
        // A slot whose generation would wrap is retired rather than reused.
        if (++slot->generation != 0)
            table.freeSlots.push_back(static_cast<uint32_t>(slot - table.slots.data()));
        return module;
    });
}

}  // namespace platform::module
