// Helpers for the automation tests: owning BSTR and VARIANT holders, an object that counts its
// references, and an object whose value property returns a chosen VARIANT.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "automation/automation.h"

namespace automation_test {

struct BstrDeleter {
    void operator()(OLECHAR* text) const { SysFreeString(text); }
};
using UniqueBstr = std::unique_ptr<OLECHAR, BstrDeleter>;

inline UniqueBstr MakeBstr(std::u16string_view text)
{
    return UniqueBstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// The whole BSTR, embedded NULs included.
inline std::u16string Text(BSTR text)
{
    return text == nullptr ? std::u16string() : std::u16string(text, SysStringLen(text));
}

// A VARIANT that is cleared when the holder goes out of scope.
class Variant {
public:
    Variant() { VariantInit(&value_); }
    ~Variant() { EXPECT_EQ(S_OK, VariantClear(&value_)); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    VARIANT* get() { return &value_; }
    VARIANT* operator->() { return &value_; }
    VARIANT& operator*() { return value_; }

private:
    VARIANT value_;
};

inline void SetString(VARIANT& v, std::u16string_view text)
{
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Counts references without ever deleting itself; lives on the test's stack. Answers
// QueryInterface for IUnknown only.
class CountingUnknown : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override { return --references_; }

    // References held by others than the test's own stack object.
    ULONG References() const { return references_.load(); }

private:
    std::atomic<ULONG> references_ {0};
};

// An object whose DISPID_VALUE property returns a copy of `value`; records how Invoke was
// called. Counts references like CountingUnknown.
class ValueObject : public IDispatch {
public:
    Variant value;
    std::atomic<int> invocations {0};
    DISPID lastMember = 12345;
    WORD lastFlags = 0;
    LCID lastLcid = 0;
    UINT lastArgumentCount = 99;
    bool lastRiidNull = false;
    HRESULT failure = S_OK;  // returned by Invoke instead of the value when set

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override { return --references_; }
    ULONG References() const { return references_.load(); }

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override
    {
        ++invocations;
        lastMember = member;
        lastFlags = flags;
        lastLcid = lcid;
        lastRiidNull = riid == IID_NULL;
        lastArgumentCount = params != nullptr ? params->cArgs : 99;
        if (failure != S_OK)
            return failure;
        if (member != DISPID_VALUE)
            return DISP_E_MEMBERNOTFOUND;
        return VariantCopy(result, value.get());
    }

private:
    std::atomic<ULONG> references_ {0};
};

}  // namespace automation_test
