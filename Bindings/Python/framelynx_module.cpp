// The Python module `framelynx`: any registered automation object called by name (Dispatch), its
// events (connect, pump), frames as numpy arrays, ComError.
#include <pybind11/pybind11.h>

#include "com/com.h"
#include "com_error.h"
#include "dispatch_object.h"
#include "event_connection.h"
#include "kernel/kernel.h"
#include "values.h"

namespace py = pybind11;
using namespace framelynx::python;

PYBIND11_MODULE(framelynx, module)
{
    module.doc() = "Any registered automation object of the Framelynx platform, called by name.";
    DefineComError(module);
    DefineArrayOwner(module);
    DefineDispatch(module);
    DefineEvents(module);
    module.def(
        "release", [](DispatchObject& object) { object.Release(); }, py::arg("obj"),
        "Releases the object now; later calls on it raise ValueError. Views of its arrays stay valid.");
    module.def(
        "tick_count", [] { return GetTickCount(); },
        "The platform's millisecond tick count, the clock of frame times.");
    // At interpreter exit the main thread lets go of what it still holds, while the component
    // runtime and the modules are all still there.
    module.def("_release_all", [] {
        CloseAllAtHome();
        DispatchObject::ReleaseAllAtHome();
        RunQueued();
    });
    py::module_::import("atexit").attr("register")(module.attr("_release_all"));
}
