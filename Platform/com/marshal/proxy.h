// A proxy: an interface pointer, usable from any thread, that stands for an object exported by
// another apartment.
//
// Its memory starts with the function-table pointer of its ProxyClass, so the proxy's address is
// the interface pointer handed out. It holds the export (ExportKey) its reference lives in, the
// exporting apartment and the object's interface pointer, which it only ever uses inside a call
// run on that apartment. Calls, QueryInterface, AddRef and Release behave as marshal.h says. The
// reference count is atomic; the proxy frees itself at the final Release, after releasing its
// export on the apartment's thread (unless the apartment has gone: its end released the export).
#pragma once

#include <memory>

#include <ffi.h>

#include "base/object_core.h"
#include "com/apartment.h"
#include "com/marshal/export_table.h"
#include "com/marshal/proxy_class.h"

namespace platform::com::marshal {

class Proxy {
public:
    // A proxy of `proxyClass` for the export `key`, which the caller has claimed for it
    // (ExportTable::ClaimForProxy), holding one reference. Null on memory exhaustion.
    [[nodiscard]] static IUnknown* Create(std::shared_ptr<const ProxyClass> proxyClass,
                                          std::shared_ptr<Apartment> apartment, ExportKey key, IUnknown* target);

    // The IUnknown slots of every proxy's function table and the closures' handler.
    static HRESULT QueryInterfaceEntry(void* self, const IID& iid, void** object);
    static ULONG AddRefEntry(void* self);
    static ULONG ReleaseEntry(void* self);
    static void ForwardCall(ffi_cif* cif, void* returned, void** arguments, void* method);

    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

private:
    Proxy(std::shared_ptr<const ProxyClass> proxyClass, std::shared_ptr<Apartment> apartment, ExportKey key,
          IUnknown* target);
    ~Proxy() = default;

    [[nodiscard]] static Proxy& FromInterface(void* self);
    [[nodiscard]] HRESULT Call(const ProxyMethod& method, void** arguments);
    void ReleaseExport();

    // First member: the interface pointer is the proxy's address.
    const void* const* table_;
    ReferenceCount<MultiThreaded> references_;
    const std::shared_ptr<const ProxyClass> class_;
    const std::shared_ptr<Apartment> apartment_;
    const ExportKey key_;
    IUnknown* const target_;
};

}  // namespace platform::com::marshal
