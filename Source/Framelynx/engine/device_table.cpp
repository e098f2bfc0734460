// The process-wide table of capture devices, by the id that a settings block's `device` word
// holds: a slot table (base/slot_table.h) whose ids fit that 32-bit word. An id is never 0, and a
// retired device's id never names a later device (its slot's generation moves on).
#include <atomic>

#include "base/slot_table.h"
#include "engine/capture_device.h"

namespace framelynx {

namespace {

// Bits 0-15: the slot plus one; bits 16-31: the generation.
using DeviceIdLayout = platform::HandleLayout<0, 16, 16, 0xFFFF>;
static_assert(DeviceIdLayout::Encode(DeviceIdLayout::kMaxSlots - 1, DeviceIdLayout::kMaxGeneration) <= UINT32_MAX,
              "every device id fits the settings block's 32-bit device word");
// Devices registered at one time: each settings block keeps at most one (its latest run's).
constexpr uint32_t kMaxDevices = DeviceIdLayout::kMaxSlots;
using DeviceTable = platform::SlotTable<std::shared_ptr<CaptureDevice>, kMaxDevices, DeviceIdLayout>;

// Made at the first use and freed only by RetireAll at the module's unload, never at process
// exit: capture threads, which nobody joins, may still run then.
std::atomic<DeviceTable*> made {nullptr};

DeviceTable& Table()
{
    static DeviceTable* const table = [] {
        auto* fresh = new DeviceTable;
        made.store(fresh);
        return fresh;
    }();
    return *table;
}

}  // namespace

uint32_t CaptureDevice::Register(std::shared_ptr<CaptureDevice> device)
{
    return static_cast<uint32_t>(Table().Insert(std::move(device)));
}

std::shared_ptr<CaptureDevice> CaptureDevice::Find(uint32_t id)
{
    return Table().Lookup(id).value_or(nullptr);
}

void CaptureDevice::Retire(uint32_t id)
{
    // Released here, after the table's lock: its destructor may take a while.
    std::optional<std::shared_ptr<CaptureDevice>> retired = Table().Remove(id);
}

void CaptureDevice::RetireAll()
{
    delete made.exchange(nullptr);
}

}  // namespace framelynx
