#include "compression/mjpeg_decoder.h"

#include <new>

#include "compression/decoder.h"
#include "compression/jpeg.h"

namespace platform::compression {

namespace {

constexpr DWORD kMjpg = mmioFOURCC('M', 'J', 'P', 'G');

class MjpegDecoder final : public Decoder {
public:
    [[nodiscard]] static std::unique_ptr<Decoder> Create()
    {
        std::unique_ptr<JpegDecoder> jpeg = JpegDecoder::Create();
        if (!jpeg) {
            return nullptr;
        }
        return std::unique_ptr<Decoder>(new (std::nothrow) MjpegDecoder(std::move(jpeg)));
    }

protected:
    bool AcceptsInput(const BITMAPINFOHEADER& in) const override { return in.biCompression == kMjpg; }

    bool ProducesDepth(WORD bitCount) const override { return bitCount == 24 || bitCount == 32; }

    void Prepare(const BITMAPINFOHEADER&, const RgbPicture&) override {}

    LRESULT DecodeFrame(const BITMAPINFOHEADER& in, const BYTE* data, const RgbPicture& out, BYTE* picture,
                        DWORD flags) override
    {
        const JpegPicture layout {out.width, out.height, out.stride, out.bottomUp, out.bitCount == 32};
        switch (jpeg_->Decode(data, in.biSizeImage, layout, picture, (flags & ICDECOMPRESS_HURRYUP) != 0)) {
        case JpegResult::Decoded:
            return ICERR_OK;
        case JpegResult::OtherSize:
            return ICERR_BADFORMAT;
        case JpegResult::NotJpeg:
            break;
        }
        return ICERR_ERROR;
    }

private:
    explicit MjpegDecoder(std::unique_ptr<JpegDecoder> jpeg) : jpeg_(std::move(jpeg)) {}

    const std::unique_ptr<JpegDecoder> jpeg_;
};

}  // namespace

LRESULT MjpegDriverProc(DWORD_PTR driverId, HDRVR, UINT msg, LPARAM lParam1, LPARAM lParam2)
{
    return DispatchDecoderMessage(&MjpegDecoder::Create, driverId, msg, lParam1, lParam2);
}

}  // namespace platform::compression
