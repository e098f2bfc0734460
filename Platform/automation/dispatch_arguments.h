// Building the arguments of a late-bound call (IDispatch::Invoke): VARIANTs made from a value or a
// reference, held in declared order and handed over last-first as DISPPARAMS wants them, and a
// VARIANT that clears itself, for results.
//
// Header-only value types for one thread. What the VARIANTs own (strings, arrays, interfaces) is
// freed with them; references free nothing of what they point to.
#pragma once

#include <initializer_list>
#include <iterator>
#include <vector>

#include "automation/dispatch.h"
#include "automation/variant.h"

namespace platform::automation {

// A VARIANT that clears itself when it goes out of scope.
class ScopedVariant {
public:
    ScopedVariant() { VariantInit(&value_); }
    ~ScopedVariant() { static_cast<void>(VariantClear(&value_)); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;

    VARIANT* get() { return &value_; }
    VARIANT& operator*() { return value_; }
    VARIANT* operator->() { return &value_; }
    // Gives the value up to the caller, leaving this VT_EMPTY.
    [[nodiscard]] VARIANT Release()
    {
        VARIANT value = value_;
        VariantInit(&value_);
        return value;
    }

private:
    VARIANT value_;
};

// A VARIANT of `type` holding `content` in `Field` (VariantHolding<&VARIANT::lVal>(VT_I4, 5)); the
// rest of its value is zero.
template <auto Field, class Content>
[[nodiscard]] VARIANT VariantHolding(VARTYPE type, Content content)
{
    VARIANT value {};
    value.vt = type;
    value.*Field = content;
    return value;
}

// The arguments of one call, given in declared order. DISPPARAMS holds them the other way round:
// declared parameter i of n is at position n - 1 - i.
class DispatchArguments {
public:
    DispatchArguments(std::initializer_list<VARIANT> declared) : items_(std::rbegin(declared), std::rend(declared)) {}
    // Takes over the VARIANTs of `declared`, as a call builds them at run time.
    explicit DispatchArguments(const std::vector<VARIANT>& declared) : items_(declared.rbegin(), declared.rend()) {}
    DispatchArguments(const DispatchArguments&) = delete;
    DispatchArguments& operator=(const DispatchArguments&) = delete;
    ~DispatchArguments()
    {
        for (VARIANT& item : items_)
            static_cast<void>(VariantClear(&item));
    }

    VARIANT& At(UINT position) { return items_[position]; }
    VARIANT* Data() { return items_.data(); }
    UINT Count() const { return static_cast<UINT>(items_.size()); }
    // All of them by position, none named.
    DISPPARAMS Params() { return {Data(), nullptr, Count(), 0}; }

private:
    std::vector<VARIANT> items_;
};

}  // namespace platform::automation
