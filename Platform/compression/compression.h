// The compression manager: finds, opens and drives codecs that turn a compressed or packed video
// frame into a BI_RGB picture.
//
// A codec is a driver procedure (DRIVERPROC) registered under a type ('vidc') and a handler
// four-character code. The process knows the built-in codecs (MJPG, YUY2, UYVY) and those
// installed with ICInstall; installed ones are tried first. ICOpen starts a driver session
// (DRV_LOAD, DRV_ENABLE, DRV_OPEN) and gives back an HIC; ICClose ends it (DRV_CLOSE, DRV_DISABLE,
// DRV_FREE). Every handle is a session of its own, so the codec sees this whole sequence once per
// handle. Four-character codes of types and handlers are compared without regard to case.
//
// Threads: any thread may open, use and close handles; the table of open handles is shared and
// locked. One handle is meant to be used by one thread at a time; calls on the same handle from
// several threads are serialised, and a handle closed by another thread answers ICERR_BADHANDLE
// from then on. Driver procedures run without any manager lock held, so a codec may itself call
// the manager.
//
// Ownership: the caller owns each HIC it gets and closes it with ICClose. Bitmap headers and frame
// buffers passed in stay the caller's; a decoder writes only inside the output picture, whose size
// is the row stride (rows padded to 4 bytes) times the number of rows.
#pragma once

#include "base/bitmap.h"
#include "base/types.h"

PLATFORM_DECLARE_HANDLE(HIC);

// Driver entry point of a codec.
using DRIVERPROC = LRESULT (*)(DWORD_PTR dwDriverId, HDRVR hdrvr, UINT msg, LPARAM lParam1, LPARAM lParam2);

constexpr DWORD ICTYPE_VIDEO = mmioFOURCC('v', 'i', 'd', 'c');
static_assert(ICTYPE_VIDEO == 0x63646976, "ICTYPE_VIDEO is 'vidc'");

// Modes of ICOpen and ICLocate.
constexpr UINT ICMODE_COMPRESS = 1;
constexpr UINT ICMODE_DECOMPRESS = 2;
constexpr UINT ICMODE_FASTDECOMPRESS = 3;
constexpr UINT ICMODE_QUERY = 4;
constexpr UINT ICMODE_FASTCOMPRESS = 5;
constexpr UINT ICMODE_DRAW = 8;

// Driver messages: the session sequence, then the codec messages from DRV_USER on.
constexpr UINT DRV_LOAD = 0x0001;
constexpr UINT DRV_ENABLE = 0x0002;
constexpr UINT DRV_OPEN = 0x0003;
constexpr UINT DRV_CLOSE = 0x0004;
constexpr UINT DRV_DISABLE = 0x0005;
constexpr UINT DRV_FREE = 0x0006;
constexpr UINT DRV_USER = 0x4000;

constexpr UINT ICM_USER = DRV_USER;
constexpr UINT ICM_COMPRESS_QUERY = ICM_USER + 6;
constexpr UINT ICM_COMPRESS = ICM_USER + 8;
constexpr UINT ICM_DECOMPRESS_GET_FORMAT = ICM_USER + 10;
constexpr UINT ICM_DECOMPRESS_QUERY = ICM_USER + 11;
constexpr UINT ICM_DECOMPRESS_BEGIN = ICM_USER + 12;
constexpr UINT ICM_DECOMPRESS = ICM_USER + 13;
constexpr UINT ICM_DECOMPRESS_END = ICM_USER + 14;
constexpr UINT ICM_DECOMPRESSEX_BEGIN = ICM_USER + 60;
constexpr UINT ICM_DECOMPRESSEX_QUERY = ICM_USER + 61;
constexpr UINT ICM_DECOMPRESSEX = ICM_USER + 62;
static_assert(ICM_DECOMPRESS_GET_FORMAT == 0x400A && ICM_DECOMPRESS_END == 0x400E && ICM_DECOMPRESSEX == 0x403E,
              "codec message numbers");

// Results of codec messages. They are 32-bit values, so that they compare equal to the DWORD that
// ICDecompress returns as well as to the LRESULT of ICSendMessage.
constexpr LONG ICERR_OK = 0;
constexpr LONG ICERR_UNSUPPORTED = -1;
constexpr LONG ICERR_BADFORMAT = -2;
constexpr LONG ICERR_MEMORY = -3;
constexpr LONG ICERR_INTERNAL = -4;
constexpr LONG ICERR_BADFLAGS = -5;
constexpr LONG ICERR_BADPARAM = -6;
constexpr LONG ICERR_BADSIZE = -7;
constexpr LONG ICERR_BADHANDLE = -8;
constexpr LONG ICERR_ERROR = -100;

// ICDECOMPRESS::dwFlags.
constexpr DWORD ICDECOMPRESS_HURRYUP = 0x80000000;
constexpr DWORD ICDECOMPRESS_UPDATE = 0x40000000;
constexpr DWORD ICDECOMPRESS_PREROLL = 0x20000000;
constexpr DWORD ICDECOMPRESS_NULLFRAME = 0x10000000;
constexpr DWORD ICDECOMPRESS_NOTKEYFRAME = 0x08000000;

