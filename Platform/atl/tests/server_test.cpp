// End to end: the atl test server registered by flx-regsvr (a real process), created by its ProgID
// through the component runtime in this process, answering only its interfaces, firing its event
// to two connected sinks, unloaded by CoFreeUnusedLibraries once DllCanUnloadNow allows it, and
// unregistered by flx-regsvr -u.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/result_names.h"

#include "atl/atl.h"
#include "atl_test_server.h"
#include "base/codepage.h"
#include "base/settings.h"
#include "com/com.h"
#include "registry_dump.h"
#include "testing/server_host.h"

using platform::GuidToText;
using platform::testing::ChildProcess;
using platform::testing::ModuleMapped;
using platform::testing::RunRegisteringTool;

namespace atl_test {
namespace {

using namespace platform::atl;

// Path of the built server file. It is passed to the registering tool, expected as the
// InprocServer32 default value, copied by the long-path test and looked up by ServerLoaded.
constexpr const char* kServer = ATL_TEST_SERVER;

// Whether the server's file is mapped into this process.
bool ServerLoaded()
{
    // Read after CoCreateInstance and after each CoFreeUnusedLibraries call, so the test sees when
    // the runtime loads and drops the server.
    return ModuleMapped(kServer);
}

// A sink of the counter's events: records each Changed call.
class EventSink : public ObjectRoot<SingleThreaded>, public IDispatch {
public:
    // Both entries point at the same IDispatch base. A query for the event dispinterface and one
    // for plain IDispatch therefore give the same pointer.
    static const InterfaceEntry* InterfaceMap()
    {
        static constexpr InterfaceEntry kMap[] = {Implements<EventSink, IDispatch>(DIID__ICounterEvents),
                                                  Implements<EventSink, IDispatch>(IID_IDispatch), kEndOfMap};
        return kMap;
    }

    // The counter's Notify calls only Invoke on a sink, so the type-information methods just
    // refuse.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        // DISPPARAMS holds arguments last first: rgvarg[1] is the count (VT_I4) and rgvarg[0] is
        // the text (VT_BSTR). Any other member or argument shape is refused and leaves received
        // unchanged.
        if (member != DISPID__ICounterEvents_Changed || params->cArgs != 2 || params->rgvarg[1].vt != VT_I4 ||
            params->rgvarg[0].vt != VT_BSTR)
            return DISP_E_MEMBERNOTFOUND;
        char text[64] = {};
        // A length of -1 converts up to and including the BSTR's terminator, so text is a
        // terminated UTF-8 string; "hello" fits easily in 64 bytes.
        WideCharToMultiByte(CP_UTF8, 0, params->rgvarg[0].bstrVal, -1, text, sizeof text, nullptr, nullptr);
        // Count 41 and text "hello" become the entry "41 hello", which the event test compares
        // exactly.
        received.push_back(std::to_string(params->rgvarg[1].lVal) + " " + text);
        return S_OK;
    }

