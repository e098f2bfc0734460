/*
 * Implements the IStream that reads and writes a global memory block through the GlobalMemory
 * table. Create wraps the handle in a SharedBlock owned by a shared_ptr, and Clone shares that
 * same object while copying only the position. When the last stream holding the SharedBlock goes,
 * its destructor frees the block if asked to. Read, Write and Seek hold the stream's position lock
 * for their whole run while each table call takes the table lock inside it, so in this file the
 * position lock is always taken before the table lock. Table errors map to STG_E_INVALIDHANDLE for
 * a missing block and STG_E_MEDIUMFULL otherwise.
 */
#include "com/hglobal_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "com/global_memory.h"

namespace platform::com {
namespace {

// CopyTo moves the bytes through a buffer of this size, so that copying a large stream does not
// need a second copy of it in memory.
constexpr size_t kCopyChunk = 64 * 1024;

// The table calls used here fail only with ERROR_INVALID_HANDLE or ERROR_NOT_ENOUGH_MEMORY, so the
// second branch covers size limits and allocation failures.
HRESULT StreamError(DWORD error)
{
    return error == ERROR_INVALID_HANDLE ? STG_E_INVALIDHANDLE : STG_E_MEDIUMFULL;
}

}  // namespace

HGlobalStream::SharedBlock::~SharedBlock()
{
    // The result is ignored: a block already freed elsewhere only fails with an invalid handle.
    if (deleteOnRelease)
        (void)GlobalMemory::The().Free(handle);
}

HGlobalStream::HGlobalStream(std::shared_ptr<SharedBlock> shared, uint64_t position)
    : shared_(std::move(shared)), position_(position)
{
}

HGlobalStream* HGlobalStream::Create(HGLOBAL block, bool deleteOnRelease)
{
    std::shared_ptr<SharedBlock> shared;
    try {
        // make_shared may throw bad_alloc; it is caught so Create returns null instead.
        shared = std::make_shared<SharedBlock>(block, deleteOnRelease);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // If the stream cannot be allocated, shared still owns the SharedBlock and is destroyed on
    // return, which frees the block when deleteOnRelease was set.
    return new (std::nothrow) HGlobalStream(std::move(shared), 0);
}

HRESULT HGlobalStream::QueryInterface(REFIID iid, void** object)
{
    static constexpr InterfaceEntry kMap[] = {Implements<HGlobalStream, IStream>(IID_IStream),
                                              Implements<HGlobalStream, ISequentialStream>(IID_ISequentialStream),
                                              AnsweredBy<HGlobalStream, &HGlobalStream::AnswerSelf>(IID_HGlobalStream),
                                              kEndOfMap};
    return QueryFromMap(this, kMap, iid, object);
}

HRESULT HGlobalStream::AnswerSelf(REFIID, void** object)
{
    // The reference is added before the pointer is handed out, as every interface QueryInterface
    // returns must carry one.
    AddRef();
    *object = this;
    return S_OK;
}

HRESULT HGlobalStream::Read(void* buffer, ULONG size, ULONG* read)
{
    // Zeroed first so the count is 0 on every error return.
    if (read)
        *read = 0;
    if (!buffer)
        return STG_E_INVALIDPOINTER;
    // Holding the position lock across the copy and the update keeps two threads on one stream
    // from reading the same bytes.
    auto position = position_.Lock();
    // At or past the end this copies 0 bytes and still succeeds, leaving the position unchanged.
    Result<size_t> copied = GlobalMemory::The().ReadAt(shared_->handle, *position, buffer, size);
    if (!copied.Ok())
        return StreamError(copied.Error());
    *position += copied.Value();
    if (read)
        *read = static_cast<ULONG>(copied.Value());
    return S_OK;
}

HRESULT HGlobalStream::Write(const void* buffer, ULONG size, ULONG* written)
{
    if (written)
        *written = 0;
    if (!buffer)
        return STG_E_INVALIDPOINTER;
    auto position = position_.Lock();
    // A position past the end grows the block first. For example, writing 2 bytes at 10 on a
    // 4-byte moveable block leaves 12 bytes, with 4..9 zero.
    Result<void> stored = GlobalMemory::The().WriteAt(shared_->handle, *position, buffer, size);
    if (!stored.Ok())
        return StreamError(stored.Error());
    *position += size;
    if (written)
        *written = size;
    return S_OK;
}

HRESULT HGlobalStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition)
{
    auto position = position_.Lock();
    // Positions are not limited to the block size: seeking past the end is accepted, and only a
    // later Write grows the block.
    uint64_t base = 0;
    switch (origin) {
    case STREAM_SEEK_SET:
        break;
    case STREAM_SEEK_CUR:
        base = *position;
        break;
    case STREAM_SEEK_END: {
        Result<SIZE_T> size = GlobalMemory::The().Size(shared_->handle);
        if (!size.Ok())
            return StreamError(size.Error());
        base = size.Value();
        break;
    }
    default:
        return STG_E_INVALIDFUNCTION;
    }
    // Before the start, or beyond what 64 bits hold: refused, the position unchanged.
    const int64_t offset = move.QuadPart;
    uint64_t target = 0;
    if (offset < 0) {
        // Negating in unsigned arithmetic also handles INT64_MIN, whose magnitude does not fit
        // int64_t. For example, -5 from base 3 gives back = 5 > 3 and is refused.
        const uint64_t back = uint64_t {0} - static_cast<uint64_t>(offset);
        if (back > base)
            return STG_E_INVALIDFUNCTION;
        target = base - back;
    } else {
        // Compares against the room left above base, so base + offset is never formed when it
        // would wrap.
        if (static_cast<uint64_t>(offset) > std::numeric_limits<uint64_t>::max() - base)
            return STG_E_INVALIDFUNCTION;
        target = base + static_cast<uint64_t>(offset);
    }
    *position = target;
    if (newPosition)
        newPosition->QuadPart = *position;
    return S_OK;
}

HRESULT HGlobalStream::SetSize(ULARGE_INTEGER newSize)
{
    // A fixed block asked to grow past its allocation gives STG_E_MEDIUMFULL. The position is not
    // adjusted even when a shrink leaves it past the end.
    Result<void> resized = GlobalMemory::The().Resize(shared_->handle, newSize.QuadPart);
    return resized.Ok() ? S_OK : StreamError(resized.Error());
}

HRESULT HGlobalStream::CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written)
{
    if (read)
        read->QuadPart = 0;
    if (written)
        written->QuadPart = 0;
    if (!target)
        return STG_E_INVALIDPOINTER;
    std::vector<BYTE> chunk;
    try {
        // The buffer is the smaller of the request and kCopyChunk, so copying 100 bytes allocates
        // only 100.
        chunk.resize(static_cast<size_t>(std::min<uint64_t>(size.QuadPart, kCopyChunk)));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    uint64_t left = size.QuadPart;
    while (left > 0) {
        // This fits in a ULONG because chunk.size() is at most 64 KiB.
        const ULONG wanted = static_cast<ULONG>(std::min<uint64_t>(left, chunk.size()));
        ULONG got = 0;
        // The position lock is not held while the target writes: the target may be this stream.
        FLX_RETURN_IF_FAILED(Read(chunk.data(), wanted, &got));
        if (read)
            read->QuadPart += got;
        // Zero bytes read means this stream is at its end; the copy stops with S_OK and the counts
        // so far.
        if (got == 0)
            break;
        ULONG put = 0;
        const HRESULT writeResult = target->Write(chunk.data(), got, &put);
        if (written)
            written->QuadPart += put;
        // written already includes whatever the target accepted before it failed.
        if (FAILED(writeResult))
            return writeResult;
        left -= got;
        // A short read means the end was reached. For example, asking 100000 bytes with 70000
        // left: the first pass reads 65536, the second asks 34464, gets 4464 and stops.
        if (got < wanted)
            break;
    }
    return S_OK;
}

HRESULT HGlobalStream::Commit(DWORD)
{
    // Memory streams are not transacted: every write is final.
    return S_OK;
}

HRESULT HGlobalStream::Revert()
{
    // There is nothing to undo, since every write went straight to the block.
    return S_OK;
}

HRESULT HGlobalStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    // Region locking is not offered; both this and UnlockRegion fail.
    return STG_E_INVALIDFUNCTION;
}

