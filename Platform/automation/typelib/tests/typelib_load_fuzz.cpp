// Fuzz target of the type-library loader: any bytes go through the loader as LoadTypeLib reads
// them. What the format's reader accepts must be well formed (written again, it reads back and
// writes the same bytes), and a library that loads must answer every question a host may ask without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "automation/typelib/format/format.h"
#include "automation/typelib/memory_load.h"
#include "typelib_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace fmt = platform::typelib::format;
    platform::Result<fmt::Library> read = fmt::Read({data, size});
    if (read.Ok()) {
        // Compared as bytes: a NaN constant is never equal to itself.
        std::vector<uint8_t> written = fmt::Write(read.Value());
        platform::Result<fmt::Library> again = fmt::Read(written);
        if (!again.Ok() || fmt::Write(again.Value()) != written)
            std::abort();
    }
    typelib_test::Ref<ITypeLib> library;
    HRESULT hr = platform::typelib::LoadTypeLibFromMemory({data, size}, library.put());
    if (SUCCEEDED(hr) != read.Ok())
        std::abort();
    if (library)
        typelib_test::BrowseEverything(library.get());
    return 0;
}
