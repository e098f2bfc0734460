// The processor features that the platform reports, as the engine tests look at them.
#pragma once

#include <string>

#include "kernel/kernel.h"

namespace framelynx::testing {

struct ProcessorFeature {
    DWORD feature;
    const char* name;  // as the compiler's own CPU check names it
};

inline constexpr ProcessorFeature kProcessorFeatures[] = {
    {PF_SSE3_INSTRUCTIONS_AVAILABLE, "sse3"},       {PF_SSSE3_INSTRUCTIONS_AVAILABLE, "ssse3"},
    {PF_SSE4_1_INSTRUCTIONS_AVAILABLE, "sse4.1"},   {PF_SSE4_2_INSTRUCTIONS_AVAILABLE, "sse4.2"},
    {PF_AVX_INSTRUCTIONS_AVAILABLE, "avx"},         {PF_AVX2_INSTRUCTIONS_AVAILABLE, "avx2"},
    {PF_AVX512F_INSTRUCTIONS_AVAILABLE, "avx512f"},
};

// One '0' or '1' per entry of kProcessorFeatures: IsProcessorFeaturePresent's answers.
inline std::string FeatureAnswers()
{
    std::string answers;
    for (const ProcessorFeature& f : kProcessorFeatures)
        answers += IsProcessorFeaturePresent(f.feature) ? '1' : '0';
    return answers;
}

}  // namespace framelynx::testing
