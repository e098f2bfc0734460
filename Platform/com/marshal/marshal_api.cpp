// The marshalling functions: exports, packets and proxies put together (marshal.h).
#include "com/marshal/marshal.h"

#include "com/com.h"
#include "com/marshal/export_table.h"
#include "com/marshal/marshal_packet.h"
#include "com/marshal/proxy.h"
#include "com/marshal/proxy_class.h"

namespace platform::com::marshal {
namespace {

// Exports `object`'s `iid` from the calling thread's apartment and writes the packet.
[[nodiscard]] HRESULT Export(IStream* stream, REFIID iid, IUnknown* object, ExportKey* exported)
{
    // A null apartment means the calling thread has not joined one.
    std::shared_ptr<Apartment> apartment = Apartment::Current();
    if (!apartment)
        return CO_E_NOTINITIALIZED;
    void* rawInterface = nullptr;
    // QueryInterface can report success yet return null; that counts as E_NOINTERFACE. From here
    // on, `itf` holds one reference, and each failure path before the table takes it must release
    // it.
    FLX_RETURN_IF_FAILED(object->QueryInterface(iid, &rawInterface));
    if (!rawInterface)
        return E_NOINTERFACE;
    IUnknown* itf = static_cast<IUnknown*>(rawInterface);
    // The proxy's class is made now, so that an interface without one is refused here, where the
    // platform refuses it, rather than on the receiving side.
    std::shared_ptr<const ProxyClass> proxyClass;
    // The class itself is dropped here; only the check matters. UnmarshalProxy asks
    // ProxyClass::For again with the exported IID.
    HRESULT status = ProxyClass::For(iid, &proxyClass);
    if (FAILED(status)) {
        itf->Release();
        return status;
    }
    // No key means the apartment could not accept the export, and this is reported as
    // CO_E_NOTINITIALIZED.
    std::optional<ExportKey> key = ExportTable::The().Add(apartment, itf, iid);
    if (!key) {
        itf->Release();
        return CO_E_NOTINITIALIZED;
    }
    status = WritePacket(stream, iid, *key);
    // The entry is released as the packet's holder, so nothing stays exported after a failed
    // write.
    if (FAILED(status)) {
        (void)ExportTable::The().Release(*apartment, *key, Holder::Packet);
        return status;
    }
    *exported = *key;
    return S_OK;
}

[[nodiscard]] HRESULT UnmarshalInOwnApartment(const ExportKey& key, REFIID iid, void** object)
{
    // Take hands over the entry's reference. QueryInterface adds the caller's own reference, and
    // the taken one is then dropped whether or not the query succeeded.
    IUnknown* exported = ExportTable::The().Take(key, Holder::Packet);
    if (!exported)
        return CO_E_OBJNOTCONNECTED;
    const HRESULT status = exported->QueryInterface(iid, object);
    exported->Release();
    return status;
}

[[nodiscard]] HRESULT UnmarshalProxy(const ExportKey& key, REFIID iid, void** object)
{
    // The claim carries the exported IID, apartment and object; the proxy class is built from that
    // IID, not from the one asked for.
    std::optional<ExportTable::Claim> claim = ExportTable::The().ClaimForProxy(key);
    if (!claim)
        return CO_E_OBJNOTCONNECTED;
    std::shared_ptr<const ProxyClass> proxyClass;
    HRESULT status = ProxyClass::For(claim->iid, &proxyClass);
    IUnknown* proxy = nullptr;
    if (SUCCEEDED(status)) {
        proxy = Proxy::Create(std::move(proxyClass), claim->apartment, key, claim->object);
        if (!proxy)
            status = E_OUTOFMEMORY;
    }
    if (FAILED(status)) {
        (void)ExportTable::The().Release(*claim->apartment, key, Holder::Proxy);
        return status;
    }
    // A proxy that does not answer `iid` goes again at once, and releases the export with it.
    status = proxy->QueryInterface(iid, object);
    // This drops the proxy's creation reference; on success the caller's QueryInterface reference
    // keeps it alive.
    proxy->Release();
    return status;
}

}  // namespace
}  // namespace platform::com::marshal

using platform::com::Apartment;
using namespace platform::com::marshal;

// Destination context data is not used; only in-process, normal marshalling is accepted.
HRESULT CoMarshalInterface(IStream* stream, REFIID iid, IUnknown* object, DWORD destContext, LPVOID, DWORD flags)
{
    if (!stream || !object)
        return E_INVALIDARG;
    if (destContext != MSHCTX_INPROC || flags != MSHLFLAGS_NORMAL)
        return E_NOTIMPL;
    ExportKey key;
    return Export(stream, iid, object, &key);
}

HRESULT CoUnmarshalInterface(IStream* stream, REFIID iid, LPVOID* object)
{
    // `object` is checked first so that *object is already null when the stream turns out to be
    // null.
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (!stream)
        return E_INVALIDARG;
    std::shared_ptr<Apartment> apartment = Apartment::Current();
    if (!apartment)
        return CO_E_NOTINITIALIZED;
    IID exportedIid {};
    ExportKey key;
    FLX_RETURN_IF_FAILED(ReadPacket(stream, &exportedIid, &key));
    // A matching apartment id means the packet is being read where it was written, and the object
    // itself comes back instead of a proxy.
    if (key.apartment == apartment->Id())
        return UnmarshalInOwnApartment(key, iid, object);
    return UnmarshalProxy(key, iid, object);
}

HRESULT CoReleaseMarshalData(IStream* stream)
{
    if (!stream)
        return E_INVALIDARG;
    if (!Apartment::Current())
        return CO_E_NOTINITIALIZED;
    IID exportedIid {};
    ExportKey key;
    FLX_RETURN_IF_FAILED(ReadPacket(stream, &exportedIid, &key));
    // The owning apartment is looked up first, so that the release happens on that apartment's
    // thread.
    std::shared_ptr<Apartment> apartment = ExportTable::The().ApartmentOf(key, Holder::Packet);
    if (!apartment || !ExportTable::The().Release(*apartment, key, Holder::Packet))
        return CO_E_OBJNOTCONNECTED;
    return S_OK;
}

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID iid, LPUNKNOWN object, IStream** stream)
{
    if (!stream)
        return E_INVALIDARG;
    *stream = nullptr;
    if (!object)
        return E_INVALIDARG;
    if (!Apartment::Current())
        return CO_E_NOTINITIALIZED;
    IStream* created = nullptr;
    FLX_RETURN_IF_FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &created));
    ExportKey key;
    HRESULT status = Export(created, iid, object, &key);
    if (SUCCEEDED(status)) {
        LARGE_INTEGER start {};
        // The stream is rewound so that the receiver reads the packet from its start. If the seek
        // fails, the export is undone and the stream released below.
        status = created->Seek(start, STREAM_SEEK_SET, nullptr);
        if (FAILED(status)) {
            std::shared_ptr<Apartment> apartment = Apartment::Current();
            (void)ExportTable::The().Release(*apartment, key, Holder::Packet);
        }
    }
    if (FAILED(status)) {
        created->Release();
        return status;
    }
    *stream = created;
    return S_OK;
}

HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID iid, LPVOID* object)
{
    if (!stream) {
        // *object is nulled even though the null stream makes this an error.
        if (object)
            *object = nullptr;
        return E_INVALIDARG;
    }
    const HRESULT status = CoUnmarshalInterface(stream, iid, object);
    // The stream is released whether or not unmarshalling succeeded.
    stream->Release();
    return status;
}
