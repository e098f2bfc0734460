// Python values and VARIANTs, both ways, and byte SAFEARRAYs as numpy arrays without a copy.
//
//   Python                  VARIANT
//   None                    VT_EMPTY (VT_NULL reads as None too)
//   bool                    VT_BOOL (VARIANT_TRUE / VARIANT_FALSE)
//   int                     VT_I4, or VT_I8 beyond 32 bits (every integer type reads as int)
//   float                   VT_R8 (VT_R4, VT_CY, VT_DATE read as float)
//   str                     VT_BSTR
//   Dispatch                VT_DISPATCH
//   bytes, numpy uint8      VT_ARRAY | VT_UI1
//
// A byte SAFEARRAY comes to Python as a numpy view of its memory, owned by an ArrayOwner that
// keeps the array (locked, so nothing can destroy or resize it) for as long as any view lives. Its
// shape is the array's dimensions reversed (numpy's last axis is the array's first, fastest one),
// except for an image: an array of 4 x width x height bytes (a frame of blue, green, red and a
// spare byte per pixel, whose row 0 is the picture's bottom line) is seen as (height, width, 4)
// with a negative row stride, so that row 0 of the view is the top line. Going the other way a
// view made here passes the very array behind it; any other numpy array of uint8 or bytes object
// is copied into a new array by the same rule (a (height, width, 4) array turned bottom-up).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "automation/dispatch.h"
#include "automation/safearray.h"

namespace framelynx::python {

namespace py = pybind11;

// Owns a SAFEARRAY of bytes for the numpy views of it; locks it while it owns it.
class ArrayOwner {
public:
    explicit ArrayOwner(SAFEARRAY* array);
    ~ArrayOwner();
    ArrayOwner(const ArrayOwner&) = delete;
    ArrayOwner& operator=(const ArrayOwner&) = delete;

    [[nodiscard]] SAFEARRAY* Array() const { return array_; }

private:
    SAFEARRAY* array_;
};

// Registers ArrayOwner with the module (it is the base object of every view).
void DefineArrayOwner(py::module_& module);

// Takes over `array` (one that the caller owns) and gives its view.
[[nodiscard]] py::object AdoptArray(SAFEARRAY* array);

// The array behind `value` when it is a whole view made by AdoptArray; null otherwise.
[[nodiscard]] SAFEARRAY* ArrayBehindView(py::handle value);

// A new byte array holding a copy of `value` (bytes, bytearray or a numpy array of uint8); throws
// TypeError for anything else.
[[nodiscard]] SAFEARRAY* CopyToArray(py::handle value);

// The VARIANT for `value`, owned by the caller. A view made here is passed as the array behind it
// without a copy: `*borrowed` is then set, and the caller must empty the VARIANT (vt = VT_EMPTY)
// instead of clearing it. Throws TypeError for a value that has no VARIANT form.
void ToVariant(py::handle value, VARIANT& out, bool* borrowed);

// The Python value of `value`. A byte array is taken over (`value` is left VT_EMPTY); everything
// else stays where it is. Throws TypeError for a type that has no Python form here.
[[nodiscard]] py::object FromVariant(VARIANT& value);

// The Dispatch wrapper for an interface pointer (the wrapper takes a reference of its own), and
// the interface pointer of a wrapper (null for other values); dispatch_object.cpp.
[[nodiscard]] py::object WrapDispatch(IDispatch* object);
[[nodiscard]] IDispatch* DispatchOf(py::handle value);

}  // namespace framelynx::python
