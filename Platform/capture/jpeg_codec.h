// JPEG through TurboJPEG, as the MJPEG camera and the stamp reader need it: whole frames of
// top-down B, G, R pixels in, baseline JPEG with 4:2:0 chroma out, and back.
//
// A JpegEncoder is used by one thread at a time (its owner serialises calls); DecodeJpegToBgr may
// be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/bitmap.h"

namespace platform::capture {

// Quality of the camera's JPEG frames: the usual setting of webcams, sharp enough that the stamp
// cells come back exactly, small enough that a 640 x 480 frame takes a few tens of kilobytes.
inline constexpr int kJpegQuality = 85;

class JpegEncoder {
public:
    // Nothing when TurboJPEG cannot set up a compressor.
    [[nodiscard]] static std::unique_ptr<JpegEncoder> Create();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Compresses `width` x `height` pixels (rows of width x 3 bytes, top row first). The result
    // stays valid until the next call; nothing on failure.
    [[nodiscard]] std::optional<std::span<const uint8_t>> EncodeBgr(const uint8_t* pixels, LONG width, LONG height);

private:
    explicit JpegEncoder(void* handle);

    void* handle_;
    // Large enough for the worst case of the current size, so TurboJPEG never reallocates it.
    std::vector<uint8_t> output_;
};

// Decodes a JPEG image of exactly `width` x `height` pixels into top-down B, G, R rows (`bgr` is
// resized to width x height x 3). False when the data does not decode or has another size.
[[nodiscard]] bool DecodeJpegToBgr(const uint8_t* data, size_t size, LONG width, LONG height,
                                   std::vector<uint8_t>& bgr);

}  // namespace platform::capture
