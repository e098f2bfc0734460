// Errors of the IDL compiler. The compiler stops at the first error; it is reported as
// "<file>:<line>: error: <message>" (without the line for an error of the whole file) and nothing
// is written.
#pragma once

#include <stdexcept>
#include <string>

namespace idl {

struct Location {
    std::string file;
    int line = 0;
};

class CompileError : public std::runtime_error {
public:
    CompileError(const Location& where, const std::string& message)
        : std::runtime_error(where.file + (where.line > 0 ? ":" + std::to_string(where.line) : std::string()) +
                             ": error: " + message)
    {
    }
};

[[noreturn]] inline void Fail(const Location& where, const std::string& message)
{
    throw CompileError(where, message);
}

}  // namespace idl
