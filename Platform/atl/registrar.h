// The registrar: writes and removes a component's registry entries from a script.
//
// A script describes registry trees in the platform's registrar notation:
//
//     HKCR
//     {
//         NoRemove AppID
//         {
//             '%APPID%' = s 'Framelynx'
//             'Framelynx.DLL' { val AppID = s '%APPID%' }
//         }
//     }
//
// - A tree is a root key (HKCR / HKEY_CLASSES_ROOT, HKCU / HKEY_CURRENT_USER, HKLM /
//   HKEY_LOCAL_MACHINE, HKU / HKEY_USERS) followed by its entries in braces; trees may follow each
//   other. The platform's other roots (HKPD, HKDD, HKCC) exist in the notation but not in this
//   registry: naming one is an error.
// - An entry is a key name, optionally "= <type> '<data>'" (the key's default value), optionally
//   its own entries in braces. Before the name: NoRemove (never deleted in remove mode; its entries
//   are still processed), ForceRemove (in write mode the key is first deleted with everything below
//   it; in remove mode it is deleted with everything below it), "val" (a named value of the
//   enclosing key instead of a subkey: "val Name = s 'x'", no braces), or Delete (in write mode
//   the key is deleted with everything below it; in remove mode nothing happens). Delete may stand
//   at any depth.
// - Types: s (REG_SZ), d (REG_DWORD: decimal up to 4294967295, or hexadecimal written &H1F),
//   b (REG_BINARY: an even number of hexadecimal digits, two per byte), m (REG_MULTI_SZ: the items
//   separated by the two characters \0).
// - Names are bare words (CLSID, Prog.Id.1, InprocServer32, a {GUID}) or quoted; data is always
//   quoted. Quotes are single; two quotes inside a quoted string stand for one. A bare word ends
//   at a blank, a quote, "=", "{" or "}"; a word that starts with "{" directly followed by a name
//   character runs up to and including the next "}", so "{GUID}" is a name while "{" followed by
//   a blank opens a block. Keywords (root names, NoRemove, ForceRemove, val, Delete, the type
//   letters) are recognised without regard to case, only as bare words: quote a key that has one
//   of those names. Key names may not be empty. There are no comments.
// - %NAME% inside a name or quoted data is replaced by the variable's value; names are matched
//   without regard to ASCII case, %% stands for one percent sign, an unknown name is an error.
//   Replacement happens after the script has been split into words and strings, so a value (a
//   path holding a quote or a brace) can never change the script's structure.
//
// Write mode creates or opens each key and sets its values. Remove mode undoes that: a key is
// processed depth first and deleted afterwards unless it is marked NoRemove or still has subkeys
// that the script does not name (another component's entries stay); "val" values are deleted;
// entries that are already missing are skipped.
//
// The whole script is parsed and its variables replaced before the registry is touched: a syntax
// error or an unknown variable writes nothing. Each run is one registry transaction (see
// registry.h), so other processes see all of it or none of it. When a write fails inside a tree,
// remove mode runs over that tree (earlier trees stay written, as on the platform), the result is
// committed and the write's failure returned. A failure in remove mode undoes the whole run.
//
// Results: S_OK; DISP_E_EXCEPTION for a syntax error; E_FAIL for an unknown variable; a registry
// failure as HRESULT_FROM_WIN32 of its error. Every failure also leaves an error object on the
// calling thread (SetErrorInfo) whose description says what went wrong and on which line, and
// hands the same text to the caller through `message` when it is given.
//
// Any thread may run a script; the registry serialises concurrent writers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/types.h"

namespace platform::atl {

enum class RegistrarMode { Write, Remove };

// The replacement values of a script's %NAME% variables. Names compare without regard to ASCII
// case; setting a name again replaces its value.
class RegistrarVariables {
public:
    RegistrarVariables() = default;
    RegistrarVariables(std::initializer_list<std::pair<std::string, std::string>> entries)
    {
        for (const auto& [name, value] : entries)
            Set(name, value);
    }

    void Set(std::string_view name, std::string_view value)
    {
        for (auto& entry : entries_)
            if (SameName(entry.first, name)) {
                entry.second = value;
                return;
            }
        entries_.emplace_back(std::string(name), std::string(value));
    }

    // The value of `name`, or null when it has none.
    [[nodiscard]] const std::string* Find(std::string_view name) const
    {
        for (const auto& entry : entries_)
            if (SameName(entry.first, name))
                return &entry.second;
        return nullptr;
    }

private:
    static bool SameName(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
            char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
            if (x != y)
                return false;
        }
        return true;
    }

    std::vector<std::pair<std::string, std::string>> entries_;
};

// Runs `script` (UTF-8; a leading byte-order mark and trailing NULs are ignored) in `mode`.
[[nodiscard]] PLATFORM_EXPORT HRESULT RunRegistrarScript(std::string_view script, const RegistrarVariables& variables,
                                                         RegistrarMode mode, std::string* message = nullptr);

// Runs the script that the module file at `modulePath` carries as resource `resourceId` of type
// "REGISTRY". The file is loaded as a data file only (nothing of it runs) and released again.
// A module that cannot be loaded or has no such resource fails with HRESULT_FROM_WIN32 of the
// loader's error (ERROR_MOD_NOT_FOUND, ERROR_RESOURCE_TYPE_NOT_FOUND, ...).
[[nodiscard]] PLATFORM_EXPORT HRESULT RunRegistrarResource(const char* modulePath, WORD resourceId,
                                                           const RegistrarVariables& variables, RegistrarMode mode,
                                                           std::string* message = nullptr);

}  // namespace platform::atl
