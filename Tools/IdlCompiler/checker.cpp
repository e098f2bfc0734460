/*
 * Checks a parsed IDL file for meaning and fills the Program that later stages read: symbols,
 * aliases, header items, imported libraries and the library description. Check builds a Checker
 * whose Run first loads the type libraries named by importlib in the library, so their types are
 * visible in the whole file. Run then walks the declarations in source order, recursing into
 * imported IDL files and into the library body when the library marker is reached. Last, it
 * gathers the library's type list. Names resolve in source order through symbol, alias and
 * enum-constant tables shared by every file, GUID reuse is tracked in one map, and every error
 * goes through Fail with the offending location.
 */
#include "checker.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <span>

#include "attributes.h"
#include "automation/typelib/typelib_kinds.h"
#include "parser.h"

namespace idl {
namespace {

namespace fmt = platform::typelib::format;

// One spelling of a built-in type, with its VARTYPE and the spelling the generated C++ uses.
// Several spellings share the same values, as "long", "signed long" and "LONG" do.
struct Builtin {
    const char* name;
    uint16_t vt;
    const char* cpp;
};

// Built-in type names and what they are in a type library and in C++. IDL long is 32-bit.
constexpr Builtin kBuiltins[] = {
    {"long", fmt::kVtI4, "LONG"},
    {"signed long", fmt::kVtI4, "LONG"},
    {"LONG", fmt::kVtI4, "LONG"},
    {"short", fmt::kVtI2, "SHORT"},
    {"signed short", fmt::kVtI2, "SHORT"},
    {"SHORT", fmt::kVtI2, "SHORT"},
    {"int", fmt::kVtInt, "INT"},
    {"signed int", fmt::kVtInt, "INT"},
    {"INT", fmt::kVtInt, "INT"},
    {"char", fmt::kVtI1, "CHAR"},
    {"signed char", fmt::kVtI1, "CHAR"},
    {"unsigned char", fmt::kVtUi1, "BYTE"},
    {"BYTE", fmt::kVtUi1, "BYTE"},
    {"unsigned short", fmt::kVtUi2, "USHORT"},
    {"USHORT", fmt::kVtUi2, "USHORT"},
    {"WORD", fmt::kVtUi2, "WORD"},
    {"unsigned long", fmt::kVtUi4, "ULONG"},
    {"ULONG", fmt::kVtUi4, "ULONG"},
    {"DWORD", fmt::kVtUi4, "DWORD"},
    {"unsigned int", fmt::kVtUint, "UINT"},
    {"UINT", fmt::kVtUint, "UINT"},
    {"hyper", fmt::kVtI8, "LONGLONG"},
    {"__int64", fmt::kVtI8, "LONGLONG"},
    {"LONGLONG", fmt::kVtI8, "LONGLONG"},
    {"unsigned hyper", fmt::kVtUi8, "ULONGLONG"},
    {"unsigned __int64", fmt::kVtUi8, "ULONGLONG"},
    {"ULONGLONG", fmt::kVtUi8, "ULONGLONG"},
    {"float", fmt::kVtR4, "float"},
    {"double", fmt::kVtR8, "double"},
    {"VARIANT_BOOL", fmt::kVtBool, "VARIANT_BOOL"},
    {"BSTR", fmt::kVtBstr, "BSTR"},
    {"VARIANT", fmt::kVtVariant, "VARIANT"},
    {"DATE", fmt::kVtDate, "DATE"},
    {"CY", fmt::kVtCy, "CY"},
    {"CURRENCY", fmt::kVtCy, "CY"},
    {"DECIMAL", fmt::kVtDecimal, "DECIMAL"},
    {"HRESULT", fmt::kVtHresult, "HRESULT"},
    {"SCODE", fmt::kVtError, "SCODE"},
    {"void", fmt::kVtVoid, "void"},
    {"LPSTR", fmt::kVtLpstr, "LPSTR"},
    {"LPWSTR", fmt::kVtLpwstr, "LPWSTR"},
    {"LPOLESTR", fmt::kVtLpwstr, "LPOLESTR"},
};

// IDL files of the platform: importing one makes the standard library's types visible.
constexpr const char* kPlatformIdlFiles[] = {"oaidl.idl",  "ocidl.idl",  "objidl.idl",
                                             "unknwn.idl", "wtypes.idl", "oleidl.idl"};
// Loaded in place of any platform IDL import, so those files are never read as IDL.
constexpr const char* kStandardLibraryFile = "stdole2.tlb";

// Declared names that become C++ identifiers in the header are checked against this list:
// libraries, types, enum constants, methods, properties and named parameters.
constexpr const char* kCppKeywords[] = {
    "alignas",       "alignof",     "and",          "and_eq",
    "asm",           "auto",        "bitand",       "bitor",
    "bool",          "break",       "case",         "catch",
    "char8_t",       "char16_t",    "char32_t",     "class",
    "compl",         "concept",     "const_cast",   "consteval",
    "constexpr",     "constinit",   "continue",     "co_await",
    "co_return",     "co_yield",    "decltype",     "default",
    "delete",        "do",          "dynamic_cast", "else",
    "explicit",      "export",      "extern",       "false",
    "for",           "friend",      "goto",         "if",
    "inline",        "mutable",     "namespace",    "new",
    "noexcept",      "not",         "not_eq",       "nullptr",
    "operator",      "or",          "or_eq",        "private",
    "protected",     "public",      "register",     "reinterpret_cast",
    "requires",      "return",      "sizeof",       "static",
    "static_assert", "static_cast", "struct",       "switch",
    "template",      "this",        "thread_local", "throw",
    "true",          "try",         "typedef",      "typeid",
    "typename",      "union",       "using",        "virtual",
    "volatile",      "wchar_t",     "while",        "xor",
    "xor_eq",
};

// An import is refused when it is found in a file already at this depth. The main file is depth 0,
// so eight levels of nested imported IDL files are allowed.
constexpr int kMaxImportDepth = 8;
// Members without an id get 0x60000000 + (inheritance level << 16) + their position, the level of
// IUnknown being 0 (enumeration constants are numbered by the library builder).
constexpr uint32_t kAutoMemidBase = 0x60000000;
// IUnknown's three slots and IDispatch's four: the function table of every dispinterface.
constexpr uint16_t kDispatchSlots = 7;
// Far beyond any real interface; keeps vtable offsets within the 16-bit fields of the descriptions.
constexpr size_t kMaxVtableSlots = fmt::kMaxVtableSlots;
constexpr size_t kMaxParams = 255;
// The inheritance level of every dispinterface: IUnknown 0, IDispatch 1, the dispinterface 2. It
// also goes into the automatic ids of its members.
constexpr int kDispinterfaceLevel = 2;

// Compares the whole import string, so only the bare file names in the list are recognised.
bool IsPlatformIdl(const std::string& file)
{
    return std::any_of(std::begin(kPlatformIdlFiles), std::end(kPlatformIdlFiles),
                       [&](const char* name) { return file == name; });
}

// Exact match against the spellings in kBuiltins. SAFEARRAY is not in the table; Resolve handles
// it before this lookup.
const Builtin* FindBuiltin(const std::string& name)
{
    for (const Builtin& builtin : kBuiltins)
        if (name == builtin.name)
            return &builtin;
    return nullptr;
}

// Enum falls out of the switch, and so does any value not listed; both give "enum".
const char* KindWord(SymbolKind kind)
{
    switch (kind) {
    case SymbolKind::Interface:
        return "interface";
    case SymbolKind::Dispinterface:
        return "dispinterface";
    case SymbolKind::Coclass:
        return "coclass";
    case SymbolKind::Enum:
        break;
    }
    return "enum";
}

std::string KindName(SymbolKind kind)
{
    // The article follows the word, as in "an interface", "an enum", "a coclass".
    bool vowel = kind == SymbolKind::Interface || kind == SymbolKind::Enum;
    return std::string(vowel ? "an " : "a ") + KindWord(kind);
}

std::string Quote(const std::string& name)
{
    return "'" + name + "'";
}

// Rebuilds a type's text for messages. SAFEARRAY of BSTR with one pointer gives
// "SAFEARRAY(BSTR)*".
std::string ExprText(const ast::TypeExpr& expr)
{
    std::string text = expr.name;
    if (expr.element)
        text += "(" + ExprText(*expr.element) + ")";
    return text + std::string(expr.pointers, '*');
}

// VARTYPEs that automation accepts directly. 64-bit integers, void, HRESULT, LPSTR and LPWSTR are
// not listed, so they are refused.
bool IsAutomationScalar(uint16_t vt)
{
    switch (vt) {
    case fmt::kVtI2:
    case fmt::kVtI4:
    case fmt::kVtR4:
    case fmt::kVtR8:
    case fmt::kVtCy:
    case fmt::kVtDate:
    case fmt::kVtBstr:
    case fmt::kVtDispatch:
    case fmt::kVtError:
    case fmt::kVtBool:
    case fmt::kVtVariant:
    case fmt::kVtUnknown:
    case fmt::kVtDecimal:
    case fmt::kVtI1:
    case fmt::kVtUi1:
    case fmt::kVtUi2:
    case fmt::kVtUi4:
    case fmt::kVtInt:
    case fmt::kVtUint:
        return true;
    default:
        return false;
    }
}

// A value automation can carry in a VARIANT: a scalar, an enumeration, an interface pointer or a
// SAFEARRAY of one of those.
bool IsAutomationValue(const Type& type)
{
    switch (type.vt) {
    case fmt::kVtSafeArray:
        // A SAFEARRAY may not hold another SAFEARRAY, and its element must itself be an automation
        // value.
        return type.element->vt != fmt::kVtSafeArray && IsAutomationValue(*type.element);
    case fmt::kVtUserDefined:
        return type.symbol->kind == SymbolKind::Enum;
    case fmt::kVtPtr:
        // Exactly one pointer to an interface, dispinterface or coclass is accepted. IUnknown* and
        // IDispatch* already arrive as kVtUnknown and kVtDispatch scalars from Resolve.
        return type.element->vt == fmt::kVtUserDefined && type.element->symbol->kind != SymbolKind::Enum;
    default:
        return IsAutomationScalar(type.vt);
    }
}

bool IsAutomationParam(const Type& type)
{
    // A parameter may add one more pointer level than a value, so BSTR* and IFoo** pass while
    // BSTR** does not.
    return IsAutomationValue(type) || (type.vt == fmt::kVtPtr && IsAutomationValue(*type.element));
}

bool IsSafeArrayOfVariant(const Type& type)
{
    // Accepts SAFEARRAY(VARIANT) either directly or through one pointer.
    const Type* t = type.vt == fmt::kVtPtr ? type.element.get() : &type;
    return t->vt == fmt::kVtSafeArray && t->element->vt == fmt::kVtVariant;
}

// Decides whether an integer default value fits the parameter's VARTYPE. VARIANT_BOOL accepts only
// 0 and -1, and every unlisted VARTYPE, such as a 64-bit integer or BSTR, refuses every integer.
bool IntegerFits(uint16_t vt, long long v)
{
    switch (vt) {
    case fmt::kVtI1:
        return v >= -128 && v <= 127;
    case fmt::kVtUi1:
        return v >= 0 && v <= 255;
    case fmt::kVtI2:
        return v >= -32768 && v <= 32767;
    case fmt::kVtUi2:
        return v >= 0 && v <= 65535;
    case fmt::kVtI4:
    case fmt::kVtInt:
    case fmt::kVtError:
        return v >= INT32_MIN && v <= INT32_MAX;
    case fmt::kVtUi4:
    case fmt::kVtUint:
        return v >= 0 && v <= UINT32_MAX;
    case fmt::kVtBool:
        return v == 0 || v == -1;
    default:
        return false;
    }
}

// Any accessor kind counts: propget, propput and propputref.
bool IsPropertyKind(uint16_t invkind)
{
    return invkind != INVOKE_FUNC;
}

// One instance per Check call. Its tables start empty, and it writes into the caller's Program
// while it runs.
class Checker {
public:
    Checker(SourceLoader& loader, Program& program) : loader_(loader), program_(program) {}

