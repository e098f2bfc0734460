/*
 * Parses a dialog template from a raw byte buffer into a DialogTemplate, in either the extended
 * layout or the older one. A local Reader walks the buffer with one cursor and a sticky failure
 * flag, so ParseDialogTemplate can make every read in order and check for success once at the end.
 * The header comes first, then the font fields when the style has the set-font bit, then each item
 * from its 4-byte boundary. An item whose class ordinal PredefinedClassName does not know fails
 * the whole parse.
 */
#include "window/dialog_template.h"

#include <cstring>

#include "base/utf.h"

namespace platform::window {

namespace {

constexpr uint16_t kExtendedVersion = 1;
constexpr uint16_t kExtendedSignature = 0xFFFF;
constexpr uint16_t kOrdinalMarker = 0xFFFF;

// A bounds-checked little-endian reader; the first failed read makes every later one fail too.
class Reader {
public:
    Reader(const void* data, size_t size) : data_(static_cast<const unsigned char*>(data)), size_(size) {}

    [[nodiscard]] bool Ok() const { return ok_; }
    [[nodiscard]] size_t Offset() const { return offset_; }

    uint16_t Word()
    {
        if (!Need(2))
            return 0;
        // The low byte comes first, so bytes 0x34, 0x12 give 0x1234.
        const uint16_t value = static_cast<uint16_t>(data_[offset_] | (data_[offset_ + 1] << 8));
        offset_ += 2;
        return value;
    }
    DWORD Dword()
    {
        const DWORD low = Word();
        return low | (static_cast<DWORD>(Word()) << 16);
    }
    int16_t Short() { return static_cast<int16_t>(Word()); }
    uint8_t Byte()
    {
        if (!Need(1))
            return 0;
        return data_[offset_++];
    }
    std::string Text()
    {
        std::u16string text;
        // Stops at the NUL or at the end of the data; an unterminated string returns the units
        // read so far, with the reader left failed.
        for (uint16_t unit = Word(); ok_ && unit != 0; unit = Word())
            text.push_back(static_cast<char16_t>(unit));
        return Utf16ToUtf8(text);
    }
    TemplateName Name()
    {
        TemplateName name;
        const uint16_t first = Word();
        if (first == kOrdinalMarker) {
            name.ordinal = Word();
            return name;
        }
        if (first == 0)
            return name;
        // Steps back over the unit just read so Text() takes it as the string's first character.
        offset_ -= 2;
        name.text = Text();
        return name;
    }
    void Skip(size_t bytes)
    {
        if (Need(bytes))
            offset_ += bytes;
    }
    void AlignTo(size_t alignment)
    {
        // From offset 18 with alignment 4 the padding is (4 - 2) % 4 = 2; from offset 20 it is 0.
        const size_t padding = (alignment - offset_ % alignment) % alignment;
        // The last item may end the data without its padding.
        if (offset_ + padding <= size_)
            offset_ += padding;
    }

private:
    bool Need(size_t bytes)
    {
        // Comparing against size_ - offset_ avoids overflowing offset_ + bytes, since offset_
        // never exceeds size_.
        if (!ok_ || bytes > size_ - offset_)
            ok_ = false;
        return ok_;
    }

    const unsigned char* data_;
    size_t size_;
    size_t offset_ = 0;
    bool ok_ = true;
};

void ReadRectangle(Reader& in, int16_t& x, int16_t& y, int16_t& cx, int16_t& cy)
{
    x = in.Short();
    y = in.Short();
    cx = in.Short();
    cy = in.Short();
}

}  // namespace

Result<DialogTemplate> ParseDialogTemplate(const void* data, size_t size)
{
    if (!data)
        return Failure {ERROR_INVALID_PARAMETER};
    Reader in(data, size);
    DialogTemplate dialog;
    const uint16_t version = in.Word();
    const uint16_t signature = in.Word();
    // Only version 1 with signature 0xFFFF counts as extended; anything else is taken as the older
    // layout, whose first DWORD is the style.
    dialog.extended = version == kExtendedVersion && signature == kExtendedSignature;
    if (dialog.extended) {
        (void)in.Dword();  // help id
        dialog.exStyle = in.Dword();
        dialog.style = in.Dword();
    } else {
        // Puts the style back together from the two words already read: version 0x00C0 and
        // signature 0x80C8 give 0x80C800C0.
        dialog.style = static_cast<DWORD>(version) | (static_cast<DWORD>(signature) << 16);
        dialog.exStyle = in.Dword();
    }
    const uint16_t count = in.Word();
    ReadRectangle(in, dialog.x, dialog.y, dialog.cx, dialog.cy);
    dialog.menu = in.Name();
    dialog.windowClass = in.Name();
    dialog.title = in.Text();
    if (dialog.style & DS_SETFONT_BIT) {
        dialog.pointSize = in.Word();
        if (dialog.extended) {
            (void)in.Word();  // weight
            (void)in.Byte();  // italic
            (void)in.Byte();  // character set
        }
        dialog.typeface = in.Text();
    }
    // Stops as soon as a read has failed; the check after the loop turns that into
    // ERROR_INVALID_DATA.
    for (uint16_t i = 0; i < count && in.Ok(); ++i) {
        in.AlignTo(4);
        DialogItemTemplate item;
        if (dialog.extended) {
            item.helpId = in.Dword();
            item.exStyle = in.Dword();
            item.style = in.Dword();
            ReadRectangle(in, item.x, item.y, item.cx, item.cy);
            item.id = in.Dword();
        } else {
            item.style = in.Dword();
            item.exStyle = in.Dword();
            ReadRectangle(in, item.x, item.y, item.cx, item.cy);
            item.id = in.Word();
        }
        item.windowClass = in.Name();
        item.text = in.Name();
        // Skips as many bytes as the size word gives; a size running past the end fails the
        // reader.
        in.Skip(in.Word());  // creation data, which no control here uses
        // An ordinal of zero means the class is a string name, which is not checked here.
        if (item.windowClass.ordinal && !PredefinedClassName(item.windowClass.ordinal))
            return Failure {ERROR_INVALID_DATA};
        dialog.items.push_back(std::move(item));
    }
    if (!in.Ok())
        return Failure {ERROR_INVALID_DATA};
    return dialog;
}

const char* PredefinedClassName(uint16_t ordinal)
{
    switch (ordinal) {
    case 0x0080:
        return "Button";
    case 0x0081:
        return "Edit";
    case 0x0082:
        return "Static";
    case 0x0083:
        return "ListBox";
    case 0x0084:
        return "ScrollBar";
    case 0x0085:
        return "ComboBox";
    default:
        return nullptr;
    }
}

}  // namespace platform::window
