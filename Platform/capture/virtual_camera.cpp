/*
 * Implements the virtual camera driver on top of the rules in video_format and the test picture.
 * One mutex guards the current header, the picture variant, the connection count and the scratch
 * buffers. SetFormat validates an offered block and then stores the completed header. FillFrame
 * draws the picture rows for the current size, then either converts one plain row and one square
 * row and copies them down the frame, or builds a top-down BGR canvas and JPEG-compresses it; the
 * two Fill*Locked helpers rely on FillFrame holding the lock.
 */
#include "capture/virtual_camera.h"

#include <array>
#include <cstring>
#include <string_view>

#include "capture/picture_dialog.h"
#include "capture/pixel_rows.h"
#include "compression/jpeg.h"
#include "window/display_notify.h"

namespace platform::capture {

namespace {

using RowConverter = void (*)(const Bgr*, uint8_t*, LONG);

struct CameraFacts {
    std::string_view description;
    RowConverter convert;  // null for MJPEG
};

// Indexed by CameraKind in enum order. The MJPEG entry has no row converter because its frames go
// through the JPEG encoder instead.
constexpr std::array<CameraFacts, kCameraKindCount> kCameras {{
    {"Virtual Camera (24-bit RGB)", BgrToRgb24Row},
    {"Virtual Camera (16-bit RGB 5-5-5)", BgrToRgb555Row},
    {"Virtual Camera (32-bit RGB)", BgrToBgrxRow},
    {"Virtual Camera (8-bit palette)", BgrToPal8Row},
    {"Virtual Camera (YUY2)", BgrToYuy2Row},
    {"Virtual Camera (MJPEG)", nullptr},
}};

constexpr std::string_view kVersion = "Version 1.0";

constexpr const CameraFacts& Facts(CameraKind kind)
{
    return kCameras[static_cast<size_t>(kind)];
}

}  // namespace

// Built with new because the constructor is private. Only the MJPEG kind needs an encoder, and if
// one cannot be created the result is null rather than a camera unable to fill frames.
std::shared_ptr<VirtualCamera> VirtualCamera::Create(CameraKind kind)
{
    std::unique_ptr<JpegEncoder> encoder;
    if (kind == CameraKind::Mjpeg && !(encoder = JpegEncoder::Create()))
        return nullptr;
    return std::shared_ptr<VirtualCamera>(new VirtualCamera(kind, std::move(encoder)));
}

VirtualCamera::VirtualCamera(CameraKind kind, std::unique_ptr<JpegEncoder> encoder)
    : kind_(kind), header_(DefaultHeader(kind)), encoder_(std::move(encoder))
{
}

VirtualCamera::~VirtualCamera() = default;

int VirtualCamera::PictureVariant() const
{
    std::lock_guard lock(mutex_);
    return variant_;
}

int VirtualCamera::Connections() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

std::string VirtualCamera::Name() const
{
    return std::string(Facts(kind_).description);
}

std::string VirtualCamera::Version() const
{
    return std::string(kVersion);
}

bool VirtualCamera::Connect()
{
    std::lock_guard lock(mutex_);
    ++connections_;
    return true;
}

// The count stays at 0 or above, so a Disconnect without a matching Connect changes nothing.
void VirtualCamera::Disconnect()
{
    std::lock_guard lock(mutex_);
    if (connections_ > 0)
        --connections_;
}

FormatBlock VirtualCamera::Format() const
{
    std::lock_guard lock(mutex_);
    return MakeFormatBlock(kind_, header_);
}

// AcceptsFormat depends only on the const kind_ and the block, so it runs before the lock is
// taken; a refused block leaves the current format unchanged.
bool VirtualCamera::SetFormat(const BITMAPINFO* block, size_t size)
{
    if (!AcceptsFormat(kind_, block, size))
        return false;
    std::lock_guard lock(mutex_);
    header_ = AcceptedHeader(kind_, block->bmiHeader);
    return true;
}

size_t VirtualCamera::FrameSize() const
{
    std::lock_guard lock(mutex_);
    return header_.biSizeImage;
}

// For MJPEG, frameSize is the 3-bytes-a-pixel bound, so the caller must offer that much capacity
// even though the size returned is the compressed one.
FillResult VirtualCamera::FillFrame(uint32_t sequence, uint8_t* buffer, size_t capacity)
{
    std::lock_guard lock(mutex_);
    const BITMAPINFOHEADER& h = header_;
    const size_t frameSize = h.biSizeImage;
    if (!buffer || capacity < frameSize)
        return {FillStatus::Failed, 0};
    // The picture is drawn at |height| rows. rows_ then holds one plain row, one square row and
    // the range of lines the square covers.
    DrawPicture(h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, sequence, variant_, rows_);
    return kind_ == CameraKind::Mjpeg ? FillJpegLocked(buffer, capacity) : FillRowsLocked(buffer, frameSize);
}

FillResult VirtualCamera::FillRowsLocked(uint8_t* buffer, size_t frameSize)
{
    const BITMAPINFOHEADER& h = header_;
    const LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // Packed YUV is top-down whatever the sign of the height; RGB is bottom-up when it is positive.
    const bool topDown = h.biHeight < 0 || kind_ == CameraKind::Yuy2;
    // YUY2 rows are 2 bytes a pixel with no padding (640 wide gives 1280 bytes); RGB rows use
    // RowStride of the bit count.
    const size_t stride =
        kind_ == CameraKind::Yuy2 ? static_cast<size_t>(h.biWidth) * 2 : RowStride(h.biWidth, h.biBitCount);
    plainRow_.assign(stride, 0);
    squareRow_.assign(stride, 0);
    Facts(kind_).convert(rows_.plain.data(), plainRow_.data(), h.biWidth);
    Facts(kind_).convert(rows_.square.data(), squareRow_.data(), h.biWidth);
    for (LONG row = 0; row < height; ++row) {
        const LONG line = topDown ? row : height - 1 - row;
        const bool inSquare = line >= rows_.squareTop && line < rows_.squareBottom;
        std::memcpy(buffer + stride * static_cast<size_t>(row), inSquare ? squareRow_.data() : plainRow_.data(),
                    stride);
    }
    // Bytes past the image are present when the accepted biSizeImage exceeds what the rows fill;
    // they are zeroed. This relies on biSizeImage being at least the image size, which
    // AcceptsFormat requires of offered sizes.
    const size_t image = stride * static_cast<size_t>(height);
    std::memset(buffer + image, 0, frameSize - image);
    return {FillStatus::Delivered, frameSize};
}

// Reached only for MJPEG, where Create guarantees encoder_ and AcceptsFormat allows only positive
// heights, so biHeight counts rows directly and the canvas is top-down.
FillResult VirtualCamera::FillJpegLocked(uint8_t* buffer, size_t capacity)
{
    const BITMAPINFOHEADER& h = header_;
    const size_t rowBytes = static_cast<size_t>(h.biWidth) * sizeof(Bgr);
    canvas_.resize(rowBytes * static_cast<size_t>(h.biHeight));
    for (LONG line = 0; line < h.biHeight; ++line) {
        const bool inSquare = line >= rows_.squareTop && line < rows_.squareBottom;
        std::memcpy(canvas_.data() + rowBytes * static_cast<size_t>(line),
                    inSquare ? rows_.square.data() : rows_.plain.data(), rowBytes);
    }
    const auto jpeg = encoder_->EncodeBgr(canvas_.data(), h.biWidth, h.biHeight);
    // If encoding fails or its output exceeds the buffer, nothing is delivered; otherwise the
    // reported size is the JPEG's own length.
    if (!jpeg || jpeg->size() > capacity)
        return {FillStatus::Failed, 0};
    std::memcpy(buffer, jpeg->data(), jpeg->size());
    return {FillStatus::Delivered, jpeg->size()};
}

bool VirtualCamera::ShowSourceDialog(HWND parent)
{
    // Without a display the dialog is answered at once: the variant steps by one and wraps to 0
    // after the last, so repeated calls cycle through every colour scheme.
    if (!window::DisplayServesCurrentThread()) {
        std::lock_guard lock(mutex_);
        variant_ = (variant_ + 1) % kPictureVariants;
        return true;
    }
    // Without the lock while the dialog is open: other windows connected to the camera keep
    // getting frames, and the modal loop may run anything on this thread.
    const PictureDialogAnswer answer = ShowPictureDialog(parent, Name(), PictureVariant());
    // A dialog that was cancelled leaves picked empty, and the variant stays as it was.
    if (answer.picked) {
        std::lock_guard lock(mutex_);
        variant_ = *answer.picked;
    }
    return answer.shown;
}

}  // namespace platform::capture
