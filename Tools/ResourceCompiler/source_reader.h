// How the compiler reads the files a script names: the script, its #includes and the files its
// resources take their data from. The disk reader is the real one; tests and the fuzz target give
// files from memory. Paths are joined by the caller; a reader only opens them.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace flx::rc {

class SourceReader {
public:
    virtual ~SourceReader() = default;
    // The whole file, or nothing when it cannot be read.
    [[nodiscard]] virtual std::optional<std::string> Read(const std::string& path) = 0;
};

class DiskReader final : public SourceReader {
public:
    std::optional<std::string> Read(const std::string& path) override;
};

class MemoryReader final : public SourceReader {
public:
    void Add(const std::string& path, std::string contents) { files_[path] = std::move(contents); }
    std::optional<std::string> Read(const std::string& path) override;

private:
    std::map<std::string, std::string> files_;
};

}  // namespace flx::rc
