/*
 * Reads whole files for the compiler, either from disk or from an in-memory map keyed by the exact
 * path, returning nothing instead of throwing when a file is absent or cannot be read.
 */
#include "source_reader.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace flx::rc {

std::optional<std::string> DiskReader::Read(const std::string& path)
{
    std::error_code error;
    // The error_code overload turns a bad path into false instead of an exception; directories and
    // missing files both return nothing.
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only bad() is checked, because reading to the end always sets eof and fail.
    if (in.bad())
        return std::nullopt;
    return contents;
}

std::optional<std::string> MemoryReader::Read(const std::string& path)
{
    auto found = files_.find(path);
    if (found == files_.end())
        return std::nullopt;
    return found->second;
}

}  // namespace flx::rc
