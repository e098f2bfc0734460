// CoInitialize, CoInitializeEx, CoUninitialize, OleInitialize and OleUninitialize.
#include "com/apartment_lifecycle.h"
#include "com/com.h"
#include "com/thread_apartment.h"

using namespace platform;
using namespace platform::com;

namespace {

// COINIT_MULTITHREADED is zero and passes this mask; any other unknown bit gives E_INVALIDARG.
constexpr DWORD kKnownFlags = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

}  // namespace

HRESULT CoInitialize(LPVOID reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit)
{
    if (reserved || (coInit & ~kKnownFlags) != 0)
        return E_INVALIDARG;
    // Without COINIT_APARTMENTTHREADED, the thread joins the multithreaded apartment.
    const ApartmentKind kind =
        (coInit & COINIT_APARTMENTTHREADED) != 0 ? ApartmentKind::SingleThreaded : ApartmentKind::MultiThreaded;

    ThreadApartment& record = CurrentThreadApartment();
    // Re-entry into the same kind only counts one more entry and returns S_FALSE; a different kind
    // gives RPC_E_CHANGED_MODE without counting.
    if (record.apartment) {
        if (record.apartment->Kind() != kind)
            return RPC_E_CHANGED_MODE;
        ++record.entries;
        return S_FALSE;
    }
    if (kind == ApartmentKind::SingleThreaded) {
        Result<std::shared_ptr<Apartment>> begun = ApartmentLifecycle::BeginSingleThreaded();
        if (!begun.Ok())
            return HRESULT_FROM_WIN32(begun.Error());
        // Moves the apartment out of the result into the thread's record.
        record.apartment = begun.Take();
    } else {
        record.apartment = ApartmentLifecycle::JoinMultithreaded();
    }
    // Each CoUninitialize undoes one entry; only the one matching this first call leaves the
    // apartment.
    record.entries = 1;
    return S_OK;
}

void CoUninitialize()
{
    ThreadApartment* record = FindThreadApartment();
    if (!record || !record->apartment)
        return;
    if (record->entries > 1) {
        --record->entries;
        return;
    }
    // A hook that uninitializes once more than it initialized does not end the apartment twice.
    if (record->leaving)
        return;
    LeaveApartment(*record);
}

HRESULT OleInitialize(LPVOID reserved)
{
    const HRESULT result = CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
    // SUCCEEDED includes S_FALSE, so every successful OleInitialize, first or repeated, pairs with
    // one OleUninitialize.
    if (SUCCEEDED(result))
        ++CurrentThreadApartment().oleEntries;
    return result;
}

ULONG platform::com::OleEntriesOfThisThread()
{
    const ThreadApartment* record = FindThreadApartment();
    return record ? record->oleEntries : 0;
}

void OleUninitialize()
{
    ThreadApartment* record = FindThreadApartment();
    // Without a matching OleInitialize nothing happens, and no COM entry is undone.
    if (!record || record->oleEntries == 0)
        return;
    --record->oleEntries;
    // Undoes the CoInitializeEx entry that the matching OleInitialize added.
    CoUninitialize();
}
