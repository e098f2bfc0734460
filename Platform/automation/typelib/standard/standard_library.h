// The standard automation library ("stdole", LIBID {00020430-0000-0000-C000-000000000046}, version
// 2.0, file name "stdole2.tlb"), compiled at build time from stdole2.idl and built into the
// platform: LoadTypeLib and LoadRegTypeLib find it without a file or a registration, and the
// references of other libraries to IUnknown and IDispatch resolve into it. Constant data: any
// thread may read it.
#pragma once

#include <cstdint>
#include <span>

#include "base/guid.h"

namespace platform::typelib {

inline constexpr GUID kStandardLibraryId = {
    0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr uint16_t kStandardLibraryMajor = 2;
inline constexpr uint16_t kStandardLibraryMinor = 0;
inline constexpr char kStandardLibraryFile[] = "stdole2.tlb";

// The binary type library (format/format.h).
std::span<const uint8_t> StandardLibraryData();

}  // namespace platform::typelib
