// The sections of the binary type-library format in the order of the header's section table, and
// the size of one record of each (format.h describes the records). Shared by reader and writer so
// that the two cannot disagree on the layout.
#pragma once

#include <cstddef>

namespace platform::typelib::format {

enum Section : size_t {
    kStrings,
    kGuids,
    kImports,
    kReferences,
    kTypeDescs,
    kValues,
    kTypes,
    kFunctions,
    kParams,
    kVariables,
    kImplTypes,
    kSectionCount
};

// Bytes per record; the string pool counts single bytes.
inline constexpr size_t kRecordSize[kSectionCount] = {1, 16, 16, 12, 8, 16, 44, 32, 16, 28, 8};

}  // namespace platform::typelib::format
