// SAFEARRAY elements: addressing by index, reading and writing one element, and freeing or
// copying what elements own.
#include <cstring>

#include "automation/bstr_internal.h"
#include "automation/safearray.h"
#include "automation/safearray_internal.h"
#include "automation/variant.h"

namespace platform::automation {

// Frees whatever each element owns, then zeroes the whole range. A repeated release therefore sees
// only nulls and empty VARIANTs.
void ReleaseElements(const SAFEARRAY& array, BYTE* elements, size_t count)
{
    const ElementKind kind = KindOf(array);
    for (size_t i = 0; i < count; ++i) {
        BYTE* element = elements + i * array.cbElements;
        switch (kind) {
        case ElementKind::String: {
            BSTR text;
            std::memcpy(&text, element, sizeof(text));
            SysFreeString(text);
            break;
        }
        case ElementKind::Interface: {
            IUnknown* object;
            std::memcpy(&object, element, sizeof(object));
            if (object != nullptr)
                object->Release();
            break;
        }
        case ElementKind::Variant:
            static_cast<void>(VariantClear(reinterpret_cast<VARIANT*>(element)));
            break;
        case ElementKind::Plain:
            break;
        }
    }
    std::memset(elements, 0, count * array.cbElements);
}

// Plain elements are copied bytewise. For the other kinds an early failure returns with the
// earlier elements already copied, and the caller is left to release them.
HRESULT CopyElements(const SAFEARRAY& array, const BYTE* source, BYTE* target, size_t count)
{
    const ElementKind kind = KindOf(array);
    if (kind == ElementKind::Plain) {
        std::memcpy(target, source, count * array.cbElements);
        return S_OK;
    }
    for (size_t i = 0; i < count; ++i) {
        const BYTE* from = source + i * array.cbElements;
        BYTE* to = target + i * array.cbElements;
        switch (kind) {
        case ElementKind::String: {
            BSTR text;
            std::memcpy(&text, from, sizeof(text));
            const BSTR copy = CopyBstr(text);
            // Only a null source string may yield a null copy; any other null means the allocation
            // failed.
            if (text != nullptr && copy == nullptr)
                return E_OUTOFMEMORY;
            std::memcpy(to, &copy, sizeof(copy));
            break;
        }
        case ElementKind::Interface: {
            IUnknown* object;
            std::memcpy(&object, from, sizeof(object));
            if (object != nullptr)
                object->AddRef();
            std::memcpy(to, &object, sizeof(object));
            break;
        }
        case ElementKind::Variant: {
            auto* copy = reinterpret_cast<VARIANT*>(to);
            // The target bytes may hold anything, so the VARIANT is initialized before VariantCopy
            // uses it.
            VariantInit(copy);
            FLX_RETURN_IF_FAILED(VariantCopy(copy, reinterpret_cast<const VARIANT*>(from)));
            break;
        }
        case ElementKind::Plain:
            break;
        }
    }
    return S_OK;
}

namespace {

// The element at `indices` (left-most dimension first), or DISP_E_BADINDEX.
HRESULT ElementAt(SAFEARRAY& array, const LONG* indices, BYTE*& element)
{
    if (array.pvData == nullptr)
        return E_UNEXPECTED;
    // The stride starts at the element size and is multiplied by each dimension's count in turn.
    // For 4 x W x H bytes and indices (b, x, y), the offset is b + x * 4 + y * 4W.
    size_t offset = 0;
    size_t stride = array.cbElements;
    for (USHORT k = 0; k < array.cDims; ++k) {
        const SAFEARRAYBOUND& bound = array.rgsabound[array.cDims - 1 - k];
        // Subtracting in 64 bits keeps indices far outside the bounds from wrapping into range.
        const int64_t position = static_cast<int64_t>(indices[k]) - bound.lLbound;
        if (position < 0 || position >= static_cast<int64_t>(bound.cElements))
            return DISP_E_BADINDEX;
        offset += static_cast<size_t>(position) * stride;
        stride *= bound.cElements;
    }
    element = static_cast<BYTE*>(array.pvData) + offset;
    return S_OK;
}

// Runs `action` on the element at `indices` with the array locked.
template <typename Action>
HRESULT WithElement(SAFEARRAY* array, LONG* indices, Action&& action)
{
    if (array == nullptr || indices == nullptr)
        return E_INVALIDARG;
    // The lock is held while the action runs and is released on every path after a successful
    // lock.
    FLX_RETURN_IF_FAILED(SafeArrayLock(array));
    BYTE* element = nullptr;
    HRESULT hr = ElementAt(*array, indices, element);
    if (SUCCEEDED(hr))
        hr = action(element);
    static_cast<void>(SafeArrayUnlock(array));
    return hr;
}

}  // namespace
}  // namespace platform::automation

using namespace platform::automation;

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, LONG* indices, void** element)
{
    // No lock is taken, so the returned address is valid only while the caller keeps the array
    // from being resized or destroyed.
    if (array == nullptr || indices == nullptr || element == nullptr)
        return E_INVALIDARG;
    BYTE* address = nullptr;
    const HRESULT hr = ElementAt(*array, indices, address);
    if (SUCCEEDED(hr))
        *element = address;
    return hr;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value)
{
    if (value == nullptr)
        return E_INVALIDARG;
    return WithElement(array, indices, [array, value](BYTE* element) -> HRESULT {
        // The copy goes straight into value without clearing what value held.
        return CopyElements(*array, element, static_cast<BYTE*>(value), 1);
    });
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value)
{
    if (array == nullptr)
        return E_INVALIDARG;
    const ElementKind kind = KindOf(*array);
    // String and interface arrays accept a null value, which stores a null element. Plain and
    // VARIANT values must point to data.
    if (value == nullptr && (kind == ElementKind::Plain || kind == ElementKind::Variant))
        return E_INVALIDARG;
    return WithElement(array, indices, [array, kind, value](BYTE* element) -> HRESULT {
        switch (kind) {
        case ElementKind::String: {
            const auto text = static_cast<BSTR>(value);
            // The copy is made before the old string is released, so a failed copy leaves the
            // element unchanged.
            const BSTR copy = CopyBstr(text);
            if (text != nullptr && copy == nullptr)
                return E_OUTOFMEMORY;
            ReleaseElements(*array, element, 1);
            std::memcpy(element, &copy, sizeof(copy));
            return S_OK;
        }
        case ElementKind::Interface: {
            auto* object = static_cast<IUnknown*>(value);
            // AddRef comes before the old element's Release, so storing the pointer already held
            // cannot drop its count to zero.
            if (object != nullptr)
                object->AddRef();
            ReleaseElements(*array, element, 1);
            std::memcpy(element, &object, sizeof(object));
            return S_OK;
        }
        case ElementKind::Variant:
            return VariantCopy(reinterpret_cast<VARIANT*>(element), static_cast<const VARIANT*>(value));
        case ElementKind::Plain:
            // Exactly cbElements bytes are read from value.
            std::memcpy(element, value, array->cbElements);
            return S_OK;
        }
        return E_UNEXPECTED;
    });
}
