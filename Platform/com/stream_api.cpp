// CreateStreamOnHGlobal and GetHGlobalFromStream.
#include "com/com.h"
#include "com/global_memory.h"
#include "com/hglobal_stream.h"

using namespace platform;
using namespace platform::com;

// A null block gets a new zero-byte moveable block; a given block must be one GlobalMemory can
// size, or the call fails with E_INVALIDARG.
HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, LPSTREAM* stream)
{
    if (!stream)
        return E_INVALIDARG;
    *stream = nullptr;
    GlobalMemory& memory = GlobalMemory::The();
    const bool madeHere = !block;
    if (block) {
        if (!memory.Size(block).Ok())
            return E_INVALIDARG;
    } else {
        Result<HGLOBAL> made = memory.Allocate(GMEM_MOVEABLE, 0);
        if (!made.Ok())
            return E_OUTOFMEMORY;
        block = made.Value();
    }
    HGlobalStream* created = HGlobalStream::Create(block, deleteOnRelease != FALSE);
    if (!created) {
        // Only a block allocated here is freed when the stream cannot be made; a caller's block is
        // left as it was.
        if (madeHere)
            (void)memory.Free(block);
        return E_OUTOFMEMORY;
    }
    *stream = created;
    return S_OK;
}

// *block is cleared first so every failure leaves it null; any stream that does not answer
// IID_HGlobalStream is rejected, and the Release balances the reference taken by QueryInterface.
HRESULT GetHGlobalFromStream(LPSTREAM stream, HGLOBAL* block)
{
    if (!block)
        return E_INVALIDARG;
    *block = nullptr;
    if (!stream)
        return E_INVALIDARG;
    HGlobalStream* own = nullptr;
    if (FAILED(stream->QueryInterface(IID_HGlobalStream, reinterpret_cast<void**>(&own))) || !own)
        return E_INVALIDARG;
    *block = own->Block();
    own->Release();
    return S_OK;
}
