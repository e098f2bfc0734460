// Every system error code (what GetLastError reports, what the registry functions return) and
// every status code (HRESULT) the platform returns, each with its name, value and a sentence, in
// one list.
//
// The constants of base/errors.h are generated from these lists, and so are the lookups below
// that give a code's name and sentence: flx-regsvr's wording, the default description of an error
// object (atl/support_error_info.h) and the names in test failure messages (testing/result_names.h)
// all come from here. A sentence is a short lower-case phrase that reads well in parentheses after
// the number ("0x80070005 (access denied)").
//
// Two status codes may share a number in different contexts (the connection-point and the
// self-registration codes): a lookup by value gives the first row unless the caller names the
// prefix of the family it expects. Adding a code: one row in the right list, in value order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/types.h"

// X(name, value, sentence)
#define FLX_SYSTEM_ERRORS(X)                                                                                           \
    X(ERROR_SUCCESS, 0, "the operation completed")                                                                     \
    X(ERROR_INVALID_FUNCTION, 1, "invalid function")                                                                   \
    X(ERROR_FILE_NOT_FOUND, 2, "file not found")                                                                       \
    X(ERROR_PATH_NOT_FOUND, 3, "path not found")                                                                       \
    X(ERROR_ACCESS_DENIED, 5, "access denied")                                                                         \
    X(ERROR_INVALID_HANDLE, 6, "invalid handle")                                                                       \
    X(ERROR_NOT_ENOUGH_MEMORY, 8, "not enough memory")                                                                 \
    X(ERROR_BAD_FORMAT, 11, "bad format")                                                                              \
    X(ERROR_INVALID_DATA, 13, "invalid data")                                                                          \
    X(ERROR_OUTOFMEMORY, 14, "out of memory")                                                                          \
    X(ERROR_NOT_SUPPORTED, 50, "not supported")                                                                        \
    X(ERROR_INVALID_PARAMETER, 87, "invalid parameter")                                                                \
    X(ERROR_INSUFFICIENT_BUFFER, 122, "insufficient buffer: a path or name is too long")                               \
    X(ERROR_INVALID_NAME, 123, "invalid name")                                                                         \
    X(ERROR_MOD_NOT_FOUND, 126, "the module or one it needs was not found")                                            \
    X(ERROR_PROC_NOT_FOUND, 127, "the function was not found")                                                         \
    X(ERROR_NOT_LOCKED, 158, "the region was not locked")                                                              \
    X(ERROR_BAD_PATHNAME, 161, "bad path name")                                                                        \
    X(ERROR_ALREADY_EXISTS, 183, "it already exists")                                                                  \
    X(ERROR_BAD_EXE_FORMAT, 193, "not a loadable module")                                                              \
    X(ERROR_FILENAME_EXCED_RANGE, 206, "the name is too long")                                                         \
    X(ERROR_MORE_DATA, 234, "more data is available than the buffer holds")                                            \
    X(ERROR_NO_MORE_ITEMS, 259, "no more items")                                                                       \
    X(ERROR_NOT_OWNER, 288, "the calling thread does not own the mutex")                                               \
    X(ERROR_NOACCESS, 998, "invalid access to memory")                                                                 \
    X(ERROR_INVALID_FLAGS, 1004, "invalid flags")                                                                      \
    X(ERROR_BADDB, 1009, "the registry database is damaged")                                                           \
    X(ERROR_REGISTRY_IO_FAILED, 1016, "the registry database could not be read or written")                            \
    X(ERROR_KEY_DELETED, 1018, "the registry key was deleted")                                                         \
    X(ERROR_NO_UNICODE_TRANSLATION, 1113, "the text has no translation in the code page")                              \
    X(ERROR_DLL_INIT_FAILED, 1114, "the module's DllMain refused to start")                                            \
    X(ERROR_CANCELLED, 1223, "the registry transaction was cancelled")                                                 \
    X(ERROR_INVALID_WINDOW_HANDLE, 1400, "invalid window handle")                                                      \
    X(ERROR_TLW_WITH_WSCHILD, 1406, "a top-level window cannot be a child window")                                     \
    X(ERROR_CANNOT_FIND_WND_CLASS, 1407, "the window class was not found")                                             \
    X(ERROR_WINDOW_OF_OTHER_THREAD, 1408, "the window belongs to another thread")                                      \
    X(ERROR_CLASS_ALREADY_EXISTS, 1410, "the window class already exists")                                             \
    X(ERROR_CLASS_DOES_NOT_EXIST, 1411, "the window class does not exist")                                             \
    X(ERROR_CLASS_HAS_WINDOWS, 1412, "the window class still has windows")                                             \
    X(ERROR_INVALID_INDEX, 1413, "invalid index")                                                                      \
    X(ERROR_CONTROL_ID_NOT_FOUND, 1421, "no control with that id")                                                     \
    X(ERROR_INVALID_THREAD_ID, 1444, "invalid thread id")                                                              \
    X(ERROR_TIMEOUT, 1460, "the operation timed out")                                                                  \
    X(ERROR_UNSUPPORTED_TYPE, 1630, "unsupported data type")                                                           \
    X(ERROR_RESOURCE_DATA_NOT_FOUND, 1812, "the resource data was not found")                                          \
    X(ERROR_RESOURCE_TYPE_NOT_FOUND, 1813, "the module has no resources of that type")                                 \
    X(ERROR_RESOURCE_NAME_NOT_FOUND, 1814, "the module has no such resource")                                          \
    X(ERROR_RESOURCE_LANG_NOT_FOUND, 1815, "the resource has no such language")                                        \
    X(ERROR_NOT_ENOUGH_QUOTA, 1816, "not enough quota")

