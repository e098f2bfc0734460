// Error-or-value results of the kernel area's internal code.
//
// A failure carries the platform error code that the public function reports through
// SetLastError; helpers return a Result and callers propagate a failure early. Results cannot be
// ignored silently.
#pragma once

#include <optional>
#include <utility>

#include "base/errors.h"

namespace platform::kernel {

// A failed operation and the platform error code that describes it.
struct Failure {
    DWORD error;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_error(failure.error) {}

    bool Ok() const { return m_value.has_value(); }
    DWORD Error() const { return m_error; }
    T& Value() { return *m_value; }
    const T& Value() const { return *m_value; }
    T Take() { return std::move(*m_value); }

private:
    std::optional<T> m_value;
    DWORD m_error = ERROR_SUCCESS;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_error(failure.error) {}

    bool Ok() const { return m_error == ERROR_SUCCESS; }
    DWORD Error() const { return m_error; }

private:
    DWORD m_error = ERROR_SUCCESS;
};

}  // namespace platform::kernel
