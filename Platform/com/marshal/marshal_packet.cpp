/*
 * Turns an export key into a fixed-size packet and back. The writer stamps the packet with a
 * signature and its own process id. The reader refuses a short read, a foreign signature or
 * another process's id, so a key from elsewhere never reaches the export table.
 */
#include "com/marshal/marshal_packet.h"

#include "com/com.h"
#include "com/marshal/marshal.h"
#include "kernel/kernel.h"

namespace platform::com::marshal {
namespace {

// "FLXI" in memory: tells a packet from whatever else a stream may hold.
constexpr uint32_t kPacketSignature = 0x49584C46;

}  // namespace

HRESULT WritePacket(IStream* stream, const IID& iid, const ExportKey& key)
{
    // The reserved word is always written as zero. The IID is carried along, but only the
    // apartment and export id name the entry.
    const MarshalPacket packet {kPacketSignature, GetCurrentProcessId(), iid, key.apartment, key.id, 0};
    ULONG written = 0;
    FLX_RETURN_IF_FAILED(stream->Write(&packet, sizeof packet, &written));
    return written == sizeof packet ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadPacket(IStream* stream, IID* iid, ExportKey* key)
{
    MarshalPacket packet {};
    ULONG read = 0;
    FLX_RETURN_IF_FAILED(stream->Read(&packet, sizeof packet, &read));
    // A short read fails here too, not only a stream error, because a partial packet cannot be
    // trusted to name an export.
    if (read != sizeof packet || packet.signature != kPacketSignature || packet.processId != GetCurrentProcessId())
        return RPC_E_INVALID_OBJREF;
    *iid = packet.iid;
    *key = ExportKey {packet.apartment, packet.exportId};
    return S_OK;
}

}  // namespace platform::com::marshal
