// The counter component of the atl tests, built from the templates: a dual interface answered by
// the dispatch template, class information, error information, and the Changed event to every
// connected sink. The template tests use it directly; the in-process test server makes it
// creatable and registers it.
#pragma once

#include <array>
#include <cstdio>
#include <limits>
#include <string>

#include "atl/atl.h"
#include "atl_test_server.h"
#include "base/guid_text.h"

namespace atl_test {

using namespace platform::atl;

// The REGISTRY resource with the counter's class entries.
constexpr WORD kCounterRegistryResource = 101;

class Counter : public ObjectRoot<SingleThreaded>,
                public Dispatch<ICounter, IID_ICounter, LIBID_AtlTestServerLib>,
                public ProvideClassInfo2<CLSID_Counter, DIID__ICounterEvents, LIBID_AtlTestServerLib>,
                public SupportErrorInfo<IID_ICounter>,
                public ConnectionPointContainer<Counter> {
public:
    static const InterfaceEntry* InterfaceMap()
    {
        static constexpr InterfaceEntry kMap[] = {
            Implements<Counter, ICounter>(IID_ICounter),
            Implements<Counter, IDispatch, ICounter>(IID_IDispatch),
            Implements<Counter, IProvideClassInfo2>(IID_IProvideClassInfo2),
            Implements<Counter, IProvideClassInfo, IProvideClassInfo2>(IID_IProvideClassInfo),
            Implements<Counter, ISupportErrorInfo>(IID_ISupportErrorInfo),
            Implements<Counter, IConnectionPointContainer>(IID_IConnectionPointContainer),
            kEndOfMap};
        return kMap;
    }

    static HRESULT UpdateRegistry(BOOL write)
    {
        return ThisModule().UpdateRegistryFromResource(
            kCounterRegistryResource, write,
            {{"CLSID", platform::GuidToText(CLSID_Counter)}, {"LIBID", platform::GuidToText(LIBID_AtlTestServerLib)}});
    }

    std::array<IConnectionPoint*, 1> ConnectionPoints() { return {&events_}; }

    HRESULT get_Count(LONG* value) override
    {
        if (!value)
            return E_POINTER;
        *value = count_;
        return S_OK;
    }
    HRESULT put_Count(LONG value) override
    {
        count_ = value;
        return S_OK;
    }
    HRESULT Add(LONG amount, LONG* total) override
    {
        if (!total)
            return E_POINTER;
        if ((amount > 0 && count_ > std::numeric_limits<LONG>::max() - amount) ||
            (amount < 0 && count_ < std::numeric_limits<LONG>::min() - amount))
            return ReportError(DISP_E_OVERFLOW, u"the count would overflow", IID_ICounter, u"AtlTest.Counter");
        count_ += amount;
        *total = count_;
        return S_OK;
    }
    // Fires Changed(count, text) at every sink.
    HRESULT Notify(BSTR text) override
    {
        for (const RefPtr<IDispatch>& sink : events_.Sinks<IDispatch>()) {
            VARIANT arguments[2];
            VariantInit(&arguments[0]);
            VariantInit(&arguments[1]);
            arguments[1].vt = VT_I4;  // arguments travel last first
            arguments[1].lVal = count_;
            arguments[0].vt = VT_BSTR;
            arguments[0].bstrVal = text;
            DISPPARAMS params = {arguments, nullptr, 2, 0};
            sink->Invoke(DISPID__ICounterEvents_Changed, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                         nullptr);
        }
        return S_OK;
    }

protected:
    ~Counter() = default;

private:
    LONG count_ = 0;
    ConnectionPoint<DIID__ICounterEvents> events_ {this};
};

}  // namespace atl_test
