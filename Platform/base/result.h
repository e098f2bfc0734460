// Error-or-value results of the platform layer's internal code.
//
// A failure carries the system error code that the public function reports through SetLastError
// (or turns into its own result); helpers return a Result and callers propagate a failure early.
// Results cannot be ignored silently.
#pragma once

#include <cassert>
#include <optional>
#include <utility>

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
        assert(Ok());
        return *value_;
    }
    [[nodiscard]] const T& Value() const
    {
        assert(Ok());
        return *value_;
    }
    [[nodiscard]] T Take()
    {
        assert(Ok());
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

private:
    DWORD error_ = ERROR_SUCCESS;
};

}  // namespace platform
