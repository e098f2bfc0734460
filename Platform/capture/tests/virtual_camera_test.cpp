// The virtual cameras: formats, the sizes they accept, frames with readable stamps, the picture
// that moves and changes with the source dialog, and concurrent use of one camera.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "capture/frame_stamp.h"
#include "capture/virtual_camera.h"

namespace platform::capture {
namespace {

// Points into the block's own bytes, so the pointer is usable only while that block is alive.
const BITMAPINFO* AsInfo(const FormatBlock& block)
{
    return reinterpret_cast<const BITMAPINFO*>(block.data());
}

// The camera's current format with another size.
FormatBlock Resized(const VirtualCamera& camera, LONG width, LONG height, DWORD sizeImage = 0)
{
    // The header is copied out, changed and copied back with memcpy, so the block's bytes need no
    // particular alignment. Any bytes after the 40-byte header, such as the Pal8 colour table,
    // stay as the camera gave them.
    FormatBlock block = camera.Format();
    BITMAPINFOHEADER header;
    std::memcpy(&header, block.data(), sizeof(header));
    header.biWidth = width;
    header.biHeight = height;
    // A biSizeImage of 0 leaves the camera to work out the image size;
    // SetFormatAcceptsSensibleSizesAndRefusesTheRest expects RequiredImageBytes in that case.
    header.biSizeImage = sizeImage;
    std::memcpy(block.data(), &header, sizeof(header));
    return block;
}

BITMAPINFOHEADER HeaderOf(const FormatBlock& block)
{
    // A block shorter than a header yields an all-zero header rather than a read past the block's
    // end.
    BITMAPINFOHEADER header {};
    if (block.size() >= sizeof(header))
        std::memcpy(&header, block.data(), sizeof(header));
    return header;
}

// Fills one frame into a buffer of exactly the camera's frame size.
std::vector<uint8_t> Frame(VirtualCamera& camera, uint32_t sequence, size_t* bytesUsed = nullptr)
{
    std::vector<uint8_t> buffer(camera.FrameSize());
    // A status other than Delivered is only recorded as a test failure; the buffer is still
    // trimmed and returned.
    const FillResult result = camera.FillFrame(sequence, buffer.data(), buffer.size());
    EXPECT_EQ(result.status, FillStatus::Delivered);
    EXPECT_LE(result.bytesUsed, buffer.size());
    // Trimmed to the bytes actually written: an MJPEG frame is usually far shorter than FrameSize,
    // while the uncompressed kinds fill it exactly.
    buffer.resize(result.bytesUsed);
    if (bytesUsed)
        *bytesUsed = result.bytesUsed;
    return buffer;
}

std::string KindName(CameraKind kind)
{
    return std::string(CameraKindName(kind));
}

// --- default formats -------------------------------------------------------------------------

struct DefaultCase {
    CameraKind kind;
    WORD bitCount;
    DWORD compression;
    DWORD sizeImage;
    // Bytes the whole format block holds: 40 for the header, plus 256 four-byte RGBQUADs for Pal8
    // (40 + 1024 = 1064).
    size_t blockSize;
};

TEST(VirtualCameraFormat, DefaultsAre640By480BottomUpWithSizeFilledIn)
{
    // For RGB24, 640 × 3 = 1920 bytes per row is already a multiple of 4, so the size is 1920 ×
    // 480 = 921600. MJPEG reserves as much as RGB24 even though its frames use less.
    const DefaultCase cases[] = {
        {CameraKind::Rgb24, 24, BI_RGB, 640 * 480 * 3, 40},
        {CameraKind::Rgb555, 16, BI_RGB, 640 * 480 * 2, 40},
        {CameraKind::Rgb32, 32, BI_RGB, 640 * 480 * 4, 40},
        {CameraKind::Pal8, 8, BI_RGB, 640 * 480, 40 + 256 * 4},
        {CameraKind::Yuy2, 16, mmioFOURCC('Y', 'U', 'Y', '2'), 640 * 480 * 2, 40},
        {CameraKind::Mjpeg, 24, mmioFOURCC('M', 'J', 'P', 'G'), 640 * 480 * 3, 40},
    };
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(KindName(c.kind));
        const auto camera = VirtualCamera::Create(c.kind);
        ASSERT_TRUE(camera);

        const FormatBlock block = camera->Format();

        ASSERT_EQ(block.size(), c.blockSize);
        const BITMAPINFOHEADER h = HeaderOf(block);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, 640);
        EXPECT_EQ(h.biHeight, 480);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, c.bitCount);
        EXPECT_EQ(h.biCompression, c.compression);
        EXPECT_EQ(h.biSizeImage, c.sizeImage);
        EXPECT_EQ(camera->FrameSize(), c.sizeImage);
        // Only the palettised kind declares a colour count; the others leave biClrUsed at 0.
        EXPECT_EQ(h.biClrUsed, c.kind == CameraKind::Pal8 ? 256u : 0u);
        EXPECT_FALSE(camera->HasOverlay());
        EXPECT_TRUE(camera->HasSourceDialog());
    }
}

