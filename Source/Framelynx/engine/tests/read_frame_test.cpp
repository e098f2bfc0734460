// CaptureDevice::ReadFrame and FrameArray on devices driven from the calling thread: the new-frame
// test on the index, refusals, the frame lock, the array's shape and layout, uncompressed frames
// that are not converted, decompressor answers and the 8-bit colour table of the format block.
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "automation/automation.h"
#include "compression/compression.h"
#include "engine/frame_array.h"
#include "engine/tests/capture_fixture.h"

namespace framelynx::testing {
namespace {

constexpr DWORD kUntouchedTime = 0xDEADBEEF;

// A device on the calling thread, connected to `driver` and negotiated to width x height.
class ReadDevice {
public:
    // Installs the driver at table index 0 before Configure names driver 0, so Connect opens it;
    // ready_ is true only when both Connect and NegotiateFormat return 1, and every test asserts
    // ready() before it reads.
    ReadDevice(std::shared_ptr<platform::capture::CaptureDriver> driver, int width, int height)
    {
        platform::capture::InstallDriver(0, std::move(driver));
        Configure(settings_, 0, width, height, 30);
        device_ = std::make_unique<CaptureDevice>(&settings_);
        ready_ = device_->Connect() == 1 && device_->NegotiateFormat() == 1;
    }
    // Closes the device before the members go; since device_ is declared after settings_, objects_
    // and drivers_, it is destroyed first and never outlives the settings block whose address it
    // holds.
    ~ReadDevice() { device_->Close(); }

    bool ready() const { return ready_; }
    CaptureDevice& operator*() { return *device_; }
    CaptureDevice* operator->() { return device_.get(); }

