// The codecs this process knows: those installed with ICInstall, then the built-in ones.
//
// One registry per process, reached from any thread; its list is guarded by its lock, and every
// answer is a copy, so that no driver procedure ever runs with the lock held. Installing or
// removing a codec does not affect handles already open on it.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "compression/compression.h"

namespace platform::compression {

// Four-character codes equal without regard to ASCII case ('vidc' and 'VIDC').
[[nodiscard]] bool SameFourcc(DWORD a, DWORD b);

struct CodecEntry {
    DWORD fccType;
    DWORD fccHandler;
    DRIVERPROC proc;
};

class CodecRegistry {
public:
    [[nodiscard]] static CodecRegistry& Instance();

    // Adds an installed codec; false when one of that type and handler is installed already.
    [[nodiscard]] bool Install(const CodecEntry& entry);
    // Removes an installed codec; false when there is none (built-in codecs cannot be removed).
    [[nodiscard]] bool Remove(DWORD fccType, DWORD fccHandler);

    // The codec ICOpen opens for (type, handler): an installed one before a built-in one.
    [[nodiscard]] std::optional<CodecEntry> Find(DWORD fccType, DWORD fccHandler) const;
    // Every codec of the type in the order ICLocate tries them: those named `preferredHandler`
    // first, then the others; within each group installed before built-in.
    [[nodiscard]] std::vector<CodecEntry> Candidates(DWORD fccType, DWORD preferredHandler) const;

private:
    CodecRegistry() = default;
    [[nodiscard]] std::vector<CodecEntry> AllOfType(DWORD fccType) const;

    mutable std::mutex lock_;
    std::vector<CodecEntry> installed_;  // guarded by lock_
};

}  // namespace platform::compression
