/*
 * Reads class registrations below HKEY_CLASSES_ROOT: the unnamed string value of a key, which
 * registry errors count as read failures, and how class key paths and ProgID names are formed.
 * ReadClassesRootString opens the key for querying only and wraps it in OpenKey so that every
 * return path closes it. It then asks for the value's size and reads the value into a buffer of
 * that size.
 */
#include "com/class_registry.h"

#include "base/guid_text.h"
#include "registry/registry.h"

namespace platform::com {
namespace {

// Owns an open key handle.
class OpenKey {
public:
    explicit OpenKey(HKEY key) : key_(key) {}
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    // Errors from closing are ignored; an OpenKey is made only after a successful open, so its
    // handle is always real.
    ~OpenKey() { (void)RegCloseKey(key_); }
    [[nodiscard]] HKEY Get() const { return key_; }

private:
    HKEY key_;
};

}  // namespace

Result<std::string> ReadClassesRootString(const std::string& subKey)
{
    HKEY handle = nullptr;
    const LSTATUS opened = RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_QUERY_VALUE, &handle);
    if (opened != ERROR_SUCCESS)
        return Failure {static_cast<DWORD>(opened)};
    OpenKey key(handle);

    // The value may change between asking for its size and reading it: ask again then.
    for (;;) {
        DWORD type = REG_NONE;
        DWORD size = 0;
        LSTATUS status = RegQueryValueExA(key.Get(), nullptr, nullptr, &type, nullptr, &size);
        if (status != ERROR_SUCCESS)
            return Failure {static_cast<DWORD>(status)};
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            return Failure {ERROR_FILE_NOT_FOUND};
        std::string value(size, '\0');
        status = RegQueryValueExA(key.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
        if (status == ERROR_MORE_DATA)
            continue;
        if (status != ERROR_SUCCESS)
            return Failure {static_cast<DWORD>(status)};
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            return Failure {ERROR_FILE_NOT_FOUND};
        // Size now holds the bytes actually written, which can be fewer than the buffer holds.
        value.resize(size);
        // The string comes back terminated; the value ends at its first NUL.
        const size_t end = value.find('\0');
        if (end != std::string::npos)
            value.resize(end);
        return value;
    }
}

bool IsRegistryFailure(DWORD error)
{
    switch (error) {
    case ERROR_BADDB:
    case ERROR_REGISTRY_IO_FAILED:
    case ERROR_TIMEOUT:
    case ERROR_ACCESS_DENIED:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return true;
    // Other errors, ERROR_FILE_NOT_FOUND among them, mean the entry is absent.
    default:
        return false;
    }
}

std::string ClassKeyPath(const CLSID& clsid, std::string_view child)
{
    // With the child "InprocServer32" the result is "CLSID\{...}\InprocServer32".
    std::string path = "CLSID\\" + GuidToText(clsid);
    if (!child.empty()) {
        path += '\\';
        path += child;
    }
    return path;
}

bool IsProgIdName(std::string_view progId)
{
    // A name such as "a\CLSID" is refused, so a lookup cannot descend into a nested key.
    return !progId.empty() && progId.find('\\') == std::string_view::npos;
}

}  // namespace platform::com
