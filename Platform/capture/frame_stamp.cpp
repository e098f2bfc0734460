/*
 * Reads the frame number stamped into one row of a captured picture, in several pixel layouts.
 * ReadFrameStamp checks the header and the row and then dispatches on the compression.
 * Uncompressed RGB goes by bit depth, packed YUV by the byte that holds luma, and MJPEG is first
 * decoded to BGR. Every path ends in ReadStamp, which samples the centre of each of kStampBits
 * equal cells across the row. It builds the value most significant bit first, each bit set when
 * that centre's luma reaches the threshold.
 */
#include "capture/frame_stamp.h"

#include <cstring>
#include <vector>

#include "compression/jpeg.h"
#include "capture/pixel_rows.h"
#include "capture/video_format.h"

namespace platform::capture {

namespace {

// A cell reads as white when the luma at its centre is at least this: midway between black and
// white in full range (0, 255) and in limited range (16, 235) alike.
constexpr uint8_t kWhiteThreshold = 128;

// Fails when StampCellWidth gives 0 for this width. With a cell of 8, bit 0 is sampled at x 4 and
// bit 1 at x 12.
template <typename LumaAt>
std::optional<uint32_t> ReadStamp(LONG width, LumaAt lumaAt)
{
    const LONG cell = StampCellWidth(width);
    if (cell == 0)
        return std::nullopt;
    uint32_t value = 0;
    for (int bit = 0; bit < kStampBits; ++bit)
        value = value << 1 | (lumaAt(bit * cell + cell / 2) >= kWhiteThreshold ? 1u : 0u);
    return value;
}

std::optional<uint32_t> ReadRgbStamp(const BITMAPINFO& format, const uint8_t* frame, size_t size, size_t rows, int row)
{
    const BITMAPINFOHEADER& h = format.bmiHeader;
    const size_t stride = RowStride(h.biWidth, h.biBitCount);
    // The whole frame must fit in size, not just this row, so any row below rows is in bounds.
    if (size < stride * rows)
        return std::nullopt;
    const uint8_t* line = frame + stride * static_cast<size_t>(row);
    switch (h.biBitCount) {
    case 8: {
        // The palette length is biClrUsed when that is set and below 256, otherwise 256; the
        // colour table sits right after the header.
        const size_t entries = h.biClrUsed != 0 && h.biClrUsed < 256 ? h.biClrUsed : 256;
        const auto* table = reinterpret_cast<const uint8_t*>(&format) + sizeof(BITMAPINFOHEADER);
        bool valid = true;
        auto stamp = ReadStamp(h.biWidth, [&](LONG x) -> uint8_t {
            // An index past the palette makes the whole stamp unreadable instead of reading beyond
            // the table.
            if (line[x] >= entries) {
                valid = false;
                return 0;
            }
            RGBQUAD colour;
            std::memcpy(&colour, table + line[x] * sizeof(RGBQUAD), sizeof(colour));
            return Luma(colour.rgbRed, colour.rgbGreen, colour.rgbBlue);
        });
        return valid ? stamp : std::nullopt;
    }
    case 16:
        return ReadStamp(h.biWidth, [&](LONG x) {
            // 16-bit pixels are read little-endian as 5-5-5 with red in the high bits, each
            // channel widened by a left shift of 3.
            const unsigned word = line[2 * x] | line[2 * x + 1] << 8;
            return Luma(static_cast<uint8_t>((word >> 10 & 31) << 3), static_cast<uint8_t>((word >> 5 & 31) << 3),
                        static_cast<uint8_t>((word & 31) << 3));
        });
    case 24:
    case 32:
        // 24- and 32-bit pixels share the BGR reader with 3- or 4-byte steps.
        return ReadBgrRowStamp(line, h.biWidth, h.biBitCount / 8u);
    default:
        return std::nullopt;
    }
}

std::optional<uint32_t> ReadPackedYuvStamp(LONG width, size_t lumaOffset, const uint8_t* frame, size_t size,
                                           size_t rows, int row)
{
    // Two bytes per pixel with no row padding; luma is at offset 0 for YUY2 and 1 for UYVY.
    const size_t stride = static_cast<size_t>(width) * 2;
    if (size < stride * rows)
        return std::nullopt;
    const uint8_t* line = frame + stride * static_cast<size_t>(row);
    return ReadStamp(width, [&](LONG x) { return line[2 * x + lumaOffset]; });
}

std::optional<uint32_t> ReadMjpegStamp(LONG width, LONG height, const uint8_t* frame, size_t size, int row)
{
    std::vector<uint8_t> bgr;
    // Decoding yields tightly packed BGR, 3 bytes per pixel, which the row offset below assumes.
    if (!compression::DecodeJpegToBgr(frame, size, width, height, bgr))
        return std::nullopt;
    return ReadBgrRowStamp(bgr.data() + static_cast<size_t>(width) * 3 * static_cast<size_t>(row), width);
}

}  // namespace

std::optional<uint32_t> ReadFrameStamp(const BITMAPINFO& format, const uint8_t* frame, size_t size, int row)
{
    const BITMAPINFOHEADER& h = format.bmiHeader;
    // Heights of either sign are accepted up to kMaxDimension; the sign is dropped and row counts
    // lines in memory order.
    if (!frame || h.biWidth <= 0 || h.biWidth > kMaxDimension || h.biHeight == 0 || h.biHeight < -kMaxDimension ||
        h.biHeight > kMaxDimension)
        return std::nullopt;
    const LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (row < 0 || row >= height)
        return std::nullopt;
    const auto rows = static_cast<size_t>(height);
    switch (h.biCompression) {
    case BI_RGB:
        return ReadRgbStamp(format, frame, size, rows, row);
    case kFourccYuy2:
        return ReadPackedYuvStamp(h.biWidth, 0, frame, size, rows, row);
    case kFourccUyvy:
        return ReadPackedYuvStamp(h.biWidth, 1, frame, size, rows, row);
    case kFourccMjpg:
        return ReadMjpegStamp(h.biWidth, height, frame, size, row);
    default:
        return std::nullopt;
    }
}

std::optional<uint32_t> ReadBgrRowStamp(const uint8_t* bgr, LONG width, size_t pixelBytes)
{
    // Fewer than 3 bytes per pixel cannot hold BGR.
    if (!bgr || width <= 0 || pixelBytes < 3)
        return std::nullopt;
    return ReadStamp(width, [&](LONG x) {
        const uint8_t* pixel = bgr + pixelBytes * static_cast<size_t>(x);
        // Bytes come in B, G, R order, so red is the third byte.
        return Luma(pixel[2], pixel[1], pixel[0]);
    });
}

}  // namespace platform::capture
