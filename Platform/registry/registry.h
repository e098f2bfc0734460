// The registry of the platform: a tree of keys, each holding named and typed values.
//
// Four trees, reached through the predefined handles HKEY_CLASSES_ROOT, HKEY_CURRENT_USER,
// HKEY_LOCAL_MACHINE and HKEY_USERS, live in one SQLite database, <platform prefix>/registry.db,
// shared by every process that runs with the same prefix. Each call is atomic: it sees one
// committed state of the database and its changes become visible to other threads and processes
// all at once, when it returns. Key names are case-insensitive and case-preserving, with "\"
// between components; value names are case-insensitive, and the empty name is the key's default
// value. Strings are UTF-8 (the platform's "ANSI" code page here), and lengths the A functions
// report are in bytes of that form.
//
// An HKEY other than a predefined one comes from this process's handle table: it remembers the
// rights it was opened with, any thread may use it, and it stays valid until RegCloseKey. A closed
// or made-up handle gives ERROR_INVALID_HANDLE; a handle whose key has been deleted (by anyone)
// gives ERROR_KEY_DELETED. The functions return a system error code and leave the last error alone.
// A write that finds another writer holding the database waits for it (ERROR_TIMEOUT after a
// minute); a database file that is not a valid registry gives ERROR_BADDB.
//
// platform::registry::Transaction groups the calls of one thread into one database transaction,
// for the platform's own multi-step writers (type-library registration, the registrar).
#pragma once

#include <cstddef>
#include <thread>

#include "base/errors.h"
#include "base/types.h"
#include "kernel/kernel.h"

using LSTATUS = LONG;
using REGSAM = ACCESS_MASK;
using PHKEY = HKEY*;
using PLONG = LONG*;

// A point in time: 100-nanosecond intervals since 1601-01-01 (UTC), split in two halves.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;
using LPFILETIME = FILETIME*;
static_assert(sizeof(FILETIME) == 8 && offsetof(FILETIME, dwHighDateTime) == 4, "FILETIME layout");

// Predefined keys: the roots of the four trees. Their values are sign-extended 32-bit numbers,
// as on the platform; they are never closed.
inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<LONG>(0x80000000u)));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<LONG>(0x80000001u)));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<LONG>(0x80000002u)));
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<LONG>(0x80000003u)));

// Access rights of a key handle.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;  // accepted and ignored: there is one view
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;  // accepted and ignored: there is one view
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Options and dispositions of RegCreateKeyExA.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;
constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// RegGetValueA: the types a caller accepts, and how the data is handed back.
constexpr DWORD RRF_RT_REG_NONE = 0x00000001;
constexpr DWORD RRF_RT_REG_SZ = 0x00000002;
constexpr DWORD RRF_RT_REG_EXPAND_SZ = 0x00000004;
constexpr DWORD RRF_RT_REG_BINARY = 0x00000008;
constexpr DWORD RRF_RT_REG_DWORD = 0x00000010;
constexpr DWORD RRF_RT_REG_MULTI_SZ = 0x00000020;
constexpr DWORD RRF_RT_REG_QWORD = 0x00000040;
constexpr DWORD RRF_RT_DWORD = RRF_RT_REG_BINARY | RRF_RT_REG_DWORD;
constexpr DWORD RRF_RT_QWORD = RRF_RT_REG_BINARY | RRF_RT_REG_QWORD;
constexpr DWORD RRF_RT_ANY = 0x0000FFFF;
constexpr DWORD RRF_NOEXPAND = 0x10000000;
constexpr DWORD RRF_ZEROONFAILURE = 0x20000000;

// Keys. A create opens the key when it exists and otherwise creates it and every missing key on
// the way; creating needs KEY_CREATE_SUB_KEY on `key`. A null or empty subkey opens `key` itself
// (RegCreateKeyA and RegOpenKeyA then hand back `key` unchanged). RegDeleteKeyA deletes a key
// without subkeys (ERROR_ACCESS_DENIED otherwise, and for a root); RegDeleteTreeA deletes the
// subkey with everything below it, or with a null subkey everything below `key`.
PLATFORM_API LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                                     REGSAM desired, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
PLATFORM_API LSTATUS RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result);
PLATFORM_API LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
PLATFORM_API LSTATUS RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result);
PLATFORM_API LSTATUS RegCloseKey(HKEY key);
PLATFORM_API LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
PLATFORM_API LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey);
// Makes every committed change durable on disk.
PLATFORM_API LSTATUS RegFlushKey(HKEY key);

// Values. Data of any type, length and content is stored as given. A query with a null data
// pointer asks for the size; a buffer too small gives ERROR_MORE_DATA and the size needed. String
// types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) come back terminated (one NUL, two for a multi-string)
// even when stored without, and the sizes reported count the terminators added.
PLATFORM_API LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                    DWORD size);
PLATFORM_API LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                      LPDWORD size);
PLATFORM_API LSTATUS RegGetValueA(HKEY key, LPCSTR subKey, LPCSTR valueName, DWORD flags, LPDWORD type, PVOID data,
                                  LPDWORD size);
PLATFORM_API LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);
// The default value of a subkey as a string; RegSetValueA creates the subkey when it is missing.
PLATFORM_API LSTATUS RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD size);
PLATFORM_API LSTATUS RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, PLONG size);

// Enumeration: subkeys in case-insensitive name order, values in the order they were first set.
// ERROR_NO_MORE_ITEMS past the end. Name buffer sizes count the terminating NUL; a name that does
// not fit gives ERROR_MORE_DATA.
PLATFORM_API LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                                   LPSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime);
PLATFORM_API LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize);
PLATFORM_API LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                                   LPDWORD type, LPBYTE data, LPDWORD size);
PLATFORM_API LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                                      LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                                      LPDWORD securityDescriptorSize, PFILETIME lastWriteTime);

namespace platform::registry {

class Session;

// One database transaction for the registry calls of one thread.
//
// While a Transaction lives, every registry call of the thread that made it joins one database
// transaction, which holds the registry's write lock from the first call on: other threads and
// processes keep seeing the state before it, and their writes wait for it. Commit() makes all of
// it visible at once; destruction without Commit() undoes all of it. A Transaction made while
// another lives on the same thread joins the outer one: only the outer Commit() commits, and an
// inner one that ends without Commit() cancels the whole (further calls and the outer Commit()
// then fail with ERROR_CANCELLED). A call that fails inside leaves no trace and the transaction
// goes on. After the outer Commit() the thread's calls run on their own again. Keys created
// inside a transaction that is undone leave their handles reporting ERROR_KEY_DELETED.
//
// A scope object: it lives on the stack of one thread, which alone may commit and destroy it.
// Writes of other threads wait for it (giving up with ERROR_TIMEOUT after a minute), so it must
// not wait for another thread that writes to the registry.
class PLATFORM_EXPORT Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    static void* operator new(size_t) = delete;
    static void* operator new[](size_t) = delete;

    // ERROR_SUCCESS once the changes are committed (for an inner scope: once it has joined them);
    // otherwise the error, with every change undone. A second Commit() repeats the first result.
    [[nodiscard]] LSTATUS Commit();

private:
    void CheckOwner() const;

    Session* session_;
    std::thread::id owner_;
    bool outermost_;
    bool finished_ = false;
    LSTATUS result_ = 0;
};

}  // namespace platform::registry
