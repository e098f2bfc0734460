// IsProcessorFeaturePresent (kernel area) and the kernel set the conversion chooses from it: the
// answers agree with the compiler's own CPU check, other numbers are answered FALSE, the last
// error is left alone, and FLX_DISABLE_SIMD = 1 turns every answer off and the conversion onto
// the reference kernels for a whole process.
#include <string>

#include <gtest/gtest.h>

#include "engine/row_kernel_set.h"
#include "engine/tests/processor_features.h"
#include "testing/child_process.h"

namespace framelynx::testing {
namespace {

bool CompilerSees(const char* name)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    std::string feature = name;
    if (feature == "sse3")
        return __builtin_cpu_supports("sse3");
    if (feature == "ssse3")
        return __builtin_cpu_supports("ssse3");
    if (feature == "sse4.1")
        return __builtin_cpu_supports("sse4.1");
    if (feature == "sse4.2")
        return __builtin_cpu_supports("sse4.2");
    if (feature == "avx")
        return __builtin_cpu_supports("avx");
    if (feature == "avx2")
        return __builtin_cpu_supports("avx2");
    if (feature == "avx512f")
        return __builtin_cpu_supports("avx512f");
#else
    (void)name;
#endif
    return false;
}

TEST(ProcessorFeatures, AnswersAgreeWithTheCompilersCpuCheck)
{
    for (const ProcessorFeature& f : kProcessorFeatures)
        EXPECT_EQ(IsProcessorFeaturePresent(f.feature) != FALSE, CompilerSees(f.name)) << f.name;
}

TEST(ProcessorFeatures, OtherNumbersAreAbsentAndTheLastErrorStays)
{
    SetLastError(1234);
    for (DWORD feature : {DWORD {0}, DWORD {42}, DWORD {63}, DWORD {64}, DWORD {1000}, DWORD {0xFFFFFFFF}})
        EXPECT_EQ(IsProcessorFeaturePresent(feature), FALSE) << feature;
    IsProcessorFeaturePresent(PF_SSE3_INSTRUCTIONS_AVAILABLE);
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST(ProcessorFeatures, ConversionTakesTheWidestSetTheProcessorOffers)
{
    KernelSet expected = KernelSetAvailable(KernelSet::AVX2)    ? KernelSet::AVX2
                         : KernelSetAvailable(KernelSet::SSSE3) ? KernelSet::SSSE3
                                                                : KernelSet::C;
    EXPECT_EQ(ActiveRowKernels().set, expected);
    EXPECT_EQ(KernelSetAvailable(KernelSet::AVX2), IsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE) != FALSE);
}

// What a fresh process with the setting FLX_DISABLE_SIMD at `value` prints.
std::string ProbeWithSetting(const std::string& value)
{
    auto child = platform::testing::ChildProcess::Start("kernel_choice_probe", {}, {{"FLX_DISABLE_SIMD", value}});
    if (!child)
        return "not started";
    std::string line = child->ReadLine();
    EXPECT_EQ(child->Wait(), 0);
    return line;
}

TEST(ProcessorFeatures, DisableSimdSettingLeavesOnlyThePortablePath)
{
    EXPECT_EQ(ProbeWithSetting("1"), "features 0000000 kernels C");
    EXPECT_EQ(ProbeWithSetting("0"), "features " + FeatureAnswers() + " kernels " + ActiveRowKernels().name);
}

}  // namespace
}  // namespace framelynx::testing
