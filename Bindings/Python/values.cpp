/*
 * Converts Python values to VARIANTs and back, and lends byte SAFEARRAYs to Python as numpy arrays
 * over the array's own memory. LayoutOf works out the shape, strides and start pointer of such a
 * view. ViewOf and AdoptArray build the view on an ArrayOwner that keeps the array locked until
 * the last view is gone. ArrayBehindView recognises an unchanged view, so ToVariant can pass back
 * the same array instead of a copy; other bytes and uint8 arrays go through CopyToArray, which
 * applies the same layout rule in reverse.
 */
#include "values.h"

#include <cstring>
#include <limits>
#include <vector>

#include "automation/dispatch_arguments.h"
#include "base/utf.h"

namespace framelynx::python {
namespace {

// Where a view of an array starts and how it steps.
struct ViewLayout {
    std::vector<py::ssize_t> shape;
    std::vector<py::ssize_t> strides;
    // First byte of the view; for an image this is the last stored row, not pvData.
    uint8_t* start = nullptr;
};

// A failed bound query leaves lower 0 and upper -1, so that dimension counts as 0 elements.
ViewLayout LayoutOf(SAFEARRAY* array)
{
    ViewLayout layout;
    const UINT dims = SafeArrayGetDim(array);
    std::vector<py::ssize_t> counts;
    for (UINT dim = 1; dim <= dims; ++dim) {
        LONG lower = 0;
        LONG upper = -1;
        static_cast<void>(SafeArrayGetLBound(array, dim, &lower));
        static_cast<void>(SafeArrayGetUBound(array, dim, &upper));
        counts.push_back(upper >= lower ? py::ssize_t {upper} - lower + 1 : 0);
    }
    auto* data = static_cast<uint8_t*>(array->pvData);
    // An image is recognised only by three dimensions whose first count is 4. Example: width 2 and
    // height 3 give shape (3, 2, 4), strides (-8, 4, 1) and a start 16 bytes in, at the stored
    // last row, so row 0 of the view is the top line.
    if (dims == 3 && counts[0] == 4) {
        const py::ssize_t width = counts[1];
        const py::ssize_t height = counts[2];
        layout.shape = {height, width, 4};
        layout.strides = {-width * 4, 4, 1};
        layout.start = data && height > 0 ? data + (height - 1) * width * 4 : data;
        return layout;
    }
    // Other arrays get the counts reversed as shape, with strides built from the last axis
    // outwards. Example: counts [3, 2] give shape (2, 3) and strides (3, 1).
    layout.shape.assign(counts.rbegin(), counts.rend());
    layout.strides.resize(counts.size());
    py::ssize_t step = 1;
    for (size_t i = counts.size(); i-- > 0;) {
        layout.strides[i] = step;
        step *= layout.shape[i];
    }
    layout.start = data;
    return layout;
}

// The owner becomes the view's base, so numpy shares the memory without copying and keeps the
// owner, and with it the array, alive while the view exists.
py::object ViewOf(py::object owner)
{
    ViewLayout layout = LayoutOf(owner.cast<ArrayOwner&>().Array());
    return py::array(py::dtype::of<uint8_t>(), layout.shape, layout.strides, layout.start, owner);
}

// The explicit length keeps embedded NUL characters; the caller owns the new BSTR.
BSTR ToBstr(py::handle text)
{
    const std::u16string units = platform::Utf8ToUtf16(text.cast<std::string>());
    return SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
}

// A null BSTR reads as an empty str; the length comes from SysStringLen, so embedded NULs survive.
py::object FromBstr(BSTR text)
{
    return py::str(platform::Utf16ToUtf8(std::u16string_view(text ? text : u"", text ? SysStringLen(text) : 0)));
}

}  // namespace

ArrayOwner::ArrayOwner(SAFEARRAY* array) : array_(array)
{
    static_cast<void>(SafeArrayLock(array_));
}

// Unlocking must come first, because a locked array cannot be destroyed.
ArrayOwner::~ArrayOwner()
{
    static_cast<void>(SafeArrayUnlock(array_));
    static_cast<void>(SafeArrayDestroy(array_));
}

void DefineArrayOwner(py::module_& module)
{
    py::class_<ArrayOwner>(module, "_ArrayOwner", "Keeps a component's byte array for the numpy views of it.");
}

py::object AdoptArray(SAFEARRAY* array)
{
    // take_ownership makes Python delete the ArrayOwner when its last reference goes, and that
    // deletion destroys the array.
    return ViewOf(py::cast(new ArrayOwner(array), py::return_value_policy::take_ownership));
}

// Only a whole, unchanged view passes: a slice, transpose or reinterpretation differs in start,
// shape, strides or dtype and yields null, so the caller copies it instead.
SAFEARRAY* ArrayBehindView(py::handle value)
{
    if (!py::isinstance<py::array>(value))
        return nullptr;
    auto view = py::reinterpret_borrow<py::array>(value);
    py::object base = view.base();
    if (!base || !py::isinstance<ArrayOwner>(base))
        return nullptr;
    SAFEARRAY* array = base.cast<ArrayOwner&>().Array();
    const ViewLayout layout = LayoutOf(array);
    if (view.ndim() != static_cast<py::ssize_t>(layout.shape.size()) || view.data() != layout.start ||
        !view.dtype().is(py::dtype::of<uint8_t>()))
        return nullptr;
    for (size_t i = 0; i < layout.shape.size(); ++i)
        if (view.shape()[i] != layout.shape[i] || view.strides()[i] != layout.strides[i])
            return nullptr;
    return array;
}

SAFEARRAY* CopyToArray(py::handle value)
{
    if (PyBytes_Check(value.ptr()) || PyByteArray_Check(value.ptr())) {
        const char* bytes =
            PyBytes_Check(value.ptr()) ? PyBytes_AS_STRING(value.ptr()) : PyByteArray_AS_STRING(value.ptr());
        const Py_ssize_t size =
            PyBytes_Check(value.ptr()) ? PyBytes_GET_SIZE(value.ptr()) : PyByteArray_GET_SIZE(value.ptr());
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
        if (!array)
            throw std::bad_alloc();
        if (size)
            std::memcpy(array->pvData, bytes, static_cast<size_t>(size));
        return array;
    }
    // Only uint8 arrays get past this check, so forcecast below changes only the layout, making a
    // contiguous row-major copy when the input is not one.
    if (!py::isinstance<py::array>(value) ||
        !py::reinterpret_borrow<py::array>(value).dtype().is(py::dtype::of<uint8_t>()))
        throw py::type_error("only bytes and numpy arrays of uint8 pass as byte arrays, not " +
                             std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    auto packed = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>::ensure(value);
    if (!packed)
        throw py::error_already_set();
    const py::ssize_t dims = packed.ndim();
    if (dims < 1 || dims > 8)
        throw py::type_error("a byte array has 1 to 8 dimensions");
    // Bounds run from numpy's last axis to its first, the reverse of LayoutOf's shape, each with
    // lower bound 0.
    std::vector<SAFEARRAYBOUND> bounds;
    for (py::ssize_t i = dims; i-- > 0;)
        bounds.push_back({static_cast<ULONG>(packed.shape(i)), 0});
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, static_cast<UINT>(dims), bounds.data());
    if (!array)
        throw std::bad_alloc();
    const auto bytes = static_cast<size_t>(packed.nbytes());
    if (bytes == 0)
        return array;
    auto* target = static_cast<uint8_t*>(array->pvData);
    // Image arrays are stored bottom-up: view row r goes to stored row rows - 1 - r, so with 3
    // rows, row 0 lands in slot 2.
    if (dims == 3 && packed.shape(2) == 4) {
        const auto rowBytes = static_cast<size_t>(packed.shape(1)) * 4;
        const auto rows = static_cast<size_t>(packed.shape(0));
        for (size_t row = 0; row < rows; ++row)
            std::memcpy(target + (rows - 1 - row) * rowBytes, packed.data() + row * rowBytes, rowBytes);
    } else {
        std::memcpy(target, packed.data(), bytes);
    }
    return array;
}

// None leaves out at VT_EMPTY from VariantInit. bool is tested before int because Python bools are
// ints too.
void ToVariant(py::handle value, VARIANT& out, bool* borrowed)
{
    VariantInit(&out);
    *borrowed = false;
    PyObject* object = value.ptr();
    if (value.is_none())
        return;
    if (PyBool_Check(object)) {
        out.vt = VT_BOOL;
        out.boolVal = object == Py_True ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (PyLong_Check(object)) {
        const long long number = value.cast<long long>();
        // Example: 5 goes as VT_I4 and 2**31 as VT_I8; an int beyond 64 bits fails in the cast.
        if (number >= std::numeric_limits<LONG>::min() && number <= std::numeric_limits<LONG>::max()) {
            out.vt = VT_I4;
            out.lVal = static_cast<LONG>(number);
        } else {
            out.vt = VT_I8;
            out.llVal = number;
        }
    } else if (PyFloat_Check(object)) {
        out.vt = VT_R8;
        out.dblVal = PyFloat_AS_DOUBLE(object);
    } else if (PyUnicode_Check(object)) {
        out.vt = VT_BSTR;
        out.bstrVal = ToBstr(value);
    } else if (IDispatch* dispatch = DispatchOf(value)) {
        // The VARIANT holds its own reference, released when the caller clears it.
        dispatch->AddRef();
        out.vt = VT_DISPATCH;
        out.pdispVal = dispatch;
    } else if (SAFEARRAY* array = ArrayBehindView(value)) {
        out.vt = VT_ARRAY | VT_UI1;
        out.parray = array;
        *borrowed = true;
    } else if (PyBytes_Check(object) || PyByteArray_Check(object) || py::isinstance<py::array>(value)) {
        // parray is filled before vt, so if CopyToArray throws, out is still VT_EMPTY.
        out.parray = CopyToArray(value);
        out.vt = VT_ARRAY | VT_UI1;
    } else {
        throw py::type_error("a " + std::string(py::str(py::type::handle_of(value).attr("__name__"))) +
                             " cannot be passed to a component");
    }
}

py::object FromVariant(VARIANT& value)
{
    // A by-reference VARIANT is first copied into a value held by the ScopedVariant; the recursive
    // call reads, and may take over, that copy and leaves the referenced data alone.
    if (value.vt & VT_BYREF) {
        platform::automation::ScopedVariant copy;
        const HRESULT copied = VariantCopyInd(copy.get(), &value);
        if (FAILED(copied))
            throw py::type_error("a reference of VARIANT type " + std::to_string(value.vt) + " cannot be read");
        return FromVariant(*copy);
    }
    switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
        return py::none();
    case VT_BOOL:
        return py::bool_(value.boolVal != VARIANT_FALSE);
    case VT_I1:
        return py::int_(value.cVal);
    case VT_I2:
        return py::int_(value.iVal);
    case VT_I4:
    case VT_INT:
        return py::int_(value.lVal);
    case VT_I8:
        return py::int_(value.llVal);
    case VT_UI1:
        return py::int_(value.bVal);
    case VT_UI2:
        return py::int_(value.uiVal);
    case VT_UI4:
    case VT_UINT:
        return py::int_(value.ulVal);
    case VT_UI8:
        return py::int_(value.ullVal);
    case VT_ERROR:
        // The status code is read as unsigned, so a failure code comes out as a large positive
        // int.
        return py::int_(static_cast<uint32_t>(value.scode));
    case VT_R4:
        return py::float_(value.fltVal);
    case VT_R8:
        return py::float_(value.dblVal);
    case VT_CY:
    case VT_DATE: {
        VARIANT number;
        VariantInit(&number);
        if (FAILED(VariantChangeType(&number, &value, 0, VT_R8)))
            throw py::type_error("a currency or date value cannot be read");
        return py::float_(number.dblVal);
    }
    case VT_BSTR:
        return FromBstr(value.bstrVal);
    case VT_DISPATCH:
        // WrapDispatch takes its own reference, so the VARIANT keeps its reference for the caller
        // to release.
        return value.pdispVal ? WrapDispatch(value.pdispVal) : py::none();
    case VT_UNKNOWN: {
        if (!value.punkVal)
            return py::none();
        IDispatch* dispatch = nullptr;
        // QueryInterface adds a reference, which is released once the wrapper holds its own.
        if (FAILED(value.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
            throw py::type_error("an object without IDispatch cannot be used from Python");
        py::object wrapped = WrapDispatch(dispatch);
        dispatch->Release();
        return wrapped;
    }
    case VT_ARRAY | VT_UI1: {
        SAFEARRAY* array = value.parray;
        // The VARIANT is emptied before anything can throw, so from here the array has one owner
        // and the caller's VariantClear will not touch it.
        value.vt = VT_EMPTY;
        value.parray = nullptr;
        if (!array)
            return py::none();
        // An array typed VT_UI1 with wider elements is destroyed here, since this function already
        // owns it.
        if (SafeArrayGetElemsize(array) != 1) {
            static_cast<void>(SafeArrayDestroy(array));
            throw py::type_error("a byte array whose elements are not single bytes cannot be read");
        }
        return AdoptArray(array);
    }
    default:
        throw py::type_error("a VARIANT of type " + std::to_string(value.vt) + " has no Python form here");
    }
}

}  // namespace framelynx::python
