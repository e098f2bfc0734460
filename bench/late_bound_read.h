// Frames read late-bound, as a script host reads them: GetCurrentArray(Index, Time, Image) through
// Invoke with all three arguments by reference.
#pragma once

#include <benchmark/benchmark.h>

#include "automation/dispatch_arguments.h"

namespace bench {

inline platform::automation::DispatchArguments GetCurrentArrayArguments(LONG& index, LONG& time, SAFEARRAY*& image)
{
    using platform::automation::VariantHolding;
    return {VariantHolding<&VARIANT::plVal>(VT_BYREF | VT_I4, &index),
            VariantHolding<&VARIANT::plVal>(VT_BYREF | VT_I4, &time),
            VariantHolding<&VARIANT::pparray>(VT_BYREF | VT_ARRAY | VT_UI1, &image)};
}

// Reads a frame into `image` through Invoke for every iteration of `state`; the reads that failed
// are the counter "failed_reads".
inline void ReadLateBound(benchmark::State& state, IDispatch* object, DISPID getCurrentArray, SAFEARRAY*& image)
{
    LONG index = 0;
    LONG time = 0;
    auto arguments = GetCurrentArrayArguments(index, time, image);
    DISPPARAMS params = arguments.Params();
    platform::automation::ScopedVariant result;
    LONG failed = 0;
    for (auto _ : state) {
        index = 0;
        object->Invoke(getCurrentArray, IID_NULL, 0, DISPATCH_METHOD, &params, result.get(), nullptr, nullptr);
        failed += result->lVal;
    }
    state.counters["failed_reads"] = failed;
}

}  // namespace bench
