// GetTickCount, GetTickCount64, Sleep.
#include "kernel/tick_count.h"

#include "base/settings.h"
#include "kernel/deadline.h"
#include "kernel/kernel.h"
#include "kernel/system.h"

namespace platform::kernel {

namespace {

DWORD TickBias()
{
    // This static is initialized once, at the first call. A missing or unparsable setting gives a
    // bias of 0.
    static const DWORD bias = [] {
        auto setting = platform::Setting("FLX_TICK_BIAS");
        return setting ? ParseTickBias(*setting).value_or(0) : 0;
    }();
    return bias;
}

}  // namespace

std::optional<DWORD> ParseTickBias(std::string_view text)
{
    bool negative = false;
    unsigned base = 10;
    // The hex prefix and the minus sign exclude each other: in "-0x10" the 'x' is not a digit, so
    // that text is rejected.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.starts_with('-')) {
        negative = true;
        text.remove_prefix(1);
    }
    // A bare prefix such as "0x" or "-" leaves nothing to parse and is rejected.
    if (text.empty())
        return std::nullopt;
    // Accumulating in 32 bits is the same as reducing the whole number modulo 2^32.
    DWORD value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * base + digit;
    }
    // Negation is modulo 2^32: "-1" gives 4294967295 and "0x10" gives 16.
    return negative ? 0u - value : value;
}

}  // namespace platform::kernel

using namespace platform;
using namespace platform::kernel;

ULONGLONG GetTickCount64()
{
    // CLOCK_BOOTTIME: since system start, time spent suspended included, never stepped.
    timespec now = sys::BootTimeNow();
    // For example, 5 s and 250000000 ns give 5250 ms.
    return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1'000'000u;
}

DWORD GetTickCount()
{
    // Both the truncation and the addition wrap modulo 2^32. With a bias of 4294967295, a count of
    // 1 reads as 0.
    return static_cast<DWORD>(GetTickCount64()) + TickBias();
}

void Sleep(DWORD milliseconds)
{
    // A zero wait only yields the processor.
    if (milliseconds == 0) {
        sys::Yield();
        return;
    }
    if (milliseconds == INFINITE) {
        // An infinite sleep repeats finite sleeps forever, so the call never returns.
        for (;;)
            sys::SleepUntil(AddMilliseconds(sys::MonotonicNow(), 0x7FFFFFFF));
    }
    sys::SleepUntil(AddMilliseconds(sys::MonotonicNow(), milliseconds));
}
