// The compression manager's platform functions: codec lookup, the open-handle table and message
// delivery. See compression.h for the model.
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "compression/codec_registry.h"
#include "compression/codec_session.h"
#include "compression/compression.h"
#include "compression/handle_table.h"

namespace platform::compression {

namespace {

// Starts a session of `codec` and enters it in the handle table; NULL when the codec refuses.
[[nodiscard]] HIC OpenCodec(const CodecEntry& codec, UINT mode)
{
    HandleTable& table = HandleTable::Instance();
    HIC hic = table.Reserve();
    std::unique_ptr<CodecSession> opened = CodecSession::Open(codec, mode, reinterpret_cast<HDRVR>(hic));
    if (!opened) {
        return nullptr;
    }
    std::shared_ptr<CodecSession> session;
    try {
        session = std::move(opened);
        table.Insert(hic, session);
    } catch (const std::bad_alloc&) {
        // Out of memory for the table entry: the driver session must still end properly.
        (session ? *session : *opened).Close();
        return nullptr;
    }
    return hic;
}

[[nodiscard]] bool IsDecompressMode(UINT mode)
{
    return mode == ICMODE_DECOMPRESS || mode == ICMODE_FASTDECOMPRESS;
}

}  // namespace

}  // namespace platform::compression

using platform::compression::CodecEntry;
using platform::compression::CodecRegistry;
using platform::compression::HandleTable;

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
    std::shared_ptr<platform::compression::CodecSession> session = HandleTable::Instance().Take(hic);
    if (!session) {
        return ICERR_BADHANDLE;
    }
    session->Close();
    return ICERR_OK;
}

LRESULT ICSendMessage(HIC hic, UINT msg, DWORD_PTR dw1, DWORD_PTR dw2)
{
    std::shared_ptr<platform::compression::CodecSession> session = HandleTable::Instance().Find(hic);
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
