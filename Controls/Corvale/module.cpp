// Corvale.so's module: the class table with VideoDxPlayer and the five exported entry points.
#include "atl/atl.h"
#include "atl/server_entry_points.h"
#include "player/player_control.h"

namespace {

platform::atl::ClassEntry classes[] = {platform::atl::ClassEntryFor<corvale::PlayerControl>(CLSID_VideoDxPlayer)};
constinit platform::atl::Module module(classes);

}  // namespace

FLX_SERVER_ENTRY_POINTS(module);
