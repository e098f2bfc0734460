/*
 * A recursive-descent parser that turns one IDL file into an ast::File without resolving any
 * names. It keeps one token of lookahead in tok_, refilled by Advance. Each Parse method starts
 * with tok_ at its first token and returns with tok_ at the first token after what it read. The
 * top level and the library body share ParseDeclaration, but import is allowed only at the top
 * level and importlib only inside the library. An attribute list is read before the keyword it
 * modifies and is then handed to that declaration. Every error goes through Fail, at the current
 * token's line.
 */
#include "parser.h"

#include <cerrno>
#include <cstdlib>

namespace idl {
namespace {

// Words that combine into one built-in type name.
bool IsSignWord(const std::string& word)
{
    return word == "unsigned" || word == "signed";
}
bool IsSizedIntWord(const std::string& word)
{
    // hyper and __int64 count as sized words, so "unsigned hyper" joins into a single name.
    return word == "char" || word == "short" || word == "long" || word == "int" || word == "hyper" || word == "__int64";
}

// Nesting of SAFEARRAY(...) in one type; deeper input is refused rather than recursed into.
constexpr int kMaxTypeNesting = 8;

// Wraps one Lexer and the current token; a Parser is used for one ParseFile call.
class Parser {
public:
    // Loads the first token so that tok_ is valid before any Parse method looks at it.
    Parser(std::string_view text, const std::string& file) : lexer_(text, file) { Advance(); }

    ast::File ParseFile()
    {
        ast::File file;
        file.name = lexer_.file();
        while (tok_.kind != TokenKind::End) {
            // Stray semicolons between declarations are skipped.
            if (IsPunct(";")) {
                Advance();
                continue;
            }
            if (IsWord("import")) {
                ParseImport(file.decls);
                continue;
            }
            // The attribute list is read before it is known what follows; it goes to a library if
            // 'library' comes next, otherwise to the declaration.
            ast::Attributes attributes = ParseOptionalAttributes();
            if (IsWord("library")) {
                if (file.library)
                    Fail(Here(), "a file holds at most one library");
                file.library = ParseLibrary(std::move(attributes));
                // The marker records where the library sat among the declarations, so source order
                // is kept.
                file.decls.emplace_back(ast::LibraryMarker {});
                continue;
            }
            // Rejected only after any attribute list in front of it has been read.
            if (IsWord("importlib"))
                Fail(Here(), "importlib outside a library");
            ParseDeclaration(std::move(attributes), file.decls);
        }
        return file;
    }

private:
    // --- tokens ---
    void Advance() { tok_ = lexer_.Next(); }
    Location Here() const { return {lexer_.file(), tok_.line}; }
    bool IsPunct(const char* p) const { return tok_.kind == TokenKind::Punct && tok_.text == p; }
    bool IsWord(const char* w) const { return tok_.kind == TokenKind::Identifier && tok_.text == w; }

    [[noreturn]] void Expected(const std::string& what) const
    {
        // Produces messages such as "expected ';', found identifier 'foo'".
        Fail(Here(), "expected " + what + ", found " + Describe(tok_));
    }
    void ExpectPunct(const char* p)
    {
        if (!IsPunct(p))
            Expected(std::string("'") + p + "'");
        Advance();
    }
    std::string ExpectIdentifier(const std::string& what)
    {
        if (tok_.kind != TokenKind::Identifier)
            Expected(what);
        std::string name = tok_.text;
        Advance();
        return name;
    }
    std::string ExpectString(const std::string& what)
    {
        if (tok_.kind != TokenKind::String)
            Expected(what);
        std::string text = tok_.text;
        Advance();
        return text;
    }
    void SkipOptionalSemicolon()
    {
        if (IsPunct(";"))
            Advance();
    }

    // --- declarations ---
    void ParseImport(std::vector<ast::Decl>& decls)
    {
        Advance();
        for (;;) {
            Location where = Here();
            // The location is captured before the string is consumed, so it points at the file
            // name. A list such as import "a.idl", "b.idl"; gives two Import entries.
            decls.emplace_back(ast::Import {ExpectString("file name string"), where});
            if (!IsPunct(","))
                break;
            Advance();
        }
        ExpectPunct(";");
    }