    void Run(const ast::File& file)
    {
        // Types of the libraries named by importlib are visible in the whole file.
        if (file.library)
            LoadImportLibs(*file.library);
        // The file is passed so that the library marker can reach file.library. The library body
        // itself is processed when that marker is met in the declarations.
        ProcessDecls(file.decls, true, &file, 0, false);
        // Runs after every declaration so that interfaces forward-declared in the library and
        // defined later are already complete when the type list is built.
        if (file.library)
            FinishLibrary();
    }

private:
    // --- declarations ---
    // `main`: declarations of the file being compiled (they go into its header), as opposed to
    // those of an imported IDL file.
    void ProcessDecls(const std::vector<ast::Decl>& decls, bool main, const ast::File* file, int depth, bool inside)
    {
        // importlib entries are not handled in this chain; they were loaded beforehand by
        // LoadImportLibs.
        for (const ast::Decl& decl : decls) {
            if (auto* x = std::get_if<ast::Interface>(&decl))
                DefineInterface(*x, main, inside);
            else if (auto* x = std::get_if<ast::Dispinterface>(&decl))
                DefineDispinterface(*x, main, inside);
            else if (auto* x = std::get_if<ast::Coclass>(&decl))
                DefineCoclass(*x, main, inside);
            else if (auto* x = std::get_if<ast::Enum>(&decl))
                DefineEnum(*x, main, inside);
            else if (auto* x = std::get_if<ast::Alias>(&decl))
                DefineAlias(*x, main);
            else if (auto* x = std::get_if<ast::CppQuote>(&decl)) {
                // cpp_quote text reaches the header only from the file being compiled.
                if (main)
                    program_.header.push_back({HeaderItem::Kind::CppQuote, x->text, nullptr, nullptr});
            } else if (auto* x = std::get_if<ast::Import>(&decl))
                Import(*x, main, depth);
            else if (std::holds_alternative<ast::LibraryMarker>(decl) && main && file)
                ProcessLibrary(*file->library);
        }
    }

    void LoadImportLibs(const ast::Library& library)
    {
        for (const ast::Decl& decl : library.body)
            if (auto* lib = std::get_if<ast::ImportLib>(&decl))
                LoadTypeLibrary(lib->file, lib->where);
    }

