#include "kernel/mutex_state.h"

#include <cerrno>

#include "kernel/system.h"

#if defined(__SANITIZE_THREAD__)
#define FLX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FLX_THREAD_SANITIZER 1
#endif
#endif

#ifdef FLX_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace platform::kernel {

namespace {

// pthread_mutex_clocklock. ThreadSanitizer (of this toolchain) has no interceptor for it, so in
// such a build the acquisition is announced to it by hand; otherwise it would not know that the
// mutex is held and would report the later unlock and the data the mutex guards.
int ClockLock(pthread_mutex_t* mutex, const timespec& deadline)
{
#ifdef FLX_THREAD_SANITIZER
    __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
    int rc = ::pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
    bool held = rc == 0 || rc == EOWNERDEAD;
    __tsan_mutex_post_lock(mutex, held ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed,
                           0);
    return rc;
#else
    return ::pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
#endif
}

}  // namespace

Result<void> MutexState::Initialize(Sharing sharing)
{
    abandoned_ = 0;
    pthread_mutexattr_t attributes;
    if (int rc = ::pthread_mutexattr_init(&attributes); rc != 0)
        return Failure {sys::ErrorFromErrno(rc)};
    int rc = ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    if (rc == 0)
        rc = ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    if (rc == 0)
        rc = ::pthread_mutexattr_setpshared(&attributes, sharing == Sharing::AllProcesses ? PTHREAD_PROCESS_SHARED
                                                                                          : PTHREAD_PROCESS_PRIVATE);
    if (rc == 0)
        rc = ::pthread_mutex_init(&mutex_, &attributes);
    ::pthread_mutexattr_destroy(&attributes);
    if (rc != 0)
        return Failure {sys::ErrorFromErrno(rc)};
    return {};
}

void MutexState::Destroy()
{
    ::pthread_mutex_destroy(&mutex_);
}

Result<LockOutcome> MutexState::Lock(const Deadline& deadline)
{
    int rc;
    if (deadline.IsInfinite())
        rc = ::pthread_mutex_lock(&mutex_);
    else if (deadline.IsImmediate())
        rc = ::pthread_mutex_trylock(&mutex_);
    else
        rc = ClockLock(&mutex_, *deadline.At());

    switch (rc) {
    case 0:
        break;
    case EOWNERDEAD:
        // The owner died holding it; the state it guarded is the caller's to check, as the
        // platform's WAIT_ABANDONED says.
        ::pthread_mutex_consistent(&mutex_);
        abandoned_ = 0;
        return LockOutcome::Abandoned;
    case EBUSY:
    case ETIMEDOUT:
        return LockOutcome::TimedOut;
    default:
        return Failure {sys::ErrorFromErrno(rc)};
    }
    if (abandoned_ != 0) {
        abandoned_ = 0;
        return LockOutcome::Abandoned;
    }
    return LockOutcome::Acquired;
}

void MutexState::Unlock()
{
    // Fails only when the caller is not the owner, which the Mutex object rules out beforehand.
    [[maybe_unused]] int rc = ::pthread_mutex_unlock(&mutex_);
}

}  // namespace platform::kernel
