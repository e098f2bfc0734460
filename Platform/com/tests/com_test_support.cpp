/*
 * Provides shared helpers for the runtime's tests. It runs threads that each sit in a
 * single-threaded apartment of their own, writes registry entries that point a class at an
 * in-process server, and makes private copies of a library so that each copy loads as a separate
 * module. It also keeps a process-wide record of the events the test server reports. The event
 * list, its mutex and the optional hook are file-level state shared by ServerEvents,
 * SetServerEventHook and the exported ComTestServerEvent, which the server may call from any
 * thread.
 */
#include "com_test_support.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/guid_text.h"
#include "registry/registry.h"

// Called by the test server (found at its load time), from whichever thread loads, unloads or
// makes objects.
extern "C" __attribute__((visibility("default"))) void ComTestServerEvent(const char* event, const char* module);

namespace comtest {
namespace {

// One report from the test server, kept in arrival order; ServerEvents compares `module` with the
// exact path string the server passed.
struct ServerEvent {
    std::string event;
    std::string module;
};

std::mutex eventsMutex;
std::vector<ServerEvent> events;
std::function<void(const std::string&)> eventHook;

// Writes the default value of `key` under HKEY_CLASSES_ROOT. A failing ASSERT here returns only
// from this helper, as gtest's fatal assertions do in subroutines, so the calling test goes on.
void SetDefault(const std::string& key, const std::string& value)
{
    ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size())),
              ERROR_SUCCESS)
        << key;
}

}  // namespace

void RunOnNewThread(const std::function<void()>& body)
{
    std::thread thread(body);
    thread.join();
}

StaThread::StaThread(std::function<void()> beforePump)
{
    // The promise belongs to the thread, so that it outlives its own set_value.
    std::promise<std::shared_ptr<platform::com::Apartment>> started;
    auto apartment = started.get_future();
    thread_ = std::thread([started = std::move(started), beforePump = std::move(beforePump)]() mutable {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        started.set_value(platform::com::Apartment::Current());
        if (beforePump)
            beforePump();
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0)
            DispatchMessageA(&message);
        CoUninitialize();
    });
    // Blocks until the thread has called CoInitialize and published its apartment, so Apartment()
    // and ThreadId() work once the constructor returns.
    apartment_ = apartment.get();
}

StaThread::~StaThread()
{
    Stop();
}

void StaThread::Stop()
{
    // After the first Stop the thread is joined, so a later Stop or the destructor does nothing.
    if (!thread_.joinable())
        return;
    (void)apartment_->RunOnApartmentThread([] { PostQuitMessage(0); });
    thread_.join();
}

void Log::Add(std::string entry)
{
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

std::vector<std::string> Log::Entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

void RegisterClass(const CLSID& clsid, const std::string& serverPath, const std::string& progId)
{
    const std::string classKey = "CLSID\\" + GuidToText(clsid);
    SetDefault(classKey + "\\InprocServer32", serverPath);
    if (!progId.empty()) {
        SetDefault(classKey + "\\ProgID", progId);
        SetDefault(progId + "\\CLSID", GuidToText(clsid));
    }
}

std::string CopyLibrary(const std::string& library, const std::string& directoryName)
{
    const char* prefix = std::getenv("FLX_PREFIX");
    // A new directory for every copy, also when a test runs again in the same process.
    static std::atomic<int> copies {0};
    // Example: with FLX_PREFIX unset and directoryName "server", the first call copies into
    // "/tmp/server 1" and the second into "/tmp/server 2"; the copy keeps the library's file name
    // and replaces any file already there.
    const std::filesystem::path directory =
        std::filesystem::path(prefix ? prefix : "/tmp") / (directoryName + " " + std::to_string(++copies));
    std::filesystem::create_directories(directory);
    const std::filesystem::path copy = directory / std::filesystem::path(library).filename();
    std::filesystem::copy_file(library, copy, std::filesystem::copy_options::overwrite_existing);
    return copy.string();
}

std::vector<std::string> ServerEvents(const std::string& modulePath)
{
    std::lock_guard lock(eventsMutex);
    std::vector<std::string> found;
    for (const auto& event : events)
        if (event.module == modulePath)
            found.push_back(event.event);
    return found;
}

void SetServerEventHook(std::function<void(const std::string& event)> hook)
{
    std::lock_guard lock(eventsMutex);
    eventHook = std::move(hook);
}

}  // namespace comtest

void ComTestServerEvent(const char* event, const char* module)
{
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(comtest::eventsMutex);
        comtest::events.push_back({event, module});
        // The hook is copied under the lock, so a SetServerEventHook on another thread cannot
        // change or destroy the function while it runs.
        hook = comtest::eventHook;
    }
    if (hook)
        hook(event);  // outside the lock: the hook may look at the events
}