    void Import(const ast::Import& import, bool main, int depth)
    {
        // A platform IDL import loads the standard type library instead of parsing any IDL.
        if (IsPlatformIdl(import.file)) {
            LoadTypeLibrary(kStandardLibraryFile, import.where);
            return;
        }
        // Each IDL file is handled once per compilation. A repeated import is skipped entirely,
        // including its header include.
        if (!importedIdl_.insert(import.file).second)
            return;
        // The depth check comes after the name is recorded, so a refused file stays in
        // importedIdl_.
        if (depth >= kMaxImportDepth)
            Fail(import.where, "imports nested too deeply");
        std::optional<std::string> text = loader_.Load(import.file);
        if (!text)
            Fail(import.where, "cannot find imported file " + Quote(import.file));
        ast::File file = Parse(*text, import.file);
        if (file.library)
            LoadImportLibs(*file.library);
        // main is false, so the imported declarations enter the symbol tables but produce no
        // header items of their own.
        ProcessDecls(file.decls, false, nullptr, depth + 1, false);
        if (main) {
            std::string header = import.file;
            size_t dot = header.rfind('.');
            // The extension is stripped only when the last dot comes after every slash:
            // "dir/base.idl" gives "dir/base.h", while "v1.0/base" gives "v1.0/base.h".
            if (dot != std::string::npos && header.find('/', dot) == std::string::npos)
                header.erase(dot);
            program_.header.push_back({HeaderItem::Kind::Include, header + ".h", nullptr, nullptr});
        }
    }

    // Returns the existing entry when the same file name was loaded before. Otherwise it reads and
    // parses the bytes and registers each type in the library as a defined symbol that points back
    // to this entry.
    const ImportedLibrary& LoadTypeLibrary(const std::string& file, const Location& where)
    {
        for (const ImportedLibrary& lib : program_.importedLibraries)
            if (lib.file == file)
                return lib;
        std::optional<std::string> bytes = loader_.Load(file);
        if (!bytes)
            Fail(where, "cannot find type library " + Quote(file));
        platform::Result<fmt::Library> read =
            fmt::Read({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()});
        if (!read.Ok())
            Fail(where, Quote(file) + " is not a valid type library");
        ImportedLibrary& lib = program_.importedLibraries.emplace_back(ImportedLibrary {file, read.Take()});
        const auto& types = lib.library.types;
        for (size_t i = 0; i < types.size(); ++i) {
            const fmt::TypeInfo& type = types[i];
            SymbolKind kind;
            // Interfaces, dispinterfaces and coclasses keep their kind; every other kind is
            // recorded as an enum symbol.
            switch (type.kind) {
            case TKIND_INTERFACE:
                kind = SymbolKind::Interface;
                break;
            case TKIND_DISPATCH:
                kind = SymbolKind::Dispinterface;
                break;
            case TKIND_COCLASS:
                kind = SymbolKind::Coclass;
                break;
            default:
                kind = SymbolKind::Enum;
                break;
            }
            if (symbols_.count(type.name))
                continue;  // the first definition of a name wins
            Symbol& symbol = program_.symbols.emplace_back();
            symbol.kind = kind;
            symbol.name = type.name;
            symbol.where = where;
            symbol.defined = true;
            symbol.importedFrom = &lib;
            symbol.guid = type.guid;
            symbol.typeFlags = type.flags;
            symbol.vtableSlots = type.vtableSlots;
            // A dispatchable flag in the library, or the name IDispatch itself, marks the symbol
            // dispatchable.
            symbol.dispatchable = (type.flags & TYPEFLAG_FDISPATCHABLE) || type.name == "IDispatch";
            symbol.level = ImportedLevel(lib.library, i);
            symbols_[type.name] = &symbol;
            // GUID_NULL is not registered. try_emplace keeps an existing owner of the GUID, so a
            // repeated GUID in an imported library is not an error.
            if (type.guid != GUID_NULL)
                guids_.try_emplace(type.guid, &symbol);
        }
        return lib;
    }

    // The inheritance level of an interface of an imported library (IUnknown 0, IDispatch 1).
    static int ImportedLevel(const fmt::Library& library, size_t index)
    {
        int level = 0;
        const fmt::TypeInfo* type = &library.types[index];
        for (size_t steps = 0; steps <= library.types.size() && !type->implTypes.empty(); ++steps) {
            const fmt::Reference& ref = library.references[type->implTypes[0].reference];
            if (ref.import != fmt::kNone)
                return level + (ref.name && *ref.name == "IUnknown" ? 1 : 2);
            type = &library.types[ref.type];
            ++level;
        }
        return level;
    }

    void ProcessLibrary(const ast::Library& library)
    {
        AttributeSet attributes(
            library.attributes,
            {"uuid", "version", "helpstring", "helpfile", "helpcontext", "lcid", "control", "hidden", "restricted"},
            "a library");
        LibraryInfo info;
        info.name = library.name;
        CheckCppName(library.name, library.where);
        std::optional<GUID> uuid = attributes.Uuid();
        if (!uuid)
            Fail(library.where, "library " + Quote(library.name) + " has no uuid");
        info.libid = *uuid;
        if (auto version = attributes.Version()) {
            info.major = version->first;
            info.minor = version->second;
        }
        info.help = attributes.String("helpstring");
        info.helpFile = attributes.String("helpfile");
        info.helpContext = attributes.Unsigned("helpcontext").value_or(0);
        // lcid may be written bare elsewhere, but a library needs its argument. Checking args
        // first keeps the dereference valid, since Unsigned returns nothing for a bare attribute.
        if (const ast::Attribute* lcid = attributes.Find("lcid")) {
            if (lcid->args.empty())
                Fail(lcid->where, "attribute 'lcid' needs an argument");
            info.lcid = *attributes.Unsigned("lcid");
        }
        info.flags = static_cast<uint16_t>((attributes.Has("restricted") ? LIBFLAG_FRESTRICTED : 0) |
                                           (attributes.Has("control") ? LIBFLAG_FCONTROL : 0) |
                                           (attributes.Has("hidden") ? LIBFLAG_FHIDDEN : 0));
        program_.library = std::move(info);
        // This item marks where the library falls among the other header items.
        program_.header.push_back({HeaderItem::Kind::Library, {}, nullptr, nullptr});
        // inside is true, so each definition in the body is added to libraryBody_.
        ProcessDecls(library.body, true, nullptr, 0, true);
    }

    // Library body: its declarations in order, then every type of this program that they use.
    void FinishLibrary()
    {
        std::vector<const Symbol*> list;
        std::set<const Symbol*> seen;
        // Skips null, imported and already-seen symbols. A local symbol that is only
        // forward-declared fails here.
        auto add = [&](const Symbol* symbol) {
            if (!symbol || symbol->importedFrom || !seen.insert(symbol).second)
                return;
            if (!symbol->defined)
                Fail(symbol->where, std::string(KindWord(symbol->kind)) + " " + Quote(symbol->name) +
                                        " is declared but never defined");
            list.push_back(symbol);
        };
        // Walks the pointer and SAFEARRAY chain down to the named symbol, if there is one.
        auto addType = [&](const TypePtr& type) {
            for (const Type* t = type.get(); t; t = t->element.get())
                if (t->symbol)
                    add(t->symbol);
        };
        for (const Symbol* symbol : libraryBody_)
            add(symbol);
        // The list grows while it is walked, so an index is used and each newly added symbol is
        // visited in turn. A coclass C implementing IFoo, whose method takes IBar*, gives C, IFoo,
        // IBar, with IFoo's base added too when it is local.
        for (size_t i = 0; i < list.size(); ++i) {
            const Symbol* symbol = list[i];
            add(symbol->base);
            for (const Method& method : symbol->methods) {
                addType(method.result);
                for (const Param& param : method.params)
                    addType(param.type);
            }
            for (const Property& property : symbol->properties)
                addType(property.type);
            for (const Implemented& impl : symbol->implemented)
                add(impl.symbol);
        }
        program_.library->types = std::move(list);
    }

