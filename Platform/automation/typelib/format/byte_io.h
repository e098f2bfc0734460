// Little-endian fields of the type-library format: a writer that appends them to a growing block,
// and a cursor that reads them from a checked window of a block.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "base/guid.h"

namespace platform::typelib::format {

class ByteWriter {
public:
    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v)
    {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void U64(uint64_t v)
    {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    void Guid(const GUID& g)
    {
        U32(g.Data1);
        U16(g.Data2);
        U16(g.Data3);
        for (BYTE b : g.Data4)
            U8(b);
    }
    void Bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    void AlignTo4()
    {
        while (bytes_.size() % 4)
            U8(0);
    }
    // Overwrites a 32-bit field written earlier (offsets known only later).
    void PatchU32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    [[nodiscard]] size_t Size() const { return bytes_.size(); }
    [[nodiscard]] std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

// Reads fields from a record whose extent the caller has checked against the block: the cursor
// never leaves its window (an over-read yields zeros and marks the cursor bad, which a caller's
// bounds check makes impossible in the first place).
class ByteCursor {
public:
    explicit ByteCursor(std::span<const uint8_t> window) : window_(window) {}

    uint8_t U8() { return pos_ < window_.size() ? window_[pos_++] : Fail(1); }
    uint16_t U16()
    {
        uint16_t lo = U8();
        return static_cast<uint16_t>(lo | (U8() << 8));
    }
    uint32_t U32()
    {
        uint32_t lo = U16();
        return lo | (static_cast<uint32_t>(U16()) << 16);
    }
    uint64_t U64()
    {
        uint64_t lo = U32();
        return lo | (static_cast<uint64_t>(U32()) << 32);
    }
    GUID Guid()
    {
        GUID g {};
        g.Data1 = U32();
        g.Data2 = U16();
        g.Data3 = U16();
        for (BYTE& b : g.Data4)
            b = U8();
        return g;
    }

    [[nodiscard]] bool Ok() const { return ok_; }

private:
    uint8_t Fail(size_t)
    {
        ok_ = false;
        return 0;
    }

    std::span<const uint8_t> window_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace platform::typelib::format
