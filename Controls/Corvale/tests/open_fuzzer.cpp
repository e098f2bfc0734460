// Fuzz target for the player's opening path: a mutated clip is opened as a file, its first frames
// decoded and converted, and an exact seek made, as SetFileName, playing and SetPosition do.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/errors.h"
#include "player/media_file.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Frames decoded per input: enough to reach the second key frame of the seed clips.
constexpr int kFramesPerInput = 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    av_log_set_level(AV_LOG_QUIET);
    const int fd = memfd_create("clip", 0);
    if (fd < 0)
        return 0;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    HRESULT error = S_OK;
    if (auto file = corvale::MediaFile::Open("/proc/self/fd/" + std::to_string(fd), error)) {
        corvale::Picture picture;
        for (int i = 0; i < kFramesPerInput && file->Next(picture); ++i) {}
        if (file->Seekable())
            file->Seek(file->DurationMs() / 2, picture);
        file->Next(picture);
    }
    close(fd);
    return 0;
}
