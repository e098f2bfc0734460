// IsProcessorFeaturePresent: the instruction sets of the processor, from CPUID and the register
// state that the operating system enables in XCR0, computed once per process.
#include "base/settings.h"
#include "kernel/kernel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform::kernel {

namespace {

// The answers for the features the platform reports, one bit per PF_ number.
using FeatureBits = uint64_t;

constexpr FeatureBits Bit(DWORD feature)
{
    return FeatureBits {1} << feature;
}

#if defined(__x86_64__) || defined(__i386__)

// CPUID leaf 1, ECX.
constexpr unsigned kCpuidSse3 = 1u << 0;
constexpr unsigned kCpuidSsse3 = 1u << 9;
constexpr unsigned kCpuidSse41 = 1u << 19;
constexpr unsigned kCpuidSse42 = 1u << 20;
constexpr unsigned kCpuidOsxsave = 1u << 27;  // the OS has enabled XGETBV and XSAVE
constexpr unsigned kCpuidAvx = 1u << 28;
// CPUID leaf 7 sub-leaf 0, EBX.
constexpr unsigned kCpuidAvx2 = 1u << 5;
constexpr unsigned kCpuidAvx512f = 1u << 16;
// XCR0: register state the OS saves on a context switch.
constexpr uint64_t kXcr0Sse = 1u << 1;       // XMM registers
constexpr uint64_t kXcr0Avx = 1u << 2;       // upper halves of YMM registers
constexpr uint64_t kXcr0Opmask = 1u << 5;    // AVX-512 k0-k7
constexpr uint64_t kXcr0ZmmHi256 = 1u << 6;  // upper halves of ZMM0-15
constexpr uint64_t kXcr0Hi16Zmm = 1u << 7;   // ZMM16-31
constexpr uint64_t kXcr0AvxState = kXcr0Sse | kXcr0Avx;
constexpr uint64_t kXcr0Avx512State = kXcr0AvxState | kXcr0Opmask | kXcr0ZmmHi256 | kXcr0Hi16Zmm;

uint64_t ReadXcr0()
{
    uint32_t low = 0;
    uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t {high} << 32) | low;
}

FeatureBits ProbeProcessor()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return 0;
    FeatureBits bits = 0;
    if (ecx & kCpuidSse3)
        bits |= Bit(PF_SSE3_INSTRUCTIONS_AVAILABLE);
    if (ecx & kCpuidSsse3)
        bits |= Bit(PF_SSSE3_INSTRUCTIONS_AVAILABLE);
    if (ecx & kCpuidSse41)
        bits |= Bit(PF_SSE4_1_INSTRUCTIONS_AVAILABLE);
    if (ecx & kCpuidSse42)
        bits |= Bit(PF_SSE4_2_INSTRUCTIONS_AVAILABLE);

    // The AVX families count only when the OS saves their registers; XGETBV exists only with OSXSAVE.
    uint64_t xcr0 = (ecx & kCpuidOsxsave) ? ReadXcr0() : 0;
    bool avxState = (xcr0 & kXcr0AvxState) == kXcr0AvxState;
    bool avx512State = (xcr0 & kXcr0Avx512State) == kXcr0Avx512State;
    if (!avxState || !(ecx & kCpuidAvx))
        return bits;
    bits |= Bit(PF_AVX_INSTRUCTIONS_AVAILABLE);

    unsigned leaf7Ebx = 0;
    if (__get_cpuid_count(7, 0, &eax, &leaf7Ebx, &ecx, &edx)) {
        if (leaf7Ebx & kCpuidAvx2)
            bits |= Bit(PF_AVX2_INSTRUCTIONS_AVAILABLE);
        if (avx512State && (leaf7Ebx & kCpuidAvx512f))
            bits |= Bit(PF_AVX512F_INSTRUCTIONS_AVAILABLE);
    }
    return bits;
}

#else

FeatureBits ProbeProcessor()
{
    return 0;
}

#endif

FeatureBits ProcessorFeatures()
{
    static const FeatureBits features = [] {
        auto disable = platform::Setting("FLX_DISABLE_SIMD");
        return disable && *disable == "1" ? FeatureBits {0} : ProbeProcessor();
    }();
    return features;
}

}  // namespace

}  // namespace platform::kernel

BOOL IsProcessorFeaturePresent(DWORD ProcessorFeature)
{
    using namespace platform::kernel;
    if (ProcessorFeature >= 64)
        return FALSE;
    return (ProcessorFeatures() & Bit(ProcessorFeature)) ? TRUE : FALSE;
}
