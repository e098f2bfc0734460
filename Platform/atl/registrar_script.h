// The registrar's parser: script text to a tree of registry entries, variables replaced.
//
// The notation is described in registrar.h. Parsing is pure: it reads the text and the
// variables and touches nothing else, so the fuzz target drives it on its own. Data comes out
// ready for RegSetValueExA (strings with their NUL, DWORDs little-endian, multi-strings with the
// final empty item).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "atl/registrar.h"
#include "base/types.h"

namespace platform::atl::registrar {

// Longest word, string or name after variable replacement, in bytes. The platform's registrar
// refuses longer tokens; a registry key name is at most 255 characters anyway.
inline constexpr size_t kMaxTokenBytes = 4096;
// Deepest nesting of braces inside a tree. Registration trees are a handful of levels deep; the
// bound keeps the parser's recursion small whatever the input.
inline constexpr size_t kMaxDepth = 32;

enum class Root { ClassesRoot, CurrentUser, LocalMachine, Users };

enum class Kind {
    Key,             // a key: created in write mode, removed in remove mode
    NoRemoveKey,     // a key never removed
    ForceRemoveKey,  // a key deleted with its subtree before it is written, and in remove mode
    Value,           // "val": a named value of the enclosing key
    Delete,          // a key deleted with its subtree in write mode
};

struct Data {
    DWORD type = 0;     // REG_SZ, REG_DWORD, REG_BINARY or REG_MULTI_SZ
    std::string bytes;  // as RegSetValueExA takes them
};

struct Entry {
    Kind kind = Kind::Key;
    std::string name;  // key or value name, variables replaced
    bool hasData = false;
    Data data;  // a key's default value, or the value of a "val" entry
    size_t line = 0;
    std::vector<Entry> children;
};

struct Tree {
    Root root = Root::ClassesRoot;
    size_t line = 0;
    std::vector<Entry> entries;
};

struct Script {
    std::vector<Tree> trees;
};

// The outcome of a parse: on success `result` is S_OK and `script` is complete; otherwise
// `result` is DISP_E_EXCEPTION (syntax) or E_FAIL (unknown variable) and `message` says what and
// where, e.g. "line 3: expected '{' after the root key HKCR".
struct ParseOutcome {
    HRESULT result = S_OK;
    std::string message;
    Script script;
};

[[nodiscard]] ParseOutcome Parse(std::string_view text, const RegistrarVariables& variables);

}  // namespace platform::atl::registrar
