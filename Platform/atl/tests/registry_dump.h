// The registry as text, for tests that check exactly which keys and values exist.
//
// Every key is one line with its path ("HKCU\Software\Vendor"); every value is one line in the
// registrar's own notation ("HKCU\Software\Vendor: Count = d '5'", "@" for the default value).
// Keys come in enumeration order (case-insensitive by name), values in the order they were set.
#pragma once

#include <string>
#include <vector>

#include "registry/registry.h"

namespace atl_test {

inline std::string HexBytes(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

inline std::string ValueText(DWORD type, std::string bytes)
{
    switch (type) {
    case REG_SZ:
        while (!bytes.empty() && bytes.back() == '\0')
            bytes.pop_back();
        return "s '" + bytes + "'";
    case REG_DWORD: {
        DWORD number = 0;
        for (size_t i = 0; i < 4 && i < bytes.size(); ++i)
            number |= static_cast<DWORD>(static_cast<unsigned char>(bytes[i])) << (8 * i);
        return "d '" + std::to_string(number) + "'";
    }
    case REG_MULTI_SZ: {
        std::string text;
        size_t start = 0;
        while (start < bytes.size() && bytes[start] != '\0') {
            size_t end = bytes.find('\0', start);
            if (end == std::string::npos)
                end = bytes.size();
            if (!text.empty())
                text += "\\0";
            text.append(bytes, start, end - start);
            start = end + 1;
        }
        return "m '" + text + "'";
    }
    case REG_BINARY:
        return "b '" + HexBytes(bytes) + "'";
    default:
        return "type " + std::to_string(type) + " '" + HexBytes(bytes) + "'";
    }
}

inline void DumpKey(HKEY key, const std::string& path, std::vector<std::string>& lines)
{
    for (DWORD index = 0;; ++index) {
        char name[16384];
        DWORD nameLength = sizeof name;
        DWORD type = 0;
        DWORD size = 0;
        if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        std::string data(size, '\0');
        nameLength = sizeof name;
        if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
            ERROR_SUCCESS)
            break;
        data.resize(size);
        std::string valueName(name, nameLength);
        lines.push_back(path + ": " + (valueName.empty() ? "@" : valueName) + " = " + ValueText(type, data));
    }
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD nameLength = sizeof name;
        if (RegEnumKeyExA(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        std::string child(name, nameLength);
        HKEY childKey = nullptr;
        if (RegOpenKeyExA(key, child.c_str(), 0, KEY_READ, &childKey) != ERROR_SUCCESS)
            continue;
        lines.push_back(path + "\\" + child);
        DumpKey(childKey, path + "\\" + child, lines);
        RegCloseKey(childKey);
    }
}

struct NamedRoot {
    HKEY key;
    const char* name;
};

inline const NamedRoot kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKCR"}, {HKEY_CURRENT_USER, "HKCU"}, {HKEY_LOCAL_MACHINE, "HKLM"}, {HKEY_USERS, "HKU"}};

// Every key and value of the four trees.
inline std::vector<std::string> DumpRegistry()
{
    std::vector<std::string> lines;
    for (const NamedRoot& root : kRoots)
        DumpKey(root.key, root.name, lines);
    return lines;
}

// Empties the four trees.
inline void ClearRegistry()
{
    for (const NamedRoot& root : kRoots)
        RegDeleteTreeA(root.key, nullptr);
}

// Lines as one text, for readable failure output.
inline std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

}  // namespace atl_test
