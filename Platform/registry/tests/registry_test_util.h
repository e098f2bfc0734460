// Helpers shared by the registry tests and their child program.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "registry/registry.h"

namespace registry_test {

struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
// A key handle closed when it goes out of scope.
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

inline UniqueKey Create(HKEY parent, const std::string& path, REGSAM access = KEY_ALL_ACCESS)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(parent, path.c_str(), 0, nullptr, 0, access, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return UniqueKey(key);
}

// A key of the test's own under HKEY_CURRENT_USER, emptied first, so that a test does not depend
// on what ran before it in the same process.
inline UniqueKey Fresh(const std::string& path)
{
    RegDeleteTreeA(HKEY_CURRENT_USER, path.c_str());
    return Create(HKEY_CURRENT_USER, path);
}

inline UniqueKey Open(HKEY parent, const std::string& path, REGSAM access = KEY_ALL_ACCESS)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, path.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return nullptr;
    return UniqueKey(key);
}

inline LSTATUS SetBytes(HKEY key, const char* name, DWORD type, const std::string& bytes)
{
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
}

struct Queried {
    LSTATUS status = -1;
    DWORD type = 0xFFFFFFFF;
    std::string bytes;
};

// A value read in two steps: its size, then its data.
inline Queried QueryBytes(HKEY key, const char* name)
{
    Queried result;
    DWORD size = 0;
    result.status = RegQueryValueExA(key, name, nullptr, &result.type, nullptr, &size);
    if (result.status != ERROR_SUCCESS)
        return result;
    result.bytes.assign(size, '\x7F');
    result.status =
        RegQueryValueExA(key, name, nullptr, &result.type, reinterpret_cast<BYTE*>(result.bytes.data()), &size);
    result.bytes.resize(size);
    return result;
}

// The subkey names of a key, in enumeration order.
inline std::vector<std::string> SubKeyNames(HKEY key)
{
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return names;
        names.emplace_back(name, length);
    }
}

inline DWORD SubKeyCount(HKEY key)
{
    DWORD count = 0xFFFFFFFF;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS)
        return 0xFFFFFFFF;
    return count;
}

// The bytes of a literal, embedded NULs included and the implicit final NUL left out.
template <size_t N>
std::string Bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

// A tree written by one process and checked by another: values of every type, with odd names.
struct SampleValue {
    const char* key;
    const char* name;
    DWORD type;
    std::string bytes;
};

inline const std::vector<SampleValue>& Sample()
{
    static const std::vector<SampleValue> sample = {
        {"Sample", "", REG_SZ, Bytes("default\0")},
        {"Sample", "text", REG_SZ, Bytes("h\xC3\xA9llo\0")},
        {"Sample", "expand", REG_EXPAND_SZ, Bytes("%HOME%\\bin\0")},
        {"Sample", "binary", REG_BINARY, Bytes("\0\x01\xFF\0\x80")},
        {"Sample", "dword", REG_DWORD, Bytes("\x78\x56\x34\x12")},
        {"Sample", "multi", REG_MULTI_SZ, Bytes("one\0two\0\0")},
        {"Sample", "qword", REG_QWORD, Bytes("\x01\x02\x03\x04\x05\x06\x07\x08")},
        {"Sample\\Nested\\Deep", "quote'\"", REG_SZ, Bytes("x'); DROP TABLE registry_keys; --\0")},
        {"Sample\\Nested\\Deep", "back\\slash", REG_NONE, std::string()},
    };
    return sample;
}

inline bool WriteSample(HKEY root)
{
    for (const SampleValue& value : Sample()) {
        UniqueKey key = Create(root, value.key);
        if (!key || SetBytes(key.get(), value.name, value.type, value.bytes) != ERROR_SUCCESS)
            return false;
    }
    return true;
}

// Empty when the sample reads back exactly; otherwise what differs.
inline std::string CheckSample(HKEY root)
{
    for (const SampleValue& value : Sample()) {
        UniqueKey key = Open(root, value.key, KEY_READ);
        if (!key)
            return std::string("missing key ") + value.key;
        Queried read = QueryBytes(key.get(), value.name);
        if (read.status != ERROR_SUCCESS || read.type != value.type || read.bytes != value.bytes)
            return std::string("different value ") + value.key + "|" + value.name;
    }
    return {};
}

}  // namespace registry_test
