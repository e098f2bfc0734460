// Where the bytes of a module file come from: a file on disk (read with pread, never mapped, so a
// file truncated while it is read gives an error rather than a fault) or a buffer in memory.
//
// A source is used by one thread at a time, for the duration of one load.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"

namespace platform::module {

class ImageSource {
public:
    virtual ~ImageSource() = default;
    [[nodiscard]] virtual uint64_t Size() const = 0;
    // Exactly `out.size()` bytes from `offset`; the caller has checked the range against Size().
    // ERROR_BAD_EXE_FORMAT when the bytes cannot be had (the file shrank, a read error).
    [[nodiscard]] virtual Result<void> Read(uint64_t offset, std::span<uint8_t> out) const = 0;
};

class MemoryImage final : public ImageSource {
public:
    explicit MemoryImage(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    Result<void> Read(uint64_t offset, std::span<uint8_t> out) const override;

private:
    std::span<const uint8_t> bytes_;
};

class FileImage final : public ImageSource {
public:
    // The regular file at `path`: ERROR_MOD_NOT_FOUND when it does not exist,
    // ERROR_ACCESS_DENIED when it may not be read or is a directory.
    [[nodiscard]] static Result<std::unique_ptr<FileImage>> Open(const std::string& path);
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;
    ~FileImage() override;

    uint64_t Size() const override { return size_; }
    Result<void> Read(uint64_t offset, std::span<uint8_t> out) const override;

private:
    FileImage(int descriptor, uint64_t size) : descriptor_(descriptor), size_(size) {}

    int descriptor_;
    uint64_t size_;
};

}  // namespace platform::module
