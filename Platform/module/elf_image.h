// Reading a module file: checks that it is a 64-bit little-endian ELF program or library whose
// tables lie inside the file, and extracts the resource blob section from it.
//
// Nothing here runs or maps the file; every header value is checked against the file's size
// before it is used. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "module/image_source.h"

namespace platform::module {

enum class ImageUse {
    Data,       // a data-file load: any machine, resources only
    Execution,  // a real load: also for this machine, with its segments inside the file
};

// The bytes of the resource section, or nothing when the module has none.
// ERROR_BAD_EXE_FORMAT when the file is not such a module or its tables are out of range.
[[nodiscard]] Result<std::optional<std::vector<uint8_t>>> ReadResourceSection(const ImageSource& image, ImageUse use);

}  // namespace platform::module