HRESULT HGlobalStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return STG_E_INVALIDFUNCTION;
}

HRESULT HGlobalStream::Stat(STATSTG* statistics, DWORD flags)
{
    if (!statistics)
        return STG_E_INVALIDPOINTER;
    // Any flag value other than these two is refused before the block is touched.
    if (flags != STATFLAG_DEFAULT && flags != STATFLAG_NONAME)
        return STG_E_INVALIDFLAG;
    Result<SIZE_T> size = GlobalMemory::The().Size(shared_->handle);
    if (!size.Ok())
        return StreamError(size.Error());
    // Zeroing first leaves the name pointer null and the times, class id and state bits zero.
    std::memset(statistics, 0, sizeof(*statistics));
    // A memory stream has no name, so both flags give none.
    statistics->type = STGTY_STREAM;
    statistics->cbSize.QuadPart = size.Value();
    // Reported as read-write whatever flags the block was allocated with.
    statistics->grfMode = STGM_READWRITE;
    return S_OK;
}

HRESULT HGlobalStream::Clone(IStream** clone)
{
    if (!clone)
        return STG_E_INVALIDPOINTER;
    // Read under the position lock, so the clone starts where this stream is at that moment;
    // afterwards the two positions move independently.
    const uint64_t position = position_.With([](uint64_t& value) { return value; });
    *clone = new (std::nothrow) HGlobalStream(shared_, position);
    return *clone ? S_OK : E_OUTOFMEMORY;
}

}  // namespace platform::com
