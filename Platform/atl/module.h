// The module: the state one in-process server (or a program using these templates) keeps from
// load to unload, and the helpers its five exported entry points call.
//
// State: the lock count (reasons the module must stay loaded: live objects and enumerators, class
// objects held by clients, LockServer calls), the class table (for each class its CLSID,
// registration routine, class-object creator, instance creator and cached class object), the
// termination list (callbacks with one argument, run once at unload), the start-up-failed and
// shut-down flags, the type information lock, and the module handle, found from an address inside
// the module.
//
// Each module defines its state once and says where it is, so that the templates compiled into it
// find their own module. A server compiles the templates with hidden visibility
// (CXX_VISIBILITY_PRESET hidden, or a version script that exports only the entry points), so that
// its class objects, caches and template code are its own and its file can be unloaded:
//
//     namespace {
//     platform::atl::ClassEntry classes[] = {platform::atl::ClassEntryFor<Sample>(CLSID_Sample)};
//     constinit platform::atl::Module module(classes);
//     }
//     FLX_SERVER_ENTRY_POINTS(module);   // atl/server_entry_points.h: ThisModule and the entry points
//
// Unload is the module object's destruction (the library's static destructors, when the last
// FreeLibrary unloads it): Terminate() runs the termination callbacks (last added first) and
// empties the list, releases the cached class objects - the class table's references, which do
// not count as locks - and marks the module shut down, after which GetClassObject answers
// E_UNEXPECTED. Terminate() may also be called earlier; it does its work once.
//
// Threads: Lock/Unlock are interlocked and CanUnloadNow reads the count without a lock;
// GetClassObject may run on any thread and makes each class object exactly once under the class
// table lock. Registration runs on the registering tool's thread and takes no locks.
//
// Hazard, as on the platform: the last Unlock happens while the unlocking code (the end of an
// object's destruction) still runs inside the module, so a host must not free a module from one
// thread while another may still be returning from its objects.
#pragma once

#include <atomic>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "atl/registrar.h"
#include "atl/type_library.h"
#include "base/errors.h"
#include "base/unknown.h"
#include "com/com.h"
#include "kernel/kernel.h"
#include "module/module.h"

namespace platform::atl {

class Module;

// Makes an instance, inside `outer` when it is given (aggregation); the HRESULT rules are those
// of IClassFactory::CreateInstance.
using InstanceCreator = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);

struct ClassEntry {
    const CLSID* clsid = nullptr;
    // Writes (TRUE) or removes (FALSE) the class's registry entries; null when it has none.
    HRESULT (*updateRegistry)(BOOL write) = nullptr;
    // Makes the class object that hands out instances through `creator`, asked for `iid`.
    HRESULT (*createClassObject)(Module& module, InstanceCreator creator, REFIID iid, void** out) = nullptr;
    InstanceCreator createInstance = nullptr;
    // The class object, once made: the class table's reference, written under the class table lock.
    std::atomic<IUnknown*> classObject {nullptr};
};

// The module state of the library or program being compiled; each defines it once (above).
// Hidden, so that the templates in every module reach their own.
__attribute__((visibility("hidden"))) Module& ThisModule();

class Module {
public:
    explicit constexpr Module(std::span<ClassEntry> classes) : classes_(classes) {}
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module() { Terminate(); }

    // --- Lock count ---

