// framelynx.Dispatch: a component object called by name, as a script host calls it.
//
// Made from a ProgID or a braced class identifier (CoCreateInstance in the calling thread's
// apartment, asking for IDispatch), or from a capsule named "IDispatch" through which a C++
// program hands Python an object it made in the same thread's apartment. Attribute names go to
// GetIDsOfNames once per object and name; what a DISPID is (method, property, its parameters)
// comes from the object's type information when it has some:
//   - reading a property attribute invokes its get; a method attribute is a callable;
//     "get_X" and "put_X" of a property X are callables for its accessors;
//   - assigning to an attribute invokes the property put;
//   - a call passes its positional arguments to the In and InOut parameters in order; the result
//     is the member's value followed by its Out and InOut parameters in declaration order (a tuple
//     when there is more than one, None when there is nothing);
//   - without type information every argument is passed by value and the result is the
//     member's value; an attribute read is a property get, or a callable when the object answers
//     that the member needs arguments or is no property.
// A failing status code raises ComError.
//
// Threads: the object belongs to the apartment of the thread that made it. A call from another
// thread raises ComError (RPC_E_WRONG_THREAD), a call after framelynx.release() ValueError. The
// last reference dropped on another thread releases the object on its own thread later
// (home_apartment.h). The interpreter lock is let go while a call runs in the component.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <pybind11/pybind11.h>

#include "atl/ref_ptr.h"
#include "home_apartment.h"
#include "member_table.h"

namespace framelynx::python {

namespace py = pybind11;

class DispatchObject {
public:
    enum class Access { Method, Get, Put };

    DispatchObject(platform::atl::RefPtr<IDispatch> object, std::shared_ptr<Apartment> home, std::string label);
    ~DispatchObject();
    DispatchObject(const DispatchObject&) = delete;
    DispatchObject& operator=(const DispatchObject&) = delete;

    // From a ProgID, a class identifier's text or a capsule "IDispatch".
    static std::unique_ptr<DispatchObject> Create(py::handle what);

    py::object GetAttribute(const std::string& name);
    void SetAttribute(const std::string& name, py::handle value);
    py::object Call(DISPID id, Access access, const std::string& name, const py::args& arguments);
    py::list Names();
    std::string Repr() const;
    // Releases the object now (on its own thread); later calls raise ValueError.
    void Release();
    // Releases every object still held by the calling thread's apartment (at interpreter exit).
    static void ReleaseAllAtHome();

    // The interface, for a call on the calling thread: raises when released or foreign.
    IDispatch* Use();
    [[nodiscard]] IDispatch* Peek() const { return object_.Get(); }
    [[nodiscard]] const std::shared_ptr<Apartment>& Home() const { return home_; }

private:
    DISPID Resolve(const std::string& name);
    const MemberTable* Members();

    platform::atl::RefPtr<IDispatch> object_;
    std::shared_ptr<Apartment> home_;
    std::string label_;
    std::unordered_map<std::string, DISPID> ids_;
    std::optional<MemberTable> members_;  // read at first need; empty table without type information
    IID interfaceId_ {};                  // of the type information, for error objects
};

// A member of a Dispatch object as a callable, bound to the object.
struct BoundMember {
    py::object target;  // the Dispatch
    DISPID id;
    DispatchObject::Access access;
    std::string name;
};

// Registers Dispatch and its member callables with the module.
void DefineDispatch(py::module_& module);

}  // namespace framelynx::python
