// Values: set, query, delete, and the legacy default-value forms.
#include <cstdlib>
#include <cstring>
#include <optional>

#include "registry/api_support.h"
#include "registry/case_fold.h"
#include "registry/registry.h"
#include "registry/session.h"

using platform::Failure;
using platform::Result;
using namespace platform::registry;

namespace {

// Pairs the name as given, which is stored so the first spelling survives, with its folded form,
// which is used for lookup.
struct ValueName {
    std::string_view name;
    std::string folded;
};

ValueName NameOf(LPCSTR valueName)
{
    // A null name becomes the empty name, so null and "" both address the default value.
    std::string_view name = valueName ? std::string_view(valueName) : std::string_view();
    return {name, FoldName(name)};
}

// The value `name` of the key at `subKey` below `key` (which needs KEY_QUERY_VALUE when it is the
// key itself); nothing when the key has no such value.
Result<std::optional<StoredValue>> ReadValue(HKEY key, LPCSTR subKey, const ValueName& name)
{
    std::vector<PathComponent> path = FLX_TRY(SplitKeyPath(subKey));
    // Without a subkey path the handle's own key is read, which needs KEY_QUERY_VALUE; with a
    // path, no access right is asked of the starting handle.
    OpenKey from = FLX_TRY(ResolveKey(key, path.empty() ? KEY_QUERY_VALUE : 0));
    std::optional<StoredValue> value;
    // The presence check, the path walk and the value lookup run in one Run call, and the result
    // leaves the lambda through value.
    FLX_TRY(Session::Current().Run(Access::Read, [&](Store& store) -> Result<void> {
        FLX_TRY(CheckPresent(store, from));
        KeyId target = FLX_TRY(WalkPath(store, from.id, path));
        std::optional<StoredValue> found = FLX_TRY(store.Value(target, name.folded));
        value = std::move(found);
        return {};
    }));
    return value;
}

// Sets the value `name` of the key at `subKey` below `key`, creating the key when it is missing.
LSTATUS WriteValue(HKEY key, LPCSTR subKey, const ValueName& name, DWORD type, std::string_view data)
{
    Result<std::vector<PathComponent>> path = SplitKeyPath(subKey);
    if (!path.Ok())
        return Status(path);
    // Without a path the value goes on the handle's own key, which needs KEY_SET_VALUE; with a
    // path, missing keys may be created, so KEY_CREATE_SUB_KEY is needed instead.
    Result<OpenKey> from = ResolveKey(key, path.Value().empty() ? KEY_SET_VALUE : KEY_CREATE_SUB_KEY);
    if (!from.Ok())
        return Status(from);
    return Status(Session::Current().Run(Access::Write, [&](Store& store) -> Result<void> {
        FLX_TRY(CheckPresent(store, from.Value()));
        bool created = false;
        KeyId target = FLX_TRY(CreatePath(store, from.Value().id, path.Value(), created));
        FLX_TRY(store.SetValue(target, name.name, name.folded, type, data));
        return store.Touch(target);
    }));
}

// RegGetValueA's type filter: which RRF_RT_* bit admits a type.
bool Admits(DWORD accepted, DWORD type)
{
    // RRF_RT_ANY admits every type, even unknown type numbers that the switch below refuses.
    if (accepted == RRF_RT_ANY)
        return true;
    switch (type) {
    case REG_NONE:
        return accepted & RRF_RT_REG_NONE;
    case REG_SZ:
        return accepted & RRF_RT_REG_SZ;
    case REG_EXPAND_SZ:
        return accepted & RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY:
        return accepted & RRF_RT_REG_BINARY;
    case REG_DWORD:
        return accepted & RRF_RT_REG_DWORD;
    case REG_MULTI_SZ:
        return accepted & RRF_RT_REG_MULTI_SZ;
    case REG_QWORD:
        return accepted & RRF_RT_REG_QWORD;
    default:
        return false;
    }
}

// Replaces each %NAME% by the environment variable NAME; unknown names stay as they are.
std::string ExpandEnvironment(std::string_view text)
{
    std::string expanded;
    size_t at = 0;
    while (at < text.size()) {
        size_t open = text.find('%', at);
        size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
        // When there is no opening % or no closing %, the rest of the text is copied unchanged.
        if (close == std::string_view::npos) {
            expanded += text.substr(at);
            break;
        }
        expanded += text.substr(at, open - at);
        std::string name(text.substr(open + 1, close - open - 1));
        // An empty name, as in "%%", is never looked up.
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value) {
            expanded += value;
            at = close + 1;
        } else {
            expanded += text.substr(open, close - open);  // the closing % may open the next name
            // at stays on the closing %: "%A%B%" with A unset and B set keeps "%A", then expands
            // "%B%".
            at = close;
        }
    }
    return expanded;
}

}  // namespace

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    // This check comes before the name check, so a null pointer with a nonzero size fails even
    // when the name is too long.
    if (!data && size > 0)
        return Status(ERROR_NOACCESS);
    ValueName name = NameOf(valueName);
    // The limit is measured with Utf16Length, not by byte count: 16383 'v' passes and 16384 is
    // refused.
    if (Utf16Length(name.name) > kMaxValueNameLength)
        return Status(ERROR_INVALID_PARAMETER);
    // A null data pointer can only get here with size 0, and it stores an empty value.
    std::string_view bytes = data ? std::string_view(reinterpret_cast<const char*>(data), size) : std::string_view();
    return WriteValue(key, nullptr, name, type, bytes);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (reserved || (data && !size))
        return Status(ERROR_INVALID_PARAMETER);
    Result<std::optional<StoredValue>> value = ReadValue(key, nullptr, NameOf(valueName));
    if (!value.Ok())
        return Status(value);
    if (!value.Value())
        return Status(ERROR_FILE_NOT_FOUND);
    if (type)
        *type = value.Value()->type;
    // The data is handed back in terminated form, so a string stored without a NUL reads back with
    // one, and the reported size matches.
    return HandBackData(TerminatedData(value.Value()->type, std::move(value.Value()->data)), data, size);
}

