// The compression manager's platform functions: codec lookup, the open-handle table and message
// delivery. See compression.h for the model.
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "base/slot_table.h"
#include "compression/codec_registry.h"
#include "compression/codec_session.h"
#include "compression/compression.h"

namespace platform::compression {

namespace {

// Codec handles a process may hold open at once: far beyond what a capture program opens (one per
// capture device and probe), low enough that a leak of handles shows as a failing ICOpen.
constexpr uint32_t kMaxOpenCodecs = 4096;

// The open codec handles (HIC): the project's handle table, so that a closed handle never matches a
// later session. A lookup hands out a shared reference, so a session outlives its removal for as
// long as a call on it is running.
using HandleTable = SlotTable<std::shared_ptr<CodecSession>, kMaxOpenCodecs>;

HandleTable& Handles()
{
    static auto* table = new HandleTable();  // never destroyed: threads may still use handles at exit
    return *table;
}

[[nodiscard]] HIC ToHic(uintptr_t value)
{
    return reinterpret_cast<HIC>(value);
}
[[nodiscard]] uintptr_t FromHic(HIC hic)
{
    return reinterpret_cast<uintptr_t>(hic);
}

// The open session of `hic`, or nothing.
[[nodiscard]] std::shared_ptr<CodecSession> Find(HIC hic)
{
    std::optional<std::shared_ptr<CodecSession>> session = Handles().Lookup(FromHic(hic));
    return session ? *session : nullptr;
}

// Enters a session of `codec` in the handle table and starts it with its handle as the driver
// handle; NULL when out of handles or memory, or when the codec refuses.
[[nodiscard]] HIC OpenCodec(const CodecEntry& codec, UINT mode)
{
    std::shared_ptr<CodecSession> session = CodecSession::Create(codec);
    if (!session) {
        return nullptr;
    }
    uintptr_t handle = 0;
    try {
        handle = Handles().Insert(session);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (handle == 0) {
        return nullptr;
    }
    if (!session->Start(mode, reinterpret_cast<HDRVR>(handle))) {
        (void)Handles().Remove(handle);
        return nullptr;
    }
    return ToHic(handle);
}

[[nodiscard]] bool IsDecompressMode(UINT mode)
{
    return mode == ICMODE_DECOMPRESS || mode == ICMODE_FASTDECOMPRESS;
}

}  // namespace

}  // namespace platform::compression

using platform::compression::CodecEntry;
using platform::compression::CodecRegistry;

HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT wMode)
{
    try {
        std::optional<CodecEntry> codec = CodecRegistry::Instance().Find(fccType, fccHandler);
        return codec ? platform::compression::OpenCodec(*codec, wMode) : nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

LRESULT ICClose(HIC hic)
{
    std::optional<std::shared_ptr<platform::compression::CodecSession>> session =
        platform::compression::Handles().Remove(reinterpret_cast<uintptr_t>(hic));
    if (!session) {
        return ICERR_BADHANDLE;
    }
    (*session)->Close();
    return ICERR_OK;
}

LRESULT ICSendMessage(HIC hic, UINT msg, DWORD_PTR dw1, DWORD_PTR dw2)
{
    std::shared_ptr<platform::compression::CodecSession> session = platform::compression::Find(hic);
    if (!session) {
        return ICERR_BADHANDLE;
    }
    // The session messages belong to ICOpen and ICClose: sent by hand, a DRV_CLOSE would free the
    // codec's instance while the handle still refers to it.
    if (msg >= DRV_LOAD && msg <= DRV_FREE) {
        return ICERR_UNSUPPORTED;
    }
    return session->Send(msg, static_cast<LPARAM>(dw1), static_cast<LPARAM>(dw2));
}

HIC ICLocate(DWORD fccType, DWORD fccHandler, LPBITMAPINFOHEADER lpbiIn, LPBITMAPINFOHEADER lpbiOut, WORD wFlags)
{
    if (!lpbiIn || !platform::compression::IsDecompressMode(wFlags)) {
        return nullptr;
    }
    std::vector<CodecEntry> candidates;
    try {
        candidates = CodecRegistry::Instance().Candidates(fccType, fccHandler);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (const CodecEntry& codec : candidates) {
        HIC hic = platform::compression::OpenCodec(codec, wFlags);
        if (!hic) {
            continue;
        }
        if (ICDecompressQuery(hic, lpbiIn, lpbiOut) == ICERR_OK) {
            return hic;
        }
        ICClose(hic);
    }
    return nullptr;
}

DWORD ICDecompress(HIC hic, DWORD dwFlags, LPBITMAPINFOHEADER lpbiFormat, LPVOID lpData, LPBITMAPINFOHEADER lpbi,
                   LPVOID lpBits)
{
    ICDECOMPRESS frame {};
    frame.dwFlags = dwFlags;
    frame.lpbiInput = lpbiFormat;
    frame.lpInput = lpData;
    frame.lpbiOutput = lpbi;
    frame.lpOutput = lpBits;
    return static_cast<DWORD>(
        ICSendMessage(hic, ICM_DECOMPRESS, reinterpret_cast<DWORD_PTR>(&frame), sizeof(ICDECOMPRESS)));
}

BOOL ICInstall(DWORD fccType, DWORD fccHandler, LPARAM lParam, LPSTR, UINT wFlags)
{
    // Codecs come only as functions here: there are no driver modules to load by name.
    if ((wFlags & (ICINSTALL_FUNCTION | ICINSTALL_DRIVER | ICINSTALL_HDRV)) != ICINSTALL_FUNCTION || lParam == 0) {
        return FALSE;
    }
    try {
        return CodecRegistry::Instance().Install({fccType, fccHandler, reinterpret_cast<DRIVERPROC>(lParam)}) ? TRUE
                                                                                                              : FALSE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

BOOL ICRemove(DWORD fccType, DWORD fccHandler, UINT)
{
    return CodecRegistry::Instance().Remove(fccType, fccHandler) ? TRUE : FALSE;
}
