// LoadTypeLib, LoadTypeLibEx, LoadRegTypeLib and QueryPathOfRegTypeLib.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <strings.h>

#include "automation/typelib/load.h"
#include "automation/typelib/memory_load.h"
#include "automation/typelib/standard/standard_library.h"
#include "automation/typelib/text.h"
#include "base/guid_text.h"
#include "module/module.h"
#include "registry/registry.h"

namespace platform::typelib {
namespace {

// The resource type and default id under which a module carries its type library.
constexpr char kResourceType[] = "TYPELIB";
// The resource used when the path carries no backslash-number suffix.
constexpr WORD kDefaultResource = 1;
// "path\N": the longest N accepted, which keeps the id within a WORD.
constexpr size_t kMaxResourceDigits = 5;
// For each locale candidate, the win64 entry is tried before win32.
constexpr const char* kPlatformKeys[] = {"win64", "win32"};

// Splits "module\N" into the module path and the resource id N.
bool SplitResourceSuffix(const std::string& path, std::string* file, WORD* id)
{
    // Only the text after the last backslash counts, and it must be 1 to 5 digits with a value
    // from 1 to 0xFFFF. "lib\foo.dll\3" gives "lib\foo.dll" and 3, while a suffix of 0, 70000 or
    // six digits is refused and the path stays whole.
    size_t slash = path.rfind('\\');
    if (slash == std::string::npos || slash + 1 == path.size() || path.size() - slash - 1 > kMaxResourceDigits)
        return false;
    unsigned long value = 0;
    for (size_t i = slash + 1; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(path[i] - '0');
    }
    if (value == 0 || value > 0xFFFF)
        return false;
    *file = path.substr(0, slash);
    *id = static_cast<WORD>(value);
    return true;
}

HRESULT LoadFromModule(const std::string& file, WORD id, TypeLibrary** library)
{
    // Loaded as a data file, so the module is mapped for its resources without running its code.
    HMODULE module = LoadLibraryExA(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return TYPE_E_CANTLOADLIBRARY;
    // Any failing step, from a missing resource to one that won't lock, ends as
    // TYPE_E_CANTLOADLIBRARY; otherwise Create's status is returned.
    HRESULT hr = TYPE_E_CANTLOADLIBRARY;
    if (HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), kResourceType)) {
        const void* data = LockResource(LoadResource(module, resource));
        DWORD size = SizeofResource(module, resource);
        if (data) {
            // The library copies what it keeps, so the module can go at once.
            hr = TypeLibrary::Create({static_cast<const uint8_t*>(data), size}, library);
        }
    }
    FreeLibrary(module);
    return hr;
}

// A .tlb file, or nothing when the file is missing or is not a type library.
HRESULT LoadFromFile(const std::string& file, TypeLibrary** library, bool* isTypeLibrary)
{
    *isTypeLibrary = false;
    // Only the magic is read first, so a missing, short or foreign file leaves *isTypeLibrary
    // false and can be tried as a module instead.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return TYPE_E_CANTLOADLIBRARY;
    std::vector<uint8_t> bytes(sizeof format::kMagic);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) ||
        !format::HasMagic(bytes))
        return TYPE_E_CANTLOADLIBRARY;
    *isTypeLibrary = true;
    // The rest of the file is appended after the magic, and the size limit applies to the whole.
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.size() > kMaxTypeLibraryBytes)
        return TYPE_E_INVDATAREAD;
    return TypeLibrary::Create(bytes, library);
}

