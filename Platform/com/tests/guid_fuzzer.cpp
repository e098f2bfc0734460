// Fuzz target: GUID text as callers hand it in. Whatever the input, IIDFromString either accepts
// exactly the braced form - and StringFromGUID2 then gives the same text back, up to letter case -
// or refuses it with E_INVALIDARG and IID_NULL.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "com/com.h"

namespace {

char16_t Upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes as UTF-16 code units, cut at the first NUL as the function sees them.
    std::u16string units(size / 2, u'\0');
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    const std::u16string_view text(units.c_str());

    IID iid = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    const HRESULT result = IIDFromString(units.c_str(), &iid);
    if (result == S_OK) {
        OLECHAR back[kGuidTextLength + 1];
        if (StringFromGUID2(iid, back, kGuidTextLength + 1) != kGuidTextLength + 1 || text.size() != kGuidTextLength)
            std::abort();
        for (size_t i = 0; i < text.size(); ++i)
            if (Upper(text[i]) != back[i])
                std::abort();
    } else if (result != E_INVALIDARG || iid != IID_NULL) {
        std::abort();
    }
    return 0;
}
