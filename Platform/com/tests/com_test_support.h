// Shared helpers of the runtime's tests: apartment threads, server registration, the test
// server's event log.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/apartment.h"
#include "com/com.h"
#include "com/scoped_apartment.h"
#include "window/window.h"

namespace comtest {

using platform::GuidToText;

// Runs `body` on a new thread and waits for it to end.
void RunOnNewThread(const std::function<void()>& body);

// A thread in a single-threaded apartment of its own. Before pumping messages it runs `beforePump`
// (a test blocks it there to keep the apartment busy); it pumps until Stop(), then leaves the
// apartment and ends.
class StaThread {
public:
    explicit StaThread(std::function<void()> beforePump = {});
    StaThread(const StaThread&) = delete;
    StaThread& operator=(const StaThread&) = delete;
    ~StaThread();

    [[nodiscard]] const std::shared_ptr<platform::com::Apartment>& Apartment() const { return apartment_; }
    [[nodiscard]] DWORD ThreadId() const { return apartment_->ThreadId(); }
    // Ends the pump (through a call on the thread), then waits for the thread.
    void Stop();

private:
    std::shared_ptr<platform::com::Apartment> apartment_;
    std::thread thread_;
};

// A one-time signal between threads.
class Signal {
public:
    void Set() { promise_.set_value(); }
    void Wait() { future_.wait(); }
    // Whether the signal came within `timeout`.
    [[nodiscard]] bool WaitFor(std::chrono::milliseconds timeout)
    {
        return future_.wait_for(timeout) == std::future_status::ready;
    }

private:
    std::promise<void> promise_;
    std::shared_future<void> future_ = promise_.get_future().share();
};

// An ordered record of what happened, written from any thread.
class Log {
public:
    void Add(std::string entry);
    [[nodiscard]] std::vector<std::string> Entries() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

using platform::com::ScopedApartment;

// Registry entries of an in-process server class under HKEY_CLASSES_ROOT.
void RegisterClass(const CLSID& clsid, const std::string& serverPath, const std::string& progId = {});
// Copies a built library into a new directory (named `directoryName` and a number) below the
// test's platform prefix, so that each copy is a module instance of its own; `directoryName` may
// hold any characters but '/'.
[[nodiscard]] std::string CopyLibrary(const std::string& library, const std::string& directoryName);

// The test server's events ("attach", "detach", "create", "destroy") for one module path.
[[nodiscard]] std::vector<std::string> ServerEvents(const std::string& modulePath);
// Runs `hook` with each event of the test server after it is recorded, on the thread that
// reports it (for "destroy": inside the module, after the object gave up its module lock); an
// empty function removes it.
void SetServerEventHook(std::function<void(const std::string& event)> hook);

}  // namespace comtest
