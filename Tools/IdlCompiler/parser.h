// Recursive-descent parser of the IDL subset (see compiler.h for the language). It checks syntax
// only; names, attributes and types are checked afterwards.
#pragma once

#include <string>
#include <string_view>

#include "ast.h"

namespace idl {

// Throws CompileError at the first syntax error.
ast::File Parse(std::string_view text, const std::string& fileName);

}  // namespace idl
