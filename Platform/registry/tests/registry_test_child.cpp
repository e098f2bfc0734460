// Helper program for the registry's cross-process tests.
//
// Usage: registry_test_child <command> [arguments]. It reports on standard output, one line per
// step, and reads a line from standard input where a command waits for the test; the test reads
// the lines and so knows how far the child has got. All keys live under HKEY_CURRENT_USER.
//   write-sample                write the sample tree under Child, print "written"
//   check-sample                print "ok", or "mismatch <what>" for the sample tree under Test
//   write-keys NAME COUNT       print "ready", wait for a line, then create Load\NAME-<i> (value
//                               "index" = i) one call each, and add 1 to the DWORD Load\counter in a
//                               Transaction each time; print "done"
//   big-transaction COUNT       in one Transaction create Big\k<i> (with a value) for i < COUNT,
//                               print "written", wait for a line, commit, print "committed <status>"
//   batches PARENT K M          M Transactions (0: without end), each creating PARENT\b<i>\k<j> for
//                               j < K, print "committed <i>" after each
//   paced-batches PARENT K M    the same, printing "half <i>" in the middle of each and waiting for
//                               a line there
//   count PARENT                print "count <number of subkeys>" or "status <error>"
// A failing step prints "status <error>" and exits with 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "registry/registry.h"
#include "registry_test_util.h"

using namespace registry_test;

namespace {

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int Fail(LSTATUS status)
{
    Say("status " + std::to_string(status));
    return 1;
}

void AwaitLine()
{
    char c;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {}
}

// Creates (or opens) a key and closes it again.
LSTATUS Touch(const std::string& path)
{
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS)
        RegCloseKey(key);
    return status;
}

int WriteKeys(const std::string& name, int count)
{
    Say("ready");
    AwaitLine();
    for (int i = 0; i < count; ++i) {
        UniqueKey key = Create(HKEY_CURRENT_USER, "Load\\" + name + "-" + std::to_string(i));
        DWORD index = static_cast<DWORD>(i);
        if (!key)
            return Fail(-1);
        if (LSTATUS status = RegSetValueExA(key.get(), "index", 0, REG_DWORD, reinterpret_cast<BYTE*>(&index), 4);
            status != ERROR_SUCCESS)
            return Fail(status);

        platform::registry::Transaction transaction;
        UniqueKey load = Create(HKEY_CURRENT_USER, "Load");
        DWORD counter = 0;
        DWORD size = sizeof counter;
        LSTATUS status =
            RegQueryValueExA(load.get(), "counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&counter), &size);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return Fail(status);
        ++counter;
        if (status = RegSetValueExA(load.get(), "counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&counter), 4);
            status != ERROR_SUCCESS)
            return Fail(status);
        if (status = transaction.Commit(); status != ERROR_SUCCESS)
            return Fail(status);
    }
    Say("done");
    return 0;
}

int BigTransaction(int count)
{
    platform::registry::Transaction transaction;
    for (int i = 0; i < count; ++i) {
        UniqueKey key = Create(HKEY_CURRENT_USER, "Big\\k" + std::to_string(i));
        if (!key)
            return Fail(-1);
        if (LSTATUS status = SetBytes(key.get(), "data", REG_BINARY, std::string(100, 'x')); status != ERROR_SUCCESS)
            return Fail(status);
    }
    Say("written");
    AwaitLine();
    Say("committed " + std::to_string(transaction.Commit()));
    return 0;
}

int Batches(const std::string& parent, int perBatch, int batches, bool paced)
{
    for (int batch = 0; batches == 0 || batch < batches; ++batch) {
        platform::registry::Transaction transaction;
        for (int i = 0; i < perBatch; ++i) {
            if (paced && i == perBatch / 2) {
                Say("half " + std::to_string(batch));
                AwaitLine();
            }
            if (LSTATUS status = Touch(parent + "\\b" + std::to_string(batch) + "\\k" + std::to_string(i));
                status != ERROR_SUCCESS)
                return Fail(status);
        }
        if (LSTATUS status = transaction.Commit(); status != ERROR_SUCCESS)
            return Fail(status);
        Say("committed " + std::to_string(batch));
    }
    return 0;
}

int Count(const std::string& parent)
{
    HKEY key = nullptr;
    if (LSTATUS status = RegOpenKeyExA(HKEY_CURRENT_USER, parent.c_str(), 0, KEY_READ, &key); status != ERROR_SUCCESS)
        return Fail(status);
    DWORD count = 0;
    LSTATUS status = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return Fail(status);
    Say("count " + std::to_string(count));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string command = argv[1];
    auto argument = [&](int i) { return std::string(argc > i ? argv[i] : ""); };
    auto number = [&](int i) { return std::atoi(argument(i).c_str()); };
    if (command == "write-sample") {
        UniqueKey root = Create(HKEY_CURRENT_USER, "Child");
        if (!root || !WriteSample(root.get()))
            return Fail(-1);
        Say("written");
        return 0;
    }
    if (command == "check-sample") {
        UniqueKey root = Open(HKEY_CURRENT_USER, "Test", KEY_READ);
        std::string difference = root ? CheckSample(root.get()) : "no Test key";
        Say(difference.empty() ? "ok" : "mismatch " + difference);
        return 0;
    }
    if (command == "write-keys")
        return WriteKeys(argument(2), number(3));
    if (command == "big-transaction")
        return BigTransaction(number(2));
    if (command == "batches" || command == "paced-batches")
        return Batches(argument(2), number(3), number(4), command == "paced-batches");
    if (command == "count")
        return Count(argument(2));
    return 2;
}
