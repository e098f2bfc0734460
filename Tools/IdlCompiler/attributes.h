// The attribute list of one IDL construct, checked against what that construct allows, with typed
// access to the arguments (uuid, version, strings, integers).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "ast.h"
#include "base/guid.h"

namespace idl {

class AttributeSet {
public:
    // Refuses unknown attributes, attributes the construct does not take ("on <construct>"), and
    // attributes given twice.
    AttributeSet(const ast::Attributes& attributes, std::initializer_list<const char*> allowed,
                 const std::string& construct);

    [[nodiscard]] bool Has(const char* name) const { return Find(name) != nullptr; }
    [[nodiscard]] const ast::Attribute* Find(const char* name) const;

    // The arguments, checked for form; nothing when the attribute is absent.
    [[nodiscard]] std::optional<GUID> Uuid() const;
    [[nodiscard]] std::optional<std::pair<uint16_t, uint16_t>> Version() const;
    [[nodiscard]] std::optional<std::string> String(const char* name) const;
    [[nodiscard]] std::optional<uint32_t> Unsigned(const char* name) const;
    [[nodiscard]] std::optional<int32_t> Id() const;

private:
    const ast::Attributes& attributes_;
};

// Parses the text form of a GUID without braces (8-4-4-4-12 hexadecimal digits).
std::optional<GUID> ParseGuid(const std::string& text);

}  // namespace idl
