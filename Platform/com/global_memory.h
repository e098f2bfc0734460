// Global memory blocks (GlobalAlloc and friends) and the access streams need to them.
//
// Every block lives in one process-wide table, reached only under its lock, keyed by its handle:
// a fixed block's handle is the address of its bytes (which never move), a moveable block's handle
// is an odd token (never an address of the heap, whose blocks are aligned) and its bytes may move
// when it is resized. A handle that is not in the table is refused with ERROR_INVALID_HANDLE, so a
// freed or made-up handle is never followed. Any thread may use any block.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/guarded.h"
#include "base/result.h"
#include "base/types.h"

namespace platform::com {

class GlobalMemory {
public:
    // Moveable handles are odd numbers from here on: far from the small integers a stray or made-up
    // handle tends to be, and never equal to an (aligned) heap address.
    static constexpr uintptr_t kFirstToken = 0x600000000001u;
    // The largest block: stream sizes are 32-bit on the platform's memory streams.
    static constexpr uint64_t kMaxBlockSize = 0xFFFFFFFFu;

    [[nodiscard]] static GlobalMemory& The();

    [[nodiscard]] Result<HGLOBAL> Allocate(UINT flags, SIZE_T bytes);
    [[nodiscard]] Result<void*> Lock(HGLOBAL block);
    // The lock count left; ERROR_NOT_LOCKED when there was none.
    [[nodiscard]] Result<ULONG> Unlock(HGLOBAL block);
    [[nodiscard]] Result<SIZE_T> Size(HGLOBAL block);
    [[nodiscard]] Result<void> Free(HGLOBAL block);

    // Copies up to `size` bytes from `offset` on; the count copied (0 at or past the end).
    [[nodiscard]] Result<size_t> ReadAt(HGLOBAL block, uint64_t offset, void* out, size_t size);
    // Copies `size` bytes to `offset`, growing the block (zero-filled) when it ends before; a
    // fixed block cannot grow (ERROR_NOT_ENOUGH_MEMORY).
    [[nodiscard]] Result<void> WriteAt(HGLOBAL block, uint64_t offset, const void* data, size_t size);
    // Changes the size of a block; a fixed block cannot grow beyond the size it was made with.
    [[nodiscard]] Result<void> Resize(HGLOBAL block, uint64_t size);

private:
    struct Block {
        // At least one byte, so that every block has an address of its own; `size` is what counts.
        std::vector<BYTE> bytes;
        size_t size = 0;
        bool moveable = false;
        ULONG locks = 0;
    };
    struct Blocks {
        std::unordered_map<HGLOBAL, Block> byHandle;
        uintptr_t tokensIssued = 0;
    };

    GlobalMemory() = default;

    [[nodiscard]] static Result<void> SetSize(Block& block, uint64_t size);

    Guarded<Blocks> blocks_;
};

}  // namespace platform::com