    // --- names ---
    void CheckCppName(const std::string& name, const Location& where)
    {
        if (std::any_of(std::begin(kCppKeywords), std::end(kCppKeywords), [&](const char* k) { return name == k; }))
            Fail(where, Quote(name) + " is a C++ keyword");
    }

    // Built-in names, SAFEARRAY, symbols, aliases and enum constants all share one namespace. A
    // clash with any of them fails, and then the C++ keyword check runs.
    void CheckNameFree(const std::string& name, const Location& where)
    {
        if (FindBuiltin(name) || name == "SAFEARRAY")
            Fail(where, Quote(name) + " is a built-in type name");
        if (symbols_.count(name) || aliases_.count(name) || constants_.count(name))
            Fail(where, Quote(name) + " is already defined");
        CheckCppName(name, where);
    }

    // A forward declaration and its definition share one Symbol. A forward declaration after the
    // definition returns the existing symbol, a second definition fails, and a definition after a
    // forward declaration takes the definition's location. A name imported from a type library is
    // already defined, so defining it again fails.
    Symbol& Declare(const std::string& name, SymbolKind kind, const Location& where, bool forward, bool main)
    {
        auto it = symbols_.find(name);
        if (it != symbols_.end()) {
            Symbol* existing = it->second;
            if (existing->kind != kind)
                Fail(where, Quote(name) + " is already defined as " + KindName(existing->kind));
            if (!forward && existing->defined)
                Fail(where, Quote(name) + " is already defined");
            if (!forward)
                existing->where = where;
            return *existing;
        }
        CheckNameFree(name, where);
        Symbol& symbol = program_.symbols.emplace_back();
        symbol.kind = kind;
        symbol.name = name;
        symbol.where = where;
        // Symbols from imported IDL are marked so that later stages can tell them apart from the
        // file's own.
        symbol.fromImportedIdl = !main;
        symbols_[name] = &symbol;
        return symbol;
    }

    // Setting the same GUID on the same symbol again passes. A GUID already held by another symbol
    // fails, even when that symbol came from an imported type library.
    void SetGuid(Symbol& symbol, const GUID& guid, const Location& where)
    {
        auto [it, added] = guids_.try_emplace(guid, &symbol);
        if (!added && it->second != &symbol)
            Fail(where, "uuid of " + Quote(symbol.name) + " is already used by " + Quote(it->second->name));
        symbol.guid = guid;
    }

    // Marks the symbol defined and places it in the library body and the header as inside and main
    // call for.
    void Finish(Symbol& symbol, bool main, bool inside)
    {
        symbol.defined = true;
        if (inside)
            libraryBody_.push_back(&symbol);
        if (main)
            program_.header.push_back({HeaderItem::Kind::Symbol, {}, &symbol, nullptr});
    }

    // --- types ---
    TypePtr Resolve(const ast::TypeExpr& expr)
    {
        TypePtr type;
        int pointers = expr.pointers;
        if (expr.name == "SAFEARRAY") {
            TypePtr element = Resolve(*expr.element);
            if (element->vt == fmt::kVtVoid || element->vt == fmt::kVtHresult || element->vt == fmt::kVtSafeArray)
                Fail(expr.where, "SAFEARRAY of " + Quote(ExprText(*expr.element)) + " is not allowed");
            type = std::make_shared<Type>(Type {fmt::kVtSafeArray, element, nullptr, {}});
        } else if (const Builtin* builtin = FindBuiltin(expr.name)) {
            type = std::make_shared<Type>(Type {builtin->vt, nullptr, nullptr, builtin->cpp});
        } else if (auto alias = aliases_.find(expr.name); alias != aliases_.end()) {
            type = alias->second;
        } else if (auto it = symbols_.find(expr.name); it != symbols_.end()) {
            const Symbol* symbol = it->second;
            if (symbol->kind != SymbolKind::Enum) {
                // Interfaces, dispinterfaces and coclasses must be written with at least one
                // pointer. Enums may be used by value.
                if (pointers == 0)
                    Fail(expr.where, Quote(expr.name) + " can only be used through a pointer");
                if (symbol->kind == SymbolKind::Interface &&
                    (symbol->name == "IUnknown" || symbol->name == "IDispatch")) {
                    // The two root interfaces have VARTYPEs of their own, which stand for the pointer.
                    bool unknown = symbol->name == "IUnknown";
                    type = std::make_shared<Type>(
                        Type {static_cast<uint16_t>(unknown ? fmt::kVtUnknown : fmt::kVtDispatch), nullptr, nullptr,
                              unknown ? "IUnknown*" : "IDispatch*"});
                    // IDispatch** therefore becomes one kVtPtr around kVtDispatch, because the
                    // first pointer is absorbed.
                    --pointers;
                }
            }
            if (!type)
                type = std::make_shared<Type>(Type {fmt::kVtUserDefined, nullptr, symbol, {}});
        } else {
            Fail(expr.where, "unknown type " + Quote(expr.name));
        }
        // Each remaining '*' wraps the type in one more kVtPtr level.
        for (int i = 0; i < pointers; ++i)
            type = std::make_shared<Type>(Type {fmt::kVtPtr, type, nullptr, {}});
        return type;
    }

    // --- interfaces ---
    // A forward declaration ("interface X;"): the name only, which may carry no attributes.
    template <class Declaration>
    void DeclareForward(const Declaration& x, SymbolKind kind, const std::string& word, bool main, bool inside)
    {
        if (!x.attributes.empty())
            Fail(x.where, "attributes need the " + word + "'s body");
        Symbol& symbol = Declare(x.name, kind, x.where, true, main);
        // A forward declaration inside the library joins the body, so FinishLibrary fails unless
        // the name is defined later.
        if (inside)
            libraryBody_.push_back(&symbol);
    }

