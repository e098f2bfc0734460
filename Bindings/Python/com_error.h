// framelynx.ComError: a failing status code as a Python exception, with the code's name and
// sentence from the platform's list of result codes, the error object's description when the
// component left one, and the position of the refused argument in the Python call.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>

#include "base/types.h"

namespace framelynx::python {

struct ErrorDetails {
    std::optional<std::string> description;
    std::optional<std::string> source;
    std::optional<size_t> argument;  // 0-based position among the arguments of the Python call
    std::string member;              // the member called, for the message
};

// The details of a failure of `member`.
[[nodiscard]] inline ErrorDetails About(std::string member, std::optional<size_t> argument = std::nullopt,
                                        std::optional<std::string> description = std::nullopt)
{
    ErrorDetails details;
    details.member = std::move(member);
    details.argument = argument;
    details.description = std::move(description);
    return details;
}

// Defines framelynx.ComError in `module`.
void DefineComError(pybind11::module_& module);

// Raises ComError: throws pybind11::error_already_set.
[[noreturn]] void ThrowComError(HRESULT code, const ErrorDetails& details = {});

}  // namespace framelynx::python
