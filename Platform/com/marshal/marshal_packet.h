// The packet marshalling writes into a stream: which export of which apartment, for which IID.
//
// 48 bytes, written and read as one block at the stream's position. It carries the process id
// of the writer, because an export key means nothing in another process. Any thread.
#pragma once

#include <cstdint>

#include "base/guid.h"
#include "com/marshal/export_table.h"

struct IStream;

namespace platform::com::marshal {

struct MarshalPacket {
    uint32_t signature;
    uint32_t processId;
    IID iid;
    uint64_t apartment;
    uint64_t exportId;
    uint64_t reserved;
};
static_assert(sizeof(MarshalPacket) == 48, "the packet is 48 bytes");

// Writes the packet for `key`; S_OK, or the stream's failure (STG_E_MEDIUMFULL for a short write).
[[nodiscard]] HRESULT WritePacket(IStream* stream, const IID& iid, const ExportKey& key);
// Reads a packet written by this process; RPC_E_INVALID_OBJREF for anything else (a short read
// included), or the stream's failure.
[[nodiscard]] HRESULT ReadPacket(IStream* stream, IID* iid, ExportKey* key);

}  // namespace platform::com::marshal