    void DefineInterface(const ast::Interface& x, bool main, bool inside)
    {
        if (x.forward) {
            DeclareForward(x, SymbolKind::Interface, "interface", main, inside);
            return;
        }
        AttributeSet attributes(x.attributes,
                                {"object", "uuid", "dual", "oleautomation", "helpstring", "helpcontext",
                                 "pointer_default", "hidden", "nonextensible", "restricted", "version", "local"},
                                "an interface");
        Symbol& symbol = Declare(x.name, SymbolKind::Interface, x.where, false, main);
        std::optional<GUID> uuid = attributes.Uuid();
        if (!uuid)
            Fail(x.where, "interface " + Quote(x.name) + " has no uuid");
        SetGuid(symbol, *uuid, x.where);
        // pointer_default is checked for form only; nothing is stored.
        if (const ast::Attribute* pointerDefault = attributes.Find("pointer_default")) {
            const auto& args = pointerDefault->args;
            if (args.size() != 1 || (args[0].text != "unique" && args[0].text != "ref" && args[0].text != "ptr"))
                Fail(pointerDefault->where, "pointer_default must be unique, ref or ptr");
        }
        // The base must already be fully defined, so a base interface must come before the
        // interfaces derived from it.
        if (x.base) {
            auto it = symbols_.find(*x.base);
            if (it == symbols_.end())
                Fail(x.where, "unknown base interface " + Quote(*x.base));
            const Symbol* base = it->second;
            if (base->kind != SymbolKind::Interface)
                Fail(x.where, Quote(*x.base) + " is not an interface");
            if (!base->defined)
                Fail(x.where, "base interface " + Quote(*x.base) + " is declared but not defined");
            symbol.base = base;
            symbol.level = base->level + 1;
            symbol.dispatchable = base->dispatchable;
        } else if (x.name != "IUnknown") {
            Fail(x.where, "interface " + Quote(x.name) + " must derive from IUnknown or an interface derived from it");
        }
        if (x.name == "IDispatch")
            symbol.dispatchable = true;
        bool dual = attributes.Has("dual");
        bool automation = dual || attributes.Has("oleautomation");
        // This depends only on the base, so IDispatch itself, whose base is IUnknown, is
        // dispatchable but does not get TYPEFLAG_FDISPATCHABLE.
        bool derivesFromDispatch = symbol.base && symbol.base->dispatchable;
        if (dual && !derivesFromDispatch)
            Fail(x.where, "dual interface " + Quote(x.name) + " must derive from IDispatch");
        symbol.help = attributes.String("helpstring");
        symbol.helpContext = attributes.Unsigned("helpcontext").value_or(0);
        if (auto version = attributes.Version()) {
            symbol.major = version->first;
            symbol.minor = version->second;
        }
        // dual sets both FDUAL and FOLEAUTOMATION.
        symbol.typeFlags = static_cast<uint16_t>(
            (dual ? TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION : 0) | (automation ? TYPEFLAG_FOLEAUTOMATION : 0) |
            (derivesFromDispatch ? TYPEFLAG_FDISPATCHABLE : 0) | (attributes.Has("hidden") ? TYPEFLAG_FHIDDEN : 0) |
            (attributes.Has("restricted") ? TYPEFLAG_FRESTRICTED : 0) |
            (attributes.Has("nonextensible") ? TYPEFLAG_FNONEXTENSIBLE : 0));
        // Slots continue after the base's. A base with 7 slots and 3 new methods gives slots 7, 8
        // and 9, and vtableSlots becomes 10.
        uint16_t firstSlot = symbol.base ? symbol.base->vtableSlots : 0;
        if (firstSlot + x.methods.size() > kMaxVtableSlots)
            Fail(x.where, "interface " + Quote(x.name) + " has too many methods");
        symbol.vtableSlots = static_cast<uint16_t>(firstSlot + x.methods.size());
        // A non-empty role makes CheckMethod enforce the automation rules and names the interface
        // in their messages.
        std::string role = dual         ? "dual interface " + Quote(x.name)
                           : automation ? "automation interface " + Quote(x.name)
                                        : std::string();
        for (size_t i = 0; i < x.methods.size(); ++i) {
            Method method = CheckMethod(x.methods[i], symbol, role, false, static_cast<int>(i));
            method.vtableSlot = static_cast<uint16_t>(firstSlot + i);
            symbol.methods.push_back(std::move(method));
            // Called after push_back because CheckMemberUnique checks symbol.methods.back().
            CheckMemberUnique(symbol, x.methods, i);
        }
        Finish(symbol, main, inside);
    }

    void DefineDispinterface(const ast::Dispinterface& x, bool main, bool inside)
    {
        if (x.forward) {
            DeclareForward(x, SymbolKind::Dispinterface, "dispinterface", main, inside);
            return;
        }
        AttributeSet attributes(
            x.attributes, {"uuid", "helpstring", "helpcontext", "hidden", "restricted", "version", "nonextensible"},
            "a dispinterface");
        Symbol& symbol = Declare(x.name, SymbolKind::Dispinterface, x.where, false, main);
        std::optional<GUID> uuid = attributes.Uuid();
        if (!uuid)
            Fail(x.where, "dispinterface " + Quote(x.name) + " has no uuid");
        SetGuid(symbol, *uuid, x.where);
        auto dispatch = symbols_.find("IDispatch");
        // IDispatch must be a defined interface when the dispinterface is met, normally taken from
        // the standard type library.
        if (dispatch == symbols_.end() || dispatch->second->kind != SymbolKind::Interface || !dispatch->second->defined)
            Fail(x.where,
                 "dispinterface " + Quote(x.name) + " needs IDispatch: importlib(\"stdole2.tlb\") in the library");
        symbol.base = dispatch->second;
        // A dispinterface always has level 2 and the seven IUnknown and IDispatch slots, however
        // many members it declares.
        symbol.level = kDispinterfaceLevel;
        symbol.dispatchable = true;
        symbol.vtableSlots = kDispatchSlots;
        symbol.help = attributes.String("helpstring");
        symbol.helpContext = attributes.Unsigned("helpcontext").value_or(0);
        if (auto version = attributes.Version()) {
            symbol.major = version->first;
            symbol.minor = version->second;
        }
        symbol.typeFlags =
            static_cast<uint16_t>(TYPEFLAG_FDISPATCHABLE | (attributes.Has("hidden") ? TYPEFLAG_FHIDDEN : 0) |
                                  (attributes.Has("restricted") ? TYPEFLAG_FRESTRICTED : 0) |
                                  (attributes.Has("nonextensible") ? TYPEFLAG_FNONEXTENSIBLE : 0));
        // Properties and methods are limited separately.
        if (x.properties.size() > fmt::kMaxMembers || x.methods.size() > fmt::kMaxMembers)
            Fail(x.where, "dispinterface " + Quote(x.name) + " has too many members");
        std::set<std::string> names;
        std::map<int32_t, std::string> ids;
        for (size_t i = 0; i < x.properties.size(); ++i) {
            const ast::Property& p = x.properties[i];
            AttributeSet pa(
                p.attributes,
                {"id", "helpstring", "helpcontext", "readonly", "hidden", "restricted", "bindable", "source"},
                "a property");
            CheckCppName(p.name, p.where);
            Property property;
            property.name = p.name;
            property.help = pa.String("helpstring");
            property.helpContext = pa.Unsigned("helpcontext").value_or(0);
            // The automatic id is 0x60000000 + (2 << 16) + i, so the third property gets
            // 0x60020002.
            property.memid = pa.Id().value_or(static_cast<int32_t>(kAutoMemidBase + (kDispinterfaceLevel << 16) + i));
            property.type = Resolve(p.type);
            if (!IsAutomationValue(*property.type))
                Fail(p.where, "type " + Quote(ExprText(p.type)) + " of property " + Quote(p.name) +
                                  " is not an automation type");
            property.flags = static_cast<uint16_t>(
                (pa.Has("readonly") ? VARFLAG_FREADONLY : 0) | (pa.Has("source") ? VARFLAG_FSOURCE : 0) |
                (pa.Has("bindable") ? VARFLAG_FBINDABLE : 0) | (pa.Has("hidden") ? VARFLAG_FHIDDEN : 0) |
                (pa.Has("restricted") ? VARFLAG_FRESTRICTED : 0));
            // names and ids cover the properties. Methods are checked against them below and
            // against each other by CheckMemberUnique.
            if (!names.insert(p.name).second)
                Fail(p.where, "duplicate member " + Quote(p.name) + " in " + Quote(x.name));
            if (auto [it, added] = ids.try_emplace(property.memid, p.name); !added)
                Fail(p.where, "id " + std::to_string(property.memid) + " of " + Quote(p.name) + " is already used by " +
                                  Quote(it->second) + " in " + Quote(x.name));
            symbol.properties.push_back(std::move(property));
        }
        std::string role = "dispinterface " + Quote(x.name);
        for (size_t i = 0; i < x.methods.size(); ++i) {
            const ast::Method& m = x.methods[i];
            // Method positions continue after the properties, so with two properties the first
            // method's automatic id is 0x60020002.
            Method method = CheckMethod(m, symbol, role, true, static_cast<int>(x.properties.size() + i));
            if (names.count(m.name))
                Fail(m.where, "duplicate member " + Quote(m.name) + " in " + Quote(x.name));
            if (auto it = ids.find(method.memid); it != ids.end())
                Fail(m.where, "id " + std::to_string(method.memid) + " of " + Quote(m.name) + " is already used by " +
                                  Quote(it->second) + " in " + Quote(x.name));
            symbol.methods.push_back(std::move(method));
            CheckMemberUnique(symbol, x.methods, i);
        }
        Finish(symbol, main, inside);
    }

