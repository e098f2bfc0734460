/*
 * Builds proxies whose first member is the function table shared through their ProxyClass, so a
 * pointer to the proxy is also its interface pointer. QueryInterface, AddRef and Release are
 * answered on the calling thread. Every other slot's closure lands in ForwardCall, which recovers
 * the proxy from `this` and has Call run the real method on the object's apartment thread. The
 * final Release gives the export back, then deletes the proxy.
 */
#include "com/marshal/proxy.h"

#include <new>
#include <type_traits>
#include <vector>

#include "com/com.h"

namespace platform::com::marshal {

Proxy::Proxy(std::shared_ptr<const ProxyClass> proxyClass, std::shared_ptr<Apartment> apartment, ExportKey key,
             IUnknown* target)
    : table_(proxyClass->Table()),
      class_(std::move(proxyClass)),
      apartment_(std::move(apartment)),
      key_(key),
      target_(target)
{
}

IUnknown* Proxy::Create(std::shared_ptr<const ProxyClass> proxyClass, std::shared_ptr<Apartment> apartment,
                        ExportKey key, IUnknown* target)
{
    // Standard layout with the table first makes the reinterpret_cast below yield a valid
    // interface pointer. Under nothrow, a failed allocation returns null.
    static_assert(std::is_standard_layout_v<Proxy>, "the function-table pointer must start the proxy");
    Proxy* proxy = new (std::nothrow) Proxy(std::move(proxyClass), std::move(apartment), key, target);
    return reinterpret_cast<IUnknown*>(proxy);
}

Proxy& Proxy::FromInterface(void* self)
{
    return *static_cast<Proxy*>(self);
}

HRESULT Proxy::QueryInterfaceEntry(void* self, const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    Proxy& proxy = FromInterface(self);
    if (!proxy.class_->Answers(iid)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRefEntry(self);
    *object = self;
    return S_OK;
}

ULONG Proxy::AddRefEntry(void* self)
{
    return FromInterface(self).references_.AddRef();
}

ULONG Proxy::ReleaseEntry(void* self)
{
    Proxy& proxy = FromInterface(self);
    // The final release runs the lambda: the export is released before the proxy frees its own
    // memory.
    return proxy.references_.Release([&proxy] {
        proxy.ReleaseExport();
        delete &proxy;
    });
}

void Proxy::ReleaseExport()
{
    // On the apartment's thread, where the object may be released. Nothing to do when the
    // apartment has ended: its end released the export.
    (void)ExportTable::The().Release(*apartment_, key_, Holder::Proxy);
}

void Proxy::ForwardCall(ffi_cif*, void* returned, void** arguments, void* method)
{
    const ProxyMethod& called = *static_cast<const ProxyMethod*>(method);
    // arguments[0] points at the `this` argument's value, which is the proxy itself.
    Proxy& proxy = FromInterface(*static_cast<void**>(arguments[0]));
    const HRESULT status = proxy.Call(called, arguments);
    // A void method leaves `returned` untouched; an HRESULT is widened to ffi_sarg as libffi
    // expects for small integer returns.
    if (called.returnsStatus)
        *static_cast<ffi_sarg*>(returned) = status;
}

HRESULT Proxy::Call(const ProxyMethod& method, void** arguments)
{
    // The caller's argument values stay where libffi put them while this thread waits; the call
    // on the apartment's thread reads them there. Only `this` changes, to the real object.
    void* target = target_;
    std::vector<void*> values(arguments, arguments + method.parameters.size());
    // Only the first pointer is swapped, to the local `target`, so the real method sees the object
    // as `this` while every other argument is read from the caller's frame.
    values[0] = &target;
    HRESULT status = S_OK;
    const CallStatus delivered = apartment_->RunOnApartmentThread([&] {
        void* const* table = *static_cast<void* const* const*>(target);
        ffi_arg result = 0;
        ffi_call(const_cast<ffi_cif*>(&method.cif), FFI_FN(table[method.slot]), &result, values.data());
        if (method.returnsStatus)
            status = static_cast<HRESULT>(static_cast<int32_t>(result));
    });
    // A call that never reached the apartment's thread reports RPC_E_DISCONNECTED without touching
    // the object.
    return delivered == CallStatus::Delivered ? status : RPC_E_DISCONNECTED;
}

}  // namespace platform::com::marshal
