// The IDL compiler flx-midl: one IDL file in, a binary type library (.tlb, see
// Platform/automation/typelib/format/format.h) and a C++ header out. The IDL is the one source of
// truth for the project's interfaces, GUIDs and DISPIDs.
//
// The language, a subset of the usual COM IDL:
//   import "file.idl";          an IDL file of the platform (oaidl.idl, ocidl.idl, ...) brings the
//                               standard library's IUnknown and IDispatch; another IDL file is read
//                               for its declarations, and its header is #included
//   cpp_quote("text")           a line copied into the header
//   typedef [public] T Name;    an alias (resolved to T in the type library)
//   [attrs] enum / typedef [attrs] enum { A = n, B, ... } Name;
//   [object, uuid(...), dual, oleautomation, helpstring("..."), helpcontext(n), version(m.n),
//    pointer_default(unique|ref|ptr), hidden, restricted, nonextensible, local]
//   interface IName : IBase { methods };     and "interface IName;" declarations
//   [uuid, helpstring, hidden, ...] dispinterface Name { properties: ... methods: ... };
//   [uuid, version, helpstring, noncreatable, control, hidden, appobject, licensed, aggregatable]
//   coclass Name { [default, source, restricted, defaultvtable] interface I; dispinterface D; };
//   [uuid, version, helpstring, helpfile, helpcontext, lcid(n), control, hidden, restricted]
//   library Name { importlib("stdole2.tlb"); declarations };
// Methods: [id(n), propget, propput, propputref, helpstring, helpcontext, hidden, restricted,
// vararg, source, bindable, ...] Result Name([in, out, retval, optional, defaultvalue(c), lcid]
// Type name, ...). Types: long (32-bit), short, int, char, unsigned char/short/long/int, BYTE,
// hyper, float, double, VARIANT_BOOL, BSTR, VARIANT, DATE, CY, DECIMAL, HRESULT, SCODE, void,
// IUnknown*, IDispatch*, interfaces of the file or of imported libraries, enums, SAFEARRAY(T) and
// pointers to all of these. Not in the subset, and refused by name: struct, union, const
// declarations, module, midl_pragma, C array parameters, declarations inside an interface.
//
// What the type-library loader would refuse is refused here (format.h holds the shared limits): a
// type takes at most kMaxTypeDescDepth (16) nested descriptions, a base type under pointers and
// arrays (long with 15 '*', IUnknown with 16); an interface lies at most kMaxInheritanceDepth (64)
// levels below IUnknown; strings are UTF-8 without NUL. These bounds also keep every recursion over
// a type short, whatever the input.
//
// Names are declared before use; types of the libraries named by importlib are visible in the
// whole file. Interfaces marked dual or oleautomation, and dispinterfaces, may use only
// automation types; dual methods return HRESULT. Members without id(n) get
// 0x60000000 + (inheritance level << 16) + position. The type library lists the library's own
// declarations in order, then the types declared outside it that it uses, in order of first use.
// The first error stops the compiler: "<file>:<line>: error: <message>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checker.h"

namespace idl {

struct CompileOutput {
    std::optional<std::vector<uint8_t>> typeLibrary;  // present when the file defines a library
    std::string header;
};

// Compiles IDL text; `fileName` names the file in error messages. Throws CompileError.
CompileOutput Compile(std::string_view text, const std::string& fileName, SourceLoader& loader, uint16_t syskind);

}  // namespace idl