// ICInstall flags: what lParam is.
constexpr UINT ICINSTALL_FUNCTION = 0x0001;
constexpr UINT ICINSTALL_DRIVER = 0x0002;
constexpr UINT ICINSTALL_HDRV = 0x0004;
constexpr UINT ICINSTALL_UNICODE = 0x8000;

// lParam1 of ICM_DECOMPRESS (lParam2 is its size).
struct ICDECOMPRESS {
    DWORD dwFlags;
    LPBITMAPINFOHEADER lpbiInput;
    LPVOID lpInput;
    LPBITMAPINFOHEADER lpbiOutput;
    LPVOID lpOutput;
    DWORD ckid;
};
static_assert(sizeof(ICDECOMPRESS) == 48, "ICDECOMPRESS is 48 bytes");
static_assert(offsetof(ICDECOMPRESS, lpbiInput) == 8 && offsetof(ICDECOMPRESS, lpOutput) == 32 &&
                  offsetof(ICDECOMPRESS, ckid) == 40,
              "ICDECOMPRESS field offsets");

// lParam2 of DRV_OPEN: which codec is opened, and for what.
struct ICOPEN {
    DWORD dwSize;
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwVersion;
    DWORD dwFlags;  // ICMODE_*
    LRESULT dwError;
    LPVOID pV1Reserved;
    LPVOID pV2Reserved;
    DWORD dnDevNode;
};
static_assert(sizeof(ICOPEN) == 56, "ICOPEN is 56 bytes");
static_assert(offsetof(ICOPEN, dwFlags) == 16 && offsetof(ICOPEN, dwError) == 24 &&
                  offsetof(ICOPEN, pV2Reserved) == 40 && offsetof(ICOPEN, dnDevNode) == 48,
              "ICOPEN field offsets");

// Opens the codec registered as (fccType, fccHandler); NULL when there is none or it refuses.
PLATFORM_API HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT wMode);

// Ends the codec session. ICERR_OK, or ICERR_BADHANDLE for a handle that is not open.
PLATFORM_API LRESULT ICClose(HIC hic);

// Passes a message to the codec and returns its answer; ICERR_BADHANDLE for a handle that is not
// open. The session messages DRV_LOAD ... DRV_FREE are reserved to ICOpen and ICClose
// (ICERR_UNSUPPORTED).
PLATFORM_API LRESULT ICSendMessage(HIC hic, UINT msg, DWORD_PTR dw1, DWORD_PTR dw2);

// Opens the first codec of the type that decompresses lpbiIn (to lpbiOut, when given) in the mode
// wFlags (ICMODE_DECOMPRESS or ICMODE_FASTDECOMPRESS): codecs named fccHandler first, then the
// others. NULL when none does.
PLATFORM_API HIC ICLocate(DWORD fccType, DWORD fccHandler, LPBITMAPINFOHEADER lpbiIn, LPBITMAPINFOHEADER lpbiOut,
                          WORD wFlags);

// Decompresses one frame (ICM_DECOMPRESS). ICERR_OK when lpBits holds the picture.
PLATFORM_API DWORD ICDecompress(HIC hic, DWORD dwFlags, LPBITMAPINFOHEADER lpbiFormat, LPVOID lpData,
                                LPBITMAPINFOHEADER lpbi, LPVOID lpBits);

// Installs a codec for this process. Only ICINSTALL_FUNCTION is supported: lParam is its DRIVERPROC.
// TRUE on success; FALSE for other kinds, a null procedure, or a type and handler already installed.
PLATFORM_API BOOL ICInstall(DWORD fccType, DWORD fccHandler, LPARAM lParam, LPSTR szDesc, UINT wFlags);

// Removes a codec installed with ICInstall; open handles of it stay usable. FALSE when none is.
PLATFORM_API BOOL ICRemove(DWORD fccType, DWORD fccHandler, UINT wFlags);

// The platform's shorthands for the decompression messages.
inline LRESULT ICDecompressQuery(HIC hic, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out)
{
    return ICSendMessage(hic, ICM_DECOMPRESS_QUERY, reinterpret_cast<DWORD_PTR>(in), reinterpret_cast<DWORD_PTR>(out));
}
inline LRESULT ICDecompressGetFormat(HIC hic, const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out)
{
    return ICSendMessage(hic, ICM_DECOMPRESS_GET_FORMAT, reinterpret_cast<DWORD_PTR>(in),
                         reinterpret_cast<DWORD_PTR>(out));
}
inline LRESULT ICDecompressBegin(HIC hic, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out)
{
    return ICSendMessage(hic, ICM_DECOMPRESS_BEGIN, reinterpret_cast<DWORD_PTR>(in), reinterpret_cast<DWORD_PTR>(out));
}
inline LRESULT ICDecompressEnd(HIC hic)
{
    return ICSendMessage(hic, ICM_DECOMPRESS_END, 0, 0);
}
