// The in-process servers that each apartment has loaded for activation, and their unloading.
//
// Loads belong to apartments. The first activation from a module in an apartment loads the
// module for that apartment (LoadLibraryExA; one load per apartment and module, found by any
// registered path that led to it, with its exported DllGetClassObject and DllCanUnloadNow), and
// only that apartment gives its load up. The module's code stays mapped while any apartment
// holds a load, so freeing in one apartment never unmaps code that another apartment's threads
// run. DllCanUnloadNow answering S_OK says only that no object or lock remains, not that no thread
// is still inside the module's code (a thread returning from an object's last Release is); each
// way of giving a load up is therefore tied to a moment at which no thread of the apartment can
// be there:
//   - STA, at FreeUnused on its thread, when DllCanUnloadNow answers S_OK. The apartment's objects
//     run only on that thread, and that thread is in the runtime, not in the module.
//   - MTA, at FreeUnused on any of its threads, once DllCanUnloadNow has answered S_OK at every
//     FreeUnused of the apartment for at least the unload delay (an S_FALSE, or an activation
//     through the load, starts the wait anew) and answers S_OK again. The delay is the time that
//     the MTA's other threads have to return from the module's code after their last release; a
//     delay of 0 gives the load up at the first S_OK, which the caller may ask for only when no
//     other thread of the MTA can still be inside the module (it is the MTA's only thread, say).
//   - At the apartment's end (ReleaseApartment, after its hooks ran): no thread is in it any more
//     and calls from outside have returned. When the module still answers S_FALSE then, the load
//     goes only if another apartment holds one too (the objects may be that apartment's); the
//     last load is kept for the life of the process, since objects that outlived their apartment
//     may still run the module's code.
// A module without DllCanUnloadNow keeps its loads for good.
//
// The table is reached only under its lock, which is never held while a server's code runs
// (loading, DllGetClassObject, DllCanUnloadNow, unloading). A load in use by a DllGetClassObject
// call is not asked, and a load leaves its apartment's list while its DllCanUnloadNow runs, so a
// concurrent activation in the same apartment (the MTA) loads the module once more instead of
// using it; the two loads of one apartment are merged when the first comes back. Any thread may
// call these functions; FreeUnused acts for the apartment it is given, which must be the caller's.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/result.h"
#include "com/apartment.h"
#include "com/com.h"

namespace platform::com {

// The unload delay of CoFreeUnusedLibraries, and of CoFreeUnusedLibrariesEx with INFINITE: the
// platform's ten minutes.
inline constexpr std::chrono::milliseconds kDefaultUnloadDelay = std::chrono::minutes(10);

class ServerTable {
public:
    [[nodiscard]] static ServerTable& The();

    // Calls DllGetClassObject of the server at `path`, loading it for `apartment` unless that
    // apartment has loaded it. CO_E_DLLNOTFOUND, CO_E_ERRORINDLL, or DllGetClassObject's own result.
    [[nodiscard]] HRESULT GetClassObject(const Apartment& apartment, const std::string& path, REFCLSID clsid,
                                         REFIID iid, void** object);

    // Gives up the loads of `apartment` (the caller's) that its kind's rule allows; `delay` is the
    // unload delay of the multithreaded apartment.
    void FreeUnused(const Apartment& apartment, std::chrono::milliseconds delay);

    // The apartment has ended: gives up its loads of modules that answer S_OK and keeps the others.
    void ReleaseApartment(ApartmentId apartment);

private:
    using Clock = std::chrono::steady_clock;

    // One apartment's load of one module.
    struct Server {
        std::vector<std::string> paths;
        HMODULE module = nullptr;
        DllGetClassObjectFunction getClassObject = nullptr;
        DllCanUnloadNowFunction canUnloadNow = nullptr;  // null: never unloaded
        size_t calls = 0;                                // DllGetClassObject calls under way
        std::optional<Clock::time_point> idleSince;      // MTA: the first S_OK of the current run of them
    };
    using Servers = std::vector<std::shared_ptr<Server>>;
    struct State {
        std::map<ApartmentId, Servers> apartments;
        std::map<HMODULE, size_t> loads;  // apartments' loads of each module, asked ones included
        uint64_t loadsChanged = 0;        // counts the changes of `loads`
    };

    ServerTable() = default;

    // The apartment's load with `path`, marked in use; null when it has none.
    [[nodiscard]] std::shared_ptr<Server> Use(ApartmentId apartment, const std::string& path);
    // Loads the module for the apartment and adds (or joins) its entry, marked in use.
    [[nodiscard]] Result<std::shared_ptr<Server>> Load(ApartmentId apartment, const std::string& path);
    // Puts a load back into its apartment's list, or gives it up when a load of the same module
    // came in meanwhile.
    void Return(ApartmentId apartment, const std::shared_ptr<Server>& server);
    // Takes an apartment's load of `module` out of the count, then drops it.
    void Release(HMODULE module);
    // An ended apartment's load of `module`: released when the module answers S_OK or another
    // apartment holds a load of it, otherwise kept.
    void ReleaseAtEnd(HMODULE module, DllCanUnloadNowFunction canUnloadNow);
    // Whether the multithreaded apartment gives the load up now, asked at `now`; records the
    // start of a run of S_OK answers.
    [[nodiscard]] static bool DelayPassed(Server& server, HRESULT answer, Clock::time_point now,
                                          std::chrono::milliseconds delay);

    Guarded<State> state_;
};

}  // namespace platform::com
