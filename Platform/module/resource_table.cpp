/*
 * Parses a module's resource blob into a table of entries and answers lookups against it. Parse
 * checks the header, then decodes every entry's type and name keys with DecodeKey and checks its
 * data range; one bad entry rejects the whole blob, and the bytes are kept only after all checks
 * pass. Find scans every entry and ranks matches by the languages LanguageOrder lists. String
 * combines Find and StringInBlock to reach one string of a 16-string block. KeyFromArgument
 * upper-cases caller names the same way DecodeKey does, so keys from both sources compare equal.
 */
#include "module/resource_table.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "module/module.h"
#include "module/resource_blob_format.h"
#include "base/utf.h"

namespace platform::module {

namespace {

// String ids are grouped sixteen to an RT_STRING block: id 35 lives in block 35/16+1 = 3, at index
// 35%16 = 3.
constexpr unsigned kStringsPerBlock = 16;

// Copies with memcpy, so unaligned offsets are fine. Callers must have checked the range first,
// since ReadAt itself reads unchecked.
template <class T>
T ReadAt(std::span<const uint8_t> bytes, uint64_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

bool InRange(uint64_t offset, uint64_t size, uint64_t limit)
{
    // Written as size <= limit - offset so the sum cannot overflow: offset 10, size 8, limit 16
    // fails because 8 > 6.
    return offset <= limit && size <= limit - offset;
}

// A type or name key of the directory, resolved against the blob's name records.
Result<ResourceKey> DecodeKey(std::span<const uint8_t> blob, uint32_t key)
{
    // Keys up to 0xFFFF are integer ids. Anything larger must carry the name flag, and the
    // remaining bits give the record's offset.
    if (key <= blob::kMaxIntegerId)
        return ResourceKey {false, static_cast<WORD>(key), {}};
    if ((key & blob::kNameKeyFlag) == 0)
        return Failure {ERROR_BAD_EXE_FORMAT};
    uint64_t offset = key & ~blob::kNameKeyFlag;
    // Name records are 2-byte aligned, so an odd offset is malformed.
    if (offset % 2 != 0 || !InRange(offset, sizeof(uint16_t), blob.size()))
        return Failure {ERROR_BAD_EXE_FORMAT};
    auto length = ReadAt<uint16_t>(blob, offset);
    // The length counts UTF-16 units, so a record with length 5 needs 2 + 10 bytes from its
    // offset.
    if (length == 0 || length > blob::kMaxNameLength ||
        !InRange(offset + sizeof(uint16_t), uint64_t {length} * 2, blob.size()))
        return Failure {ERROR_BAD_EXE_FORMAT};
    std::u16string name(length, u'\0');
    std::memcpy(name.data(), blob.data() + offset + sizeof(uint16_t), uint64_t {length} * 2);
    // Upper-casing ASCII letters makes name comparisons ignore ASCII case.
    return ResourceKey {true, 0, UpperCaseAscii(std::move(name))};
}

// The languages tried for a request, best first, before "any".
std::array<LANGID, 5> LanguageOrder(LANGID requested)
{
    // The user's and the system's default language are the UI language here.
    constexpr LANGID kUserDefault = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
    constexpr LANGID kSystemDefault = MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT);
    // Both default ids are replaced by the UI language. A request for 0x407 yields the order
    // 0x407, 0x07, 0x0000, 0x409, 0x09.
    if (requested == kUserDefault || requested == kSystemDefault)
        requested = ResourceTable::kUiLanguage;
    return {requested, MAKELANGID(PRIMARYLANGID(requested), SUBLANG_NEUTRAL), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
            ResourceTable::kUiLanguage, MAKELANGID(PRIMARYLANGID(ResourceTable::kUiLanguage), SUBLANG_NEUTRAL)};
}

}  // namespace

ResourceKey KeyFromArgument(LPCSTR argument)
{
    // Pointer values that IS_INTRESOURCE accepts carry the integer id directly.
    if (IS_INTRESOURCE(argument))
        return ResourceKey {false, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(argument)), {}};
    std::string_view text(argument);
    // "#" followed by one to five characters. "#101" becomes id 101, while "#70000" exceeds 0xFFFF
    // and "#1a" has a non-digit, so both fall through to a name. Five digits cannot overflow the
    // 32-bit accumulator.
    if (text.size() > 1 && text.size() <= 6 && text[0] == '#') {
        uint32_t id = 0;
        bool digits = true;
        for (char c : text.substr(1)) {
            digits = digits && c >= '0' && c <= '9';
            id = id * 10 + static_cast<uint32_t>(c - '0');
        }
        if (digits && id <= blob::kMaxIntegerId)
            return ResourceKey {false, static_cast<WORD>(id), {}};
    }
    return ResourceKey {true, 0, UpperCaseAscii(Utf8ToUtf16(text))};
}

