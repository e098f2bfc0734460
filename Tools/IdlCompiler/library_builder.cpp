/*
 * Converts a checked Program's library into the format::Library model in one pass. Build copies
 * the library attributes, numbers each local type by its position in the library's type list, and
 * then converts every type in that order. Shared tables (references, imports and type
 * descriptions) are appended on first use and looked up through maps keyed by the source object,
 * so each distinct entry gets one index that types point to. Constant and default values go into a
 * value table, one record per use. Build moves its result out, so each Builder produces one
 * library.
 */
#include "library_builder.h"

#include <cassert>
#include <map>
#include <utility>

#include "automation/typelib/typelib_kinds.h"

namespace idl {
namespace {

namespace fmt = platform::typelib::format;

// Enumeration constants are members 0x40000000 + their position.
constexpr uint32_t kConstantMemidBase = 0x40000000;

// Holds the program being converted and the output under construction, together with the maps that
// deduplicate entries of the output's tables.
class Builder {
public:
    explicit Builder(const Program& program) : program_(program) {}

    fmt::Library Build()
    {
        const LibraryInfo& info = *program_.library;
        out_.name = info.name;
        out_.help = info.help;
        out_.helpFile = info.helpFile;
        out_.helpContext = info.helpContext;
        out_.libid = info.libid;
        out_.lcid = info.lcid;
        out_.syskind = program_.syskind;
        out_.major = info.major;
        out_.minor = info.minor;
        out_.flags = info.flags;
        // The whole index map is filled before any type is built, so a reference to a type later
        // in the list still resolves.
        for (size_t i = 0; i < info.types.size(); ++i)
            typeIndex_[info.types[i]] = static_cast<uint32_t>(i);
        for (const Symbol* symbol : info.types)
            out_.types.push_back(BuildType(*symbol));
        // out_ is left in a moved-from state, so calling Build a second time would not rebuild the
        // library.
        return std::move(out_);
    }

private:
    fmt::TypeInfo BuildType(const Symbol& symbol)
    {
        fmt::TypeInfo type;
        type.name = symbol.name;
        type.help = symbol.help;
        type.helpContext = symbol.helpContext;
        type.guid = symbol.guid;
        type.flags = symbol.typeFlags;
        type.major = symbol.major;
        type.minor = symbol.minor;
        switch (symbol.kind) {
        case SymbolKind::Interface:
            type.kind = TKIND_INTERFACE;
            type.vtableSlots = symbol.vtableSlots;
            // An interface with no base gets no implemented-type entry.
            if (symbol.base)
                type.implTypes.push_back({Reference(*symbol.base), 0});
            break;
        case SymbolKind::Dispinterface:
            type.kind = TKIND_DISPATCH;
            type.vtableSlots = symbol.vtableSlots;
            // Unlike the interface case, the base is dereferenced without a check, so every
            // dispinterface must have one set.
            type.implTypes.push_back({Reference(*symbol.base), 0});
            for (const Property& property : symbol.properties) {
                fmt::Variable variable;
                variable.name = property.name;
                variable.help = property.help;
                variable.helpContext = property.helpContext;
                variable.memid = property.memid;
                variable.type = Desc(property.type);
                variable.varkind = VAR_DISPATCH;
                variable.flags = property.flags;
                type.variables.push_back(std::move(variable));
            }
            break;
        case SymbolKind::Coclass:
            type.kind = TKIND_COCLASS;
            for (const Implemented& impl : symbol.implemented)
                type.implTypes.push_back({Reference(*impl.symbol), impl.flags});
            break;
        case SymbolKind::Enum:
            type.kind = TKIND_ENUM;
            for (size_t i = 0; i < symbol.constants.size(); ++i) {
                fmt::Variable variable;
                variable.name = symbol.constants[i].name;
                // The memid comes from the constant's position: the third constant, at index 2,
                // gets 0x40000002.
                variable.memid = static_cast<int32_t>(kConstantMemidBase + i);
                variable.type = Builtin(fmt::kVtI4);
                variable.varkind = VAR_CONST;
                // The constant is stored as a VT_I4 record in the value table, and the variable
                // keeps only that record's index.
                variable.value = AddValue({fmt::kVtI4, symbol.constants[i].value, 0, {}});
                type.variables.push_back(std::move(variable));
            }
            break;
        }
        for (const Method& method : symbol.methods) {
            fmt::Function function;
            function.name = method.name;
            function.help = method.help;
            function.helpContext = method.helpContext;
            function.memid = method.memid;
            function.invkind = method.invkind;
            function.flags = method.flags;
            // Only interfaces carry a vtable slot per method; dispinterface methods are written
            // with 0.
            function.vtableSlot = symbol.kind == SymbolKind::Interface ? method.vtableSlot : 0;
            function.paramsOpt = method.paramsOpt;
            function.returnType = Desc(method.result);
            for (const Param& param : method.params) {
                fmt::Param p;
                p.name = param.name;
                p.flags = param.flags;
                p.type = Desc(param.type);
                // A parameter without a default keeps the value that fmt::Param starts with.
                if (param.defaultValue)
                    p.defaultValue = AddValue(*param.defaultValue);
                function.params.push_back(std::move(p));
            }
            type.functions.push_back(std::move(function));
        }
        return type;
    }

