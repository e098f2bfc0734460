// A value that can only be reached while its mutex is held.
//
// Guarded<T>::Lock() returns a Locked handle that holds the mutex and gives access to the value;
// code that has no Locked handle cannot name the value. Functions that need the lock take a
// Locked& parameter, which states their locking precondition in their signature. Unlocked() runs
// a function with the mutex released (used around calls out of the area: window procedures and
// the display back end) and takes it again afterwards; anything found under the lock must be
// looked up again after such a call.
#pragma once

#include <cassert>
#include <mutex>
#include <utility>

namespace platform::window {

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
            assert(lock_.owns_lock());
            return value_;
        }
        T& operator*() const
        {
            assert(lock_.owns_lock());
            return *value_;
        }

        // The underlying lock, for condition-variable waits.
        std::unique_lock<std::mutex>& Lock() { return lock_; }

        template <typename Function>
        decltype(auto) Unlocked(Function&& function)
        {
            assert(lock_.owns_lock());
            lock_.unlock();
            struct Relock {
                std::unique_lock<std::mutex>& lock;
                ~Relock() { lock.lock(); }
            } relock{lock_};
            return std::forward<Function>(function)();
        }

    private:
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    [[nodiscard]] Locked Lock() { return Locked(mutex_, value_); }

private:
    std::mutex mutex_;
    T value_;
};

}  // namespace platform::window
