/*
 * Implements a test capture driver that either forwards to a VirtualCamera or serves a copied
 * format block of its own, and applies the script's faults on the way. Every public method takes
 * mutex_, so a test can replace the script between calls from any thread. FillFrame checks
 * failAfter, then neverDeliver, then loseEvery before it produces a frame, and it trims delivered
 * sizes by shortBy. Without a camera, a frame is the low byte of its sequence number repeated over
 * the block's frame size.
 */
#include "capture/scripted_driver.h"

#include <algorithm>
#include <cstring>

#include "capture/virtual_camera.h"

namespace platform::capture {

namespace {

// The frame size of a block of the scripted driver's own, or nothing when its header is not valid.
std::optional<size_t> OwnBlockFrameSize(const BITMAPINFO* block, size_t size)
{
    if (!block || size < sizeof(BITMAPINFOHEADER))
        return std::nullopt;
    const BITMAPINFOHEADER& h = block->bmiHeader;
    // Width must be positive. Height may be negative for a top-down image, but neither may be 0 or
    // exceed kMaxDimension in magnitude.
    if (h.biSize != sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biWidth > kMaxDimension || h.biHeight == 0 ||
        h.biHeight < -kMaxDimension || h.biHeight > kMaxDimension)
        return std::nullopt;
    size_t frameSize = h.biSizeImage;
    // Only BI_RGB may leave biSizeImage at 0. A compressed format with no size stays at 0 and is
    // refused below.
    if (frameSize == 0 && h.biCompression == BI_RGB)
        frameSize = RowStride(h.biWidth, h.biBitCount) * static_cast<size_t>(h.biHeight < 0 ? -h.biHeight : h.biHeight);
    if (frameSize == 0 || frameSize > kMaxFrameBytes)
        return std::nullopt;
    return frameSize;
}

FormatBlock CopyBlock(const BITMAPINFO* block, size_t size)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(block);
    return FormatBlock(bytes, bytes + size);
}

}  // namespace

std::shared_ptr<ScriptedDriver> ScriptedDriver::OnCamera(CameraKind kind)
{
    auto camera = VirtualCamera::Create(kind);
    if (!camera)
        return nullptr;
    return std::shared_ptr<ScriptedDriver>(new ScriptedDriver(std::move(camera), {}));
}

std::shared_ptr<ScriptedDriver> ScriptedDriver::OnFormat(const BITMAPINFO* block, size_t size)
{
    if (!OwnBlockFrameSize(block, size))
        return nullptr;
    return std::shared_ptr<ScriptedDriver>(new ScriptedDriver(nullptr, CopyBlock(block, size)));
}

ScriptedDriver::ScriptedDriver(std::shared_ptr<VirtualCamera> camera, FormatBlock block)
    : camera_(std::move(camera)), block_(std::move(block))
{
}

ScriptedDriver::~ScriptedDriver() = default;

