// A value or the system error code that explains its absence.
#pragma once

#include <cassert>
#include <optional>
#include <utility>

#include "base/types.h"

namespace platform::window {

struct Failure {
    DWORD error;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : error_(failure.error) {}

    [[nodiscard]] bool Ok() const { return value_.has_value(); }
    [[nodiscard]] const T& Value() const
    {
        assert(Ok());
        return *value_;
    }
    [[nodiscard]] DWORD Error() const { return error_; }

private:
    std::optional<T> value_;
    DWORD error_ = 0;
};

}  // namespace platform::window
