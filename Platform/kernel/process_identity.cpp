#include "kernel/process_identity.h"

#include <atomic>
#include <charconv>
#include <optional>
#include <string>

#include "kernel/system.h"

namespace platform::kernel {

namespace {

// The fields of /proc/<pid>/stat after the command name, counted from the state (field 3).
constexpr int kStateField = 3;
constexpr int kStartTimeField = 22;

struct ProcessStatus {
    char state;
    uint64_t startTime;
};

std::optional<ProcessStatus> ReadStatus(int32_t pid)
{
    auto content = sys::ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
    if (!content.Ok())
        return std::nullopt;
    const std::string& text = content.Value();
    // The command name is in parentheses and may itself hold spaces and parentheses.
    size_t position = text.rfind(')');
    if (position == std::string::npos)
        return std::nullopt;
    ProcessStatus status {};
    int field = kStateField;
    position += 1;
    while (position < text.size()) {
        while (position < text.size() && text[position] == ' ')
            ++position;
        size_t end = text.find(' ', position);
        if (end == std::string::npos)
            end = text.size();
        if (field == kStateField && end > position) {
            status.state = text[position];
        } else if (field == kStartTimeField) {
            auto parsed = std::from_chars(text.data() + position, text.data() + end, status.startTime);
            if (parsed.ec != std::errc())
                return std::nullopt;
            return status;
        }
        ++field;
        position = end;
    }
    return std::nullopt;
}

}  // namespace

ProcessIdentity CurrentProcess()
{
    // The identity of this process, replaced when a forked child first asks.
    static std::atomic<int32_t> cachedPid {0};
    static std::atomic<uint64_t> cachedStart {0};
    int32_t pid = sys::ProcessId();
    if (cachedPid.load(std::memory_order_acquire) != pid) {
        auto status = ReadStatus(pid);
        cachedStart.store(status ? status->startTime : 0, std::memory_order_relaxed);
        cachedPid.store(pid, std::memory_order_release);
    }
    return ProcessIdentity {pid, cachedStart.load(std::memory_order_relaxed)};
}

bool IsRunning(const ProcessIdentity& process)
{
    if (process.pid <= 0)
        return false;
    auto status = ReadStatus(process.pid);
    if (!status)
        return false;
    // Z: ended, not yet reaped; X: being reaped.
    if (status->state == 'Z' || status->state == 'X')
        return false;
    return status->startTime == process.startTime;
}

}  // namespace platform::kernel
