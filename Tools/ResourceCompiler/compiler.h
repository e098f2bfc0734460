// The resource compiler: a script in, a resource blob out (Platform/module/resource_blob_format.h).
//
// Compile() runs the preprocessor, the parser and the blob writer over files from a SourceReader
// and reports the first error as "file:line: error: what". RunCompiler() is the flx-rc command:
//
//   flx-rc [-I <dir>]... [-D <name>[=<value>]]... -o <blob> [--depfile <file>] <script.rc>
//
// It writes the blob (and a make-style depfile naming the script and every file it read) only
// when the compilation succeeds; on an error it prints the message, writes nothing and exits 1.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "source_reader.h"

namespace flx::rc {

struct CompileOptions {
    std::string script;
    std::vector<std::string> includeDirectories;
    std::vector<std::pair<std::string, std::string>> defines;
};

struct Compilation {
    bool ok = false;
    std::vector<uint8_t> blob;
    std::vector<std::string> filesRead;  // the script, its includes and its data files
    std::string error;                   // when !ok: "file:line: error: what"
};

[[nodiscard]] Compilation Compile(const CompileOptions& options, SourceReader& reader);

// The command line of flx-rc without the program name; the exit code.
[[nodiscard]] int RunCompiler(const std::vector<std::string>& arguments, std::ostream& errors);

}  // namespace flx::rc
