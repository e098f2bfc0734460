// Error-or-value results of the platform layer's internal code.
//
// A failure carries the system error code that the public function reports through SetLastError
// (or turns into its own result); helpers return a Result and callers propagate a failure early.
// Results cannot be ignored silently. Reading the value of a failure is a contract violation
// (checked in every build).
//
// FLX_TRY(expression) propagates: it evaluates a Result, returns its Failure from the enclosing
// function when it failed, and otherwise yields the value (nothing for Result<void>):
//
//     Result<Mapping> Map(const char* name)
//     {
//         int descriptor = FLX_TRY(Open(name));   // returns Failure{error} on failure
//         FLX_TRY(Truncate(descriptor, kSize));   // Result<void>
//         ...
//     }
//
// The enclosing function must return a Result (of any type). The macro uses a statement
// expression, which GCC and Clang both accept.
#pragma once

#include <optional>
#include <utility>

#include "base/check.h"
#include "base/errors.h"

namespace platform {

// A failed operation and the system error code that describes it.
struct Failure {
    DWORD error;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : error_(failure.error) {}

    [[nodiscard]] bool Ok() const { return value_.has_value(); }
    [[nodiscard]] DWORD Error() const { return error_; }
    [[nodiscard]] T& Value()
    {
        FLX_CHECK_MSG(Ok(), "value of a failed Result");
        return *value_;
    }
    [[nodiscard]] const T& Value() const
    {
        FLX_CHECK_MSG(Ok(), "value of a failed Result");
        return *value_;
    }
    [[nodiscard]] T Take()
    {
        FLX_CHECK_MSG(Ok(), "value of a failed Result");
        return std::move(*value_);
    }

private:
    std::optional<T> value_;
    DWORD error_ = ERROR_SUCCESS;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : error_(failure.error) {}

    [[nodiscard]] bool Ok() const { return error_ == ERROR_SUCCESS; }
    [[nodiscard]] DWORD Error() const { return error_; }
    // Nothing to take; lets FLX_TRY treat every Result alike.
    void Take() const { FLX_CHECK_MSG(Ok(), "value of a failed Result"); }

private:
    DWORD error_ = ERROR_SUCCESS;
};

}  // namespace platform

#define FLX_TRY(expression)                                                                                            \
    ({                                                                                                                 \
        auto&& flx_try_result_ = (expression);                                                                         \
        if (!flx_try_result_.Ok())                                                                                     \
            return ::platform::Failure {flx_try_result_.Error()};                                                      \
        flx_try_result_.Take();                                                                                        \
    })