TEST(VirtualCameraFormat, PaletteHoldsBlackAndWhite)
{
    const auto camera = VirtualCamera::Create(CameraKind::Pal8);
    const FormatBlock block = camera->Format();
    // The colour table starts right after the 40-byte header, as in any BITMAPINFO.
    const auto* table = reinterpret_cast<const RGBQUAD*>(block.data() + sizeof(BITMAPINFOHEADER));

    // Entry 0 must be black: every channel is 0, so their OR is 0.
    EXPECT_EQ(table[0].rgbRed | table[0].rgbGreen | table[0].rgbBlue, 0);
    // Entry 215 must be white: every channel is 255, so their AND is 255.
    EXPECT_EQ(table[215].rgbRed & table[215].rgbGreen & table[215].rgbBlue, 255);
}

// --- SetFormat -------------------------------------------------------------------------------

struct FormatCase {
    const char* what;
    CameraKind kind;
    LONG width;
    LONG height;
    DWORD sizeImage;
    bool accepted;
    // Applied after the resize, so it can spoil a field the resize leaves alone.
    void (*alter)(BITMAPINFOHEADER&) = nullptr;
    size_t cutBlockTo = 0;  // offer only this many bytes (0: the whole block)
};

// Worked sizes for the padding cases. At width 321, an RGB24 row is 963 bytes, padded to 964, so
// 964 × 240 = 231360 is needed and 321 × 240 × 3 = 231120 falls short. The MJPEG case at width 322
// asks for 966 bytes per row, padded to 968, so 968 × 240 is accepted.
const FormatCase kFormatCases[] = {
    {"rgb24 smallest", CameraKind::Rgb24, 16, 16, 0, true},
    {"rgb24 largest", CameraKind::Rgb24, 4096, 4096, 0, true},
    {"rgb24 odd width", CameraKind::Rgb24, 321, 240, 0, true},
    {"rgb24 top-down", CameraKind::Rgb24, 320, -240, 0, true},
    {"rgb24 larger biSizeImage", CameraKind::Rgb24, 320, 240, 320 * 240 * 3 + 100, true},
    {"rgb24 narrow", CameraKind::Rgb24, 15, 240, 0, false},
    {"rgb24 too wide", CameraKind::Rgb24, 4097, 240, 0, false},
    {"rgb24 too short", CameraKind::Rgb24, 320, 15, 0, false},
    {"rgb24 top-down too tall", CameraKind::Rgb24, 320, -4097, 0, false},
    {"rgb24 no height", CameraKind::Rgb24, 320, 0, 0, false},
    {"rgb24 small biSizeImage", CameraKind::Rgb24, 321, 240, 321 * 240 * 3, false},  // rows are padded
    {"rgb24 huge biSizeImage", CameraKind::Rgb24, 320, 240, 0xFFFFFFF0u, false},
    {"rgb24 other bit count", CameraKind::Rgb24, 320, 240, 0, false, [](BITMAPINFOHEADER& h) { h.biBitCount = 32; }},
    {"rgb24 other compression", CameraKind::Rgb24, 320, 240, 0, false,
     [](BITMAPINFOHEADER& h) { h.biCompression = mmioFOURCC('Y', 'U', 'Y', '2'); }},
    {"rgb24 two planes", CameraKind::Rgb24, 320, 240, 0, false, [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }},
    {"rgb24 longer header", CameraKind::Rgb24, 320, 240, 0, false, [](BITMAPINFOHEADER& h) { h.biSize = 52; }},
    {"rgb24 short block", CameraKind::Rgb24, 320, 240, 0, false, nullptr, 39},
    {"rgb555 odd width", CameraKind::Rgb555, 321, 240, 0, true},
    {"rgb32 top-down", CameraKind::Rgb32, 160, -120, 0, true},
    {"pal8 odd width", CameraKind::Pal8, 321, 240, 0, true},
    {"pal8 16 colours", CameraKind::Pal8, 320, 240, 0, false, [](BITMAPINFOHEADER& h) { h.biClrUsed = 16; }},
    {"pal8 without table", CameraKind::Pal8, 320, 240, 0, false, nullptr, 40},
    {"yuy2 even width", CameraKind::Yuy2, 320, 240, 0, true},
    {"yuy2 odd width", CameraKind::Yuy2, 321, 240, 0, false},
    {"yuy2 top-down", CameraKind::Yuy2, 320, -240, 0, false},
    {"yuy2 small biSizeImage", CameraKind::Yuy2, 320, 240, 320 * 240 * 2 - 1, false},
    {"mjpeg as the engine sizes it", CameraKind::Mjpeg, 322, 240, 968 * 240, true},
    {"mjpeg odd width", CameraKind::Mjpeg, 321, 240, 0, false},
    {"mjpeg top-down", CameraKind::Mjpeg, 320, -240, 0, false},
    {"mjpeg 16-bit", CameraKind::Mjpeg, 320, 240, 0, false, [](BITMAPINFOHEADER& h) { h.biBitCount = 16; }},
};

