// Steps shared by the registry functions: resolving a handle and its rights, walking and creating
// key paths, and handing names and data back through the caller's buffers.
//
// Called by any thread, from the registry functions only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "registry/key_handles.h"
#include "registry/key_path.h"
#include "registry/registry.h"
#include "registry/store.h"

namespace platform::registry {

// The rights a handle gets for the rights asked: generic rights and MAXIMUM_ALLOWED become key
// rights, and bits that mean nothing for a key are dropped.
[[nodiscard]] REGSAM GrantedAccess(REGSAM desired);

// The key behind a handle that carries every right in `needed`: ERROR_INVALID_HANDLE for a null,
// closed or made-up handle, ERROR_ACCESS_DENIED when a right is missing. Predefined keys have
// every right.
[[nodiscard]] Result<OpenKey> ResolveKey(HKEY handle, REGSAM needed);

// A new handle to a key; ERROR_NOT_ENOUGH_MEMORY when the table is full.
[[nodiscard]] Result<HKEY> NewHandle(KeyId id, REGSAM access);

// Inside a Session step: ERROR_KEY_DELETED unless the key still exists.
[[nodiscard]] Result<void> CheckPresent(Store& store, const OpenKey& key);
// The key at `path` below `from`; ERROR_FILE_NOT_FOUND when a component is missing.
[[nodiscard]] Result<KeyId> WalkPath(Store& store, KeyId from, const std::vector<PathComponent>& path);
// The key at `path` below `from`, creating the missing ones; `created` tells whether it was new.
[[nodiscard]] Result<KeyId> CreatePath(Store& store, KeyId from, const std::vector<PathComponent>& path, bool& created);

// The data a query hands back: string types with the terminators they lack (see QueriedSize).
[[nodiscard]] std::string TerminatedData(DWORD type, std::string data);

// Hands `bytes` back through (data, size): a null `data` asks for the size only; a buffer smaller
// than `bytes` gets nothing and ERROR_MORE_DATA. `*size` receives the size of `bytes` either way.
[[nodiscard]] LSTATUS HandBackData(std::string_view bytes, BYTE* data, DWORD* size);
// Hands a name back with its NUL through a buffer of `*length` bytes: ERROR_MORE_DATA, with
// `*length` left alone, when it does not fit; otherwise `*length` receives the name's length.
[[nodiscard]] LSTATUS HandBackName(std::string_view name, char* buffer, DWORD* length);

[[nodiscard]] FILETIME ToFileTime(int64_t stamp);

[[nodiscard]] inline LSTATUS Status(DWORD error)
{
    return static_cast<LSTATUS>(error);
}
template <typename T>
[[nodiscard]] LSTATUS Status(const Result<T>& result)
{
    return static_cast<LSTATUS>(result.Error());
}

}  // namespace platform::registry
