/*
 * Serves IDL sources to tests from an in-memory map that already holds the platform's standard
 * library, and builds chains of derived interfaces as test input.
 */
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

std::string InterfaceChain(int count)
{
    std::string text = "import \"oaidl.idl\";\n";
    for (int i = 1; i <= count; ++i) {
        std::string number = std::to_string(i);
        // The uuid's last group is the number zero-padded to 12 digits, so I7 gets 000000000007;
        // I1 derives from IUnknown, I2 from I1 and so on.
        text += "[object, uuid(11111111-2222-3333-4444-" + std::string(12 - number.size(), '0') + number +
                ")] interface I" + number + " : " + (i == 1 ? std::string("IUnknown") : "I" + std::to_string(i - 1)) +
                " {};\n";
    }
    return text;
}

}  // namespace idl_test