    void ParseDeclaration(ast::Attributes attributes, std::vector<ast::Decl>& decls)
    {
        if (IsWord("cpp_quote")) {
            if (!attributes.empty())
                Fail(Here(), "cpp_quote takes no attributes");
            Location where = Here();
            Advance();
            ExpectPunct("(");
            std::string text = ExpectString("string");
            ExpectPunct(")");
            // The ';' after cpp_quote(...) may be left out.
            SkipOptionalSemicolon();
            decls.emplace_back(ast::CppQuote {std::move(text), where});
        } else if (IsWord("interface")) {
            decls.emplace_back(ParseInterface(std::move(attributes)));
        } else if (IsWord("dispinterface")) {
            decls.emplace_back(ParseDispinterface(std::move(attributes)));
        } else if (IsWord("coclass")) {
            decls.emplace_back(ParseCoclass(std::move(attributes)));
        } else if (IsWord("typedef")) {
            if (!attributes.empty())
                Fail(Here(), "attributes of a typedef go after the word typedef");
            ParseTypedef(decls);
        } else if (IsWord("enum")) {
            ast::Enum e = ParseEnumBody(std::move(attributes));
            // A bare enum must be followed by ';' and, by ParseEnumBody's check, must have a tag
            // to serve as its name.
            ExpectPunct(";");
            decls.emplace_back(std::move(e));
        } else {
            Expected("a declaration");
        }
    }

    ast::Library ParseLibrary(ast::Attributes attributes)
    {
        ast::Library library;
        library.attributes = std::move(attributes);
        library.where = Here();
        Advance();
        library.name = ExpectIdentifier("library name");
        ExpectPunct("{");
        while (!IsPunct("}")) {
            // A library with no closing brace reports "expected '}'" at end of file.
            if (tok_.kind == TokenKind::End)
                Expected("'}'");
            if (IsPunct(";")) {
                Advance();
                continue;
            }
            if (IsWord("importlib")) {
                Location where = Here();
                Advance();
                ExpectPunct("(");
                std::string file = ExpectString("file name string");
                ExpectPunct(")");
                ExpectPunct(";");
                library.body.emplace_back(ast::ImportLib {std::move(file), where});
                continue;
            }
            if (IsWord("import"))
                Fail(Here(), "import inside a library");
            ast::Attributes inner = ParseOptionalAttributes();
            if (IsWord("library"))
                Fail(Here(), "a library inside a library");
            ParseDeclaration(std::move(inner), library.body);
        }
        // Consumes the library's closing '}'.
        Advance();
        SkipOptionalSemicolon();
        return library;
    }

    ast::Interface ParseInterface(ast::Attributes attributes)
    {
        ast::Interface iface;
        iface.attributes = std::move(attributes);
        iface.where = Here();
        Advance();
        iface.name = ExpectIdentifier("interface name");
        // "interface X;" is a forward declaration, with no base and no body.
        if (IsPunct(";")) {
            Advance();
            iface.forward = true;
            return iface;
        }
        if (IsPunct(":")) {
            Advance();
            iface.base = ExpectIdentifier("base interface name");
        }
        ExpectPunct("{");
        while (!IsPunct("}")) {
            if (tok_.kind == TokenKind::End)
                Expected("'}'");
            iface.methods.push_back(ParseMethod());
        }
        Advance();
        SkipOptionalSemicolon();
        return iface;
    }

    ast::Dispinterface ParseDispinterface(ast::Attributes attributes)
    {
        ast::Dispinterface disp;
        disp.attributes = std::move(attributes);
        disp.where = Here();
        Advance();
        disp.name = ExpectIdentifier("dispinterface name");
        if (IsPunct(";")) {
            Advance();
            disp.forward = true;
            return disp;
        }
        ExpectPunct("{");
        // Both sections are required, properties first and then methods, even when they are empty.
        if (!IsWord("properties"))
            Expected("'properties:'");
        Advance();
        ExpectPunct(":");
        // Properties are read until the word 'methods'; a '}' here means the methods section is
        // missing.
        while (!IsWord("methods")) {
            if (tok_.kind == TokenKind::End || IsPunct("}"))
                Expected("'methods:'");
            ast::Property property;
            property.attributes = ParseOptionalAttributes();
            property.where = Here();
            property.type = ParseType();
            property.name = ExpectIdentifier("property name");
            ExpectPunct(";");
            disp.properties.push_back(std::move(property));
        }
        Advance();
        ExpectPunct(":");
        while (!IsPunct("}")) {
            if (tok_.kind == TokenKind::End)
                Expected("'}'");
            disp.methods.push_back(ParseMethod());
        }
        Advance();
        SkipOptionalSemicolon();
        return disp;
    }

    ast::Coclass ParseCoclass(ast::Attributes attributes)
    {
        ast::Coclass coclass;
        coclass.attributes = std::move(attributes);
        coclass.where = Here();
        Advance();
        coclass.name = ExpectIdentifier("coclass name");
        ExpectPunct("{");
        // There is no separate end-of-file test: an End token fails the check for 'interface' or
        // 'dispinterface' below.
        while (!IsPunct("}")) {
            ast::CoclassMember member;
            member.attributes = ParseOptionalAttributes();
            member.where = Here();
            if (IsWord("dispinterface"))
                member.dispinterface = true;
            else if (!IsWord("interface"))
                Expected("'interface' or 'dispinterface'");
            Advance();
            member.name = ExpectIdentifier("interface name");
            ExpectPunct(";");
            coclass.members.push_back(std::move(member));
        }
        Advance();
        SkipOptionalSemicolon();
        return coclass;
    }

