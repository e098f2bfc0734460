// A value reachable only while its lock is held.
//
// With() locks, hands the value to the function and unlocks when the function returns, so code
// that touches the value without the lock does not compile. The function must not call back into
// With() of the same object.
#pragma once

#include <mutex>
#include <utility>

namespace platform::kernel {

template <class T>
class Guarded {
public:
    template <class... Args>
    explicit Guarded(Args&&... args) : m_value(std::forward<Args>(args)...)
    {
    }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    template <class F>
    decltype(auto) With(F&& function)
    {
        std::lock_guard lock(m_lock);
        return std::forward<F>(function)(m_value);
    }

    template <class F>
    decltype(auto) With(F&& function) const
    {
        std::lock_guard lock(m_lock);
        return std::forward<F>(function)(m_value);
    }

private:
    mutable std::mutex m_lock;
    T m_value;
};

}  // namespace platform::kernel