// Lowercase hexadecimal without padding, as the registry key names use: an LCID of 0x409 gives
// "409" and 0 gives "0".
std::string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// A registry key of HKEY_CLASSES_ROOT, closed when the holder goes.
class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key()
    {
        if (key_)
            RegCloseKey(key_);
    }
    [[nodiscard]] bool Open(const std::string& path)
    {
        return RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key_) == ERROR_SUCCESS;
    }
    [[nodiscard]] std::vector<std::string> Subkeys() const
    {
        // Collects subkey names by index until RegEnumKeyExA stops succeeding; the returned length
        // excludes the terminator.
        std::vector<std::string> names;
        char name[MAX_PATH];
        for (DWORD i = 0;; ++i) {
            DWORD length = sizeof name;
            if (RegEnumKeyExA(key_, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.emplace_back(name, length);
        }
        return names;
    }

private:
    HKEY key_ = nullptr;
};

// A hexadecimal number no greater than `limit`.
bool ParseHex(const std::string& text, unsigned long limit, unsigned long* value)
{
    // Allows at most eight digits, and strtoul must consume them all: "1a" gives 26, while "1a."
    // or a value above the limit fails.
    if (text.empty() || text.size() > 8)
        return false;
    char* end = nullptr;
    *value = std::strtoul(text.c_str(), &end, 16);
    return *end == '\0' && *value <= limit;
}

std::optional<std::string> DefaultValue(const std::string& path)
{
    DWORD size = 0;
    // Reads in two calls. The first learns the size in bytes including the terminator, and the
    // second reads into a buffer that size. A default of "a.tlb" reports 6 and is trimmed to 5
    // characters.
    if (RegGetValueA(HKEY_CLASSES_ROOT, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size == 0)
        return std::nullopt;
    std::string text(size, '\0');
    if (RegGetValueA(HKEY_CLASSES_ROOT, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    text.resize(size > 0 ? size - 1 : 0);  // without the terminator
    return text;
}

}  // namespace

bool IsStandardLibraryName(const std::string& path)
{
    // Compared case-insensitively against the whole path, so "STDOLE2.TLB" matches but a path with
    // a directory in front does not.
    return strcasecmp(path.c_str(), kStandardLibraryFile) == 0;
}

HRESULT LoadLibraryFromPath(const std::string& path, TypeLibrary** library)
{
    *library = nullptr;
    if (IsStandardLibraryName(path)) {
        *library = TypeLibrary::Standard();
        return S_OK;
    }
    std::string file = path;
    WORD resource = kDefaultResource;
    // With a number suffix the path is always a module. Otherwise it is tried as a .tlb file
    // first, and only a file that isn't a type library falls through to the module's resource 1.
    if (!SplitResourceSuffix(path, &file, &resource)) {
        bool isTypeLibrary = false;
        HRESULT hr = LoadFromFile(file, library, &isTypeLibrary);
        if (isTypeLibrary)
            return hr;
    }
    return LoadFromModule(file, resource, library);
}

HRESULT FindRegisteredPath(const GUID& libid, WORD major, WORD minor, LCID lcid, std::string* path)
{
    // Reads the layout TypeLib\{libid}\major.minor\lcid\platform, where the path is the default
    // value of the platform key.
    std::string libraryKey = "TypeLib\\" + GuidToText(libid);
    Key library;
    if (!library.Open(libraryKey))
        return TYPE_E_LIBNOTREGISTERED;
    // The exact version, else the same major version with the greatest minor at least `minor`.
    std::string chosen;
    // Asked for 1.2 with keys 1.0, 1.3, 1.5 and 2.4: 1.0 is too old and 2.4 has the wrong major,
    // so 1.5 wins. A 1.2 key would be taken at once.
    long bestMinor = -1;
    for (const std::string& name : library.Subkeys()) {
        size_t dot = name.find('.');
        unsigned long keyMajor = 0, keyMinor = 0;
        if (dot == std::string::npos || !ParseHex(name.substr(0, dot), 0xFFFF, &keyMajor) ||
            !ParseHex(name.substr(dot + 1), 0xFFFF, &keyMinor) || keyMajor != major || keyMinor < minor)
            continue;
        if (keyMinor == minor) {
            chosen = name;
            break;
        }
        if (static_cast<long>(keyMinor) > bestMinor) {
            bestMinor = static_cast<long>(keyMinor);
            chosen = name;
        }
    }
    if (chosen.empty())
        return TYPE_E_LIBNOTREGISTERED;
    // The locale asked for, its primary language, then the language-neutral entry.
    const LCID candidates[] = {lcid, lcid & 0x3FF, 0};
    for (LCID candidate : candidates)
        for (const char* platform : kPlatformKeys)
            if (auto found = DefaultValue(libraryKey + "\\" + chosen + "\\" + Hex(candidate) + "\\" + platform)) {
                *path = *found;
                return S_OK;
            }
    return TYPE_E_LIBNOTREGISTERED;
}

HRESULT LoadRegisteredLibrary(const GUID& libid, WORD major, WORD minor, LCID lcid, TypeLibrary** library)
{
    *library = nullptr;
    // Any minor version up to the built-in one is served by the standard library without a
    // registry lookup.
    if (libid == kStandardLibraryId && major == kStandardLibraryMajor && minor <= kStandardLibraryMinor) {
        *library = TypeLibrary::Standard();
        return S_OK;
    }
    std::string path;
    FLX_RETURN_IF_FAILED(FindRegisteredPath(libid, major, minor, lcid, &path));
    return LoadLibraryFromPath(path, library);
}

HRESULT LoadTypeLibFromMemory(std::span<const uint8_t> data, ITypeLib** library)
{
    if (!library)
        return E_INVALIDARG;
    // loaded starts null and is copied out together with Create's status, so the caller goes by
    // the HRESULT.
    TypeLibrary* loaded = nullptr;
    HRESULT hr = TypeLibrary::Create(data, &loaded);
    *library = loaded;
    return hr;
}

}  // namespace platform::typelib

using platform::typelib::TypeLibrary;

PLATFORM_API HRESULT LoadTypeLibEx(LPCOLESTR file, REGKIND regkind, ITypeLib** library)
{
    // regkind must lie within the REGKIND range, and a path that can't be converted to UTF-8
    // counts as unloadable.
    if (!file || !library || regkind < REGKIND_DEFAULT || regkind > REGKIND_NONE)
        return E_INVALIDARG;
    *library = nullptr;
    std::optional<std::string> path = platform::typelib::ToUtf8(file);
    if (!path)
        return TYPE_E_CANTLOADLIBRARY;
    TypeLibrary* loaded = nullptr;
    FLX_RETURN_IF_FAILED(platform::typelib::LoadLibraryFromPath(*path, &loaded));
    // A bare file name registers the library by default (the platform's legacy behaviour).
    bool bare = path->find('/') == std::string::npos && !platform::typelib::IsStandardLibraryName(*path);
    // A path is bare when it holds no '/', and the standard library is never registered.
    if (regkind == REGKIND_REGISTER || (regkind == REGKIND_DEFAULT && bare)) {
        std::error_code error;
        // Registration uses the absolute path and its directory as the help directory. On failure
        // the loaded library is released, so nothing is returned.
        std::filesystem::path full = std::filesystem::absolute(*path, error);
        std::u16string fullPath = platform::typelib::ToUtf16(full.string());
        std::u16string helpDir = platform::typelib::ToUtf16(full.parent_path().string());
        const HRESULT hr = RegisterTypeLib(loaded, fullPath.c_str(), helpDir.c_str());
        if (FAILED(hr)) {
            loaded->Release();
            return hr;
        }
    }
    *library = loaded;
    return S_OK;
}

PLATFORM_API HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** library)
{
    return LoadTypeLibEx(file, REGKIND_DEFAULT, library);
}

PLATFORM_API HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** library)
{
    if (!library)
        return E_INVALIDARG;
    // loaded starts null and is copied out with the status, so *library is written on every path
    // past the argument check.
    TypeLibrary* loaded = nullptr;
    HRESULT hr = platform::typelib::LoadRegisteredLibrary(libid, major, minor, lcid, &loaded);
    *library = loaded;
    return hr;
}

PLATFORM_API HRESULT QueryPathOfRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, BSTR* path)
{
    if (!path)
        return E_INVALIDARG;
    *path = nullptr;
    std::string found;
    FLX_RETURN_IF_FAILED(platform::typelib::FindRegisteredPath(libid, major, minor, lcid, &found));
    *path = platform::typelib::ToBstr(found);
    // A null BSTR from the conversion is reported as out of memory.
    return *path ? S_OK : E_OUTOFMEMORY;
}
