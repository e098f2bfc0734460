// Writing a DLGTEMPLATE in memory, for the platform's own dialogs (message boxes, the capture
// drivers' source dialogs) shown with DialogBoxIndirectParamA.
//
// The layout is the one dialog_template.h reads: little-endian words, UTF-16 strings with a NUL,
// every item on a DWORD boundary, the font fields because the style always has DS_SETFONT. The
// dialog sits at (0, 0) of its owner's screen with no menu and the dialog class; items are
// created visible child windows of a predefined class. Texts are UTF-8.
//
// A value type used on one thread; Data() stays valid until the writer changes or goes away.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "window/dialogs.h"

namespace platform::window {

// The predefined control classes an item names by ordinal.
enum class ControlClass : uint16_t {
    Button = 0x0080,
    Edit = 0x0081,
    Static = 0x0082,
    ComboBox = 0x0085,
};

// The layout the platform's own dialogs share, in dialog units (4 per average character across, 8
// per line down): the margin around the content, the push buttons and the space between them, and
// the id of a label no one addresses.
inline constexpr int kDialogMargin = 7;
inline constexpr int kPushButtonWidth = 50;
inline constexpr int kPushButtonHeight = 14;
inline constexpr int kPushButtonGap = 4;
inline constexpr WORD kUnaddressedId = 0xFFFF;

class PLATFORM_EXPORT DialogTemplateWriter {
public:
    // The dialog's style (DS_SETFONT is added), its size in dialog units, its caption, and its font.
    DialogTemplateWriter(DWORD style, int cx, int cy, std::string_view caption, uint16_t pointSize = 8,
                         std::string_view typeface = "MS Shell Dlg");

    // A control: style (WS_CHILD and WS_VISIBLE are added), place and size in dialog units, id.
    void Item(DWORD style, int x, int y, int cx, int cy, WORD id, ControlClass control, std::string_view text);
    // A control of a class named by its name (a common control such as TRACKBAR_CLASSA).
    void Item(DWORD style, int x, int y, int cx, int cy, WORD id, std::string_view className, std::string_view text);

    // The template, DWORD-aligned as templates are read in place.
    [[nodiscard]] const DLGTEMPLATE* Data();

private:
    void ItemStart(DWORD style, int x, int y, int cx, int cy, WORD id);
    void ItemEnd(std::string_view text);
    void Word(uint16_t value);
    void Dword(DWORD value);
    void Text(std::string_view text);
    void Align();

    std::vector<unsigned char> bytes_;
    uint16_t items_ = 0;
    std::vector<DWORD> aligned_;
};

}  // namespace platform::window
