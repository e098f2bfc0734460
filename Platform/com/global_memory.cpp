/*
 * Keeps every global memory block of the process in one map from handle to block, inside a guarded
 * structure that The() hands out as a single instance. Every method except The() takes that lock
 * first and looks the handle up. An unknown handle is refused with ERROR_INVALID_HANDLE before any
 * byte is touched. Allocate creates entries and Free removes them. Lock and Unlock count locks on
 * moveable blocks only. ReadAt and WriteAt copy bytes at an offset, and both WriteAt and Resize
 * change sizes through SetSize, which runs with the lock already held.
 */
#include "com/global_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "com/com.h"

namespace platform::com {
namespace {

// Allocate refuses a call carrying any bit outside this set with ERROR_INVALID_PARAMETER rather
// than ignoring it.
constexpr UINT kKnownFlags = GMEM_MOVEABLE | GMEM_NOCOMPACT | GMEM_NODISCARD | GMEM_ZEROINIT | GMEM_SHARE;

}  // namespace

GlobalMemory& GlobalMemory::The()
{
    // Never destroyed, so that threads still running while the process exits find it intact.
    static auto* memory = new GlobalMemory();
    return *memory;
}

// Runs under the table lock. A moveable block reallocates its vector, keeping at least one byte. A
// fixed block may only move within the bytes it got at allocation, because its handle is their
// address. For example, a fixed block made with 100 bytes can go to 40 and back to 100, but 101
// fails.
Result<void> GlobalMemory::SetSize(Block& block, uint64_t size)
{
    // The limit fits a 32-bit size_t, so the cast below never truncates.
    if (size > kMaxBlockSize)
        return Failure {ERROR_NOT_ENOUGH_MEMORY};
    const size_t wanted = static_cast<size_t>(size);
    if (block.moveable) {
        try {
            block.bytes.resize(std::max<size_t>(wanted, 1));  // bytes it adds are zero
        } catch (const std::bad_alloc&) {
            return Failure {ERROR_NOT_ENOUGH_MEMORY};
        }
    } else if (wanted > block.bytes.size()) {
        return Failure {ERROR_NOT_ENOUGH_MEMORY};  // a fixed block's bytes never move
    }
    // Bytes a shrink leaves behind read as zero when the block grows again.
    if (wanted < block.size) {
        // For a fixed block the vector never shrinks, so bytes from wanted to the old size are
        // cleared, e.g. 100 set to 40 fills 40..99. After a moveable shrink the vector already
        // ends at wanted, so kept = min(100, 40) = 40 and nothing is filled.
        const size_t kept = std::min(block.size, block.bytes.size());
        std::fill(block.bytes.begin() + static_cast<ptrdiff_t>(wanted),
                  block.bytes.begin() + static_cast<ptrdiff_t>(kept), BYTE {0});
    }
    block.size = wanted;
    return {};
}

// The bytes are allocated before the lock is taken. Only the handle assignment and the insertion
// happen under it.
Result<HGLOBAL> GlobalMemory::Allocate(UINT flags, SIZE_T bytes)
{
    if ((flags & ~kKnownFlags) != 0)
        return Failure {ERROR_INVALID_PARAMETER};
    if (bytes > kMaxBlockSize)
        return Failure {ERROR_NOT_ENOUGH_MEMORY};
    Block block;
    block.moveable = (flags & GMEM_MOVEABLE) != 0;
    try {
        // Always zeroed: GMEM_ZEROINIT asks for it, and without it the content is unspecified.
        block.bytes.resize(std::max<size_t>(bytes, 1));
    } catch (const std::bad_alloc&) {
        return Failure {ERROR_NOT_ENOUGH_MEMORY};
    }
    // The size records the request, which may be 0 while the vector holds one byte.
    block.size = bytes;

    auto blocks = blocks_.Lock();
    // Moving the block into the map keeps its vector's buffer, so a fixed block's data pointer
    // stays valid as its key.
    HGLOBAL handle = block.bytes.data();
    if (block.moveable) {
        // Tokens step by 2 from an odd start, so each one is odd: the first is kFirstToken, the
        // second kFirstToken + 2. The counter only grows, so a freed token is not handed out
        // again.
        handle = reinterpret_cast<HGLOBAL>(kFirstToken + 2 * blocks->tokensIssued++);
    }
    blocks->byHandle.emplace(handle, std::move(block));
    return handle;
}

Result<void*> GlobalMemory::Lock(HGLOBAL handle)
{
    auto blocks = blocks_.Lock();
    auto found = blocks->byHandle.find(handle);
    if (found == blocks->byHandle.end())
        return Failure {ERROR_INVALID_HANDLE};
    Block& block = found->second;
    // Only moveable blocks count locks, so Unlock on a fixed block always reports
    // ERROR_NOT_LOCKED.
    if (block.moveable)
        ++block.locks;
    // This is the vector's current buffer; a later growth of a moveable block may reallocate it.
    return static_cast<void*>(block.bytes.data());
}

Result<ULONG> GlobalMemory::Unlock(HGLOBAL handle)
{
    auto blocks = blocks_.Lock();
    auto found = blocks->byHandle.find(handle);
    if (found == blocks->byHandle.end())
        return Failure {ERROR_INVALID_HANDLE};
    Block& block = found->second;
    if (block.locks == 0)
        return Failure {ERROR_NOT_LOCKED};
    // Returns the count left after this unlock.
    return --block.locks;
}

Result<SIZE_T> GlobalMemory::Size(HGLOBAL handle)
{
    auto blocks = blocks_.Lock();
    auto found = blocks->byHandle.find(handle);
    if (found == blocks->byHandle.end())
        return Failure {ERROR_INVALID_HANDLE};
    // This is the logical size, not the vector's length, so a zero-byte block reports 0.
    return found->second.size;
}

Result<void> GlobalMemory::Free(HGLOBAL handle)
{
    std::vector<BYTE> released;  // freed after the lock is let go
    auto blocks = blocks_.Lock();
    auto found = blocks->byHandle.find(handle);
    if (found == blocks->byHandle.end())
        return Failure {ERROR_INVALID_HANDLE};
    // released is declared before blocks, so it is destroyed after the lock is let go, and the
    // bytes are freed outside the lock.
    released.swap(found->second.bytes);
    blocks->byHandle.erase(found);
    return {};
}

Result<size_t> GlobalMemory::ReadAt(HGLOBAL handle, uint64_t offset, void* out, size_t size)
{
    auto blocks = blocks_.Lock();
    auto found = blocks->byHandle.find(handle);
    if (found == blocks->byHandle.end())
        return Failure {ERROR_INVALID_HANDLE};
    const Block& block = found->second;
    if (offset >= block.size)
        return size_t {0};
    // offset is below block.size here, so the subtraction cannot underflow. For example, a 10-byte
    // block read at 7 for 8 bytes copies 3.
    const size_t count = std::min<uint64_t>(size, block.size - offset);
    if (count > 0)
        std::memcpy(out, block.bytes.data() + offset, count);
    return count;
}

Result<void> GlobalMemory::WriteAt(HGLOBAL handle, uint64_t offset, const void* data, size_t size)
{
    auto blocks = blocks_.Lock();
    auto found = blocks->byHandle.find(handle);
    if (found == blocks->byHandle.end())
        return Failure {ERROR_INVALID_HANDLE};
    Block& block = found->second;
    // An empty write succeeds even past the end and never grows the block.
    if (size == 0)
        return {};
    // Written as size > max - offset so the sum is never computed when it would wrap.
    if (offset > kMaxBlockSize || size > kMaxBlockSize - offset)
        return Failure {ERROR_NOT_ENOUGH_MEMORY};
    // When the block grows, SetSize zero-fills it, so bytes between the old end and offset read as
    // zero.
    if (offset + size > block.size)
        FLX_TRY(SetSize(block, offset + size));
    std::memcpy(block.bytes.data() + offset, data, size);
    return {};
}

Result<void> GlobalMemory::Resize(HGLOBAL handle, uint64_t size)
{
    auto blocks = blocks_.Lock();
    auto found = blocks->byHandle.find(handle);
    if (found == blocks->byHandle.end())
        return Failure {ERROR_INVALID_HANDLE};
    return SetSize(found->second, size);
}

}  // namespace platform::com