// X(name, value, sentence)
#define FLX_STATUS_CODES(X)                                                                                            \
    X(S_OK, 0x00000000, "success")                                                                                     \
    X(S_FALSE, 0x00000001, "success, with a negative answer")                                                          \
    X(E_NOTIMPL, 0x80004001, "not implemented")                                                                        \
    X(E_NOINTERFACE, 0x80004002, "interface not supported")                                                            \
    X(E_POINTER, 0x80004003, "invalid pointer")                                                                        \
    X(E_ABORT, 0x80004004, "operation aborted")                                                                        \
    X(E_FAIL, 0x80004005, "unspecified failure")                                                                       \
    X(E_BOUNDS, 0x8000000B, "an index is out of bounds")                                                               \
    X(E_UNEXPECTED, 0x8000FFFF, "unexpected failure")                                                                  \
    X(RPC_E_CHANGED_MODE, 0x80010106, "the thread is already in an apartment of the other kind")                       \
    X(RPC_E_DISCONNECTED, 0x80010108, "the object's apartment has ended")                                              \
    X(RPC_E_WRONG_THREAD, 0x8001010E, "the interface belongs to another thread's apartment")                           \
    X(RPC_E_INVALID_OBJREF, 0x8001011D, "the stream holds no marshal packet")                                          \
    X(DISP_E_UNKNOWNINTERFACE, 0x80020001, "unknown interface")                                                        \
    X(DISP_E_MEMBERNOTFOUND, 0x80020003, "member not found")                                                           \
    X(DISP_E_PARAMNOTFOUND, 0x80020004, "parameter not found")                                                         \
    X(DISP_E_TYPEMISMATCH, 0x80020005, "type mismatch")                                                                \
    X(DISP_E_UNKNOWNNAME, 0x80020006, "unknown name")                                                                  \
    X(DISP_E_NONAMEDARGS, 0x80020007, "named arguments are not supported")                                             \
    X(DISP_E_BADVARTYPE, 0x80020008, "bad variant type")                                                               \
    X(DISP_E_EXCEPTION, 0x80020009, "the component reported an error")                                                 \
    X(DISP_E_OVERFLOW, 0x8002000A, "the value does not fit the type")                                                  \
    X(DISP_E_BADINDEX, 0x8002000B, "bad index")                                                                        \
    X(DISP_E_UNKNOWNLCID, 0x8002000C, "unknown locale")                                                                \
    X(DISP_E_ARRAYISLOCKED, 0x8002000D, "the array is locked")                                                         \
    X(DISP_E_BADPARAMCOUNT, 0x8002000E, "wrong number of parameters")                                                  \
    X(DISP_E_PARAMNOTOPTIONAL, 0x8002000F, "a required parameter is missing")                                          \
    X(TYPE_E_INVDATAREAD, 0x80028018, "the type library is damaged")                                                   \
    X(TYPE_E_UNSUPFORMAT, 0x80028019, "the type library has an unsupported format")                                    \
    X(TYPE_E_REGISTRYACCESS, 0x8002801C, "the type library's registry entries could not be accessed")                  \
    X(TYPE_E_LIBNOTREGISTERED, 0x8002801D, "the type library is not registered")                                       \
    X(TYPE_E_WRONGTYPEKIND, 0x8002802A, "the request does not fit the kind of type")                                   \
    X(TYPE_E_ELEMENTNOTFOUND, 0x8002802B, "an element was not found in the type library")                              \
    X(TYPE_E_BADMODULEKIND, 0x800288BD, "the type is not a module")                                                    \
    X(TYPE_E_CANTLOADLIBRARY, 0x80029C4A, "the type library could not be loaded")                                      \
    X(STG_E_INVALIDFUNCTION, 0x80030001, "invalid stream function")                                                    \
    X(STG_E_INVALIDHANDLE, 0x80030006, "the stream's memory block was freed")                                          \
    X(STG_E_INSUFFICIENTMEMORY, 0x80030008, "not enough memory for the stream")                                        \
    X(STG_E_INVALIDPOINTER, 0x80030009, "invalid pointer")                                                             \
    X(STG_E_MEDIUMFULL, 0x80030070, "the stream cannot grow")                                                          \
    X(STG_E_INVALIDFLAG, 0x800300FF, "invalid flag")                                                                   \
    X(CLASS_E_NOAGGREGATION, 0x80040110, "the class cannot be aggregated")                                             \
    X(CLASS_E_CLASSNOTAVAILABLE, 0x80040111, "the module does not provide the class")                                  \
    X(REGDB_E_READREGDB, 0x80040150, "the class registration could not be read")                                       \
    X(REGDB_E_CLASSNOTREG, 0x80040154, "the class is not registered")                                                  \
    X(REGDB_E_IIDNOTREG, 0x80040155, "the interface is not registered")                                                \
    X(CONNECT_E_NOCONNECTION, 0x80040200, "no such connection")                                                        \
    X(CONNECT_E_ADVISELIMIT, 0x80040201, "no more connections are possible")                                           \
    X(CONNECT_E_CANNOTCONNECT, 0x80040202, "the sink does not implement the outgoing interface")                       \
    X(SELFREG_E_TYPELIB, 0x80040200, "the type library could not be registered")                                       \
    X(SELFREG_E_CLASS, 0x80040201, "the class could not be registered")                                                \
    X(CO_E_NOTINITIALIZED, 0x800401F0, "the thread has not entered an apartment")                                      \
    X(CO_E_CLASSSTRING, 0x800401F3, "invalid class string")                                                            \
    X(CO_E_DLLNOTFOUND, 0x800401F8, "the class's module was not found")                                                \
    X(CO_E_ERRORINDLL, 0x800401F9, "the class's module could not be loaded")                                           \
    X(CO_E_OBJNOTCONNECTED, 0x800401FD, "the object is no longer exported")                                            \
    X(E_ACCESSDENIED, 0x80070005, "access denied")                                                                     \
    X(E_OUTOFMEMORY, 0x8007000E, "out of memory")                                                                      \
    X(E_INVALIDARG, 0x80070057, "invalid argument")

