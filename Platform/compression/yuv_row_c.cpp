// Portable row kernels: one pair of pixels (two lumas sharing one U and one V) per step.
#include "compression/yuv_row.h"

namespace platform::compression {

namespace {

// BT.601, limited range (Y 16..235, U and V 16..240 around 128) to full-range RGB, in 16.16 fixed
// point: each constant is the real coefficient times 65536, rounded.
constexpr int kYScale = 76309;  // 255 / 219             = 1.164384
constexpr int kVToR = 104597;   // 1.402 * 255 / 224     = 1.596027
constexpr int kUToG = 25675;    // 0.344136 * 255 / 224  = 0.391762
constexpr int kVToG = 53279;    // 0.714136 * 255 / 224  = 0.812968
constexpr int kUToB = 132201;   // 1.772 * 255 / 224     = 2.017232
constexpr int kFractionBits = 16;
// Added once to the luma term, so every channel sum contains it and the shift in ClampToByte
// rounds to nearest instead of down.
constexpr int kRoundHalf = 1 << (kFractionBits - 1);
constexpr int kLumaBlack = 16;
constexpr int kChromaZero = 128;

struct Rgb {
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

// The chroma part of R, G and B, shared by both pixels of a pair.
struct ChromaTerms {
    int r;
    int g;
    int b;
};

// Computed once per pair, since both pixels share U and V; U = V = 128 makes all three terms 0,
// leaving grey.
inline ChromaTerms Chroma(int u, int v)
{
    u -= kChromaZero;
    v -= kChromaZero;
    return {kVToR * v, -kUToG * u - kVToG * v, kUToB * u};
}

inline uint8_t ClampToByte(int fixed)
{
    // A negative sum shifts to a negative value and clamps to 0; byte inputs keep every sum within
    // about 35 million either way, far inside int.
    const int value = fixed >> kFractionBits;
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

inline Rgb Pixel(int y, const ChromaTerms& c)
{
    // Grey, Y = 126: 76309*110 + 32768 = 8426758, and 8426758 >> 16 = 128.
    const int luma = kYScale * (y - kLumaBlack) + kRoundHalf;
    return {ClampToByte(luma + c.r), ClampToByte(luma + c.g), ClampToByte(luma + c.b)};
}

// Byte positions inside one 4-byte pixel pair.
struct Yuy2Order {
    static constexpr int kY0 = 0, kU = 1, kY1 = 2, kV = 3;
};
struct UyvyOrder {
    static constexpr int kU = 0, kY0 = 1, kV = 2, kY1 = 3;
};

struct StoreRgb555 {
    static constexpr int kBytes = 2;
    static void Store(const Rgb& p, uint8_t* dst)
    {
        // Keeps the top five bits of each channel: white packs to 0x7FFF, stored low byte first as
        // FF 7F.
        const unsigned word = ((p.r >> 3u) << 10u) | ((p.g >> 3u) << 5u) | (p.b >> 3u);
        dst[0] = static_cast<uint8_t>(word & 0xFFu);
        dst[1] = static_cast<uint8_t>(word >> 8u);
    }
};
struct StoreRgb24 {
    static constexpr int kBytes = 3;
    static void Store(const Rgb& p, uint8_t* dst)
    {
        dst[0] = p.b;
        dst[1] = p.g;
        dst[2] = p.r;
    }
};
struct StoreRgb32 {
    static constexpr int kBytes = 4;
    static void Store(const Rgb& p, uint8_t* dst)
    {
        dst[0] = p.b;
        dst[1] = p.g;
        dst[2] = p.r;
        // The fourth byte is set to 255 on every pixel rather than left as found.
        dst[3] = 0xFF;
    }
};

template <class Order, class Out>
void PackedYuvToRgbRow(const uint8_t* src, uint8_t* dst, int width)
{
    // Whole pairs only: width 0 or 1 writes nothing, and each step reads 4 source bytes and writes
    // two pixels.
    for (int x = 0; x + 1 < width; x += 2) {
        const ChromaTerms c = Chroma(src[Order::kU], src[Order::kV]);
        Out::Store(Pixel(src[Order::kY0], c), dst);
        Out::Store(Pixel(src[Order::kY1], c), dst + Out::kBytes);
        src += 4;
        dst += 2 * Out::kBytes;
    }
}

}  // namespace

void YUY2ToRGB555Row_C(const uint8_t* srcYuy2, uint8_t* dstRgb555, int width)
{
    PackedYuvToRgbRow<Yuy2Order, StoreRgb555>(srcYuy2, dstRgb555, width);
}
void UYVYToRGB555Row_C(const uint8_t* srcUyvy, uint8_t* dstRgb555, int width)
{
    PackedYuvToRgbRow<UyvyOrder, StoreRgb555>(srcUyvy, dstRgb555, width);
}
void YUY2ToRGB24Row_C(const uint8_t* srcYuy2, uint8_t* dstRgb24, int width)
{
    PackedYuvToRgbRow<Yuy2Order, StoreRgb24>(srcYuy2, dstRgb24, width);
}
void UYVYToRGB24Row_C(const uint8_t* srcUyvy, uint8_t* dstRgb24, int width)
{
    PackedYuvToRgbRow<UyvyOrder, StoreRgb24>(srcUyvy, dstRgb24, width);
}
void YUY2ToRGB32Row_C(const uint8_t* srcYuy2, uint8_t* dstRgb32, int width)
{
    PackedYuvToRgbRow<Yuy2Order, StoreRgb32>(srcYuy2, dstRgb32, width);
}
void UYVYToRGB32Row_C(const uint8_t* srcUyvy, uint8_t* dstRgb32, int width)
{
    PackedYuvToRgbRow<UyvyOrder, StoreRgb32>(srcUyvy, dstRgb32, width);
}

}  // namespace platform::compression
