// Enters an apartment for a scope: CoInitializeEx at construction (a single-threaded apartment
// unless `coInit` says otherwise) and, when that entry succeeded, the balancing CoUninitialize at
// destruction, on the same thread. Status() is the entry's result (S_FALSE when the thread was
// already inside an apartment of that kind, a failure when it could not enter).
#pragma once

#include "com/com.h"

namespace platform::com {

class ScopedApartment {
public:
    explicit ScopedApartment(DWORD coInit = COINIT_APARTMENTTHREADED) : status_(CoInitializeEx(nullptr, coInit)) {}
    ~ScopedApartment()
    {
        if (SUCCEEDED(status_))
            CoUninitialize();
    }
    ScopedApartment(const ScopedApartment&) = delete;
    ScopedApartment& operator=(const ScopedApartment&) = delete;

    [[nodiscard]] HRESULT Status() const { return status_; }

private:
    HRESULT status_;
};

}  // namespace platform::com
