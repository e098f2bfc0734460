#include "com/server_table.h"

#include <algorithm>

#include "module/module.h"

namespace platform::com {
namespace {

// Drops one load of a module; the module area keeps the last error to itself here.
void Unload(HMODULE module)
{
    const DWORD lastError = GetLastError();
    (void)FreeLibrary(module);
    SetLastError(lastError);
}

// A function the module exports, as the type it is known to have; null when it has none.
template <typename Function>
Function Exported(HMODULE module, const char* name)
{
    // FARPROC stands for any function type: the cast goes through a plain address.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

ServerTable& ServerTable::The()
{
    // Never destroyed: loads still held when the process ends stay with it.
    static auto* table = new ServerTable();
    return *table;
}

HRESULT ServerTable::GetClassObject(const Apartment& apartment, const std::string& path, REFCLSID clsid, REFIID iid,
                                    void** object)
{
    std::shared_ptr<Server> server = Use(apartment.Id(), path);
    if (!server) {
        Result<std::shared_ptr<Server>> loaded = Load(apartment.Id(), path);
        if (!loaded.Ok())
            return loaded.Error() == ERROR_PROC_NOT_FOUND ? CO_E_ERRORINDLL : CO_E_DLLNOTFOUND;
        server = loaded.Take();
    }
    const HRESULT result = server->getClassObject(clsid, iid, object);
    state_.With([&](State&) {
        --server->calls;
        server->idleSince.reset();  // in use just now: a waiting MTA load starts its wait anew
    });
    return result;
}

std::shared_ptr<ServerTable::Server> ServerTable::Use(ApartmentId apartment, const std::string& path)
{
    return state_.With([&](State& state) -> std::shared_ptr<Server> {
        auto found = state.apartments.find(apartment);
        if (found == state.apartments.end())
            return nullptr;
        for (const auto& server : found->second) {
            if (std::find(server->paths.begin(), server->paths.end(), path) != server->paths.end()) {
                ++server->calls;
                return server;
            }
        }
        return nullptr;
    });
}

Result<std::shared_ptr<ServerTable::Server>> ServerTable::Load(ApartmentId apartment, const std::string& path)
{
    const DWORD lastError = GetLastError();
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, 0);
    SetLastError(lastError);
    if (!module)
        return Failure {ERROR_MOD_NOT_FOUND};
    const auto getClassObject = Exported<DllGetClassObjectFunction>(module, "DllGetClassObject");
    const auto canUnloadNow = Exported<DllCanUnloadNowFunction>(module, "DllCanUnloadNow");
    SetLastError(lastError);
    if (!getClassObject) {
        Unload(module);
        return Failure {ERROR_PROC_NOT_FOUND};
    }

    bool joined = false;
    std::shared_ptr<Server> server = state_.With([&](State& state) {
        Servers& servers = state.apartments[apartment];
        // Another path, or another thread of the MTA, may have loaded the same module meanwhile.
        for (const auto& existing : servers) {
            if (existing->module == module) {
                existing->paths.push_back(path);
                ++existing->calls;
                joined = true;
                return existing;
            }
        }
        auto added = std::make_shared<Server>();
        added->paths.push_back(path);
        added->module = module;
        added->getClassObject = getClassObject;
        added->canUnloadNow = canUnloadNow;
        added->calls = 1;
        servers.push_back(added);
        ++state.loads[module];
        ++state.loadsChanged;
        return added;
    });
    if (joined)
        Unload(module);  // the entry holds the apartment's load
    return server;
}

void ServerTable::Return(ApartmentId apartment, const std::shared_ptr<Server>& server)
{
    const bool merged = state_.With([&](State& state) {
        Servers& servers = state.apartments[apartment];
        for (const auto& existing : servers) {
            if (existing->module == server->module) {
                existing->paths.insert(existing->paths.end(), server->paths.begin(), server->paths.end());
                return true;
            }
        }
        servers.push_back(server);
        return false;
    });
    if (merged)
        Release(server->module);
}

void ServerTable::Release(HMODULE module)
{
    state_.With([&](State& state) {
        auto found = state.loads.find(module);
        FLX_CHECK(found != state.loads.end() && found->second > 0);
        if (--found->second == 0)
            state.loads.erase(found);
        ++state.loadsChanged;
    });
    Unload(module);
}

bool ServerTable::DelayPassed(Server& server, HRESULT answer, Clock::time_point now, std::chrono::milliseconds delay)
{
    if (answer != S_OK) {
        server.idleSince.reset();
        return false;
    }
    if (delay == std::chrono::milliseconds::zero())
        return true;
    if (!server.idleSince) {
        server.idleSince = now;  // a candidate once the delay has passed
        return false;
    }
    return now - *server.idleSince >= delay;
}

void ServerTable::FreeUnused(const Apartment& apartment, std::chrono::milliseconds delay)
{
    FLX_CHECK_MSG(apartment.IsCurrent(), "an apartment frees only the modules it used, on its own thread");
    // Candidates leave the list, so that no activation uses them while they are asked.
    Servers candidates = state_.With([&](State& state) {
        Servers taken;
        auto found = state.apartments.find(apartment.Id());
        if (found == state.apartments.end())
            return taken;
        auto idle = [](const std::shared_ptr<Server>& server) { return server->canUnloadNow && server->calls == 0; };
        std::copy_if(found->second.begin(), found->second.end(), std::back_inserter(taken), idle);
        std::erase_if(found->second, idle);
        return taken;
    });
    for (const auto& server : candidates) {
        // Asked before the time is read: an S_OK counts from no earlier than the moment it was given.
        const HRESULT answer = server->canUnloadNow();
        const bool release = apartment.Kind() == ApartmentKind::SingleThreaded
                                 ? answer == S_OK
                                 : DelayPassed(*server, answer, Clock::now(), delay);
        if (release)
            Release(server->module);
        else
            Return(apartment.Id(), server);
    }
}

void ServerTable::ReleaseApartment(ApartmentId apartment)
{
    Servers servers = state_.With([&](State& state) {
        Servers taken;
        auto found = state.apartments.find(apartment);
        if (found != state.apartments.end()) {
            taken.swap(found->second);
            state.apartments.erase(found);
        }
        return taken;
    });
    for (const auto& server : servers) {
        FLX_CHECK_MSG(server->calls == 0, "an apartment ends while one of its threads activates");
        if (server->canUnloadNow)
            ReleaseAtEnd(server->module, server->canUnloadNow);
        // A module without DllCanUnloadNow keeps the load for good.
    }
}

void ServerTable::ReleaseAtEnd(HMODULE module, DllCanUnloadNowFunction canUnloadNow)
{
    enum class Outcome { Drop, Keep, AskAgain };
    for (;;) {
        const uint64_t before = state_.With([](State& state) { return state.loadsChanged; });
        if (canUnloadNow() == S_OK) {
            Release(module);
            return;
        }
        // Objects remain. They are another apartment's when another load exists; when this is the
        // only load, and stayed the only one while the module answered, they outlived their
        // apartment, and the load stays for good: leaking it beats unmapping code they run.
        const Outcome outcome = state_.With([&](State& state) {
            auto found = state.loads.find(module);
            if (found->second >= 2) {
                --found->second;
                ++state.loadsChanged;
                return Outcome::Drop;
            }
            return state.loadsChanged == before ? Outcome::Keep : Outcome::AskAgain;
        });
        if (outcome == Outcome::Drop)
            Unload(module);
        if (outcome != Outcome::AskAgain)
            return;
    }
}

}  // namespace platform::com
