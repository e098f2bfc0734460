// Text conversion between code pages and UTF-16, and case-insensitive comparison of UTF-16 text.
//
// The platform's "ANSI" code page is UTF-8 here: CP_ACP, CP_OEMCP, CP_THREAD_ACP and CP_UTF8 all
// mean UTF-8, and no other code page exists. Ill-formed input becomes U+FFFD (one for each
// maximal ill-formed subsequence of UTF-8, one for each unpaired surrogate of UTF-16) unless
// MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS ask for failure instead.
//
// Sizes follow the platform: a length of -1 means "up to and including the terminating NUL" (the
// count returned then includes it); an output size of 0 asks for the size needed; an output too
// small fails with ERROR_INSUFFICIENT_BUFFER and leaves the buffer untouched. Failures return 0
// and set the thread's last error. The functions keep no state and may be called from any thread.
#pragma once

#include "base/errors.h"
#include "base/types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

// MultiByteToWideChar flags. The first three are accepted (and have nothing to do) for the
// ANSI code pages only, as the platform allows them only there.
constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_COMPOSITE = 0x00000002;
constexpr DWORD MB_USEGLYPHCHARS = 0x00000004;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

// WideCharToMultiByte flags. All but WC_ERR_INVALID_CHARS are accepted for the ANSI code pages only
// and change nothing: every character has a UTF-8 form.
constexpr DWORD WC_DISCARDNS = 0x00000010;
constexpr DWORD WC_SEPCHARS = 0x00000020;
constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// UTF-8 to UTF-16. Returns the number of code units written (or needed when wideSize is 0).
PLATFORM_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide, int wideSize);
// UTF-16 to UTF-8. Returns the number of bytes written (or needed when size is 0). For CP_UTF8,
// defaultChar and usedDefaultChar must be null; for the ANSI code pages *usedDefaultChar tells
// whether an unpaired surrogate was replaced.
PLATFORM_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR text, int size,
                                     LPCSTR defaultChar, LPBOOL usedDefaultChar);

// Compares two terminated strings ignoring case: -1, 0 or 1. Letters are folded to lower case for
// ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic; the folded code units are then compared
// in numeric order (so, unlike the platform's linguistic order, accented letters sort after "z").
// A null string sorts before every other string.
PLATFORM_API int lstrcmpiW(LPCWSTR first, LPCWSTR second);
