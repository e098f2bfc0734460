// SAFEARRAY descriptors and data: creation, destruction, shape, locking.
#include "automation/safearray.h"

#include <cstdlib>
#include <cstring>

#include "automation/safearray_internal.h"
#include "automation/variant_internal.h"

namespace platform::automation {

// Multiplies the element counts of all dimensions, failing on overflow, and then requires the byte
// total to fit in size_t and stay within kMaxSafeArrayBytes. For example, bounds of 1000 and 3
// with 4-byte elements give a count of 3000 and 12000 bytes. With cDims of 0 the count stays 1.
bool ElementCount(const SAFEARRAY& array, size_t& count)
{
    count = 1;
    for (USHORT i = 0; i < array.cDims; ++i)
        if (__builtin_mul_overflow(count, static_cast<size_t>(array.rgsabound[i].cElements), &count))
            return false;
    size_t bytes;
    return !__builtin_mul_overflow(count, static_cast<size_t>(array.cbElements), &bytes) && bytes <= kMaxSafeArrayBytes;
}

// A feature flag counts only when cbElements matches the size of what it owns. A mismatched array
// is treated as Plain, so its elements are neither released nor deep-copied. BSTR is checked first
// when several flags are set.
ElementKind KindOf(const SAFEARRAY& array)
{
    if ((array.fFeatures & FADF_BSTR) != 0 && array.cbElements == sizeof(BSTR))
        return ElementKind::String;
    if ((array.fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) != 0 && array.cbElements == sizeof(IUnknown*))
        return ElementKind::Interface;
    if ((array.fFeatures & FADF_VARIANT) != 0 && array.cbElements == sizeof(VARIANT))
        return ElementKind::Variant;
    return ElementKind::Plain;
}

namespace {

// fFeatures and element size for arrays of vt.
bool ElementTypeTraits(VARTYPE vt, USHORT& features, ULONG& size)
{
    // Types refused here make SafeArrayAllocDescriptorEx return E_INVALIDARG, and so make both
    // create functions return null.
    if (!IsArrayElementType(vt))
        return false;
    size = ValueSize(vt);
    // Set for every type, so SafeArrayGetVartype reads the recorded slot for arrays made here.
    features = FADF_HAVEVARTYPE;
    switch (vt) {
    case VT_BSTR:
        features |= FADF_BSTR;
        break;
    case VT_UNKNOWN:
        features |= FADF_UNKNOWN;
        break;
    case VT_DISPATCH:
        features |= FADF_DISPATCH;
        break;
    case VT_VARIANT:
        features |= FADF_VARIANT;
        break;
    default:
        break;
    }
    return true;
}

// SAFEARRAY already contains one bound, so only dims - 1 more are added. With 3 dims this is the
// prefix plus 32 plus 2 * 8 bytes. Callers must keep dims at 1 or more.
size_t DescriptorBytes(UINT dims)
{
    return kDescriptorPrefixBytes + sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
}

// Reverses the caller's left-most-first bounds into the stored order. For bounds (4, W, H),
// rgsabound[2] gets 4, rgsabound[1] gets W and rgsabound[0] gets H.
SAFEARRAY* CreateArray(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* leftMostFirst)
{
    SAFEARRAY* array = nullptr;
    if (FAILED(SafeArrayAllocDescriptorEx(vt, dims, &array)))
        return nullptr;
    for (UINT i = 0; i < dims; ++i)
        array->rgsabound[dims - 1 - i] = leftMostFirst[i];
    // Fails on an overflowing or oversized byte count as well as on a failed allocation. The
    // descriptor is then freed so that nothing leaks.
    if (FAILED(SafeArrayAllocData(array))) {
        static_cast<void>(SafeArrayDestroyDescriptor(array));
        return nullptr;
    }
    return array;
}

}  // namespace
}  // namespace platform::automation

using namespace platform::automation;

HRESULT SafeArrayAllocDescriptor(UINT dims, SAFEARRAY** result)
{
    // cDims is a USHORT, so more than 0xFFFF dimensions cannot be recorded.
    if (result == nullptr || dims == 0 || dims > 0xFFFF)
        return E_INVALIDARG;
    *result = nullptr;
    // calloc leaves cLocks, fFeatures, the bounds and pvData at zero, which SafeArrayAllocData
    // needs in order to accept the descriptor.
    auto* block = static_cast<BYTE*>(std::calloc(1, DescriptorBytes(dims)));
    if (block == nullptr)
        return E_OUTOFMEMORY;
    // Callers see a pointer past the prefix; SafeArrayDestroyDescriptor and SafeArrayCopy step
    // back by kDescriptorPrefixBytes to reach the block start.
    auto* array = reinterpret_cast<SAFEARRAY*>(block + kDescriptorPrefixBytes);
    array->cDims = static_cast<USHORT>(dims);
    *result = array;
    return S_OK;
}

HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT dims, SAFEARRAY** result)
{
    USHORT features;
    ULONG size;
    if (result == nullptr || !ElementTypeTraits(vt, features, size))
        return E_INVALIDARG;
    FLX_RETURN_IF_FAILED(SafeArrayAllocDescriptor(dims, result));
    (*result)->fFeatures = features;
    (*result)->cbElements = size;
    *VartypeSlot(*result) = vt;
    return S_OK;
}

