/*
 * Compresses and decompresses whole B, G, R frames with TurboJPEG. A JpegEncoder keeps one
 * compressor handle for its whole life and reuses one output vector sized to the worst case, so
 * each EncodeBgr overwrites the span it returned before. DecodeJpegToBgr opens a new decompressor
 * on every call and frees it on every return path.
 */
#include "capture/jpeg_codec.h"

#include <turbojpeg.h>

namespace platform::capture {

namespace {

// Lets unique_ptr destroy the decompressor handle on each early return of DecodeJpegToBgr.
struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

}  // namespace

std::unique_ptr<JpegEncoder> JpegEncoder::Create()
{
    tjhandle handle = tjInitCompress();
    if (!handle)
        return nullptr;
    return std::unique_ptr<JpegEncoder>(new JpegEncoder(handle));
}

JpegEncoder::JpegEncoder(void* handle) : handle_(handle) {}

JpegEncoder::~JpegEncoder()
{
    tjDestroy(handle_);
}

std::optional<std::span<const uint8_t>> JpegEncoder::EncodeBgr(const uint8_t* pixels, LONG width, LONG height)
{
    const unsigned long worstCase = tjBufSize(width, height, TJSAMP_420);
    if (worstCase == static_cast<unsigned long>(-1))
        return std::nullopt;
    if (output_.size() < worstCase)
        output_.resize(worstCase);
    unsigned char* out = output_.data();
    unsigned long outSize = output_.size();
    // With TJFLAG_NOREALLOC TurboJPEG writes into output_ in place. A moved pointer or a size
    // beyond the vector counts as failure, so the returned span stays inside output_.
    if (tjCompress2(handle_, pixels, width, width * 3, height, TJPF_BGR, &out, &outSize, TJSAMP_420, kJpegQuality,
                    TJFLAG_NOREALLOC) != 0 ||
        out != output_.data() || outSize > output_.size())
        return std::nullopt;
    return std::span<const uint8_t>(output_.data(), outSize);
}

bool DecodeJpegToBgr(const uint8_t* data, size_t size, LONG width, LONG height, std::vector<uint8_t>& bgr)
{
    if (!data || size == 0 || width <= 0 || height <= 0)
        return false;
    Handle handle(tjInitDecompress());
    if (!handle)
        return false;
    int jpegWidth = 0, jpegHeight = 0, subsampling = 0, colourspace = 0;
    // The header's size is checked before bgr is resized, so a JPEG of another size leaves bgr
    // unchanged.
    if (tjDecompressHeader3(handle.get(), data, size, &jpegWidth, &jpegHeight, &subsampling, &colourspace) != 0 ||
        jpegWidth != width || jpegHeight != height)
        return false;
    bgr.resize(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
    return tjDecompress2(handle.get(), data, size, bgr.data(), width, width * 3, height, TJPF_BGR, 0) == 0;
}

}  // namespace platform::capture
