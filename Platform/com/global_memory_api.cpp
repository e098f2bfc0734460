// GlobalAlloc, GlobalLock, GlobalUnlock, GlobalSize and GlobalFree.
#include "com/com.h"
#include "com/global_memory.h"
#include "kernel/kernel.h"

using namespace platform;
using namespace platform::com;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    // Each table failure becomes a null handle, with its error code set as the last error.
    Result<HGLOBAL> block = GlobalMemory::The().Allocate(flags, bytes);
    if (!block.Ok()) {
        SetLastError(block.Error());
        return nullptr;
    }
    return block.Value();
}

LPVOID GlobalLock(HGLOBAL block)
{
    Result<void*> address = GlobalMemory::The().Lock(block);
    if (!address.Ok()) {
        SetLastError(address.Error());
        return nullptr;
    }
    return address.Value();
}

BOOL GlobalUnlock(HGLOBAL block)
{
    Result<ULONG> left = GlobalMemory::The().Unlock(block);
    if (!left.Ok()) {
        SetLastError(left.Error());
        return FALSE;
    }
    // The last unlock returns FALSE with ERROR_SUCCESS, so callers tell it from a failure only by
    // GetLastError.
    if (left.Value() == 0) {
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }
    return TRUE;
}

SIZE_T GlobalSize(HGLOBAL block)
{
    Result<SIZE_T> size = GlobalMemory::The().Size(block);
    if (!size.Ok()) {
        SetLastError(size.Error());
        // A zero-byte block also gives 0, but leaves the last error as it was.
        return 0;
    }
    return size.Value();
}

HGLOBAL GlobalFree(HGLOBAL block)
{
    if (!block)  // nothing to free
        return nullptr;
    Result<void> freed = GlobalMemory::The().Free(block);
    if (!freed.Ok()) {
        SetLastError(freed.Error());
        // A non-null result signals failure, so the handle that was not freed is returned.
        return block;
    }
    return nullptr;
}
