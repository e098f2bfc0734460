// DispGetIDsOfNames, DispInvoke and CreateStdDispatch: IDispatch built on a type description.
#include <new>

#include "automation/typelib/type_info_dispatch.h"
#include "automation/typelib/typelib.h"
#include "base/object_core.h"

namespace platform::typelib {
namespace {

// The object CreateStdDispatch makes: an IDispatch for an interface pointer, answered by the
// interface's type description. Its own IUnknown (Inner) counts its references; the IDispatch
// delegates IUnknown to the outer object, which is Inner itself when there is no outer one. Any
// thread may call it: the count is atomic and the rest is immutable.
class StdDispatch final : public TypeInfoDispatch<IDispatch, StdDispatch> {
public:
    StdDispatch(IUnknown* outer, void* instance, ITypeInfo* info)
        : inner_(this), outer_(outer ? outer : &inner_), instance_(instance), info_(info)
    {
        info_->AddRef();
    }
    StdDispatch(const StdDispatch&) = delete;
    StdDispatch& operator=(const StdDispatch&) = delete;

    IUnknown* inner() { return &inner_; }

    // IUnknown, delegated
    HRESULT QueryInterface(REFIID riid, void** object) override { return outer_->QueryInterface(riid, object); }
    ULONG AddRef() override { return outer_->AddRef(); }
    ULONG Release() override { return outer_->Release(); }

private:
    friend class TypeInfoDispatch<IDispatch, StdDispatch>;
    HRESULT DescribingType(ITypeInfo** info)
    {
        info_->AddRef();
        *info = info_;
        return S_OK;
    }
    void* DispatchInstance() { return instance_; }

    // The object's own IUnknown: it alone counts references.
    class Inner final : public IUnknown {
    public:
        explicit Inner(StdDispatch* owner) : owner_(owner) {}

        HRESULT QueryInterface(REFIID riid, void** object) override
        {
            static constexpr InterfaceEntry kMap[] = {
                {&IID_IUnknown, [](void* self) -> IUnknown* { return static_cast<StdDispatch*>(self)->inner(); }},
                Implements<StdDispatch, IDispatch>(IID_IDispatch),
                kEndOfMap};
            return QueryFromMap(owner_, kMap, riid, object);
        }
        ULONG AddRef() override { return count_.AddRef(); }
        ULONG Release() override
        {
            return count_.Release([this] { delete owner_; });
        }

    private:
        StdDispatch* owner_;
        ReferenceCount<MultiThreaded> count_;
    };

    ~StdDispatch() { info_->Release(); }

    Inner inner_;
    IUnknown* outer_;
    void* instance_;
    ITypeInfo* info_;
};

}  // namespace
}  // namespace platform::typelib

PLATFORM_API HRESULT DispGetIDsOfNames(ITypeInfo* info, OLECHAR** names, UINT count, DISPID* dispIds)
{
    if (!info)
        return E_INVALIDARG;
    return info->GetIDsOfNames(names, count, dispIds);
}

PLATFORM_API HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID member, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO* exception, UINT* argumentError)
{
    if (!info)
        return E_INVALIDARG;
    return info->Invoke(instance, member, flags, params, result, exception, argumentError);
}

PLATFORM_API HRESULT CreateStdDispatch(IUnknown* outer, void* instance, ITypeInfo* info, IUnknown** stdDispatch)
{
    if (!stdDispatch)
        return E_INVALIDARG;
    *stdDispatch = nullptr;
    if (!instance || !info)
        return E_INVALIDARG;
    auto* object = new (std::nothrow) platform::typelib::StdDispatch(outer, instance, info);
    if (!object)
        return E_OUTOFMEMORY;
    *stdDispatch = object->inner();
    return S_OK;
}
