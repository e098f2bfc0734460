// InvalidateRect, UpdateWindow, BeginPaint, EndPaint, GetDC, ReleaseDC and SetDIBitsToDevice.
//
// A window's device context is the window's own handle value: drawing through it goes to the
// display back end, which shows the pixels in the window's widget. Headless these calls succeed
// and draw nothing, so that code which paints runs the same way without a screen.
#include <algorithm>
#include <cstring>
#include <vector>

#include "window/display_notify.h"
#include "kernel/kernel.h"

using namespace platform;
using namespace platform::window;

namespace {

bool IsLiveWindow(HWND hwnd)
{
    auto state = LockState();
    return state->windows.Find(hwnd) != nullptr;
}

HWND WindowOfDc(HDC dc)
{
    return reinterpret_cast<HWND>(dc);
}

}  // namespace

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    (void)rect, (void)erase;
    if (!IsLiveWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (DisplayBackend* backend = CurrentDisplayBackend())
        backend->Invalidate(hwnd);
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
    if (!IsLiveWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (DisplayBackend* backend = CurrentDisplayBackend())
        backend->Update(hwnd);
    return TRUE;
}

HDC GetDC(HWND hwnd)
{
    if (!IsLiveWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return reinterpret_cast<HDC>(hwnd);
}

int ReleaseDC(HWND hwnd, HDC dc)
{
    return dc && WindowOfDc(dc) == hwnd ? 1 : 0;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    RECT client {};
    if (!paint || !GetClientRect(hwnd, &client)) {
        SetLastError(paint ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::memset(paint, 0, sizeof *paint);
    paint->hdc = reinterpret_cast<HDC>(hwnd);
    paint->rcPaint = client;
    return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
    return paint && WindowOfDc(paint->hdc) == hwnd ? TRUE : FALSE;
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT colorUse)
{
    const HWND hwnd = WindowOfDc(dc);
    if (!bits || !info || colorUse != DIB_RGB_COLORS || info->bmiHeader.biBitCount != 32 ||
        info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biWidth <= 0 || !IsLiveWindow(hwnd)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const LONG bitmapWidth = info->bmiHeader.biWidth;
    const bool bottomUp = info->bmiHeader.biHeight > 0;
    const LONG bitmapHeight = bottomUp ? info->bmiHeader.biHeight : -info->bmiHeader.biHeight;
    // The rows given are startScan .. startScan + lines - 1 of the bitmap, counted from its bottom
    // line for a bottom-up bitmap; the source rectangle is clipped to them and to the bitmap.
    const LONG left = std::max<LONG>(xSrc, 0);
    const LONG right = std::min<LONG>(xSrc + static_cast<LONG>(width), bitmapWidth);
    const LONG top = std::max<LONG>(ySrc, 0);
    const LONG bottom = std::min<LONG>(ySrc + static_cast<LONG>(height), bitmapHeight);
    DisplayBackend* backend = CurrentDisplayBackend();
    if (!backend || right <= left || bottom <= top)
        return static_cast<int>(lines);
    const ptrdiff_t stride = static_cast<ptrdiff_t>(bitmapWidth) * 4;
    const auto* base = static_cast<const unsigned char*>(bits);
    // Rows as they lie in memory, relative to the first row given.
    auto rowAt = [&](LONG pictureRow) -> const unsigned char* {
        const LONG memoryRow = bottomUp ? bitmapHeight - 1 - pictureRow : pictureRow;
        const LONG given = memoryRow - static_cast<LONG>(startScan);
        if (given < 0 || given >= static_cast<LONG>(lines))
            return nullptr;
        return base + given * stride + left * 4;
    };
    const int outWidth = static_cast<int>(right - left);
    const int outHeight = static_cast<int>(bottom - top);
    if (!bottomUp && startScan == 0 && lines >= static_cast<UINT>(bottom)) {
        // Top-down and complete: the rows go out as they are.
        backend->PutImage(hwnd, xDest, yDest, outWidth, outHeight, rowAt(top), stride);
        return static_cast<int>(lines);
    }
    std::vector<unsigned char> flipped(static_cast<size_t>(outWidth) * 4 * outHeight, 0);
    for (LONG row = top; row < bottom; ++row)
        if (const unsigned char* source = rowAt(row))
            std::memcpy(flipped.data() + static_cast<size_t>(row - top) * outWidth * 4, source,
                        static_cast<size_t>(outWidth) * 4);
    backend->PutImage(hwnd, xDest, yDest, outWidth, outHeight, flipped.data(), static_cast<ptrdiff_t>(outWidth) * 4);
    return static_cast<int>(lines);
}
