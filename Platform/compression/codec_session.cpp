/*
 * Starts a driver session by sending DRV_LOAD, DRV_ENABLE and DRV_OPEN, then wraps the identifier
 * that DRV_OPEN returns. Send and Close take the same lock, so no message runs alongside or after
 * the close sequence.
 */
#include "compression/codec_session.h"

#include <new>

namespace platform::compression {

std::unique_ptr<CodecSession> CodecSession::Open(const CodecEntry& codec, UINT mode, HDRVR hdrvr)
{
    // Until DRV_OPEN has answered there is no driver identifier: the session messages carry 0.
    if (codec.proc(0, hdrvr, DRV_LOAD, 0, 0) == 0) {
        return nullptr;
    }
    // The answer to DRV_ENABLE is ignored; only DRV_LOAD and DRV_OPEN can refuse.
    codec.proc(0, hdrvr, DRV_ENABLE, 0, 0);
    ICOPEN open {};
    open.dwSize = sizeof(ICOPEN);
    open.fccType = codec.fccType;
    open.fccHandler = codec.fccHandler;
    open.dwFlags = mode;
    open.dwError = ICERR_OK;
    auto driverId = static_cast<DWORD_PTR>(codec.proc(0, hdrvr, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open)));
    std::unique_ptr<CodecSession> session;
    // A zero identifier from DRV_OPEN means the driver refused.
    if (driverId != 0) {
        session.reset(new (std::nothrow) CodecSession(codec.proc, hdrvr, driverId));
        if (!session) {
            // The allocation failed, so the session the driver opened is closed before it is
            // unloaded.
            codec.proc(driverId, hdrvr, DRV_CLOSE, 0, 0);
        }
    }
    // This runs both on refusal and on failed allocation, sending DRV_DISABLE and DRV_FREE after a
    // successful DRV_LOAD.
    if (!session) {
        codec.proc(0, hdrvr, DRV_DISABLE, 0, 0);
        codec.proc(0, hdrvr, DRV_FREE, 0, 0);
    }
    return session;
}

LRESULT CodecSession::Send(UINT msg, LPARAM lParam1, LPARAM lParam2)
{
    std::lock_guard guard(callLock_);
    if (closed_) {
        return ICERR_BADHANDLE;
    }
    return proc_(driverId_, hdrvr_, msg, lParam1, lParam2);
}

void CodecSession::Close()
{
    std::lock_guard guard(callLock_);
    if (closed_) {
        return;
    }
    // Set before the driver is called, so any later Send answers ICERR_BADHANDLE.
    closed_ = true;
    proc_(driverId_, hdrvr_, DRV_CLOSE, 0, 0);
    proc_(0, hdrvr_, DRV_DISABLE, 0, 0);
    proc_(0, hdrvr_, DRV_FREE, 0, 0);
}

}  // namespace platform::compression
