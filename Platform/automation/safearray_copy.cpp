// SAFEARRAY copies and resizing.
#include <cstdlib>
#include <cstring>

#include "automation/safearray.h"
#include "automation/safearray_internal.h"

namespace platform::automation {
namespace {

// Both descriptors store their bounds in the same reversed order, so matching indices compare the
// same dimension. Ownership flags are compared separately through KindOf.
bool SameShape(const SAFEARRAY& a, const SAFEARRAY& b)
{
    if (a.cDims != b.cDims || a.cbElements != b.cbElements)
        return false;
    for (USHORT i = 0; i < a.cDims; ++i)
        if (a.rgsabound[i].cElements != b.rgsabound[i].cElements || a.rgsabound[i].lLbound != b.rgsabound[i].lLbound)
            return false;
    return true;
}

}  // namespace
}  // namespace platform::automation

using namespace platform::automation;

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** result)
{
    if (result == nullptr)
        return E_INVALIDARG;
    *result = nullptr;
    // A null source yields success with a null result.
    if (source == nullptr)
        return S_OK;
    if ((source->fFeatures & FADF_RECORD) != 0)
        return E_INVALIDARG;
    SAFEARRAY* copy = nullptr;
    FLX_RETURN_IF_FAILED(SafeArrayAllocDescriptor(source->cDims, &copy));
    // What precedes the descriptor (the element type or IID) exists only when a flag says so.
    if ((source->fFeatures & (FADF_HAVEVARTYPE | FADF_HAVEIID)) != 0)
        std::memcpy(reinterpret_cast<BYTE*>(copy) - kDescriptorPrefixBytes,
                    reinterpret_cast<const BYTE*>(source) - kDescriptorPrefixBytes, kDescriptorPrefixBytes);
    // The copy is a heap allocation made here, so storage bits are dropped and destroying the copy
    // frees its memory.
    copy->fFeatures = source->fFeatures & ~kStorageFeatures;
    copy->cbElements = source->cbElements;
    std::memcpy(copy->rgsabound, source->rgsabound, source->cDims * sizeof(SAFEARRAYBOUND));
    // A source without data gives a descriptor-only copy.
    if (source->pvData != nullptr) {
        HRESULT hr = SafeArrayAllocData(copy);
        if (SUCCEEDED(hr))
            hr = SafeArrayCopyData(source, copy);
        if (FAILED(hr)) {
            // Destroying the copy releases any elements that were already copied before the
            // failure.
            static_cast<void>(SafeArrayDestroy(copy));
            return hr;
        }
    }
    *result = copy;
    return S_OK;
}

HRESULT SafeArrayCopyData(SAFEARRAY* source, SAFEARRAY* target)
{
    if (source == nullptr || target == nullptr || source->pvData == nullptr || target->pvData == nullptr ||
        !SameShape(*source, *target) || KindOf(*source) != KindOf(*target))
        return E_INVALIDARG;
    // Without this check, releasing the target would free the source's elements before they were
    // copied.
    if (source == target)
        return S_OK;
    size_t count;
    if (!ElementCount(*source, count))
        return E_INVALIDARG;
    auto* to = static_cast<BYTE*>(target->pvData);
    // The target's old elements are freed first. ReleaseElements zeroes them, so after a partial
    // copy the second release frees only what was copied.
    ReleaseElements(*target, to, count);
    const HRESULT hr = CopyElements(*source, static_cast<const BYTE*>(source->pvData), to, count);
    if (FAILED(hr))
        ReleaseElements(*target, to, count);
    return hr;
}

HRESULT SafeArrayRedim(SAFEARRAY* array, SAFEARRAYBOUND* rightMostBound)
{
    if (array == nullptr || rightMostBound == nullptr || array->pvData == nullptr)
        return E_INVALIDARG;
    if (LockCount(*array) != 0)
        return DISP_E_ARRAYISLOCKED;
    // Fixed-size arrays and arrays with any storage bit are not resized.
    if ((array->fFeatures & (FADF_FIXEDSIZE | kStorageFeatures)) != 0)
        return E_INVALIDARG;
    size_t oldCount, newCount;
    if (!ElementCount(*array, oldCount))
        return E_UNEXPECTED;
    // Only rgsabound[0] changes, so the other bounds can be read from the array itself.
    const ULONG oldElements = array->rgsabound[0].cElements;
    // The right-most count is swapped in temporarily so that ElementCount can check the new size.
    // It is restored before any return, so a refusal leaves the array unchanged.
    array->rgsabound[0].cElements = rightMostBound->cElements;
    const bool fits = ElementCount(*array, newCount);
    array->rgsabound[0].cElements = oldElements;
    if (!fits)
        return E_OUTOFMEMORY;
    auto* data = static_cast<BYTE*>(array->pvData);
    const size_t elementBytes = array->cbElements;
    // The right-most dimension varies slowest, so the dropped slices are the tail of the block.
    // Shrinking 2 x 3 to 2 x 2 releases elements 4 and 5 of 6.
    if (newCount < oldCount)
        ReleaseElements(*array, data + newCount * elementBytes, oldCount - newCount);
    const size_t newBytes = newCount * elementBytes;
    // A new size of zero still asks for one byte, so pvData stays non-null.
    if (void* moved = std::realloc(data, newBytes == 0 ? 1 : newBytes)) {
        data = static_cast<BYTE*>(moved);
    } else if (newCount > oldCount) {
        return E_OUTOFMEMORY;  // the array is left as it was
    }                          // a failed shrink keeps the old, larger block
    // Grown slices start zeroed, which gives null BSTRs, interfaces and empty VARIANTs.
    if (newCount > oldCount)
        std::memset(data + oldCount * elementBytes, 0, (newCount - oldCount) * elementBytes);
    array->pvData = data;
    // Both the count and the lower bound of the right-most dimension are replaced.
    array->rgsabound[0] = *rightMostBound;
    return S_OK;
}
