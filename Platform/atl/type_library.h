// Registration of the type library that a module carries, for its DllRegisterServer and
// DllUnregisterServer.
//
// The library is loaded from the module file itself (its TYPELIB resource 1); when that fails,
// from the file beside it with the extension replaced by ".tlb". Registration passes the path that
// loaded it and, as help directory, the module's directory (the path cut after its last "/", "\"
// or ":"). Removal reads the library's identity (LIBID, version, locale, system) from the same
// file and removes that registration. Any thread; nothing is kept between calls.
#pragma once

#include <string>
#include <string_view>

#include "atl/ref_ptr.h"
#include "automation/typelib/typelib.h"
#include "base/utf.h"

namespace platform::atl {

// UTF-8 text (the platform's "ANSI" text) as UTF-16.
inline std::u16string Utf16(std::string_view text)
{
    return Utf8ToUtf16(text);
}

// The module's library; `loadedFrom` receives the path that loaded it.
inline HRESULT LoadModuleTypeLibrary(const std::string& modulePath, RefPtr<ITypeLib>& library,
                                     std::u16string& loadedFrom)
{
    loadedFrom = Utf16(modulePath);
    HRESULT result = LoadTypeLib(loadedFrom.c_str(), library.Put());
    if (SUCCEEDED(result))
        return result;
    size_t slash = modulePath.find_last_of("/\\:");
    size_t dot = modulePath.find_last_of('.');
    std::string besides = modulePath;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        besides.erase(dot);
    besides += ".tlb";
    loadedFrom = Utf16(besides);
    return LoadTypeLib(loadedFrom.c_str(), library.Put());
}

inline HRESULT RegisterModuleTypeLibrary(const std::string& modulePath)
{
    RefPtr<ITypeLib> library;
    std::u16string path;
    FLX_RETURN_IF_FAILED(LoadModuleTypeLibrary(modulePath, library, path));
    size_t slash = modulePath.find_last_of("/\\:");
    std::u16string helpDirectory = Utf16(modulePath.substr(0, slash == std::string::npos ? 0 : slash + 1));
    return RegisterTypeLib(library.Get(), path.c_str(), helpDirectory.c_str());
}

inline HRESULT UnregisterModuleTypeLibrary(const std::string& modulePath)
{
    RefPtr<ITypeLib> library;
    std::u16string path;
    FLX_RETURN_IF_FAILED(LoadModuleTypeLibrary(modulePath, library, path));
    TLIBATTR* attributes = nullptr;
    FLX_RETURN_IF_FAILED(library->GetLibAttr(&attributes));
    TLIBATTR identity = *attributes;
    library->ReleaseTLibAttr(attributes);
    return UnRegisterTypeLib(identity.guid, identity.wMajorVerNum, identity.wMinorVerNum, identity.lcid,
                             identity.syskind);
}

}  // namespace platform::atl
