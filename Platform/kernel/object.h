// The kernel objects that handles refer to.
//
// An Object is shared by every handle that refers to it (std::shared_ptr); a wait holds its own
// reference, so closing a handle while another thread waits on it is safe. The kinds are fixed:
// mutex, event and thread. Wait may be called from any number of threads at once.
#pragma once

#include <memory>

#include "kernel/deadline.h"
#include "base/result.h"

namespace platform::kernel {

enum class ObjectKind { Mutex, Event, Thread };

// How a wait that did not fail ended.
enum class WaitOutcome {
    Signalled,  // the object was signalled (and, for a mutex or an auto-reset event, taken)
    Abandoned,  // a mutex taken over from an owner that ended without releasing it
    TimedOut,
};

class Object : public std::enable_shared_from_this<Object> {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    ObjectKind Kind() const { return kind_; }

    // Waits until the object is signalled or the deadline has passed.
    [[nodiscard]] virtual Result<WaitOutcome> Wait(const Deadline& deadline) = 0;

protected:
    explicit Object(ObjectKind kind) : kind_(kind) {}

private:
    const ObjectKind kind_;
};

}  // namespace platform::kernel
