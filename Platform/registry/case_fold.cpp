/*
 * Folds registry names by decoding UTF-8 one sequence at a time and upper-casing each valid code
 * point below 0x10000 through a sorted table of runs, while invalid bytes are copied unchanged.
 * Utf16Length uses the same decoding to count UTF-16 units.
 */
#include "registry/case_fold.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/utf.h"

namespace platform::registry {

namespace {

// A run of code points first..last (every `stride`-th one) whose upper case is code point + offset.
struct CaseRun {
    char32_t first;
    char32_t last;
    int stride;
    int offset;
};

// The static_assert below requires these runs sorted by `first` and disjoint, which the binary
// search in UpperCase relies on.
constexpr CaseRun kCaseRuns[] = {
#include "registry/case_table.inc"
};

constexpr bool RunsAreSorted()
{
    for (size_t i = 1; i < std::size(kCaseRuns); ++i)
        if (kCaseRuns[i].first <= kCaseRuns[i - 1].last)
            return false;
    return true;
}
static_assert(RunsAreSorted(), "the case table is sorted and its runs do not overlap");

char32_t UpperCase(char32_t c)
{
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
    // upper_bound finds the first run starting after c, so only the run just before it can contain
    // c.
    const CaseRun* run = std::upper_bound(std::begin(kCaseRuns), std::end(kCaseRuns), c,
                                          [](char32_t value, const CaseRun& r) { return value < r.first; });
    if (run == std::begin(kCaseRuns))
        return c;
    --run;
    // For example, a run with first 0x101, last 0x12F, stride 2 and offset -1 maps 0x103 to 0x102
    // and leaves 0x104 unchanged.
    if (c > run->last || (c - run->first) % run->stride != 0)
        return c;
    return static_cast<char32_t>(static_cast<int32_t>(c) + run->offset);
}

// One decoded UTF-8 sequence: the code point and its length in bytes, or a single invalid byte.
struct Decoded {
    char32_t codePoint;
    size_t length;
    bool valid;
};

Decoded DecodeAt(std::string_view text, size_t at)
{
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(at);
    if (lead < 0x80)
        return {lead, 1, true};
    size_t length;
    char32_t codePoint;
    char32_t minimum;
    // Continuation bytes and bytes from 0xF8 up match no lead pattern and are invalid on their
    // own.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, codePoint = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
        return {lead, 1, false};
    }
    // A sequence cut off by the end counts as one invalid byte, so the caller moves on by one.
    if (at + length > text.size())
        return {lead, 1, false};
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {lead, 1, false};
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogates; C0 80 decodes to 0, which is
    // below 0x80, so it is invalid.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return {lead, 1, false};
    return {codePoint, length, true};
}

}  // namespace

std::string FoldName(std::string_view name)
{
    std::string folded;
    folded.reserve(name.size());
    for (size_t at = 0; at < name.size();) {
        Decoded d = DecodeAt(name, at);
        // Code points from 0x10000 up stay as they are, since they become surrogate pairs, which
        // have no case.
        if (d.valid)
            AppendUtf8(folded, d.codePoint < 0x10000 ? UpperCase(d.codePoint) : d.codePoint);
        else
            folded += name[at];
        at += d.length;
    }
    return folded;
}

size_t Utf16Length(std::string_view name)
{
    size_t units = 0;
    for (size_t at = 0; at < name.size();) {
        Decoded d = DecodeAt(name, at);
        // Each invalid byte counts as one unit.
        units += d.valid && d.codePoint >= 0x10000 ? 2 : 1;
        at += d.length;
    }
    return units;
}

}  // namespace platform::registry
