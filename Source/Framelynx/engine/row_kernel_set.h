// The sets of row kernels that the frame conversion chooses from, and the choice.
//
// A set holds one row function per source format: the `_C` reference set, the 128-bit set (needs
// SSSE3) and the 256-bit set (needs AVX2). The 8-bit row stays scalar (a table loop meets its
// goal): the reference in the C set, an unrolled one in the others. The conversion uses the active set, chosen once per
// process at its first use from what the platform's IsProcessorFeaturePresent reports (so the platform setting
// FLX_DISABLE_SIMD = 1 makes it the reference set): the widest set the CPU offers.
// Any thread may ask; the sets never change.
#pragma once

#include "engine/row_kernels.h"

namespace framelynx {

enum class KernelSet { C, SSSE3, AVX2 };

struct RowKernels {
    KernelSet set;
    const char* name;
    RowFunction rgb24;
    RowFunction rgb555;
    RowFunction rgb32;
    PaletteRowFunction pal8;
};

// The kernels of `set`; a set not built for this architecture gives the reference set.
[[nodiscard]] const RowKernels& RowKernelsOf(KernelSet set);
// Whether this build has `set` and the CPU offers what it needs.
[[nodiscard]] bool KernelSetAvailable(KernelSet set);
// The set that ConvertFrame uses.
[[nodiscard]] const RowKernels& ActiveRowKernels();

}  // namespace framelynx
