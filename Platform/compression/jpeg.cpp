/*
 * Wraps TurboJPEG for encoding and decoding, and rewrites encoded frames into the USB camera form.
 * The encoder keeps one handle and one growing output buffer across calls. The decoder opens a
 * fresh handle for each Decode, and its Create only probes that a handle can be made.
 * DecodeJpegToBgr builds a new decoder for each call.
 */
#include "compression/jpeg.h"

#include <algorithm>
#include <new>

#include <turbojpeg.h>

namespace platform::compression {

std::unique_ptr<JpegEncoder> JpegEncoder::Create()
{
    tjhandle handle = tjInitCompress();
    if (!handle)
        return nullptr;
    // nothrow new turns an allocation failure into a null pointer, so the handle is destroyed here
    // instead of being left behind.
    std::unique_ptr<JpegEncoder> encoder(new (std::nothrow) JpegEncoder(handle));
    if (!encoder)
        tjDestroy(handle);
    return encoder;
}

JpegEncoder::JpegEncoder(void* handle) : handle_(handle) {}

JpegEncoder::~JpegEncoder()
{
    tjDestroy(handle_);
}

std::optional<std::span<const uint8_t>> JpegEncoder::EncodeBgr(const uint8_t* pixels, LONG width, LONG height,
                                                               JpegChroma chroma)
{
    const int subsampling = chroma == JpegChroma::Half422 ? TJSAMP_422 : TJSAMP_420;
    // tjBufSize reports unusable dimensions as -1.
    const unsigned long worstCase = tjBufSize(width, height, subsampling);
    if (worstCase == static_cast<unsigned long>(-1))
        return std::nullopt;
    // The buffer only grows, so a smaller frame reuses the earlier allocation.
    if (output_.size() < worstCase)
        output_.resize(worstCase);
    unsigned char* out = output_.data();
    unsigned long outSize = output_.size();
    // With TJFLAG_NOREALLOC, TurboJPEG must write into the given buffer; a moved pointer or a size
    // past the buffer counts as failure. Source rows are width × 3 bytes apart.
    if (tjCompress2(handle_, pixels, width, width * 3, height, TJPF_BGR, &out, &outSize, subsampling, kJpegQuality,
                    TJFLAG_NOREALLOC) != 0 ||
        out != output_.data() || outSize > output_.size())
        return std::nullopt;
    return std::span<const uint8_t>(output_.data(), outSize);
}

namespace {

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace

std::unique_ptr<JpegDecoder> JpegDecoder::Create()
{
    // Whether TurboJPEG can set up a decompressor at all.
    if (!UniqueHandle(tjInitDecompress()))
        return nullptr;
    return std::unique_ptr<JpegDecoder>(new (std::nothrow) JpegDecoder());
}

JpegDecoder::~JpegDecoder() = default;

JpegResult JpegDecoder::Decode(const uint8_t* data, size_t size, const JpegPicture& picture, uint8_t* pixels, bool fast)
{
    if (!data || size == 0 || !pixels)
        return JpegResult::NotJpeg;
    const UniqueHandle owned(tjInitDecompress());
    if (!owned)
        return JpegResult::NotJpeg;
    tjhandle handle = owned.get();
    // A tables-only stream leaves width and height as they were: start them at 0.
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourSpace = 0;
    if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colourSpace) != 0)
        return JpegResult::NotJpeg;
    // The zeros left by a tables-only stream never match a positive picture size, so such a stream
    // ends as OtherSize.
    if (width != picture.width || height != picture.height)
        return JpegResult::OtherSize;
    int flags = picture.bottomUp ? TJFLAG_BOTTOMUP : 0;
    if (fast)
        flags |= TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE;
    const int pixelFormat = picture.withFourthByte ? TJPF_BGRX : TJPF_BGR;
    // Corrupt or truncated data makes TurboJPEG report an error or a warning; both fail the image.
    if (tjDecompress2(handle, data, static_cast<unsigned long>(size), pixels, width, static_cast<int>(picture.stride),
                      height, pixelFormat, flags) != 0)
        return JpegResult::NotJpeg;
    return JpegResult::Decoded;
}

std::vector<uint8_t> AsUsbCameraJpeg(std::span<const uint8_t> jpeg, bool keepTables)
{
    constexpr size_t kPadding = 6;
    constexpr uint8_t kMarker = 0xFF;
    constexpr uint8_t kStartOfScan = 0xDA;
    constexpr uint8_t kHuffmanTables = 0xC4;
    constexpr uint8_t kApp0 = 0xE0;
    std::vector<uint8_t> out {kMarker, 0xD8, kMarker, kApp0, 0x00, 0x10, 'A', 'V', 'I', '1',
                              0,       0,    0,       0,     0,    0,    0,   0,   0,   0};
    // Segments up to the scan, each a marker and a big-endian length that counts itself.
    size_t at = 2;
    // The loop also stops at a byte that is not a marker, or when fewer than 4 bytes remain; the
    // scan is then not copied, and out holds only the new header, the kept segments and the
    // padding.
    while (at + 4 <= jpeg.size() && jpeg[at] == kMarker) {
        const uint8_t marker = jpeg[at + 1];
        // Example: at 2 with length bytes 0x00 0x43 gives end = 2 + 2 + 67 = 71; a length that
        // runs past the data is clamped to its size.
        const size_t end = std::min(jpeg.size(), at + 2 + ((size_t {jpeg[at + 2]} << 8) | jpeg[at + 3]));
        if (marker == kStartOfScan) {
            out.insert(out.end(), jpeg.begin() + static_cast<ptrdiff_t>(at), jpeg.end());
            break;
        }
        // The original APP0 is dropped because out already starts with its own, and Huffman tables
        // are dropped unless keepTables is set.
        if (marker != kApp0 && (marker != kHuffmanTables || keepTables))
            out.insert(out.end(), jpeg.begin() + static_cast<ptrdiff_t>(at),
                       jpeg.begin() + static_cast<ptrdiff_t>(end));
        at = end;
    }
    out.insert(out.end(), kPadding, 0);
    return out;
}

bool DecodeJpegToBgr(const uint8_t* data, size_t size, LONG width, LONG height, std::vector<uint8_t>& bgr)
{
    if (!data || size == 0 || width <= 0 || height <= 0)
        return false;
    std::unique_ptr<JpegDecoder> decoder = JpegDecoder::Create();
    if (!decoder)
        return false;
    // bgr is resized before decoding, so it has the picture's size even when false is returned.
    bgr.resize(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
    const JpegPicture picture {width, height, static_cast<size_t>(width) * 3, false, false};
    return decoder->Decode(data, size, picture, bgr.data(), false) == JpegResult::Decoded;
}

}  // namespace platform::compression
