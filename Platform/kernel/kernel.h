// Kernel services of the platform: named mutexes and events, waits with time-outs, threads, the
// tick count, Sleep and the per-thread last error.
//
// Every kernel object is reached through a HANDLE from this process's handle table. A handle
// remembers the access rights it was opened with and stays valid until CloseHandle; a closed or
// made-up handle is refused with ERROR_INVALID_HANDLE, never followed. Any thread may use any
// handle. An object lives while a handle (or, for a mutex, an owning thread) refers to it.
//
// Named objects are shared by all processes of the same user that run with the same platform
// prefix (platform::PrefixDirectory()), and by no others. They live in POSIX shared memory: a named
// mutex is a robust process-shared pthread mutex, so a mutex whose owner thread ends or whose owner
// process dies passes to the next waiter with WAIT_ABANDONED; an event is a futex word. A named
// object disappears when the last handle to it in any process is closed, or when every process
// that held one has died.
//
// Thread handles come from CreateThread; such a handle is signalled once the thread's routine has
// returned and the mutexes it still owned have been abandoned.
//
// Processor features: IsProcessorFeaturePresent answers from the CPU's identification and the
// register state the operating system saves (XSAVE), determined once per process. The platform
// setting FLX_DISABLE_SIMD = 1 makes it report none of the instruction-set features below, so that
// a whole run takes the portable code paths of the programs built on the platform.
#pragma once

#include <cstddef>

#include "base/errors.h"
#include "base/last_error.h"
#include "base/types.h"

using ACCESS_MASK = DWORD;

// Accepted and ignored: every object is private to the user, and no handle is inherited.
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
static_assert(sizeof(SECURITY_ATTRIBUTES) == 24, "SECURITY_ATTRIBUTES is 24 bytes");
static_assert(offsetof(SECURITY_ATTRIBUTES, lpSecurityDescriptor) == 8 &&
                  offsetof(SECURITY_ATTRIBUTES, bInheritHandle) == 16,
              "SECURITY_ATTRIBUTES field offsets");

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

// Time-outs and wait results.
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_ABANDONED_0 = WAIT_ABANDONED;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Access rights.
constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;
constexpr ACCESS_MASK MUTEX_MODIFY_STATE = 0x0001;
constexpr ACCESS_MASK MUTEX_ALL_ACCESS = 0x001F0001;
constexpr ACCESS_MASK EVENT_MODIFY_STATE = 0x0002;
constexpr ACCESS_MASK EVENT_ALL_ACCESS = 0x001F0003;
constexpr ACCESS_MASK THREAD_QUERY_INFORMATION = 0x0040;
constexpr ACCESS_MASK THREAD_ALL_ACCESS = 0x001FFFFF;

// Thread creation flags and the exit code of a running thread.
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;
constexpr DWORD STILL_ACTIVE = 259;

// Mutexes. A mutex is owned by one thread at a time and is recursive for its owner: each satisfied
// wait adds one to the count, each ReleaseMutex takes one off.
PLATFORM_API HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
PLATFORM_API HANDLE OpenMutexA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
PLATFORM_API BOOL ReleaseMutex(HANDLE mutex);

// Events, auto-reset (a satisfied wait resets it) or manual-reset (signalled until ResetEvent).
PLATFORM_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
PLATFORM_API HANDLE OpenEventA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
PLATFORM_API BOOL SetEvent(HANDLE event);
PLATFORM_API BOOL ResetEvent(HANDLE event);

// Waits and handles.
PLATFORM_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
PLATFORM_API BOOL CloseHandle(HANDLE handle);

// Threads and processes. CREATE_SUSPENDED is refused with ERROR_INVALID_PARAMETER.
PLATFORM_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                                 LPTHREAD_START_ROUTINE startAddress, LPVOID parameter, DWORD creationFlags,
                                 LPDWORD threadId);
PLATFORM_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
PLATFORM_API DWORD GetCurrentThreadId();
PLATFORM_API DWORD GetCurrentProcessId();

// Time. GetTickCount counts milliseconds since system start (suspend included) plus the
// FLX_TICK_BIAS setting, wrapping at 2^32; GetTickCount64 is the same count without the bias.
PLATFORM_API DWORD GetTickCount();
PLATFORM_API ULONGLONG GetTickCount64();
PLATFORM_API void Sleep(DWORD milliseconds);

// The calling thread's last error: GetLastError and SetLastError (base/last_error.h).

// Processor features: the instruction sets whose presence IsProcessorFeaturePresent reports. Any
// other number is answered FALSE.
constexpr DWORD PF_SSE3_INSTRUCTIONS_AVAILABLE = 13;
constexpr DWORD PF_SSSE3_INSTRUCTIONS_AVAILABLE = 36;
constexpr DWORD PF_SSE4_1_INSTRUCTIONS_AVAILABLE = 37;
constexpr DWORD PF_SSE4_2_INSTRUCTIONS_AVAILABLE = 38;
constexpr DWORD PF_AVX_INSTRUCTIONS_AVAILABLE = 39;
constexpr DWORD PF_AVX2_INSTRUCTIONS_AVAILABLE = 40;
constexpr DWORD PF_AVX512F_INSTRUCTIONS_AVAILABLE = 41;

// TRUE when the processor has the feature and the operating system saves the registers it uses.
// Does not change the last error.
PLATFORM_API BOOL IsProcessorFeaturePresent(DWORD ProcessorFeature);
