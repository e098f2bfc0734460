// Base of the built-in decoders, and the driver procedure that drives them.
//
// One Decoder object is one open codec instance: DRV_OPEN creates it (its address becomes the
// driver identifier), DRV_CLOSE deletes it. The compression manager delivers its messages from
// whichever thread uses the handle, one at a time. The base answers the decompression messages the
// same way for every decoder: it checks the formats (the decoder says which inputs and output depths
// it handles), remembers what ICM_DECOMPRESS_BEGIN accepted, and checks each frame's headers against
// that before the decoder touches any pixel.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "compression/compression.h"

namespace platform::compression {

// Largest width or height a decoder accepts: a 32-bit picture of this size is 2^30 bytes, so every
// byte count and row stride stays within the `int` arithmetic of the conversion code and TurboJPEG.
constexpr LONG kMaxPictureSide = 16384;

// The BI_RGB picture a decoder writes.
struct RgbPicture {
    LONG width;
    LONG height;  // rows, always > 0
    WORD bitCount;
    bool bottomUp;
    size_t stride;
    size_t bytes;

    [[nodiscard]] bool operator==(const RgbPicture&) const = default;
};

class Decoder {
public:
    virtual ~Decoder() = default;

    [[nodiscard]] LRESULT Query(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const;
    [[nodiscard]] LRESULT GetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const;
    [[nodiscard]] LRESULT Begin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out);
    [[nodiscard]] LRESULT Decompress(const ICDECOMPRESS* frame, size_t frameSize);
    [[nodiscard]] LRESULT End();

protected:
    // Whether the decoder reads frames described by `in`. Width and height are already known to be
    // within 1..kMaxPictureSide (height by magnitude).
    [[nodiscard]] virtual bool AcceptsInput(const BITMAPINFOHEADER& in) const = 0;
    // Whether the decoder writes BI_RGB pictures of this depth.
    [[nodiscard]] virtual bool ProducesDepth(WORD bitCount) const = 0;
    // Readies the frame loop for formats that BEGIN accepted.
    virtual void Prepare(const BITMAPINFOHEADER& in, const RgbPicture& out) = 0;
    // Decodes one frame into `picture` (out.bytes long). `in` is this frame's header, already
    // accepted; `flags` are the ICDECOMPRESS flags.
    [[nodiscard]] virtual LRESULT DecodeFrame(const BITMAPINFOHEADER& in, const BYTE* data, const RgbPicture& out,
                                              BYTE* picture, DWORD flags) = 0;

private:
    [[nodiscard]] bool ReadsInput(const BITMAPINFOHEADER& in) const;
    [[nodiscard]] std::optional<RgbPicture> AcceptOutput(const BITMAPINFOHEADER& in, const BITMAPINFOHEADER& out) const;

    // What BEGIN accepted; empty outside BEGIN ... END.
    std::optional<BITMAPINFOHEADER> begunInput_;
    std::optional<RgbPicture> begunOutput_;
};

using DecoderFactory = std::unique_ptr<Decoder> (*)();

// The body of a built-in codec's driver procedure: session messages, and the decompression
// messages handed to the Decoder that `make` created at DRV_OPEN.
[[nodiscard]] LRESULT DispatchDecoderMessage(DecoderFactory make, DWORD_PTR driverId, UINT msg, LPARAM lParam1,
                                             LPARAM lParam2);

}  // namespace platform::compression