TEST(VirtualCameraFormat, SetFormatAcceptsSensibleSizesAndRefusesTheRest)
{
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.what);
        const auto camera = VirtualCamera::Create(c.kind);
        const FormatBlock before = camera->Format();
        // The offered block starts from the camera's current format, so every field that a case
        // does not change is already valid.
        FormatBlock offered = Resized(*camera, c.width, c.height, c.sizeImage);
        if (c.alter) {
            BITMAPINFOHEADER h = HeaderOf(offered);
            c.alter(h);
            std::memcpy(offered.data(), &h, sizeof(h));
        }
        // Cutting the length below 40 leaves the header incomplete; cutting it to exactly 40 drops
        // the Pal8 colour table.
        const size_t size = c.cutBlockTo ? c.cutBlockTo : offered.size();

        const bool accepted = camera->SetFormat(AsInfo(offered), size);

        EXPECT_EQ(accepted, c.accepted);
        const BITMAPINFOHEADER now = HeaderOf(camera->Format());
        // A refused format must leave the camera's format byte for byte as it was, not partly
        // applied.
        if (!c.accepted) {
            EXPECT_EQ(camera->Format(), before);
            continue;
        }
        EXPECT_EQ(now.biWidth, c.width);
        EXPECT_EQ(now.biHeight, c.height);
        // A nonzero biSizeImage that was accepted is kept as offered, e.g. 320 × 240 × 3 + 100 =
        // 230500, not rounded down to what the picture needs.
        const DWORD expectedSize =
            c.sizeImage ? c.sizeImage : static_cast<DWORD>(RequiredImageBytes(c.kind, c.width, c.height));
        EXPECT_EQ(now.biSizeImage, expectedSize);
        EXPECT_EQ(camera->FrameSize(), expectedSize);
    }
}

TEST(VirtualCameraFormat, NullBlockIsRefused)
{
    const auto camera = VirtualCamera::Create(CameraKind::Rgb24);
    // A size alone, with no block behind it, is refused.
    EXPECT_FALSE(camera->SetFormat(nullptr, 40));
}

// --- frames and stamps -----------------------------------------------------------------------

struct SizeCase {
    CameraKind kind;
    LONG width;
    LONG height;
};

const SizeCase kSizeCases[] = {
    {CameraKind::Rgb24, 640, 480},  {CameraKind::Rgb24, 321, 240},  {CameraKind::Rgb24, 320, -240},
    {CameraKind::Rgb24, 64, 16},    {CameraKind::Rgb555, 640, 480}, {CameraKind::Rgb555, 321, 241},
    {CameraKind::Rgb32, 640, 480},  {CameraKind::Rgb32, 321, -240}, {CameraKind::Pal8, 640, 480},
    {CameraKind::Pal8, 321, 240},   {CameraKind::Yuy2, 640, 480},   {CameraKind::Yuy2, 322, 240},
    {CameraKind::Yuy2, 96, 16},     {CameraKind::Mjpeg, 640, 480},  {CameraKind::Mjpeg, 320, 240},
    {CameraKind::Mjpeg, 1280, 720},
};

// Sequence numbers that set every bit position at least once.
constexpr uint32_t kSequences[] = {0, 1, 2, 0x80000001u, 0xDEADBEEFu, 0xFFFFFFFFu};

