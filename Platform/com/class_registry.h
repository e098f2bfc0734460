// Reading class registrations under HKEY_CLASSES_ROOT: CLSID\{clsid}\InprocServer32,
// CLSID\{clsid}\ProgID and <ProgID>\CLSID. Any thread; each read is one registry call sequence
// and sees whatever the registry holds at that moment.
#pragma once

#include <string>
#include <string_view>

#include "base/guid.h"
#include "base/result.h"

namespace platform::com {

// The unnamed string value (REG_SZ or REG_EXPAND_SZ, taken as written) of
// HKEY_CLASSES_ROOT\<subKey>. ERROR_FILE_NOT_FOUND when the key or the value is missing or the
// value is no string; other registry errors as the registry reports them.
[[nodiscard]] Result<std::string> ReadClassesRootString(const std::string& subKey);

// Whether a registry error means the registry could not be read (REGDB_E_READREGDB) rather than
// that the entry is not there.
[[nodiscard]] bool IsRegistryFailure(DWORD error);

// "CLSID\{...}\<child>" (no child: the class key itself).
[[nodiscard]] std::string ClassKeyPath(const CLSID& clsid, std::string_view child = {});

// Whether a name can be a ProgID key directly below HKEY_CLASSES_ROOT: non-empty and without a
// key separator, so that a lookup never reaches another key.
[[nodiscard]] bool IsProgIdName(std::string_view progId);

}  // namespace platform::com
