// Helpers for the type-library tests: owning holders for interface pointers and BSTRs, text
// conversions, the sample library (compiled from the IDL compiler's golden IDL at build time),
// and a walk over everything a host may ask of a library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/typelib/typelib.h"

namespace typelib_test {

// Releases the interface it holds.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept
    {
        if (this != &other) {
            Reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ~Ref() { Reset(); }

    void Reset()
    {
        if (p_)
            p_->Release();
        p_ = nullptr;
    }
    T** put()
    {
        Reset();
        return &p_;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Frees the BSTR it holds.
class Bstr {
public:
    Bstr() = default;
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(b_); }
    BSTR* put()
    {
        SysFreeString(b_);
        b_ = nullptr;
        return &b_;
    }
    BSTR get() const { return b_; }

private:
    BSTR b_ = nullptr;
};

std::u16string U16(std::string_view text);
// A BSTR's text as UTF-8; "(null)" for a null BSTR.
std::string Text(BSTR text);

extern const char* const kSampleTlbPath;
std::vector<uint8_t> ReadBytes(const std::string& path);
// The sample library loaded from its .tlb file, without registration.
Ref<ITypeLib> LoadSample();

// Asks a library for everything a host may ask (attributes, descriptions, names, documentation,
// implemented types and the types they refer to) and releases it all again; the number of
// requests that succeeded.
size_t BrowseEverything(ITypeLib* library);

}  // namespace typelib_test
