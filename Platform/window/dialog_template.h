// Reading dialog templates: DLGTEMPLATEEX with DLGITEMTEMPLATEEX items (DIALOGEX) and the older
// DLGTEMPLATE with DLGITEMTEMPLATE items (DIALOG), as the project's resource compiler writes them.
//
// Both are little-endian; strings are UTF-16 with a NUL (turned into UTF-8 here); a menu, class,
// title or item-text field is 0x0000 (none), 0xFFFF and an ordinal, or a string; every item starts
// on a DWORD boundary from the template's start; the font fields are present when the style has
// DS_SETFONT. The template is outside input: every read is bounds-checked and a malformed
// template is refused with ERROR_INVALID_DATA, never read past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/types.h"

namespace platform::window {

// A sz_Or_Ord field.
struct TemplateName {
    uint16_t ordinal = 0;  // non-zero for an ordinal
    std::string text;      // otherwise the name (empty: none)
};

struct DialogItemTemplate {
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    TemplateName windowClass;
    TemplateName text;
};

struct DialogTemplate {
    bool extended = false;
    DWORD exStyle = 0;
    DWORD style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    TemplateName menu;
    TemplateName windowClass;
    std::string title;
    uint16_t pointSize = 0;  // with DS_SETFONT only
    std::string typeface;
    std::vector<DialogItemTemplate> items;
};

constexpr DWORD DS_SETFONT_BIT = 0x40;

[[nodiscard]] Result<DialogTemplate> ParseDialogTemplate(const void* data, size_t size);

// The class name an item's class ordinal stands for ("Button" for 0x80 ...); null for an unknown
// ordinal.
[[nodiscard]] const char* PredefinedClassName(uint16_t ordinal);

}  // namespace platform::window
