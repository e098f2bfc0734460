// Helpers shared by the kernel tests.
#pragma once

#include <memory>
#include <type_traits>

#include "kernel/kernel.h"

namespace kernel_test {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
// A handle closed when it goes out of scope.
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

}  // namespace kernel_test