    // The method just added to `symbol` against those before it: a name appears once, except for
    // the accessors of one property (get, put, putref), which share their id; ids are unique.
    void CheckMemberUnique(Symbol& symbol, const std::vector<ast::Method>& source, size_t index)
    {
        Method& method = symbol.methods.back();
        const ast::Attributes& attributes = source[index].attributes;
        bool autoId =
            std::none_of(attributes.begin(), attributes.end(), [](const ast::Attribute& a) { return a.name == "id"; });
        const Location& where = source[index].where;
        for (size_t i = 0; i + 1 < symbol.methods.size(); ++i) {
            const Method& other = symbol.methods[i];
            if (other.name == method.name) {
                if (!IsPropertyKind(other.invkind) || !IsPropertyKind(method.invkind) ||
                    other.invkind == method.invkind)
                    Fail(where, "duplicate member " + Quote(method.name) + " in " + Quote(symbol.name));
                if (autoId)
                    method.memid = other.memid;
                else if (other.memid != method.memid)
                    Fail(where, "accessors of property " + Quote(method.name) + " have different ids");
            }
        }
        for (size_t i = 0; i + 1 < symbol.methods.size(); ++i) {
            const Method& other = symbol.methods[i];
            if (other.name != method.name && other.memid == method.memid)
                Fail(where, "id " + std::to_string(method.memid) + " of " + Quote(method.name) +
                                " is already used by " + Quote(other.name) + " in " + Quote(symbol.name));
        }
    }

    // dispatchMember is true for dispinterface methods. automation is true when role is non-empty,
    // meaning a dual or oleautomation interface or a dispinterface.
    Method CheckMethod(const ast::Method& m, const Symbol& owner, const std::string& role, bool dispatchMember,
                       int index)
    {
        AttributeSet attributes(m.attributes, {"id",          "propget",     "propput",       "propputref",
                                               "helpstring",  "helpcontext", "hidden",        "restricted",
                                               "vararg",      "source",      "bindable",      "requestedit",
                                               "displaybind", "defaultbind", "nonbrowsable",  "defaultcollelem",
                                               "uidefault",   "replaceable", "immediatebind", "local"},
                                "a method");
        CheckCppName(m.name, m.where);
        bool automation = !role.empty();
        Method method;
        method.name = m.name;
        method.help = attributes.String("helpstring");
        method.helpContext = attributes.Unsigned("helpcontext").value_or(0);
        int level = dispatchMember ? kDispinterfaceLevel : owner.level;
        // For the first method of an interface deriving from IDispatch (level 2), the automatic id
        // is 0x60020000.
        method.memid = attributes.Id().value_or(
            static_cast<int32_t>(kAutoMemidBase + (static_cast<uint32_t>(level) << 16) + index));
        // Each bool counts as 0 or 1, so two or more accessor attributes give a sum above 1.
        int kinds = attributes.Has("propget") + attributes.Has("propput") + attributes.Has("propputref");
        if (kinds > 1)
            Fail(m.where, Quote(m.name) + " has more than one of propget, propput and propputref");
        method.invkind = attributes.Has("propget")      ? INVOKE_PROPERTYGET
                         : attributes.Has("propput")    ? INVOKE_PROPERTYPUT
                         : attributes.Has("propputref") ? INVOKE_PROPERTYPUTREF
                                                        : INVOKE_FUNC;
        static constexpr std::pair<const char*, uint16_t> kFlags[] = {
            {"restricted", FUNCFLAG_FRESTRICTED},   {"source", FUNCFLAG_FSOURCE},
            {"bindable", FUNCFLAG_FBINDABLE},       {"requestedit", FUNCFLAG_FREQUESTEDIT},
            {"displaybind", FUNCFLAG_FDISPLAYBIND}, {"defaultbind", FUNCFLAG_FDEFAULTBIND},
            {"hidden", FUNCFLAG_FHIDDEN},           {"defaultcollelem", FUNCFLAG_FDEFAULTCOLLELEM},
            {"uidefault", FUNCFLAG_FUIDEFAULT},     {"nonbrowsable", FUNCFLAG_FNONBROWSABLE},
            {"replaceable", FUNCFLAG_FREPLACEABLE}, {"immediatebind", FUNCFLAG_FIMMEDIATEBIND},
        };
        for (const auto& [name, flag] : kFlags)
            if (attributes.Has(name))
                method.flags |= flag;

        method.result = Resolve(m.result);
        // Methods of automation interfaces must return HRESULT. Dispinterface methods may return
        // HRESULT, void or any automation value.
        if (!dispatchMember && automation && method.result->vt != fmt::kVtHresult)
            Fail(m.where, "method " + Quote(m.name) + " of " + role + " must return HRESULT");
        if (dispatchMember && method.result->vt != fmt::kVtHresult && method.result->vt != fmt::kVtVoid &&
            !IsAutomationValue(*method.result))
            Fail(m.where,
                 "result type " + Quote(ExprText(m.result)) + " of " + Quote(m.name) + " is not an automation type");

        if (m.params.size() > kMaxParams)
            Fail(m.where, "method " + Quote(m.name) + " has too many parameters");
        std::set<std::string> paramNames;
        for (size_t i = 0; i < m.params.size(); ++i) {
            const ast::Param& p = m.params[i];
            std::string label = p.name ? "parameter " + Quote(*p.name) : "parameter " + std::to_string(i + 1);
            label += " of " + Quote(m.name);
            if (p.name) {
                CheckCppName(*p.name, p.where);
                if (!paramNames.insert(*p.name).second)
                    Fail(p.where, "duplicate parameter " + Quote(*p.name) + " in " + Quote(m.name));
            }
            // The automation type rules apply to the parameters of automation interfaces and
            // dispinterfaces alike.
            method.params.push_back(CheckParam(p, label, automation || dispatchMember));
            // A [retval] anywhere but last fails at once.
            if ((method.params.back().flags & PARAMFLAG_FRETVAL) && i + 1 != m.params.size())
                Fail(p.where, "[retval] " + label + " must be the last parameter");
        }
        bool hasRetval = !method.params.empty() && (method.params.back().flags & PARAMFLAG_FRETVAL);
        // valueCount counts every parameter except a trailing [retval].
        size_t valueCount = method.params.size() - (hasRetval ? 1 : 0);
        // A dispinterface propget may return its value directly, so only interface propgets need
        // [retval].
        if (method.invkind == INVOKE_PROPERTYGET && !dispatchMember && !hasRetval)
            Fail(m.where, "[propget] method " + Quote(m.name) + " needs an [out, retval] parameter");
        // A put accessor needs a last non-retval parameter that is not [out], and no [retval] at
        // all. (long index, [in] BSTR value) passes.
        if ((method.invkind == INVOKE_PROPERTYPUT || method.invkind == INVOKE_PROPERTYPUTREF) &&
            (valueCount == 0 || (method.params[valueCount - 1].flags & PARAMFLAG_FOUT) || hasRetval))
            Fail(m.where, "[" + std::string(method.invkind == INVOKE_PROPERTYPUT ? "propput" : "propputref") +
                              "] method " + Quote(m.name) + " needs a last [in] parameter for the value");
        if (attributes.Has("vararg")) {
            // A [vararg] method must end, before any [retval], with SAFEARRAY(VARIANT) or a
            // pointer to it. paramsOpt is then -1.
            if (valueCount == 0 || !IsSafeArrayOfVariant(*method.params[valueCount - 1].type))
                Fail(m.where, "[vararg] method " + Quote(m.name) + " must end with a SAFEARRAY(VARIANT) parameter");
            method.paramsOpt = -1;
        } else {
            // Counts optional parameters without a default. Two [optional] VARIANTs and one
            // [defaultvalue] parameter give 2, because defaultvalue also sets FHASDEFAULT.
            method.paramsOpt =
                static_cast<int16_t>(std::count_if(method.params.begin(), method.params.end(), [](const Param& p) {
                    return (p.flags & PARAMFLAG_FOPT) && !(p.flags & PARAMFLAG_FHASDEFAULT);
                }));
        }
        return method;
    }

