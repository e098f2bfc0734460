// Dialog templates in the platform's binary formats: DLGTEMPLATEEX with DLGITEMTEMPLATEEX items
// (DIALOGEX), and the older DLGTEMPLATE with DLGITEMTEMPLATE items (DIALOG).
//
// Both are little-endian. Strings are UTF-16 with a NUL; a menu, class or title field is a
// sz_Or_Ord: 0x0000 for none, 0xFFFF and a 16-bit ordinal, or a string. Every item starts on a
// DWORD boundary from the template's start. The font fields are present exactly when the style has
// DS_SETFONT.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flx::rc {

struct NameOrOrdinal {
    enum class Kind { None, Ordinal, Name };
    Kind kind = Kind::None;
    uint16_t ordinal = 0;
    std::u16string name;
};

// Predefined control classes, written as atoms.
inline constexpr uint16_t kButtonClass = 0x0080;
inline constexpr uint16_t kEditClass = 0x0081;
inline constexpr uint16_t kStaticClass = 0x0082;
inline constexpr uint16_t kListBoxClass = 0x0083;
inline constexpr uint16_t kScrollBarClass = 0x0084;
inline constexpr uint16_t kComboBoxClass = 0x0085;

inline constexpr uint32_t kDsSetFont = 0x40;

struct DialogControl {
    uint32_t helpId = 0;
    uint32_t exStyle = 0;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t id = 0;  // a WORD in the old format
    NameOrOrdinal windowClass;
    NameOrOrdinal text;
};

struct Dialog {
    bool extended = true;
    uint32_t helpId = 0;  // extended only
    uint32_t exStyle = 0;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;
    std::u16string title;
    uint16_t pointSize = 0;  // font, written when style has DS_SETFONT
    uint16_t weight = 0;     // extended only
    uint8_t italic = 0;      // extended only
    uint8_t charset = 0;     // extended only
    std::u16string typeface;
    std::vector<DialogControl> controls;
};

[[nodiscard]] std::vector<uint8_t> DialogTemplateBytes(const Dialog& dialog);

}  // namespace flx::rc
