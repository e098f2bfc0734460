// The 128-bit row kernels. Each function carries its own target attribute, so the rest of the
// build keeps the baseline instruction set and these run only where the CPU offers SSSE3.
//
// Every kernel merges into the destination: it loads the destination pixels, keeps their fourth
// bytes and stores whole vectors (byte-masked stores are slower into memory not yet cached).
#include "engine/row_kernels.h"

#if FLX_HAS_X86_ROW_KERNELS

#include <immintrin.h>

#include "engine/row_any.h"

#define FLX_TARGET_SSSE3 __attribute__((target("ssse3")))

namespace framelynx {

namespace {

// Pixels 0-3 of 12 bytes of B, G, R into four B, G, R, 0 words (-1 selects a 0 byte).
FLX_TARGET_SSSE3 inline __m128i SpreadRGB24(int offset)
{
    return _mm_setr_epi8(
        static_cast<char>(offset + 0), static_cast<char>(offset + 1), static_cast<char>(offset + 2), -1,
        static_cast<char>(offset + 3), static_cast<char>(offset + 4), static_cast<char>(offset + 5), -1,
        static_cast<char>(offset + 6), static_cast<char>(offset + 7), static_cast<char>(offset + 8), -1,
        static_cast<char>(offset + 9), static_cast<char>(offset + 10), static_cast<char>(offset + 11), -1);
}

// Stores `colour` (fourth bytes 0) over the four pixels at `dst`, keeping their fourth bytes.
FLX_TARGET_SSSE3 inline void Merge(uint8_t* dst, __m128i colour, __m128i fourthBytes)
{
    __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(colour, _mm_and_si128(old, fourthBytes)));
}

}  // namespace

FLX_TARGET_SSSE3 void RGB24ToBGRXRow_SSSE3(const uint8_t* src, uint8_t* dst, size_t width)
{
    const __m128i spread = SpreadRGB24(0);
    // The last four pixels of a block are read from 4 bytes earlier, so that no load passes the
    // block's 48 source bytes.
    const __m128i spreadLast = SpreadRGB24(4);
    const __m128i fourthBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (size_t x = 0; x < width; x += kRGB24BlockSSSE3, src += 48, dst += 64) {
        __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 0));
        __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12));
        __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 24));
        __m128i p3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        Merge(dst + 0, _mm_shuffle_epi8(p0, spread), fourthBytes);
        Merge(dst + 16, _mm_shuffle_epi8(p1, spread), fourthBytes);
        Merge(dst + 32, _mm_shuffle_epi8(p2, spread), fourthBytes);
        Merge(dst + 48, _mm_shuffle_epi8(p3, spreadLast), fourthBytes);
    }
}

FLX_TARGET_SSSE3 void RGB555ToBGRXRow_SSSE3(const uint8_t* src, uint8_t* dst, size_t width)
{
    const __m128i blueMask = _mm_set1_epi16(0x00F8);
    const __m128i greenMask = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i fourthBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (size_t x = 0; x < width; x += kRGB555BlockSSSE3, src += 16, dst += 32) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        // Per word: blue in the low byte, green in the high byte; red alone in the low byte.
        __m128i blueGreen =
            _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 3), blueMask), _mm_and_si128(_mm_slli_epi16(v, 6), greenMask));
        __m128i red = _mm_and_si128(_mm_srli_epi16(v, 7), blueMask);
        Merge(dst + 0, _mm_unpacklo_epi16(blueGreen, red), fourthBytes);
        Merge(dst + 16, _mm_unpackhi_epi16(blueGreen, red), fourthBytes);
    }
}

FLX_TARGET_SSSE3 void RGB32ToBGRXRow_SSSE3(const uint8_t* src, uint8_t* dst, size_t width)
{
    const __m128i fourthBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (size_t x = 0; x < width; x += kRGB32BlockSSSE3, src += 32, dst += 32) {
        __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 0));
        __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        Merge(dst + 0, _mm_andnot_si128(fourthBytes, p0), fourthBytes);
        Merge(dst + 16, _mm_andnot_si128(fourthBytes, p1), fourthBytes);
    }
}

void RGB24ToBGRXRow_Any_SSSE3(const uint8_t* src, uint8_t* dst, size_t width)
{
    AnyRow<RGB24ToBGRXRow_SSSE3, kRGB24BlockSSSE3, 3>(src, dst, width);
}

void RGB555ToBGRXRow_Any_SSSE3(const uint8_t* src, uint8_t* dst, size_t width)
{
    AnyRow<RGB555ToBGRXRow_SSSE3, kRGB555BlockSSSE3, 2>(src, dst, width);
}

void RGB32ToBGRXRow_Any_SSSE3(const uint8_t* src, uint8_t* dst, size_t width)
{
    AnyRow<RGB32ToBGRXRow_SSSE3, kRGB32BlockSSSE3, 4>(src, dst, width);
}

}  // namespace framelynx

#endif
