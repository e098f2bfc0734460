/*
 * Defines the Python exception ComError by running a class statement in a private namespace, keeps
 * the resulting type in a process-wide handle, and raises instances of it from C++. DefineComError
 * must run before ThrowComError, which calls the stored type. ThrowComError looks up the code's
 * name and sentence, turns each absent detail into None, sets the instance as the pending Python
 * error and throws error_already_set.
 */
#include "com_error.h"

#include <cstdio>

#include <pybind11/eval.h>

#include "base/result_codes.h"

namespace framelynx::python {
namespace {

namespace py = pybind11;

// The message is built in this order: eight hex digits, then name with sentence, then the member
// as a prefix, then the argument position, then the description. For example, member Open, code
// 0x80020005 and argument 1 give "Open: 0x80020005 DISP_E_TYPEMISMATCH (type mismatch), argument
// 1".
constexpr const char* kDefinition = R"py(
class ComError(Exception):
    """A component call failed.

    code: the status code (an unsigned 32-bit number, 0x80020005); name and sentence: the code's
    name and meaning from the platform's list ("DISP_E_TYPEMISMATCH", "type mismatch"), None for an
    unlisted code; description and source: what the component's error object said, or None;
    argument: for a refused argument, its 0-based position in the call, else None.
    """

    def __init__(self, code, name, sentence, description=None, source=None, argument=None, member=""):
        self.code = code
        self.name = name
        self.sentence = sentence
        self.description = description
        self.source = source
        self.argument = argument
        self.member = member
        text = "0x%08X" % code
        if name:
            text += " %s (%s)" % (name, sentence)
        if member:
            text = member + ": " + text
        if argument is not None:
            text += ", argument %d" % argument
        if description:
            text += ": " + description
        super().__init__(text)
)py";

py::object& ErrorType()
{
    // The handle is allocated and never deleted, so no destructor touches the type's reference
    // count after the interpreter has finalized.
    static py::object* type = new py::object;  // lives as long as the interpreter's module
    return *type;
}

}  // namespace

void DefineComError(py::module_& module)
{
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    // The globals' __name__ becomes the class's __module__, so the type reports itself as
    // framelynx.ComError.
    scope["__name__"] = "framelynx";
    py::exec(kDefinition, scope);
    // The type is stored before it is published, so ThrowComError can use it as soon as the module
    // attribute exists.
    ErrorType() = scope["ComError"];
    module.attr("ComError") = ErrorType();
}

void ThrowComError(HRESULT code, const ErrorDetails& details)
{
    // HRESULT is signed; the unsigned form lets Python see 0x80020005 rather than a negative
    // number.
    const auto value = static_cast<uint32_t>(code);
    // A null row, meaning an unlisted code, makes both name and sentence None.
    const platform::ResultCode* row = platform::FindStatusCode(code);
    py::object none = py::none();
    py::object error =
        ErrorType()(value, row ? py::object(py::str(row->name)) : none, row ? py::object(py::str(row->sentence)) : none,
                    details.description ? py::object(py::str(*details.description)) : none,
                    details.source ? py::object(py::str(*details.source)) : none,
                    details.argument ? py::object(py::int_(*details.argument)) : none, py::str(details.member));
    // Setting the instance itself as the error value makes error_already_set carry this exact
    // object to Python.
    PyErr_SetObject(ErrorType().ptr(), error.ptr());
    throw py::error_already_set();
}

}  // namespace framelynx::python
