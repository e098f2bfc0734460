// The error object made by CreateErrorInfo, and each thread's error object slot.
#include "automation/error_info.h"

#include <new>
#include <optional>
#include <string>

#include "automation/bstr_internal.h"
#include "base/guarded.h"
#include "base/object_core.h"

namespace platform::automation {
namespace {

// One object behind both interfaces. Its fields may be set and read from any thread.
class ErrorObject final : public IErrorInfo, public ICreateErrorInfo, public RefCounted<ErrorObject> {
public:
    // Uses non-throwing new, so a failed allocation gives null, which CreateErrorInfo reports as
    // E_OUTOFMEMORY; the constructor is private, so this is the only way to make one.
    static ErrorObject* Create() { return new (std::nothrow) ErrorObject(); }

    // IUnknown, reached through either base.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // Maps each IID to the matching base, so a query through either interface reaches this one
        // object.
        static constexpr InterfaceEntry kMap[] = {Implements<ErrorObject, IErrorInfo>(IID_IErrorInfo),
                                                  Implements<ErrorObject, ICreateErrorInfo>(IID_ICreateErrorInfo),
                                                  kEndOfMap};
        return QueryFromMap(this, kMap, riid, object);
    }
    // The AddRef and Release of both bases end here, so one count covers the object whichever
    // interface holds it.
    ULONG AddRef() override { return AddReference(); }
    ULONG Release() override { return ReleaseReference(); }

    // IErrorInfo
    HRESULT GetGUID(GUID* guid) override
    {
        if (guid == nullptr)
            return E_INVALIDARG;
        *guid = fields_.With([](const Fields& fields) { return fields.guid; });
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) override { return Get(&Fields::source, source); }
    HRESULT GetDescription(BSTR* description) override { return Get(&Fields::description, description); }
    HRESULT GetHelpFile(BSTR* helpFile) override { return Get(&Fields::helpFile, helpFile); }
    HRESULT GetHelpContext(DWORD* helpContext) override
    {
        if (helpContext == nullptr)
            return E_INVALIDARG;
        *helpContext = fields_.With([](const Fields& fields) { return fields.helpContext; });
        return S_OK;
    }

    // ICreateErrorInfo
    HRESULT SetGUID(REFGUID guid) override
    {
        fields_.With([&guid](Fields& fields) { fields.guid = guid; });
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR source) override { return Set(&Fields::source, source); }
    HRESULT SetDescription(LPOLESTR description) override { return Set(&Fields::description, description); }
    HRESULT SetHelpFile(LPOLESTR helpFile) override { return Set(&Fields::helpFile, helpFile); }
    HRESULT SetHelpContext(DWORD helpContext) override
    {
        fields_.With([helpContext](Fields& fields) { fields.helpContext = helpContext; });
        return S_OK;
    }

private:
    // The text fields are optional so that an unset or cleared field (a null string was set) can
    // be told apart from an empty one; only an unset field makes the getter hand out null.
    struct Fields {
        GUID guid = GUID_NULL;
        std::optional<std::u16string> source;
        std::optional<std::u16string> description;
        std::optional<std::u16string> helpFile;
        DWORD helpContext = 0;
    };
    using TextField = std::optional<std::u16string> Fields::*;

    friend class RefCounted<ErrorObject>;

    ErrorObject() = default;
    ~ErrorObject() = default;

    // Copies the field into a new BSTR inside With; a null copy means E_OUTOFMEMORY only when a
    // value was set, since an unset field rightly gives null.
    HRESULT Get(TextField field, BSTR* text)
    {
        if (text == nullptr)
            return E_INVALIDARG;
        return fields_.With([field, text](const Fields& fields) {
            const std::optional<std::u16string>& value = fields.*field;
            *text = value ? AllocateBstr(*value) : nullptr;
            return (value && *text == nullptr) ? E_OUTOFMEMORY : S_OK;
        });
    }
    HRESULT Set(TextField field, LPOLESTR text)
    {
        // The copy is made before entering With, so the one allocation that can throw happens
        // outside it; the swap moves the new value in, and the old one is destroyed when `value`
        // goes out of scope.
        try {
            std::optional<std::u16string> value;
            if (text != nullptr)
                value.emplace(text);
            fields_.With([field, &value](Fields& fields) { (fields.*field).swap(value); });
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    Guarded<Fields> fields_;
};

// The calling thread's error object; released when the thread ends.
struct ThreadErrorSlot {
    // Holds one reference of its own, taken by SetErrorInfo and then either released by this
    // destructor or handed to the caller by GetErrorInfo.
    IErrorInfo* info = nullptr;
    ~ThreadErrorSlot()
    {
        if (info != nullptr)
            info->Release();
    }
};
// thread_local gives every thread its own slot, and the destructor runs when that thread exits.
thread_local ThreadErrorSlot t_errorSlot;

}  // namespace
}  // namespace platform::automation

using namespace platform::automation;

HRESULT CreateErrorInfo(ICreateErrorInfo** result)
{
    if (result == nullptr)
        return E_INVALIDARG;
    // On failure *result is set to null as well, so the caller never keeps an old pointer.
    ErrorObject* object = ErrorObject::Create();
    *result = object;
    return object != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info)
{
    if (reserved != 0)
        return E_INVALIDARG;
    // AddRef comes before the previous object is released, so setting the object already in the
    // slot cannot drop its count to zero in between: a count of 1 goes to 2 and back to 1.
    if (info != nullptr)
        info->AddRef();
    IErrorInfo* previous = t_errorSlot.info;
    t_errorSlot.info = info;
    if (previous != nullptr)
        previous->Release();
    return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info)
{
    if (reserved != 0 || info == nullptr)
        return E_INVALIDARG;
    *info = t_errorSlot.info;
    t_errorSlot.info = nullptr;
    return *info != nullptr ? S_OK : S_FALSE;
}
