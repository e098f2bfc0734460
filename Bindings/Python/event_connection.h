// Events: framelynx.connect(obj, handler) and framelynx.pump(seconds).
//
// connect() finds the object's default outgoing interface (member_table.h), builds a sink that
// answers it and IDispatch, and advises it to the object's connection point for that interface.
// The sink calls the handler's method of the event's name (from the outgoing interface's
// description; an event the handler has no method for is ignored) with the event's arguments, on
// the thread that connected: the object's apartment thread, while that thread serves its messages
// (pump(), or while it waits in a call). A handler that raises makes the sink's Invoke fail with
// DISP_E_EXCEPTION (the component sees the exception's text), and the exception is raised again in
// the thread's next framelynx call that returns (pump() stops there).
//
// The connection's close() (or the end of a `with` block) disconnects; dropping it unclosed
// disconnects too, on its own thread (home_apartment.h).
#pragma once

#include <pybind11/pybind11.h>

namespace framelynx::python {

// Registers connect, Connection and pump with the module.
void DefineEvents(pybind11::module_& module);

// Raises the exception of an event handler that failed on this thread since the last check.
void RaisePendingHandlerError();

// Disconnects every connection of the calling thread's apartment (at interpreter exit).
void CloseAllAtHome();

}  // namespace framelynx::python
