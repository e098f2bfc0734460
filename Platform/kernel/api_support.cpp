/*
 * Checks object names before a Create* or Open* call and turns objects into handles, setting the
 * thread's last error the platform's way. Publish adds the created-or-existing report on top of
 * PublishOpened, which alone inserts into the process-wide HandleTable.
 */
#include "kernel/api_support.h"

#include <cstring>

#include "kernel/segment_layout.h"

namespace platform::kernel {

namespace {

Result<std::string_view> CheckName(LPCSTR name)
{
    // The scan stops at kMaxObjectName + 1 characters, so an overlong name is caught without
    // reading it to its end; a name of exactly kMaxObjectName passes.
    size_t length = ::strnlen(name, kMaxObjectName + 1);
    if (length > kMaxObjectName)
        return Failure {ERROR_FILENAME_EXCED_RANGE};
    std::string_view checked(name, length);
    if (checked.find('\\') != std::string_view::npos)
        return Failure {ERROR_PATH_NOT_FOUND};
    return checked;
}

}  // namespace

Result<std::string_view> CheckNameToCreate(LPCSTR name)
{
    // An empty string also gives an empty view, through CheckName with length 0.
    if (!name)
        return std::string_view();
    return CheckName(name);
}

Result<std::string_view> CheckNameToOpen(LPCSTR name)
{
    if (!name || *name == '\0')
        return Failure {ERROR_INVALID_PARAMETER};
    return CheckName(name);
}

HANDLE Publish(std::shared_ptr<Object> object, ACCESS_MASK access, bool existed)
{
    HANDLE handle = PublishOpened(std::move(object), access);
    // Only a successful insert overwrites the last error, so a full table's
    // ERROR_NOT_ENOUGH_MEMORY is left in place.
    if (handle)
        ::SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE PublishOpened(std::shared_ptr<Object> object, ACCESS_MASK access)
{
    HANDLE handle = HandleTable::The().Insert(std::move(object), access);
    if (!handle)
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return handle;
}

}  // namespace platform::kernel
