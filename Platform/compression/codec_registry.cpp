/*
 * Matches codecs by four-character codes compared without regard to case, and answers every lookup
 * from two lists: a locked, changeable list of installed codecs and a fixed list of built-in ones.
 * Install and Remove change only the installed list, under the lock. AllOfType copies the matching
 * installed entries out under the lock and then appends the matching built-ins, so Find and
 * Candidates work on a copy with no lock held and always see installed codecs before built-in
 * ones.
 */
#include "compression/codec_registry.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "compression/mjpeg_decoder.h"
#include "compression/packed_yuv_decoder.h"

namespace platform::compression {

namespace {

// ASCII capitals differ from their small letters only in this bit, so setting it maps 'A'..'Z'
// onto 'a'..'z'.
constexpr DWORD kLowerCaseBit = 0x20;

[[nodiscard]] constexpr BYTE FoldCase(BYTE c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<BYTE>(c | kLowerCaseBit) : c;
}

// YUY2 and UYVY share one driver procedure; Remove searches only installed_, so these entries
// stay.
const std::array<CodecEntry, 3> kBuiltInCodecs {{
    {ICTYPE_VIDEO, mmioFOURCC('M', 'J', 'P', 'G'), &MjpegDriverProc},
    {ICTYPE_VIDEO, mmioFOURCC('Y', 'U', 'Y', '2'), &PackedYuvDriverProc},
    {ICTYPE_VIDEO, mmioFOURCC('U', 'Y', 'V', 'Y'), &PackedYuvDriverProc},
}};

}  // namespace

bool SameFourcc(DWORD a, DWORD b)
{
    // Folds and compares the four bytes one at a time at shifts 0, 8, 16 and 24; 'vidc' and 'VIDC'
    // match at every shift.
    for (int shift = 0; shift < 32; shift += 8) {
        if (FoldCase(static_cast<BYTE>(a >> shift)) != FoldCase(static_cast<BYTE>(b >> shift))) {
            return false;
        }
    }
    return true;
}

CodecRegistry& CodecRegistry::Instance()
{
    // Never destroyed: threads may still open codecs while the process exits.
    static auto* registry = new CodecRegistry();
    return *registry;
}

bool CodecRegistry::Install(const CodecEntry& entry)
{
    std::lock_guard guard(lock_);
    auto same = [&](const CodecEntry& e) {
        return SameFourcc(e.fccType, entry.fccType) && SameFourcc(e.fccHandler, entry.fccHandler);
    };
    // Only installed entries are checked, so a codec with a built-in's code is accepted and then
    // comes first in Find.
    if (std::any_of(installed_.begin(), installed_.end(), same)) {
        return false;
    }
    installed_.push_back(entry);
    return true;
}

bool CodecRegistry::Remove(DWORD fccType, DWORD fccHandler)
{
    std::lock_guard guard(lock_);
    auto same = [&](const CodecEntry& e) {
        return SameFourcc(e.fccType, fccType) && SameFourcc(e.fccHandler, fccHandler);
    };
    auto found = std::find_if(installed_.begin(), installed_.end(), same);
    if (found == installed_.end()) {
        return false;
    }
    installed_.erase(found);
    return true;
}

std::vector<CodecEntry> CodecRegistry::AllOfType(DWORD fccType) const
{
    std::vector<CodecEntry> all;
    {
        std::lock_guard guard(lock_);
        // Only installed_ needs the lock; kBuiltInCodecs never changes and is appended after the
        // guard is released.
        std::copy_if(installed_.begin(), installed_.end(), std::back_inserter(all),
                     [&](const CodecEntry& e) { return SameFourcc(e.fccType, fccType); });
    }
    std::copy_if(kBuiltInCodecs.begin(), kBuiltInCodecs.end(), std::back_inserter(all),
                 [&](const CodecEntry& e) { return SameFourcc(e.fccType, fccType); });
    return all;
}

std::optional<CodecEntry> CodecRegistry::Find(DWORD fccType, DWORD fccHandler) const
{
    // The first match wins, and AllOfType puts installed codecs ahead of built-in ones.
    for (const CodecEntry& entry : AllOfType(fccType)) {
        if (SameFourcc(entry.fccHandler, fccHandler)) {
            return entry;
        }
    }
    return std::nullopt;
}

std::vector<CodecEntry> CodecRegistry::Candidates(DWORD fccType, DWORD preferredHandler) const
{
    std::vector<CodecEntry> ordered = AllOfType(fccType);
    // The stable partition keeps the installed-before-built-in order within both groups.
    std::stable_partition(ordered.begin(), ordered.end(),
                          [&](const CodecEntry& e) { return SameFourcc(e.fccHandler, preferredHandler); });
    return ordered;
}

}  // namespace platform::compression
