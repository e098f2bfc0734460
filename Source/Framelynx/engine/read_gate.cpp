#include "engine/read_gate.h"

#include <chrono>
#include <thread>

namespace framelynx {

bool ReadGate::Enter()
{
    readers_.fetch_add(1);
    if (open_.load())
        return true;
    readers_.fetch_sub(1);
    return false;
}

void ReadGate::Leave()
{
    readers_.fetch_sub(1);
}

void ReadGate::Open()
{
    open_.store(true);
}

void ReadGate::Shut()
{
    open_.store(false);
    // A reader may be waiting up to its lock time-out inside; sleep rather than spin.
    while (readers_.load() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace framelynx
