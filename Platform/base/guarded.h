// A value that can only be reached while its mutex is held.
//
// Lock() returns a Locked handle that holds the mutex and gives access to the value; code without
// a Locked handle cannot name the value. Functions that need the lock take a Locked& parameter,
// which states their locking precondition in their signature. Locked::Unlocked() runs a function
// with the mutex released (around calls out of an area: window procedures, a display back end)
// and takes it again afterwards; anything found under the lock must be looked up again after such
// a call. With() is the short form for one function run under the lock; it must not call back
// into the same object.
#pragma once

#include "base/check.h"
#include <mutex>
#include <utility>

namespace platform {

template <typename T>
class Guarded {
public:
    class Locked {
    public:
        Locked(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

        T* operator->() const
        {
            FLX_CHECK(lock_.owns_lock());
            return value_;
        }
        T& operator*() const
        {
            FLX_CHECK(lock_.owns_lock());
            return *value_;
        }

        // The underlying lock, for condition-variable waits.
        std::unique_lock<std::mutex>& Lock() { return lock_; }

        template <typename Function>
        decltype(auto) Unlocked(Function&& function)
        {
            FLX_CHECK(lock_.owns_lock());
            lock_.unlock();
            struct Relock {
                std::unique_lock<std::mutex>& lock;
                ~Relock() { lock.lock(); }
            } relock {lock_};
            return std::forward<Function>(function)();
        }

    private:
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    template <typename... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...)
    {
    }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    [[nodiscard]] Locked Lock() { return Locked(mutex_, value_); }

    template <typename Function>
    decltype(auto) With(Function&& function)
    {
        std::lock_guard lock(mutex_);
        return std::forward<Function>(function)(value_);
    }

    template <typename Function>
    decltype(auto) With(Function&& function) const
    {
        std::lock_guard lock(mutex_);
        return std::forward<Function>(function)(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_;
};

}  // namespace platform
