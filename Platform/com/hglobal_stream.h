// A stream over a global memory block: what CreateStreamOnHGlobal hands out.
//
// The stream's bytes are the block's bytes and its size is the block's size; writing past the end
// grows the block. Clones share the block (and whether it is freed with the last of them) and have
// their own seek positions. Any thread may use a stream: its position is guarded by its own lock,
// held for a whole Read, Write or Seek, and every access to the block goes through the global
// memory table's lock. A block freed behind the stream's back gives STG_E_INVALIDHANDLE.
#pragma once

#include <memory>

#include "base/guarded.h"
#include "base/object_core.h"
#include "com/com.h"

namespace platform::com {

// Asked of a stream through QueryInterface to learn whether it is one of these.
inline constexpr IID IID_HGlobalStream = {0x2ADFB78F, 0x2B1B, 0x48F0, {0xBD, 0x77, 0xD0, 0x45, 0xD7, 0xE3, 0x8C, 0x01}};

class HGlobalStream final : public IStream, public RefCounted<HGlobalStream> {
public:
    // A stream with one reference over `block` (which must exist); null when memory runs out.
    [[nodiscard]] static HGlobalStream* Create(HGLOBAL block, bool deleteOnRelease);

    [[nodiscard]] HGLOBAL Block() const { return shared_->handle; }

    // IUnknown
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return AddReference(); }
    ULONG Release() override { return ReleaseReference(); }

    // ISequentialStream
    HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
    HRESULT Write(const void* buffer, ULONG size, ULONG* written) override;

    // IStream
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER newSize) override;
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) override;
    HRESULT Stat(STATSTG* statistics, DWORD flags) override;
    HRESULT Clone(IStream** clone) override;

private:
    friend class RefCounted<HGlobalStream>;

    // IID_HGlobalStream: the stream itself, as an HGlobalStream pointer.
    HRESULT AnswerSelf(REFIID iid, void** object);

    // The block, shared by a stream and its clones.
    struct SharedBlock {
        SharedBlock(HGLOBAL block, bool deleteBlock) : handle(block), deleteOnRelease(deleteBlock) {}
        SharedBlock(const SharedBlock&) = delete;
        SharedBlock& operator=(const SharedBlock&) = delete;
        ~SharedBlock();

        const HGLOBAL handle;
        const bool deleteOnRelease;
    };

    HGlobalStream(std::shared_ptr<SharedBlock> shared, uint64_t position);
    ~HGlobalStream() = default;

    const std::shared_ptr<SharedBlock> shared_;
    Guarded<uint64_t> position_;
};

}  // namespace platform::com
