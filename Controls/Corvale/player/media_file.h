// A video file opened for playing: the container (libavformat), the decoder of its best video
// stream (libavcodec), exact repositioning and conversion of decoded frames to BGRX pictures.
//
// Threads and lifetime: a MediaFile is made on one thread (Open) and may then be handed to another,
// which from then on is its only user; it is not safe for concurrent use. Closing happens in the
// destructor. No sound stream is ever decoded.
//
// Times are milliseconds from the start of the video stream (the first frame's time is 0).
// Repositioning is exact: Seek(t) yields the last frame whose time is at or before t (or the first
// frame, for a t before it): it seeks backwards to the key frame before t, flushes the decoder and
// decodes forward.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/types.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace corvale {

// A decoded frame converted to 32-bit pixels, B, G, R, X per pixel in memory, top line first,
// rows packed (stride = width * 4).
struct Picture {
    int width = 0;
    int height = 0;
    int64_t timeMs = 0;
    std::vector<uint8_t> pixels;
};

// How a decoded frame becomes BGRX: libyuv for 8-bit 4:2:0 (with the frame's colour matrix and
// range), libswscale for every other layout. bench/corvale_bench.cpp measures both on the same
// 1080p frames; on the loaded build machine neither was clearly ahead (FIXME: settle the choice on
// a quiet machine).
enum class Converter { Automatic, Swscale };

class MediaFile {
public:
    // Opens `path`. On failure returns null and sets `error` to the status code: the platform's
    // "file not found" for a missing file, its "bad format" for a file that holds no video stream
    // FFmpeg can decode (a text file, a damaged header).
    static std::unique_ptr<MediaFile> Open(const std::string& path, HRESULT& error);
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    double FrameRate() const { return frameRate_; }
    // One frame's duration at the file's own pace, in milliseconds.
    double FramePeriodMs() const { return 1000.0 / frameRate_; }
    int32_t DurationMs() const { return durationMs_; }
    // Whether the file can be repositioned: a seekable input with a known length and timestamps.
    bool Seekable() const { return seekable_; }

    // Decodes the next frame into `picture`. False at the end of the stream (also when the rest of
    // a damaged file cannot be decoded).
    bool Next(Picture& picture);
    // Decodes only, without conversion: for measuring the decoder alone.
    bool NextDecodedOnly();
    // Repositions exactly (see above) and decodes that frame into `picture`. False when nothing
    // could be decoded there.
    bool Seek(int32_t timeMs, Picture& picture);

    void SetConverter(Converter converter) { converter_ = converter; }

private:
    MediaFile() = default;
    bool Decode();  // the next frame into frame_
    void Convert(const AVFrame* frame, Picture& picture);
    void Convert(const AVFrame* frame, Picture& picture, int64_t timeMs);
    int64_t FrameTimeMs() const;

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* held_ = nullptr;     // during a seek: the last frame at or before the time asked for
    AVFrame* pending_ = nullptr;  // after a seek: the frame that comes next
    bool havePending_ = false;
    int64_t heldTimeMs_ = 0;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int stream_ = -1;
    int width_ = 0;
    int height_ = 0;
    double frameRate_ = 25.0;
    int32_t durationMs_ = 0;
    bool seekable_ = false;
    bool inputEnded_ = false;
    int64_t startPts_ = 0;
    double timeBaseMs_ = 0;
    int64_t lastTimeMs_ = -1;
    Converter converter_ = Converter::Automatic;
};

}  // namespace corvale