    // Stores a frame of `bytes` (the whole buffer when empty).
    void Store(std::vector<uint8_t> bytes = {})
    {
        // An empty request stores a full buffer of 0x11 bytes, which is why the untyped-array case
        // expects 0x11 as the first byte read back.
        if (bytes.empty())
            bytes.assign(device_->frameBufferSize(), 0x11);
        EXPECT_EQ(device_->StoreFrame(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
    }

private:
    // Declared first, so it is destroyed last, after the device has been closed and freed.
    DriverTableScope drivers_;
    NamedObjects objects_;
    CaptureSettings settings_;
    std::unique_ptr<CaptureDevice> device_;
    bool ready_ = false;
};

// Passes the same computed image size to the header and to the driver, so both agree; with 320 x
// 240 at 24 bits the read test treats each row as 960 bytes.
std::shared_ptr<FixedFormatDriver> Uncompressed(LONG width, LONG height, WORD bitCount)
{
    DWORD sizeImage = RowStride(static_cast<uint32_t>(width * bitCount)) * static_cast<DWORD>(height);
    return std::make_shared<FixedFormatDriver>(HeaderBlock(width, height, bitCount, BI_RGB, sizeImage), sizeImage);
}

// The bytes of an array's data.
std::vector<uint8_t> Contents(SAFEARRAY* array)
{
    // Counts elements across every dimension as upper - lower + 1, then multiplies by the element
    // size: 4 x 320 x 240 one-byte elements give 307200. If a bound query fails, lower 0 and upper
    // -1 make that dimension count 0, so the result is empty rather than an overread.
    FrameArrayAccess access(array);
    size_t bytes = 1;
    for (UINT dimension = 1; dimension <= SafeArrayGetDim(array); ++dimension) {
        LONG lower = 0;
        LONG upper = -1;
        EXPECT_EQ(SafeArrayGetLBound(array, dimension, &lower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(array, dimension, &upper), S_OK);
        bytes *= static_cast<size_t>(upper - lower + 1);
    }
    bytes *= SafeArrayGetElemsize(array);
    return access.data() ? std::vector<uint8_t>(access.data(), access.data() + bytes) : std::vector<uint8_t> {};
}

void Fill(SAFEARRAY* array, uint8_t value)
{
    // Contents is used only for the byte count; its own access has ended before this one is
    // opened.
    std::vector<uint8_t> bytes = Contents(array);
    FrameArrayAccess access(array);
    std::memset(access.data(), value, bytes.size());
}

// Lets a test own arrays it made and also arrays ReadFrame created into a null slot, so they are
// destroyed on every exit path, assertions included.
struct ArrayDeleter {
    void operator()(SAFEARRAY* array) const { SafeArrayDestroy(array); }
};
using ArrayHolder = std::unique_ptr<SAFEARRAY, ArrayDeleter>;

// Whether another thread can take the frame lock at once (so this one holds no count of it).
bool FrameLockFreeElsewhere()
{
    // The probe runs on a new thread because a Win32 mutex is recursive for its owner: a wait from
    // this thread would succeed even while this thread holds it. The wait has a zero timeout so a
    // held lock answers at once, and a successful wait is released again so the probe never leaves
    // the lock owned or abandoned.
    bool free = false;
    std::thread probe([&] {
        HANDLE lock = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "mutex");
        free = WaitForSingleObject(lock, 0) == WAIT_OBJECT_0;
        if (free)
            ReleaseMutex(lock);
        CloseHandle(lock);
    });
    probe.join();
    return free;
}

// Indexes are given left-most first, byte then x then row, and the offset must be (row * 3 + x) *
// 4 + byte; row 1, x 2, byte 3 gives 23, the last of the 24 bytes.
TEST(FrameArray, IsFourBytesPerPixelWithTheFirstDimensionFastest)
{
    ArrayHolder array(CreateFrameArray(3, 2));
    ArrayHolder empty(CreateFrameArray(0, 0));
    ASSERT_NE(array, nullptr);
    ASSERT_NE(empty, nullptr);

    VARTYPE type = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(array.get(), &type), S_OK);
    EXPECT_EQ(type, VT_UI1);
    EXPECT_TRUE(HasFrameShape(array.get(), 3, 2));
    EXPECT_FALSE(HasFrameShape(array.get(), 2, 3));
    EXPECT_TRUE(HasFrameShape(empty.get(), 0, 0)) << "an empty FrameArray is 4 x 0 x 0";
    EXPECT_EQ(Contents(array.get()), std::vector<uint8_t>(24, 0)) << "a new array starts all zero";
    FrameArrayAccess access(array.get());
    for (LONG row = 0; row < 2; ++row) {
        for (LONG x = 0; x < 3; ++x) {
            for (LONG byte = 0; byte < 4; ++byte) {
                LONG indices[3] = {byte, x, row};
                void* element = nullptr;
                ASSERT_EQ(SafeArrayPtrOfIndex(array.get(), indices, &element), S_OK);
                EXPECT_EQ(static_cast<BYTE*>(element) - access.data(), (row * 3 + x) * 4 + byte);
            }
        }
    }
}

// A read succeeds only when the device's frame count is above *index; it then sets index to the
// count and time to the frame time, and otherwise writes neither.
TEST(ReadFrame, ReportsAFrameOnlyWhenTheCountPassesTheIndex)
{
    ReadDevice device(Uncompressed(320, 240, 24), 320, 240);
    ASSERT_TRUE(device.ready());
    LONG index = 0;
    DWORD time = kUntouchedTime;
    SAFEARRAY* array = nullptr;

    // No frame yet.
    EXPECT_EQ(device->ReadFrame(&index, &time, &array, 1), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(time, kUntouchedTime);
    EXPECT_EQ(array, nullptr);

    // One frame.
    device.Store();
    EXPECT_EQ(device->ReadFrame(&index, &time, &array, 1), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(time, device->frameTime());
    ASSERT_NE(array, nullptr);
    ArrayHolder owned(array);

    // The same count again.
    time = kUntouchedTime;
    EXPECT_EQ(device->ReadFrame(&index, &time, &array, 1), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(time, kUntouchedTime);

    // An index left over from an earlier capture: nothing until the count passes it.
    index = 5;
    // Starts at 2 because one frame is already stored; counts 2 through 5 do not exceed the
    // left-over index 5, and only the sixth store does.
    for (int32_t count = 2; count <= 5; ++count) {
        device.Store();
        EXPECT_EQ(device->ReadFrame(&index, &time, &array, 1), 0) << "count " << count;
        EXPECT_EQ(index, 5);
    }
    device.Store();
    EXPECT_EQ(device->ReadFrame(&index, &time, &array, 1), 1);
    EXPECT_EQ(index, 6);
    EXPECT_EQ(array, owned.get()) << "a caller's array is refilled in place";
    EXPECT_TRUE(FrameLockFreeElsewhere()) << "every read released the lock it took";
}

TEST(ReadFrame, NewArrayHoldsTheFrameInMemoryOrderAndRefillsKeepTheFourthByte)
{
    ReadDevice device(Uncompressed(320, 240, 24), 320, 240);
    ASSERT_TRUE(device.ready());
    const size_t stride = 320 * 3;
    std::vector<uint8_t> frame(stride * 240);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7 + i / stride);
    device.Store(frame);
    LONG index = 0;
    DWORD time = 0;
    SAFEARRAY* array = nullptr;

    ASSERT_EQ(device->ReadFrame(&index, &time, &array, 1), 1);
    ArrayHolder owned(array);

    EXPECT_TRUE(HasFrameShape(array, 320, 240));
    std::vector<uint8_t> data = Contents(array);
    // 320 * 240 pixels at four bytes each; the samples cover the first, second and last row and
    // column, where stride or edge errors appear.
    ASSERT_EQ(data.size(), 307200u);
    for (size_t row : {size_t {0}, size_t {1}, size_t {239}}) {
        for (size_t x : {size_t {0}, size_t {1}, size_t {319}}) {
            const uint8_t* in = &frame[row * stride + x * 3];
            const uint8_t* out = &data[(row * 320 + x) * 4];
            EXPECT_EQ((std::array<uint8_t, 4> {out[0], out[1], out[2], out[3]}),
                      (std::array<uint8_t, 4> {in[0], in[1], in[2], 0}))
                << "pixel " << x << " of row " << row;
        }
    }

    // Refilled in place: the caller's fourth bytes stay.
    Fill(array, 0x5A);
    // The first read gave a new array whose fourth bytes were 0; after the fill, a refill writes
    // only the three colour bytes and leaves 0x5A in the fourth.
    device.Store(frame);
    ASSERT_EQ(device->ReadFrame(&index, &time, &array, 1), 1);
    data = Contents(array);
    EXPECT_EQ((std::array<uint8_t, 4> {data[0], data[1], data[2], data[3]}),
              (std::array<uint8_t, 4> {frame[0], frame[1], frame[2], 0x5A}));
}

TEST(ReadFrame, RefusalsChangeNothingAndTakeNoLock)
{
    ReadDevice device(Uncompressed(64, 48, 24), 64, 48);
    ASSERT_TRUE(device.ready());
    device.Store();
    // A header with image size 0 and a driver size of 64 yields a device with no frame buffer,
    // asserted below.
    ReadDevice noBuffer(std::make_shared<FixedFormatDriver>(HeaderBlock(64, 48, 24, BI_RGB, 0), 64), 64, 48);
    ASSERT_TRUE(noBuffer.ready());
    ASSERT_EQ(noBuffer->frameBuffer(), nullptr);
    CaptureSettings unusedSettings;
    CaptureDevice neverConnected(&unusedSettings);

    struct Case {
        const char* what;
        CaptureDevice* device;
        bool index, time, array;
    };
    // Each case lacks exactly one thing a read needs, while the first three use a device that has
    // a stored frame pending.
    const Case cases[] = {
        {"no index", &*device, false, true, true},
        {"no time", &*device, true, false, true},
        {"no array slot", &*device, true, true, false},
        {"no frame buffer", &*noBuffer, true, true, true},
        {"never connected", &neverConnected, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LONG index = 0;
        DWORD time = kUntouchedTime;
        SAFEARRAY* array = nullptr;

        int result =
            c.device->ReadFrame(c.index ? &index : nullptr, c.time ? &time : nullptr, c.array ? &array : nullptr, 1);

        EXPECT_EQ(result, 0);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(time, kUntouchedTime);
        EXPECT_EQ(array, nullptr);
        // Confirms that a refused read does not leave the frame lock held.
        EXPECT_TRUE(FrameLockFreeElsewhere());
    }

    // A closed device refuses too.
    device->Close();
    // After Close the same device still has its earlier frame counted, yet the read must return 0
    // and create no array.
    LONG index = 0;
    DWORD time = kUntouchedTime;
    SAFEARRAY* array = nullptr;
    EXPECT_EQ(device->ReadFrame(&index, &time, &array, 1), 0);
    EXPECT_EQ(array, nullptr);
}

// Holds the frame lock on a thread of its own until Release, or abandons it.
class LockHolder {
public:
    // Both events are manual-reset, so held_ stays signalled once set and release_ stays set,
    // which makes the destructor's second Release harmless. The constructor waits up to 10 s for
    // the thread to own the lock; in the abandoning case the thread closes its handle without
    // releasing and is joined here, so the lock is already abandoned when the constructor returns.
    explicit LockHolder(bool abandon)
        : held_(CreateEventA(nullptr, TRUE, FALSE, nullptr)), release_(CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
        thread_ = std::thread([this, abandon] {
            HANDLE lock = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "mutex");
            WaitForSingleObject(lock, INFINITE);
            SetEvent(held_);
            if (!abandon) {
                WaitForSingleObject(release_, INFINITE);
                ReleaseMutex(lock);
            }
            CloseHandle(lock);
        });
        EXPECT_EQ(WaitForSingleObject(held_, 10000), WAIT_OBJECT_0);
        if (abandon)
            thread_.join();  // the thread ends owning the lock
    }
    ~LockHolder()
    {
        Release();
        CloseHandle(held_);
        CloseHandle(release_);
    }
    // For an abandoning holder the thread has already been joined, so this only sets the event.
    void Release()
    {
        SetEvent(release_);
        if (thread_.joinable())
            thread_.join();
    }

private:
    HANDLE held_;
    HANDLE release_;
    std::thread thread_;
};

TEST(ReadFrame, FrameLockHeldElsewhereStopsOnlyReadsThatTakeIt)
{
    ReadDevice device(Uncompressed(64, 48, 24), 64, 48);
    ASSERT_TRUE(device.ready());
    device.Store();
    LONG index = 0;
    DWORD time = kUntouchedTime;
    SAFEARRAY* array = nullptr;

    {
        LockHolder holder(false);

        // Exercise: lock 1 waits its 100 ms and gives up.
        EXPECT_EQ(device->ReadFrame(&index, &time, &array, 1), 0);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(time, kUntouchedTime);
        EXPECT_EQ(array, nullptr);

        // Lock 0 relies on a hold made for it, and reads.
        EXPECT_EQ(device->ReadFrame(&index, &time, &array, 0), 1);
        EXPECT_EQ(index, 1);
    }
    // The array was created by the read inside the block and is taken over only once the holder
    // has let the lock go.
    ArrayHolder owned(array);

    // A lock whose owner ended without releasing it counts as obtained.
    {
        LockHolder abandoning(true);
        device.Store();
        // Waiting on an abandoned mutex gives ownership, so the read proceeds and must then
        // release it, which the final probe confirms.
        EXPECT_EQ(device->ReadFrame(&index, &time, &array, 1), 1);
        EXPECT_EQ(index, 2);
    }
    EXPECT_TRUE(FrameLockFreeElsewhere());
}

TEST(ReadFrame, UnconvertibleUncompressedFrameLeavesTheArrayYetCounts)
{
    struct Case {
        const char* what;
        std::shared_ptr<FixedFormatDriver> driver;
    };
    // The second case's image size is 320 * 240 * 12 / 8 = 115200 bytes, while 16-bit rows would
    // need 320 * 2 * 240 = 153600.
    const Case cases[] = {
        {"4 bits", Uncompressed(320, 240, 4)},
        // The depth comes from the image size (12 bits): the buffer is shorter than 16-bit rows.
        {"bit count beyond the image size",
         std::make_shared<FixedFormatDriver>(HeaderBlock(320, 240, 16, BI_RGB, 320 * 240 * 12 / 8),
                                             320 * 240 * 12 / 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadDevice device(c.driver, 320, 240);
        ASSERT_TRUE(device.ready());
        device.Store();
        ArrayHolder owned(CreateFrameArray(320, 240));
        // A pre-filled caller array makes any write visible; the read must still count the frame
        // and set the time while leaving every byte 0x77.
        Fill(owned.get(), 0x77);
        SAFEARRAY* array = owned.get();
        LONG index = 0;
        DWORD time = kUntouchedTime;

        EXPECT_EQ(device->ReadFrame(&index, &time, &array, 1), 1);

        EXPECT_EQ(index, 1);
        EXPECT_EQ(time, device->frameTime());
        EXPECT_EQ(Contents(array), std::vector<uint8_t>(307200, 0x77));
    }
}

// A codec for 'TEST' frames whose decompression answer is set by the test; when it answers
// ICERR_OK it fills the picture with kDecodedByte. It records what it was given.
constexpr DWORD kTestFourcc = mmioFOURCC('T', 'E', 'S', 'T');
constexpr BYTE kDecodedByte = 0x40;
// Globals the installed codec function reads and writes; the test sets the answer before each read
// and inspects what the codec saw afterwards.
std::atomic<LRESULT> codecAnswer {ICERR_OK};
std::atomic<DWORD> codecSawSizeImage {0};
std::atomic<DWORD> codecSawFlags {0};

LRESULT ScriptedCodec(DWORD_PTR, HDRVR, UINT message, LPARAM lParam1, LPARAM)
{
    switch (message) {
    case ICM_DECOMPRESS_QUERY:
    case ICM_DECOMPRESS_BEGIN:
    case ICM_DECOMPRESS_END:
        return ICERR_OK;
    case ICM_DECOMPRESS: {
        // Records the input's image size and flags before answering, so the test can check them
        // even when the answer is an error; the output is filled only on ICERR_OK.
        auto* frame = reinterpret_cast<ICDECOMPRESS*>(lParam1);
        codecSawSizeImage = frame->lpbiInput->biSizeImage;
        codecSawFlags = frame->dwFlags;
        if (codecAnswer == ICERR_OK)
            std::memset(frame->lpOutput, kDecodedByte, frame->lpbiOutput->biSizeImage);
        return codecAnswer;
    }
    default:
        return message < ICM_USER ? 1 : ICERR_UNSUPPORTED;  // the driver messages succeed
    }
}

TEST(ReadFrame, CompressedFrameGoesThroughTheDecompressorWhoseRefusalStillMovesTheIndex)
{
    // Installs the function as the codec for the test four-character code; it is removed only
    // after the inner block, so the device is closed while the codec is still installed.
    ASSERT_TRUE(
        ICInstall(ICTYPE_VIDEO, kTestFourcc, reinterpret_cast<LPARAM>(&ScriptedCodec), nullptr, ICINSTALL_FUNCTION));
    {
        // 9216 is 64 * 48 * 3, a full 24-bit picture, used as both the header's image size and the
        // driver size.
        ReadDevice device(std::make_shared<FixedFormatDriver>(HeaderBlock(64, 48, 24, kTestFourcc, 9216), 9216), 64,
                          48);
        ASSERT_TRUE(device.ready());
        LONG index = 0;
        DWORD time = kUntouchedTime;
        SAFEARRAY* array = nullptr;

        // Refused: no frame, yet index and time move on and the new array stays, all zero.
        codecAnswer = ICERR_ERROR;
        // 5000 bytes, fewer than 9216, so the codec's recorded image size shows whether it was
        // told the delivered length or the header's size.
        device.Store(std::vector<uint8_t>(5000, 0x99));
        EXPECT_EQ(device->ReadFrame(&index, &time, &array, 1), 0);
        EXPECT_EQ(index, 1);
        EXPECT_EQ(time, device->frameTime());
        ASSERT_NE(array, nullptr);
        ArrayHolder owned(array);
        EXPECT_EQ(Contents(array), std::vector<uint8_t>(64 * 48 * 4, 0));
        EXPECT_EQ(codecSawSizeImage, 5000u) << "the decoder is told the bytes delivered for this frame";
        EXPECT_EQ(codecSawFlags, ICDECOMPRESS_HURRYUP);

        // Accepted: the decoded picture is converted.
        codecAnswer = ICERR_OK;
        // The stored bytes are 0x11, but the codec ignores its input and writes 0x40 everywhere,
        // so the output shows the decoded picture was converted.
        device.Store();
        EXPECT_EQ(device->ReadFrame(&index, &time, &array, 1), 1);
        EXPECT_EQ(index, 2);
        std::vector<uint8_t> expected(64 * 48 * 4, kDecodedByte);
        // Every fourth byte, starting at offset 3, is expected to be 0 in the new array.
        for (size_t i = 3; i < expected.size(); i += 4)
            expected[i] = 0;
        EXPECT_EQ(Contents(array), expected);
    }
    ICRemove(ICTYPE_VIDEO, kTestFourcc, 0);
}

// An array of `elements` (left-most first) of `type`, with lower bounds `lower`.
ArrayHolder MakeArray(VARTYPE type, std::vector<ULONG> elements, LONG lower = 0)
{
    // Bounds are passed to SafeArrayCreate left-most first, the same order as `elements`, so {4,
    // 8, 6} is the frame shape for 8 x 6.
    std::vector<SAFEARRAYBOUND> bounds;
    for (ULONG count : elements)
        bounds.push_back({count, lower});
    return ArrayHolder(SafeArrayCreate(type, static_cast<UINT>(bounds.size()), bounds.data()));
}

// A 4 x width x height array of 1-byte elements that does not record its element type.
ArrayHolder MakeUntypedArray(ULONG width, ULONG height)
{
    SAFEARRAY* array = nullptr;
    // A bare descriptor records no element type, unlike SafeArrayCreate; the element size must
    // then be set by hand before data is allocated.
    if (FAILED(SafeArrayAllocDescriptor(3, &array)))
        return nullptr;
    array->cbElements = 1;
    array->rgsabound[0] = {height, 0};  // the descriptor keeps the bounds right-most first
    array->rgsabound[1] = {width, 0};
    array->rgsabound[2] = {4, 0};
    // On a failed data allocation the descriptor alone is freed and a null holder returned, which
    // the caller asserts against.
    if (FAILED(SafeArrayAllocData(array))) {
        SafeArrayDestroyDescriptor(array);
        return nullptr;
    }
    return ArrayHolder(array);
}

TEST(ReadFrame, CallerArrayOfAnotherShapeIsNotWritten)
{
    ReadDevice device(Uncompressed(8, 6, 24), 8, 6);
    ASSERT_TRUE(device.ready());
    struct Case {
        const char* what;
        ArrayHolder array;
    };
    // Each case differs from the 4 x 8 x 6 one-byte, zero-based shape in exactly one respect; a
    // frame is stored before each read so that only the shape can cause the refusal.
    Case cases[] = {
        {"one column more", MakeArray(VT_UI1, {4, 9, 6})},
        {"one row less", MakeArray(VT_UI1, {4, 8, 5})},
        {"three bytes per pixel", MakeArray(VT_UI1, {3, 8, 6})},
        {"dimensions in another order", MakeArray(VT_UI1, {8, 6, 4})},
        {"two dimensions", MakeArray(VT_UI1, {4, 48})},
        {"lower bounds 1", MakeArray(VT_UI1, {4, 8, 6}, 1)},
        {"two-byte elements", MakeArray(VT_I2, {4, 8, 6})},
        {"signed bytes", MakeArray(VT_I1, {4, 8, 6})},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.array, nullptr);
        Fill(c.array.get(), 0x3C);
        const std::vector<uint8_t> before = Contents(c.array.get());
        device.Store();
        SAFEARRAY* array = c.array.get();
        LONG index = 0;
        DWORD time = kUntouchedTime;

        EXPECT_EQ(device->ReadFrame(&index, &time, &array, 1), 0);

        EXPECT_EQ(array, c.array.get());
        EXPECT_EQ(index, 0);
        EXPECT_EQ(time, kUntouchedTime);
        // Index and time stay unchanged as well, so the same pending frame is refused again in the
        // next case.
        EXPECT_EQ(Contents(c.array.get()), before);
    }

    // The right shape without a recorded element type is written.
    ArrayHolder untyped = MakeUntypedArray(8, 6);
    ASSERT_NE(untyped, nullptr);
    SAFEARRAY* array = untyped.get();
    LONG index = 0;
    DWORD time = 0;
    EXPECT_EQ(device->ReadFrame(&index, &time, &array, 1), 1);
    EXPECT_EQ(Contents(untyped.get())[0], 0x11);
}

// A format block of an 8-bit picture 256 x 2: the header with `clrUsed`, then `entries` colour
// table entries, entry i being (i, 255 - i, i / 2).
std::vector<uint8_t> PaletteBlock(DWORD clrUsed, size_t entries)
{
    // 256 columns of one byte make 256-byte rows, so the image size is 256 * 2 = 512 with no
    // padding.
    std::vector<uint8_t> block = HeaderBlock(256, 2, 8, BI_RGB, 512);
    reinterpret_cast<BITMAPINFOHEADER*>(block.data())->biClrUsed = clrUsed;
    for (size_t i = 0; i < entries; ++i) {
        // RGBQUAD is blue, green, red, reserved, so entry i is blue i, green 255 - i, red i / 2;
        // the reserved byte is set to 0xEE so a copied reserved byte would show, since the
        // output's fourth byte must be 0. For i = 10 the entry is (10, 245, 5).
        RGBQUAD entry {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i / 2), 0xEE};
        const auto* bytes = reinterpret_cast<const uint8_t*>(&entry);
        block.insert(block.end(), bytes, bytes + sizeof(entry));
    }
    return block;
}

TEST(ReadFrame, EightBitColoursComeFromTheFormatBlocksTable)
{
    struct Case {
        const char* what;
        DWORD clrUsed;
        size_t entriesInBlock;
        size_t entriesUsed;  // indexes below this have their colour, the others are black
    };
    // The used count is biClrUsed, or 256 when it is 0, but never more than the entries the block
    // holds.
    const Case cases[] = {
        {"biClrUsed 0 means 256", 0, 256, 256},
        {"biClrUsed 3", 3, 3, 3},
        {"biClrUsed 16 with more entries in the block", 16, 256, 16},
        {"biClrUsed 256 but the block holds 2", 256, 2, 2},
        {"no table in the block", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadDevice device(std::make_shared<FixedFormatDriver>(PaletteBlock(c.clrUsed, c.entriesInBlock), 512), 256, 2);
        ASSERT_TRUE(device.ready());
        std::vector<uint8_t> frame(512);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<uint8_t>(i);  // every index, in each of the two rows
        device.Store(frame);
        LONG index = 0;
        DWORD time = 0;
        SAFEARRAY* array = nullptr;

        ASSERT_EQ(device->ReadFrame(&index, &time, &array, 1), 1);
        ArrayHolder owned(array);

        std::vector<uint8_t> data = Contents(array);
        for (size_t pixel = 0; pixel < 512; ++pixel) {
            // Each 256-pixel row holds the indexes 0 to 255 in order, so pixel 300 is index 44 of
            // the second row.
            size_t i = pixel % 256;
            std::array<uint8_t, 4> expected = {0, 0, 0, 0};
            // Indexes at or past the used count read as black with a zero fourth byte.
            if (i < c.entriesUsed)
                expected = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2), 0};
            ASSERT_EQ((std::array<uint8_t, 4> {data[pixel * 4], data[pixel * 4 + 1], data[pixel * 4 + 2],
                                               data[pixel * 4 + 3]}),
                      expected)
                << "index " << i;
        }
    }
}

}  // namespace
}  // namespace framelynx::testing
