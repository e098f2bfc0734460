// A compiled resource, as the script parser produces it and the blob writer stores it, and the
// little-endian byte writer that the resource formats are built with.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "diagnostics.h"

namespace flx::rc {

// A resource type or name: an integer id or a UTF-16 name. Integer ids sort before names.
struct ResourceId {
    bool isName = false;
    uint16_t id = 0;
    std::u16string name;

    friend std::strong_ordering operator<=>(const ResourceId& a, const ResourceId& b)
    {
        if (a.isName != b.isName)
            return a.isName ? std::strong_ordering::greater : std::strong_ordering::less;
        if (!a.isName)
            return a.id <=> b.id;
        return a.name.compare(b.name) <=> 0;
    }
    friend bool operator==(const ResourceId&, const ResourceId&) = default;
};

struct Resource {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    std::vector<uint8_t> data;
    Location where;  // the statement that made it, for error messages
};

inline constexpr uint16_t kTypeDialog = 5;
inline constexpr uint16_t kTypeString = 6;
inline constexpr uint16_t kTypeRcData = 10;
inline constexpr uint16_t kTypeManifest = 24;

class ByteWriter {
public:
    void Byte(uint8_t value) { bytes_.push_back(value); }
    void Word(uint16_t value)
    {
        Byte(static_cast<uint8_t>(value));
        Byte(static_cast<uint8_t>(value >> 8));
    }
    void Dword(uint32_t value)
    {
        Word(static_cast<uint16_t>(value));
        Word(static_cast<uint16_t>(value >> 16));
    }
    // UTF-16 text followed by a NUL.
    void TextWithNul(const std::u16string& text)
    {
        for (char16_t unit : text)
            Word(unit);
        Word(0);
    }
    void Bytes(const std::vector<uint8_t>& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
    void AlignTo(size_t alignment)
    {
        while (bytes_.size() % alignment != 0)
            Byte(0);
    }
    void PutDword(size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes_[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    size_t Size() const { return bytes_.size(); }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace flx::rc
