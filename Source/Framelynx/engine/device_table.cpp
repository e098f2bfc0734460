// The process-wide table of capture devices, by the id that a settings block's `device` word
// holds. Ids count up from 1, skip 0 and any id still in use, and are not reused while in use.
#include <map>
#include <mutex>

#include "engine/capture_device.h"

namespace framelynx {

namespace {

struct DeviceTable {
    std::mutex lock;
    std::map<uint32_t, std::shared_ptr<CaptureDevice>> devices;  // guarded by lock
    uint32_t lastId = 0;                                         // guarded by lock
};

DeviceTable& Table()
{
    static DeviceTable* table = new DeviceTable;  // never destroyed: capture threads may outlive main
    return *table;
}

}  // namespace

uint32_t CaptureDevice::Register(std::shared_ptr<CaptureDevice> device)
{
    DeviceTable& table = Table();
    std::lock_guard guard(table.lock);
    do {
        ++table.lastId;
    } while (table.lastId == 0 || table.devices.count(table.lastId));
    table.devices.emplace(table.lastId, std::move(device));
    return table.lastId;
}

std::shared_ptr<CaptureDevice> CaptureDevice::Find(uint32_t id)
{
    DeviceTable& table = Table();
    std::lock_guard guard(table.lock);
    auto found = table.devices.find(id);
    return found == table.devices.end() ? nullptr : found->second;
}

void CaptureDevice::Retire(uint32_t id)
{
    std::shared_ptr<CaptureDevice> retired;  // released after the lock: its destructor may take a while
    DeviceTable& table = Table();
    std::lock_guard guard(table.lock);
    auto found = table.devices.find(id);
    if (found == table.devices.end())
        return;
    retired = std::move(found->second);
    table.devices.erase(found);
}

}  // namespace framelynx
