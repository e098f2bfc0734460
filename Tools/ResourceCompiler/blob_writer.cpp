/*
 * Lays out a resource blob from the script's resources. It sorts them, rejects duplicates, and
 * then computes every offset in a first pass: shared name strings come right after the directory,
 * and each resource's data is aligned to kDataAlignment. A second pass writes the header, the
 * fixed-size directory entries, the names and the data in that same order. The offsets from the
 * first pass must match where ByteWriter actually puts each part, so the layout loops and the
 * write loops have to stay in step.
 */
#include "blob_writer.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "module/resource_blob_format.h"

namespace flx::rc {

namespace {

namespace format = platform::module::blob;

// Name offsets have 31 bits, data offsets and sizes 32; the module loader caps blobs far lower.
constexpr size_t kMaxBlobSize = size_t {1} << 30;

// Renders an id for error messages: a number as decimal, or a name in quotes with each non-ASCII
// UTF-16 unit shown as '?'. For example, u"Café" reads as "Caf?".
std::string Describe(const ResourceId& id)
{
    if (!id.isName)
        return std::to_string(id.id);
    std::string text;
    for (char16_t unit : id.name)
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    return "\"" + text + "\"";
}

}  // namespace

std::vector<uint8_t> WriteBlob(std::vector<Resource> resources)
{
    // The stable sort keeps script order among equal keys, so duplicates become neighbours and the
    // check below only compares adjacent pairs.
    std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
        return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
    });
    for (size_t i = 1; i < resources.size(); ++i) {
        const Resource& a = resources[i - 1];
        const Resource& b = resources[i];
        if (a.type == b.type && a.name == b.name && a.language == b.language) {
            // The error is reported at the later definition: the one with the greater line when
            // both come from one file, otherwise b, which the stable sort keeps after a.
            const Resource& later = a.where.file == b.where.file && a.where.line > b.where.line ? a : b;
            const Resource& earlier = &later == &a ? b : a;
            throw ScriptError(later.where, "resource " + Describe(b.name) + " of type " + Describe(b.type) +
                                               " is already defined for this language (" + earlier.where.file + ":" +
                                               std::to_string(earlier.where.line) + ")");
        }
    }

    // Layout: header, directory, names, data.
    const size_t directoryEnd = format::kHeaderSize + resources.size() * format::kEntrySize;
    std::map<std::u16string, size_t> nameOffsets;
    // Each distinct name gets one slot: a 16-bit length, then its UTF-16 units, so a 5-unit name
    // takes 12 bytes. try_emplace skips names already placed, so a string used as both a type and
    // a name is stored once.
    size_t at = directoryEnd;
    for (const Resource& resource : resources)
        for (const ResourceId* id : {&resource.type, &resource.name})
            if (id->isName && nameOffsets.try_emplace(id->name, at).second)
                at += 2 + id->name.size() * 2;
    std::vector<size_t> dataOffsets;
    for (const Resource& resource : resources) {
        // Rounds up to the alignment; with an alignment of 8, an offset of 53 becomes 56.
        at = (at + format::kDataAlignment - 1) / format::kDataAlignment * format::kDataAlignment;
        dataOffsets.push_back(at);
        at += resource.data.size();
        // This is checked after each resource, so every offset stays small enough for the 31-bit
        // name keys and the 32-bit casts below.
        if (at > kMaxBlobSize)
            throw ScriptError(resource.where, "the resources are larger than 1 GiB");
    }

    ByteWriter out;
    for (uint8_t byte : format::kMagic)
        out.Byte(byte);
    out.Word(format::kVersion);
    out.Word(static_cast<uint16_t>(format::kHeaderSize));
    out.Dword(static_cast<uint32_t>(resources.size()));
    out.Dword(format::kEntrySize);
    auto key = [&](const ResourceId& id) {
        // A name is keyed by its string's offset with kNameKeyFlag set; a numeric id is written as
        // its value.
        return id.isName ? format::kNameKeyFlag | static_cast<uint32_t>(nameOffsets.at(id.name)) : uint32_t {id.id};
    };
    for (size_t i = 0; i < resources.size(); ++i) {
        out.Dword(key(resources[i].type));
        out.Dword(key(resources[i].name));
        out.Word(resources[i].language);
        out.Word(0);
        out.Dword(static_cast<uint32_t>(dataOffsets[i]));
        out.Dword(static_cast<uint32_t>(resources[i].data.size()));
        out.Dword(0);
    }
    std::vector<std::pair<size_t, const std::u16string*>> names;
    for (const auto& [name, offset] : nameOffsets)
        names.emplace_back(offset, &name);
    // The map iterates alphabetically, not in placement order, so names are re-sorted by offset to
    // be written exactly where the first pass placed them.
    std::sort(names.begin(), names.end());
    for (const auto& [offset, name] : names) {
        out.Word(static_cast<uint16_t>(name->size()));
        for (char16_t unit : *name)
            out.Word(unit);
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        // Pads to the same boundary the offset pass rounded to, so each resource's data lands at
        // its recorded dataOffsets entry.
        out.AlignTo(format::kDataAlignment);
        out.Bytes(resources[i].data);
    }
    return out.Take();
}

}  // namespace flx::rc
