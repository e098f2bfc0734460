// JPEG through TurboJPEG: the one wrapper of the library in the project. The MJPEG camera encodes
// its frames with JpegEncoder, the MJPG codec decodes them with JpegDecoder, and the stamp reader
// reads them back with DecodeJpegToBgr.
//
// Encoding takes whole frames of top-down B, G, R pixels and writes baseline JPEG with 4:2:0
// chroma, or 4:2:2 as USB cameras send it. Decoding writes B, G, R or B, G, R, X pixels at a given row stride, top-down
// or bottom-up, and refuses an image of another size than the caller expects (TurboJPEG would scale it instead).
//
// Every frame decodes on its own: a frame without Huffman tables (as USB cameras send them) takes
// the standard tables, whatever an earlier frame carried. TurboJPEG keeps the tables of the last
// frame that had some on its handle, so the decoder takes a fresh handle for each frame; that costs
// under a microsecond against about 2.5 ms for decoding a 640 x 480 frame (measured on the build
// machine).
//
// Threads: an encoder or decoder object is used by one thread at a time (its owner serialises
// calls); DecodeJpegToBgr may be called from any thread. An encoder owns its TurboJPEG handle for
// its whole life.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/bitmap.h"

namespace platform::compression {

// Quality of the camera's JPEG frames: the usual setting of webcams, sharp enough that the stamp
// cells come back exactly, small enough that a 640 x 480 frame takes a few tens of kilobytes.
inline constexpr int kJpegQuality = 85;

// How much of the chroma an encoded picture keeps.
enum class JpegChroma {
    Half420,  // half the width and half the height
    Half422,  // half the width, every row
};

class JpegEncoder {
public:
    // Nothing when TurboJPEG cannot set up a compressor.
    [[nodiscard]] static std::unique_ptr<JpegEncoder> Create();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Compresses `width` x `height` pixels (rows of width x 3 bytes, top row first). The result
    // stays valid until the next call; nothing on failure.
    [[nodiscard]] std::optional<std::span<const uint8_t>> EncodeBgr(const uint8_t* pixels, LONG width, LONG height,
                                                                    JpegChroma chroma = JpegChroma::Half420);

private:
    explicit JpegEncoder(void* handle);

    void* const handle_;
    // Large enough for the worst case of the current size, so TurboJPEG never reallocates it.
    std::vector<uint8_t> output_;
};

// How a decoded picture is laid out in the caller's memory.
struct JpegPicture {
    LONG width = 0;
    LONG height = 0;              // rows, > 0
    size_t stride = 0;            // bytes from one row to the next, at least width x bytes per pixel
    bool bottomUp = false;        // the picture's last row first in memory
    bool withFourthByte = false;  // B, G, R, X instead of B, G, R
};

// The answer of JpegDecoder::Decode.
enum class JpegResult {
    Decoded,
    NotJpeg,    // the data does not decode (corrupt, truncated, or no image)
    OtherSize,  // a whole image of another size than the picture's
};

class JpegDecoder {
public:
    // Nothing when TurboJPEG cannot set up a decompressor.
    [[nodiscard]] static std::unique_ptr<JpegDecoder> Create();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Decodes `size` bytes at `data` into `pixels` laid out as `picture` says (picture.stride x
    // picture.height bytes). `fast` trades exactness for speed (fast DCT and upsampling).
    [[nodiscard]] JpegResult Decode(const uint8_t* data, size_t size, const JpegPicture& picture, uint8_t* pixels,
                                    bool fast);

private:
    JpegDecoder() = default;
};

// `jpeg` (a baseline JPEG from JpegEncoder) as USB cameras send their MJPEG frames: an AVI1 segment
// in place of the JFIF one, the Huffman tables left out unless `keepTables` (a decoder then uses
// the standard ones, which JpegEncoder writes), and padding after the end marker. The fake V4L2
// cameras make their frames with it.
[[nodiscard]] PLATFORM_EXPORT std::vector<uint8_t> AsUsbCameraJpeg(std::span<const uint8_t> jpeg, bool keepTables);

// Decodes a JPEG image of exactly `width` x `height` pixels into top-down B, G, R rows (`bgr` is
// resized to width x height x 3). False when the data does not decode or has another size.
[[nodiscard]] bool DecodeJpegToBgr(const uint8_t* data, size_t size, LONG width, LONG height,
                                   std::vector<uint8_t>& bgr);

}  // namespace platform::compression
