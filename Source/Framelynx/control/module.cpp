// Framelynx.so's module: the class table with VideoCapture and the five exported entry points.
#include "atl/atl.h"
#include "atl/server_entry_points.h"
#include "control/registration.h"
#include "engine/capture_device.h"
#include "control/video_capture.h"

namespace {

platform::atl::ClassEntry classes[] = {platform::atl::ClassEntryFor<framelynx::VideoCapture>(CLSID_VideoCapture)};
constinit platform::atl::Module module(classes);

}  // namespace

// The loader detaches only a module it unloads, after DllCanUnloadNow found no object, lock or
// thread of it left: the engine's device table can go with it.
FLX_SERVER_ENTRY_POINTS(module, .registerServer = framelynx::RegisterFramelynx,
                        .unregisterServer = framelynx::UnregisterFramelynx,
                        .detach = framelynx::CaptureDevice::RetireAll);
