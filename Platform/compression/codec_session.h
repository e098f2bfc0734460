// One open codec: a driver session from DRV_OPEN to DRV_CLOSE.
//
// Created by Open (which runs DRV_LOAD, DRV_ENABLE and DRV_OPEN), owned by the handle table and,
// for the length of a call, by the thread making it. Messages are serialised by the session's own
// lock, so two threads misusing one handle cannot run the driver concurrently, and once Close has
// run the driver is never called again. Because of that lock a driver must not send messages to
// its own handle while it handles one.
#pragma once

#include <memory>
#include <mutex>

#include "compression/codec_registry.h"

namespace platform::compression {

class CodecSession {
public:
    // Starts a session of `codec` in `mode`; `hdrvr` is the driver handle the procedure sees.
    // Nothing when the driver refuses to load or to open.
    [[nodiscard]] static std::unique_ptr<CodecSession> Open(const CodecEntry& codec, UINT mode, HDRVR hdrvr);

    CodecSession(const CodecSession&) = delete;
    CodecSession& operator=(const CodecSession&) = delete;

    // The driver's answer to one message; ICERR_BADHANDLE once the session is closed.
    [[nodiscard]] LRESULT Send(UINT msg, LPARAM lParam1, LPARAM lParam2);
    // Sends DRV_CLOSE, DRV_DISABLE and DRV_FREE, once.
    void Close();

private:
    CodecSession(DRIVERPROC proc, HDRVR hdrvr, DWORD_PTR driverId) : proc_(proc), hdrvr_(hdrvr), driverId_(driverId) {}

    const DRIVERPROC proc_;
    const HDRVR hdrvr_;
    const DWORD_PTR driverId_;
    std::mutex callLock_;
    bool closed_ = false;  // guarded by callLock_
};

}  // namespace platform::compression
