#include "engine/format_resize.h"

#include <limits>

namespace framelynx {

namespace {

constexpr uint64_t kMaxByteCount = std::numeric_limits<uint32_t>::max();

// RowStride(width x bits) x height when both are not negative and every count fits 32 bits.
bool ImageBytes(int64_t width, int64_t height, uint64_t bits, DWORD& bytes)
{
    if (width < 0 || height < 0)
        return false;
    const uint64_t rowBits = static_cast<uint64_t>(width) * bits;
    if (bits != 0 && rowBits / bits != static_cast<uint64_t>(width))
        return false;
    if (rowBits > kMaxByteCount - 31)
        return false;
    const uint64_t total = RowStride(rowBits) * static_cast<uint64_t>(height);
    if (total > kMaxByteCount)
        return false;
    bytes = static_cast<DWORD>(total);
    return true;
}

}  // namespace

ResizedFormat ResizeFormat(const BITMAPINFOHEADER& driverFormat, int32_t width, int32_t height)
{
    ResizedFormat resized;
    // A product of 0 has no depth. The bit count is taken in 64 bits so that a large image does
    // not wrap.
    const uint32_t pixels = static_cast<uint32_t>(driverFormat.biWidth) * static_cast<uint32_t>(driverFormat.biHeight);
    if (pixels == 0) {
        resized.failure = CaptureFailure::NoDepth;
        return resized;
    }
    const uint64_t depth = static_cast<uint64_t>(driverFormat.biSizeImage) * 8 / pixels;
    DWORD imageBytes = 0;
    DWORD outputBytes = 0;
    if (!ImageBytes(width, height, depth, imageBytes) ||
        (driverFormat.biCompression != BI_RGB && !ImageBytes(width, height, driverFormat.biBitCount, outputBytes))) {
        resized.failure = CaptureFailure::SizeOutOfRange;
        return resized;
    }
    resized.depth = static_cast<uint32_t>(depth);
    resized.imageBytes = imageBytes;
    resized.outputBytes = outputBytes;
    return resized;
}

}  // namespace framelynx