    // One entry per accepted Changed call, in the order the calls arrived.
    std::vector<std::string> received;

protected:
    // Protected so a sink cannot be deleted or put on the stack directly; the test creates sinks
    // through Object<EventSink>::New.
    ~EventSink() = default;
};

// Late binding as a script client would do it: the DISPID is looked up by name, then invoked as a
// method with count positional arguments (last first, none named). A failed name lookup is
// returned before Invoke runs.
HRESULT CallByName(IDispatch* object, const char16_t* name, VARIANT* arguments, UINT count, VARIANT* result)
{
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    FLX_RETURN_IF_FAILED(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    DISPPARAMS params = {arguments, nullptr, count, 0};
    return object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
}

class Server : public ::testing::Test {
protected:
    // S_OK rather than any success, so a test that starts in an apartment left initialized
    // (S_FALSE) fails at once.
    void SetUp() override { ASSERT_HRESULT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override
    {
        // Lets the runtime drop a server this test left unused before the apartment ends.
        CoFreeUnusedLibraries();
        CoUninitialize();
    }
};

// One test, because each step relies on the registry and module state the step before it left.
TEST_F(Server, RegisteredByTheToolCreatedByProgIdFiringEventsThenUnloadedAndUnregistered)
{
    // Registration by flx-regsvr, a process of its own.
    ChildProcess::Finished registration = RunRegisteringTool({kServer});
    ASSERT_EQ(registration.exitCode, 0) << registration.output;
    EXPECT_EQ(registration.output, "");
    std::string clsid = GuidToText(CLSID_Counter);
    std::string libid = GuidToText(LIBID_AtlTestServerLib);
    // Taken once and searched line by line. A missing line is printed together with the whole
    // dump, in the registrar notation of registry_dump.h ("s" marks a string value, "@" the
    // default value).
    std::vector<std::string> registry = DumpRegistry();
    for (const std::string& line : std::vector<std::string> {
             "HKCR\\AtlTest.Counter: @ = s 'Counter Class'", "HKCR\\AtlTest.Counter\\CurVer: @ = s 'AtlTest.Counter.1'",
             "HKCR\\AtlTest.Counter.1\\CLSID: @ = s '" + clsid + "'",
             "HKCR\\CLSID\\" + clsid + "\\InprocServer32: @ = s '" + std::string(kServer) + "'",
             "HKCR\\CLSID\\" + clsid + "\\InprocServer32: ThreadingModel = s 'Apartment'",
             "HKCR\\CLSID\\" + clsid + "\\TypeLib: @ = s '" + libid + "'", "HKCR\\TypeLib\\" + libid + "\\1.0"})
        EXPECT_NE(std::find(registry.begin(), registry.end(), line), registry.end()) << line << "\n"
                                                                                     << Joined(registry);

    // Created by its ProgID.
    CLSID fromProgId = GUID_NULL;
    // Succeeds only if registration wrote the ProgID keys checked above.
    ASSERT_HRESULT_EQ(CLSIDFromProgID(u"AtlTest.Counter", &fromProgId), S_OK);
    EXPECT_EQ(fromProgId, CLSID_Counter);
    RefPtr<ICounter> counter;
    // An in-process server: creation maps the server's file into this process, which ServerLoaded
    // then confirms.
    ASSERT_HRESULT_EQ(CoCreateInstance(fromProgId, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, counter.PutVoid()),
                      S_OK);
    EXPECT_TRUE(ServerLoaded());

    // It answers its interfaces and no others.
    struct Asked {
        const IID* iid;
        HRESULT result;
    };
    // Seven interfaces must be answered and four refused. Connection points are reached only
    // through FindConnectionPoint, and the event dispinterface is outgoing, so QueryInterface must
    // not return either of them.
    for (Asked asked : {Asked {&IID_IUnknown, S_OK}, Asked {&IID_ICounter, S_OK}, Asked {&IID_IDispatch, S_OK},
                        Asked {&IID_IProvideClassInfo2, S_OK}, Asked {&IID_IProvideClassInfo, S_OK},
                        Asked {&IID_ISupportErrorInfo, S_OK}, Asked {&IID_IConnectionPointContainer, S_OK},
                        Asked {&IID_IClassFactory, E_NOINTERFACE}, Asked {&IID_IConnectionPoint, E_NOINTERFACE},
                        Asked {&DIID__ICounterEvents, E_NOINTERFACE}, Asked {&IID_IStream, E_NOINTERFACE}}) {
        // A fresh pointer each round, so any interface obtained is released before the next query.
        RefPtr<IUnknown> answer;
        EXPECT_EQ(counter->QueryInterface(*asked.iid, answer.PutVoid()), asked.result) << GuidToText(*asked.iid);
    }
    RefPtr<IProvideClassInfo2> classInfo;
    ASSERT_HRESULT_EQ(counter->QueryInterface(IID_IProvideClassInfo2, classInfo.PutVoid()), S_OK);
    RefPtr<ITypeInfo> coclass;
    EXPECT_HRESULT_EQ(classInfo->GetClassInfo(coclass.Put()), S_OK);
    // Released at once, so no reference from this step is still alive when the unload checks run.
    classInfo.Reset();
    coclass.Reset();

    // Two sinks receive the event that a late-bound call makes it fire.
    RefPtr<IConnectionPointContainer> container;
    ASSERT_HRESULT_EQ(counter->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()), S_OK);
    RefPtr<IConnectionPoint> point;
    ASSERT_HRESULT_EQ(container->FindConnectionPoint(DIID__ICounterEvents, point.Put()), S_OK);
    RefPtr<Object<EventSink>> sinks[2];
    DWORD cookies[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_HRESULT_EQ(Object<EventSink>::New(sinks[i]), S_OK);
        // The cast picks the sink's IDispatch base, the interface the connection point receives.
        ASSERT_HRESULT_EQ(point->Advise(static_cast<IDispatch*>(sinks[i].Get()), &cookies[i]), S_OK);
    }
    // Cookies are expected in Advise order, starting at 1.
    EXPECT_EQ(cookies[0], 1u);
    EXPECT_EQ(cookies[1], 2u);
    // The event carries the count, so a known value is set first.
    ASSERT_HRESULT_EQ(counter->put_Count(41), S_OK);
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    // Notify passes this same BSTR to every sink. The test owns it and frees it with VariantClear
    // after the call.
    argument.bstrVal = SysAllocString(u"hello");
    VARIANT result;
    VariantInit(&result);
    // ICounter is dual, so Notify is reached by name through the dispatch template rather than the
    // vtable.
    EXPECT_HRESULT_EQ(CallByName(counter.Get(), u"Notify", &argument, 1, &result), S_OK);
    VariantClear(&argument);
    // Exactly one entry per sink: both sinks saw the single Notify, with count and text intact.
    for (auto& sink : sinks)
        EXPECT_EQ(sink->received, std::vector<std::string> {"41 hello"});
    for (DWORD cookie : cookies)
        EXPECT_HRESULT_EQ(point->Unadvise(cookie), S_OK);
    // With the sinks unadvised and these released, the counter is the only thing still holding the
    // module.
    point.Reset();
    container.Reset();

    // The module stays while anything holds it, and goes once DllCanUnloadNow allows it.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ServerLoaded()) << "the counter still holds the module";
    counter.Reset();
    // The counter's last reference is gone, so DllCanUnloadNow now allows the unload.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded());

    // A second life after the unload starts from fresh module state.
    ASSERT_HRESULT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, counter.PutVoid()),
                      S_OK);
    LONG total = 0;
    // A new counter starts at 0, so Add(5) totals 5 after the module has been loaded a second
    // time.
    EXPECT_HRESULT_EQ(counter->Add(5, &total), S_OK);
    EXPECT_EQ(total, 5);
    counter.Reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded());

    // Unregistration by flx-regsvr -u removes what registration wrote and keeps CLSID.
    ChildProcess::Finished unregistration = RunRegisteringTool({"-u", kServer});
    ASSERT_EQ(unregistration.exitCode, 0) << unregistration.output;
    EXPECT_EQ(unregistration.output, "");
    // Every remaining key and value is searched for the ProgID prefix, the CLSID text and the
    // LIBID text.
    for (const std::string& line : DumpRegistry()) {
        EXPECT_EQ(line.find("AtlTest"), std::string::npos) << line;
        EXPECT_EQ(line.find(clsid), std::string::npos) << line;
        EXPECT_EQ(line.find(libid), std::string::npos) << line;
    }
    std::vector<std::string> left = DumpRegistry();
    // Unregistration must delete only the counter's own subkey, not the shared HKCR\CLSID key
    // above it.
    EXPECT_NE(std::find(left.begin(), left.end(), "HKCR\\CLSID"), left.end()) << Joined(left);
    CLSID gone = GUID_NULL;
    // CO_E_CLASSSTRING shows that the ProgID no longer resolves.
    EXPECT_HRESULT_EQ(CLSIDFromProgID(u"AtlTest.Counter", &gone), CO_E_CLASSSTRING);
}

TEST_F(Server, AServerWhosePathDoesNotFitTheModuleBufferRefusesToRegister)
{
    // Starts from an empty registry, so the final comparison catches anything a failed
    // registration writes.
    ClearRegistry();
    // A copy of the server at a path of more than MAX_PATH characters.
    std::filesystem::path directory = platform::PrefixDirectory();
    // Each step adds a separator and 50 characters. For example, a 40-character prefix reaches 295
    // characters, past MAX_PATH (260), after five steps.
    while (directory.string().size() < MAX_PATH)
        directory /= std::string(50, 'd');
    std::filesystem::create_directories(directory);
    std::filesystem::path copy = directory / "server.so";
    std::filesystem::copy_file(kServer, copy);

    ChildProcess::Finished registration = RunRegisteringTool({copy.string()});

    EXPECT_EQ(registration.exitCode, 1);
    EXPECT_EQ(registration.output, "flx-regsvr: " + copy.string() +
                                       ": DllRegisterServer failed with 0x8007007A (insufficient buffer: a path or "
                                       "name is too long)\n");
    // The registry is still entirely empty: the refusal happened before any key was written.
    EXPECT_EQ(DumpRegistry(), std::vector<std::string> {});
}

}  // namespace
}  // namespace atl_test