TEST(VirtualCameraFrames, EveryRowCarriesTheSequenceNumber)
{
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(KindName(c.kind) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
        const auto camera = VirtualCamera::Create(c.kind);
        const FormatBlock offered = Resized(*camera, c.width, c.height);
        ASSERT_TRUE(camera->SetFormat(AsInfo(offered), offered.size()));
        const FormatBlock format = camera->Format();
        // A negative height means top-down rows, so the row count is its absolute value.
        const int rows = c.height < 0 ? -c.height : c.height;

        for (uint32_t sequence : kSequences) {
            size_t used = 0;
            const std::vector<uint8_t> frame = Frame(*camera, sequence, &used);

            // Only the uncompressed kinds fill FrameSize exactly, so only they are checked for it.
            if (c.kind != CameraKind::Mjpeg) {
                EXPECT_EQ(used, camera->FrameSize());
            }
            // The first, middle and last rows are tried; with 240 rows that is rows 0, 120 and
            // 239.
            for (int row : {0, rows / 2, rows - 1})
                EXPECT_EQ(ReadFrameStamp(*AsInfo(format), frame.data(), frame.size(), row), sequence) << "row " << row;
        }
    }
}

TEST(VirtualCameraFrames, MjpegFramesAreBaselineJpegWithHalvedChroma)
{
    const auto camera = VirtualCamera::Create(CameraKind::Mjpeg);
    size_t used = 0;
    const std::vector<uint8_t> frame = Frame(*camera, 7, &used);

    tjhandle decoder = tjInitDecompress();
    ASSERT_TRUE(decoder);
    int width = 0, height = 0, subsampling = -1, colourspace = -1;
    // Only the JPEG header is parsed, which is enough to learn the size and the chroma subsampling
    // without decoding the picture.
    EXPECT_EQ(tjDecompressHeader3(decoder, frame.data(), frame.size(), &width, &height, &subsampling, &colourspace), 0);
    tjDestroy(decoder);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    // TJSAMP_420 means chroma is halved both across and down.
    EXPECT_EQ(subsampling, TJSAMP_420);
    // The bound is 921600 / 4 = 230400 bytes at the default size.
    EXPECT_LT(used, camera->FrameSize() / 4) << "a test picture compresses well";
}

TEST(VirtualCameraFrames, PictureMovesFromFrameToFrame)
{
    for (CameraKind kind : {CameraKind::Rgb24, CameraKind::Yuy2}) {
        SCOPED_TRACE(KindName(kind));
        const auto camera = VirtualCamera::Create(kind);
        const size_t pixelBytes = kind == CameraKind::Rgb24 ? 3 : 2;
        const size_t stampBytes = 256 * pixelBytes;  // 32 cells of 8 pixels
        // The comparison covers the first row after its 256-pixel stamp: 384 pixels, which is 1152
        // bytes for RGB24 and 768 for YUY2.
        const size_t rowBytes = 640 * pixelBytes;

        const std::vector<uint8_t> first = Frame(*camera, 40);
        const std::vector<uint8_t> second = Frame(*camera, 41);

        // The first rows beyond the stamp differ: the bars have scrolled.
        EXPECT_NE(std::memcmp(first.data() + stampBytes, second.data() + stampBytes, rowBytes - stampBytes), 0);
    }
}

TEST(VirtualCameraFrames, SourceDialogChangesThePictureButNotTheStamp)
{
    const auto camera = VirtualCamera::Create(CameraKind::Rgb32);
    const FormatBlock format = camera->Format();
    const std::vector<uint8_t> before = Frame(*camera, 5);

    // With no window to show, the dialog only moves the camera to its next picture variant.
    EXPECT_TRUE(camera->ShowSourceDialog(nullptr));
    const std::vector<uint8_t> after = Frame(*camera, 5);

    EXPECT_EQ(camera->PictureVariant(), 1);
    EXPECT_NE(before, after);
    EXPECT_EQ(ReadFrameStamp(*AsInfo(format), after.data(), after.size(), 0), 5u);
    // After kPictureVariants calls in all, the variant is back at 0. The matching frame then shows
    // that the picture depends only on the sequence number and the variant.
    for (int i = 1; i < kPictureVariants; ++i)
        EXPECT_TRUE(camera->ShowSourceDialog(nullptr));
    EXPECT_EQ(camera->PictureVariant(), 0) << "the variants come round again";
    EXPECT_EQ(Frame(*camera, 5), before);
}

