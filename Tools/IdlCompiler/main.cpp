// flx-midl: compiles an IDL file into a type library and a C++ header.
//
//   flx-midl [--env win32|win64] [-I DIR]... [--tlb FILE] [--header FILE] INPUT.idl
//
// --env sets the library's target system (SYS_WIN32 by default, as IDL compilers default to a
// 32-bit target). Imported IDL files and type libraries are looked for in the input's directory,
// then in each -I directory in order. On an error nothing is written and the exit status is 1.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "automation/typelib/typelib_kinds.h"
#include "compiler.h"

namespace {

struct Options {
    uint16_t syskind = SYS_WIN32;
    std::vector<std::filesystem::path> searchPath;
    std::string tlb;
    std::string header;
    std::string input;
};

std::optional<std::string> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class FileLoader : public idl::SourceLoader {
public:
    explicit FileLoader(std::vector<std::filesystem::path> searchPath) : searchPath_(std::move(searchPath)) {}

    std::optional<std::string> Load(const std::string& name) override
    {
        std::filesystem::path path(name);
        if (path.is_absolute())
            return ReadFile(path);
        for (const auto& dir : searchPath_) {
            std::error_code error;
            if (std::filesystem::is_regular_file(dir / path, error))
                return ReadFile(dir / path);
        }
        return std::nullopt;
    }

private:
    std::vector<std::filesystem::path> searchPath_;
};

int Usage()
{
    std::fprintf(stderr, "usage: flx-midl [--env win32|win64] [-I DIR]... [--tlb FILE] [--header FILE] INPUT.idl\n");
    return 2;
}

// Writes beside the target and renames, so a reader never sees half a file.
bool WriteFile(const std::string& path, const void* data, size_t size)
{
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size)) || !out.flush())
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::vector<std::filesystem::path> includes;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--env" && value) {
            std::string env = value;
            if (env == "win32")
                options.syskind = SYS_WIN32;
            else if (env == "win64")
                options.syskind = SYS_WIN64;
            else
                return Usage();
            ++i;
        } else if (arg == "-I" && value) {
            includes.emplace_back(value);
            ++i;
        } else if (arg == "--tlb" && value) {
            options.tlb = value;
            ++i;
        } else if (arg == "--header" && value) {
            options.header = value;
            ++i;
        } else if (!arg.empty() && arg[0] != '-' && options.input.empty()) {
            options.input = arg;
        } else {
            return Usage();
        }
    }
    if (options.input.empty())
        return Usage();

    std::optional<std::string> text = ReadFile(options.input);
    if (!text) {
        std::fprintf(stderr, "flx-midl: error: cannot read '%s'\n", options.input.c_str());
        return 1;
    }
    std::vector<std::filesystem::path> searchPath {std::filesystem::path(options.input).parent_path()};
    searchPath.insert(searchPath.end(), includes.begin(), includes.end());
    FileLoader loader(searchPath);
    idl::CompileOutput output;
    try {
        output = idl::Compile(*text, options.input, loader, options.syskind);
        if (!options.tlb.empty() && !output.typeLibrary)
            idl::Fail({options.input, 0}, "the file defines no library to write " + options.tlb + " from");
    } catch (const idl::CompileError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    if (!options.tlb.empty() && !WriteFile(options.tlb, output.typeLibrary->data(), output.typeLibrary->size())) {
        std::fprintf(stderr, "flx-midl: error: cannot write '%s'\n", options.tlb.c_str());
        return 1;
    }
    if (!options.header.empty() && !WriteFile(options.header, output.header.data(), output.header.size())) {
        std::fprintf(stderr, "flx-midl: error: cannot write '%s'\n", options.header.c_str());
        return 1;
    }
    return 0;
}
