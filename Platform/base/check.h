// Contract checks that stay on in every build.
//
// FLX_CHECK(condition) states a contract of the code around it (a precondition a header
// promises, an invariant the code relies on). When the condition is false the process prints
// "file:line: check failed: condition" to standard error and aborts: a broken contract is a bug,
// and going on would turn it into corrupted state somewhere else. The check is on in release,
// sanitizer and fuzzing builds alike; it costs one predictable branch.
//
// FLX_CHECK_MSG(condition, message) adds a sentence that says what went wrong in the caller's
// terms ("single-threaded object used from another thread").
//
// FLX_DCHECK(condition) is the debug-only form, for the few checks on hot paths whose cost a
// benchmark can measure (per pixel, per row). It compiles to nothing under NDEBUG, yet the
// condition is still parsed, so it cannot rot.
//
// Production code uses these rather than the C library's assertion macro, which NDEBUG removes from
// the builds CI runs.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace platform {

// Inline so that the build tools and static libraries that do not link the platform library
// report the same way; kept out of line at every call site (cold, noinline).
[[noreturn]] __attribute__((cold, noinline)) inline void CheckFailed(const char* file, int line, const char* condition,
                                                                     const char* message)
{
    if (message)
        std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", file, line, condition, message);
    else
        std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace platform

#define FLX_CHECK(condition)                                                                                           \
    (__builtin_expect(static_cast<bool>(condition), 1)                                                                 \
         ? static_cast<void>(0)                                                                                        \
         : ::platform::CheckFailed(__FILE__, __LINE__, #condition, nullptr))

#define FLX_CHECK_MSG(condition, message)                                                                              \
    (__builtin_expect(static_cast<bool>(condition), 1)                                                                 \
         ? static_cast<void>(0)                                                                                        \
         : ::platform::CheckFailed(__FILE__, __LINE__, #condition, message))

#ifdef NDEBUG
#define FLX_DCHECK(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#else
#define FLX_DCHECK(condition) FLX_CHECK(condition)
#endif
