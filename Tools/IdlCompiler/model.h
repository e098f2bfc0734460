// The checked IDL program: every name resolved, every rule of the language applied, numbers
// assigned (DISPIDs, vtable slots, flags). Both outputs are written from it: the type library
// (library_builder.h) and the C++ header (header_writer.h).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/typelib/format/format.h"
#include "diagnostic.h"

namespace idl {

using format_Text = platform::typelib::format::Text;

struct Symbol;

// A resolved type: a VARTYPE node of a type description, with its element (VT_PTR, VT_SAFEARRAY)
// or the named type (VT_USERDEFINED). cppName is the C++ spelling of a built-in type.
struct Type {
    uint16_t vt = 0;
    std::shared_ptr<const Type> element;
    const Symbol* symbol = nullptr;
    std::string cppName;
};
using TypePtr = std::shared_ptr<const Type>;

struct Param {
    std::optional<std::string> name;
    uint16_t flags = 0;
    TypePtr type;
    std::optional<platform::typelib::format::Value> defaultValue;
};

struct Method {
    std::string name;
    format_Text help;
    uint32_t helpContext = 0;
    int32_t memid = 0;
    uint16_t invkind = 1;
    uint16_t flags = 0;
    uint16_t vtableSlot = 0;
    int16_t paramsOpt = 0;
    TypePtr result;
    std::vector<Param> params;
};

struct Property {
    std::string name;
    format_Text help;
    uint32_t helpContext = 0;
    int32_t memid = 0;
    uint16_t flags = 0;
    TypePtr type;
};

struct EnumConstant {
    std::string name;
    int32_t value = 0;
};

struct Implemented {
    const Symbol* symbol = nullptr;
    uint16_t flags = 0;
};

// A type library named by importlib (or brought in by importing a platform IDL file).
struct ImportedLibrary {
    std::string file;
    platform::typelib::format::Library library;
};

enum class SymbolKind { Interface, Dispinterface, Coclass, Enum };

struct Symbol {
    SymbolKind kind = SymbolKind::Interface;
    std::string name;
    Location where;
    bool defined = false;
    const ImportedLibrary* importedFrom = nullptr;  // a type of an imported type library
    bool fromImportedIdl = false;                   // defined by an imported IDL file: not in this header

    GUID guid {};
    format_Text help;
    uint32_t helpContext = 0;
    uint16_t typeFlags = 0;
    uint16_t major = 0;
    uint16_t minor = 0;

    // Interfaces: the base, the total number of vtable slots, the inheritance level (IUnknown 0).
    const Symbol* base = nullptr;
    uint16_t vtableSlots = 0;
    int level = 0;
    bool dispatchable = false;  // IDispatch or derived from it

    std::vector<Method> methods;
    std::vector<Property> properties;
    std::vector<EnumConstant> constants;
    std::vector<Implemented> implemented;
};

struct LibraryInfo {
    std::string name;
    format_Text help;
    format_Text helpFile;
    uint32_t helpContext = 0;
    GUID libid {};
    uint32_t lcid = 0;
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t flags = 0;
    std::vector<const Symbol*> types;  // in library order
};

// What the header holds, in source order.
struct HeaderItem {
    enum class Kind { CppQuote, Include, Symbol, Alias, Library } kind;
    std::string text;  // CppQuote: the line; Include: the header file; Alias: the alias name
    const Symbol* symbol = nullptr;
    TypePtr aliased;
};

struct Program {
    std::string sourceName;  // the IDL file's name as given
    uint16_t syskind = 1;
    std::deque<Symbol> symbols;
    std::deque<ImportedLibrary> importedLibraries;
    std::vector<HeaderItem> header;
    std::optional<LibraryInfo> library;
};

}  // namespace idl
