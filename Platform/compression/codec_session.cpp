#include "compression/codec_session.h"

#include <new>

namespace platform::compression {

std::shared_ptr<CodecSession> CodecSession::Create(const CodecEntry& codec)
{
    try {
        return std::shared_ptr<CodecSession>(new CodecSession(codec));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool CodecSession::Start(UINT mode, HDRVR hdrvr)
{
    std::lock_guard guard(callLock_);
    if (state_ != State::NotStarted) {
        return false;
    }
    state_ = State::Closed;  // unless the driver opens below
    // Until DRV_OPEN has answered there is no driver identifier: the session messages carry 0.
    const DRIVERPROC proc = codec_.proc;
    if (proc(0, hdrvr, DRV_LOAD, 0, 0) == 0) {
        return false;
    }
    proc(0, hdrvr, DRV_ENABLE, 0, 0);
    ICOPEN open {};
    open.dwSize = sizeof(ICOPEN);
    open.dwFlags = mode;
    open.dwError = ICERR_OK;
    open.fccType = codec_.fccType;
    open.fccHandler = codec_.fccHandler;
    auto driverId = static_cast<DWORD_PTR>(proc(0, hdrvr, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open)));
    if (driverId == 0) {
        proc(0, hdrvr, DRV_DISABLE, 0, 0);
        proc(0, hdrvr, DRV_FREE, 0, 0);
        return false;
    }
    hdrvr_ = hdrvr;
    driverId_ = driverId;
    state_ = State::Open;
    return true;
}

LRESULT CodecSession::Send(UINT msg, LPARAM lParam1, LPARAM lParam2)
{
    std::lock_guard guard(callLock_);
    if (state_ != State::Open) {
        return ICERR_BADHANDLE;
    }
    return codec_.proc(driverId_, hdrvr_, msg, lParam1, lParam2);
}

void CodecSession::Close()
{
    std::lock_guard guard(callLock_);
    if (state_ != State::Open) {
        state_ = State::Closed;
        return;
    }
    state_ = State::Closed;
    codec_.proc(driverId_, hdrvr_, DRV_CLOSE, 0, 0);
    codec_.proc(0, hdrvr_, DRV_DISABLE, 0, 0);
    codec_.proc(0, hdrvr_, DRV_FREE, 0, 0);
}

}  // namespace platform::compression
