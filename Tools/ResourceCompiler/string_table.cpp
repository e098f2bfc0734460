/*
 * Collects string-table entries keyed by (language, id) and turns them into block resources. Add
 * refuses duplicate and overlong strings. Blocks walks the ordered map one block at a time,
 * writing all sixteen slots of each block and then skipping past the entries that block used.
 */
#include "string_table.h"

namespace flx::rc {

namespace {

constexpr uint32_t kStringsPerBlock = 16;
constexpr size_t kMaxStringLength = 0xFFFF;

}  // namespace

void StringTable::Add(uint16_t language, uint16_t id, std::u16string text, const Location& where)
{
    if (text.size() > kMaxStringLength)
        throw ScriptError(where, "string " + std::to_string(id) + " is longer than 65535 characters");
    // try_emplace never overwrites an entry, so a duplicate keeps the first text and is reported
    // with the line of the first definition.
    auto [entry, added] = strings_.try_emplace({language, id}, Entry {std::move(text), where});
    if (!added)
        throw ScriptError(where, "string " + std::to_string(id) + " is already defined (line " +
                                     std::to_string(entry->second.where.line) + ")");
}

std::vector<Resource> StringTable::Blocks() const
{
    std::vector<Resource> blocks;
    auto it = strings_.begin();
    while (it != strings_.end()) {
        const uint16_t language = it->first.first;
        // For example, id 35 is in block 2, which covers ids 32 to 47 and is named 3.
        const uint32_t block = it->first.second / kStringsPerBlock;
        Resource resource;
        resource.type = ResourceId {false, kTypeString, {}};
        resource.name = ResourceId {false, static_cast<uint16_t>(block + 1), {}};
        resource.language = language;
        // A block takes the location of its lowest-numbered string.
        resource.where = it->second.where;
        ByteWriter out;
        // The id runs in 32 bits so that the last block's end, 4096 * 16 = 65536, does not wrap.
        for (uint32_t id = block * kStringsPerBlock; id < (block + 1) * kStringsPerBlock; ++id) {
            auto found = strings_.find({language, static_cast<uint16_t>(id)});
            const std::u16string empty;
            const std::u16string& text = found == strings_.end() ? empty : found->second.text;
            out.Word(static_cast<uint16_t>(text.size()));
            for (char16_t unit : text)
                out.Word(unit);
        }
        resource.data = out.Take();
        blocks.push_back(std::move(resource));
        // The map is ordered by language and then id, so all entries of this block are contiguous,
        // and skipping them lands on the next block.
        while (it != strings_.end() && it->first.first == language && it->first.second / kStringsPerBlock == block)
            ++it;
    }
    return blocks;
}

}  // namespace flx::rc