HRESULT SafeArrayAllocData(SAFEARRAY* array)
{
    // A descriptor that already has data is refused rather than having its block replaced and
    // lost.
    if (array == nullptr || array->pvData != nullptr)
        return E_INVALIDARG;
    size_t count;
    // An overflowing or oversized count is reported as out of memory. After this check count *
    // cbElements cannot overflow.
    if (!ElementCount(*array, count))
        return E_OUTOFMEMORY;
    // At least one byte, so that an array with no elements still has a data pointer.
    const size_t bytes = count * array->cbElements;
    array->pvData = std::calloc(1, bytes == 0 ? 1 : bytes);
    return array->pvData != nullptr ? S_OK : E_OUTOFMEMORY;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds)
{
    // The bounds pointer is checked here because CreateArray reads it unconditionally.
    if (bounds == nullptr || dims == 0)
        return nullptr;
    return CreateArray(vt, dims, bounds);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements)
{
    const SAFEARRAYBOUND bound = {elements, lowerBound};
    return CreateArray(vt, 1, &bound);
}

HRESULT SafeArrayDestroyData(SAFEARRAY* array)
{
    if (array == nullptr)
        return E_INVALIDARG;
    // Locked arrays keep their data; this also stops SafeArrayDestroy from freeing the descriptor.
    if (LockCount(*array) != 0)
        return DISP_E_ARRAYISLOCKED;
    if (array->pvData == nullptr)
        return S_OK;
    size_t count;
    // Owned elements are released only when the count can be computed.
    if (KindOf(*array) != ElementKind::Plain && ElementCount(*array, count))
        ReleaseElements(*array, static_cast<BYTE*>(array->pvData), count);
    // Arrays carrying any kStorageFeatures bit keep both the block and pvData.
    if ((array->fFeatures & kStorageFeatures) == 0) {
        std::free(array->pvData);
        array->pvData = nullptr;
    }
    return S_OK;
}

HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* array)
{
    // Unlike SafeArrayDestroyData, a null descriptor counts as success here.
    if (array == nullptr)
        return S_OK;
    if (LockCount(*array) != 0)
        return DISP_E_ARRAYISLOCKED;
    if ((array->fFeatures & kStorageFeatures) == 0)
        std::free(reinterpret_cast<BYTE*>(array) - kDescriptorPrefixBytes);
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    if (array == nullptr)
        return S_OK;
    FLX_RETURN_IF_FAILED(SafeArrayDestroyData(array));
    return SafeArrayDestroyDescriptor(array);
}

HRESULT SafeArrayLock(SAFEARRAY* array)
{
    if (array == nullptr)
        return E_INVALIDARG;
    // The count only goes up here, with no upper limit. Every lock must be paired with
    // SafeArrayUnlock.
    std::atomic_ref<ULONG>(array->cLocks).fetch_add(1, std::memory_order_acq_rel);
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array)
{
    if (array == nullptr)
        return E_INVALIDARG;
    std::atomic_ref<ULONG> locks(array->cLocks);
    ULONG current = locks.load(std::memory_order_acquire);
    // On failure compare_exchange_weak reloads current, so the zero check reruns and the count
    // never wraps below zero.
    do {
        if (current == 0)
            return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel));
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data)
{
    if (array == nullptr || data == nullptr)
        return E_INVALIDARG;
    // Access holds a lock, so the array cannot be destroyed or resized until
    // SafeArrayUnaccessData.
    FLX_RETURN_IF_FAILED(SafeArrayLock(array));
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array)
{
    return SafeArrayUnlock(array);
}

UINT SafeArrayGetDim(SAFEARRAY* array)
{
    return array != nullptr ? array->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* array)
{
    return array != nullptr ? array->cbElements : 0;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* lowerBound)
{
    if (array == nullptr || lowerBound == nullptr)
        return E_INVALIDARG;
    // Dimension 1 is the left-most, stored last. With cDims 3, dim 1 reads rgsabound[2].
    if (dim < 1 || dim > array->cDims)
        return DISP_E_BADINDEX;
    *lowerBound = array->rgsabound[array->cDims - dim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* upperBound)
{
    if (array == nullptr || upperBound == nullptr)
        return E_INVALIDARG;
    if (dim < 1 || dim > array->cDims)
        return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& bound = array->rgsabound[array->cDims - dim];
    *upperBound = static_cast<LONG>(static_cast<int64_t>(bound.lLbound) + bound.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt)
{
    if (array == nullptr || vt == nullptr)
        return E_INVALIDARG;
    // A recorded type takes precedence. Otherwise the type is inferred from the ownership flags in
    // this order.
    if ((array->fFeatures & FADF_HAVEVARTYPE) != 0)
        *vt = static_cast<VARTYPE>(*VartypeSlot(array));
    else if ((array->fFeatures & FADF_BSTR) != 0)
        *vt = VT_BSTR;
    else if ((array->fFeatures & FADF_UNKNOWN) != 0)
        *vt = VT_UNKNOWN;
    else if ((array->fFeatures & FADF_DISPATCH) != 0)
        *vt = VT_DISPATCH;
    else if ((array->fFeatures & FADF_VARIANT) != 0)
        *vt = VT_VARIANT;
    else
        return E_INVALIDARG;
    return S_OK;
}
