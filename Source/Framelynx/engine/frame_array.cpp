// FrameArray creation, its shape test and scoped data access.
#include "engine/frame_array.h"

namespace framelynx {

SAFEARRAY* CreateFrameArray(uint32_t width, uint32_t height)
{
    // Left-most dimension first: the bytes of a pixel, then columns, then rows.
    SAFEARRAYBOUND bounds[3] = {{kFrameArrayPixelBytes, 0}, {width, 0}, {height, 0}};
    // SafeArrayCreate returns null when the array cannot be made.
    return SafeArrayCreate(VT_UI1, 3, bounds);
}

bool HasFrameShape(SAFEARRAY* array, uint32_t width, uint32_t height)
{
    if (!array || SafeArrayGetDim(array) != 3 || SafeArrayGetElemsize(array) != 1)
        return false;
    VARTYPE type = VT_EMPTY;
    // A failing SafeArrayGetVartype is accepted, so only a recorded type other than VT_UI1 rejects
    // the array.
    if (SUCCEEDED(SafeArrayGetVartype(array, &type)) && type != VT_UI1)
        return false;
    const int64_t elements[3] = {kFrameArrayPixelBytes, width, height};
    // SafeArray dimensions are numbered from 1, matching the creation order of 4, width, height.
    for (UINT dimension = 1; dimension <= 3; ++dimension) {
        LONG lower = 0;
        LONG upper = 0;
        if (FAILED(SafeArrayGetLBound(array, dimension, &lower)) ||
            FAILED(SafeArrayGetUBound(array, dimension, &upper)))
            return false;
        // Upper is widened before adding 1 so that it cannot overflow; a width of 640 needs an
        // upper bound of 639.
        if (lower != 0 || int64_t {upper} + 1 != elements[dimension - 1])
            return false;
    }
    return true;
}

FrameArrayAccess::FrameArrayAccess(SAFEARRAY* array)
{
    void* data = nullptr;
    // On failure array_ stays null, so the destructor does not unaccess data it never accessed.
    if (array && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        array_ = array;
        data_ = static_cast<BYTE*>(data);
    }
}

FrameArrayAccess::~FrameArrayAccess()
{
    if (array_)
        SafeArrayUnaccessData(array_);
}

}  // namespace framelynx
