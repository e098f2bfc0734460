// The registrar's parser: a lexer that splits the text into words, strings and punctuation, and a
// recursive-descent parser over them that replaces variables as it takes names and data.
#include "atl/registrar_script.h"

#include <optional>

#include "automation/automation_errors.h"
#include "registry/registry.h"

namespace platform::atl::registrar {
namespace {

// The lexer hands the parser one of these kinds at a time; End is both the default and the token
// returned once the text is used up, so the parser never reads past the last token.
enum class TokenKind { Word, String, Equals, Open, Close, End };

// Token.line is the line on which the token's first character stands, so a string spanning several
// lines reports the line of its opening quote.
struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;  // a word or a string's content (quotes undone), variables not yet replaced
    size_t line = 0;
};

// A failure on its way out of the parser.
struct Failure {
    // DISP_E_EXCEPTION for syntax errors and E_FAIL for an unknown variable, as ParseOutcome
    // passes on to the caller.
    HRESULT result;
    std::string message;
};

std::string AtLine(size_t line, const std::string& text)
{
    return "line " + std::to_string(line) + ": " + text;
}

Failure SyntaxError(size_t line, const std::string& text)
{
    return {DISP_E_EXCEPTION, AtLine(line, text)};
}

bool IsBlank(char c)
{
    // Newline is among these, so line breaks separate words like any blank; Advance counts lines
    // separately.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool EndsWord(char c)
{
    // Besides blanks, these characters end a bare word: a quote starts a string, and '=', '{' and
    // '}' are tokens of their own, so "Name=s" lexes as three tokens.
    return IsBlank(c) || c == '\'' || c == '=' || c == '{' || c == '}';
}

bool IsControl(char c)
{
    // Control bytes other than the blanks above (for example NUL or 0x1B) are refused anywhere in
    // the text; bytes 0x80 and up are not controls here, so UTF-8 passes through.
    return static_cast<unsigned char>(c) < 0x20 && !IsBlank(c);
}

char Lower(char c)
{
    // Only ASCII letters are folded; other bytes, including UTF-8 sequences, must match exactly.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Keywords, root names and type letters are compared with this, so "noremove", "NOREMOVE" and
// "NoRemove" are the same word.
bool SameWord(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// How a token looks in a message: words as they are, strings in quotes, the end as such.
std::string Describe(const Token& token)
{
    switch (token.kind) {
    case TokenKind::Word:
        return "'" + token.text + "'";
    case TokenKind::String:
        return "the string '" + token.text + "'";
    case TokenKind::Equals:
        return "'='";
    case TokenKind::Open:
        return "'{'";
    case TokenKind::Close:
        return "'}'";
    case TokenKind::End:
        break;
    }
    // Reached only for End, which breaks out of the switch.
    return "the end of the script";
}

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // The next token, or a failure.
    std::optional<Failure> Next(Token& token)
    {
        // Skipping blanks first means token.line below is the line of the token itself, not of the
        // blank before it.
        while (pos_ < text_.size() && IsBlank(text_[pos_]))
            Advance();
        token = Token {};
        token.line = line_;
        // At the end of the text the reset token is already of kind End, which is not a failure.
        if (pos_ >= text_.size())
            return std::nullopt;
        char c = text_[pos_];
        if (IsControl(c))
            return SyntaxError(line_, "control character " + std::to_string(static_cast<unsigned char>(c)) +
                                          " outside a string");
        switch (c) {
        case '=':
            Advance();
            token.kind = TokenKind::Equals;
            return std::nullopt;
        case '}':
            Advance();
            token.kind = TokenKind::Close;
            return std::nullopt;
        case '\'':
            return QuotedString(token);
        case '{':
            // "{" at the very end or followed by a blank, quote, '=', '{' or '}' opens a block; so
            // "{}" is an empty block, while "{A1B2}" goes to BracedWord.
            if (pos_ + 1 >= text_.size() || EndsWord(text_[pos_ + 1])) {
                Advance();
                token.kind = TokenKind::Open;
                return std::nullopt;
            }
            return BracedWord(token);
        default:
            return Word(token);
        }
    }

private:
    void Advance()
    {
        // Only '\n' counts a line: "\r\n" counts once and a lone '\r' not at all.
        if (text_[pos_] == '\n')
            ++line_;
        ++pos_;
    }

    std::optional<Failure> Append(Token& token, char c)
    {
        // The check comes before appending, so a token holds at most kMaxTokenBytes bytes and the
        // failure names the line where the token began.
        if (token.text.size() >= kMaxTokenBytes)
            return SyntaxError(token.line,
                               "a name or string is longer than " + std::to_string(kMaxTokenBytes) + " bytes");
        token.text += c;
        return std::nullopt;
    }

    std::optional<Failure> QuotedString(Token& token)
    {
        token.kind = TokenKind::String;
        Advance();  // the opening quote
        for (;;) {
            if (pos_ >= text_.size())
                return SyntaxError(token.line, "a string that starts here has no closing quote");
            char c = text_[pos_];
            if (IsControl(c))
                return SyntaxError(line_, "control character " + std::to_string(static_cast<unsigned char>(c)) +
                                              " in a string");
            Advance();
            // After a quote, a second quote directly behind it makes the pair one literal quote,
            // which falls through to Append; any other character means the string ended. Example:
            // 'it''s' yields it's.
            if (c == '\'') {
                if (pos_ < text_.size() && text_[pos_] == '\'') {
                    Advance();
                } else {
                    return std::nullopt;
                }
            }
            if (auto failure = Append(token, c))
                return failure;
        }
    }

    // "{" directly followed by a name character: a name in braces such as {GUID}.
    std::optional<Failure> BracedWord(Token& token)
    {
        token.kind = TokenKind::Word;
        if (auto failure = Append(token, '{'))
            return failure;
        Advance();
        // A nested '{', a blank, a quote or '=' stops the name; only a '}' is accepted as its end
        // below, so "{ab cd}" fails rather than becoming a name with a blank.
        while (pos_ < text_.size() && !EndsWord(text_[pos_]) && !IsControl(text_[pos_])) {
            if (auto failure = Append(token, text_[pos_]))
                return failure;
            Advance();
        }
        if (pos_ >= text_.size() || text_[pos_] != '}')
            return SyntaxError(token.line, "the name " + token.text +
                                               " starts with '{' but has no closing '}' (put a blank after a '{' "
                                               "that opens a block)");
        Advance();
        // The closing brace is kept in the text, so "{GUID}" reaches the registry with both
        // braces.
        return Append(token, '}');
    }

    std::optional<Failure> Word(Token& token)
    {
        token.kind = TokenKind::Word;
        // Word needs no check for an empty result: Next only calls it on a character that is
        // neither blank nor one of '=', '{', '}' or a quote, so at least one byte is taken.
        while (pos_ < text_.size() && !EndsWord(text_[pos_])) {
            if (IsControl(text_[pos_]))
                return SyntaxError(line_, "control character " +
                                              std::to_string(static_cast<unsigned char>(text_[pos_])) + " in a name");
            if (auto failure = Append(token, text_[pos_]))
                return failure;
            Advance();
        }
        return std::nullopt;
    }

    std::string_view text_;
    size_t pos_ = 0;
    size_t line_ = 1;
};

std::optional<Root> RootNamed(std::string_view word)
{
    struct Name {
        const char* shortName;
        const char* longName;
        Root root;
    };
    static constexpr Name kRoots[] = {
        {"HKCR", "HKEY_CLASSES_ROOT", Root::ClassesRoot},
        {"HKCU", "HKEY_CURRENT_USER", Root::CurrentUser},
        {"HKLM", "HKEY_LOCAL_MACHINE", Root::LocalMachine},
        {"HKU", "HKEY_USERS", Root::Users},
    };
    // Both the short and the long spelling are accepted, each without regard to case.
    for (const Name& name : kRoots)
        if (SameWord(word, name.shortName) || SameWord(word, name.longName))
            return name.root;
    return std::nullopt;
}

// Used only to give a clearer message for roots the notation has but this registry lacks; either
// way parsing fails.
bool IsUnavailableRoot(std::string_view word)
{
    static constexpr const char* kNames[] = {"HKPD", "HKEY_PERFORMANCE_DATA", "HKDD", "HKEY_DYN_DATA",
                                             "HKCC", "HKEY_CURRENT_CONFIG"};
    for (const char* name : kNames)
        if (SameWord(word, name))
            return true;
    return false;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Callers treat -1 as "not a hexadecimal digit" and turn it into a syntax error.
    return -1;
}

class Parser {
public:
    Parser(std::string_view text, const RegistrarVariables& variables) : lexer_(text), variables_(variables) {}

    std::optional<Failure> Run(Script& script)
    {
        // The parser works with one token of lookahead: current_ always holds the next unconsumed
        // token, so this first Take primes it.
        if (auto failure = Take())
            return failure;
        if (current_.kind == TokenKind::End)
            return SyntaxError(current_.line, "the script has no root key");
        // Each pass consumes one whole tree including its closing '}', so trees may follow one
        // another until End.
        while (current_.kind != TokenKind::End) {
            Tree tree;
            if (auto failure = ParseTree(tree))
                return failure;
            script.trees.push_back(std::move(tree));
        }
        return std::nullopt;
    }

private:
    std::optional<Failure> Take() { return lexer_.Next(current_); }

    std::optional<Failure> ParseTree(Tree& tree)
    {
        tree.line = current_.line;
        if (current_.kind != TokenKind::Word)
            return SyntaxError(current_.line, "expected a root key such as HKCR, found " + Describe(current_));
        std::optional<Root> root = RootNamed(current_.text);
        if (!root) {
            if (IsUnavailableRoot(current_.text))
                return SyntaxError(current_.line, "the root key " + current_.text + " does not exist on this platform");
            return SyntaxError(current_.line, "unknown root key " + Describe(current_));
        }
        tree.root = *root;
        std::string rootName = current_.text;
        if (auto failure = Take())
            return failure;
        if (current_.kind != TokenKind::Open)
            return SyntaxError(current_.line,
                               "expected '{' after the root key " + rootName + ", found " + Describe(current_));
        // The root's own block is depth 1; ParseBlock returns with current_ past its '}', ready
        // for the next tree or End.
        return ParseBlock(tree.entries, 1);
    }

    // The entries of a block, current_ being its '{'; leaves current_ after the closing '}'.
    std::optional<Failure> ParseBlock(std::vector<Entry>& entries, size_t depth)
    {
        size_t openLine = current_.line;
        // Depth grows by one per nested block, so with kMaxDepth 32 a tree may nest 32 blocks and
        // the 33rd fails before any deeper recursion happens.
        if (depth > kMaxDepth)
            return SyntaxError(openLine, "blocks are nested more than " + std::to_string(kMaxDepth) + " deep");
        if (auto failure = Take())
            return failure;
        for (;;) {
            if (current_.kind == TokenKind::Close)
                return Take();
            if (current_.kind == TokenKind::End)
                return SyntaxError(openLine, "the '{' here has no closing '}'");
            Entry entry;
            if (auto failure = ParseEntry(entry, depth))
                return failure;
            entries.push_back(std::move(entry));
        }
    }

    std::optional<Failure> ParseEntry(Entry& entry, size_t depth)
    {
        entry.line = current_.line;
        if (current_.kind == TokenKind::Word) {
            // At most one keyword is consumed here; a keyword still in front of the name
            // afterwards is refused by ParseName.
            if (SameWord(current_.text, "NoRemove"))
                entry.kind = Kind::NoRemoveKey;
            else if (SameWord(current_.text, "ForceRemove"))
                entry.kind = Kind::ForceRemoveKey;
            else if (SameWord(current_.text, "val"))
                entry.kind = Kind::Value;
            else if (SameWord(current_.text, "Delete"))
                entry.kind = Kind::Delete;
            // Kind stays Key when the word is no keyword, and then that word is the name itself,
            // so nothing is taken.
            if (entry.kind != Kind::Key) {
                if (auto failure = Take())
                    return failure;
            }
        }
        if (auto failure = ParseName(entry))
            return failure;

        // Delete entries carry neither data nor children; only the name is kept.
        if (entry.kind == Kind::Delete) {
            if (current_.kind == TokenKind::Equals || current_.kind == TokenKind::Open)
                return SyntaxError(current_.line, "Delete takes a key name only, found " + Describe(current_) +
                                                      " after " + entry.name);
            return std::nullopt;
        }
        if (current_.kind == TokenKind::Equals) {
            if (auto failure = ParseData(entry.data))
                return failure;
            entry.hasData = true;
        } else if (entry.kind == Kind::Value) {
            return SyntaxError(current_.line, "expected '=' and the data of the value " + entry.name + ", found " +
                                                  Describe(current_));
        }
        if (current_.kind == TokenKind::Open) {
            if (entry.kind == Kind::Value)
                return SyntaxError(current_.line, "the value " + entry.name + " cannot have entries in braces");
            return ParseBlock(entry.children, depth + 1);
        }
        return std::nullopt;
    }

    std::optional<Failure> ParseName(Entry& entry)
    {
        if (current_.kind != TokenKind::Word && current_.kind != TokenKind::String)
            return SyntaxError(current_.line, "expected a name, found " + Describe(current_));
        // Only bare words count as keywords here; a quoted 'Delete' is a String token and becomes
        // an ordinary name.
        if (current_.kind == TokenKind::Word &&
            (SameWord(current_.text, "NoRemove") || SameWord(current_.text, "ForceRemove") ||
             SameWord(current_.text, "val") || SameWord(current_.text, "Delete")))
            return SyntaxError(current_.line, "only one of NoRemove, ForceRemove, val and Delete may stand before a "
                                              "name (quote a key named " +
                                                  current_.text + ")");
        if (auto failure = Expand(current_, entry.name))
            return failure;
        // An empty name is allowed only for "val", where it names the key's default value; keys
        // may not be empty, even when a variable expands to nothing.
        if (entry.name.empty() && entry.kind != Kind::Value)
            return SyntaxError(current_.line, "a key name is empty");
        if (entry.name.find('\0') != std::string::npos)
            return SyntaxError(current_.line, "the name " + Describe(current_) + " holds a NUL character");
        return Take();
    }

    // "= <type> '<data>'", current_ being the '='.
    std::optional<Failure> ParseData(Data& data)
    {
        if (auto failure = Take())
            return failure;
        if (current_.kind != TokenKind::Word)
            return SyntaxError(current_.line, "expected a type (s, d, b or m) after '=', found " + Describe(current_));
        // The type must be a single letter, so "sz" or "dword" is an unknown type.
        char type = current_.text.size() == 1 ? Lower(current_.text[0]) : '\0';
        if (type != 's' && type != 'd' && type != 'b' && type != 'm')
            return SyntaxError(current_.line, "unknown type " + Describe(current_) + " (expected s, d, b or m)");
        if (auto failure = Take())
            return failure;
        if (current_.kind != TokenKind::String)
            return SyntaxError(current_.line, "expected the data as a quoted string after the type " +
                                                  std::string(1, type) + ", found " + Describe(current_));
        size_t line = current_.line;
        std::string text;
        if (auto failure = Expand(current_, text))
            return failure;
        std::optional<Failure> failure;
        switch (type) {
        case 's':
            // REG_SZ bytes carry their terminating NUL, as the header promises for RegSetValueExA.
            data.type = REG_SZ;
            data.bytes = text;
            data.bytes += '\0';
            break;
        case 'd':
            data.type = REG_DWORD;
            failure = DwordData(line, text, data.bytes);
            break;
        case 'b':
            data.type = REG_BINARY;
            failure = BinaryData(line, text, data.bytes);
            break;
        default:
            data.type = REG_MULTI_SZ;
            failure = MultiStringData(line, text, data.bytes);
            break;
        }
        if (failure)
            return failure;
        return Take();
    }

    static std::optional<Failure> DwordData(size_t line, const std::string& text, std::string& bytes)
    {
        uint64_t number = 0;
        // Hex form needs at least one digit after "&H"; a bare "&H" is read as decimal and fails
        // as "not a number". Example: "&H1F" gives 31.
        bool hex = text.size() > 2 && text[0] == '&' && Lower(text[1]) == 'h';
        size_t start = hex ? 2 : 0;
        // Only an empty decimal string ends up here, since the hex form is at least three
        // characters long.
        if (text.size() == start)
            return SyntaxError(line, "the number '" + text + "' is empty");
        for (size_t i = start; i < text.size(); ++i) {
            int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
            if (digit < 0)
                return SyntaxError(line, "'" + text +
                                             "' is not a number (write decimal digits, or &H and "
                                             "hexadecimal digits)");
            number = number * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
            // Checked after every digit, so number never exceeds 0xFFFFFFFF before the next
            // multiply and the 64-bit arithmetic cannot overflow. Example: "4294967296" fails on
            // its last digit.
            if (number > 0xFFFFFFFFu)
                return SyntaxError(line, "the number '" + text + "' does not fit in 32 bits");
        }
        auto value = static_cast<DWORD>(number);
        bytes.clear();
        // Little-endian: 31 becomes the bytes 1F 00 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>((value >> shift) & 0xFF);
        return std::nullopt;
    }

    static std::optional<Failure> BinaryData(size_t line, const std::string& text, std::string& bytes)
    {
        // An empty string has zero digits and yields empty binary data. Example: "0aFF" yields the
        // two bytes 0A FF.
        if (text.size() % 2 != 0)
            return SyntaxError(line, "binary data '" + text + "' has an odd number of hexadecimal digits");
        bytes.clear();
        for (size_t i = 0; i < text.size(); i += 2) {
            int high = HexDigit(text[i]);
            int low = HexDigit(text[i + 1]);
            if (high < 0 || low < 0)
                return SyntaxError(line,
                                   "binary data '" + text + "' holds a character that is not a hexadecimal digit");
            bytes += static_cast<char>(high * 16 + low);
        }
        return std::nullopt;
    }

    // Items separated by the two characters \0; a separator at the very end is allowed.
    static std::optional<Failure> MultiStringData(size_t line, const std::string& text, std::string& bytes)
    {
        bytes.clear();
        size_t start = 0;
        while (start < text.size()) {
            // The separator is the two characters backslash and zero in the script text, not a NUL
            // byte (names holding NUL are refused elsewhere).
            size_t separator = text.find("\\0", start);
            size_t end = separator == std::string::npos ? text.size() : separator;
            // Catches a leading separator and two separators in a row, for example "a\0\0b".
            if (end == start)
                return SyntaxError(line, "the multi-string '" + text + "' has an empty item");
            bytes.append(text, start, end - start);
            bytes += '\0';
            // A trailing separator moves start to the end and the loop stops without an empty
            // item: "a\0b\0" gives the same bytes as "a\0b".
            start = separator == std::string::npos ? text.size() : separator + 2;
        }
        // The final NUL closes the list: "a\0b" gives a NUL b NUL NUL, and an empty string gives a
        // single NUL.
        bytes += '\0';
        return std::nullopt;
    }

    // A token's text with %NAME% replaced and %% made one percent sign.
    std::optional<Failure> Expand(const Token& token, std::string& out)
    {
        out.clear();
        const std::string& text = token.text;
        size_t i = 0;
        while (i < text.size()) {
            size_t percent = text.find('%', i);
            if (percent == std::string::npos) {
                out.append(text, i, std::string::npos);
                break;
            }
            out.append(text, i, percent - i);
            // The next percent sign closes the name, so "%%" is an empty name and stands for one
            // percent sign.
            size_t close = text.find('%', percent + 1);
            if (close == std::string::npos)
                return SyntaxError(token.line, "the '%' in " + Describe(token) +
                                                   " starts a variable name that is not closed (write %% for a "
                                                   "percent sign)");
            std::string_view name(text.data() + percent + 1, close - percent - 1);
            if (name.empty()) {
                out += '%';
            } else if (const std::string* value = variables_.Find(name)) {
                out += *value;
            } else {
                return Failure {E_FAIL, AtLine(token.line, "unknown variable %" + std::string(name) + "%")};
            }
            // Checked inside the loop so a script of many short variable references cannot build
            // up one huge string before failing.
            if (out.size() > kMaxTokenBytes)
                return SyntaxError(token.line, "a name or string is longer than " + std::to_string(kMaxTokenBytes) +
                                                   " bytes once its variables are replaced");
            // Scanning resumes in the original text after the closing '%', never in the replaced
            // value.
            i = close + 1;
        }
        // Covers a token whose tail after the last variable pushed it over the limit.
        if (out.size() > kMaxTokenBytes)
            return SyntaxError(token.line, "a name or string is longer than " + std::to_string(kMaxTokenBytes) +
                                               " bytes once its variables are replaced");
        return std::nullopt;
    }

    Lexer lexer_;
    const RegistrarVariables& variables_;
    Token current_;
};

}  // namespace

ParseOutcome Parse(std::string_view text, const RegistrarVariables& variables)
{
    // A UTF-8 byte-order mark is dropped; the bytes are compared as text, not decoded.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // Trailing NULs are dropped so text ending in NUL padding does not hit the control-character
    // check.
    while (!text.empty() && text.back() == '\0')
        text.remove_suffix(1);

    ParseOutcome outcome;
    Parser parser(text, variables);
    if (auto failure = parser.Run(outcome.script)) {
        outcome.result = failure->result;
        outcome.message = std::move(failure->message);
        // On failure the partly built script is discarded, so callers never see a half-parsed tree
        // alongside an error.
        outcome.script = {};
    }
    return outcome;
}

}  // namespace platform::atl::registrar
