/*
 * Keeps the process-wide table of capture drivers and builds it from the setting. At the first
 * lookup, SettingDriverList reads and parses the setting once. ParseDriverList turns it into, for
 * each index, a V4L2 node, a virtual camera kind with a fault, or nothing, and LoadLocked creates
 * a driver for each. The public functions check the index and then go through the single Table()
 * under its mutex. Clear leaves the table loaded but empty. Reset creates fresh drivers from the
 * cached list without reading the setting again.
 */
#include "capture/driver_table.h"

#include <cstdio>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/settings.h"
#include "capture/scripted_driver.h"
#include "capture/v4l2_camera.h"
#include "capture/v4l2_system.h"
#include "capture/virtual_camera.h"

namespace platform::capture {

namespace {

// The fault prefixes of the setting, each with what it makes the camera do.
struct FaultPrefix {
    std::string_view prefix;
    DriverFault fault;
};
// Matched against the start of an entry, as in "busy:rgb24".
constexpr FaultPrefix kFaultPrefixes[] = {{"busy:", DriverFault::Busy},
                                          {"slow:", DriverFault::Slow},
                                          {"silent:", DriverFault::Silent},
                                          {"lossy:", DriverFault::Lossy}};

// A virtual camera, listed under its own name, with `fault`.
std::shared_ptr<CaptureDriver> FaultyCamera(CameraKind kind, DriverFault fault)
{
    auto driver = ScriptedDriver::OnCamera(kind);
    if (!driver)
        return nullptr;
    ScriptedDriver::Script script;
    // Takes the name of a plain virtual camera of that kind, so the faulty camera is listed under
    // that same name.
    script.name = VirtualCamera::Create(kind)->Name();
    switch (fault) {
    case DriverFault::Busy:
        script.refuseConnect = true;
        break;
    case DriverFault::Slow:
        // With kSlowCameraMaxRate 10 this period is 1000000 / 10 = 100000.
        script.minFramePeriod = 1000000 / kSlowCameraMaxRate;
        break;
    case DriverFault::Silent:
        script.neverDeliver = true;
        break;
    case DriverFault::Lossy:
        script.loseEvery = kLossyCameraPeriod;
        break;
    case DriverFault::None:
        break;
    }
    driver->SetScript(script);
    return driver;
}

std::string_view Trim(std::string_view text)
{
    // Only spaces and tabs are trimmed: "  rgb24\t" gives "rgb24", and an all-blank entry gives an
    // empty view.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The value of the setting, parsed once per process with the V4L2 cameras present then; its
// problems are reported then.
const DriverList& SettingDriverList()
{
    static const DriverList list = [] {
        const std::optional<std::string> setting = Setting(kDriversSetting);
        // Looking for cameras opens every video node: only when the setting asks for them.
        const bool findCameras = !setting || setting->find("v4l2") != std::string::npos;
        DriverList parsed = ParseDriverList(setting, findCameras ? V4l2CaptureNodes(*CurrentV4l2System())
                                                                 : std::vector<std::string> {});
        // Runs inside the static initialiser, so each problem is printed once per process.
        for (const std::string& problem : parsed.problems)
            std::fprintf(stderr, "%s: %s\n", kDriversSetting, problem.c_str());
        return parsed;
    }();
    return list;
}

class DriverTable {
public:
    std::shared_ptr<CaptureDriver> Find(int index)
    {
        std::lock_guard lock(mutex_);
        LoadLocked();
        return drivers_[static_cast<size_t>(index)];
    }

    void Put(int index, std::shared_ptr<CaptureDriver> driver)
    {
        // Declared before the lock, so it is destroyed after the lock is released; the old
        // driver's destructor runs without the mutex held.
        std::shared_ptr<CaptureDriver> previous;  // released after the lock, outside the table
        std::lock_guard lock(mutex_);
        LoadLocked();
        previous = std::exchange(drivers_[static_cast<size_t>(index)], std::move(driver));
    }

    void Clear()
    {
        std::array<std::shared_ptr<CaptureDriver>, kMaxDrivers> previous;
        std::lock_guard lock(mutex_);
        // Marked loaded, so the next Find does not reinstall the setting's drivers.
        loaded_ = true;
        previous.swap(drivers_);
    }

    void Reset()
    {
        std::array<std::shared_ptr<CaptureDriver>, kMaxDrivers> previous;
        std::lock_guard lock(mutex_);
        // The cached list is used again, so the setting is not re-read, but every driver is
        // created anew.
        previous.swap(drivers_);
        loaded_ = false;
        LoadLocked();
    }

private:
    void LoadLocked()
    {
        if (loaded_)
            return;
        const DriverList& list = SettingDriverList();
        // A node wins over a camera kind at the same index; an index with neither stays null.
        for (size_t i = 0; i < drivers_.size(); ++i)
            drivers_[i] = !list.nodes[i].empty()                  ? V4l2Camera::Create(list.nodes[i], CurrentV4l2System())
                          : !list.cameras[i]                      ? nullptr
                          : list.faults[i] != DriverFault::None ? FaultyCamera(*list.cameras[i], list.faults[i])
                                                                : VirtualCamera::Create(*list.cameras[i]);
        loaded_ = true;
    }

    std::mutex mutex_;
    // Guarded by mutex_.
    std::array<std::shared_ptr<CaptureDriver>, kMaxDrivers> drivers_;
    bool loaded_ = false;
};

// Never destroyed: capture windows of other threads may still look drivers up while the process
// runs its exit handlers.
DriverTable& Table()
{
    static DriverTable* const table = new DriverTable;
    return *table;
}

constexpr bool ValidIndex(int index)
{
    return index >= 0 && index < kMaxDrivers;
}

}  // namespace

DriverList ParseDriverList(const std::optional<std::string>& setting, const std::vector<std::string>& v4l2Cameras)
{
    DriverList list;
    if (!setting) {
        // Nodes first, then the kinds in enum order, up to 10: with two nodes, indexes 0-1 are
        // cameras and 2-7 the six virtual cameras.
        size_t index = 0;
        for (const std::string& node : v4l2Cameras)
            if (index < list.nodes.size())
                list.nodes[index++] = node;
        for (int i = 0; i < kCameraKindCount && index < list.cameras.size(); ++i)
            list.cameras[index++] = static_cast<CameraKind>(i);
        return list;
    }
    const std::string_view value = Trim(*setting);
    if (value.empty() || value == "none")
        return list;
    size_t index = 0;
    // Returns true once all ten indexes are used, recording the entry that did not fit.
    auto full = [&](std::string_view name) {
        if (index < list.cameras.size())
            return false;
        list.problems.push_back("more than " + std::to_string(kMaxDrivers) + " entries; \"" + std::string(name) +
                                "\" and any after it ignored");
        return true;
    };
    constexpr std::string_view kV4l2 = "v4l2";
    constexpr std::string_view kV4l2Node = "v4l2:";
    for (size_t start = 0;;) {
        const size_t comma = value.find(',', start);
        const std::string_view name =
            Trim(value.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (name == kV4l2) {
            // One index per camera present; none present takes no index.
            for (const std::string& node : v4l2Cameras) {
                if (full(node))
                    break;
                list.nodes[index++] = node;
            }
        } else if (full(name)) {
            break;
        } else if (name.starts_with(kV4l2Node) && name.size() > kV4l2Node.size()) {
            list.nodes[index++] = std::string(name.substr(kV4l2Node.size()));
        } else {
            DriverFault fault = DriverFault::None;
            std::string_view camera = name;
            for (const FaultPrefix& prefix : kFaultPrefixes)
                if (name.starts_with(prefix.prefix)) {
                    fault = prefix.fault;
                    camera = name.substr(prefix.prefix.size());
                }
            // The test is on the whole name, so "-" leaves its index empty, while "busy:-" goes to
            // the name lookup.
            if (name == "-") {
            } else if (const auto kind = CameraKindFromName(camera)) {
                list.cameras[index] = *kind;
                list.faults[index] = fault;
            } else
                list.problems.push_back("unknown driver \"" + std::string(name) + "\"; index " + std::to_string(index) +
                                        " left empty");
            // The index advances for unknown names too, so later entries keep their positions.
            ++index;
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return list;
}

std::shared_ptr<CaptureDriver> FindDriver(int index)
{
    return ValidIndex(index) ? Table().Find(index) : nullptr;
}

bool InstallDriver(int index, std::shared_ptr<CaptureDriver> driver)
{
    // A null driver is refused here; UninstallDriver is the way to empty an index.
    if (!ValidIndex(index) || !driver)
        return false;
    Table().Put(index, std::move(driver));
    return true;
}

bool UninstallDriver(int index)
{
    if (!ValidIndex(index))
        return false;
    Table().Put(index, nullptr);
    return true;
}

void UninstallAllDrivers()
{
    Table().Clear();
}

void ResetDrivers()
{
    Table().Reset();
}

}  // namespace platform::capture
