// DispGetIDsOfNames, DispInvoke and CreateStdDispatch: IDispatch built on a type description.
#include <atomic>
#include <cassert>
#include <new>

#include "automation/typelib/typelib.h"

namespace platform::typelib {
namespace {

// The object CreateStdDispatch makes: an IDispatch for an interface pointer, answered by the
// interface's type description. Its own IUnknown (Inner) counts its references; the IDispatch
// delegates IUnknown to the outer object, which is Inner itself when there is no outer one. Any
// thread may call it: the count is atomic and the rest is immutable.
class StdDispatch final : public IDispatch {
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

    // IDispatch
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_INVALIDARG;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        info_->AddRef();
        *info = info_;
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* dispIds) override
    {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        return info_->GetIDsOfNames(names, count, dispIds);
    }
    HRESULT Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override
    {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        return info_->Invoke(instance_, member, flags, params, result, exception, argumentError);
    }

private:
    // The object's own IUnknown: it alone counts references.
    class Inner final : public IUnknown {
    public:
        explicit Inner(StdDispatch* owner) : owner_(owner) {}

        HRESULT QueryInterface(REFIID riid, void** object) override
        {
            if (!object)
                return E_POINTER;
            if (riid == IID_IUnknown) {
                *object = this;
            } else if (riid == IID_IDispatch) {
                *object = static_cast<IDispatch*>(owner_);
            } else {
                *object = nullptr;
                return E_NOINTERFACE;
            }
            static_cast<IUnknown*>(*object)->AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
        ULONG Release() override
        {
            ULONG before = references_.fetch_sub(1, std::memory_order_acq_rel);
            assert(before != 0 && "Release without a reference");
            if (before == 1)
                delete owner_;
            return before - 1;
        }

    private:
        StdDispatch* owner_;
        std::atomic<ULONG> references_ {1};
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
