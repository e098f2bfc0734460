# Turns a binary file into a C++ source that defines it as a byte array, so the platform library
# carries the standard type library without a file of its own.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${name} at build time. Do not edit.
#include \"automation/typelib/standard/standard_library.h\"

namespace platform::typelib {
namespace {

const uint8_t kData[] = {
    ${bytes}
};

}  // namespace

std::span<const uint8_t> StandardLibraryData()
{
    return kData;
}

}  // namespace platform::typelib
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
