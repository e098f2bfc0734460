// A stand-in class for tests: a class of a test module registered under a ProgID in the calling
// process's registry, so that whatever creates the ProgID's class gets the stand-in.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "registry/registry.h"

namespace platform::testing {

// Writes CLSID\{clsid}\InprocServer32 = module and progId\CLSID = clsid under HKEY_CLASSES_ROOT.
inline void RegisterStandInClass(const std::string& clsid, const std::string& module, const std::string& progId)
{
    const auto setDefault = [](const std::string& key, const std::string& value) {
        EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size())),
                  ERROR_SUCCESS)
            << key;
    };
    setDefault("CLSID\\" + clsid + "\\InprocServer32", module);
    setDefault(progId + "\\CLSID", clsid);
}

}  // namespace platform::testing
