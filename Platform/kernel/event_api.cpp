// CreateEventA, OpenEventA, SetEvent, ResetEvent.
#include "kernel/api_support.h"
#include "kernel/event.h"
#include "kernel/object_namespace.h"

using namespace platform;
using namespace platform::kernel;

namespace {

// Makes the constructor the namespace runs on a named event's segment. The lambda copies both
// flags by value because it is returned and called after this function's parameters are gone.
ObjectNamespace::Construct EventOnSegment(bool manualReset, bool initiallySignalled)
{
    return [=](std::unique_ptr<NamedSegment> segment, bool fresh) -> Result<std::shared_ptr<Object>> {
        auto event = FLX_TRY(Event::OnSegment(std::move(segment), fresh, manualReset, initiallySignalled));
        // Stored as a plain Object, because the namespace keeps objects of every kind.
        return std::shared_ptr<Object>(std::move(event));
    };
}

// Shared body of SetEvent and ResetEvent. It needs a live event handle opened with
// EVENT_MODIFY_STATE, then calls the given member on the event. On a failed lookup it returns
// FALSE with that lookup's error.
BOOL Modify(HANDLE handle, void (Event::*change)())
{
    auto event = Reference<Event>(handle, ObjectKind::Event, EVENT_MODIFY_STATE);
    if (!event.Ok())
        return FailWith<BOOL>(event.Error(), FALSE);
    ((*event.Value()).*change)();
    return TRUE;
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    auto checked = CheckNameToCreate(name);
    if (!checked.Ok())
        return FailWith<HANDLE>(checked.Error(), nullptr);
    // An empty checked name gives an unnamed event private to this process. It never enters the
    // namespace, so Publish is told it did not exist before.
    if (checked.Value().empty()) {
        auto event = Event::CreatePrivate(manualReset != FALSE, initialState != FALSE);
        if (!event.Ok())
            return FailWith<HANDLE>(event.Error(), nullptr);
        return Publish(event.Take(), EVENT_ALL_ACCESS, false);
    }
    // With CreateOrOpen, an existing event of this name is opened instead. `existed` goes on to
    // Publish so it can report that case.
    auto found =
        ObjectNamespace::The().Acquire(ObjectKind::Event, checked.Value(), ObjectNamespace::Disposition::CreateOrOpen,
                                       EventOnSegment(manualReset != FALSE, initialState != FALSE));
    if (!found.Ok())
        return FailWith<HANDLE>(found.Error(), nullptr);
    return Publish(std::move(found.Value().object), EVENT_ALL_ACCESS, found.Value().existed);
}

HANDLE OpenEventA(DWORD desiredAccess, BOOL, LPCSTR name)
{
    auto checked = CheckNameToOpen(name);
    if (!checked.Ok())
        return FailWith<HANDLE>(checked.Error(), nullptr);
    // Opening also needs a constructor, to build this process's Event on the segment found under
    // the name.
    auto found = ObjectNamespace::The().Acquire(
        ObjectKind::Event, checked.Value(), ObjectNamespace::Disposition::OpenExisting, EventOnSegment(false, false));
    if (!found.Ok())
        return FailWith<HANDLE>(found.Error(), nullptr);
    // Unlike creation, the handle gets only the rights the caller asked for.
    return PublishOpened(std::move(found.Value().object), desiredAccess);
}

BOOL SetEvent(HANDLE handle)
{
    return Modify(handle, &Event::Set);
}

BOOL ResetEvent(HANDLE handle)
{
    return Modify(handle, &Event::Reset);
}
