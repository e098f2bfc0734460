#include "compression/jpeg.h"

#include <new>

#include <turbojpeg.h>

namespace platform::compression {

std::unique_ptr<JpegEncoder> JpegEncoder::Create()
{
    tjhandle handle = tjInitCompress();
    if (!handle)
        return nullptr;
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

std::optional<std::span<const uint8_t>> JpegEncoder::EncodeBgr(const uint8_t* pixels, LONG width, LONG height)
{
    const unsigned long worstCase = tjBufSize(width, height, TJSAMP_420);
    if (worstCase == static_cast<unsigned long>(-1))
        return std::nullopt;
    if (output_.size() < worstCase)
        output_.resize(worstCase);
    unsigned char* out = output_.data();
    unsigned long outSize = output_.size();
    if (tjCompress2(handle_, pixels, width, width * 3, height, TJPF_BGR, &out, &outSize, TJSAMP_420, kJpegQuality,
                    TJFLAG_NOREALLOC) != 0 ||
        out != output_.data() || outSize > output_.size())
        return std::nullopt;
    return std::span<const uint8_t>(output_.data(), outSize);
}

std::unique_ptr<JpegDecoder> JpegDecoder::Create()
{
    tjhandle handle = tjInitDecompress();
    if (!handle)
        return nullptr;
    std::unique_ptr<JpegDecoder> decoder(new (std::nothrow) JpegDecoder(handle));
    if (!decoder)
        tjDestroy(handle);
    return decoder;
}

JpegDecoder::JpegDecoder(void* handle) : handle_(handle) {}

JpegDecoder::~JpegDecoder()
{
    tjDestroy(handle_);
}

JpegResult JpegDecoder::Decode(const uint8_t* data, size_t size, const JpegPicture& picture, uint8_t* pixels, bool fast)
{
    if (!data || size == 0 || !pixels)
        return JpegResult::NotJpeg;
    // A tables-only stream leaves width and height as they were: start them at 0.
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourSpace = 0;
    if (tjDecompressHeader3(handle_, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colourSpace) != 0)
        return JpegResult::NotJpeg;
    if (width != picture.width || height != picture.height)
        return JpegResult::OtherSize;
    int flags = picture.bottomUp ? TJFLAG_BOTTOMUP : 0;
    if (fast)
        flags |= TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE;
    const int pixelFormat = picture.withFourthByte ? TJPF_BGRX : TJPF_BGR;
    // Corrupt or truncated data makes TurboJPEG report an error or a warning; both fail the image.
    if (tjDecompress2(handle_, data, static_cast<unsigned long>(size), pixels, width, static_cast<int>(picture.stride),
                      height, pixelFormat, flags) != 0)
        return JpegResult::NotJpeg;
    return JpegResult::Decoded;
}

bool DecodeJpegToBgr(const uint8_t* data, size_t size, LONG width, LONG height, std::vector<uint8_t>& bgr)
{
    if (!data || size == 0 || width <= 0 || height <= 0)
        return false;
    std::unique_ptr<JpegDecoder> decoder = JpegDecoder::Create();
    if (!decoder)
        return false;
    bgr.resize(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
    const JpegPicture picture {width, height, static_cast<size_t>(width) * 3, false, false};
    return decoder->Decode(data, size, picture, bgr.data(), false) == JpegResult::Decoded;
}

}  // namespace platform::compression
