// Glassmere.so: the in-process server of the VideoView control, exporting exactly the five entry
// points.
#include "atl/server_entry_points.h"
#include "video_view.h"

namespace {

platform::atl::ClassEntry classes[] = {platform::atl::ClassEntryFor<glassmere::VideoView>(CLSID_VideoView)};
constinit platform::atl::Module module(classes);

}  // namespace

FLX_SERVER_ENTRY_POINTS(module);
