// String tables as the platform stores them: strings are grouped in blocks of 16 by id (block
// name id / 16 + 1, type RT_STRING 6), one block resource per language; a block holds each of its
// 16 strings as a 16-bit length in UTF-16 code units and the text without a NUL (an absent
// string is length 0).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "resource.h"

namespace flx::rc {

class StringTable {
public:
    // Throws when the id is taken in that language or the text is longer than 65535 units.
    void Add(uint16_t language, uint16_t id, std::u16string text, const Location& where);
    // One resource per block that holds a string.
    [[nodiscard]] std::vector<Resource> Blocks() const;

private:
    struct Entry {
        std::u16string text;
        Location where;
    };
    std::map<std::pair<uint16_t, uint16_t>, Entry> strings_;  // by (language, id)
};

}  // namespace flx::rc
