// InvalidateRect, UpdateWindow, BeginPaint, EndPaint, GetDC, ReleaseDC, SetDIBitsToDevice and
// StretchDIBits; and where a picture goes in a window with the black beside it (picture_place.h).
//
// A window's device context is the window's own handle value: drawing through it goes to the
// display back end, which shows the pixels in the window's widget. Headless these calls succeed
// and draw nothing, so that code which paints runs the same way without a screen.
#include <algorithm>
#include <cstring>

#include "kernel/kernel.h"
#include "libyuv/planar_functions.h"
#include "libyuv/scale_argb.h"
#include "window/display_notify.h"
#include "window/picture_place.h"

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
    const bool complete = !bottomUp && startScan == 0 && lines >= static_cast<UINT>(bottom);
    backend->PutPicture(hwnd, xDest, yDest, outWidth, outHeight, [&](unsigned char* out, ptrdiff_t outStride) {
        if (complete)  // top-down and whole: one copy of the rectangle
            return libyuv::ARGBCopy(rowAt(top), static_cast<int>(stride), out, static_cast<int>(outStride), outWidth,
                                    outHeight) == 0;
        // Row by row, the rows not given black.
        for (LONG row = top; row < bottom; ++row) {
            unsigned char* target = out + (row - top) * outStride;
            if (const unsigned char* source = rowAt(row))
                std::memcpy(target, source, static_cast<size_t>(outWidth) * 4);
            else
                std::memset(target, 0, static_cast<size_t>(outWidth) * 4);
        }
        return true;
    });
    return static_cast<int>(lines);
}

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    const HWND hwnd = WindowOfDc(dc);
    const BITMAPINFOHEADER* header = info ? &info->bmiHeader : nullptr;
    const bool valid = bits && header && usage == DIB_RGB_COLORS && rop == SRCCOPY && header->biBitCount == 32 &&
                       header->biCompression == BI_RGB && header->biWidth > 0 && header->biHeight != 0 &&
                       header->biHeight != INT32_MIN && destWidth > 0 && destHeight > 0 && srcWidth > 0 &&
                       srcHeight > 0 && xSrc >= 0 && ySrc >= 0 && int64_t {xSrc} + srcWidth <= header->biWidth;
    const bool bottomUp = valid && header->biHeight > 0;
    const LONG bitmapHeight = !valid ? 0 : bottomUp ? header->biHeight : -header->biHeight;
    if (!valid || int64_t {ySrc} + srcHeight > bitmapHeight || !IsLiveWindow(hwnd)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DisplayBackend* backend = CurrentDisplayBackend();
    if (!backend)
        return srcHeight;
    const ptrdiff_t stride = ptrdiff_t {header->biWidth} * 4;
    // The source rectangle's first row in memory; libyuv turns it upright when given a negative
    // height (bottom-up rows: the memory's first row is the rectangle's bottom line).
    const LONG firstMemoryRow = bottomUp ? bitmapHeight - ySrc - srcHeight : ySrc;
    const auto* source = static_cast<const uint8_t*>(bits) + firstMemoryRow * stride + ptrdiff_t {xSrc} * 4;
    const int sourceRows = bottomUp ? -srcHeight : srcHeight;
    // Copied or scaled straight into the rows the back end sends from.
    bool failed = false;
    backend->PutPicture(hwnd, xDest, yDest, destWidth, destHeight, [&](unsigned char* out, ptrdiff_t outStride) {
        failed = !ScalePicture(source, stride, srcWidth, sourceRows, out, outStride, destWidth, destHeight);
        return !failed;
    });
    if (failed) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return srcHeight;
}

namespace platform::window {

bool ScalePicture(const BYTE* source, ptrdiff_t stride, int width, int rows, BYTE* out, ptrdiff_t outStride,
                  int outWidth, int outHeight)
{
    const int height = rows < 0 ? -rows : rows;
    if (outWidth == width && outHeight == height)
        return libyuv::ARGBCopy(source, static_cast<int>(stride), out, static_cast<int>(outStride), width, rows) == 0;
    const libyuv::FilterMode filter = outHeight < height ? libyuv::kFilterLinear : libyuv::kFilterBilinear;
    return libyuv::ARGBScale(source, static_cast<int>(stride), width, rows, out, static_cast<int>(outStride), outWidth,
                             outHeight, filter) == 0;
}

RECT CentredRect(LONG width, LONG height, LONG clientWidth, LONG clientHeight)
{
    const LONG left = (clientWidth - width) / 2;
    const LONG top = (clientHeight - height) / 2;
    return RECT {left, top, left + width, top + height};
}

RECT FittedRect(LONG width, LONG height, LONG clientWidth, LONG clientHeight)
{
    if (width <= 0 || height <= 0 || clientWidth <= 0 || clientHeight <= 0)
        return RECT {0, 0, 0, 0};
    // The side whose scale is the smaller fills the client; the other is side * scale, rounded.
    const auto rounded = [](int64_t numerator, int64_t denominator, LONG most) {
        return static_cast<LONG>(std::clamp<int64_t>((2 * numerator + denominator) / (2 * denominator), 1, most));
    };
    if (int64_t {clientWidth} * height <= int64_t {clientHeight} * width)
        return CentredRect(clientWidth, rounded(int64_t {clientWidth} * height, width, clientHeight), clientWidth,
                           clientHeight);
    return CentredRect(rounded(int64_t {clientHeight} * width, height, clientWidth), clientHeight, clientWidth,
                       clientHeight);
}

void PaintBlack(HDC dc, const RECT& rect)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    static constexpr BYTE kBlack[4] = {0, 0, 0, 0};
    BITMAPINFO info {};
    info.bmiHeader = BitmapHeader(1, 1, 32);
    StretchDIBits(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 0, 0, 1, 1, kBlack, &info,
                  DIB_RGB_COLORS, SRCCOPY);
}

void PaintBlackAround(HDC dc, const RECT& client, const RECT& picture)
{
    // The picture's rectangle clipped to the client; empty when it lies outside.
    const LONG top = std::clamp(picture.top, client.top, client.bottom);
    const LONG bottom = std::clamp(picture.bottom, top, client.bottom);
    const LONG left = std::clamp(picture.left, client.left, client.right);
    const LONG right = std::clamp(picture.right, left, client.right);
    if (bottom == top || right == left) {
        PaintBlack(dc, client);
        return;
    }
    PaintBlack(dc, RECT {client.left, client.top, client.right, top});
    PaintBlack(dc, RECT {client.left, bottom, client.right, client.bottom});
    PaintBlack(dc, RECT {client.left, top, left, bottom});
    PaintBlack(dc, RECT {right, top, client.right, bottom});
}

void PaintPicture(HWND window, const RECT& client, const RECT& place, const BITMAPINFO& info, const void* bits,
                  bool background, RECT& painted)
{
    HDC dc = GetDC(window);
    if (!dc)
        return;
    if (background || std::memcmp(&place, &painted, sizeof place) != 0) {
        PaintBlackAround(dc, client, place);
        painted = place;
    }
    const LONG height = info.bmiHeader.biHeight < 0 ? -info.bmiHeader.biHeight : info.bmiHeader.biHeight;
    if (bits && place.right > place.left && place.bottom > place.top)
        StretchDIBits(dc, place.left, place.top, place.right - place.left, place.bottom - place.top, 0, 0,
                      info.bmiHeader.biWidth, height, bits, &info, DIB_RGB_COLORS, SRCCOPY);
    ReleaseDC(window, dc);
}

}  // namespace platform::window
