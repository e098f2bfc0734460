// CoTaskMemAlloc, CoTaskMemRealloc and CoTaskMemFree: the C library's heap, which every module of
// the process shares.
#include <cstdlib>

#include "com/com.h"

LPVOID CoTaskMemAlloc(SIZE_T size)
{
    // A request for nothing still gets a block of its own.
    return std::malloc(size == 0 ? 1 : size);
}

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size)
{
    if (size == 0) {
        std::free(block);
        return block ? nullptr : std::malloc(1);
    }
    return std::realloc(block, size);
}

void CoTaskMemFree(LPVOID block)
{
    std::free(block);
}
