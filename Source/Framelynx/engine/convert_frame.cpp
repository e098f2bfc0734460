// ConvertFrame: validation and the plane loop around the row kernels.
#include "engine/convert_frame.h"

#include <array>
#include <bit>

namespace framelynx {

namespace {

constexpr uint64_t kDestinationPixelBytes = 4;  // B, G, R, X
constexpr uint32_t kIndexes = 256;              // an 8-bit index reaches this many table entries

// The numbers of a picture that the conversion works with, in 64 bits so that no product wraps.
struct Plane {
    uint32_t depth = 0;
    uint64_t width = 0;  // 0 when biWidth is not positive: no columns
    uint64_t rows = 0;
    uint64_t pixelBytes = 0;
    uint64_t stride = 0;  // RowStride(w x depth)
};

Plane PlaneOf(const BITMAPINFOHEADER& header)
{
    Plane plane;
    plane.depth = header.biBitCount;
    plane.width = header.biWidth > 0 ? static_cast<uint64_t>(header.biWidth) : 0;
    int64_t height = header.biHeight;
    plane.rows = static_cast<uint64_t>(height < 0 ? -height : height);
    plane.pixelBytes = plane.depth / 8;
    plane.stride = ((plane.width * plane.depth + 31) >> 5) << 2;
    return plane;
}

bool Convertible(const Plane& plane)
{
    return plane.depth % 8 == 0;
}

// Calls `row(source, destination, pixels)` for each row, or once for the whole picture when the
// rows follow each other without padding.
template <typename Row>
void ForEachRow(const Plane& plane, const BYTE* data, BYTE* destination, Row&& row)
{
    uint64_t width = plane.width;
    uint64_t rows = plane.rows;
    if (plane.stride == width * plane.pixelBytes) {
        width *= rows;
        rows = 1;
    }
    for (uint64_t r = 0; r < rows; ++r)
        row(data + r * plane.stride, destination + r * width * kDestinationPixelBytes, static_cast<size_t>(width));
}

// The 8-bit lookup table: B, G, R, 0 for each index; black beyond the entries given.
std::array<uint32_t, kIndexes> LookupTable(ColourTable table)
{
    std::array<uint32_t, kIndexes> lookup {};
    uint32_t count = table.entries ? (table.count < kIndexes ? table.count : kIndexes) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const RGBQUAD& entry = table.entries[i];
        lookup[i] = std::bit_cast<uint32_t>(std::array<uint8_t, 4> {entry.rgbBlue, entry.rgbGreen, entry.rgbRed, 0});
    }
    return lookup;
}

}  // namespace

uint64_t FrameSourceBytes(const BITMAPINFOHEADER& header)
{
    Plane plane = PlaneOf(header);
    if (!Convertible(plane) || plane.rows == 0 || plane.width == 0)
        return 0;
    // The 16-bit rule reads a whole word even for pixels closer together (a depth of 0).
    uint64_t lastPixel = plane.pixelBytes;
    if (plane.depth != 8 && plane.depth != 24 && plane.depth != 32 && lastPixel < 2)
        lastPixel = 2;
    return (plane.rows - 1) * plane.stride + (plane.width - 1) * plane.pixelBytes + lastPixel;
}

uint64_t FrameDestinationBytes(const BITMAPINFOHEADER& header)
{
    Plane plane = PlaneOf(header);
    return Convertible(plane) ? plane.width * plane.rows * kDestinationPixelBytes : 0;
}

int ConvertFrameWith(const RowKernels& kernels, const BITMAPINFOHEADER* header, const BYTE* data, BYTE* destination,
                     ColourTable table)
{
    if (!header || !data || !destination)
        return 0;
    Plane plane = PlaneOf(*header);
    if (!Convertible(plane))
        return 0;
    if (plane.rows == 0 || plane.width == 0)
        return 1;

    switch (plane.depth) {
    case 8: {
        std::array<uint32_t, kIndexes> lookup = LookupTable(table);
        ForEachRow(plane, data, destination,
                   [&](const BYTE* src, BYTE* dst, size_t width) { kernels.pal8(src, dst, lookup.data(), width); });
        break;
    }
    case 16:
        ForEachRow(plane, data, destination, kernels.rgb555);
        break;
    case 24:
        ForEachRow(plane, data, destination, kernels.rgb24);
        break;
    case 32:
        ForEachRow(plane, data, destination, kernels.rgb32);
        break;
    default:
        ForEachRow(plane, data, destination, [&](const BYTE* src, BYTE* dst, size_t width) {
            RGB555StepToBGRXRow_C(src, dst, width, static_cast<size_t>(plane.pixelBytes));
        });
        break;
    }
    return 1;
}

int ConvertFrame(const BITMAPINFOHEADER* header, const BYTE* data, BYTE* destination, ColourTable table)
{
    return ConvertFrameWith(ActiveRowKernels(), header, data, destination, table);
}

}  // namespace framelynx
