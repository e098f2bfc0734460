#include "compression/mjpeg_decoder.h"

#include <new>

#include <turbojpeg.h>

#include "compression/decoder.h"

namespace platform::compression {

namespace {

constexpr DWORD kMjpg = mmioFOURCC('M', 'J', 'P', 'G');

class MjpegDecoder final : public Decoder {
public:
    [[nodiscard]] static std::unique_ptr<Decoder> Create()
    {
        tjhandle turbo = tjInitDecompress();
        if (!turbo) {
            return nullptr;
        }
        std::unique_ptr<Decoder> decoder(new (std::nothrow) MjpegDecoder(turbo));
        if (!decoder) {
            tjDestroy(turbo);
        }
        return decoder;
    }

    ~MjpegDecoder() override { tjDestroy(turbo_); }

    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;

protected:
    bool AcceptsInput(const BITMAPINFOHEADER& in) const override { return in.biCompression == kMjpg; }

    bool ProducesDepth(WORD bitCount) const override { return bitCount == 24 || bitCount == 32; }

    void Prepare(const BITMAPINFOHEADER&, const RgbPicture&) override {}

    LRESULT DecodeFrame(const BITMAPINFOHEADER& in, const BYTE* data, const RgbPicture& out, BYTE* picture,
                        DWORD flags) override
    {
        const unsigned long size = in.biSizeImage;
        if (size == 0) {
            return ICERR_ERROR;
        }
        // A tables-only stream leaves width and height as they were: start them at 0.
        int width = 0;
        int height = 0;
        int subsampling = 0;
        int colourSpace = 0;
        if (tjDecompressHeader3(turbo_, data, size, &width, &height, &subsampling, &colourSpace) != 0) {
            return ICERR_ERROR;
        }
        // TurboJPEG would scale a differently sized image to fit; a frame of the wrong size is refused instead.
        if (width != out.width || height != out.height) {
            return ICERR_BADFORMAT;
        }
        int turboFlags = out.bottomUp ? TJFLAG_BOTTOMUP : 0;
        if (flags & ICDECOMPRESS_HURRYUP) {
            turboFlags |= TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE;
        }
        const int pixelFormat = out.bitCount == 32 ? TJPF_BGRX : TJPF_BGR;
        // Corrupt or truncated data makes TurboJPEG report an error or a warning; both fail the frame.
        if (tjDecompress2(turbo_, data, size, picture, width, static_cast<int>(out.stride), height, pixelFormat,
                          turboFlags) != 0) {
            return ICERR_ERROR;
        }
        return ICERR_OK;
    }

private:
    explicit MjpegDecoder(tjhandle turbo) : turbo_(turbo) {}

    const tjhandle turbo_;
};

}  // namespace

LRESULT MjpegDriverProc(DWORD_PTR driverId, HDRVR, UINT msg, LPARAM lParam1, LPARAM lParam2)
{
    return DispatchDecoderMessage(&MjpegDecoder::Create, driverId, msg, lParam1, lParam2);
}

}  // namespace platform::compression
