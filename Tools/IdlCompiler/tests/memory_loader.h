// Test helpers: a source loader with files held in memory by name, plus "stdole2.tlb", the standard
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

// IDL text: an import of oaidl.idl on line 1, then `count` interfaces on lines 2 to count + 1,
// I1 derived from IUnknown and each other one from the one before.
std::string InterfaceChain(int count);

}  // namespace idl_test
