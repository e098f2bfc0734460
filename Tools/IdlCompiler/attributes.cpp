/*
 * Validates the attribute list of one IDL construct and turns single attribute arguments into
 * typed values. The constructor checks each attribute in turn: it must be a known name, allowed on
 * the construct, not a repeat of an earlier entry, and it must have or lack an argument as its
 * kind requires. The accessors look an attribute up by name with Find, read or rebuild its
 * argument tokens, and report a malformed argument through Fail. They return nothing when the
 * attribute is absent; Unsigned also returns nothing when it has no argument. The set keeps a
 * reference to the caller's list, so that list must outlive it.
 */
#include "attributes.h"
#include "base/guid_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace idl {
namespace {

// Every attribute of the subset. Those in kWithArgument take one argument in parentheses; lcid
// takes one on a library and none on a parameter; the others are bare words.
constexpr const char* kKnown[] = {
    "aggregatable",
    "appobject",
    "bindable",
    "control",
    "default",
    "defaultbind",
    "defaultcollelem",
    "defaultvalue",
    "defaultvtable",
    "displaybind",
    "dual",
    "helpcontext",
    "helpfile",
    "helpstring",
    "hidden",
    "id",
    "immediatebind",
    "in",
    "lcid",
    "licensed",
    "local",
    "noncreatable",
    "nonbrowsable",
    "nonextensible",
    "object",
    "oleautomation",
    "optional",
    "out",
    "pointer_default",
    "propget",
    "propput",
    "propputref",
    "public",
    "readonly",
    "replaceable",
    "requestedit",
    "restricted",
    "retval",
    "source",
    "uidefault",
    "uuid",
    "v1_enum",
    "vararg",
    "version",
};
// Names that must have at least one argument token. The constructor rejects them when args is
// empty, even when they are written with empty parentheses.
constexpr const char* kWithArgument[] = {
    "defaultvalue", "helpcontext", "helpfile", "helpstring", "id", "pointer_default", "uuid", "version",
};

// Exact, case-sensitive linear comparison. It works on the constexpr arrays and on the
// constructor's initializer_list alike.
bool Contains(const auto& list, const std::string& name)
{
    return std::any_of(std::begin(list), std::end(list), [&](const char* known) { return name == known; });
}

// Joins the argument tokens' text with nothing between them, so an argument spread over several
// tokens is read back as one string without spaces.
std::string RawText(const ast::Attribute& attribute)
{
    std::string text;
    for (const Token& token : attribute.args)
        text += token.text;
    return text;
}

}  // namespace

AttributeSet::AttributeSet(const ast::Attributes& attributes, std::initializer_list<const char*> allowed,
                           const std::string& construct)
    : attributes_(attributes)
{
    // Each attribute is compared only with those before it, so the second occurrence of a repeated
    // name is the one reported.
    for (size_t i = 0; i < attributes.size(); ++i) {
        const ast::Attribute& attribute = attributes[i];
        if (!Contains(kKnown, attribute.name))
            Fail(attribute.where, "unknown attribute '" + attribute.name + "'");
        if (!Contains(allowed, attribute.name))
            Fail(attribute.where, "attribute '" + attribute.name + "' is not allowed on " + construct);
        for (size_t j = 0; j < i; ++j)
            if (attributes[j].name == attribute.name)
                Fail(attribute.where, "attribute '" + attribute.name + "' given twice");
        // lcid is the only name that may be written either bare or with parentheses. Whether it
        // must have an argument is decided by the caller: ProcessLibrary requires one and
        // CheckParam forbids parentheses.
        bool needsArgument = Contains(kWithArgument, attribute.name);
        bool optionalArgument = attribute.name == "lcid";
        if (needsArgument && attribute.args.empty())
            Fail(attribute.where, "attribute '" + attribute.name + "' needs an argument");
        // A bare-word attribute fails on hasParens alone, so `hidden()` is rejected even though
        // nothing is inside.
        if (!needsArgument && !optionalArgument && attribute.hasParens)
            Fail(attribute.where, "attribute '" + attribute.name + "' takes no argument");
    }
}

// Returns the first match. After the constructor's duplicate check it is the only match.
const ast::Attribute* AttributeSet::Find(const char* name) const
{
    for (const ast::Attribute& attribute : attributes_)
        if (attribute.name == name)
            return &attribute;
    return nullptr;
}

std::optional<GUID> ParseGuid(const std::string& text)
{
    // The attribute's form is the registry's without the braces.
    return platform::GuidFromText("{" + text + "}");
}

