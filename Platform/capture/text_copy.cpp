/*
 * Truncating copy: with bytes 5 and text "abcdefg", buffer gets "abcd" and buffer[4] gets the NUL.
 */
#include "capture/text_copy.h"

#include <algorithm>
#include <cstring>

namespace platform::capture {

bool CopyTextCut(std::string_view text, char* buffer, size_t bytes)
{
    if (!buffer || bytes == 0)
        return false;
    const size_t count = std::min(text.size(), bytes - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return true;
}

}  // namespace platform::capture