    Param CheckParam(const ast::Param& p, const std::string& label, bool automation)
    {
        AttributeSet attributes(p.attributes, {"in", "out", "retval", "optional", "defaultvalue", "lcid"},
                                "a parameter");
        Param param;
        param.name = p.name;
        param.type = Resolve(p.type);
        const Type& type = *param.type;
        if (type.vt == fmt::kVtVoid)
            Fail(p.where, label + " cannot be void");
        bool in = attributes.Has("in"), out = attributes.Has("out");
        // With neither [in] nor [out], a parameter is [in].
        if (!in && !out)
            in = true;
        param.flags = static_cast<uint16_t>((in ? PARAMFLAG_FIN : 0) | (out ? PARAMFLAG_FOUT : 0));
        // IUnknown* resolves to kVtUnknown, not kVtPtr, so an [out] interface parameter must be
        // written IUnknown**.
        if (out && type.vt != fmt::kVtPtr)
            Fail(p.where, "[out] " + label + " must be a pointer");
        if (attributes.Has("retval")) {
            // [retval] needs [out] without [in].
            if (!out || in)
                Fail(p.where, "[retval] " + label + " must be [out] only");
            param.flags |= PARAMFLAG_FRETVAL;
        }
        if (attributes.Has("lcid")) {
            // On a parameter lcid must be bare, and the parameter must be an [in] long (VT_I4).
            if (attributes.Find("lcid")->hasParens)
                Fail(p.where, "attribute 'lcid' of a parameter takes no argument");
            if (out || type.vt != fmt::kVtI4)
                Fail(p.where, "[lcid] " + label + " must be an [in] long");
            param.flags |= PARAMFLAG_FLCID;
        }
        if (automation && !IsAutomationParam(type))
            Fail(p.where, "type " + Quote(ExprText(p.type)) + " of " + label + " is not an automation type");
        if (attributes.Has("optional")) {
            bool variant =
                type.vt == fmt::kVtVariant || (type.vt == fmt::kVtPtr && type.element->vt == fmt::kVtVariant);
            // Outside automation any type may be [optional]. Inside automation it must be VARIANT
            // or VARIANT* unless a defaultvalue is also given.
            if (automation && !variant && !attributes.Has("defaultvalue"))
                Fail(p.where, "[optional] " + label + " must be a VARIANT");
            param.flags |= PARAMFLAG_FOPT;
        }
        if (const ast::Attribute* defaultValue = attributes.Find("defaultvalue")) {
            if (out)
                Fail(p.where, "[defaultvalue] " + label + " must be [in] only");
            param.defaultValue = DefaultValue(*defaultValue, type, label);
            // A default value makes the parameter optional as well.
            param.flags |= PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
        }
        return param;
    }

    // Accepts one Number or String token, or '-' followed by a Number. A string default is allowed
    // only for BSTR or VARIANT parameters.
    fmt::Value DefaultValue(const ast::Attribute& attribute, const Type& type, const std::string& label)
    {
        const auto& args = attribute.args;
        bool negative = args.size() == 2 && args[0].kind == TokenKind::Punct && args[0].text == "-";
        const Token* literal = args.size() == (negative ? 2u : 1u) ? &args.back() : nullptr;
        auto mismatch = [&]() { Fail(attribute.where, "[defaultvalue] of " + label + " does not match its type"); };
        if (!literal || (literal->kind != TokenKind::Number && literal->kind != TokenKind::String) ||
            (negative && literal->kind != TokenKind::Number))
            mismatch();
        fmt::Value value;
        if (literal->kind == TokenKind::String) {
            if (type.vt != fmt::kVtBstr && type.vt != fmt::kVtVariant)
                mismatch();
            value.vt = fmt::kVtBstr;
            value.text = literal->text;
            return value;
        }
        bool real = literal->text.find('.') != std::string::npos;
        // An enum parameter takes an I4 default. A VARIANT parameter takes R8 when the literal has
        // a dot and I4 otherwise.
        uint16_t vt =
            type.vt == fmt::kVtUserDefined && type.symbol->kind == SymbolKind::Enum ? uint16_t {fmt::kVtI4} : type.vt;
        if (vt == fmt::kVtVariant)
            vt = real ? uint16_t {fmt::kVtR8} : uint16_t {fmt::kVtI4};
        value.vt = vt;
        if (vt == fmt::kVtR4 || vt == fmt::kVtR8) {
            double number = std::strtod(literal->text.c_str(), nullptr);
            value.real = negative ? -number : number;
            // A float default is rounded to float precision but stored as a double.
            if (vt == fmt::kVtR4)
                value.real = static_cast<float>(value.real);
            return value;
        }
        // A literal with a dot is refused for every integer VARTYPE.
        if (real)
            mismatch();
        char* end = nullptr;
        errno = 0;
        unsigned long long magnitude = std::strtoull(literal->text.c_str(), &end, 0);
        if (*end || errno == ERANGE || magnitude > 0xFFFFFFFFull)
            mismatch();
        value.integer = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
        // The magnitude is first bounded to 32 bits, then checked against the VARTYPE. -1 fits
        // VARIANT_BOOL but 2 does not, and 300 does not fit BYTE.
        if (!IntegerFits(vt, value.integer))
            mismatch();
        return value;
    }

