// The in-process servers the runtime has loaded for activation.
//
// One entry per loaded server module, holding exactly one load of it (LoadLibraryExA) and its
// exported DllGetClassObject and DllCanUnloadNow, found by any registered path that led to it. A
// module is loaded when a class first needs it and stays until FreeUnused finds that its
// DllCanUnloadNow answers S_OK. The table is reached only under its lock, which is never held
// while a server's code runs (loading, DllGetClassObject, DllCanUnloadNow, unloading): an entry
// that is in use by a DllGetClassObject call is not unloaded, and an entry is taken out of the
// table while its DllCanUnloadNow runs, so a concurrent activation simply loads the module again
// (one more load, released when the entries meet). Any thread may call these functions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/result.h"
#include "com/com.h"

namespace platform::com {

class ServerTable {
public:
    [[nodiscard]] static ServerTable& The();

    // Loads the server at `path` unless it is loaded, and calls its DllGetClassObject.
    // CO_E_DLLNOTFOUND, CO_E_ERRORINDLL, or DllGetClassObject's own result.
    [[nodiscard]] HRESULT GetClassObject(const std::string& path, REFCLSID clsid, REFIID iid, void** object);

    // Unloads every server that is not in use and whose DllCanUnloadNow answers S_OK.
    void FreeUnused();

private:
    struct Server {
        std::vector<std::string> paths;
        HMODULE module = nullptr;
        DllGetClassObjectFunction getClassObject = nullptr;
        DllCanUnloadNowFunction canUnloadNow = nullptr;  // null: never unloaded
        size_t calls = 0;                                // DllGetClassObject calls under way
    };
    using Servers = std::vector<std::shared_ptr<Server>>;

    ServerTable() = default;

    // The entry for `path`, marked in use; null when no loaded server has that path.
    [[nodiscard]] std::shared_ptr<Server> Use(const std::string& path);
    // Loads the module and adds (or joins) its entry, marked in use.
    [[nodiscard]] Result<std::shared_ptr<Server>> Load(const std::string& path);
    // Puts an entry back into the table; false when an entry for its module came in meanwhile
    // (the caller then drops the entry's load).
    [[nodiscard]] bool Return(const std::shared_ptr<Server>& server);

    Guarded<Servers> servers_;
};

}  // namespace platform::com
