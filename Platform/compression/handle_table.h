// The process's table of open codec handles (HIC).
//
// A handle is a number handed out once and never again, so a closed handle stays invalid for good
// and a stray value is simply not found. The map is reached only with the table's lock held; a
// lookup hands out a shared reference, so a session outlives its removal for as long as a call on
// it is running.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "compression/codec_session.h"

namespace platform::compression {

class HandleTable {
public:
    [[nodiscard]] static HandleTable& Instance();

    // A fresh handle value, not yet in the table.
    [[nodiscard]] HIC Reserve();
    // Makes `hic` (from Reserve) refer to `session`.
    void Insert(HIC hic, std::shared_ptr<CodecSession> session);
    // The open session of `hic`, or nothing.
    [[nodiscard]] std::shared_ptr<CodecSession> Find(HIC hic) const;
    // Removes `hic` and gives its session to the caller, or nothing when it is not open.
    [[nodiscard]] std::shared_ptr<CodecSession> Take(HIC hic);

private:
    HandleTable() = default;

    mutable std::mutex lock_;
    std::unordered_map<HIC, std::shared_ptr<CodecSession>> open_;  // guarded by lock_
    uintptr_t lastHandle_ = 0;                                     // guarded by lock_
};

}  // namespace platform::compression
