/*
 * Shared registry steps: GrantedAccess widens requested rights into key rights, ResolveKey turns a
 * handle into a checked OpenKey, WalkPath and CreatePath follow folded path components through a
 * Store, and the HandBack functions fill caller buffers. Steps that touch the Store return through
 * FLX_TRY, so the first failing call ends the step with its error.
 */
#include "registry/api_support.h"

#include <cstring>

namespace platform::registry {

namespace {

// Rights that are not specific to keys.
constexpr REGSAM kGenericRead = 0x80000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericExecute = 0x20000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kMaximumAllowed = 0x02000000;

}  // namespace

REGSAM GrantedAccess(REGSAM desired)
{
    // Bits outside KEY_ALL_ACCESS are dropped here; the generic bits below then add whole groups
    // of key rights.
    REGSAM granted = desired & KEY_ALL_ACCESS;
    if (desired & (kGenericAll | kMaximumAllowed))
        granted |= KEY_ALL_ACCESS;
    if (desired & (kGenericRead | kGenericExecute))
        granted |= KEY_READ;
    if (desired & kGenericWrite)
        granted |= KEY_WRITE;
    return granted;
}

Result<OpenKey> ResolveKey(HKEY handle, REGSAM needed)
{
    std::optional<OpenKey> key;
    // Predefined root handles never enter the handle table, so they resolve to their root id with
    // every right and are never undone.
    if (std::optional<KeyId> root = PredefinedKey(handle))
        key = OpenKey {*root, KEY_ALL_ACCESS, false};
    else
        key = KeyHandles::The().Lookup(handle);
    if (!key)
        return Failure {ERROR_INVALID_HANDLE};
    // Rights are checked before `undone`, so a handle that lacks a right gets ERROR_ACCESS_DENIED
    // rather than ERROR_KEY_DELETED.
    if ((key->access & needed) != needed)
        return Failure {ERROR_ACCESS_DENIED};
    if (key->undone)
        return Failure {ERROR_KEY_DELETED};
    return *key;
}

Result<HKEY> NewHandle(KeyId id, REGSAM access)
{
    HKEY handle = KeyHandles::The().Insert(id, access);
    if (!handle)
        return Failure {ERROR_NOT_ENOUGH_MEMORY};
    return handle;
}

Result<void> CheckPresent(Store& store, const OpenKey& key)
{
    Store::Presence presence = FLX_TRY(store.Find(key.id));
    if (presence == Store::Presence::Absent)
        return Failure {ERROR_KEY_DELETED};
    return {};
}

Result<KeyId> WalkPath(Store& store, KeyId from, const std::vector<PathComponent>& path)
{
    KeyId at = from;
    for (const PathComponent& component : path) {
        // Lookups use the folded form, so differences of case still match; an empty path returns
        // `from` itself.
        std::optional<KeyId> child = FLX_TRY(store.FindChild(at, component.folded));
        if (!child)
            return Failure {ERROR_FILE_NOT_FOUND};
        at = *child;
    }
    return at;
}

Result<KeyId> CreatePath(Store& store, KeyId from, const std::vector<PathComponent>& path, bool& created)
{
    created = false;
    KeyId at = from;
    for (const PathComponent& component : path) {
        std::optional<KeyId> child = FLX_TRY(store.FindChild(at, component.folded));
        if (child) {
            at = *child;
            continue;
        }
        // Once one component has been added, every later one is new as well, so `created` being
        // true means the final key was created.
        KeyId added = FLX_TRY(store.AddChild(at, component.name, component.folded));
        FLX_TRY(store.Touch(at));
        at = added;
        created = true;
    }
    return at;
}

std::string TerminatedData(DWORD type, std::string data)
{
    // The last two bytes, or all of a shorter string, let QueriedSize see which terminators are
    // already there; the resize pads with NULs.
    std::string_view tail = std::string_view(data).substr(data.size() < 2 ? 0 : data.size() - 2);
    data.resize(QueriedSize(type, data.size(), tail), '\0');
    return data;
}

LSTATUS HandBackData(std::string_view bytes, BYTE* data, DWORD* size)
{
    // A size beyond DWORD range cannot be reported, so it fails before anything is written.
    if (bytes.size() > 0xFFFFFFFFu)
        return Status(ERROR_NOT_ENOUGH_MEMORY);
    auto needed = static_cast<DWORD>(bytes.size());
    if (!size)
        return Status(ERROR_SUCCESS);
    // For example, with 10 bytes needed and *size 4, *size becomes 10 and nothing is copied.
    if (data && *size < needed) {
        *size = needed;
        return Status(ERROR_MORE_DATA);
    }
    if (data && needed > 0)
        std::memcpy(data, bytes.data(), needed);
    *size = needed;
    return Status(ERROR_SUCCESS);
}

LSTATUS HandBackName(std::string_view name, char* buffer, DWORD* length)
{
    // `>=` keeps room for the NUL: a 5-byte name needs *length of at least 6.
    if (name.size() >= *length)
        return Status(ERROR_MORE_DATA);
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    *length = static_cast<DWORD>(name.size());
    return Status(ERROR_SUCCESS);
}

FILETIME ToFileTime(int64_t stamp)
{
    auto value = static_cast<uint64_t>(stamp);
    return FILETIME {static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

}  // namespace platform::registry
