// This process's loaded modules, and the loader lock.
//
// A Module is immutable once built: its kind, file, dynamic-linker reference and resources. The
// table maps HMODULE values to modules and keeps what changes: the load count and whether the
// module is pinned, in the platform's slot table (base/slot_table.h). A handle encodes a slot and
// that slot's generation (bits 4-31: slot + 1, bits 32-63: generation; bit 0 set for a data file,
// as the platform marks those), so a handle freed and a slot reused never match; a made-up value
// is refused.
//
// The loader lock serialises everything that creates, counts or removes modules and every call
// into a module's DllMain. It is recursive, so DllMain (and library constructors) may call the
// module functions again. Lookups (resources, file names, symbols) take only the table's own lock
// and hold a shared reference to the module while they read it. A module leaves the table only
// under the loader lock; its resources go when the last reference to it does.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "base/slot_table.h"
#include "base/types.h"
#include "module/module.h"
#include "module/resource_table.h"

namespace platform::module {

struct Module {
    enum class Kind { Image, DataFile };

    Module(Kind kind, std::string path, void* library, const void* identity, DllMainFunction entryPoint,
           ResourceTable resources)
        : kind(kind),
          path(std::move(path)),
          library(library),
          identity(identity),
          entryPoint(entryPoint),
          resources(std::move(resources))
    {
    }

    const Kind kind;
    const std::string path;            // full path; empty for an image read from memory
    void* const library;               // Image: the dynamic linker's reference (null for one without a file)
    const void* const identity;        // Image: the linker's identity of the library
    const DllMainFunction entryPoint;  // its DllMain, when LoadLibraryExA attached it; null otherwise
    const ResourceTable resources;
};

// The loader lock (see above).
std::recursive_mutex& LoaderLock();

class ModuleTable {
public:
    static ModuleTable& The();

    // A new entry with a count of one; null when the table is full.
    [[nodiscard]] HMODULE Insert(std::shared_ptr<const Module> module, bool pinned);
    // The module of a live handle; null for a null, stale or made-up one.
    [[nodiscard]] std::shared_ptr<const Module> Lookup(HMODULE handle) const;
    // The image with that linker identity; null if it has no entry.
    [[nodiscard]] HMODULE FindImage(const void* identity) const;
    // The image whose path, or whose file name alone, is `name`; null if none.
    [[nodiscard]] HMODULE FindImageNamed(std::string_view name) const;

    // One more load; false when the handle is not live. A pinned module is not counted.
    [[nodiscard]] bool AddReference(HMODULE handle);
    // The module stays for the rest of the process; false when the handle is not live.
    [[nodiscard]] bool Pin(HMODULE handle);

    enum class Drop { Kept, Last, NotLive };
    // One load less. Last: the count reached zero and the caller (holding the loader lock)
    // unloads the module and removes it; until then lookups still find it.
    [[nodiscard]] Drop DropReference(HMODULE handle);
    // Removes an entry; the handle is dead from here on.
    [[nodiscard]] std::shared_ptr<const Module> Remove(HMODULE handle);

private:
    // Modules a process loads number in the tens; the limit only keeps the encoding sound.
    static constexpr uint32_t kMaxModules = 1u << 20;

    struct Entry {
        std::shared_ptr<const Module> module;
        uint32_t count = 0;
        bool pinned = false;
    };
    // Bits 0-3 are tags (the data-file bit), bits 4-31 the slot plus one, bits 32-63 the generation.
    using Table = SlotArray<Entry, kMaxModules, HandleLayout<4, 28, 32, UINT32_MAX>>;

    ModuleTable() = default;
    // The entry of a live handle, or null; `TableType` is Table or const Table.
    template <class TableType>
    static auto Find(TableType& table, HMODULE handle) -> decltype(table.Find(0));

    Guarded<Table> table_;
};

}  // namespace platform::module
