/*
 * Runs one compilation. Command-line defines go into the preprocessor, its tokens go to the script
 * parser, and the parsed resources go to the blob writer. A ScriptError from any stage is caught
 * once and stored as the result's message. RunCompiler parses the flags, runs Compile with a disk
 * reader, and then writes the blob and the optional depfile, each through a temporary file and a
 * rename.
 */
#include "compiler.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "blob_writer.h"
#include "preprocessor.h"
#include "script_parser.h"

namespace flx::rc {

namespace {

constexpr char kUsage[] = "usage: flx-rc [-I dir]... [-D name[=value]]... -o blob [--depfile file] script.rc";

// Writes `contents` to `path` through a temporary file and a rename, so that a reader sees the
// old file or the new one, never a part.
bool WriteFileAtomically(const std::string& path, const std::string& contents)
{
    // The temporary file sits next to the target, and a leftover .tmp from an earlier run is
    // truncated.
    std::string temporary = path + ".tmp";
    {
        // The inner scope closes the stream before the rename, so the renamed file is complete and
        // no longer open.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(contents.data(), static_cast<std::streamsize>(contents.size())) || !out.flush())
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error)
        std::filesystem::remove(temporary, error);
    return !error;
}

// A path in a depfile: spaces and other make specials escaped.
std::string DepfilePath(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\')
            out.push_back('\\');
        if (c == '$')
            out.push_back('$');
        out.push_back(c);
    }
    return out;
}

}  // namespace

Compilation Compile(const CompileOptions& options, SourceReader& reader)
{
    Compilation result;
    Preprocessor preprocessor(reader, options.includeDirectories);
    try {
        // The defines go in before Run, so the script sees them from its first line.
        for (const auto& [name, value] : options.defines)
            preprocessor.Define(name, value);
        std::vector<Token> tokens = preprocessor.Run(options.script);
        ScriptParser parser(tokens, reader);
        std::vector<Resource> resources = parser.Parse();
        // The list holds the preprocessor's files first, then the files the parser opened itself.
        result.filesRead = preprocessor.FilesRead();
        result.filesRead.insert(result.filesRead.end(), parser.FilesRead().begin(), parser.FilesRead().end());
        result.blob = WriteBlob(std::move(resources));
        result.ok = true;
    } catch (const ScriptError& error) {
        result.error = error.Message();
        // On failure, the files the preprocessor read so far are still reported.
        result.filesRead = preprocessor.FilesRead();
    }
    return result;
}

int RunCompiler(const std::vector<std::string>& arguments, std::ostream& errors)
{
    CompileOptions options;
    std::string output;
    std::string depfile;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A flag's value is either glued on, as in -Iinc, or taken from the next argument, which
        // is then consumed. A trailing flag with nothing after it gets an empty value; -o and
        // --depfile never match the glued form.
        auto value = [&](const std::string& flag) -> std::string {
            if (argument.size() > flag.size())
                return argument.substr(flag.size());
            if (i + 1 >= arguments.size())
                return {};
            return arguments[++i];
        };
        if (argument.rfind("-I", 0) == 0) {
            options.includeDirectories.push_back(value("-I"));
        } else if (argument.rfind("-D", 0) == 0) {
            std::string definition = value("-D");
            auto equals = definition.find('=');
            // -DNAME alone defines NAME as 1. -DA=B=C splits at the first '=', giving A and "B=C".
            options.defines.emplace_back(definition.substr(0, equals),
                                         equals == std::string::npos ? "1" : definition.substr(equals + 1));
        } else if (argument == "-o") {
            output = value("-o");
        } else if (argument == "--depfile") {
            depfile = value("--depfile");
        } else if (!argument.empty() && argument[0] != '-' && options.script.empty()) {
            options.script = argument;
        } else {
            errors << "flx-rc: unexpected argument '" << argument << "'\n" << kUsage << "\n";
            return 2;
        }
    }
    // A missing script or output is a usage error with exit code 2, the same as an unknown
    // argument.
    if (options.script.empty() || output.empty()) {
        errors << kUsage << "\n";
        return 2;
    }

    DiskReader reader;
    Compilation compilation = Compile(options, reader);
    if (!compilation.ok) {
        errors << compilation.error << "\n";
        return 1;
    }
    std::string blob(compilation.blob.begin(), compilation.blob.end());
    if (!WriteFileAtomically(output, blob)) {
        errors << "flx-rc: cannot write '" << output << "'\n";
        return 1;
    }
    // The depfile is written only after the blob succeeded; if writing it fails, the new blob
    // stays and the exit code is still 1.
    if (!depfile.empty()) {
        // The blob is the target, and each file read is a prerequisite on its own continued line.
        // Paths are made absolute and normalized, so the rule holds whatever make's working
        // directory is.
        std::string rule = DepfilePath(output) + ":";
        for (const std::string& file : compilation.filesRead)
            rule += " \\\n  " + DepfilePath(std::filesystem::absolute(file).lexically_normal().string());
        if (!WriteFileAtomically(depfile, rule + "\n")) {
            errors << "flx-rc: cannot write '" << depfile << "'\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace flx::rc
