// Fuzz target of the IDL compiler: any text goes through the lexer, the parser, the checker and
// both writers; a compile error is an expected outcome, anything else (a crash, a sanitizer
// report, an exception other than CompileError) is a finding. So is a type library that the
// loader's reader refuses: the compiler must refuse such input itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "automation/typelib/format/format.h"
#include "base/check.h"
#include "compiler.h"
#include "memory_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    idl_test::MemoryLoader loader;
    // An importable file, so that imports reach the recursive path too.
    loader.files["other.idl"] = "import \"oaidl.idl\";\n[object, uuid(11111111-2222-3333-4444-000000000001)] "
                                "interface IOther : IUnknown { HRESULT Ping(); };\n";
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        idl::CompileOutput output = idl::Compile(text, "fuzz.idl", loader, 1);
        if (output.typeLibrary)
            FLX_CHECK_MSG(platform::typelib::format::Read(*output.typeLibrary).Ok(),
                          "the loader refuses a type library that flx-midl wrote");
    } catch (const idl::CompileError&) {
    }
    return 0;
}
