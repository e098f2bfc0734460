/*
 * Answers format questions for the six virtual camera kinds from one table of facts indexed by
 * CameraKind: name, compression and bit count. AcceptsFormat decides whether an offered BITMAPINFO
 * fits a kind. AcceptedHeader completes the header a camera keeps, and MakeFormatBlock turns that
 * header into the bytes handed back to callers, adding the colour table for the 8-bit kind.
 * DefaultHeader runs the same completion on a 640 x 480 header, so a fresh camera and one given a
 * format hold headers built the same way.
 */
#include "capture/video_format.h"

#include <array>
#include <cstring>

#include "capture/test_pattern.h"

namespace platform::capture {

namespace {

struct KindFacts {
    std::string_view name;
    DWORD compression;
    WORD bitCount;
};

// Entries follow the order of the CameraKind enumerators, because Facts and CameraKindFromName
// convert between index and kind by a plain cast.
constexpr std::array<KindFacts, kCameraKindCount> kKinds {{
    {"rgb24", BI_RGB, 24},
    {"rgb555", BI_RGB, 16},
    {"rgb32", BI_RGB, 32},
    {"pal8", BI_RGB, 8},
    {"yuy2", kFourccYuy2, 16},
    {"mjpeg", kFourccMjpg, 24},
}};

// Precondition: kind is one of the six enumerators, since the value is used directly as the table
// index.
constexpr const KindFacts& Facts(CameraKind kind)
{
    return kKinds[static_cast<size_t>(kind)];
}

constexpr bool InRange(int64_t value)
{
    return value >= kMinDimension && value <= kMaxDimension;
}

constexpr LONG Magnitude(LONG height)
{
    return height < 0 ? -height : height;
}

}  // namespace

std::string_view CameraKindName(CameraKind kind)
{
    return Facts(kind).name;
}

// Exact, case-sensitive comparison against the table names; a name matching none gives nothing.
std::optional<CameraKind> CameraKindFromName(std::string_view name)
{
    for (size_t i = 0; i < kKinds.size(); ++i)
        if (kKinds[i].name == name)
            return static_cast<CameraKind>(i);
    return std::nullopt;
}

// BI_BITFIELDS carries three DWORD masks (12 bytes). Only BI_RGB at 8 bits or fewer has a palette,
// of biClrUsed entries, or 2^bitCount when that is 0: 8 bits with biClrUsed 0 gives 256 x 4 = 1024
// bytes.
size_t ColourTableBytes(const BITMAPINFOHEADER& header)
{
    if (header.biCompression == BI_BITFIELDS)
        return 3 * sizeof(DWORD);
    if (header.biCompression != BI_RGB || header.biBitCount > 8)
        return 0;
    const size_t entries = header.biClrUsed != 0 ? header.biClrUsed : size_t {1} << header.biBitCount;
    return entries * sizeof(RGBQUAD);
}

// The sign of the height only chooses row order, so its magnitude counts the rows. YUY2 at 640 x
// 480 needs 640 x 2 x 480 = 614400 bytes, and MJPEG reserves 3 bytes a pixel (921600) as a bound
// for the compressed frame.
size_t RequiredImageBytes(CameraKind kind, LONG width, LONG height)
{
    const auto rows = static_cast<size_t>(Magnitude(height));
    const auto pixels = static_cast<size_t>(width);
    switch (kind) {
    case CameraKind::Yuy2:
        return pixels * 2 * rows;
    case CameraKind::Mjpeg:
        return pixels * 3 * rows;
    default:
        return RowStride(width, Facts(kind).bitCount) * rows;
    }
}

BITMAPINFOHEADER DefaultHeader(CameraKind kind)
{
    return AcceptedHeader(kind,
                          BitmapHeader(kDefaultWidth, kDefaultHeight, Facts(kind).bitCount, Facts(kind).compression));
}

FormatBlock DefaultFormatBlock(CameraKind kind)
{
    return MakeFormatBlock(kind, DefaultHeader(kind));
}

// The size test comes first so that bmiHeader is never read beyond the block.
bool AcceptsFormat(CameraKind kind, const BITMAPINFO* block, size_t size)
{
    if (!block || size < sizeof(BITMAPINFOHEADER))
        return false;
    const BITMAPINFOHEADER& h = block->bmiHeader;
    const KindFacts& facts = Facts(kind);
    if (h.biSize != sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != facts.compression ||
        h.biBitCount != facts.bitCount)
        return false;
    const bool rgb = facts.compression == BI_RGB;
    // The height is negated as int64_t so that even the most negative LONG has a representable
    // magnitude; a height of -480 passes only for the BI_RGB kinds.
    if (!InRange(h.biWidth) || !(InRange(h.biHeight) || (rgb && InRange(-static_cast<int64_t>(h.biHeight)))))
        return false;
    // YUY2 packs two pixels into four bytes, so its width must be even; the same rule is applied
    // to MJPEG.
    if (!rgb && h.biWidth % 2 != 0)
        return false;
    // RequiredImageBytes uses |height|, so a top-down RGB header is measured like a bottom-up one
    // of the same size.
    if (h.biSizeImage != 0 &&
        (h.biSizeImage < RequiredImageBytes(kind, h.biWidth, h.biHeight) || h.biSizeImage > kMaxFrameBytes))
        return false;
    // For the 8-bit kind the block must also hold the colour table: with biClrUsed 0 or 256 that
    // is 1024 bytes, so size must reach 40 + 1024 = 1064.
    if (kind == CameraKind::Pal8 &&
        ((h.biClrUsed != 0 && h.biClrUsed != kPaletteEntries) || size < sizeof(BITMAPINFOHEADER) + ColourTableBytes(h)))
        return false;
    return true;
}

BITMAPINFOHEADER AcceptedHeader(CameraKind kind, const BITMAPINFOHEADER& offered)
{
    BITMAPINFOHEADER header = offered;
    // An offered 0 leaves the size to the camera, so the exact need is stored, and FrameSize then
    // reports it.
    if (header.biSizeImage == 0)
        header.biSizeImage = static_cast<DWORD>(RequiredImageBytes(kind, header.biWidth, header.biHeight));
    if (kind == CameraKind::Pal8)
        header.biClrUsed = kPaletteEntries;
    return header;
}

// The block is the 40-byte header, followed for the 8-bit kind by the bytes of CameraPalette.
FormatBlock MakeFormatBlock(CameraKind kind, const BITMAPINFOHEADER& header)
{
    FormatBlock block(sizeof(header));
    std::memcpy(block.data(), &header, sizeof(header));
    if (kind == CameraKind::Pal8) {
        const auto& palette = CameraPalette();
        block.resize(sizeof(header) + sizeof(palette));
        std::memcpy(block.data() + sizeof(header), palette.data(), sizeof(palette));
    }
    return block;
}

}  // namespace platform::capture
