// Where a piece of a resource script came from, and the error that stops a compilation.
//
// The compiler stops at the first error: every stage throws ScriptError, and Compile()
// (compiler.h) catches it at its boundary and turns it into the message "file:line: error: what".
#pragma once

#include <stdexcept>
#include <string>

namespace flx::rc {

struct Location {
    std::string file;  // the path the file was opened by
    int line = 0;      // 1-based
};

class ScriptError : public std::runtime_error {
public:
    ScriptError(Location where, const std::string& what) : std::runtime_error(what), where_(std::move(where)) {}

    const Location& Where() const { return where_; }
    // "file:line: error: what", or "file: error: what" when no line applies.
    std::string Message() const
    {
        std::string at = where_.line > 0 ? where_.file + ":" + std::to_string(where_.line) : where_.file;
        return at + ": error: " + what();
    }

private:
    Location where_;
};

}  // namespace flx::rc
