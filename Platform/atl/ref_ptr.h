// RefPtr<T>: one counted reference to a component interface, released when it goes out of scope.
//
// Constructing from a raw pointer adds a reference; Adopt() takes over one the caller already
// owns (a pointer returned through an out parameter). Put() empties the pointer and hands out its
// address for an out parameter. A RefPtr is used by one thread at a time, like any value.
#pragma once

#include <cstddef>
#include <utility>

#include "base/unknown.h"

namespace platform::atl {

template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    explicit RefPtr(T* pointer) : pointer_(pointer)
    {
        if (pointer_)
            pointer_->AddRef();
    }
    RefPtr(const RefPtr& other) : RefPtr(other.pointer_) {}
    RefPtr(RefPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    RefPtr& operator=(RefPtr other) noexcept
    {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~RefPtr() { Reset(); }

    // Takes over a reference the caller owns.
    [[nodiscard]] static RefPtr Adopt(T* pointer)
    {
        RefPtr result;
        result.pointer_ = pointer;
        return result;
    }

    T* Get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    void Reset()
    {
        if (T* pointer = std::exchange(pointer_, nullptr))
            pointer->Release();
    }
    // Gives up the reference without releasing it.
    [[nodiscard]] T* Detach() { return std::exchange(pointer_, nullptr); }
    // For an out parameter: releases the current reference and gives the slot's address.
    T** Put()
    {
        Reset();
        return &pointer_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

private:
    T* pointer_ = nullptr;
};

}  // namespace platform::atl