    // --- coclasses, enums, aliases ---
    void DefineCoclass(const ast::Coclass& x, bool main, bool inside)
    {
        AttributeSet attributes(x.attributes,
                                {"uuid", "version", "helpstring", "helpcontext", "noncreatable", "control", "hidden",
                                 "appobject", "licensed", "aggregatable"},
                                "a coclass");
        Symbol& symbol = Declare(x.name, SymbolKind::Coclass, x.where, false, main);
        std::optional<GUID> uuid = attributes.Uuid();
        if (!uuid)
            Fail(x.where, "coclass " + Quote(x.name) + " has no uuid");
        SetGuid(symbol, *uuid, x.where);
        symbol.help = attributes.String("helpstring");
        symbol.helpContext = attributes.Unsigned("helpcontext").value_or(0);
        if (auto version = attributes.Version()) {
            symbol.major = version->first;
            symbol.minor = version->second;
        }
        // A coclass can be created unless it is [noncreatable].
        symbol.typeFlags = static_cast<uint16_t>((attributes.Has("noncreatable") ? 0 : TYPEFLAG_FCANCREATE) |
                                                 (attributes.Has("control") ? TYPEFLAG_FCONTROL : 0) |
                                                 (attributes.Has("hidden") ? TYPEFLAG_FHIDDEN : 0) |
                                                 (attributes.Has("appobject") ? TYPEFLAG_FAPPOBJECT : 0) |
                                                 (attributes.Has("licensed") ? TYPEFLAG_FLICENSED : 0) |
                                                 (attributes.Has("aggregatable") ? TYPEFLAG_FAGGREGATABLE : 0));
        for (const ast::CoclassMember& member : x.members) {
            AttributeSet ma(member.attributes, {"default", "source", "restricted", "defaultvtable"},
                            "a coclass member");
            // A member must name an existing interface or dispinterface of the kind written. It
            // may be only forward-declared; FinishLibrary reports it when it is never defined.
            auto it = symbols_.find(member.name);
            SymbolKind expected = member.dispinterface ? SymbolKind::Dispinterface : SymbolKind::Interface;
            if (it == symbols_.end())
                Fail(member.where, std::string("unknown ") + (member.dispinterface ? "dispinterface " : "interface ") +
                                       Quote(member.name));
            if (it->second->kind != expected)
                Fail(member.where, Quote(member.name) + " is not " + KindName(expected));
            // The same symbol listed twice fails, whatever its attributes.
            for (const Implemented& impl : symbol.implemented)
                if (impl.symbol == it->second)
                    Fail(member.where, Quote(member.name) + " is listed twice in coclass " + Quote(x.name));
            uint16_t flags = static_cast<uint16_t>((ma.Has("default") ? IMPLTYPEFLAG_FDEFAULT : 0) |
                                                   (ma.Has("source") ? IMPLTYPEFLAG_FSOURCE : 0) |
                                                   (ma.Has("restricted") ? IMPLTYPEFLAG_FRESTRICTED : 0) |
                                                   (ma.Has("defaultvtable") ? IMPLTYPEFLAG_FDEFAULTVTABLE : 0));
            symbol.implemented.push_back({it->second, flags});
        }
        Finish(symbol, main, inside);
    }

    void DefineEnum(const ast::Enum& x, bool main, bool inside)
    {
        AttributeSet attributes(
            x.attributes, {"uuid", "helpstring", "helpcontext", "version", "hidden", "restricted", "public", "v1_enum"},
            "an enum");
        Symbol& symbol = Declare(x.name, SymbolKind::Enum, x.where, false, main);
        // uuid is optional for an enum.
        if (std::optional<GUID> uuid = attributes.Uuid())
            SetGuid(symbol, *uuid, x.where);
        symbol.help = attributes.String("helpstring");
        symbol.helpContext = attributes.Unsigned("helpcontext").value_or(0);
        if (auto version = attributes.Version()) {
            symbol.major = version->first;
            symbol.minor = version->second;
        }
        symbol.typeFlags = static_cast<uint16_t>((attributes.Has("hidden") ? TYPEFLAG_FHIDDEN : 0) |
                                                 (attributes.Has("restricted") ? TYPEFLAG_FRESTRICTED : 0));
        if (x.members.size() > fmt::kMaxMembers)
            Fail(x.where, "enum " + Quote(x.name) + " has too many members");
        // A member without a value takes the previous value plus one. A, B = 5, C give 0, 5 and 6.
        long long next = 0;
        for (const ast::EnumMember& member : x.members) {
            // Constant names share the namespace of types and aliases.
            CheckNameFree(member.name, member.where);
            long long value = member.value.value_or(next);
            if (value < INT32_MIN || value > INT32_MAX)
                Fail(member.where, "value of " + Quote(member.name) + " does not fit in 32 bits");
            constants_.insert(member.name);
            symbol.constants.push_back({member.name, static_cast<int32_t>(value)});
            // next may pass INT32_MAX, but it only fails when a later member uses it without its
            // own value.
            next = value + 1;
        }
        Finish(symbol, main, inside);
    }

    void DefineAlias(const ast::Alias& x, bool main)
    {
        AttributeSet attributes(x.attributes, {"public", "helpstring"}, "a typedef");
        // The type is resolved before the name is checked, so a typedef naming itself fails as an
        // unknown type.
        TypePtr type = Resolve(x.type);
        CheckNameFree(x.name, x.where);
        // The stored TypePtr is shared by every later use of the alias.
        aliases_[x.name] = type;
        if (main)
            program_.header.push_back({HeaderItem::Kind::Alias, x.name, nullptr, type});
    }

    SourceLoader& loader_;
    Program& program_;
    // Every name, whether from the main file, imported IDL or type libraries, points at an entry
    // of program_.symbols.
    std::map<std::string, Symbol*> symbols_;
    std::map<std::string, TypePtr> aliases_;
    std::set<std::string> constants_;
    // Each GUID maps to its first owner, used by SetGuid to find reuse.
    std::map<GUID, const Symbol*, GuidLess> guids_;
    // File names of imported IDL files, used to handle each file once.
    std::set<std::string> importedIdl_;
    // Symbols defined or forward-declared in the library body, in order. They seed FinishLibrary.
    std::vector<const Symbol*> libraryBody_;
};

}  // namespace

// A new Checker is made per call, so no names or GUIDs carry over between compilations. syskind is
// only stored in the Program.
Program Check(const ast::File& file, SourceLoader& loader, uint16_t syskind)
{
    Program program;
    program.sourceName = file.name;
    program.syskind = syskind;
    Checker(loader, program).Run(file);
    return program;
}

}  // namespace idl
