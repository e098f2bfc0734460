// WaitForSingleObject, CloseHandle.
#include "kernel/api_support.h"

using namespace platform;
using namespace platform::kernel;

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    // The deadline counts from the call, not from the end of the handle look-up.
    Deadline deadline = Deadline::After(milliseconds);
    auto entry = HandleTable::The().Lookup(handle);
    if (!entry)
        return FailWith<DWORD>(ERROR_INVALID_HANDLE, WAIT_FAILED);
    if ((entry->access & SYNCHRONIZE) == 0)
        return FailWith<DWORD>(ERROR_ACCESS_DENIED, WAIT_FAILED);
    auto outcome = entry->object->Wait(deadline);
    if (!outcome.Ok())
        return FailWith<DWORD>(outcome.Error(), WAIT_FAILED);
    switch (outcome.Value()) {
    case WaitOutcome::Signalled:
        return WAIT_OBJECT_0;
    case WaitOutcome::Abandoned:
        return WAIT_ABANDONED;
    case WaitOutcome::TimedOut:
        break;
    }
    return WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE handle)
{
    // The object is destroyed here, outside the table's lock, when this was its last reference.
    std::shared_ptr<Object> object = HandleTable::The().Remove(handle);
    if (!object)
        return FailWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}
