// Resolves and checks a parsed IDL file into a Program: names looked up (declared before use;
// types of type libraries named by importlib are visible in the whole file), attributes checked
// per construct, the rules of automation interfaces applied, DISPIDs and vtable slots assigned,
// and the library's list of types made (its own declarations in order, then every type declared
// outside it that it uses, in order of first use).
#pragma once

#include <optional>
#include <string>

#include "ast.h"
#include "model.h"

namespace idl {

// Finds the files an IDL file names: imported IDL files and type libraries.
class SourceLoader {
public:
    virtual ~SourceLoader() = default;
    // The file's contents, or nothing when it cannot be found.
    virtual std::optional<std::string> Load(const std::string& name) = 0;
};

// Throws CompileError at the first error.
Program Check(const ast::File& file, SourceLoader& loader, uint16_t syskind);

}  // namespace idl