Result<ResourceTable> ResourceTable::Parse(std::vector<uint8_t> bytes)
{
    std::span<const uint8_t> blob(bytes);
    // The version must match exactly. Header and entry sizes may exceed the known ones; the extra
    // bytes are skipped.
    if (blob.size() < blob::kHeaderSize || std::memcmp(blob.data(), blob::kMagic, sizeof blob::kMagic) != 0 ||
        ReadAt<uint16_t>(blob, blob::kHeaderVersion) != blob::kVersion)
        return Failure {ERROR_BAD_EXE_FORMAT};
    uint64_t headerSize = ReadAt<uint16_t>(blob, blob::kHeaderHeaderSize);
    uint64_t count = ReadAt<uint32_t>(blob, blob::kHeaderEntryCount);
    uint64_t entrySize = ReadAt<uint32_t>(blob, blob::kHeaderEntrySize);
    // Both factors fit in 32 bits, so the product cannot overflow 64 bits. Header 16, three
    // entries of 24 bytes: the blob must hold at least 88 bytes.
    if (headerSize < blob::kHeaderSize || entrySize < blob::kEntrySize ||
        !InRange(headerSize, count * entrySize, blob.size()))
        return Failure {ERROR_BAD_EXE_FORMAT};

    ResourceTable table;
    table.entries_.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        auto at = headerSize + i * entrySize;
        auto type = DecodeKey(blob, ReadAt<uint32_t>(blob, at + blob::kEntryType));
        auto name = DecodeKey(blob, ReadAt<uint32_t>(blob, at + blob::kEntryName));
        if (!type.Ok() || !name.Ok())
            return Failure {ERROR_BAD_EXE_FORMAT};
        Entry entry {type.Take(), name.Take(), ReadAt<uint16_t>(blob, at + blob::kEntryLanguage),
                     ReadAt<uint32_t>(blob, at + blob::kEntryDataOffset),
                     ReadAt<uint32_t>(blob, at + blob::kEntryDataSize)};
        // Aligned data keeps the UTF-16 and DWORD fields inside resources aligned in memory.
        if (entry.offset % blob::kDataAlignment != 0 || !InRange(entry.offset, entry.size, blob.size()))
            return Failure {ERROR_BAD_EXE_FORMAT};
        // entries_ is not changed after Parse, so entry addresses, which HRSRC values are, stay
        // fixed for the table's life.
        table.entries_.push_back(std::move(entry));
    }
    table.blob_ = std::move(bytes);
    return table;
}

Result<const ResourceTable::Entry*> ResourceTable::Find(const ResourceKey& type, const ResourceKey& name,
                                                        LANGID language) const
{
    // An empty table reports its own error, distinct from a missing type.
    if (entries_.empty())
        return Failure {ERROR_RESOURCE_DATA_NOT_FOUND};
    const Entry* any = nullptr;
    bool typeSeen = false;
    std::array<const Entry*, 5> inLanguage {};
    auto order = LanguageOrder(language);
    for (const Entry& entry : entries_) {
        // The type is compared first, so a present type with an absent name yields NAME_NOT_FOUND
        // rather than TYPE_NOT_FOUND.
        if (!(entry.type == type))
            continue;
        typeSeen = true;
        if (!(entry.name == name))
            continue;
        if (!any)
            any = &entry;
        // Each rank keeps the first entry in directory order with that language. An entry whose
        // language appears at several ranks fills each of them.
        for (size_t rank = 0; rank < order.size(); ++rank)
            if (entry.language == order[rank] && !inLanguage[rank])
                inLanguage[rank] = &entry;
    }
    if (!typeSeen)
        return Failure {ERROR_RESOURCE_TYPE_NOT_FOUND};
    if (!any)
        return Failure {ERROR_RESOURCE_NAME_NOT_FOUND};
    // The lowest filled rank wins. When none of the five languages occurs, the first matching
    // entry in any language is returned.
    for (const Entry* best : inLanguage)
        if (best)
            return best;
    return any;
}

bool ResourceTable::Owns(const void* entry) const
{
    auto address = reinterpret_cast<uintptr_t>(entry);
    auto first = reinterpret_cast<uintptr_t>(entries_.data());
    if (entries_.empty() || address < first)
        return false;
    uintptr_t distance = address - first;
    // The pointer must land exactly on an entry boundary inside the array.
    return distance % sizeof(Entry) == 0 && distance / sizeof(Entry) < entries_.size();
}

std::span<const uint8_t> ResourceTable::Data(const Entry& entry) const
{
    // Parse already checked offset and size against the blob, so subspan stays in bounds.
    return std::span<const uint8_t>(blob_).subspan(entry.offset, entry.size);
}

Result<std::u16string_view> ResourceTable::String(UINT id) const
{
    if (id > blob::kMaxIntegerId)
        return Failure {ERROR_RESOURCE_NAME_NOT_FOUND};
    // Type 6 is the integer id of string tables.
    ResourceKey type {false, 6, {}};  // RT_STRING
    ResourceKey block {false, static_cast<WORD>(id / kStringsPerBlock + 1), {}};
    // Always requests the neutral language, which LanguageOrder expands to neutral and then to the
    // UI language.
    auto entry = FLX_TRY(Find(type, block, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)));
    return StringInBlock(Data(*entry), id % kStringsPerBlock);
}

Result<std::u16string_view> StringInBlock(std::span<const uint8_t> block, unsigned index)
{
    uint64_t at = 0;
    for (unsigned i = 0;; ++i) {
        // Each string is a 16-bit length followed by that many UTF-16 units. Reaching index 3
        // reads and skips the three strings before it, and a block too short for the walk fails
        // instead of reading past its end.
        if (!InRange(at, sizeof(uint16_t), block.size()))
            return Failure {ERROR_RESOURCE_NAME_NOT_FOUND};
        uint64_t length = ReadAt<uint16_t>(block, at);
        at += sizeof(uint16_t);
        if (!InRange(at, length * 2, block.size()))
            return Failure {ERROR_RESOURCE_NAME_NOT_FOUND};
        if (i == index) {
            // An empty string counts as absent. The alignment test is needed because the view
            // reinterprets the bytes as char16_t.
            if (length == 0 || reinterpret_cast<uintptr_t>(block.data() + at) % alignof(char16_t) != 0)
                return Failure {ERROR_RESOURCE_NAME_NOT_FOUND};
            return std::u16string_view(reinterpret_cast<const char16_t*>(block.data() + at), length);
        }
        at += length * 2;
    }
}

}  // namespace platform::module