void ScriptedDriver::SetScript(Script script)
{
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

ScriptedDriver::Script ScriptedDriver::GetScript() const
{
    std::lock_guard lock(mutex_);
    return script_;
}

ScriptedDriver::Counters ScriptedDriver::GetCounters() const
{
    std::lock_guard lock(mutex_);
    return counters_;
}

std::string ScriptedDriver::Name() const
{
    std::lock_guard lock(mutex_);
    return script_.name;
}

std::string ScriptedDriver::Version() const
{
    std::lock_guard lock(mutex_);
    return script_.version;
}

bool ScriptedDriver::Connect()
{
    std::lock_guard lock(mutex_);
    // A refused connect leaves the counter alone, so connects counts successes only.
    if (script_.refuseConnect || (camera_ && !camera_->Connect()))
        return false;
    ++counters_.connects;
    return true;
}

void ScriptedDriver::Disconnect()
{
    std::lock_guard lock(mutex_);
    if (camera_)
        camera_->Disconnect();
    ++counters_.disconnects;
}

FormatBlock ScriptedDriver::Format() const
{
    std::lock_guard lock(mutex_);
    if (script_.noFormat)
        return {};
    return camera_ ? camera_->Format() : block_;
}

bool ScriptedDriver::SetFormat(const BITMAPINFO* block, size_t size)
{
    std::lock_guard lock(mutex_);
    ++counters_.setFormatCalls;
    if (script_.refuseSetFormat)
        return false;
    // The raw biWidth and biHeight are compared, so a top-down request (negative height) matches
    // only an entry with the same negative height.
    if (!script_.onlySizes.empty()) {
        if (!block || size < sizeof(BITMAPINFOHEADER))
            return false;
        const std::pair<LONG, LONG> asked {block->bmiHeader.biWidth, block->bmiHeader.biHeight};
        if (std::find(script_.onlySizes.begin(), script_.onlySizes.end(), asked) == script_.onlySizes.end())
            return false;
    }
    // Once the size check has passed, the camera decides for itself. The own-block path instead
    // requires a valid header and replaces block_ only then.
    if (camera_)
        return camera_->SetFormat(block, size);
    if (!OwnBlockFrameSize(block, size))
        return false;
    block_ = CopyBlock(block, size);
    return true;
}

size_t ScriptedDriver::FrameSize() const
{
    std::lock_guard lock(mutex_);
    return FrameSizeLocked();
}

size_t ScriptedDriver::FrameSizeLocked() const
{
    // noFormat overrides both the camera and the block, matching the empty block that Format
    // returns.
    if (script_.noFormat)
        return 0;
    if (camera_)
        return camera_->FrameSize();
    return OwnBlockFrameSize(reinterpret_cast<const BITMAPINFO*>(block_.data()), block_.size()).value_or(0);
}

FillResult ScriptedDriver::FillFrame(uint32_t sequence, uint8_t* buffer, size_t capacity)
{
    // The callback is copied under the lock and run outside it. A test callback that blocks, or
    // that calls back into the driver, then neither holds mutex_ nor deadlocks on it.
    std::function<void(uint32_t)> beforeFill;
    {
        std::lock_guard lock(mutex_);
        beforeFill = script_.beforeFill;
    }
    if (beforeFill)
        beforeFill(sequence);
    std::lock_guard lock(mutex_);
    // Recorded even when a fault below returns no frame.
    counters_.lastSequence = sequence;
    if (script_.failAfter && counters_.framesDelivered >= *script_.failAfter)
        return {FillStatus::Failed, 0};
    if (script_.neverDeliver)
        return {FillStatus::NoFrame, 0};
    // Sequence numbers start at 0, so loseEvery = 3 loses sequences 2, 5, 8 and so on. A value of
    // 0 switches the fault off rather than dividing by zero.
    if (script_.loseEvery && *script_.loseEvery != 0 && (sequence + 1) % *script_.loseEvery == 0)
        return {FillStatus::Lost, 0};
    FillResult result;
    if (camera_) {
        result = camera_->FillFrame(sequence, buffer, capacity);
    } else {
        const size_t frameSize = FrameSizeLocked();
        if (!buffer || frameSize == 0 || capacity < frameSize)
            return {FillStatus::Failed, 0};
        // A frame for sequence 258 is filled with bytes of value 2.
        std::memset(buffer, static_cast<int>(sequence & 0xFF), frameSize);
        result = {FillStatus::Delivered, frameSize};
    }
    if (result.status == FillStatus::Delivered) {
        // bytesUsed never drops below 0: 1000 bytes short by 1500 report 0. Only delivered frames
        // count toward failAfter.
        result.bytesUsed = result.bytesUsed > script_.shortBy ? result.bytesUsed - script_.shortBy : 0;
        ++counters_.framesDelivered;
    }
    return result;
}

bool ScriptedDriver::AcceptsFramePeriod(DWORD microSecPerFrame) const
{
    std::lock_guard lock(mutex_);
    // A scripted minimum replaces the camera's own check completely, so it accepts longer periods
    // even where the camera would refuse them.
    if (script_.minFramePeriod)
        return microSecPerFrame >= *script_.minFramePeriod;
    return camera_ ? camera_->AcceptsFramePeriod(microSecPerFrame)
                   : CaptureDriver::AcceptsFramePeriod(microSecPerFrame);
}

bool ScriptedDriver::HasSourceDialog() const
{
    std::lock_guard lock(mutex_);
    return script_.sourceDialog;
}

bool ScriptedDriver::ShowSourceDialog(HWND parent)
{
    std::lock_guard lock(mutex_);
    if (!script_.sourceDialog)
        return false;
    // With a camera, the camera's dialog, shown while mutex_ is held, must succeed as well. The
    // own-block driver shows nothing and only counts the call.
    if (camera_ && !camera_->ShowSourceDialog(parent))
        return false;
    ++counters_.dialogsShown;
    return true;
}

bool ScriptedDriver::HasOverlay() const
{
    std::lock_guard lock(mutex_);
    return script_.overlay;
}

}  // namespace platform::capture