TEST(VirtualCameraFrames, ShortOrMissingBufferFailsWithoutWriting)
{
    const auto camera = VirtualCamera::Create(CameraKind::Rgb24);
    // One byte short of a frame, and filled with a marker so that any write would show.
    std::vector<uint8_t> buffer(camera->FrameSize() - 1, 0xAB);

    EXPECT_EQ(camera->FillFrame(0, buffer.data(), buffer.size()).status, FillStatus::Failed);
    EXPECT_EQ(camera->FillFrame(0, nullptr, camera->FrameSize()).status, FillStatus::Failed);
    // Neither failed call may write to the buffer, not even in part.
    EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0xAB));
}

TEST(FrameStamp, RefusesFramesItCannotRead)
{
    const auto camera = VirtualCamera::Create(CameraKind::Rgb24);
    const FormatBlock format = camera->Format();
    const std::vector<uint8_t> frame = Frame(*camera, 9);
    const BITMAPINFO& info = *AsInfo(format);

    EXPECT_FALSE(ReadFrameStamp(info, frame.data(), frame.size() - 1, 0)) << "short frame";
    // With 480 rows, valid rows run from 0 to 479.
    EXPECT_FALSE(ReadFrameStamp(info, frame.data(), frame.size(), 480)) << "row out of range";
    EXPECT_FALSE(ReadFrameStamp(info, frame.data(), frame.size(), -1)) << "negative row";
    EXPECT_FALSE(ReadFrameStamp(info, nullptr, frame.size(), 0)) << "no frame";
    BITMAPINFO narrow {};
    narrow.bmiHeader = info.bmiHeader;
    // A 31-column frame is refused as too narrow for a stamp, while the 64-column frames in
    // kSizeCases can be read.
    narrow.bmiHeader.biWidth = 31;
    EXPECT_FALSE(ReadFrameStamp(narrow, frame.data(), frame.size(), 0)) << "too narrow for a stamp";
    // A stamp is read from an MJPEG frame only through its JPEG stream, so bytes that are not JPEG
    // are refused.
    const std::vector<uint8_t> garbage(1000, 0x55);
    const auto mjpeg = VirtualCamera::Create(CameraKind::Mjpeg);
    EXPECT_FALSE(ReadFrameStamp(*AsInfo(mjpeg->Format()), garbage.data(), garbage.size(), 0)) << "not a JPEG";
}

// --- concurrency -----------------------------------------------------------------------------

// One thread fills frames while another flips the row order and opens the source dialog: every
// frame is whole (the same stamp in its first and last row) and the camera's state stays sane.
TEST(VirtualCameraThreads, FramesStayWholeWhileAnotherThreadChangesTheCamera)
{
    const auto camera = VirtualCamera::Create(CameraKind::Rgb24);
    const FormatBlock bottomUp = camera->Format();
    // Both blocks are 640 × 480 in RGB24, so FrameSize stays the same and the one buffer fits
    // whichever format is current.
    const FormatBlock topDown = Resized(*camera, 640, -480);
    const size_t frameSize = camera->FrameSize();
    constexpr uint32_t kFrames = 60;
    // Set to false only after the last frame, so the changer runs for as long as frames are being
    // filled.
    std::atomic<bool> filling {true};

    std::thread changer([&] {
        for (int i = 0; filling.load(); ++i) {
            // The changer starts with top-down, since i % 2 is 0 on the first pass, and then
            // alternates.
            const FormatBlock& next = i % 2 ? bottomUp : topDown;
            // Both blocks came from this camera, so every switch must be accepted even while a
            // frame is being filled.
            EXPECT_TRUE(camera->SetFormat(AsInfo(next), next.size()));
            EXPECT_TRUE(camera->ShowSourceDialog(nullptr));
        }
    });
    std::vector<uint8_t> buffer(frameSize);
    for (uint32_t sequence = 0; sequence < kFrames; ++sequence) {
        const FillResult result = camera->FillFrame(sequence, buffer.data(), buffer.size());
        ASSERT_EQ(result.status, FillStatus::Delivered);
        // The bottom-up header tells the reader only the size and layout. Every row carries the
        // stamp, so rows 0 and 479 must both show this sequence whichever row order the frame was
        // drawn in; a torn frame would not match.
        EXPECT_EQ(ReadFrameStamp(*AsInfo(bottomUp), buffer.data(), buffer.size(), 0), sequence);
        EXPECT_EQ(ReadFrameStamp(*AsInfo(bottomUp), buffer.data(), buffer.size(), 479), sequence);
    }
    // The flag is cleared and the thread joined before the camera and the blocks go out of scope,
    // since the changer uses them by reference.
    filling = false;
    changer.join();
}

}  // namespace
}  // namespace platform::capture
