// The row kernel sets and the run-time choice between them.
#include "engine/row_kernel_set.h"

#include <initializer_list>

#include "kernel/kernel.h"

namespace framelynx {

namespace {

// The reference set, used by RowKernelsOf for KernelSet::C and for any set this build lacks; on an
// architecture without the x86 kernels it is the only set that exists.
constexpr RowKernels kReferenceKernels {KernelSet::C,   "C", RGB24ToBGRXRow_C, RGB555ToBGRXRow_C, RGB32ToBGRXRow_C,
                                        PAL8ToBGRXRow_C};

#if FLX_HAS_X86_ROW_KERNELS
// Both vector sets install the _Any_ wrappers, so rows of any width convert without a kernel
// reading or writing past the row; both share the scalar 64-bit palette row.
constexpr RowKernels kSsse3Kernels {KernelSet::SSSE3,         "SSSE3",
                                    RGB24ToBGRXRow_Any_SSSE3, RGB555ToBGRXRow_Any_SSSE3,
                                    RGB32ToBGRXRow_Any_SSSE3, PAL8ToBGRXRow_X86};
constexpr RowKernels kAvx2Kernels {KernelSet::AVX2,         "AVX2",
                                   RGB24ToBGRXRow_Any_AVX2, RGB555ToBGRXRow_Any_AVX2,
                                   RGB32ToBGRXRow_Any_AVX2, PAL8ToBGRXRow_X86};
#endif

}  // namespace

const RowKernels& RowKernelsOf(KernelSet set)
{
#if FLX_HAS_X86_ROW_KERNELS
    switch (set) {
    case KernelSet::SSSE3:
        return kSsse3Kernels;
    case KernelSet::AVX2:
        return kAvx2Kernels;
    case KernelSet::C:
        break;
    }
#else
    (void)set;
#endif
    return kReferenceKernels;
}

bool KernelSetAvailable(KernelSet set)
{
    switch (set) {
    case KernelSet::C:
        return true;
    case KernelSet::SSSE3:
        // FLX_HAS_X86_ROW_KERNELS is a constant 0 elsewhere, so the && never evaluates the
        // processor query there.
        return FLX_HAS_X86_ROW_KERNELS && IsProcessorFeaturePresent(PF_SSSE3_INSTRUCTIONS_AVAILABLE);
    case KernelSet::AVX2:
        return FLX_HAS_X86_ROW_KERNELS && IsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE);
    }
    // Only a value outside the three enumerators reaches this.
    return false;
}

const RowKernels& ActiveRowKernels()
{
    // The lambda runs once, at the first call, under C++'s thread-safe static initialisation; AVX2
    // is tried before SSSE3, so the widest available set wins and the C set is the fallback.
    static const RowKernels& active = []() -> const RowKernels& {
        for (KernelSet set : {KernelSet::AVX2, KernelSet::SSSE3}) {
            if (KernelSetAvailable(set))
                return RowKernelsOf(set);
        }
        return RowKernelsOf(KernelSet::C);
    }();
    return active;
}

}  // namespace framelynx
