// The `_Any_` wrapper of a SIMD row kernel: runs the kernel on the whole blocks of a row and once
// more on the remainder, through scratch buffers, so that the kernel never reads or writes past
// the row.
//
// The remainder's source pixels go into a zeroed scratch block (zeroed so that the kernel reads
// only initialised bytes); its destination scratch starts as a copy of the destination's tail, so
// that the fourth bytes come back with their own values. Only the remainder's bytes are copied back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace framelynx {

template <void (*Kernel)(const uint8_t*, uint8_t*, size_t), size_t kBlock, size_t kSourceBytes>
void AnyRow(const uint8_t* src, uint8_t* dst, size_t width)
{
    static_assert(kBlock > 0 && (kBlock & (kBlock - 1)) == 0, "block sizes are powers of two");
    constexpr size_t kDestinationBytes = 4;
    const size_t whole = width & ~(kBlock - 1);
    if (whole)
        Kernel(src, dst, whole);
    const size_t rest = width - whole;
    if (rest == 0)
        return;
    alignas(64) uint8_t sourceTail[kBlock * kSourceBytes] = {};
    alignas(64) uint8_t destinationTail[kBlock * kDestinationBytes] = {};
    std::memcpy(sourceTail, src + whole * kSourceBytes, rest * kSourceBytes);
    std::memcpy(destinationTail, dst + whole * kDestinationBytes, rest * kDestinationBytes);
    Kernel(sourceTail, destinationTail, kBlock);
    std::memcpy(dst + whole * kDestinationBytes, destinationTail, rest * kDestinationBytes);
}

}  // namespace framelynx
