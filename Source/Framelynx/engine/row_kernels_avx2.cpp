// The 256-bit row kernels. Each function carries its own target attribute, so the rest of the
// build keeps the baseline instruction set and these run only where the CPU offers AVX2.
//
// Every kernel merges into the destination: it loads the destination pixels, keeps their fourth
// bytes and stores whole vectors. Measured here, this merge keeps pace with a plain conversion,
// while AVX-512 byte-masked stores are twice as slow into memory not yet cached.
#include "engine/row_kernels.h"

#if FLX_HAS_X86_ROW_KERNELS

#include <immintrin.h>

#include "engine/row_any.h"

#define FLX_TARGET_AVX2 __attribute__((target("avx2")))

namespace framelynx {

namespace {

// Per 128-bit lane: the 12 bytes of B, G, R at the lane's start into four B, G, R, 0 words.
FLX_TARGET_AVX2 inline __m256i SpreadRGB24()
{
    return _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
}

// Eight B, G, R pixels from one 32-byte load: `lanes` moves the 32-bit words holding pixels 0-3 to
// the low lane and those holding pixels 4-7 to the high lane, each group at its lane's start.
FLX_TARGET_AVX2 inline __m256i LoadRGB24(const uint8_t* src, __m256i lanes, __m256i spread)
{
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    return _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bytes, lanes), spread);
}

// Stores `colour` (fourth bytes 0) over the eight pixels at `dst`, keeping their fourth bytes.
FLX_TARGET_AVX2 inline void Merge(uint8_t* dst, __m256i colour, __m256i fourthBytes)
{
    __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_or_si256(colour, _mm256_and_si256(old, fourthBytes)));
}

}  // namespace

// One 32-byte load and a word permutation per eight pixels: measured 10 % faster than two 16-byte
// loads joined into one vector.
FLX_TARGET_AVX2 void RGB24ToBGRXRow_AVX2(const uint8_t* src, uint8_t* dst, size_t width)
{
    const __m256i spread = SpreadRGB24();
    // Bytes 0-11 to the low lane, bytes 12-23 to the high lane.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    // The last eight pixels of a block are loaded from 8 bytes earlier, so that no load passes
    // the block's 96 source bytes: bytes 8-19 to the low lane, bytes 20-31 to the high lane.
    const __m256i lanesLast = _mm256_setr_epi32(2, 3, 4, 5, 5, 6, 7, 7);
    const __m256i fourthBytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (size_t x = 0; x < width; x += kRGB24BlockAVX2, src += 96, dst += 128) {
        Merge(dst + 0, LoadRGB24(src + 0, lanes, spread), fourthBytes);
        Merge(dst + 32, LoadRGB24(src + 24, lanes, spread), fourthBytes);
        Merge(dst + 64, LoadRGB24(src + 48, lanes, spread), fourthBytes);
        Merge(dst + 96, LoadRGB24(src + 64, lanesLast, spread), fourthBytes);
    }
}

FLX_TARGET_AVX2 void RGB555ToBGRXRow_AVX2(const uint8_t* src, uint8_t* dst, size_t width)
{
    const __m256i blueMask = _mm256_set1_epi16(0x00F8);
    const __m256i greenMask = _mm256_set1_epi16(static_cast<short>(0xF800));
    const __m256i fourthBytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (size_t x = 0; x < width; x += kRGB555BlockAVX2, src += 32, dst += 64) {
        // Quadwords 0, 2 | 1, 3: the per-lane unpacks below then yield pixels 0-7 and 8-15 in order.
        __m256i v = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), 0xD8);
        // Per word: blue in the low byte, green in the high byte; red alone in the low byte.
        __m256i blueGreen = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(v, 3), blueMask),
                                            _mm256_and_si256(_mm256_slli_epi16(v, 6), greenMask));
        __m256i red = _mm256_and_si256(_mm256_srli_epi16(v, 7), blueMask);
        Merge(dst + 0, _mm256_unpacklo_epi16(blueGreen, red), fourthBytes);
        Merge(dst + 32, _mm256_unpackhi_epi16(blueGreen, red), fourthBytes);
    }
}

FLX_TARGET_AVX2 void RGB32ToBGRXRow_AVX2(const uint8_t* src, uint8_t* dst, size_t width)
{
    const __m256i fourthBytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (size_t x = 0; x < width; x += kRGB32BlockAVX2, src += 64, dst += 64) {
        __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 0));
        __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
        Merge(dst + 0, _mm256_andnot_si256(fourthBytes, p0), fourthBytes);
        Merge(dst + 32, _mm256_andnot_si256(fourthBytes, p1), fourthBytes);
    }
}

void RGB24ToBGRXRow_Any_AVX2(const uint8_t* src, uint8_t* dst, size_t width)
{
    AnyRow<RGB24ToBGRXRow_AVX2, kRGB24BlockAVX2, 3>(src, dst, width);
}

void RGB555ToBGRXRow_Any_AVX2(const uint8_t* src, uint8_t* dst, size_t width)
{
    AnyRow<RGB555ToBGRXRow_AVX2, kRGB555BlockAVX2, 2>(src, dst, width);
}

void RGB32ToBGRXRow_Any_AVX2(const uint8_t* src, uint8_t* dst, size_t width)
{
    AnyRow<RGB32ToBGRXRow_AVX2, kRGB32BlockAVX2, 4>(src, dst, width);
}

}  // namespace framelynx

#endif
