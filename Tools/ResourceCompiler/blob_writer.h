// Writes resources as a resource blob (Platform/module/resource_blob_format.h): sorted by type,
// name and language, names stored once each, every resource's data on an 8-byte boundary.
#pragma once

#include <cstdint>
#include <vector>

#include "resource.h"

namespace flx::rc {

// Throws when two resources share type, name and language, or the blob would be too large.
[[nodiscard]] std::vector<uint8_t> WriteBlob(std::vector<Resource> resources);

}  // namespace flx::rc
