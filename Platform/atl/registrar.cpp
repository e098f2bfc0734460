// The registrar: runs a parsed script against the registry in one transaction, and reads scripts
// from modules' "REGISTRY" resources.
#include "atl/registrar.h"

#include <string>

#include "atl/registrar_script.h"
#include "automation/error_info.h"
#include "base/codepage.h"
#include "base/utf.h"
#include "kernel/kernel.h"
#include "module/module.h"
#include "registry/registry.h"

namespace platform::atl {
namespace {

using registrar::Entry;
using registrar::Kind;

// An open key, closed when it goes out of scope.
class OpenKey {
public:
    // Owns at most one key handle; copying is deleted so a handle is never closed twice.
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() { Close(); }

    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }
    // Sets the handle back to null, so a later Close or the destructor does nothing; Remove relies
    // on this when it closes a key before deleting it through its parent.
    void Close()
    {
        if (key_)
            RegCloseKey(key_);
        key_ = nullptr;
    }

private:
    HKEY key_ = nullptr;
};

// The first registry failure of a run: its error and what was being done.
struct RegistryFailure {
    // ERROR_SUCCESS here means no failure; callers test `error`, never `message`.
    LSTATUS error = ERROR_SUCCESS;
    std::string message;
};

// Root::Users, and any value outside the listed cases, falls through to HKEY_USERS.
HKEY RootHandle(registrar::Root root)
{
    switch (root) {
    case registrar::Root::ClassesRoot:
        return HKEY_CLASSES_ROOT;
    case registrar::Root::CurrentUser:
        return HKEY_CURRENT_USER;
    case registrar::Root::LocalMachine:
        return HKEY_LOCAL_MACHINE;
    case registrar::Root::Users:
        break;
    }
    return HKEY_USERS;
}

// Both codes count as already absent, so deleting something that is not there is not treated as a
// failure.
bool Missing(LSTATUS status)
{
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

RegistryFailure Failed(LSTATUS status, const Entry& entry, const char* action)
{
    return {status, "line " + std::to_string(entry.line) + ": cannot " + action + " '" + entry.name +
                        "' (system error " + std::to_string(status) + ")"};
}

// A null `name` sets the key's default value; the byte count is narrowed to DWORD.
LSTATUS SetData(HKEY key, const char* name, const registrar::Data& data)
{
    return RegSetValueExA(key, name, 0, data.type, reinterpret_cast<const BYTE*>(data.bytes.data()),
                          static_cast<DWORD>(data.bytes.size()));
}

// Depth first, and stops at the first failure; whatever was already written stays, and
// RunRegistrarScript takes it back.
RegistryFailure Write(HKEY parent, const std::vector<Entry>& entries)
{
    for (const Entry& entry : entries) {
        const char* name = entry.name.c_str();
        switch (entry.kind) {
        // Value and Delete act on `parent` alone and open no key, so they `continue` past the key
        // creation below.
        case Kind::Value:
            if (LSTATUS status = SetData(parent, name, entry.data); status != ERROR_SUCCESS)
                return Failed(status, entry, "set the value");
            continue;
        case Kind::Delete:
            if (LSTATUS status = RegDeleteTreeA(parent, name); status != ERROR_SUCCESS && !Missing(status))
                return Failed(status, entry, "delete the key");
            continue;
        // ForceRemoveKey deletes the whole subtree, then breaks to the code below, which creates
        // the key again empty.
        case Kind::ForceRemoveKey:
            if (LSTATUS status = RegDeleteTreeA(parent, name); status != ERROR_SUCCESS && !Missing(status))
                return Failed(status, entry, "delete the key");
            break;
        case Kind::Key:
        case Kind::NoRemoveKey:
            break;
        }
        OpenKey key;
        // RegCreateKeyExA also opens a key that already exists, so Key entries merge with what is
        // already in the registry.
        if (LSTATUS status = RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                             key.Out(), nullptr);
            status != ERROR_SUCCESS)
            return Failed(status, entry, "create the key");
        if (entry.hasData) {
            if (LSTATUS status = SetData(key.Get(), nullptr, entry.data); status != ERROR_SUCCESS)
                return Failed(status, entry, "set the default value of the key");
        }
        // Recurses while this key is still open; OpenKey closes it when the iteration ends or the
        // function returns.
        if (RegistryFailure failure = Write(key.Get(), entry.children); failure.error != ERROR_SUCCESS)
            return failure;
    }
    return {};
}

// Remove mode. With `strict` the first failure (other than an entry already missing) ends the
// pass; without, every entry is tried (the clean-up after a failed write).
RegistryFailure Remove(HKEY parent, const std::vector<Entry>& entries, bool strict)
{
    // Keeps only the first real failure; later ones are tried but not recorded.
    RegistryFailure first;
    auto note = [&](LSTATUS status, const Entry& entry, const char* action) {
        if (status != ERROR_SUCCESS && !Missing(status) && first.error == ERROR_SUCCESS)
            first = Failed(status, entry, action);
        // True means stop, which only happens in strict mode once a failure has been recorded.
        return strict && first.error != ERROR_SUCCESS;
    };
    for (const Entry& entry : entries) {
        const char* name = entry.name.c_str();
        switch (entry.kind) {
        case Kind::Value:
            if (note(RegDeleteValueA(parent, name), entry, "delete the value"))
                return first;
            continue;
        case Kind::Delete:
            // Delete entries act only when writing; removal skips them.
            continue;
        case Kind::ForceRemoveKey:
            if (note(RegDeleteTreeA(parent, name), entry, "delete the key"))
                return first;
            continue;
        case Kind::Key:
        case Kind::NoRemoveKey:
            break;
        }
        OpenKey key;
        LSTATUS status = RegOpenKeyExA(parent, name, 0, KEY_ALL_ACCESS, key.Out());
        if (status != ERROR_SUCCESS) {
            if (note(status, entry, "open the key"))
                return first;
            continue;
        }
        // Children go first, so the key may be empty by the time the checks below run.
        RegistryFailure inner = Remove(key.Get(), entry.children, strict);
        if (inner.error != ERROR_SUCCESS && first.error == ERROR_SUCCESS)
            first = inner;
        if (strict && first.error != ERROR_SUCCESS)
            return first;
        // NoRemoveKey keeps its key even when it ends up empty, though its children were removed
        // above.
        if (entry.kind == Kind::NoRemoveKey)
            continue;
        DWORD subKeys = 0;
        status = RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
        // The key is closed before it is deleted through `parent`; only its subkey count was
        // needed.
        key.Close();
        if (status != ERROR_SUCCESS) {
            if (note(status, entry, "read the key"))
                return first;
            continue;
        }
        // Only a key with no subkeys left is deleted, so subkeys this script does not list keep
        // their key alive. Values in the key do not prevent deletion.
        if (subKeys == 0 && note(RegDeleteKeyA(parent, name), entry, "delete the key"))
            return first;
    }
    return first;
}

// Leaves `message` as the calling thread's error object and hands it to the caller.
HRESULT Fail(HRESULT result, const std::string& message, std::string* out)
{
    // The text reaches `out` even when the error object cannot be built; a failure there is
    // ignored and `result` is still returned.
    if (out)
        *out = message;
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        std::u16string description = Utf8ToUtf16(message);
        std::u16string source = u"Registrar";
        create->SetDescription(description.data());
        create->SetSource(source.data());
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }
    return result;
}