    uint32_t AddValue(const fmt::Value& value)
    {
        out_.values.push_back(value);
        // Values are never shared: each call appends a record and returns the new last index.
        return static_cast<uint32_t>(out_.values.size() - 1);
    }

    uint32_t Builtin(uint16_t vt) { return DescIndex(vt, fmt::kNone); }

    // Type descriptions are shared: one record per distinct (VARTYPE, target), elements first.
    uint32_t Desc(const TypePtr& type)
    {
        uint32_t target = fmt::kNone;
        // Elements are described first, so a record can point at its target's index. For
        // SAFEARRAY(long)*, the long record comes first, then the SAFEARRAY record pointing at it,
        // then the pointer record pointing at that.
        if (type->vt == fmt::kVtPtr || type->vt == fmt::kVtSafeArray)
            target = Desc(type->element);
        else if (type->vt == fmt::kVtUserDefined)
            target = Reference(*type->symbol);
        return DescIndex(type->vt, target);
    }

    uint32_t DescIndex(uint16_t vt, uint32_t target)
    {
        // The key is inserted with the next free index, and the record is pushed only when the key
        // is new, so the map's index always equals the record's position in typeDescs.
        auto [it, added] = descs_.try_emplace({vt, target}, static_cast<uint32_t>(out_.typeDescs.size()));
        if (added)
            out_.typeDescs.push_back({vt, target});
        return it->second;
    }

    uint32_t Reference(const Symbol& symbol)
    {
        // One reference per Symbol address. The index is reserved as the current size, and Import
        // touches only the import table, so the push below lands at that index.
        auto [it, added] = references_.try_emplace(&symbol, static_cast<uint32_t>(out_.references.size()));
        if (!added)
            return it->second;
        fmt::Reference ref;
        // An imported type is found through its library's import entry plus its guid and name; a
        // local type is found through its index in out_.types.
        if (symbol.importedFrom) {
            ref.import = Import(*symbol.importedFrom);
            ref.guid = symbol.guid;
            ref.name = symbol.name;
        } else {
            auto type = typeIndex_.find(&symbol);
            assert(type != typeIndex_.end() && "the checker puts every used type into the library");
            ref.type = type->second;
        }
        out_.references.push_back(std::move(ref));
        return it->second;
    }

    uint32_t Import(const ImportedLibrary& lib)
    {
        // One import entry per ImportedLibrary object, in the order of first use.
        auto [it, added] = imports_.try_emplace(&lib, static_cast<uint32_t>(out_.imports.size()));
        if (added)
            out_.imports.push_back(
                {lib.library.libid, lib.library.major, lib.library.minor, lib.library.lcid, lib.file});
        return it->second;
    }

    const Program& program_;
    fmt::Library out_;
    // Position of each local type in the library's types list, filled before any type is built.
    std::map<const Symbol*, uint32_t> typeIndex_;
    // Index into out_.references for each symbol already referenced.
    std::map<const Symbol*, uint32_t> references_;
    std::map<const ImportedLibrary*, uint32_t> imports_;
    // Keyed by (VARTYPE, target index), with kNone as the target when there is none.
    std::map<std::pair<uint16_t, uint32_t>, uint32_t> descs_;
};

}  // namespace

// Builds the library of a program whose library is set.
platform::typelib::format::Library BuildLibrary(const Program& program)
{
    return Builder(program).Build();
}

}  // namespace idl
