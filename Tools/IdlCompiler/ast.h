// The IDL file as written: declarations in source order, attributes and types still unresolved.
// The parser builds it; the checker (checker.h) resolves names and applies the language's rules.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "diagnostic.h"
#include "lexer.h"

namespace idl::ast {

struct Attribute {
    std::string name;
    std::vector<Token> args;  // the argument tokens, commas omitted; uuid(...) gives one raw String token
    bool hasParens = false;
    Location where;
};
using Attributes = std::vector<Attribute>;

// A type as written: a base name ("long", "unsigned char", "IFoo", "SAFEARRAY"), the element of a
// SAFEARRAY(...), and the number of '*'.
struct TypeExpr {
    std::string name;
    std::shared_ptr<TypeExpr> element;
    int pointers = 0;
    Location where;
};

struct Param {
    Attributes attributes;
    TypeExpr type;
    std::optional<std::string> name;
    Location where;
};

struct Method {
    Attributes attributes;
    TypeExpr result;
    std::string name;
    std::vector<Param> params;
    Location where;
};

// A dispinterface property (properties: section).
struct Property {
    Attributes attributes;
    TypeExpr type;
    std::string name;
    Location where;
};

struct Interface {
    Attributes attributes;
    std::string name;
    std::optional<std::string> base;
    std::vector<Method> methods;
    bool forward = false;  // "interface X;": a declaration, or inside a library a reference
    Location where;
};

struct Dispinterface {
    Attributes attributes;
    std::string name;
    std::vector<Property> properties;
    std::vector<Method> methods;
    bool forward = false;
    Location where;
};

struct CoclassMember {
    Attributes attributes;
    bool dispinterface = false;
    std::string name;
    Location where;
};

struct Coclass {
    Attributes attributes;
    std::string name;
    std::vector<CoclassMember> members;
    Location where;
};

struct EnumMember {
    std::string name;
    std::optional<long long> value;
    Location where;
};

struct Enum {
    Attributes attributes;
    std::string name;
    std::vector<EnumMember> members;
    Location where;
};

// typedef <type> Name;
struct Alias {
    Attributes attributes;
    TypeExpr type;
    std::string name;
    Location where;
};

struct CppQuote {
    std::string text;
    Location where;
};

// import "file.idl";
struct Import {
    std::string file;
    Location where;
};

// importlib("file.tlb"); inside a library
struct ImportLib {
    std::string file;
    Location where;
};

struct LibraryMarker {};

using Decl = std::variant<Interface, Dispinterface, Coclass, Enum, Alias, CppQuote, Import, ImportLib, LibraryMarker>;

struct Library {
    Attributes attributes;
    std::string name;
    std::vector<Decl> body;
    Location where;
};

struct File {
    std::string name;
    std::vector<Decl> decls;  // a LibraryMarker stands where the library was written
    std::optional<Library> library;
};

}  // namespace idl::ast
