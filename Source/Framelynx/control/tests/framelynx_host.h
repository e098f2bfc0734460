// Test support for Framelynx as a host sees it: registration of Framelynx.so by flx-regsvr (a
// process of its own) into the test process's fresh platform prefix, an apartment per test, sinks
// of OnCapture, and waits that serve the apartment's calls until a condition holds or a deadline
// passes.
#pragma once

#include <dlfcn.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "atl/atl.h"
#include "automation/sink_dispatch.h"
#include "com/com.h"
#include "framelynx.h"
#include "kernel/kernel.h"
#include "serve_messages.h"
#include "testing/server_host.h"
#include "window/window.h"

namespace framelynx::testing {

using platform::GuidToText;
using platform::atl::Implements;
using platform::atl::InterfaceEntry;
using platform::atl::kEndOfMap;
using platform::atl::Object;
using platform::atl::ObjectRoot;
using platform::atl::RefPtr;
using platform::atl::SingleThreaded;
using platform::testing::ChildProcess;
using platform::testing::ModuleMapped;
using platform::testing::RunRegisteringTool;

inline constexpr const char* kModule = FRAMELYNX_MODULE;

// The module's DllCanUnloadNow, or null when it is not loaded.
inline HRESULT (*CanUnloadNow())()
{
    void* handle = ::dlopen(kModule, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    auto function = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllCanUnloadNow"));
    ::dlclose(handle);
    return function;
}

// Whether Framelynx.so is mapped into this process.
inline bool ModuleLoaded()
{
    return ModuleMapped(kModule);
}

// A sink of _IVideoCaptureEvents: counts OnCapture, records the thread, answers `result`, and
// runs `handler` inside the event when one is set.
class EventSink : public ObjectRoot<SingleThreaded>, public platform::automation::SinkDispatch {
public:
    static const InterfaceEntry* InterfaceMap()
    {
        static constexpr InterfaceEntry kMap[] = {Implements<EventSink, IDispatch>(DIID__IVideoCaptureEvents),
                                                  Implements<EventSink, IDispatch>(IID_IDispatch), kEndOfMap};
        return kMap;
    }

    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO* exception,
                   UINT*) override
    {
        if (member != DISPID__IVideoCaptureEvents_OnCapture || flags != DISPATCH_METHOD || params->cArgs != 0)
            return DISP_E_MEMBERNOTFOUND;
        ++calls;
        threads.push_back(GetCurrentThreadId());
        if (handler)
            handler();
        if (FAILED(result) && exception)
            exception->bstrDescription = SysAllocString(u"the sink refused the event");
        return result;
    }

    int calls = 0;
    std::vector<DWORD> threads;
    HRESULT result = S_OK;
    std::function<void()> handler;

protected:
    ~EventSink() = default;
};

// A connection of a new sink to the object's _IVideoCaptureEvents.
struct Connection {
    RefPtr<Object<EventSink>> sink;
    DWORD cookie = 0;
};

inline RefPtr<IConnectionPoint> EventsPoint(IVideoCapture* capture)
{
    RefPtr<IConnectionPointContainer> container;
    EXPECT_EQ(capture->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()), S_OK);
    RefPtr<IConnectionPoint> point;
    if (container) {
        EXPECT_EQ(container->FindConnectionPoint(DIID__IVideoCaptureEvents, point.Put()), S_OK);
    }
    return point;
}

inline Connection Connect(IConnectionPoint* point)
{
    Connection connection;
    EXPECT_EQ(Object<EventSink>::New(connection.sink), S_OK);
    EXPECT_EQ(point->Advise(static_cast<IDispatch*>(connection.sink.Get()), &connection.cookie), S_OK);
    return connection;
}

// Framelynx.so registered once per test process; an apartment for each test.
class HostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ChildProcess::Finished registration = RunRegisteringTool({kModule});
        ASSERT_EQ(registration.exitCode, 0) << registration.output;
    }
    // The module stays loaded to the end of the process; only the tests about unloading free it.
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override { CoUninitialize(); }

    // A new VideoCapture, created by ProgID.
    static RefPtr<IVideoCapture> Create()
    {
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(CLSIDFromProgID(u"Framelynx.VideoCapture", &clsid), S_OK);
        RefPtr<IVideoCapture> capture;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVideoCapture, capture.PutVoid()), S_OK);
        return capture;
    }
};

}  // namespace framelynx::testing
