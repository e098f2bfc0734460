// Keys: create, open, close, delete, flush.
#include "registry/api_support.h"
#include "registry/registry.h"
#include "registry/session.h"

using platform::Failure;
using platform::Result;
using namespace platform::registry;

namespace {

// Opens a new handle to the key at `subKey` below `key`, creating missing keys when `create`.
LSTATUS OpenOrCreate(HKEY key, LPCSTR subKey, REGSAM desired, bool create, PHKEY result, LPDWORD disposition)
{
    Result<std::vector<PathComponent>> path = SplitKeyPath(subKey);
    if (!path.Ok())
        return Status(path);
    // Only a create with at least one component needs KEY_CREATE_SUB_KEY on `key`. For example,
    // RegCreateKeyExA(key, "", ...) opens `key` itself and needs no right on it.
    REGSAM needed = create && !path.Value().empty() ? KEY_CREATE_SUB_KEY : 0;
    Result<OpenKey> from = ResolveKey(key, needed);
    if (!from.Ok())
        return Status(from);

    KeyId target = 0;
    bool created = false;
    // Only a create that may add keys takes the write lock. Opens and empty-path creates run under
    // read access.
    Access access = create && !path.Value().empty() ? Access::Write : Access::Read;
    Result<void> done = Session::Current().Run(access, [&](Store& store) -> Result<void> {
        FLX_TRY(CheckPresent(store, from.Value()));
        // CreatePath fills `created`, which later chooses the disposition. WalkPath fails for a
        // missing component instead of creating it.
        KeyId found = FLX_TRY(create ? CreatePath(store, from.Value().id, path.Value(), created)
                                     : WalkPath(store, from.Value().id, path.Value()));
        target = found;
        return {};
    });
    if (!done.Ok())
        return Status(done);
    // The new handle carries the rights derived from `desired` by GrantedAccess, not the rights of
    // `key`. It is made only after the session has finished.
    Result<HKEY> handle = NewHandle(target, GrantedAccess(desired));
    if (!handle.Ok())
        return Status(handle);
    *result = handle.Value();
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return Status(ERROR_SUCCESS);
}

// Deletes the key at `subKey` below `key` with everything below it; a root cannot go.
Result<void> DeleteKeyAt(Store& store, const OpenKey& from, const std::vector<PathComponent>& path,
                         bool onlyWithoutSubKeys)
{
    FLX_TRY(CheckPresent(store, from));
    KeyId target = FLX_TRY(WalkPath(store, from.id, path));
    // A key without a parent is one of the four roots, and deleting it is refused with
    // ERROR_ACCESS_DENIED.
    std::optional<KeyId> parent = FLX_TRY(store.Parent(target));
    if (!parent)
        return Failure {ERROR_ACCESS_DENIED};
    // RegDeleteKeyA passes true, so a key with subkeys is refused. RegDeleteTreeA passes false.
    if (onlyWithoutSubKeys) {
        bool children = FLX_TRY(store.HasChildren(target));
        if (children)
            return Failure {ERROR_ACCESS_DENIED};
    }
    FLX_TRY(store.DeleteTree(target, Store::Removal::WholeKey));
    // The parent's time stamp is updated because losing a subkey changes it.
    return store.Touch(*parent);
}

}  // namespace

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD options, REGSAM desired, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition)
{
    // The result is cleared before any check, so the caller sees null on every failure path.
    if (result)
        *result = nullptr;
    if (!result || !subKey || options != REG_OPTION_NON_VOLATILE)
        return Status(ERROR_INVALID_PARAMETER);
    return OpenOrCreate(key, subKey, desired, true, result, disposition);
}

LSTATUS RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result)
{
    if (!result)
        return Status(ERROR_INVALID_PARAMETER);
    // An empty subkey hands back the caller's own handle, not a new one. ResolveKey with no rights
    // only checks that the handle is live or predefined.
    if (IsEmptyPath(subKey)) {
        Result<OpenKey> same = ResolveKey(key, 0);
        *result = same.Ok() ? key : nullptr;
        return Status(same);
    }
    *result = nullptr;
    return OpenOrCreate(key, subKey, KEY_ALL_ACCESS, true, result, nullptr);
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result)
{
    if (result)
        *result = nullptr;
    if (!result || options != 0)
        return Status(ERROR_INVALID_PARAMETER);
    return OpenOrCreate(key, subKey, desired, false, result, nullptr);
}

LSTATUS RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result)
{
    if (!result)
        return Status(ERROR_INVALID_PARAMETER);
    if (IsEmptyPath(subKey)) {
        Result<OpenKey> same = ResolveKey(key, 0);
        *result = same.Ok() ? key : nullptr;
        return Status(same);
    }
    *result = nullptr;
    return OpenOrCreate(key, subKey, KEY_ALL_ACCESS, false, result, nullptr);
}

LSTATUS RegCloseKey(HKEY key)
{
    if (PredefinedKey(key))
        return Status(ERROR_SUCCESS);
    // Predefined handles never enter the table, so closing one does nothing and succeeds.
    return Status(KeyHandles::The().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    if (!subKey)
        return Status(ERROR_INVALID_PARAMETER);
    Result<std::vector<PathComponent>> path = SplitKeyPath(subKey);
    if (!path.Ok())
        return Status(path);
    // Deleting the handle's own key needs DELETE on it; a subkey is opened anew for the purpose.
    Result<OpenKey> from = ResolveKey(key, path.Value().empty() ? DELETE : 0);
    if (!from.Ok())
        return Status(from);
    // Finding the key, checking its parent and subkeys, and deleting it all run in one write
    // session, so they see one state.
    return Status(Session::Current().Run(
        Access::Write, [&](Store& store) { return DeleteKeyAt(store, from.Value(), path.Value(), true); }));
}

LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey)
{
    Result<std::vector<PathComponent>> path = SplitKeyPath(subKey);
    if (!path.Ok())
        return Status(path);
    // DELETE, enumerate and query rights are demanded of `key` in every case, whether a subkey or
    // only `key`'s contents will go.
    Result<OpenKey> from = ResolveKey(key, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE);
    if (!from.Ok())
        return Status(from);
    return Status(Session::Current().Run(Access::Write, [&](Store& store) -> Result<void> {
        // Only a null subkey takes the contents-only branch. An empty string splits into no
        // components and goes to DeleteKeyAt, which deletes `key` itself along with its tree.
        if (subKey)
            return DeleteKeyAt(store, from.Value(), path.Value(), false);
        FLX_TRY(CheckPresent(store, from.Value()));
        // ContentsOnly keeps the key and removes everything below it. The key's own time stamp is
        // then updated.
        FLX_TRY(store.DeleteTree(from.Value().id, Store::Removal::ContentsOnly));
        return store.Touch(from.Value().id);
    }));
}

LSTATUS RegFlushKey(HKEY key)
{
    Result<OpenKey> from = ResolveKey(key, 0);
    if (!from.Ok())
        return Status(from);
    Session& session = Session::Current();
    // The key's presence is checked in a read session first; the flush itself runs outside any
    // session.
    Result<void> present = session.Run(Access::Read, [&](Store& store) { return CheckPresent(store, from.Value()); });
    if (!present.Ok())
        return Status(present);
    return Status(session.Flush());
}
