/*
 * Holds the process's module entries in a slot table behind its own lock, and turns slot keys into
 * HMODULE values with a low tag bit for data files. Each member does its work inside one
 * table_.With call, so a lookup or count change is atomic against the others; the loader lock is
 * separate and is taken by callers. Find accepts a handle only when its slot is live and its tag
 * bit agrees with the module's kind. Counts move through AddReference and DropReference, and the
 * caller ends an entry's life with Remove once DropReference reports Last.
 */
#include "module/module_table.h"

#include <optional>

namespace platform::module {

namespace {

// The tag bit that marks a data file's handle, below the slot bits.
constexpr uintptr_t kDataFileBit = 0x1;

HMODULE ToHandle(uintptr_t value, Module::Kind kind)
{
    // A zero value from the slot table means no slot, for example a full table or no FindIf match,
    // and it becomes null rather than gaining the tag bit.
    return value ? reinterpret_cast<HMODULE>(value | (kind == Module::Kind::DataFile ? kDataFileBit : 0)) : nullptr;
}

std::string_view FileNameOf(std::string_view path)
{
    // Only '/' separates components: "/usr/lib/libx.so" gives "libx.so", and a path without a
    // slash is returned whole.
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
    // Allocated and never deleted, like the loader lock, so the table stays usable during static
    // destruction.
    static auto* table = new ModuleTable();
    return *table;
}

// The entry of a live handle whose data-file bit matches its module's kind; null otherwise.
template <class TableType>
auto ModuleTable::Find(TableType& table, HMODULE handle) -> decltype(table.Find(0))
{
    const auto value = reinterpret_cast<uintptr_t>(handle);
    // The slot is looked up with the tag cleared. The tag must then match the entry's kind, so an
    // image handle with bit 0 set, or a data-file handle without it, yields null.
    auto* entry = table.Find(value & ~kDataFileBit);
    if (!entry || ((value & kDataFileBit) != 0) != (entry->module->kind == Module::Kind::DataFile))
        return nullptr;
    return entry;
}

HMODULE ModuleTable::Insert(std::shared_ptr<const Module> module, bool pinned)
{
    return table_.With([&](Table& table) -> HMODULE {
        const Module::Kind kind = module->kind;
        // A new entry starts with a count of one. A full table makes Insert return zero, which
        // ToHandle turns into null.
        return ToHandle(table.Insert(Entry {std::move(module), 1, pinned}), kind);
    });
}

std::shared_ptr<const Module> ModuleTable::Lookup(HMODULE handle) const
{
    return table_.With([&](const Table& table) -> std::shared_ptr<const Module> {
        const Entry* entry = Find(table, handle);
        return entry ? entry->module : nullptr;
    });
}

HMODULE ModuleTable::FindImage(const void* identity) const
{
    return table_.With([&](const Table& table) -> HMODULE {
        return ToHandle(table.FindIf([&](uintptr_t, const Entry& entry) {
            return entry.module->kind == Module::Kind::Image && entry.module->identity == identity;
        }),
                        Module::Kind::Image);
    });
}

HMODULE ModuleTable::FindImageNamed(std::string_view name) const
{
    // A name containing '/' must equal the stored path exactly. Otherwise it matches the last
    // component, so "libx.so" finds "/a/libx.so", and the first image FindIf visits wins.
    bool wholePath = name.find('/') != std::string_view::npos;
    return table_.With([&](const Table& table) -> HMODULE {
        return ToHandle(table.FindIf([&](uintptr_t, const Entry& entry) {
            if (entry.module->kind != Module::Kind::Image)
                return false;
            std::string_view path = entry.module->path;
            return wholePath ? path == name : FileNameOf(path) == name;
        }),
                        Module::Kind::Image);
    });
}

bool ModuleTable::AddReference(HMODULE handle)
{
    return table_.With([&](Table& table) {
        Entry* entry = Find(table, handle);
        // A count of zero marks an entry that DropReference has already reported as Last and that
        // awaits Remove. It is treated as not live, so it cannot be revived.
        if (!entry || entry->count == 0)
            return false;
        if (!entry->pinned)
            ++entry->count;
        return true;
    });
}

bool ModuleTable::Pin(HMODULE handle)
{
    return table_.With([&](Table& table) {
        Entry* entry = Find(table, handle);
        if (!entry || entry->count == 0)
            return false;
        entry->pinned = true;
        return true;
    });
}

ModuleTable::Drop ModuleTable::DropReference(HMODULE handle)
{
    return table_.With([&](Table& table) {
        Entry* entry = Find(table, handle);
        if (!entry || entry->count == 0)
            return Drop::NotLive;
        // A pinned entry is never decremented and always reports Kept. Otherwise a count of 2
        // drops to 1 and reports Kept, while 1 drops to 0 and reports Last; the entry then stays,
        // with count 0, until Remove.
        if (entry->pinned || --entry->count > 0)
            return Drop::Kept;
        return Drop::Last;
    });
}

std::shared_ptr<const Module> ModuleTable::Remove(HMODULE handle)
{
    return table_.With([&](Table& table) -> std::shared_ptr<const Module> {
        if (!Find(table, handle))
            return nullptr;
        // The entry is removed by the slot key with the tag cleared, and only after Find has
        // confirmed that the tag matches the kind.
        std::optional<Entry> entry = table.Remove(reinterpret_cast<uintptr_t>(handle) & ~kDataFileBit);
        return entry ? std::move(entry->module) : nullptr;
    });
}

}  // namespace platform::module