// The loader's last error; never ERROR_SUCCESS, so that a failure is never taken for success.
DWORD LoaderError()
{
    // For example, a failed FindResourceA that leaves the last error at 0 gives
    // ERROR_RESOURCE_DATA_NOT_FOUND.
    DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_RESOURCE_DATA_NOT_FOUND;
}

HRESULT FromSystemError(LSTATUS status)
{
    return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

}  // namespace

HRESULT RunRegistrarScript(std::string_view script, const RegistrarVariables& variables, RegistrarMode mode,
                           std::string* message)
{
    // A parse failure returns before the registry is touched.
    registrar::ParseOutcome parsed = registrar::Parse(script, variables);
    if (FAILED(parsed.result))
        return Fail(parsed.result, parsed.message, message);

    registry::Transaction transaction;
    for (const registrar::Tree& tree : parsed.script.trees) {
        HKEY root = RootHandle(tree.root);
        if (mode == RegistrarMode::Write) {
            RegistryFailure failure = Write(root, tree.entries);
            if (failure.error != ERROR_SUCCESS) {
                // Take back what this tree wrote; earlier trees stay.
                (void)Remove(root, tree.entries, false);
                // The clean-up and the earlier trees are committed before the write failure is
                // returned; a failed commit is reported instead of the write failure.
                if (LSTATUS status = transaction.Commit(); status != ERROR_SUCCESS)
                    return Fail(FromSystemError(status),
                                "cannot commit the registry changes (system error " + std::to_string(status) + ")",
                                message);
                return Fail(FromSystemError(failure.error), failure.message, message);
            }
        } else {
            RegistryFailure failure = Remove(root, tree.entries, true);
            // A strict removal failure returns without committing.
            if (failure.error != ERROR_SUCCESS)
                return Fail(FromSystemError(failure.error), failure.message, message);
        }
    }
    if (LSTATUS status = transaction.Commit(); status != ERROR_SUCCESS)
        return Fail(FromSystemError(status),
                    "cannot commit the registry changes (system error " + std::to_string(status) + ")", message);
    // Cleared on success, so no text from an earlier call is left behind.
    if (message)
        message->clear();
    return S_OK;
}

HRESULT RunRegistrarResource(const char* modulePath, WORD resourceId, const RegistrarVariables& variables,
                             RegistrarMode mode, std::string* message)
{
    if (!modulePath)
        return Fail(E_POINTER, "no module path", message);
    std::string where = std::string("the module ") + modulePath;
    // Loaded as a data file, so the resource is read without running the module's code.
    HMODULE module = LoadLibraryExA(modulePath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        // Falls back to ERROR_MOD_NOT_FOUND when the loader leaves no error set.
        DWORD error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_MOD_NOT_FOUND;
        return Fail(HRESULT_FROM_WIN32(error), "cannot read " + where + " (system error " + std::to_string(error) + ")",
                    message);
    }
    std::string script;
    DWORD error = ERROR_SUCCESS;
    if (HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(resourceId), "REGISTRY")) {
        HGLOBAL data = LoadResource(module, resource);
        DWORD size = SizeofResource(module, resource);
        // LockResource is called only when LoadResource returned a handle.
        const void* bytes = data ? LockResource(data) : nullptr;
        if (bytes)
            script.assign(static_cast<const char*>(bytes), size);
        else
            error = LoaderError();
    } else {
        error = LoaderError();
    }
    // Freed only after the copy, since `bytes` pointed into the loaded image.
    FreeLibrary(module);
    if (error != ERROR_SUCCESS)
        return Fail(HRESULT_FROM_WIN32(error),
                    "cannot read the REGISTRY resource " + std::to_string(resourceId) + " of " + where +
                        " (system error " + std::to_string(error) + ")",
                    message);
    return RunRegistrarScript(script, variables, mode, message);
}

}  // namespace platform::atl