    LONG Lock() { return lockCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
    LONG Unlock() { return lockCount_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    [[nodiscard]] LONG LockCount() const { return lockCount_.load(std::memory_order_acquire); }

    // --- Entry points ---

    // DllCanUnloadNow: S_OK when nothing holds the module, S_FALSE otherwise.
    [[nodiscard]] HRESULT CanUnloadNow() const { return LockCount() == 0 ? S_OK : S_FALSE; }

    // DllGetClassObject.
    [[nodiscard]] HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out)
    {
        if (shutDown_.load(std::memory_order_acquire))
            return E_UNEXPECTED;
        if (!out)
            return E_POINTER;
        *out = nullptr;
        ClassEntry* entry = Find(clsid);
        if (!entry || !entry->createClassObject)
            return CLASS_E_CLASSNOTAVAILABLE;
        IUnknown* classObject = entry->classObject.load(std::memory_order_acquire);
        if (!classObject) {
            std::lock_guard lock(classTableLock_);
            if (shutDown_.load(std::memory_order_relaxed))
                return E_UNEXPECTED;
            classObject = entry->classObject.load(std::memory_order_relaxed);
            if (!classObject) {
                void* made = nullptr;
                FLX_RETURN_IF_FAILED(entry->createClassObject(*this, entry->createInstance, IID_IUnknown, &made));
                classObject = static_cast<IUnknown*>(made);
                entry->classObject.store(classObject, std::memory_order_release);
            }
        }
        return classObject->QueryInterface(iid, out);
    }

    // DllMain: refuses the attach when the module's start-up failed; nothing else to do.
    BOOL DllMain(HINSTANCE, DWORD reason, LPVOID)
    {
        if (reason == DLL_PROCESS_ATTACH && startupFailed_.load(std::memory_order_acquire))
            return FALSE;
        return TRUE;
    }

    // DllRegisterServer: each class's entries in table order, then (with `typeLibrary`) the
    // module's type library. Stops at the first failure and returns it; earlier steps stay.
    [[nodiscard]] HRESULT RegisterServer(BOOL typeLibrary)
    {
        if (HRESULT result = UpdateClassEntries(TRUE); FAILED(result) || !typeLibrary)
            return result;
        std::string path;
        FLX_RETURN_IF_FAILED(FileName(path));
        return RegisterModuleTypeLibrary(path);
    }

    // DllUnregisterServer: each class's entries, then (with `typeLibrary`) the type library's
    // registration. Stops at the first failure.
    [[nodiscard]] HRESULT UnregisterServer(BOOL typeLibrary)
    {
        if (HRESULT result = UpdateClassEntries(FALSE); FAILED(result) || !typeLibrary)
            return result;
        std::string path;
        FLX_RETURN_IF_FAILED(FileName(path));
        return UnregisterModuleTypeLibrary(path);
    }

    // Runs the module's REGISTRY resource `id` in write (TRUE) or remove (FALSE) mode, with
    // `variables` and MODULE and MODULE_RAW set to the module's path.
    [[nodiscard]] HRESULT UpdateRegistryFromResource(WORD id, BOOL write, RegistrarVariables variables = {})
    {
        std::string path;
        FLX_RETURN_IF_FAILED(FileName(path));
        variables.Set("MODULE", path);
        variables.Set("MODULE_RAW", path);
        return RunRegistrarResource(path.c_str(), id, variables, write ? RegistrarMode::Write : RegistrarMode::Remove);
    }

    // --- Module identity ---

    // The module's handle, found from an address of code compiled into it; null when the module
    // table does not know it.
    [[nodiscard]] HINSTANCE Instance() const
    {
        HMODULE module = nullptr;
        if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCSTR>(&Module::AddressInside), &module))
            return nullptr;
        return module;
    }

    // The module's full path, read into a buffer of MAX_PATH characters: a failure gives the
    // loader's error, a path that fills the buffer (MAX_PATH characters or more) gives
    // HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER).
    [[nodiscard]] HRESULT FileName(std::string& path) const
    {
        SetLastError(ERROR_SUCCESS);
        HINSTANCE instance = Instance();
        if (!instance) {
            DWORD error = GetLastError();
            return HRESULT_FROM_WIN32(error != ERROR_SUCCESS ? error : ERROR_MOD_NOT_FOUND);
        }
        char buffer[MAX_PATH];
        DWORD length = GetModuleFileNameA(instance, buffer, MAX_PATH);
        if (length == 0) {
            DWORD error = GetLastError();
            return HRESULT_FROM_WIN32(error != ERROR_SUCCESS ? error : ERROR_MOD_NOT_FOUND);
        }
        if (length >= MAX_PATH)
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        path.assign(buffer, length);
        return S_OK;
    }

    // --- Start-up, termination and shut-down ---

    // Marks the module's start-up as failed: DllMain then refuses the attach.
    void SetStartupFailed() { startupFailed_.store(true, std::memory_order_release); }
    [[nodiscard]] bool IsShutDown() const { return shutDown_.load(std::memory_order_acquire); }

    // Serialises the first loading of type information by the dispatch templates.
    std::mutex& TypeInfoLock() { return typeInfoLock_; }

    // Adds a callback for unload. Callbacks run once, the last added first.
    void AddTermination(void (*function)(void* argument), void* argument)
    {
        std::lock_guard lock(terminationLock_);
        terminations_.emplace_back(function, argument);
    }
    [[nodiscard]] size_t PendingTerminations()
    {
        std::lock_guard lock(terminationLock_);
        return terminations_.size();
    }

    // Unload: the termination callbacks, then the class table's references to class objects,
    // then shut-down. Runs each part once; calling it again finds nothing left to do.
    void Terminate()
    {
        for (;;) {
            std::pair<void (*)(void*), void*> termination;
            {
                std::lock_guard lock(terminationLock_);
                if (terminations_.empty())
                    break;
                termination = terminations_.back();
                terminations_.pop_back();
            }
            termination.first(termination.second);
        }
        std::vector<IUnknown*> classObjects;
        {
            std::lock_guard lock(classTableLock_);
            shutDown_.store(true, std::memory_order_release);
            for (ClassEntry& entry : classes_)
                if (IUnknown* object = entry.classObject.exchange(nullptr, std::memory_order_acq_rel))
                    classObjects.push_back(object);
        }
        for (IUnknown* object : classObjects)
            object->Release();
    }

private:
    static void AddressInside() {}

    // Each class's registration routine in table order, writing or removing; the first failure.
    [[nodiscard]] HRESULT UpdateClassEntries(BOOL write)
    {
        for (ClassEntry& entry : classes_)
            if (entry.updateRegistry) {
                FLX_RETURN_IF_FAILED(entry.updateRegistry(write));
            }
        return S_OK;
    }

    ClassEntry* Find(REFCLSID clsid)
    {
        for (ClassEntry& entry : classes_)
            if (entry.clsid && *entry.clsid == clsid)
                return &entry;
        return nullptr;
    }

    std::span<ClassEntry> classes_;
    std::atomic<LONG> lockCount_ {0};
    std::atomic<bool> startupFailed_ {false};
    std::atomic<bool> shutDown_ {false};
    std::mutex classTableLock_;
    std::mutex typeInfoLock_;
    std::mutex terminationLock_;
    std::vector<std::pair<void (*)(void*), void*>> terminations_;
};

}  // namespace platform::atl
