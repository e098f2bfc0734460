// CaptureDevice::ReadFrame: the newest stored frame into a FrameArray, on the reader's thread.
//
// The steps: refuse unless the device can be read; with `lock`, take the frame lock (100 ms at
// most); stop when the frame is not newer than `*index`; find or create the array; decompress a
// compressed frame (hurried) into the decompression buffer; convert; move index and time on.
//
// Choices beyond the plain rules:
//   - An 8-bit picture's colour table is the driver's: the entries that follow the 40-byte header
//     in the device's format block, biClrUsed of them (256 when 0) but no more than the block
//     holds. An index beyond them converts to black.
//   - A caller's array without the shape of the current frame (frame_array.h), or whose data cannot
//     be accessed, is not written and the read reports no frame, leaving index and time as they
//     were: writing it could run past its data.
//   - A new array that cannot be created is reported as no frame, index and time untouched, so the
//     caller asks again for the same frame.
//   - A picture larger than the buffer it would be read from (a driver whose bit count claims more
//     than its image size) is not converted, like a depth that ConvertFrame refuses; the read
//     otherwise goes on as for any frame.
//   - A compressed frame without a decompression buffer (its allocation failed) counts as refused
//     by the decompressor.
#include "engine/capture_device.h"
#include "engine/convert_frame.h"
#include "engine/frame_array.h"
#include "kernel/kernel.h"

namespace framelynx {

namespace {

// How long a read waits for the frame lock; the capture thread holds it only to store a frame.
constexpr DWORD kReadLockWaitMs = 100;
// The colour table that follows the header when biClrUsed is 0.
constexpr uint32_t kDefaultColourEntries = 256;

bool Obtained(DWORD waitResult)
{
    return waitResult == WAIT_OBJECT_0 || waitResult == WAIT_ABANDONED;
}

uint32_t Magnitude(LONG value)
{
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

// The colour table of the format block: the entries after the 40-byte header, as many as the header
// asks for and the block holds.
ColourTable DriverColourTable(const BITMAPINFO& format, uint32_t blockSize)
{
    const uint32_t wanted = format.bmiHeader.biClrUsed ? format.bmiHeader.biClrUsed : kDefaultColourEntries;
    const uint32_t held = blockSize > sizeof(BITMAPINFOHEADER)
                              ? static_cast<uint32_t>((blockSize - sizeof(BITMAPINFOHEADER)) / sizeof(RGBQUAD))
                              : 0;
    return ColourTable {format.bmiColors, wanted < held ? wanted : held};
}

// Converts unless the picture needs more source bytes than `available` or more destination bytes
// than `capacity`; ConvertFrame's result, or 0 when it did not run.
int ConvertWithin(const BITMAPINFOHEADER& header, const BYTE* data, uint64_t available, BYTE* destination,
                  uint64_t capacity, ColourTable table)
{
    if (FrameSourceBytes(header) > available || FrameDestinationBytes(header) > capacity)
        return 0;
    return ConvertFrame(&header, data, destination, table);
}

// Leaves the read gate, and releases the frame lock when it was taken, at the end of a read.
class ReadScope {
public:
    explicit ReadScope(ReadGate& gate) : gate_(gate) {}
    ~ReadScope()
    {
        if (lock_)
            ReleaseMutex(lock_);
        gate_.Leave();
    }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

    void Hold(HANDLE lock) { lock_ = lock; }

private:
    ReadGate& gate_;
    HANDLE lock_ = nullptr;
};

}  // namespace

int CaptureDevice::ReadFrame(LONG* index, DWORD* time, SAFEARRAY** array, int lock)
{
    if (!index || !time || !array)
        return 0;
    // Inside the gate, Close cannot release the format, the decompressor, the buffers or the lock.
    if (!readGate_.Enter())
        return 0;
    ReadScope scope(readGate_);
    if (!IsLive() || !frameBuffer_ || frameBufferSize_ == 0 || !captureFormat_)
        return 0;
    if (lock) {
        if (!Obtained(WaitForSingleObject(frameLock_, kReadLockWaitMs)))
            return 0;
        scope.Hold(frameLock_);
    }
    const int32_t count = frameCount();
    if (*index >= count)
        return 0;

    const BITMAPINFOHEADER& format = captureFormat_->bmiHeader;
    const uint32_t width = Magnitude(format.biWidth);
    const uint32_t height = Magnitude(format.biHeight);
    const uint64_t arrayBytes = uint64_t {width} * height * kFrameArrayPixelBytes;
    if (*array) {
        if (!HasFrameShape(*array, width, height))
            return 0;
    } else {
        *array = CreateFrameArray(width, height);
        if (!*array)
            return 0;
    }
    FrameArrayAccess access(*array);
    if (!access.data() && arrayBytes != 0)
        return 0;

    int result = 0;
    if (format.biCompression != BI_RGB) {
        // The decoder reads no more than the bytes the driver delivered for this frame.
        BITMAPINFOHEADER input = format;
        input.biSizeImage = frameLength_;
        BITMAPINFOHEADER output = outputHeader_;
        if (decompressedBuffer_ && ICDecompress(decompressor_, ICDECOMPRESS_HURRYUP, &input, frameBuffer_, &output,
                                                decompressedBuffer_) == static_cast<DWORD>(ICERR_OK)) {
            // The decompression buffer holds |width x height| x 4 bytes, as the array does.
            ConvertWithin(output, decompressedBuffer_, arrayBytes, access.data(), arrayBytes, {});
            result = 1;
        }
    } else {
        ConvertWithin(format, frameBuffer_, frameBufferSize_, access.data(), arrayBytes,
                      DriverColourTable(*captureFormat_, captureFormatSize_));
        result = 1;
    }
    *index = frameCount();
    *time = frameTime();
    return result;
}

}  // namespace framelynx
