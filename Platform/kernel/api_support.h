// What the kernel area's platform functions share: reporting a failure the platform's way,
// checking object names, and turning handles into objects and objects into handles.
//
// Called from the public functions on any thread.
#pragma once

#include <memory>
#include <string_view>

#include "kernel/handle_table.h"
#include "kernel/kernel.h"
#include "kernel/object.h"

namespace platform::kernel {

// Sets the calling thread's last error and gives the failure value back.
template <class T>
T FailWith(DWORD error, T value)
{
    ::SetLastError(error);
    return value;
}

// The name of an object to create. Null or empty: an unnamed object (an empty view). Longer than
// MAX_PATH: ERROR_FILENAME_EXCED_RANGE. A backslash (a namespace path here): ERROR_PATH_NOT_FOUND.
[[nodiscard]] Result<std::string_view> CheckNameToCreate(LPCSTR name);
// The name of an object to open: as above, but null or empty is ERROR_INVALID_PARAMETER.
[[nodiscard]] Result<std::string_view> CheckNameToOpen(LPCSTR name);

// The object behind a handle, which must be of `kind` (else ERROR_INVALID_HANDLE) and carry the
// `needed` rights (else ERROR_ACCESS_DENIED).
template <class T>
[[nodiscard]] Result<std::shared_ptr<T>> Reference(HANDLE handle, ObjectKind kind, ACCESS_MASK needed)
{
    auto entry = HandleTable::The().Lookup(handle);
    if (!entry || entry->object->Kind() != kind)
        return Failure {ERROR_INVALID_HANDLE};
    if ((entry->access & needed) != needed)
        return Failure {ERROR_ACCESS_DENIED};
    return std::static_pointer_cast<T>(std::move(entry->object));
}

// A new handle to a created or opened object. Sets the last error as Create* does: ERROR_SUCCESS
// for a new object, ERROR_ALREADY_EXISTS for an existing one. Null (ERROR_NOT_ENOUGH_MEMORY)
// when the handle table is full.
[[nodiscard]] HANDLE Publish(std::shared_ptr<Object> object, ACCESS_MASK access, bool existed);
// A new handle to an opened object; the last error is left alone.
[[nodiscard]] HANDLE PublishOpened(std::shared_ptr<Object> object, ACCESS_MASK access);

}  // namespace platform::kernel