    void ParseTypedef(std::vector<ast::Decl>& decls)
    {
        // The location of the word typedef becomes the alias's location.
        Location where = Here();
        Advance();
        ast::Attributes attributes = ParseOptionalAttributes();
        if (IsWord("enum")) {
            ast::Enum e = ParseEnumBody(std::move(attributes));
            // The typedef name replaces any tag read by ParseEnumBody: "typedef enum tagE { A }
            // E;" yields an enum named E.
            e.name = ExpectIdentifier("type name");
            ExpectPunct(";");
            decls.emplace_back(std::move(e));
            return;
        }
        ast::Alias alias;
        alias.attributes = std::move(attributes);
        alias.where = where;
        alias.type = ParseType();
        alias.name = ExpectIdentifier("type name");
        ExpectPunct(";");
        decls.emplace_back(std::move(alias));
    }

    // "enum [tag] { A [= n], ... }"; the tag is the name unless a typedef names it.
    ast::Enum ParseEnumBody(ast::Attributes attributes)
    {
        ast::Enum e;
        e.attributes = std::move(attributes);
        e.where = Here();
        Advance();
        if (tok_.kind == TokenKind::Identifier) {
            e.name = tok_.text;
            Advance();
        }
        ExpectPunct("{");
        while (!IsPunct("}")) {
            ast::EnumMember member;
            member.where = Here();
            member.name = ExpectIdentifier("enumerator name");
            if (IsPunct("=")) {
                Advance();
                member.value = ParseInteger();
            }
            e.members.push_back(std::move(member));
            // A trailing comma is accepted: after the comma in "A, }" the loop sees '}' and stops.
            if (IsPunct(","))
                Advance();
            else if (!IsPunct("}"))
                Expected("',' or '}'");
        }
        Advance();
        // An enum with no tag must be followed by the typedef name; that identifier is left for
        // the caller to consume.
        if (e.name.empty() && tok_.kind != TokenKind::Identifier)
            Expected("enum name");
        return e;
    }

    long long ParseInteger()
    {
        bool negative = false;
        if (IsPunct("-")) {
            negative = true;
            Advance();
        }
        // A number with a fraction, such as a version like 1.0, is rejected where an integer is
        // required.
        if (tok_.kind != TokenKind::Number || tok_.text.find('.') != std::string::npos)
            Expected("integer");
        errno = 0;
        char* end = nullptr;
        // Base 0 lets strtoull read "0x10" as 16 and a leading zero as octal, so "010" is 8, while
        // "09" stops at '9' and fails as an invalid integer.
        unsigned long long magnitude = std::strtoull(tok_.text.c_str(), &end, 0);
        if (*end)
            Fail(Here(), "invalid integer " + tok_.text);
        // The magnitude may be at most 0xFFFFFFFF, so the result lies between -4294967295 and
        // 4294967295.
        if (errno == ERANGE || magnitude > 0xFFFFFFFFull)
            Fail(Here(), "integer " + tok_.text + " is out of range");
        Advance();
        long long value = static_cast<long long>(magnitude);
        // The minus is a separate token, so "- 5" is read the same as "-5".
        return negative ? -value : value;
    }

    // --- members ---
    ast::Method ParseMethod()
    {
        ast::Method method;
        method.attributes = ParseOptionalAttributes();
        method.where = Here();
        method.result = ParseType();
        method.name = ExpectIdentifier("method name");
        ExpectPunct("(");
        // The token after 'void' decides: "(void)" is an empty list, while "(void* p)" starts a
        // parameter.
        if (IsWord("void")) {
            // "(void)" is an empty list; "(void* p)" is not.
            Token voidToken = tok_;
            Advance();
            if (IsPunct(")")) {
                Advance();
                ExpectPunct(";");
                return method;
            }
            // A parameter that begins with void has no attribute list, because the attributes
            // would have come before void.
            method.params.push_back(ParseParamAfterType(ParseTypeRest(voidToken)));
            FinishParams(method);
            return method;
        }
        // "()" also gives an empty parameter list.
        if (!IsPunct(")")) {
            ast::Param first;
            first.attributes = ParseOptionalAttributes();
            first.where = Here();
            first.type = ParseType();
            method.params.push_back(ParseParamAfterType(std::move(first)));
        }
        FinishParams(method);
        return method;
    }

