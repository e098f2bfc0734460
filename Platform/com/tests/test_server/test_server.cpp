// An in-process server for the runtime's tests, written by hand: one class factory, one class.
//
// The module's lock count is the number of live objects, plus the references held on the class
// object, plus LockServer(TRUE) calls not yet undone; DllCanUnloadNow answers S_OK at zero.
#include <atomic>
#include <new>

#include <dlfcn.h>

#include "com/com.h"
#include "module/module.h"
#include "test_object.h"

#define SERVER_EXPORT extern "C" __attribute__((visibility("default")))

// Provided by the test program; null when the loading program has none.
extern "C" __attribute__((weak)) void ComTestServerEvent(const char* event, const char* module);

namespace {

std::atomic<LONG> moduleLocks {0};

void Report(const char* event)
{
    if (!ComTestServerEvent)
        return;
    Dl_info info {};
    const bool found = ::dladdr(reinterpret_cast<void*>(&Report), &info) != 0 && info.dli_fname;
    ComTestServerEvent(event, found ? info.dli_fname : "");
}

class TestObject final : public ITestObject {
public:
    TestObject()
    {
        ++moduleLocks;
        Report("create");
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_ITestObject) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<ITestObject*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    LONG Add(LONG first, LONG second) override { return first + second; }

private:
    ~TestObject()
    {
        Report("destroy");
        --moduleLocks;
    }

    std::atomic<ULONG> references_ {1};
};

// The one class object, a static: its references count as module locks.
class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++moduleLocks); }
    ULONG Release() override { return static_cast<ULONG>(--moduleLocks); }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // The class cannot be aggregated.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* created = new (std::nothrow) TestObject();
        if (!created)
            return E_OUTOFMEMORY;
        const HRESULT result = created->QueryInterface(iid, object);
        created->Release();
        return result;
    }
    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            ++moduleLocks;
        else
            --moduleLocks;
        return S_OK;
    }
};

Factory factory;

}  // namespace

SERVER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_TestObject)
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, object);
}

SERVER_EXPORT HRESULT DllCanUnloadNow()
{
    return moduleLocks.load() == 0 ? S_OK : S_FALSE;
}

SERVER_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        Report("attach");
    else if (reason == DLL_PROCESS_DETACH)
        Report("detach");
    return TRUE;
}