namespace platform {

// A row of the lists above.
struct ResultCode {
    // The identifier exactly as written in the list, stored as a string literal, so a row pointer
    // returned by a lookup stays valid for the life of the program.
    const char* name;
    // Status codes are kept as their unsigned bit pattern, and FindStatusCode compares them with
    // the HRESULT cast to uint32_t, so negative HRESULTs match their hex rows.
    uint32_t value;
    // The phrase that goes in parentheses after the number; StatusCodeName and SystemErrorName
    // leave it out and give only the name and the number.
    const char* sentence;
};

// The row of a system error code; null for a code outside the list.
[[nodiscard]] PLATFORM_EXPORT const ResultCode* FindSystemError(DWORD error);

// The row of a status code; null for a code outside the list. Where two rows share the value, the
// one whose name starts with `preferredPrefix` ("SELFREG_E_") wins, otherwise the first.
// HRESULT_FROM_WIN32 codes of listed system errors are found under the system error's row.
[[nodiscard]] PLATFORM_EXPORT const ResultCode* FindStatusCode(HRESULT result, std::string_view preferredPrefix = {});

// "E_ACCESSDENIED (0x80070005)", "ERROR_FILE_NOT_FOUND (0x80070002)" for a system error as a status
// code, or the number alone ("0x80041234").
[[nodiscard]] PLATFORM_EXPORT std::string StatusCodeName(HRESULT result);

// "ERROR_MOD_NOT_FOUND (126)", or the number alone.
[[nodiscard]] PLATFORM_EXPORT std::string SystemErrorName(DWORD error);

}  // namespace platform