std::optional<GUID> AttributeSet::Uuid() const
{
    const ast::Attribute* attribute = Find("uuid");
    if (!attribute)
        return std::nullopt;
    // The uuid text is rebuilt from all its tokens before parsing, and the same text is echoed in
    // the error message.
    std::string text = RawText(*attribute);
    std::optional<GUID> guid = ParseGuid(text);
    if (!guid)
        Fail(attribute->where, "invalid uuid '" + text + "'");
    return guid;
}

std::optional<std::pair<uint16_t, uint16_t>> AttributeSet::Version() const
{
    const ast::Attribute* attribute = Find("version");
    if (!attribute)
        return std::nullopt;
    std::string text = RawText(*attribute);
    // The text before the first dot is the major and the text after it is the minor; without a dot
    // the minor is "0". For example, "1.10" gives (1, 10), "7" gives (7, 0), "1.2.3" fails because
    // the minor piece "2.3" has a non-digit, and "65536.0" has five digits but fails the 0xFFFF
    // bound.
    unsigned long parts[2] = {0, 0};
    size_t dot = text.find('.');
    std::string pieces[2] = {text.substr(0, dot), dot == std::string::npos ? "0" : text.substr(dot + 1)};
    // The argument must be exactly one Number token before either piece is examined.
    bool ok = attribute->args.size() == 1 && attribute->args[0].kind == TokenKind::Number;
    for (int i = 0; ok && i < 2; ++i) {
        ok = !pieces[i].empty() && pieces[i].size() <= 5 &&
             std::all_of(pieces[i].begin(), pieces[i].end(), [](char c) { return c >= '0' && c <= '9'; });
        if (ok)
            parts[i] = std::strtoul(pieces[i].c_str(), nullptr, 10);
        ok = ok && parts[i] <= 0xFFFF;
    }
    if (!ok)
        Fail(attribute->where, "invalid version '" + text + "'");
    return std::pair {static_cast<uint16_t>(parts[0]), static_cast<uint16_t>(parts[1])};
}

std::optional<std::string> AttributeSet::String(const char* name) const
{
    const ast::Attribute* attribute = Find(name);
    if (!attribute)
        return std::nullopt;
    // Exactly one String token is accepted. The returned text is that token's text as the lexer
    // stored it.
    if (attribute->args.size() != 1 || attribute->args[0].kind != TokenKind::String)
        Fail(attribute->where, std::string("attribute '") + name + "' needs a string");
    return attribute->args[0].text;
}

std::optional<uint32_t> AttributeSet::Unsigned(const char* name) const
{
    const ast::Attribute* attribute = Find(name);
    // A bare attribute gives nothing here instead of an error, so a caller that needs the argument
    // must check args first, as ProcessLibrary does for lcid.
    if (!attribute || attribute->args.empty())
        return std::nullopt;
    const std::string& text = attribute->args[0].text;
    // errno is cleared first because strtoull only sets it on overflow. Base 0 accepts a 0x prefix
    // for hexadecimal.
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // end must reach the terminator, so trailing characters after the digits fail. Values above 32
    // bits fail as well.
    if (attribute->args.size() != 1 || attribute->args[0].kind != TokenKind::Number || *end || errno == ERANGE ||
        value > 0xFFFFFFFFull)
        Fail(attribute->where, std::string("attribute '") + name + "' needs a number from 0 to 0xFFFFFFFF");
    return static_cast<uint32_t>(value);
}

std::optional<int32_t> AttributeSet::Id() const
{
    const ast::Attribute* attribute = Find("id");
    if (!attribute)
        return std::nullopt;
    // A decimal id may be negative (DISPID_NEWENUM is -4); a hexadecimal one is the 32 bits.
    const auto& args = attribute->args;
    // A negative id is a '-' punctuation token followed by one Number token. Any other token count
    // fails.
    bool negative = args.size() == 2 && args[0].kind == TokenKind::Punct && args[0].text == "-";
    const Token* number = args.empty() ? nullptr : &args[negative ? 1 : 0];
    bool ok = number && number->kind == TokenKind::Number && args.size() == (negative ? 2u : 1u);
    long long value = 0;
    if (ok) {
        errno = 0;
        char* end = nullptr;
        unsigned long long magnitude = std::strtoull(number->text.c_str(), &end, 0);
        // A negative magnitude may reach 0x80000000 so that -2147483648 fits. A positive one may
        // reach 0xFFFFFFFF.
        ok = !*end && errno != ERANGE && magnitude <= (negative ? 0x80000000ull : 0xFFFFFFFFull);
        value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    }
    if (!ok)
        Fail(attribute->where, "invalid id '" + RawText(*attribute) + "'");
    // Casting through uint32_t keeps the 32-bit pattern. Hexadecimal 0xFFFFFFFC therefore becomes
    // -4, the same id as the decimal -4.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace idl
