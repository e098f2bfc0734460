// The atl test server: an in-process server built only from the templates. It makes the counter
// creatable, registers it (its registrar script and its type library) and exports exactly the five
// entry points.
#include "atl/atl.h"
#include "atl/server_entry_points.h"
#include "counter.h"

namespace {

platform::atl::ClassEntry classes[] = {platform::atl::ClassEntryFor<atl_test::Counter>(CLSID_Counter)};
constinit platform::atl::Module module(classes);

}  // namespace

FLX_SERVER_ENTRY_POINTS(module);
