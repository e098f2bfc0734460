/*
 * Keeps the name and holder records in a segment header. A record with zero references is free,
 * and a used record matches a process only by pid together with start time, so a reused pid is
 * never taken for the old holder. Holder counts go up and down per process, and records of ended
 * processes are cleared.
 */
#include "kernel/segment_layout.h"

#include <cstring>

namespace platform::kernel {

namespace {

bool IsProcess(const HolderRecord& record, const ProcessIdentity& process)
{
    // Requiring references != 0 keeps a cleared all-zero record from matching.
    return record.references != 0 && record.pid == process.pid && record.startTime == process.startTime;
}

}  // namespace

bool HoldsName(const SegmentHeader& header, std::string_view name)
{
    return header.nameLength == name.size() && std::memcmp(header.name, name.data(), name.size()) == 0;
}

void StoreName(SegmentHeader& header, std::string_view name)
{
    header.nameLength = static_cast<uint32_t>(name.size());
    std::memcpy(header.name, name.data(), name.size());
    // The name array has one byte beyond kMaxObjectName, so a name of that length still fits with
    // its terminator.
    header.name[name.size()] = '\0';
}

bool AddHolder(SegmentHeader& header, const ProcessIdentity& process)
{
    HolderRecord* free = nullptr;
    for (HolderRecord& record : header.holders) {
        if (IsProcess(record, process)) {
            ++record.references;
            return true;
        }
        // The first free slot is used only after the whole array is scanned, so a process whose
        // record sits after a free slot gets its count raised instead of a second record.
        if (record.references == 0 && !free)
            free = &record;
    }
    if (!free)
        return false;
    *free = HolderRecord {process.pid, 1, process.startTime};
    return true;
}

void RemoveHolder(SegmentHeader& header, const ProcessIdentity& process, Drop drop)
{
    for (HolderRecord& record : header.holders) {
        if (!IsProcess(record, process))
            continue;
        if (drop == Drop::All || --record.references == 0)
            record = HolderRecord {};
        return;
    }
}

void PruneDeadHolders(SegmentHeader& header, const ProcessIdentity& self)
{
    for (HolderRecord& record : header.holders) {
        // The caller's own record is skipped, so its own process is never looked up in /proc.
        if (record.references == 0 || IsProcess(record, self))
            continue;
        if (!IsRunning(ProcessIdentity {record.pid, record.startTime}))
            record = HolderRecord {};
    }
}

bool HasHolders(const SegmentHeader& header)
{
    for (const HolderRecord& record : header.holders) {
        if (record.references != 0)
            return true;
    }
    return false;
}

bool HasLiveHolders(const SegmentHeader& header)
{
    for (const HolderRecord& record : header.holders) {
        if (record.references != 0 && IsRunning(ProcessIdentity {record.pid, record.startTime}))
            return true;
    }
    return false;
}

}  // namespace platform::kernel
