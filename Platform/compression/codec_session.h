// One open codec: a driver session from DRV_OPEN to DRV_CLOSE.
//
// Created empty by Create, entered in the manager's handle table (which gives it its handle), then
// started by Start (DRV_LOAD, DRV_ENABLE, DRV_OPEN with that handle as the driver handle). Owned by
// the handle table and, for the length of a call, by the thread making it. Messages are serialised
// by the session's own lock, so two threads misusing one handle cannot run the driver
// concurrently; before Start has succeeded and once Close has run the driver is not called. Because
// of that lock a driver must not send messages to its own handle while it handles one.
#pragma once

#include <memory>
#include <mutex>

#include "compression/codec_registry.h"

namespace platform::compression {

class CodecSession {
public:
    // A session of `codec` that has not started; nothing when out of memory.
    [[nodiscard]] static std::shared_ptr<CodecSession> Create(const CodecEntry& codec);

    CodecSession(const CodecSession&) = delete;
    CodecSession& operator=(const CodecSession&) = delete;

    // Starts the driver session in `mode`; `hdrvr` is the driver handle the procedure sees. False
    // when the driver refuses to load or to open (the session then stays closed).
    [[nodiscard]] bool Start(UINT mode, HDRVR hdrvr);
    // The driver's answer to one message; ICERR_BADHANDLE unless the session is open.
    [[nodiscard]] LRESULT Send(UINT msg, LPARAM lParam1, LPARAM lParam2);
    // Sends DRV_CLOSE, DRV_DISABLE and DRV_FREE, once, when the session is open.
    void Close();

private:
    explicit CodecSession(const CodecEntry& codec) : codec_(codec) {}

    enum class State { NotStarted, Open, Closed };

    const CodecEntry codec_;
    std::mutex callLock_;
    State state_ = State::NotStarted;  // guarded by callLock_
    HDRVR hdrvr_ = nullptr;            // guarded by callLock_
    DWORD_PTR driverId_ = 0;           // guarded by callLock_
};

}  // namespace platform::compression
