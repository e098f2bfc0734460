// The IDL compiler refuses bad input with an exact message naming the file and line.
#include <string>

#include <gtest/gtest.h>

#include "compiler.h"
#include "memory_loader.h"

namespace {

// Shared uuid for the first declaration in a case. Cases with a second declaration use a uuid
// ending in 6, so a clash is reported only in the case that is meant to have one.
constexpr const char* kUuid = "11111111-2222-3333-4444-555555555555";

// An automation interface IA around `members`, which stand on line 3.
std::string InInterface(const std::string& members)
{
    return std::string("import \"oaidl.idl\";\n") + "[object, uuid(" + kUuid +
           "), oleautomation] interface IA : IUnknown {\n" + members + "\n};\n";
}

// A library L around `body`, which starts on line 2.
std::string InLibrary(const std::string& body)
{
    return std::string("[uuid(") + kUuid + ")] library L {\n" + body + "\n};\n";
}

// A method with `count` long parameters, on one line.
std::string ManyParams(int count)
{
    std::string method = "HRESULT M(";
    for (int i = 0; i < count; ++i)
        method += (i ? ", [in] long p" : "[in] long p") + std::to_string(i);
    return method + ");";
}

struct ErrorCase {
    const char* what;
    std::string source;
    // The test prepends the prefix to every message.
    std::string message;  // without the "t.idl:" prefix
};

// Returns the message of the CompileError thrown for source compiled as t.idl. Any other exception
// type escapes and fails the test.
std::string CompileError(const std::string& source)
{
    idl_test::MemoryLoader loader;
    // The explicit length keeps the embedded zero bytes; built from the pointer alone, the string
    // would stop at the first of them. The damaged-type-library case expects the compiler to
    // reject this content.
    loader.files["bad.tlb"] = std::string("FLXTLIB\0\1\0\0\0", 12) + "damaged";
    loader.files["empty.idl"] = "";
    try {
        (void)idl::Compile(source, "t.idl", loader, 1);
    } catch (const idl::CompileError& error) {
        return error.what();
    }
    // Returned when nothing is thrown, so a case that wrongly compiles fails with a readable
    // value.
    return "(compiled)";
}

// The cases are grouped by the stage that reports the error. An unnamed parameter is named by its
// 1-based position, as in "parameter 2". A default value out of range for its type gives the same
// message as one of the wrong kind. A literal above 32 bits fails as an integer, while 0xFFFFFFFF
// reads but does not fit as an enum value.
const ErrorCase kCases[] = {
    // Lexical and syntax errors.
    {"unterminated comment", "\n/* open", "2: error: unterminated comment"},
    {"unterminated string", "cpp_quote(\"abc\n\")", "1: error: unterminated string"},
    {"unknown escape", "cpp_quote(\"a\\q\")", "1: error: unknown escape sequence '\\q' in string"},
    {"preprocessor", "#include \"x.h\"", "1: error: preprocessor directives are not supported"},
    {"stray character", "interface @", "1: error: unexpected character '@'"},
    {"missing close brace",
     "import \"oaidl.idl\";\n[object, uuid(11111111-2222-3333-4444-555555555555)] interface IA : IUnknown {",
     "2: error: expected '}', found end of file"},
    {"missing semicolon", InInterface("HRESULT M()"), "4: error: expected ';', found '}'"},
    {"not a declaration", "long x;", "1: error: expected a declaration, found identifier 'long'"},
    {"two libraries", InLibrary("") + "[uuid(11111111-2222-3333-4444-555555555556)] library M {};",
     "4: error: a file holds at most one library"},
    {"importlib outside library", "importlib(\"stdole2.tlb\");", "1: error: importlib outside a library"},
    {"import inside library", InLibrary("import \"x.idl\";"), "2: error: import inside a library"},
    {"library inside library", InLibrary("library M {};"), "2: error: a library inside a library"},
    {"dispinterface sections",
     InLibrary(
         "importlib(\"stdole2.tlb\");\n[uuid(11111111-2222-3333-4444-555555555556)] dispinterface D { properties: };"),
     "3: error: expected 'methods:', found '}'"},
    {"integer too large", "enum E { A = 0x100000000 };", "1: error: integer 0x100000000 is out of range"},
    {"typedef attributes first", "[public] typedef long L2;",
     "1: error: attributes of a typedef go after the word typedef"},
    // Attributes.
    {"bad uuid", "[uuid(1234)] library L {};", "1: error: invalid uuid '1234'"},
    {"bad version", "[uuid(11111111-2222-3333-4444-555555555555), version(1.x)] library L {};",
     "1: error: invalid version '1.x'"},
    {"unknown attribute", "[uuid(11111111-2222-3333-4444-555555555555), fancy] library L {};",
     "1: error: unknown attribute 'fancy'"},
    {"attribute not allowed", "[uuid(11111111-2222-3333-4444-555555555555), dual] library L {};",
     "1: error: attribute 'dual' is not allowed on a library"},
    {"attribute twice", "[uuid(11111111-2222-3333-4444-555555555555), hidden, hidden] library L {};",
     "1: error: attribute 'hidden' given twice"},
    {"flag with argument", "[uuid(11111111-2222-3333-4444-555555555555), hidden(1)] library L {};",
     "1: error: attribute 'hidden' takes no argument"},
    {"missing argument", "[uuid(11111111-2222-3333-4444-555555555555), helpstring] library L {};",
     "1: error: attribute 'helpstring' needs an argument"},
    {"helpstring not a string", "[uuid(11111111-2222-3333-4444-555555555555), helpstring(12)] library L {};",
     "1: error: attribute 'helpstring' needs a string"},
    {"bad id", InInterface("[id(x)] HRESULT M();"), "3: error: invalid id 'x'"},
    {"bad pointer_default",
     "import \"oaidl.idl\";\n[object, uuid(11111111-2222-3333-4444-555555555555), pointer_default(foo)] interface IA : "
     "IUnknown {};",
     "2: error: pointer_default must be unique, ref or ptr"},
    {"parameter lcid argument", InInterface("HRESULT M([in, lcid(5)] long l);"),
     "3: error: attribute 'lcid' of a parameter takes no argument"},
    // Libraries and files.
    {"library without uuid", "library L {};", "1: error: library 'L' has no uuid"},
    {"missing type library", InLibrary("importlib(\"nothere.tlb\");"),
     "2: error: cannot find type library 'nothere.tlb'"},
    {"damaged type library", InLibrary("importlib(\"bad.tlb\");"), "2: error: 'bad.tlb' is not a valid type library"},
    {"missing import", "import \"missing.idl\";", "1: error: cannot find imported file 'missing.idl'"},
    // Names and types.
    {"unknown type", InInterface("HRESULT M([in] Foo x);"), "3: error: unknown type 'Foo'"},
    {"already defined",
     InInterface("") + "[object, uuid(11111111-2222-3333-4444-555555555556)] interface IA : IUnknown {};",
     "5: error: 'IA' is already defined"},
    {"defined as another kind", "interface IA;\n[uuid(11111111-2222-3333-4444-555555555555)] coclass IA {};",
     "2: error: 'IA' is already defined as an interface"},
    {"built-in name", "interface long;", "1: error: 'long' is a built-in type name"},
    {"C++ keyword", InInterface("HRESULT M([in] long class);"), "3: error: 'class' is a C++ keyword"},
    {"uuid used twice",
     InInterface("") + "[object, uuid(11111111-2222-3333-4444-555555555555)] interface IB : IUnknown {};",
     "5: error: uuid of 'IB' is already used by 'IA'"},
    {"interface by value", InInterface("HRESULT M([in] IA v);"), "3: error: 'IA' can only be used through a pointer"},
    {"void parameter", InInterface("HRESULT M([in] long a, void v);"), "3: error: parameter 'v' of 'M' cannot be void"},
    {"safearray of void", InInterface("HRESULT M([in] SAFEARRAY(void) a);"),
     "3: error: SAFEARRAY of 'void' is not allowed"},
    {"enum value too wide", "enum E { A = 0xFFFFFFFF };", "1: error: value of 'A' does not fit in 32 bits"},
    // Interfaces.
    {"interface without uuid", "import \"oaidl.idl\";\n[object] interface IA : IUnknown {};",
     "2: error: interface 'IA' has no uuid"},
    {"unknown base", "[object, uuid(11111111-2222-3333-4444-555555555555)] interface IA : IB {};",
     "1: error: unknown base interface 'IB'"},
    {"no base", "[object, uuid(11111111-2222-3333-4444-555555555555)] interface IA {};",
     "1: error: interface 'IA' must derive from IUnknown or an interface derived from it"},
    {"dual from IUnknown",
     "import \"oaidl.idl\";\n[object, uuid(11111111-2222-3333-4444-555555555555), dual] interface IA : IUnknown {};",
     "2: error: dual interface 'IA' must derive from IDispatch"},
    {"dual without HRESULT",
     "import \"oaidl.idl\";\n[object, uuid(11111111-2222-3333-4444-555555555555), dual] interface IA : IDispatch "
     "{\nlong M();\n};",
     "3: error: method 'M' of dual interface 'IA' must return HRESULT"},
    {"non-automation type", InInterface("HRESULT M([in] void* p);"),
     "3: error: type 'void*' of parameter 'p' of 'M' is not an automation type"},
    {"retval not last", InInterface("HRESULT M([out, retval] long* a, [in] long b);"),
     "3: error: [retval] parameter 'a' of 'M' must be the last parameter"},
    {"retval not out", InInterface("HRESULT M([in, retval] long* a);"),
     "3: error: [retval] parameter 'a' of 'M' must be [out] only"},
    {"out not pointer", InInterface("HRESULT M([out] long a);"),
     "3: error: [out] parameter 'a' of 'M' must be a pointer"},
    {"unnamed parameter label", InInterface("HRESULT M([in] long, [out] long);"),
     "3: error: [out] parameter 2 of 'M' must be a pointer"},
    {"propget without retval", InInterface("[propget] HRESULT P([in] long a);"),
     "3: error: [propget] method 'P' needs an [out, retval] parameter"},
    {"propput without value", InInterface("[propput] HRESULT P();"),
     "3: error: [propput] method 'P' needs a last [in] parameter for the value"},
    {"two property kinds", InInterface("[propget, propput] HRESULT P([out, retval] long* a);"),
     "3: error: 'P' has more than one of propget, propput and propputref"},
    {"duplicate member", InInterface("HRESULT M();\nHRESULT M();"), "4: error: duplicate member 'M' in 'IA'"},
    {"duplicate id", InInterface("[id(5)] HRESULT M();\n[id(5)] HRESULT N();"),
     "4: error: id 5 of 'N' is already used by 'M' in 'IA'"},
    {"accessor ids differ",
     InInterface("[propget, id(1)] HRESULT P([out, retval] long* a);\n[propput, id(2)] HRESULT P([in] long a);"),
     "4: error: accessors of property 'P' have different ids"},
    {"too many parameters", InInterface(ManyParams(256)), "3: error: method 'M' has too many parameters"},
    {"duplicate parameter", InInterface("HRESULT M([in] long a, [in] long a);"),
     "3: error: duplicate parameter 'a' in 'M'"},
    {"vararg without array", InInterface("[vararg] HRESULT M([in] long a);"),
     "3: error: [vararg] method 'M' must end with a SAFEARRAY(VARIANT) parameter"},
    {"lcid not long", InInterface("HRESULT M([in, lcid] short l);"),
     "3: error: [lcid] parameter 'l' of 'M' must be an [in] long"},
    {"optional not variant", InInterface("HRESULT M([in, optional] long o);"),
     "3: error: [optional] parameter 'o' of 'M' must be a VARIANT"},
    {"default of wrong type", InInterface("HRESULT M([in, defaultvalue(\"x\")] long c);"),
     "3: error: [defaultvalue] of parameter 'c' of 'M' does not match its type"},
    {"default out of range", InInterface("HRESULT M([in, defaultvalue(300)] unsigned char c);"),
     "3: error: [defaultvalue] of parameter 'c' of 'M' does not match its type"},
    // Dispinterfaces, coclasses and the library's contents.
    {"dispinterface without IDispatch",
     InLibrary("[uuid(11111111-2222-3333-4444-555555555556)] dispinterface D { properties: methods: };"),
     "2: error: dispinterface 'D' needs IDispatch: importlib(\"stdole2.tlb\") in the library"},
    {"coclass of unknown interface",
     InLibrary("[uuid(11111111-2222-3333-4444-555555555556)] coclass C { interface IX; };"),
     "2: error: unknown interface 'IX'"},
    {"coclass member kind",
     InLibrary("importlib(\"stdole2.tlb\");\n[uuid(11111111-2222-3333-4444-555555555556)] coclass C { dispinterface "
               "IDispatch; };"),
     "3: error: 'IDispatch' is not a dispinterface"},
    {"coclass member twice",
     InLibrary("importlib(\"stdole2.tlb\");\n[uuid(11111111-2222-3333-4444-555555555556)] coclass C { interface "
               "IDispatch; interface IDispatch; };"),
     "3: error: 'IDispatch' is listed twice in coclass 'C'"},
    {"declared but never defined",
     "import \"oaidl.idl\";\ninterface IF;\n" +
         InLibrary("[uuid(11111111-2222-3333-4444-555555555556)] coclass C { interface IF; };"),
     "2: error: interface 'IF' is declared but never defined"},
};

TEST(IdlErrors, EachBadInputGetsItsExactMessage)
{
    // SCOPED_TRACE puts each case's description into its failure, so one run reports every case
    // that fails.
    for (const ErrorCase& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CompileError(c.source), "t.idl:" + c.message);
    }
}

TEST(IdlErrors, ErrorsInImportedFilesNameThatFile)
{
    // Setup: a main file importing a file with a syntax error on its second line.
    idl_test::MemoryLoader loader;
    loader.files["other.idl"] = "import \"oaidl.idl\";\ninterface {";

    // Exercise
    std::string message;
    // If nothing is thrown, message stays empty and the comparison below fails.
    try {
        (void)idl::Compile("import \"other.idl\";\n", "main.idl", loader, 1);
    } catch (const idl::CompileError& error) {
        message = error.what();
    }

    // Verification
    EXPECT_EQ(message, "other.idl:2: error: expected interface name, found '{'");
}

}  // namespace
