/*
 * Builds an older-layout dialog template in memory, byte by byte, in the order the parser reads
 * it. The constructor writes the header with a placeholder item count of zero. Each Item call
 * appends one DWORD-aligned item through ItemStart and ItemEnd. Data() copies the bytes into DWORD
 * storage and patches in the real count.
 */
#include "window/dialog_template_writer.h"

#include <cstddef>
#include <cstring>

#include "base/check.h"
#include "base/utf.h"

namespace platform::window {

namespace {

// Offset of DLGTEMPLATE::cdit, written once every item is known.
constexpr size_t kItemCountOffset = offsetof(DLGTEMPLATE, cdit);
constexpr uint16_t kOrdinalMarker = 0xFFFF;

}  // namespace

DialogTemplateWriter::DialogTemplateWriter(DWORD style, int cx, int cy, std::string_view caption, uint16_t pointSize,
                                           std::string_view typeface)
{
    // Forcing DS_SETFONT is what makes the point size and typeface written at the end of the
    // header part of the layout.
    Dword(style | DS_SETFONT);
    Dword(0);  // extended style
    Word(0);   // item count
    for (int value : {0, 0, cx, cy})
        Word(static_cast<uint16_t>(value));
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(caption);
    Word(pointSize);
    Text(typeface);
}

void DialogTemplateWriter::Item(DWORD style, int x, int y, int cx, int cy, WORD id, ControlClass control,
                                std::string_view text)
{
    ItemStart(style, x, y, cx, cy, id);
    Word(kOrdinalMarker);
    Word(static_cast<uint16_t>(control));
    ItemEnd(text);
}

void DialogTemplateWriter::Item(DWORD style, int x, int y, int cx, int cy, WORD id, std::string_view className,
                                std::string_view text)
{
    ItemStart(style, x, y, cx, cy, id);
    Text(className);
    ItemEnd(text);
}

void DialogTemplateWriter::ItemStart(DWORD style, int x, int y, int cx, int cy, WORD id)
{
    // items_ is 16 bits wide, so this check keeps the count patched into cdit from wrapping.
    FLX_CHECK_MSG(items_ < UINT16_MAX, "A dialog template holds at most 65535 items.");
    Align();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);  // extended style
    for (int value : {x, y, cx, cy})
        Word(static_cast<uint16_t>(value));
    Word(id);
}

void DialogTemplateWriter::ItemEnd(std::string_view text)
{
    Text(text);
    Word(0);  // no creation data
    ++items_;
}

const DLGTEMPLATE* DialogTemplateWriter::Data()
{
    // Rounds up to whole DWORDs, so 37 bytes become 10 DWORDs with the last 3 bytes zero; DWORD
    // storage gives the 4-byte alignment a byte vector does not promise. The returned pointer
    // lasts until the next Data() call reassigns aligned_.
    aligned_.assign((bytes_.size() + 3) / 4, 0);
    std::memcpy(aligned_.data(), bytes_.data(), bytes_.size());
    auto* bytes = reinterpret_cast<unsigned char*>(aligned_.data());
    // cdit follows the style and extended-style DWORDs, and is written little-endian.
    bytes[kItemCountOffset] = static_cast<unsigned char>(items_ & 0xFF);
    bytes[kItemCountOffset + 1] = static_cast<unsigned char>(items_ >> 8);
    return reinterpret_cast<const DLGTEMPLATE*>(aligned_.data());
}

void DialogTemplateWriter::Word(uint16_t value)
{
    bytes_.push_back(static_cast<unsigned char>(value & 0xFF));
    bytes_.push_back(static_cast<unsigned char>(value >> 8));
}

void DialogTemplateWriter::Dword(DWORD value)
{
    Word(static_cast<uint16_t>(value & 0xFFFF));
    Word(static_cast<uint16_t>(value >> 16));
}

void DialogTemplateWriter::Text(std::string_view text)
{
    for (char16_t unit : Utf8ToUtf16(text))
        Word(static_cast<uint16_t>(unit));
    Word(0);
}

void DialogTemplateWriter::Align()
{
    while (bytes_.size() % 4)
        bytes_.push_back(0);
}

}  // namespace platform::window
