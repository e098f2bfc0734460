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
    // Never destroyed: servers stay loaded until the process ends.
    static auto* table = new ServerTable();
    return *table;
}

HRESULT ServerTable::GetClassObject(const std::string& path, REFCLSID clsid, REFIID iid, void** object)
{
    std::shared_ptr<Server> server = Use(path);
    if (!server) {
        Result<std::shared_ptr<Server>> loaded = Load(path);
        if (!loaded.Ok())
            return loaded.Error() == ERROR_PROC_NOT_FOUND ? CO_E_ERRORINDLL : CO_E_DLLNOTFOUND;
        server = loaded.Take();
    }
    const HRESULT result = server->getClassObject(clsid, iid, object);
    servers_.With([&](Servers&) { --server->calls; });
    return result;
}

std::shared_ptr<ServerTable::Server> ServerTable::Use(const std::string& path)
{
    return servers_.With([&](Servers& servers) -> std::shared_ptr<Server> {
        for (const auto& server : servers) {
            if (std::find(server->paths.begin(), server->paths.end(), path) != server->paths.end()) {
                ++server->calls;
                return server;
            }
        }
        return nullptr;
    });
}

Result<std::shared_ptr<ServerTable::Server>> ServerTable::Load(const std::string& path)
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
    std::shared_ptr<Server> server = servers_.With([&](Servers& servers) {
        // Another path, or another thread, may have loaded the same module meanwhile.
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
        return added;
    });
    if (joined)
        Unload(module);  // the entry holds a load of its own
    return server;
}

bool ServerTable::Return(const std::shared_ptr<Server>& server)
{
    return servers_.With([&](Servers& servers) {
        for (const auto& existing : servers) {
            if (existing->module == server->module) {
                existing->paths.insert(existing->paths.end(), server->paths.begin(), server->paths.end());
                return false;
            }
        }
        servers.push_back(server);
        return true;
    });
}

void ServerTable::FreeUnused()
{
    // Candidates leave the table, so that no activation uses them while they are asked.
    Servers candidates = servers_.With([](Servers& servers) {
        Servers taken;
        auto idle = [](const std::shared_ptr<Server>& server) { return server->canUnloadNow && server->calls == 0; };
        std::copy_if(servers.begin(), servers.end(), std::back_inserter(taken), idle);
        std::erase_if(servers, idle);
        return taken;
    });
    for (const auto& server : candidates) {
        if (server->canUnloadNow() == S_OK || !Return(server))
            Unload(server->module);
    }
}

}  // namespace platform::com
