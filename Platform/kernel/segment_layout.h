// The shared memory segment of one named object: a header, then the object's state (its body).
//
// The header says what the segment holds (kind, the full object name, the prefix it belongs to)
// so that a segment reached through a hash of the name is never taken for another name, and which
// processes hold it: one record per process with the number of references that process has.
// The header is read and written only under the namespace lock; the body is the object's own
// (MutexState or EventState) and synchronises itself.
//
// The creator fills in everything, then sets `magic` last: a segment without it was left by a
// creator that died half-way and is removed by the next visitor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/types.h"
#include "kernel/process_identity.h"

namespace platform::kernel {

// Object names may be as long as the platform's paths.
constexpr size_t kMaxObjectName = MAX_PATH;
// Processes that may hold one named object at once. The capture host and a few tools share the
// three capture objects; 64 leaves ample room and keeps the header small.
constexpr size_t kMaxHolders = 64;
// Marks a complete segment of this layout; a change of layout changes the number.
constexpr uint32_t kSegmentMagic = 0x464C584B;  // "FLXK"

enum class SegmentKind : uint32_t { Mutex = 1, Event = 2 };

struct HolderRecord {
    int32_t pid;
    uint32_t references;
    uint64_t startTime;
};

struct SegmentHeader {
    uint32_t magic;
    SegmentKind kind;
    uint64_t prefixDevice;
    uint64_t prefixInode;
    uint32_t nameLength;
    char name[kMaxObjectName + 1];
    HolderRecord holders[kMaxHolders];
};

constexpr size_t kSegmentSize = 4096;
constexpr size_t kBodyOffset = (sizeof(SegmentHeader) + 63) / 64 * 64;
constexpr size_t kBodySize = kSegmentSize - kBodyOffset;
static_assert(kBodySize >= 256, "the segment leaves room for an object's state");

inline void* SegmentBody(SegmentHeader* header)
{
    return reinterpret_cast<std::byte*>(header) + kBodyOffset;
}

bool HoldsName(const SegmentHeader& header, std::string_view name);
void StoreName(SegmentHeader& header, std::string_view name);

// Adds one reference of `process`; false when every record is taken.
[[nodiscard]] bool AddHolder(SegmentHeader& header, const ProcessIdentity& process);
// Drops one reference of `process`, or all of them.
enum class Drop { One, All };
void RemoveHolder(SegmentHeader& header, const ProcessIdentity& process, Drop drop);
// Clears the records of processes that have ended (`self` is known to be running).
void PruneDeadHolders(SegmentHeader& header, const ProcessIdentity& self);
bool HasHolders(const SegmentHeader& header);
// Whether a process that holds the segment is still running; reads the header, changes nothing.
bool HasLiveHolders(const SegmentHeader& header);

}  // namespace platform::kernel