    void FinishParams(ast::Method& method)
    {
        while (IsPunct(",")) {
            Advance();
            ast::Param param;
            param.attributes = ParseOptionalAttributes();
            param.where = Here();
            param.type = ParseType();
            method.params.push_back(ParseParamAfterType(std::move(param)));
        }
        ExpectPunct(")");
        ExpectPunct(";");
    }

    ast::Param ParseTypeRest(const Token& voidToken)
    {
        ast::Param param;
        // The parameter's location is the line of the saved void token, since tok_ has already
        // moved past it.
        param.where = {lexer_.file(), voidToken.line};
        param.type.name = "void";
        param.type.where = param.where;
        while (IsPunct("*")) {
            ++param.type.pointers;
            Advance();
        }
        return param;
    }

    ast::Param ParseParamAfterType(ast::Param param)
    {
        // A parameter name is optional: "(long, BSTR)" gives two unnamed parameters.
        if (tok_.kind == TokenKind::Identifier) {
            param.name = tok_.text;
            Advance();
        } else if (!IsPunct(",") && !IsPunct(")")) {
            Expected("parameter name");
        }
        return param;
    }

    // --- types ---
    ast::TypeExpr ParseType(int nesting = 0)
    {
        // Only SAFEARRAY levels count, so the ninth element type nested inside SAFEARRAYs fails.
        if (nesting > kMaxTypeNesting)
            Fail(Here(), "type nested too deeply");
        ast::TypeExpr type;
        type.where = Here();
        // A leading const is accepted and dropped; it leaves no trace in the type.
        if (IsWord("const"))
            Advance();
        if (tok_.kind != TokenKind::Identifier)
            Expected("type");
        type.name = tok_.text;
        Advance();
        // A sign word takes at most one following sized word: "unsigned long" stays two words, and
        // a lone "signed" becomes "signed int".
        if (IsSignWord(type.name)) {
            if (tok_.kind == TokenKind::Identifier && IsSizedIntWord(tok_.text)) {
                type.name += " " + tok_.text;
                Advance();
            } else {
                type.name += " int";
            }
        }
        // SAFEARRAY must be followed by its element type in parentheses.
        if (type.name == "SAFEARRAY") {
            ExpectPunct("(");
            type.element = std::make_shared<ast::TypeExpr>(ParseType(nesting + 1));
            ExpectPunct(")");
        }
        while (IsPunct("*")) {
            ++type.pointers;
            Advance();
        }
        return type;
    }

    // --- attributes ---
    ast::Attributes ParseOptionalAttributes()
    {
        ast::Attributes attributes;
        if (!IsPunct("["))
            return attributes;
        Advance();
        for (;;) {
            ast::Attribute attribute;
            attribute.where = Here();
            attribute.name = ExpectIdentifier("attribute name");
            if (attribute.name == "uuid") {
                // The argument is bare hexadecimal with dashes, not tokens: with '(' as the current
                // token the lexer stands right after it, so the rest is read as raw text.
                Token raw;
                raw.kind = TokenKind::String;
                // The line is taken from the '(' token, which is where the raw text begins.
                raw.line = tok_.line;
                if (!IsPunct("("))
                    Expected("'('");
                raw.text = lexer_.RawUntilCloseParen();
                // One pair of surrounding quotes is removed, so the quoted and the bare forms of a
                // uuid give the same text.
                if (raw.text.size() >= 2 && raw.text.front() == '"' && raw.text.back() == '"')
                    raw.text = raw.text.substr(1, raw.text.size() - 2);
                attribute.args.push_back(std::move(raw));
                attribute.hasParens = true;
                // The lexer now stands just past ')', so this reads the token after the uuid
                // attribute.
                Advance();
            } else if (IsPunct("(")) {
                attribute.hasParens = true;
                Advance();
                while (!IsPunct(")")) {
                    // Arguments are flat: nested parentheses or brackets, or a missing ')', fail
                    // here.
                    if (tok_.kind == TokenKind::End || IsPunct("]") || IsPunct("(") || IsPunct("["))
                        Expected("')'");
                    // Commas are dropped, so args holds only the values: id(5) gives one Number
                    // token and helpstring("x") one String token.
                    if (!IsPunct(","))
                        attribute.args.push_back(tok_);
                    Advance();
                }
                Advance();
            }
            attributes.push_back(std::move(attribute));
            if (IsPunct(",")) {
                Advance();
                continue;
            }
            // Attributes are separated by commas, and the list must close with ']'.
            ExpectPunct("]");
            return attributes;
        }
    }

    Lexer lexer_;
    Token tok_;
};

}  // namespace

// Parses the whole text of one file; fileName goes into every location and into the result's name.
ast::File Parse(std::string_view text, const std::string& fileName)
{
    return Parser(text, fileName).ParseFile();
}

}  // namespace idl
