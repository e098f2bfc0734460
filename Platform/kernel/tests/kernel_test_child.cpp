// Helper program for the kernel's cross-process tests.
//
// Usage: kernel_test_child <command> [name]. It reports on standard output, one line per step,
// and waits for its standard input to end where a command says so; the test reads the lines and
// so knows how far the child has got. Commands:
//   hold-mutex NAME    open the mutex, wait for it, print "owned <result>", wait for end of input,
//                      then exit still owning it
//   wait-event NAME    open the event (SYNCHRONIZE), print "ready", wait, print "result <result>"
//   set-event NAME     open the event (EVENT_MODIFY_STATE), set it, print "set"
//   create-event NAME  create a manual-reset event, print "created <last error>", wait for end of
//                      input, exit without closing it
//   open-mutex NAME    print "opened" or "error <last error>"
//   ticks              print "<GetTickCount64> <GetTickCount> <GetTickCount64>"
//   tick-wrap          print "late" when GetTickCount is already past 2^31, else wait until it wraps
//                      and print "wrapped <before> <after> <GetTickCount64 span around them>"
// A failing step prints "error <last error>" and exits with 1.
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "kernel/kernel.h"

namespace {

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int Fail()
{
    Say("error " + std::to_string(GetLastError()));
    return 1;
}

void AwaitEndOfInput()
{
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {}
}

int HoldMutex(const char* name)
{
    HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name);
    if (!mutex)
        return Fail();
    DWORD result = WaitForSingleObject(mutex, INFINITE);
    Say("owned " + std::to_string(result));
    AwaitEndOfInput();
    return 0;
}

int WaitEvent(const char* name)
{
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
    if (!event)
        return Fail();
    Say("ready");
    DWORD result = WaitForSingleObject(event, INFINITE);
    Say("result " + std::to_string(result));
    CloseHandle(event);
    return 0;
}

int SetNamedEvent(const char* name)
{
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (!event || !SetEvent(event))
        return Fail();
    Say("set");
    CloseHandle(event);
    return 0;
}

int CreateNamedEvent(const char* name)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name);
    if (!event)
        return Fail();
    Say("created " + std::to_string(GetLastError()));
    AwaitEndOfInput();
    return 0;
}

int OpenNamedMutex(const char* name)
{
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name);
    if (!mutex)
        return Fail();
    Say("opened");
    CloseHandle(mutex);
    return 0;
}

int Ticks()
{
    ULONGLONG before = GetTickCount64();
    DWORD ticks = GetTickCount();
    ULONGLONG after = GetTickCount64();
    Say(std::to_string(before) + " " + std::to_string(ticks) + " " + std::to_string(after));
    return 0;
}

int TickWrap()
{
    if (GetTickCount() < 0x80000000u) {
        Say("late");
        return 0;
    }
    for (;;) {
        ULONGLONG spanStart = GetTickCount64();
        DWORD before = GetTickCount();
        Sleep(1);
        DWORD after = GetTickCount();
        ULONGLONG spanEnd = GetTickCount64();
        if (after < before) {
            Say("wrapped " + std::to_string(before) + " " + std::to_string(after) + " " +
                std::to_string(spanEnd - spanStart));
            return 0;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const char* command = argv[1];
    const char* name = argc > 2 ? argv[2] : "";
    if (std::strcmp(command, "hold-mutex") == 0)
        return HoldMutex(name);
    if (std::strcmp(command, "wait-event") == 0)
        return WaitEvent(name);
    if (std::strcmp(command, "set-event") == 0)
        return SetNamedEvent(name);
    if (std::strcmp(command, "create-event") == 0)
        return CreateNamedEvent(name);
    if (std::strcmp(command, "open-mutex") == 0)
        return OpenNamedMutex(name);
    if (std::strcmp(command, "ticks") == 0)
        return Ticks();
    if (std::strcmp(command, "tick-wrap") == 0)
        return TickWrap();
    return 2;
}
