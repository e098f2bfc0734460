// Fuzz target: any bytes as a registrar script, through the parser and variable replacement. The
// parser must answer every input with a complete tree or a failure with a message, never crash,
// hang or read outside the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "atl/registrar_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const platform::atl::RegistrarVariables kVariables {
        {"APPID", "{8F0E5D1C-2B7A-4C3E-9D6F-1A2B3C4D5E6F}"},
        {"CLSID", "{6F1C9A20-3B1E-4C55-9D2A-0C3E5B7A1004}"},
        {"MODULE", "/opt/flx/lib/it's {odd} = s 'path'.so"},
        {"EMPTY", ""},
        {"FriendlyName", "VideoCapture Object"},
    };
    std::string_view script(reinterpret_cast<const char*>(data), size);
    platform::atl::registrar::ParseOutcome outcome = platform::atl::registrar::Parse(script, kVariables);
    if (SUCCEEDED(outcome.result) != outcome.message.empty())
        __builtin_trap();
    if (FAILED(outcome.result) && !outcome.script.trees.empty())
        __builtin_trap();
    return 0;
}
