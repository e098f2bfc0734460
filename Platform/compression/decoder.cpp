/*
 * Implements the checks that every built-in decoder shares, and the driver procedure body that
 * routes messages to a decoder. Header geometry is checked by SideInRange and RowCount before any
 * subclass hook sees it. AcceptOutput turns an output header into an RgbPicture; Begin stores it,
 * and each Decompress must reproduce it exactly. DispatchDecoderMessage creates the decoder on
 * DRV_OPEN, returns its address as the driver identifier and deletes it on DRV_CLOSE.
 */
#include "compression/decoder.h"

#include "compression/codec_registry.h"

namespace platform::compression {

namespace {

[[nodiscard]] bool SideInRange(LONG side)
{
    return side > 0 && side <= kMaxPictureSide;
}

// Rows of a picture whose biHeight is `height`, whatever its sign; 0 when out of range.
[[nodiscard]] LONG RowCount(LONG height)
{
    // The range test comes before the negation, so an extreme negative value is never negated:
    // -16384 gives 16384 rows, while -16385 gives 0.
    if (height < -kMaxPictureSide || height > kMaxPictureSide) {
        return 0;
    }
    return height < 0 ? -height : height;
}

}  // namespace

bool Decoder::ReadsInput(const BITMAPINFOHEADER& in) const
{
    // Because && stops early, AcceptsInput only runs on headers whose width and row count are
    // already in range.
    return SideInRange(in.biWidth) && RowCount(in.biHeight) != 0 && AcceptsInput(in);
}

std::optional<RgbPicture> Decoder::AcceptOutput(const BITMAPINFOHEADER& in, const BITMAPINFOHEADER& out) const
{
    // Width and row count must match the input's, but the sign of biHeight may differ, so a
    // top-down input can be written bottom-up and the reverse.
    if (out.biCompression != BI_RGB || out.biPlanes != 1 || !ProducesDepth(out.biBitCount) ||
        out.biWidth != in.biWidth || RowCount(out.biHeight) != RowCount(in.biHeight)) {
        return std::nullopt;
    }
    RgbPicture picture {};
    picture.width = out.biWidth;
    picture.height = RowCount(out.biHeight);
    picture.bitCount = out.biBitCount;
    picture.bottomUp = out.biHeight > 0;
    picture.stride = RowStride(static_cast<uint64_t>(out.biWidth) * out.biBitCount);
    // bytes (stride × rows) is checked against biSizeImage below, where 0 means the size is
    // unstated and passes.
    picture.bytes = picture.stride * static_cast<size_t>(picture.height);
    // A header that announces a smaller picture than its geometry describes is not trusted.
    if (out.biSizeImage != 0 && out.biSizeImage < picture.bytes) {
        return std::nullopt;
    }
    return picture;
}

LRESULT Decoder::Query(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const
{
    if (!in) {
        return ICERR_BADPARAM;
    }
    // A null out checks the input alone, and AcceptOutput runs only once ReadsInput has passed.
    if (!ReadsInput(*in) || (out && !AcceptOutput(*in, *out))) {
        return ICERR_BADFORMAT;
    }
    return ICERR_OK;
}

LRESULT Decoder::GetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const
{
    if (!in) {
        return ICERR_BADPARAM;
    }
    if (!ReadsInput(*in)) {
        return ICERR_BADFORMAT;
    }
    // With no out buffer, the answer is the byte size of the header the caller must supply.
    if (!out) {
        return sizeof(BITMAPINFOHEADER);
    }
    // The default output: 24-bit, bottom-up, the input's size.
    constexpr WORD kDefaultDepth = 24;
    // rows is the magnitude, so a top-down input still gets a bottom-up proposal.
    const LONG rows = RowCount(in->biHeight);
    *out = BitmapHeader(in->biWidth, rows, kDefaultDepth, BI_RGB,
                        static_cast<DWORD>(RowStride(in->biWidth, kDefaultDepth) * rows));
    return ICERR_OK;
}

LRESULT Decoder::Begin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out)
{
    // A BEGIN ends whatever an earlier one started, whether or not it succeeds itself.
    begunInput_.reset();
    begunOutput_.reset();
    // A Begin that fails here leaves Decompress returning ICERR_ERROR until a later Begin
    // succeeds.
    if (!in || !out) {
        return ICERR_BADPARAM;
    }
    if (!ReadsInput(*in)) {
        return ICERR_BADFORMAT;
    }
    std::optional<RgbPicture> picture = AcceptOutput(*in, *out);
    if (!picture) {
        return ICERR_BADFORMAT;
    }
    // Prepare runs before the formats are stored, and it receives the accepted picture that later
    // frames must match.
    Prepare(*in, *picture);
    begunInput_ = *in;
    begunOutput_ = picture;
    return ICERR_OK;
}

LRESULT Decoder::Decompress(const ICDECOMPRESS* frame, size_t frameSize)
{
    // ICDecompress passes sizeof(ICDECOMPRESS) in lParam2, and a shorter structure is refused
    // before any field is read.
    if (!frame || frameSize < sizeof(ICDECOMPRESS)) {
        return ICERR_BADPARAM;
    }
    if (!begunOutput_) {
        return ICERR_ERROR;
    }
    if (!frame->lpbiInput || !frame->lpInput || !frame->lpbiOutput || !frame->lpOutput) {
        return ICERR_BADPARAM;
    }
    // The frame's headers must describe what BEGIN prepared for; only the input's byte count may
    // change from frame to frame.
    const BITMAPINFOHEADER& in = *frame->lpbiInput;
    // Calling ReadsInput again reruns the subclass's AcceptsInput, so checks that depend on this
    // frame's biSizeImage apply to every frame.
    if (in.biCompression != begunInput_->biCompression || in.biWidth != begunInput_->biWidth ||
        RowCount(in.biHeight) != RowCount(begunInput_->biHeight) || !ReadsInput(in)) {
        return ICERR_BADFORMAT;
    }
    std::optional<RgbPicture> picture = AcceptOutput(in, *frame->lpbiOutput);
    // An output header that AcceptOutput rejects yields an empty optional, which never equals the
    // engaged begunOutput_; a change of depth, orientation or stride fails as well.
    if (picture != begunOutput_) {
        return ICERR_BADFORMAT;
    }
    return DecodeFrame(in, static_cast<const BYTE*>(frame->lpInput), *picture, static_cast<BYTE*>(frame->lpOutput),
                       frame->dwFlags);
}

LRESULT Decoder::End()
{
    begunInput_.reset();
    begunOutput_.reset();
    return ICERR_OK;
}

LRESULT DispatchDecoderMessage(DecoderFactory make, DWORD_PTR driverId, UINT msg, LPARAM lParam1, LPARAM lParam2)
{
    constexpr LRESULT kDone = 1;
    auto* decoder = reinterpret_cast<Decoder*>(driverId);
    switch (msg) {
    case DRV_LOAD:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_FREE:
        return kDone;
    case DRV_OPEN: {
        // Decoders only; an open without ICOPEN (a configuration open) is refused too.
        auto* open = reinterpret_cast<ICOPEN*>(lParam2);
        // A null ICOPEN, or any mode other than the two decompression modes and query, is refused;
        // returning 0 tells the caller the open failed.
        if (!open || !SameFourcc(open->fccType, ICTYPE_VIDEO) ||
            (open->dwFlags != ICMODE_DECOMPRESS && open->dwFlags != ICMODE_FASTDECOMPRESS &&
             open->dwFlags != ICMODE_QUERY)) {
            if (open) {
                open->dwError = ICERR_UNSUPPORTED;
            }
            return 0;
        }
        std::unique_ptr<Decoder> created = make();
        if (!created) {
            open->dwError = ICERR_MEMORY;
            return 0;
        }
        // Ownership moves to the driver identifier, and the object lives until DRV_CLOSE passes
        // that identifier back.
        return reinterpret_cast<LRESULT>(created.release());
    }
    case DRV_CLOSE:
        // The virtual destructor lets the base pointer delete the subclass; a zero identifier
        // deletes nothing.
        delete decoder;
        return kDone;
    default:
        break;
    }
    if (!decoder) {
        return ICERR_UNSUPPORTED;
    }
    auto* in = reinterpret_cast<const BITMAPINFOHEADER*>(lParam1);
    switch (msg) {
    case ICM_DECOMPRESS_QUERY:
        return decoder->Query(in, reinterpret_cast<const BITMAPINFOHEADER*>(lParam2));
    case ICM_DECOMPRESS_GET_FORMAT:
        return decoder->GetFormat(in, reinterpret_cast<BITMAPINFOHEADER*>(lParam2));
    case ICM_DECOMPRESS_BEGIN:
        return decoder->Begin(in, reinterpret_cast<const BITMAPINFOHEADER*>(lParam2));
    case ICM_DECOMPRESS:
        // For ICM_DECOMPRESS, the second parameter is the structure's size, not a header.
        return decoder->Decompress(reinterpret_cast<const ICDECOMPRESS*>(lParam1), static_cast<size_t>(lParam2));
    case ICM_DECOMPRESS_END:
        return decoder->End();
    default:
        return ICERR_UNSUPPORTED;
    }
}

}  // namespace platform::compression
