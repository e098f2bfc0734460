// Fuzz target for the resource compiler: the input is a script; its includes and data files come
// from memory. Whatever compiles must give a blob that the module loader's reader accepts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "compiler.h"
#include "module/resource_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    flx::rc::MemoryReader reader;
    reader.Add("fuzz/script.rc", std::string(reinterpret_cast<const char*>(data), size));
    reader.Add("fuzz/ids.h", "#define IDD_MAIN 100\n#define IDC_FIRST 1000\n#define IDS_TITLE 1\n");
    reader.Add("fuzz/data.bin", std::string("\x01\x02\x03\x04", 4));
    flx::rc::CompileOptions options;
    options.script = "fuzz/script.rc";
    flx::rc::Compilation compilation = flx::rc::Compile(options, reader);
    if (compilation.ok != compilation.error.empty())
        std::abort();
    if (compilation.ok) {
        auto table = platform::module::ResourceTable::Parse(compilation.blob);
        if (!table.Ok())
            std::abort();  // the compiler wrote a blob its reader refuses
    }
    return 0;
}
