// A source loader for tests: files held in memory by name, plus "stdole2.tlb", the standard
// library as built into the platform.
#pragma once

#include <map>
#include <string>

#include "checker.h"

namespace idl_test {

class MemoryLoader : public idl::SourceLoader {
public:
    MemoryLoader();
    std::optional<std::string> Load(const std::string& name) override;

    std::map<std::string, std::string> files;
};

}  // namespace idl_test
