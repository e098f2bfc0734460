// Helpers shared by the SAFEARRAY functions: sizes, element kinds and the lock count.
#pragma once

#include <atomic>

#include "automation/safearray.h"

namespace platform::automation {

// Bytes in front of every descriptor made here. The platform keeps an element IID or record
// information there; this layer only uses the last four bytes, for the element VARTYPE
// (FADF_HAVEVARTYPE). It also keeps the descriptor 16-byte aligned.
inline constexpr size_t kDescriptorPrefixBytes = 16;

// The element VARTYPE slot of a descriptor made here.
[[nodiscard]] inline DWORD* VartypeSlot(SAFEARRAY* array)
{
    return reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(array) - sizeof(DWORD));
}

// Features that say where an array's memory lives; arrays with them are never freed here.
inline constexpr USHORT kStorageFeatures = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

// Number of elements, false when it or the byte count overflows or exceeds kMaxSafeArrayBytes.
[[nodiscard]] bool ElementCount(const SAFEARRAY& array, size_t& count);

// What an element owns. Kinds other than Plain need the matching element size; an array whose
// flags and size disagree is treated as Plain (its elements are never freed or followed).
enum class ElementKind { Plain, String, Interface, Variant };
[[nodiscard]] ElementKind KindOf(const SAFEARRAY& array);

// Frees what `count` elements starting at `elements` own and zeroes them.
void ReleaseElements(const SAFEARRAY& array, BYTE* elements, size_t count);
// Copies `count` elements into zeroed memory. On failure what was copied stays owned by the
// target elements (release them).
[[nodiscard]] HRESULT CopyElements(const SAFEARRAY& array, const BYTE* source, BYTE* target, size_t count);

[[nodiscard]] inline ULONG LockCount(SAFEARRAY& array)
{
    return std::atomic_ref<ULONG>(array.cLocks).load(std::memory_order_acquire);
}

}  // namespace platform::automation
