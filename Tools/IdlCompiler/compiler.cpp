/*
 * Runs the stages in order: parse the text, check it into a Program, then build a type library
 * only when one is defined, and always a header.
 */
#include "compiler.h"

#include "header_writer.h"
#include "library_builder.h"
#include "parser.h"

namespace idl {

CompileOutput Compile(std::string_view text, const std::string& fileName, SourceLoader& loader, uint16_t syskind)
{
    ast::File file = Parse(text, fileName);
    // An error thrown here or by Parse propagates before any output is made.
    Program program = Check(file, loader, syskind);
    CompileOutput output;
    if (program.library)
        output.typeLibrary = platform::typelib::format::Write(BuildLibrary(program));
    output.header = WriteHeader(program);
    return output;
}

}  // namespace idl
