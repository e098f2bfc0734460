// The resources of one module: a checked, read-only view of a resource blob
// (module/resource_blob_format.h) and the platform's lookup rules.
//
// Parse() checks every directory entry, name record and data range against the blob before it
// builds anything, so a table that exists is sound; lookups never read outside it. A table is
// immutable: any thread may read it. Entries have stable addresses for the table's lifetime,
// which is what an HRSRC points at.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/types.h"

namespace platform::module {

// A resource type or name: an integer id, or a name kept with its ASCII letters in upper case.
struct ResourceKey {
    bool isName = false;
    WORD id = 0;
    std::u16string name;

    friend bool operator==(const ResourceKey&, const ResourceKey&) = default;
};

// The key a lookup argument stands for: MAKEINTRESOURCE(id), "#<decimal id>" or a UTF-8 name.
[[nodiscard]] ResourceKey KeyFromArgument(LPCSTR argument);

class ResourceTable {
public:
    struct Entry {
        ResourceKey type;
        ResourceKey name;
        LANGID language = 0;
        uint32_t offset = 0;
        uint32_t size = 0;
    };

    // The platform's UI language, tried after the neutral one.
    static constexpr LANGID kUiLanguage = 0x409;

    // An empty table: a module without resources.
    ResourceTable() = default;
    // A checked table over `blob`; ERROR_BAD_EXE_FORMAT when anything in it is out of place.
    [[nodiscard]] static Result<ResourceTable> Parse(std::vector<uint8_t> blob);

    [[nodiscard]] bool Empty() const { return entries_.empty(); }
    [[nodiscard]] const std::vector<Entry>& Entries() const { return entries_; }

    // The resource of that type and name in the best language (see module.h for the order).
    // ERROR_RESOURCE_DATA_NOT_FOUND (no resources), ERROR_RESOURCE_TYPE_NOT_FOUND,
    // ERROR_RESOURCE_NAME_NOT_FOUND.
    [[nodiscard]] Result<const Entry*> Find(const ResourceKey& type, const ResourceKey& name, LANGID language) const;

    // Whether `entry` is one of this table's entries (an HRSRC check that reads nothing).
    [[nodiscard]] bool Owns(const void* entry) const;
    [[nodiscard]] std::span<const uint8_t> Data(const Entry& entry) const;

    // String `id` of the string table, in the best language: a view into the blob, not
    // NUL-terminated. ERROR_RESOURCE_NAME_NOT_FOUND when absent or empty.
    [[nodiscard]] Result<std::u16string_view> String(UINT id) const;

private:
    std::vector<uint8_t> blob_;
    std::vector<Entry> entries_;
};

// String `index` (0-15) of a string-table block; nothing when the block is too short for it.
[[nodiscard]] Result<std::u16string_view> StringInBlock(std::span<const uint8_t> block, unsigned index);

}  // namespace platform::module
