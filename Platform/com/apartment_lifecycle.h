// Beginning and ending apartments, and the process's table of live ones. Internal to the runtime.
//
// The table maps ids to the apartments that have not begun to end, and holds the current MTA with
// the number of threads inside it. It is reached only under its lock, which is never held while an
// apartment's hooks, calls or window functions run.
#pragma once

#include <memory>

#include "base/result.h"
#include "com/apartment.h"
#include "com/apartment_window.h"

namespace platform::com {

class ApartmentLifecycle {
public:
    // A new single-threaded apartment for the calling thread, with its window made on that thread.
    [[nodiscard]] static Result<std::shared_ptr<Apartment>> BeginSingleThreaded();
    // The MTA (made when there is none), counting the calling thread in.
    [[nodiscard]] static std::shared_ptr<Apartment> JoinMultithreaded();
    // The calling thread's final CoUninitialize: an STA ends; the MTA ends when its last thread leaves.
    static void Leave(const std::shared_ptr<Apartment>& apartment);

    [[nodiscard]] static std::shared_ptr<Apartment> Find(ApartmentId id);

    // Runs a call that reached an STA's window; on the apartment's thread.
    static void RunSentCall(CallRequest& request);

private:
    static void End(Apartment& apartment);
};

}  // namespace platform::com
