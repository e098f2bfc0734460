/*
 * Two ImageSource readers: MemoryImage copies from a span it does not own, FileImage reads with
 * pread from a descriptor it owns and closes on destruction. Both report a short or out-of-range
 * read as ERROR_BAD_EXE_FORMAT.
 */
#include "module/image_source.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::module {

Result<void> MemoryImage::Read(uint64_t offset, std::span<uint8_t> out) const
{
    // Checked without addition so a huge offset cannot wrap past the buffer's end.
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset)
        return Failure {ERROR_BAD_EXE_FORMAT};
    if (!out.empty())
        std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return {};
}

Result<std::unique_ptr<FileImage>> FileImage::Open(const std::string& path)
{
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block the load
    if (descriptor < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG)
            return Failure {ERROR_MOD_NOT_FOUND};
        return Failure {ERROR_ACCESS_DENIED};
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return Failure {ERROR_ACCESS_DENIED};
    }
    return std::unique_ptr<FileImage>(new FileImage(descriptor, static_cast<uint64_t>(status.st_size)));
}

FileImage::~FileImage()
{
    ::close(descriptor_);
}

Result<void> FileImage::Read(uint64_t offset, std::span<uint8_t> out) const
{
    size_t done = 0;
    while (done < out.size()) {
        // pread may return fewer bytes than asked, so the loop continues; a 0 return means end of
        // file, as when the file shrank after the fstat in Open.
        ssize_t got = ::pread(descriptor_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return Failure {ERROR_BAD_EXE_FORMAT};
        done += static_cast<size_t>(got);
    }
    return {};
}

}  // namespace platform::module
