// Helper program for processor_feature_test: prints what this process sees, one line:
// "features <seven 0/1 answers of IsProcessorFeaturePresent> kernels <active kernel set>".
#include <cstdio>

#include "engine/row_kernel_set.h"
#include "engine/tests/processor_features.h"
#include "kernel/kernel.h"

int main()
{
    std::printf("features %s kernels %s\n", framelynx::testing::FeatureAnswers().c_str(),
                framelynx::ActiveRowKernels().name);
    return 0;
}
