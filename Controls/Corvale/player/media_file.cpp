// MediaFile over libavformat, libavcodec, libswscale and libyuv.
#include "player/media_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <libyuv/convert_argb.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "base/errors.h"

namespace corvale {

namespace {

// Frame rate assumed when the file does not tell its own.
constexpr double kDefaultFrameRate = 25.0;
// Largest picture accepted (pixels): 8K by 8K, beyond which a damaged header is more likely than a
// real video.
constexpr int64_t kMaxPixels = int64_t {8192} * 8192;

// Demuxers that read single pictures (a PNG, a JPEG): a still image is not a video.
bool ReadsStillImages(const AVInputFormat* format)
{
    // Rejects the image2 demuxer and any demuxer whose name ends in _pipe; the length test keeps a
    // bare _pipe from matching.
    const std::string name = format->name ? format->name : "";
    return name == "image2" || (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
}

// Full range comes from the frame's range or from the YUVJ420P format; BT.709 frames use the 709
// constants, and every other colour space uses BT.601.
const libyuv::YuvConstants* MatrixFor(const AVFrame* frame)
{
    const bool full = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P;
    if (frame->colorspace == AVCOL_SPC_BT709)
        return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
}

}  // namespace

// A failed stat reports file not found. After that, error stays at bad format until every step has
// passed, and on a null return the destructor frees whatever was allocated so far.
std::unique_ptr<MediaFile> MediaFile::Open(const std::string& path, HRESULT& error)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        error = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    error = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    std::unique_ptr<MediaFile> file(new MediaFile);
    if (avformat_open_input(&file->format_, path.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    if (ReadsStillImages(file->format_->iformat) || avformat_find_stream_info(file->format_, nullptr) < 0)
        return nullptr;
    const AVCodec* decoder = nullptr;
    file->stream_ = av_find_best_stream(file->format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (file->stream_ < 0 || !decoder)
        return nullptr;
    AVStream* stream = file->format_->streams[file->stream_];
    // Cover art is carried as a video stream holding one attached picture, which is not played.
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
        return nullptr;
    for (unsigned i = 0; i < file->format_->nb_streams; ++i)
        if (static_cast<int>(i) != file->stream_)
            file->format_->streams[i]->discard = AVDISCARD_ALL;  // no sound, no subtitles
    file->codec_ = avcodec_alloc_context3(decoder);
    if (!file->codec_ || avcodec_parameters_to_context(file->codec_, stream->codecpar) < 0)
        return nullptr;
    file->codec_->thread_count = 0;  // as many as the machine has
    if (avcodec_open2(file->codec_, decoder, nullptr) < 0)
        return nullptr;
    file->width_ = stream->codecpar->width;
    file->height_ = stream->codecpar->height;
    // A zero or negative size, or more than kMaxPixels, is refused.
    if (file->width_ <= 0 || file->height_ <= 0 || int64_t {file->width_} * file->height_ > kMaxPixels)
        return nullptr;

    const AVRational rate = av_guess_frame_rate(file->format_, stream, nullptr);
    // A missing or non-positive rate, or one outside 0.1 to 1000 frames per second, falls back to
    // 25.
    file->frameRate_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : kDefaultFrameRate;
    if (!(file->frameRate_ > 0.1 && file->frameRate_ < 1000))
        file->frameRate_ = kDefaultFrameRate;
    // Milliseconds per timestamp unit: a time base of 1/90000 gives about 0.0111.
    file->timeBaseMs_ = av_q2d(stream->time_base) * 1000.0;
    file->startPts_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    double durationMs = 0;
    // The container's duration is in microseconds, hence the division by 1000; the stream's is in
    // its own time base. The result is clamped into int32_t.
    if (file->format_->duration > 0)
        durationMs = file->format_->duration / 1000.0;
    else if (stream->duration > 0)
        durationMs = stream->duration * file->timeBaseMs_;
    file->durationMs_ = static_cast<int32_t>(std::clamp(durationMs, 0.0, double {std::numeric_limits<int32_t>::max()}));
    file->seekable_ = file->format_->pb && (file->format_->pb->seekable & AVIO_SEEKABLE_NORMAL) &&
                      file->durationMs_ > 0 && !(file->format_->iformat->flags & AVFMT_NOTIMESTAMPS);

    file->frame_ = av_frame_alloc();
    file->held_ = av_frame_alloc();
    file->pending_ = av_frame_alloc();
    file->packet_ = av_packet_alloc();
    if (!file->frame_ || !file->held_ || !file->pending_ || !file->packet_) {
        error = E_OUTOFMEMORY;
        return nullptr;
    }
    error = S_OK;
    return file;
}

MediaFile::~MediaFile()
{
    sws_freeContext(scaler_);
    av_packet_free(&packet_);
    av_frame_free(&pending_);
    av_frame_free(&held_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

bool MediaFile::Decode()
{
    // A frame saved by Seek is handed out first; lastTimeMs_ already holds its time from when Seek
    // decoded it.
    if (havePending_) {
        havePending_ = false;
        av_frame_unref(frame_);
        av_frame_move_ref(frame_, pending_);
        return true;
    }
    for (;;) {
        const int received = avcodec_receive_frame(codec_, frame_);
        if (received >= 0) {
            // Frames with an empty or oversized picture are skipped, so Convert never sizes a
            // buffer from them.
            if (frame_->width <= 0 || frame_->height <= 0 || int64_t {frame_->width} * frame_->height > kMaxPixels)
                continue;
            lastTimeMs_ = FrameTimeMs();
            return true;
        }
        if (received == AVERROR_EOF)
            return false;
        if (received != AVERROR(EAGAIN))
            continue;  // a damaged frame: go on with the next one
        if (inputEnded_)
            return false;
        const int read = av_read_frame(format_, packet_);
        if (read < 0) {
            // Once input has ended, no more reads happen; the decoder hands out its remaining
            // frames and then AVERROR_EOF.
            inputEnded_ = true;
            avcodec_send_packet(codec_, nullptr);  // drain what the decoder still holds
            continue;
        }
        if (packet_->stream_index == stream_)
            avcodec_send_packet(codec_, packet_);  // a damaged packet is refused and skipped
        av_packet_unref(packet_);
    }
}

// Prefers the best-effort timestamp. Without any, the first frame after opening or a seek is 0 and
// each later one adds a frame period: at 25 fps, 80 is followed by 120. With a timestamp, a time
// base of 1/90000 and a pts 9000 past startPts_ give 100.
int64_t MediaFile::FrameTimeMs() const
{
    const int64_t pts = frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
    if (pts == AV_NOPTS_VALUE)
        return lastTimeMs_ < 0 ? 0 : lastTimeMs_ + std::llround(FramePeriodMs());
    return std::llround(static_cast<double>(pts - startPts_) * timeBaseMs_);
}

bool MediaFile::Next(Picture& picture)
{
    if (!Decode())
        return false;
    Convert(frame_, picture);
    return true;
}

bool MediaFile::NextDecodedOnly()
{
    return Decode();
}

bool MediaFile::Seek(int32_t timeMs, Picture& picture)
{
    timeMs = std::max<int32_t>(timeMs, 0);
    // Example: 100 ms at a 1/90000 time base gives startPts_ + 9000. If that seek fails, the start
    // of the stream is tried.
    const int64_t target = startPts_ + static_cast<int64_t>(std::floor(timeMs / timeBaseMs_));
    if (av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format_, stream_, startPts_, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    // Clearing the decoder, the held and pending frames and lastTimeMs_ makes decoding restart
    // cleanly from the key frame reached.
    avcodec_flush_buffers(codec_);
    inputEnded_ = false;
    havePending_ = false;
    av_frame_unref(pending_);
    av_frame_unref(held_);
    lastTimeMs_ = -1;
    bool held = false;
    // Frames at or before the time become held_, and the first later one ends the loop. Example:
    // frames at 0, 40 and 80 with a request for 50 hold 40 and keep 80 pending for the next Next.
    while (Decode()) {
        if (lastTimeMs_ > timeMs) {
            if (!held) {  // the first frame comes after the time asked for: show it
                Convert(frame_, picture);
                return true;
            }
            av_frame_move_ref(pending_, frame_);  // the next frame to play
            havePending_ = true;
            break;
        }
        av_frame_unref(held_);
        av_frame_move_ref(held_, frame_);
        heldTimeMs_ = lastTimeMs_;
        held = true;
    }
    // Fails only when nothing at all was decoded; at the end of the stream, the last held frame is
    // shown.
    if (!held)
        return false;
    // heldTimeMs_ is passed because lastTimeMs_ now belongs to the pending frame.
    Convert(held_, picture, heldTimeMs_);
    return true;
}

void MediaFile::Convert(const AVFrame* frame, Picture& picture)
{
    Convert(frame, picture, lastTimeMs_);
}

void MediaFile::Convert(const AVFrame* frame, Picture& picture, int64_t timeMs)
{
    picture.width = frame->width;
    picture.height = frame->height;
    picture.timeMs = timeMs;
    const int stride = frame->width * 4;
    // Rows are packed at width * 4 bytes, so the buffer is exactly width * height * 4 bytes.
    picture.pixels.resize(static_cast<size_t>(stride) * frame->height);
    const bool planar420 = frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P;
    // libyuv stores its ARGB as B, G, R, A bytes in memory, the same order as the BGR0 output of
    // the scaler below.
    if (converter_ == Converter::Automatic && planar420) {
        libyuv::I420ToARGBMatrix(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                                 frame->linesize[2], picture.pixels.data(), stride, MatrixFor(frame), frame->width,
                                 frame->height);
        return;
    }
    // The cached context is reused while the frame's size and format stay the same.
    scaler_ =
        sws_getCachedContext(scaler_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                             frame->width, frame->height, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) {
        // Without a scaler, the picture is left black instead of holding stale pixels.
        std::fill(picture.pixels.begin(), picture.pixels.end(), 0);
        return;
    }
    uint8_t* planes[4] = {picture.pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, planes, strides);
}

}  // namespace corvale
