// SAFEARRAY: a self-describing multi-dimensional array of the automation layer.
//
// SafeArrayCreate takes the bounds left-most dimension first; the descriptor keeps them reversed,
// so rgsabound[cDims - 1] describes the left-most dimension and rgsabound[0] the right-most. The
// data is one block with the left-most dimension varying fastest: in a 4 x W x H array of bytes
// created with bounds (4, W, H), element (b, x, y) sits at byte offset (y * W + x) * 4 + b.
// Dimensions are numbered from 1 (left-most) in SafeArrayGetLBound/UBound, and index arrays give
// the left-most dimension's index first. Read bounds through these functions rather than from
// rgsabound. SafeArrayRedim changes the right-most dimension, the one whose elements are
// contiguous blocks at the end of the data.
//
// Arrays of BSTR, VARIANT and interface pointers (FADF_BSTR, FADF_VARIANT, FADF_UNKNOWN,
// FADF_DISPATCH) own their elements: destroying the data frees them and copying copies them.
// Arrays made here record their element type (FADF_HAVEVARTYPE) in the 16 bytes that precede the
// descriptor in its allocation. New data is zero-filled; requests whose byte count overflows or
// exceeds kMaxSafeArrayBytes are refused, never wrapped.
//
// A lock (SafeArrayLock, SafeArrayAccessData) pins the data: a locked array cannot be destroyed or
// resized. The lock count is atomic, so threads may lock one array concurrently; everything else
// about an array needs the caller to keep other threads away while it changes it.
#pragma once

#include <cstddef>

#include "automation/automation_errors.h"
#include "automation/automation_types.h"

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};
using LPSAFEARRAYBOUND = SAFEARRAYBOUND*;
static_assert(sizeof(SAFEARRAYBOUND) == 8, "SAFEARRAYBOUND is 8 bytes");

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;
static_assert(sizeof(SAFEARRAY) == 32, "SAFEARRAY with one bound is 32 bytes on the 64-bit platform");
static_assert(offsetof(SAFEARRAY, fFeatures) == 2 && offsetof(SAFEARRAY, cbElements) == 4 &&
                  offsetof(SAFEARRAY, cLocks) == 8 && offsetof(SAFEARRAY, pvData) == 16 &&
                  offsetof(SAFEARRAY, rgsabound) == 24,
              "SAFEARRAY field offsets");

namespace platform::automation {
// Largest data block of one array. The biggest arrays the project makes are video frames of a few
// megabytes; a larger request is almost certainly a corrupted size and is refused before any
// allocation is attempted.
inline constexpr size_t kMaxSafeArrayBytes = size_t {1} << 31;
}  // namespace platform::automation

// fFeatures.
constexpr USHORT FADF_AUTO = 0x0001;       // the array lives on the stack: never freed here
constexpr USHORT FADF_STATIC = 0x0002;     // statically allocated: never freed here
constexpr USHORT FADF_EMBEDDED = 0x0004;   // inside a structure: never freed here
constexpr USHORT FADF_FIXEDSIZE = 0x0010;  // cannot be resized
constexpr USHORT FADF_RECORD = 0x0020;
constexpr USHORT FADF_HAVEIID = 0x0040;
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;  // the element VARTYPE is recorded (SafeArrayGetVartype)
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;
constexpr USHORT FADF_RESERVED = 0xF008;

// Creation and destruction. SafeArrayCreate and SafeArrayCreateVector return null for an element
// type arrays cannot hold, no dimensions, or a byte count that is too large.
PLATFORM_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
PLATFORM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
PLATFORM_API HRESULT SafeArrayAllocDescriptor(UINT dims, SAFEARRAY** result);
PLATFORM_API HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT dims, SAFEARRAY** result);
PLATFORM_API HRESULT SafeArrayAllocData(SAFEARRAY* array);
PLATFORM_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
PLATFORM_API HRESULT SafeArrayDestroyData(SAFEARRAY* array);
PLATFORM_API HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* array);

// Locking and direct access.
PLATFORM_API HRESULT SafeArrayLock(SAFEARRAY* array);
PLATFORM_API HRESULT SafeArrayUnlock(SAFEARRAY* array);
PLATFORM_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
PLATFORM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);

// Shape.
PLATFORM_API UINT SafeArrayGetDim(SAFEARRAY* array);
PLATFORM_API UINT SafeArrayGetElemsize(SAFEARRAY* array);
PLATFORM_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* lowerBound);
PLATFORM_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* upperBound);
PLATFORM_API HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);

// Elements. For BSTR, VT_UNKNOWN and VT_DISPATCH arrays, SafeArrayPutElement takes the BSTR or the
// interface pointer itself as `value`; for the other types a pointer to the value. GetElement
// writes a copy the caller owns into `value`, which is overwritten without being freed.
PLATFORM_API HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, LONG* indices, void** element);
PLATFORM_API HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value);
PLATFORM_API HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);

// Copies and resizing.
PLATFORM_API HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** result);
PLATFORM_API HRESULT SafeArrayCopyData(SAFEARRAY* source, SAFEARRAY* target);
PLATFORM_API HRESULT SafeArrayRedim(SAFEARRAY* array, SAFEARRAYBOUND* rightMostBound);
