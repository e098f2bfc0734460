// CreateMutexA, OpenMutexA, ReleaseMutex.
#include "kernel/api_support.h"
#include "kernel/mutex.h"
#include "kernel/object_namespace.h"

using namespace platform;
using namespace platform::kernel;

namespace {

// Makes or opens the mutex; `owned` tells whether the calling thread took it as initial owner.
Result<ObjectNamespace::Found> MakeMutex(std::string_view name, bool initialOwner, bool& owned)
{
    // Cleared first, so every early return leaves the caller believing nothing was taken.
    owned = false;
    // Ownership is taken on a fresh object only, and before other processes can see it.
    auto takeIfFresh = [&](const std::shared_ptr<Mutex>& mutex, bool fresh) -> Result<void> {
        if (!fresh || !initialOwner)
            return {};
        // A zero deadline means the wait never blocks. On success it enters this mutex in the
        // calling thread's owned list with count 1.
        FLX_TRY(mutex->Wait(Deadline::After(0)));
        owned = true;
        return {};
    };

    // An unnamed mutex is always new, so initial ownership applies whenever it was asked for, and
    // `existed` is false.
    if (name.empty()) {
        auto mutex = FLX_TRY(Mutex::CreatePrivate());
        FLX_TRY(takeIfFresh(mutex, true));
        return ObjectNamespace::Found {std::move(mutex), false};
    }
    return ObjectNamespace::The().Acquire(
        ObjectKind::Mutex, name, ObjectNamespace::Disposition::CreateOrOpen,
        [&](std::unique_ptr<NamedSegment> segment, bool fresh) -> Result<std::shared_ptr<Object>> {
            // The constructor takes ownership only when `fresh` is true, so opening an existing
            // name never takes it, even with initialOwner set.
            auto mutex = FLX_TRY(Mutex::OnSegment(std::move(segment), fresh));
            FLX_TRY(takeIfFresh(mutex, fresh));
            return std::shared_ptr<Object>(std::move(mutex));
        });
}

}  // namespace

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name)
{
    auto checked = CheckNameToCreate(name);
    if (!checked.Ok())
        return FailWith<HANDLE>(checked.Error(), nullptr);
    bool owned = false;
    auto found = MakeMutex(checked.Value(), initialOwner != FALSE, owned);
    if (!found.Ok())
        return FailWith<HANDLE>(found.Error(), nullptr);

    // A second reference is kept so the mutex can still be reached for Release when no handle
    // comes back.
    std::shared_ptr<Object> object = found.Value().object;
    HANDLE handle = Publish(found.Value().object, MUTEX_ALL_ACCESS, found.Value().existed);
    // If publishing fails after the thread became the initial owner, one Release gives up that
    // ownership, so no thread owns a mutex it has no handle to. Release's own result is dropped.
    if (!handle && owned)
        (void)std::static_pointer_cast<Mutex>(object)->Release();
    return handle;
}

HANDLE OpenMutexA(DWORD desiredAccess, BOOL, LPCSTR name)
{
    auto checked = CheckNameToOpen(name);
    if (!checked.Ok())
        return FailWith<HANDLE>(checked.Error(), nullptr);
    // Opening never takes ownership, so the constructor only wraps the segment.
    auto found = ObjectNamespace::The().Acquire(
        ObjectKind::Mutex, checked.Value(), ObjectNamespace::Disposition::OpenExisting,
        [](std::unique_ptr<NamedSegment> segment, bool fresh) -> Result<std::shared_ptr<Object>> {
            auto mutex = FLX_TRY(Mutex::OnSegment(std::move(segment), fresh));
            return std::shared_ptr<Object>(std::move(mutex));
        });
    if (!found.Ok())
        return FailWith<HANDLE>(found.Error(), nullptr);
    // The handle gets only the requested rights, not MUTEX_ALL_ACCESS.
    return PublishOpened(std::move(found.Value().object), desiredAccess);
}

BOOL ReleaseMutex(HANDLE handle)
{
    // Ownership, not an access right, entitles a thread to release.
    auto mutex = Reference<Mutex>(handle, ObjectKind::Mutex, 0);
    if (!mutex.Ok())
        return FailWith<BOOL>(mutex.Error(), FALSE);
    // Release fails with ERROR_NOT_OWNER when the calling thread does not own the mutex. When the
    // thread owns it recursively, only one level is given up.
    if (auto released = mutex.Value()->Release(); !released.Ok())
        return FailWith<BOOL>(released.Error(), FALSE);
    return TRUE;
}
