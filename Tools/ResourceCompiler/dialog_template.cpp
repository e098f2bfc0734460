/*
 * Serializes a Dialog into the old or the extended template layout. The header's field order
 * depends on the format, and the font block follows only when the style asks for it. Each control
 * is then written aligned to four bytes, with its class, its text and an empty creation-data
 * count.
 */
#include "dialog_template.h"

#include "resource.h"

namespace flx::rc {

namespace {

constexpr uint16_t kExtendedVersion = 1;
constexpr uint16_t kExtendedSignature = 0xFFFF;
constexpr uint16_t kOrdinalMarker = 0xFFFF;

void WriteNameOrOrdinal(ByteWriter& out, const NameOrOrdinal& field)
{
    switch (field.kind) {
    case NameOrOrdinal::Kind::None:
        out.Word(0);
        break;
    case NameOrOrdinal::Kind::Ordinal:
        out.Word(kOrdinalMarker);
        out.Word(field.ordinal);
        break;
    case NameOrOrdinal::Kind::Name:
        out.TextWithNul(field.name);
        break;
    }
}

void WriteRectangle(ByteWriter& out, int16_t x, int16_t y, int16_t cx, int16_t cy)
{
    // Signed coordinates are written as 16-bit two's complement, so -1 becomes 0xFFFF.
    for (int16_t value : {x, y, cx, cy})
        out.Word(static_cast<uint16_t>(value));
}

}  // namespace

std::vector<uint8_t> DialogTemplateBytes(const Dialog& dialog)
{
    ByteWriter out;
    // The extended header opens with version 1 and the 0xFFFF signature, and puts exStyle before
    // style; the old header puts style first.
    if (dialog.extended) {
        out.Word(kExtendedVersion);
        out.Word(kExtendedSignature);
        out.Dword(dialog.helpId);
        out.Dword(dialog.exStyle);
        out.Dword(dialog.style);
    } else {
        out.Dword(dialog.style);
        out.Dword(dialog.exStyle);
    }
    out.Word(static_cast<uint16_t>(dialog.controls.size()));
    WriteRectangle(out, dialog.x, dialog.y, dialog.cx, dialog.cy);
    WriteNameOrOrdinal(out, dialog.menu);
    WriteNameOrOrdinal(out, dialog.windowClass);
    out.TextWithNul(dialog.title);
    if ((dialog.style & kDsSetFont) != 0) {
        out.Word(dialog.pointSize);
        if (dialog.extended) {
            out.Word(dialog.weight);
            out.Byte(dialog.italic);
            out.Byte(dialog.charset);
        }
        out.TextWithNul(dialog.typeface);
    }

    for (const DialogControl& control : dialog.controls) {
        // The header and the previous control end in variable-length strings, so padding may be
        // needed before any control, the first included.
        out.AlignTo(4);
        if (dialog.extended) {
            out.Dword(control.helpId);
            out.Dword(control.exStyle);
            out.Dword(control.style);
            WriteRectangle(out, control.x, control.y, control.cx, control.cy);
            out.Dword(control.id);
        } else {
            out.Dword(control.style);
            out.Dword(control.exStyle);
            WriteRectangle(out, control.x, control.y, control.cx, control.cy);
            // The old format's id is a WORD, so only the low 16 bits of id are written.
            out.Word(static_cast<uint16_t>(control.id));
        }
        WriteNameOrOrdinal(out, control.windowClass);
        WriteNameOrOrdinal(out, control.text);
        // A zero count of extra creation bytes closes each control.
        out.Word(0);  // no creation data
    }
    return out.Take();
}

}  // namespace flx::rc