LSTATUS RegGetValueA(HKEY key, LPCSTR subKey, LPCSTR valueName, DWORD flags, LPDWORD type, PVOID data, LPDWORD size)
{
    DWORD accepted = flags & RRF_RT_ANY;
    bool expand = !(flags & RRF_NOEXPAND);
    // Asking for REG_EXPAND_SZ with expansion on is invalid unless every type is accepted, because
    // expansion would report REG_SZ instead.
    if (accepted == 0 || (data && !size) || (expand && (accepted & RRF_RT_REG_EXPAND_SZ) && accepted != RRF_RT_ANY))
        return Status(ERROR_INVALID_PARAMETER);
    // The caller's capacity is saved before get runs, because the size may be overwritten with the
    // needed length, and zeroing must cover the buffer as given.
    DWORD capacity = size ? *size : 0;

    auto get = [&]() -> LSTATUS {
        Result<std::optional<StoredValue>> value = ReadValue(key, subKey, NameOf(valueName));
        if (!value.Ok())
            return Status(value);
        if (!value.Value())
            return Status(ERROR_FILE_NOT_FOUND);
        StoredValue& found = *value.Value();
        std::string bytes = TerminatedData(found.type, std::move(found.data));
        if (found.type == REG_EXPAND_SZ && expand) {
            // Expanding through c_str stops at the first NUL, so any text after it is dropped; a
            // single NUL is then appended.
            bytes = ExpandEnvironment(std::string_view(bytes.c_str())) + '\0';
            found.type = REG_SZ;
        }
        // The filter is applied after expansion, so an expanded value must be admitted as REG_SZ.
        if (!Admits(accepted, found.type))
            return Status(ERROR_UNSUPPORTED_TYPE);
        if (type)
            *type = found.type;
        return HandBackData(bytes, static_cast<BYTE*>(data), size);
    };
    LSTATUS status = get();
    // Zeroing happens only on failure, only when asked, and only when there is a buffer to clear.
    if (status != Status(ERROR_SUCCESS) && (flags & RRF_ZEROONFAILURE) && data)
        std::memset(data, 0, capacity);
    return status;
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    Result<OpenKey> from = ResolveKey(key, KEY_SET_VALUE);
    if (!from.Ok())
        return Status(from);
    ValueName name = NameOf(valueName);
    return Status(Session::Current().Run(Access::Write, [&](Store& store) -> Result<void> {
        FLX_TRY(CheckPresent(store, from.Value()));
        bool deleted = FLX_TRY(store.DeleteValue(from.Value().id, name.folded));
        if (!deleted)
            return Failure {ERROR_FILE_NOT_FOUND};
        return store.Touch(from.Value().id);
    }));
}

LSTATUS RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD)
{
    if (type != REG_SZ || !data)
        return Status(ERROR_INVALID_PARAMETER);
    // The legacy setter measures the text with strlen and ignores its own size argument.
    std::string_view text(data, std::strlen(data) + 1);  // with its NUL, as a REG_SZ is stored
    return WriteValue(key, subKey, NameOf(nullptr), REG_SZ, text);
}

LSTATUS RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, PLONG size)
{
    if (data && !size)
        return Status(ERROR_INVALID_PARAMETER);
    Result<std::optional<StoredValue>> value = ReadValue(key, subKey, NameOf(nullptr));
    if (!value.Ok())
        return Status(value);
    // A key without a default value reads as an empty string.
    StoredValue found = value.Value() ? std::move(*value.Value()) : StoredValue {"", REG_SZ, ""};
    // The default value must be a string type for the legacy form; any other type fails with
    // ERROR_INVALID_DATA.
    if (found.type != REG_SZ && found.type != REG_EXPAND_SZ)
        return Status(ERROR_INVALID_DATA);
    // A missing or non-positive size counts as zero capacity; the copy is a DWORD because
    // HandBackData takes one, and the result is written back into the LONG.
    DWORD capacity = size && *size > 0 ? static_cast<DWORD>(*size) : 0;
    LSTATUS status = HandBackData(TerminatedData(found.type, std::move(found.data)), reinterpret_cast<BYTE*>(data),
                                  size ? &capacity : nullptr);
    if (size)
        *size = static_cast<LONG>(capacity);
    return status;
}
