// Enumeration of subkeys and values, and the summary of a key.
#include "registry/api_support.h"
#include "registry/registry.h"
#include "registry/session.h"

using platform::Failure;
using platform::Result;
using namespace platform::registry;

namespace {

// Keys have no class here: an empty one is handed back wherever a class is asked for.
void HandBackEmptyClass(LPSTR keyClass, LPDWORD classLength)
{
    // The class buffer is written only when the caller gave room for at least one byte, so a
    // zero-length buffer is never touched. The length comes back as 0 whenever a pointer to it is
    // given.
    if (keyClass && classLength && *classLength > 0)
        keyClass[0] = '\0';
    if (classLength)
        *classLength = 0;
}

}  // namespace

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPSTR keyClass,
                      LPDWORD classLength, PFILETIME lastWriteTime)
{
    if (!name || !nameLength)
        return Status(ERROR_INVALID_PARAMETER);
    Result<OpenKey> from = ResolveKey(key, KEY_ENUMERATE_SUB_KEYS);
    if (!from.Ok())
        return Status(from);
    std::optional<StoredSubKey> subKey;
    // The read session only copies out the subkey it finds. The presence check and the lookup run
    // inside one Run, so both see the same committed state. Filling the caller's buffers happens
    // after Run returns.
    Result<void> done = Session::Current().Run(Access::Read, [&](Store& store) -> Result<void> {
        FLX_TRY(CheckPresent(store, from.Value()));
        std::optional<StoredSubKey> found = FLX_TRY(store.SubKeyAt(from.Value().id, index));
        subKey = std::move(found);
        return {};
    });
    if (!done.Ok())
        return Status(done);
    // An index past the last subkey is not an error from the store but an empty optional. That
    // becomes ERROR_NO_MORE_ITEMS here.
    if (!subKey)
        return Status(ERROR_NO_MORE_ITEMS);
    // When the name does not fit, HandBackName's status is returned at once, and the class and
    // time outputs are left as they were.
    if (LSTATUS status = HandBackName(subKey->name, name, nameLength); status != Status(ERROR_SUCCESS))
        return status;
    HandBackEmptyClass(keyClass, classLength);
    if (lastWriteTime)
        *lastWriteTime = ToFileTime(subKey->written);
    return Status(ERROR_SUCCESS);
}

LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize)
{
    // RegEnumKeyA takes the buffer size by value. The local copy gives RegEnumKeyExA a length to
    // write into, and that length is then dropped.
    DWORD length = nameSize;
    return RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD size)
{
    // Data without a size is refused, because the size is the only measure of the buffer's room. A
    // size without data is accepted.
    if (!name || !nameLength || (data && !size))
        return Status(ERROR_INVALID_PARAMETER);
    Result<OpenKey> from = ResolveKey(key, KEY_QUERY_VALUE);
    if (!from.Ok())
        return Status(from);
    std::optional<StoredValue> value;
    Result<void> done = Session::Current().Run(Access::Read, [&](Store& store) -> Result<void> {
        FLX_TRY(CheckPresent(store, from.Value()));
        std::optional<StoredValue> found = FLX_TRY(store.ValueAt(from.Value().id, index));
        value = std::move(found);
        return {};
    });
    if (!done.Ok())
        return Status(done);
    if (!value)
        return Status(ERROR_NO_MORE_ITEMS);
    if (LSTATUS status = HandBackName(value->name, name, nameLength); status != Status(ERROR_SUCCESS))
        return status;
    if (type)
        *type = value->type;
    // TerminatedData adds the NULs that string types need before HandBackData copies or measures
    // the result. The size reported therefore counts them.
    return HandBackData(TerminatedData(value->type, std::move(value->data)), data, size);
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                         LPDWORD maxValueLength, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime)
{
    Result<OpenKey> from = ResolveKey(key, KEY_QUERY_VALUE);
    if (!from.Ok())
        return Status(from);
    KeyInfo info;
    // Store::Info gathers the counts, the longest names and data, and the write time in one read
    // of the key.
    Result<void> done = Session::Current().Run(Access::Read, [&](Store& store) -> Result<void> {
        KeyInfo found = FLX_TRY(store.Info(from.Value().id));
        info = found;
        return {};
    });
    if (!done.Ok())
        return Status(done);
    // No class and no security descriptor are kept for a key, so their lengths and maxima are
    // always reported as zero.
    HandBackEmptyClass(keyClass, classLength);
    if (subKeys)
        *subKeys = info.subKeys;
    if (maxSubKeyLength)
        *maxSubKeyLength = info.maxSubKeyLength;
    if (maxClassLength)
        *maxClassLength = 0;
    if (values)
        *values = info.values;
    if (maxValueNameLength)
        *maxValueNameLength = info.maxValueNameLength;
    if (maxValueLength)
        *maxValueLength = info.maxValueLength;
    if (securityDescriptorSize)
        *securityDescriptorSize = 0;
    if (lastWriteTime)
        *lastWriteTime = ToFileTime(info.written);
    return Status(ERROR_SUCCESS);
}
