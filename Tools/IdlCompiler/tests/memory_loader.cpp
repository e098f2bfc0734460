#include "memory_loader.h"

#include "automation/typelib/standard/standard_library.h"

namespace idl_test {

MemoryLoader::MemoryLoader()
{
    std::span<const uint8_t> standard = platform::typelib::StandardLibraryData();
    files["stdole2.tlb"] = std::string(standard.begin(), standard.end());
}

std::optional<std::string> MemoryLoader::Load(const std::string& name)
{
    auto it = files.find(name);
    if (it == files.end())
        return std::nullopt;
    return it->second;
}

}  // namespace idl_test
