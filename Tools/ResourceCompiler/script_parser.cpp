/*
 * Turns the preprocessor's token stream into resources in one forward pass. Statement dispatches
 * each top-level statement: a top-level LANGUAGE changes language_ for every later statement,
 * STRINGTABLE bodies go into strings_, and any other statement starts with a name and then a type.
 * The type chooses between DialogStatement, which fills a Dialog and stores DialogTemplateBytes of
 * it, and DataStatement, which stores raw bytes or a file's contents. Numeric operands go through
 * EvaluateExpression with resolve_, which looks identifiers up with BuiltinValue. The first
 * problem throws ScriptError at the offending token, so nothing is returned for a script with an
 * error.
 */
#include "script_parser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "builtin_names.h"
#include "base/utf.h"

namespace flx::rc {

namespace {

using platform::Utf8ToUtf16;

// Resource names are short identifiers; the loader refuses longer ones.
constexpr size_t kMaxNameLength = 256;

constexpr uint32_t kWsChild = 0x40000000;
constexpr uint32_t kWsVisible = 0x10000000;
constexpr uint32_t kWsCaption = 0x00C00000;
// The style of a dialog without a STYLE statement: WS_POPUP | WS_BORDER | WS_SYSMENU.
constexpr uint32_t kDefaultDialogStyle = 0x80880000;

// One row of kControls: the control keyword, the class atom it is stored with, its default style
// bits, and whether a text operand comes before the id.
struct ControlKind {
    std::string_view keyword;
    uint16_t windowClass;
    uint32_t defaultStyle;  // besides WS_CHILD | WS_VISIBLE
    bool hasText;
};

constexpr uint32_t kWsTabStop = 0x00010000;
constexpr uint32_t kWsGroup = 0x00020000;
constexpr uint32_t kWsBorder = 0x00800000;

// Looked up by the upper-cased keyword in ControlStatement. The default style is combined with
// WS_CHILD | WS_VISIBLE and then with any style the script gives. Rows with hasText false
// (EDITTEXT, COMBOBOX, LISTBOX, SCROLLBAR) take no text operand and are stored with an empty name
// as their text.
constexpr ControlKind kControls[] = {
    {"PUSHBUTTON", kButtonClass, 0x0 | kWsTabStop, true},           // BS_PUSHBUTTON
    {"DEFPUSHBUTTON", kButtonClass, 0x1 | kWsTabStop, true},        // BS_DEFPUSHBUTTON
    {"CHECKBOX", kButtonClass, 0x2 | kWsTabStop, true},             // BS_CHECKBOX
    {"AUTOCHECKBOX", kButtonClass, 0x3 | kWsTabStop, true},         // BS_AUTOCHECKBOX
    {"RADIOBUTTON", kButtonClass, 0x4 | kWsTabStop, true},          // BS_RADIOBUTTON
    {"AUTORADIOBUTTON", kButtonClass, 0x9 | kWsTabStop, true},      // BS_AUTORADIOBUTTON
    {"GROUPBOX", kButtonClass, 0x7, true},                          // BS_GROUPBOX
    {"LTEXT", kStaticClass, 0x0 | kWsGroup, true},                  // SS_LEFT
    {"CTEXT", kStaticClass, 0x1 | kWsGroup, true},                  // SS_CENTER
    {"RTEXT", kStaticClass, 0x2 | kWsGroup, true},                  // SS_RIGHT
    {"EDITTEXT", kEditClass, 0x0 | kWsBorder | kWsTabStop, false},  // ES_LEFT
    {"COMBOBOX", kComboBoxClass, 0x1 | kWsTabStop, false},          // CBS_SIMPLE
    {"LISTBOX", kListBoxClass, 0x1 | kWsBorder, false},             // LBS_NOTIFY
    {"SCROLLBAR", kScrollBarClass, 0x0, false},                     // SBS_HORZ
};

// Class names that the templates store as atoms.
struct ClassAtom {
    std::string_view name;
    uint16_t atom;
};
// A class string in a CONTROL statement is matched against these names without regard to case; a
// match is stored as its atom and any other string is stored as a name.
constexpr ClassAtom kClassAtoms[] = {
    {"BUTTON", kButtonClass},   {"EDIT", kEditClass},           {"STATIC", kStaticClass},
    {"LISTBOX", kListBoxClass}, {"SCROLLBAR", kScrollBarClass}, {"COMBOBOX", kComboBoxClass},
};

// Standard resource kinds this compiler does not make; better refused than stored as a named type.
constexpr std::string_view kUnsupportedTypes[] = {
    "ACCELERATORS", "BITMAP", "CURSOR", "DLGINIT",      "FONT",    "HTML",
    "ICON",         "MENU",   "MENUEX", "MESSAGETABLE", "TOOLBAR", "VERSIONINFO",
};

// Accepted after a statement's keyword and dropped by SkipMemoryFlags; they have no effect on the
// output.
constexpr std::string_view kMemoryFlags[] = {
    "DISCARDABLE", "FIXED", "IMPURE", "LOADONCALL", "MOVEABLE", "NONSHARED", "PRELOAD", "PURE", "SHARED",
};

std::string Upper(std::string_view text)
{
    std::string upper(text);
    // The cast to unsigned char keeps std::toupper defined for bytes above 0x7F, such as those in
    // UTF-8 text.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return upper;
}

// Renders a token for error messages: the end of input in words, a string in double quotes and
// anything else in single quotes, so "STRINGTABLE { 1 }" reports "found '}'".
std::string Shown(const Token& token)
{
    switch (token.kind) {
    case Token::Kind::End:
        return "the end of the file";
    case Token::Kind::String:
        return "\"" + token.text + "\"";
    default:
        return "'" + token.text + "'";
    }
}

}  // namespace

ScriptParser::ScriptParser(const std::vector<Token>& tokens, SourceReader& reader)
    : cursor_(tokens), reader_(reader), resolve_([](const Token& name) { return BuiltinValue(name.text); })
{
}

std::vector<Resource> ScriptParser::Parse()
{
    // Parsing ends only at the End token; each statement either consumes tokens or throws, so the
    // loop cannot stall.
    while (cursor_.Peek().kind != Token::Kind::End)
        Statement();
    std::vector<Resource> all = std::move(resources_);
    // String blocks are appended after every other resource, whatever their position in the
    // script.
    for (Resource& block : strings_.Blocks())
        all.push_back(std::move(block));
    return all;
}

void ScriptParser::Statement()
{
    // A LANGUAGE here changes language_ for every statement after it, unlike a LANGUAGE option
    // inside a statement, which applies to that statement only.
    if (AcceptKeyword("LANGUAGE")) {
        language_ = LanguageOperands();
        return;
    }
    // Only peeked, not accepted, because StringTableStatement consumes the keyword itself.
    if (IsKeyword(cursor_.Peek(), "STRINGTABLE")) {
        StringTableStatement();
        return;
    }
    ResourceStatement();
}

// The options may come in any order and may repeat; the last LANGUAGE wins and applies to this
// table only. CHARACTERISTICS and VERSION values are evaluated so that their syntax is checked,
// and then dropped.
void ScriptParser::StringTableStatement()
{
    cursor_.Next();
    SkipMemoryFlags();
    uint16_t language = language_;
    while (true) {
        if (AcceptKeyword("LANGUAGE"))
            language = LanguageOperands();
        else if (AcceptKeyword("CHARACTERISTICS") || AcceptKeyword("VERSION"))
            (void)Number();
        else
            break;
    }
    ExpectBlockStart("'{' or BEGIN after STRINGTABLE");
    while (!AtBlockEnd()) {
        // Without this check, reaching the end of input would report a bad string id instead of
        // the missing '}' or END.
        if (cursor_.Peek().kind == Token::Kind::End)
            Unexpected("'}' or END");
        auto id = static_cast<uint16_t>(NumberIn(0, 0xFFFF, "a string id"));
        // The comma between the id and the text is optional, so both 1, "a" and 1 "a" are
        // accepted.
        cursor_.Accept(",");
        const Token& text = ExpectString("the string's text");
        strings_.Add(language, id, Utf8ToUtf16(text.text), text.where);
    }
    // Consumes the closing '}' or END.
    cursor_.Next();
}

void ScriptParser::ResourceStatement()
{
    // The location of the name token; it travels with the resource into error messages such as a
    // duplicate definition.
    const Location where = cursor_.Peek().where;
    ResourceId name = NameOrNumber("a statement or a resource id");
    const Token& typeToken = cursor_.Peek();
    ResourceId type;
    switch (typeToken.kind) {
    case Token::Kind::Identifier: {
        // Only the keyword comparisons use the upper-cased text; BuiltinValue and named types take
        // the text as written.
        std::string keyword = Upper(typeToken.text);
        if (keyword == "DIALOGEX" || keyword == "DIALOG") {
            DialogStatement(name, keyword == "DIALOGEX", where);
            return;
        }
        // Checked before the built-in and named-type cases, so "1 ICON ..." gets this message
        // rather than becoming a type named ICON.
        if (std::find(std::begin(kUnsupportedTypes), std::end(kUnsupportedTypes), keyword) !=
            std::end(kUnsupportedTypes))
            throw ScriptError(typeToken.where, keyword + " resources are not supported");
        if (keyword == "RCDATA") {
            type = ResourceId {false, kTypeRcData, {}};
        } else if (auto value = BuiltinValue(typeToken.text)) {
            if (*value <= 0 || *value > 0xFFFF)
                throw ScriptError(typeToken.where, "'" + typeToken.text + "' is no resource type");
            type = ResourceId {false, static_cast<uint16_t>(*value), {}};
        } else {
            // Any other identifier becomes a named type that keeps its case as written.
            if (typeToken.text.size() > kMaxNameLength)
                throw ScriptError(typeToken.where, "a type name is longer than 256 characters");
            type = ResourceId {true, 0, Utf8ToUtf16(typeToken.text)};
        }
        break;
    }
    case Token::Kind::Number:
        // Type 0 is refused, so "1 0 ..." fails with the message the tests expect.
        if (typeToken.number == 0 || typeToken.number > 0xFFFF)
            throw ScriptError(typeToken.where, "resource type " + typeToken.text + " is out of range 1-65535");
        type = ResourceId {false, static_cast<uint16_t>(typeToken.number), {}};
        break;
    case Token::Kind::String:
        // A quoted type may hold spaces, as in Name "My Type"; an empty quoted name is refused.
        if (typeToken.text.empty() || typeToken.text.size() > kMaxNameLength)
            throw ScriptError(typeToken.where, "a type name must have 1 to 256 characters");
        type = ResourceId {true, 0, Utf8ToUtf16(typeToken.text)};
        break;
    default:
        // Unexpected always throws, so type is never left unset when the switch ends.
        Unexpected("a resource type");
    }
    // Consumes the type token; dialogs returned earlier because DialogStatement consumes its own
    // keyword.
    cursor_.Next();
    DataStatement(name, type, where);
}

void ScriptParser::DataStatement(const ResourceId& name, const ResourceId& type, const Location& where)
{
    SkipMemoryFlags();
    // The resource starts with the current language_, which a LANGUAGE option below may replace.
    Resource resource {type, name, language_, {}, where};
    while (true) {
        if (AcceptKeyword("LANGUAGE"))
            resource.language = LanguageOperands();
        else if (AcceptKeyword("CHARACTERISTICS") || AcceptKeyword("VERSION"))
            (void)Number();
        else
            break;
    }
    // A string right after the options names a file whose whole contents become the data.
    if (cursor_.Peek().kind == Token::Kind::String) {
        resource.data = ReadDataFile(cursor_.Next());
        resources_.push_back(std::move(resource));
        return;
    }
    if (!AtBlockStart())
        Unexpected("a file name or '{'");
    // Consumes the '{' or BEGIN.
    cursor_.Next();
    // Raw data: numbers are 16-bit words (32-bit with an L suffix), strings their characters
    // without a NUL (UTF-8, or UTF-16 when written L"...").
    ByteWriter out;
    while (!AtBlockEnd()) {
        const Token& item = cursor_.Peek();
        if (item.kind == Token::Kind::End)
            Unexpected("'}' or END");
        if (item.kind == Token::Kind::String) {
            cursor_.Next();
            // A wide string contributes its UTF-16 code units as words; a narrow one contributes
            // the bytes of the token text unchanged.
            if (item.wide) {
                for (char16_t unit : Utf8ToUtf16(item.text))
                    out.Word(unit);
            } else {
                for (char c : item.text)
                    out.Byte(static_cast<uint8_t>(c));
            }
        } else {
            // Every token that the expression consumes is checked for an L suffix, not only the
            // first. In { WS_CHILD | WS_VISIBLE, 2 * 3L, -1 } the 3L makes the second item the
            // dword 06 00 00 00, while the first item is written as a word and keeps only the low
            // 16 bits of its value.
            size_t start = cursor_.Position();
            auto value = static_cast<uint32_t>(Number());
            bool isLong = false;
            for (size_t at = start; at < cursor_.Position(); ++at)
                isLong = isLong || cursor_.At(at).isLong;
            if (isLong)
                out.Dword(value);
            else
                out.Word(static_cast<uint16_t>(value));
        }
        // Commas between data items are optional.
        cursor_.Accept(",");
    }
    cursor_.Next();
    resource.data = out.Take();
    resources_.push_back(std::move(resource));
}

void ScriptParser::DialogStatement(const ResourceId& name, bool extended, const Location& where)
{
    // Consumes DIALOG or DIALOGEX; the position, width and height must each fit in a signed 16-bit
    // value.
    cursor_.Next();
    SkipMemoryFlags();
    Dialog dialog;
    dialog.extended = extended;
    dialog.x = static_cast<int16_t>(NumberIn(-32768, 32767, "the dialog's x"));
    ExpectComma();
    dialog.y = static_cast<int16_t>(NumberIn(-32768, 32767, "the dialog's y"));
    ExpectComma();
    dialog.cx = static_cast<int16_t>(NumberIn(-32768, 32767, "the dialog's width"));
    ExpectComma();
    dialog.cy = static_cast<int16_t>(NumberIn(-32768, 32767, "the dialog's height"));
    // A help id is read only for DIALOGEX, and only when a comma follows the height.
    if (extended && cursor_.Accept(","))
        dialog.helpId = static_cast<uint32_t>(Number());

    uint16_t language = language_;
    bool styleGiven = false;
    bool hasCaption = false;
    bool hasFont = false;
    // Starts at the statement so that an error about the style has a location even before STYLE
    // appears; STYLE moves it to its own line.
    Location styleWhere = where;
    // Options are read until '{' or BEGIN; any other token, the end of input included, throws
    // through Unexpected.
    while (!AtBlockStart()) {
        const Token& option = cursor_.Peek();
        if (AcceptKeyword("STYLE")) {
            styleWhere = option.where;
            // Applied to a base of 0, so an explicit STYLE carries none of the default bits.
            dialog.style = Style().Applied(0);
            styleGiven = true;
        } else if (AcceptKeyword("EXSTYLE")) {
            dialog.exStyle = static_cast<uint32_t>(Number());
        } else if (AcceptKeyword("CAPTION")) {
            dialog.title = Utf8ToUtf16(ExpectString("the caption's text").text);
            hasCaption = true;
        } else if (AcceptKeyword("FONT")) {
            // The size and face name are required; weight, italic flag and character set follow in
            // that order, each only after a comma.
            dialog.pointSize = static_cast<uint16_t>(NumberIn(0, 0xFFFF, "the font size"));
            ExpectComma();
            dialog.typeface = Utf8ToUtf16(ExpectString("the font's face name").text);
            if (cursor_.Accept(","))
                dialog.weight = static_cast<uint16_t>(NumberIn(0, 0xFFFF, "the font weight"));
            if (cursor_.Accept(","))
                dialog.italic = static_cast<uint8_t>(NumberIn(0, 0xFF, "the italic flag"));
            if (cursor_.Accept(","))
                dialog.charset = static_cast<uint8_t>(NumberIn(0, 0xFF, "the character set"));
            hasFont = true;
        } else if (AcceptKeyword("CLASS")) {
            // A quoted class is stored as a name and anything else as a numeric ordinal.
            if (cursor_.Peek().kind == Token::Kind::String)
                dialog.windowClass = NameOrOrdinal {NameOrOrdinal::Kind::Name, 0, Utf8ToUtf16(cursor_.Next().text)};
            else
                dialog.windowClass = NameOrOrdinal {
                    NameOrOrdinal::Kind::Ordinal, static_cast<uint16_t>(NumberIn(0, 0xFFFF, "a class ordinal")), {}};
        } else if (AcceptKeyword("MENU")) {
            ResourceId menu = NameOrNumber("a menu id");
            // The menu is taken as a resource id and rewritten in the template's name-or-ordinal
            // form.
            dialog.menu = menu.isName ? NameOrOrdinal {NameOrOrdinal::Kind::Name, 0, menu.name}
                                      : NameOrOrdinal {NameOrOrdinal::Kind::Ordinal, menu.id, {}};
        } else if (AcceptKeyword("LANGUAGE")) {
            language = LanguageOperands();
        } else if (AcceptKeyword("CHARACTERISTICS") || AcceptKeyword("VERSION")) {
            (void)Number();
        } else {
            Unexpected("a dialog option or '{'");
        }
    }
    // Without STYLE a dialog is a popup with a border and a system menu, and a caption adds the
    // title bar; with STYLE the script says everything. A font always brings DS_SETFONT.
    if (!styleGiven)
        dialog.style = kDefaultDialogStyle | (hasCaption ? kWsCaption : 0);
    // A FONT always sets DS_SETFONT, but DS_SETFONT written in STYLE without a FONT is refused at
    // the STYLE statement's location.
    if (hasFont)
        dialog.style |= kDsSetFont;
    else if ((dialog.style & kDsSetFont) != 0)
        throw ScriptError(styleWhere, "the style has DS_SETFONT but the dialog has no FONT statement");

    // Consumes the '{' or BEGIN; the loop runs until '}' or END, and the end of input throws.
    cursor_.Next();
    while (!AtBlockEnd()) {
        if (cursor_.Peek().kind == Token::Kind::End)
            Unexpected("a control or '}'");
        ControlStatement(dialog);
    }
    cursor_.Next();
    // Checked after all controls have been read, against the statement's location.
    if (dialog.controls.size() > 0xFFFF)
        throw ScriptError(where, "a dialog has more than 65535 controls");
    // The dialog takes the language set by its own options, not language_ directly.
    resources_.push_back(
        Resource {ResourceId {false, kTypeDialog, {}}, name, language, DialogTemplateBytes(dialog), where});
}

// The CONTROL form reads text, id, class, style and then the rectangle; the keyword forms read
// optional text, id, rectangle and an optional style. Both forms then accept an optional extended
// style and help id.
void ScriptParser::ControlStatement(Dialog& dialog)
{
    const Token& keyword = cursor_.Next();
    if (keyword.kind != Token::Kind::Identifier)
        throw ScriptError(keyword.where, "expected a control, found " + Shown(keyword));
    const std::string upper = Upper(keyword.text);
    DialogControl control;
    // Every coordinate and size must fit in a signed 16-bit value.
    auto coordinate = [&](std::string_view what) { return static_cast<int16_t>(NumberIn(-32768, 32767, what)); };
    auto rectangle = [&] {
        control.x = coordinate("the control's x");
        ExpectComma();
        control.y = coordinate("the control's y");
        ExpectComma();
        control.cx = coordinate("the control's width");
        ExpectComma();
        control.cy = coordinate("the control's height");
    };
    // Control text is either a quoted string stored as a name or a number stored as an ordinal.
    auto text = [&] {
        if (cursor_.Peek().kind == Token::Kind::String)
            return NameOrOrdinal {NameOrOrdinal::Kind::Name, 0, Utf8ToUtf16(cursor_.Next().text)};
        return NameOrOrdinal {
            NameOrOrdinal::Kind::Ordinal, static_cast<uint16_t>(NumberIn(0, 0xFFFF, "the control's text")), {}};
    };

    if (upper == "CONTROL") {
        control.text = text();
        ExpectComma();
        control.id = static_cast<uint32_t>(Number());
        ExpectComma();
        if (cursor_.Peek().kind == Token::Kind::String) {
            std::string className = cursor_.Next().text;
            // Upper(className) is evaluated for each candidate in turn; the first matching atom is
            // kept.
            auto atom = std::find_if(std::begin(kClassAtoms), std::end(kClassAtoms),
                                     [&](const ClassAtom& known) { return known.name == Upper(className); });
            control.windowClass = atom != std::end(kClassAtoms)
                                      ? NameOrOrdinal {NameOrOrdinal::Kind::Ordinal, atom->atom, {}}
                                      : NameOrOrdinal {NameOrOrdinal::Kind::Name, 0, Utf8ToUtf16(className)};
        } else {
            control.windowClass = NameOrOrdinal {
                NameOrOrdinal::Kind::Ordinal, static_cast<uint16_t>(NumberIn(0, 0xFFFF, "a class atom")), {}};
        }
        ExpectComma();
        // A CONTROL statement's style starts from WS_CHILD | WS_VISIBLE only, without any
        // control-kind defaults.
        control.style = Style().Applied(kWsChild | kWsVisible);
        ExpectComma();
        rectangle();
    } else {
        auto kind = std::find_if(std::begin(kControls), std::end(kControls),
                                 [&](const ControlKind& known) { return known.keyword == upper; });
        if (kind == std::end(kControls))
            throw ScriptError(keyword.where, "unknown control '" + keyword.text + "'");
        if (kind->hasText) {
            control.text = text();
            ExpectComma();
        } else {
            // Controls without a text operand are stored with an empty name as their text.
            control.text = NameOrOrdinal {NameOrOrdinal::Kind::Name, 0, {}};
        }
        control.id = static_cast<uint32_t>(Number());
        ExpectComma();
        rectangle();
        control.windowClass = NameOrOrdinal {NameOrOrdinal::Kind::Ordinal, kind->windowClass, {}};
        // A default StyleValue stands for no style operand, so only the base bits apply.
        StyleValue style;
        if (cursor_.Accept(","))
            style = Style();
        control.style = style.Applied(kWsChild | kWsVisible | kind->defaultStyle);
        // A combo box's kind (simple, drop-down, drop-down list) is one two-bit field: a kind
        // given replaces the default one instead of being or-ed into it.
        constexpr uint32_t kComboKindMask = 0x3;
        // For example, COMBOBOX defaults to 0x1; a script style of 0x2 would or to 0x3, but here
        // it replaces the field and gives 0x2. A style without either of the two bits leaves the
        // default kind in place.
        if (kind->windowClass == kComboBoxClass && (style.set & kComboKindMask))
            control.style = (control.style & ~kComboKindMask) | (style.set & kComboKindMask);
    }
    if (cursor_.Accept(","))
        control.exStyle = static_cast<uint32_t>(Number());
    if (cursor_.Accept(","))
        control.helpId = static_cast<uint32_t>(Number());
    // DIALOG stores 16-bit ids, but values from 0xFFFF8000 up are let through as negative 16-bit
    // ids written in 32 bits: -1 (IDC_STATIC) evaluates to 0xFFFFFFFF and is accepted.
    if (!dialog.extended && control.id > 0xFFFF && control.id < 0xFFFF8000u)
        throw ScriptError(keyword.where, "a DIALOG control id must fit in 16 bits");
    dialog.controls.push_back(std::move(control));
}

// Only identifiers are keywords, so a quoted "BEGIN" is not one; the keyword argument must already
// be upper case.
bool ScriptParser::IsKeyword(const Token& token, std::string_view keyword) const
{
    return token.kind == Token::Kind::Identifier && Upper(token.text) == keyword;
}

// Consumes the token only when it matches, so the callers can try one keyword after another.
bool ScriptParser::AcceptKeyword(std::string_view keyword)
{
    if (!IsKeyword(cursor_.Peek(), keyword))
        return false;
    cursor_.Next();
    return true;
}

// Braces and BEGIN/END are interchangeable and may be mixed, as in { ... END.
bool ScriptParser::AtBlockStart() const
{
    return cursor_.Peek().Is("{") || IsKeyword(cursor_.Peek(), "BEGIN");
}

bool ScriptParser::AtBlockEnd() const
{
    return cursor_.Peek().Is("}") || IsKeyword(cursor_.Peek(), "END");
}

void ScriptParser::ExpectBlockStart(std::string_view what)
{
    if (!AtBlockStart())
        Unexpected(what);
    cursor_.Next();
}

void ScriptParser::ExpectComma()
{
    if (!cursor_.Accept(","))
        Unexpected("','");
}

// Returns the consumed token, whose text and location the callers read.
const Token& ScriptParser::ExpectString(std::string_view what)
{
    if (cursor_.Peek().kind != Token::Kind::String)
        Unexpected(std::string(what) + " in quotes");
    return cursor_.Next();
}

int64_t ScriptParser::Number()
{
    return EvaluateExpression(cursor_, resolve_);
}

int64_t ScriptParser::NumberIn(int64_t low, int64_t high, std::string_view what)
{
    // Taken before evaluation, so a range error points at the start of the expression.
    const Location where = cursor_.Peek().where;
    int64_t value = Number();
    // Expressions compute in 32 bits; read a value with the top bit set as negative where
    // negatives are allowed (coordinates, IDC_STATIC).
    if (low < 0 && value > 0x7FFFFFFF)
        value -= int64_t {1} << 32;
    if (value < low || value > high)
        throw ScriptError(where, std::string(what) + " " + std::to_string(value) + " is out of range " +
                                     std::to_string(low) + " to " + std::to_string(high));
    return value;
}

StyleValue ScriptParser::Style()
{
    return EvaluateStyle(cursor_, resolve_);
}

uint16_t ScriptParser::LanguageOperands()
{
    // Packs the sublanguage above the 10-bit primary language: LANGUAGE 9, 1 gives (1 << 10) | 9 =
    // 0x409.
    auto primary = static_cast<uint16_t>(NumberIn(0, 0x3FF, "the primary language"));
    ExpectComma();
    auto sub = static_cast<uint16_t>(NumberIn(0, 0x3F, "the sublanguage"));
    return static_cast<uint16_t>((sub << 10) | primary);
}

// Decides whether a resource id is numeric. An identifier counts only when BuiltinValue knows it,
// so any other identifier becomes a name.
bool ScriptParser::StartsNumber(const Token& token) const
{
    switch (token.kind) {
    case Token::Kind::Number:
        return true;
    case Token::Kind::Punctuator:
        return token.text == "(" || token.text == "-" || token.text == "~" || token.text == "+" || token.text == "!";
    case Token::Kind::Identifier:
        return BuiltinValue(token.text).has_value();
    default:
        return false;
    }
}

ResourceId ScriptParser::NameOrNumber(std::string_view what)
{
    const Token& token = cursor_.Peek();
    if (StartsNumber(token))
        return ResourceId {false, static_cast<uint16_t>(NumberIn(0, 0xFFFF, "a resource id")), {}};
    if (token.kind != Token::Kind::Identifier && token.kind != Token::Kind::String)
        Unexpected(what);
    // An identifier or string name must have 1 to 256 characters and keeps its case as written.
    if (token.text.empty() || token.text.size() > kMaxNameLength)
        throw ScriptError(token.where, "a resource name must have 1 to 256 characters");
    cursor_.Next();
    return ResourceId {true, 0, Utf8ToUtf16(token.text)};
}

std::vector<uint8_t> ScriptParser::ReadDataFile(const Token& fileName)
{
    std::filesystem::path name(fileName.text);
    std::filesystem::path directory = std::filesystem::path(fileName.where.file).parent_path();
    // A relative name is resolved against the directory of the file whose token names it, so
    // "data.bin" in s/script.rc becomes s/data.bin. An absolute name, or one named from a file
    // with no directory part, is used as written.
    std::string path =
        name.is_absolute() || directory.empty() ? name.string() : (directory / name).lexically_normal().string();
    auto contents = reader_.Read(path);
    if (!contents)
        throw ScriptError(fileName.where, "cannot open file '" + fileName.text + "'");
    // Each path is recorded once, in the order first read, and only after it has been read
    // successfully.
    if (std::find(filesRead_.begin(), filesRead_.end(), path) == filesRead_.end())
        filesRead_.push_back(path);
    return std::vector<uint8_t>(contents->begin(), contents->end());
}

void ScriptParser::SkipMemoryFlags()
{
    // Skips any number of memory flags in any order, matching them without regard to case.
    while (cursor_.Peek().kind == Token::Kind::Identifier &&
           std::find(std::begin(kMemoryFlags), std::end(kMemoryFlags), Upper(cursor_.Peek().text)) !=
               std::end(kMemoryFlags))
        cursor_.Next();
}

void ScriptParser::Unexpected(std::string_view expected) const
{
    // Reports at the token that was not consumed, which is the one that broke the grammar.
    const Token& token = cursor_.Peek();
    throw ScriptError(token.where, "expected " + std::string(expected) + ", found " + Shown(token));
}

}  // namespace flx::rc
