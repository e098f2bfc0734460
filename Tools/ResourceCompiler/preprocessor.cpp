/*
 * Turns a resource script and its includes into one token vector. Run clears the output, calls
 * ProcessFile on the script and appends an End token. ProcessFile strips comments, joins
 * backslash-continued lines, hands # lines to Directive, then lexes the remaining active lines and
 * passes each through Expand into out_. Directive keeps the per-file stack of Conditional records,
 * defines and removes macros, and calls back into ProcessFile for #include; EvaluateCondition
 * rewrites `defined` and hands the expanded tokens to EvaluateExpression. Macros, once-files,
 * files read and the include and expansion counters are members, shared by every file of a run.
 */
#include "preprocessor.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "expression.h"

namespace flx::rc {

namespace {

// Deeper nesting than this is a file including itself.
constexpr int kMaxIncludeDepth = 32;
// Macros that expand to each other can grow without bound; real scripts stay far below this.
constexpr size_t kMaxTokens = size_t {1} << 20;
// Limits how deeply Expand recurses. A macro never re-expands itself because of the expanding set,
// so this depth is reached only through a chain of 64 distinct macros.
constexpr int kMaxExpansionDepth = 64;
// Files that include each other (or macros that expand to each other) twice over grow
// exponentially without ever nesting too deeply; real scripts stay far below these.
constexpr size_t kMaxIncludes = 1000;
constexpr size_t kMaxExpansions = size_t {1} << 18;

// The extension is lowered first, so .H and .HPP count too; a .c file is treated like a header and
// contributes only its directives.
bool IsHeader(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return extension == ".h" || extension == ".hh" || extension == ".hpp" || extension == ".c";
}

std::string_view Trim(std::string_view text)
{
    // Text that is all blanks gives an empty view.
    size_t start = text.find_first_not_of(" \t\r\f\v");
    if (start == std::string_view::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r\f\v");
    return text.substr(start, end - start + 1);
}

// The identifier at the start of `text`, and the rest after it.
std::string_view TakeIdentifier(std::string_view& text)
{
    // Leading digits are taken as well, so callers that need a name check the first character; an
    // empty result means no identifier was there.
    size_t end = 0;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
        ++end;
    std::string_view name = text.substr(0, end);
    text.remove_prefix(end);
    return name;
}

std::string Directory(const std::string& file)
{
    return std::filesystem::path(file).parent_path().string();
}

std::string Join(const std::string& directory, const std::string& name)
{
    // A script given without a directory has an empty Directory, and its includes stay relative to
    // the working directory. Otherwise lexically_normal collapses .. parts, so ui/sub/../res.h and
    // ui/res.h compare as the same string in filesRead_ and onceFiles_.
    if (directory.empty() || std::filesystem::path(name).is_absolute())
        return name;
    return (std::filesystem::path(directory) / name).lexically_normal().string();
}

}  // namespace

Preprocessor::Preprocessor(SourceReader& reader, std::vector<std::string> includeDirectories)
    : reader_(reader), includeDirectories_(std::move(includeDirectories))
{
}

void Preprocessor::Define(const std::string& name, const std::string& value)
{
    // The body is lexed at once with a <command line> location; a later #define of the same name
    // replaces it, since macros_ holds one body per name.
    Macro macro;
    LexLine(value, Location {"<command line>", 0}, macro.body);
    macros_[name] = std::move(macro);
}

std::vector<Token> Preprocessor::Run(const std::string& scriptPath)
{
    out_.clear();
    // Clearing out_ matters because the previous Run moved it out.
    ProcessFile(scriptPath, Location {scriptPath, 0}, 0);
    Token end;
    end.kind = Token::Kind::End;
    end.where = out_.empty() ? Location {scriptPath, 1} : out_.back().where;
    out_.push_back(std::move(end));
    return std::move(out_);
}

std::string Preprocessor::ResolveInclude(const std::string& name, const std::string& fromFile, bool angled,
                                         const Location& where)
{
    // For a quoted name the including file's directory is tried first, then each include directory
    // in order; an angled name skips the first step. For "res.h" included from ui/main.rc with
    // include directory common, the order is ui/res.h, then common/res.h.
    std::vector<std::string> candidates;
    if (!angled)
        candidates.push_back(Join(Directory(fromFile), name));
    for (const std::string& directory : includeDirectories_)
        candidates.push_back(Join(directory, name));
    for (const std::string& candidate : candidates) {
        // A candidate already in filesRead_ is accepted without asking the reader again; otherwise
        // the first one the reader can read wins.
        if (std::find(filesRead_.begin(), filesRead_.end(), candidate) != filesRead_.end() ||
            reader_.Read(candidate).has_value())
            return candidate;
    }
    throw ScriptError(where, "cannot open include file '" + name + "'");
}

void Preprocessor::ProcessFile(const std::string& path, const Location& includedFrom, int depth)
{
    if (onceFiles_.count(path))
        return;
    auto contents = reader_.Read(path);
    if (!contents) {
        // Depth 0 is the script itself and is reported at its own path; a file that fails at a
        // deeper level is reported at its #include line.
        if (depth == 0)
            throw ScriptError(Location {path, 0}, "cannot open the script");
        throw ScriptError(includedFrom, "cannot open include file '" + path + "'");
    }
    // filesRead_ keeps each path once, in the order first read.
    if (std::find(filesRead_.begin(), filesRead_.end(), path) == filesRead_.end())
        filesRead_.push_back(path);
    const bool header = IsHeader(path);
    std::string text = StripComments(*contents, path);

    std::vector<Conditional> conditionals;
    std::string_view rest(text);
    int lineNumber = 0;
    while (!rest.empty()) {
        // One logical line: physical lines joined where they end in a backslash.
        std::string logical;
        // firstLine is where a joined line starts, so errors in a continued line point at its
        // first physical line.
        int firstLine = lineNumber + 1;
        while (true) {
            size_t newline = rest.find('\n');
            std::string_view physical = rest.substr(0, newline);
            rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
            ++lineNumber;
            std::string_view trimmedEnd = physical;
            while (!trimmedEnd.empty() &&
                   (trimmedEnd.back() == '\r' || trimmedEnd.back() == ' ' || trimmedEnd.back() == '\t'))
                trimmedEnd.remove_suffix(1);
            // A trailing backslash, ignoring spaces, tabs and CR after it, joins the next physical
            // line with a space in its place; on the file's last line it stays as text. `#define A
            // 1 \` followed by `+ 2` becomes `#define A 1  + 2`.
            if (!trimmedEnd.empty() && trimmedEnd.back() == '\\' && !rest.empty()) {
                logical.append(trimmedEnd.substr(0, trimmedEnd.size() - 1));
                logical.push_back(' ');
                continue;
            }
            logical.append(physical);
            break;
        }
        Location where {path, firstLine};
        std::string_view line = Trim(logical);
        bool active = conditionals.empty() || conditionals.back().active;
        // Directives are looked at even in inactive branches, since nested #if, #elif, #else and
        // #endif must still be tracked there.
        if (!line.empty() && line[0] == '#') {
            Directive(Trim(line.substr(1)), where, header, depth, conditionals);
            continue;
        }
        // Header files contribute no tokens, only the effects of their directives.
        if (!active || header || line.empty())
            continue;
        std::vector<Token> tokens;
        LexLine(line, where, tokens);
        // Each line starts with an empty expanding set, so no state carries over between lines.
        std::set<std::string> expanding;
        Expand(tokens, out_, expanding, 0);
    }
    // The stack is local to one file: an #if opened in an included file must close there, and an
    // #endif there cannot close an #if of the including file.
    if (!conditionals.empty())
        throw ScriptError(conditionals.back().where, "#if without #endif");
}

void Preprocessor::Directive(std::string_view line, const Location& where, bool header, int depth,
                             std::vector<Conditional>& conditionals)
{
    std::string_view rest = line;
    std::string name(TakeIdentifier(rest));
    rest = Trim(rest);
    bool active = conditionals.empty() || conditionals.back().active;

    if (name == "if" || name == "ifdef" || name == "ifndef") {
        bool value = false;
        // Inside an inactive branch the condition is not evaluated, so a bad #if there raises no
        // error; the record is pushed with parentActive false, so none of its branches can turn
        // on.
        if (active) {
            if (name == "if") {
                value = EvaluateCondition(rest, where);
            } else {
                std::string_view macro = TakeIdentifier(rest);
                if (macro.empty())
                    throw ScriptError(where, "#" + name + " without a macro name");
                // Only existence counts: a macro with an empty body still satisfies #ifdef.
                value = macros_.count(std::string(macro)) != 0;
                if (name == "ifndef")
                    value = !value;
            }
        }
        // The fields are active, taken, parentActive and sawElse; a branch whose condition held
        // starts as taken, so every later #elif or #else stays off.
        conditionals.push_back(Conditional {active && value, active && value, active, false, where});
        return;
    }
    if (name == "elif" || name == "else" || name == "endif") {
        if (conditionals.empty())
            throw ScriptError(where, "#" + name + " without #if");
        Conditional& top = conditionals.back();
        if (name == "endif") {
            conditionals.pop_back();
            return;
        }
        if (top.sawElse)
            throw ScriptError(where, "#" + name + " after #else");
        // For #if 0, #elif 1, #else: at the #elif, taken is false, so the condition is evaluated
        // and active and taken become true; at the #else, taken already holds, so active is false.
        // An #elif after a taken branch is never evaluated.
        bool value = true;
        if (name == "else")
            top.sawElse = true;
        else if (top.parentActive && !top.taken)
            value = EvaluateCondition(rest, where);
        top.active = top.parentActive && !top.taken && value;
        top.taken = top.taken || top.active;
        return;
    }
    // Every remaining directive, #error and unknown names included, is ignored inside an inactive
    // branch.
    if (!active)
        return;

    if (name == "include") {
        // Only a quoted or angled file name is accepted; a macro name after #include is not
        // expanded.
        if (rest.size() < 2 ||
            !((rest.front() == '"' && rest.back() == '"') || (rest.front() == '<' && rest.back() == '>')))
            throw ScriptError(where, "#include expects \"file\" or <file>");
        std::string file(rest.substr(1, rest.size() - 2));
        if (depth + 1 > kMaxIncludeDepth)
            throw ScriptError(where, "#include nested too deeply");
        if (++includes_ > kMaxIncludes)
            throw ScriptError(where, "more than 1000 #include lines followed");
        // where.file is the including file, because where was built from its path in ProcessFile.
        std::string resolved = ResolveInclude(file, where.file, rest.front() == '<', where);
        ProcessFile(resolved, where, depth + 1);
        return;
    }
    if (name == "define") {
        std::string_view macroName = TakeIdentifier(rest);
        // TakeIdentifier also takes leading digits, so #define 1X is rejected here.
        if (macroName.empty() || std::isdigit(static_cast<unsigned char>(macroName[0])))
            throw ScriptError(where, "#define without a macro name");
        // Only a parenthesis directly after the name makes a function-like macro; `#define A (1)`
        // with a space is object-like, with the body (1).
        if (!rest.empty() && rest[0] == '(') {
            if (header)
                return;  // a function-like macro of a C header: not for resource scripts
            throw ScriptError(where, "function-like macros are not supported");
        }
        Macro macro;
        // The body is lexed now, so a malformed body fails at its #define even if the macro is
        // never used; a redefinition replaces the earlier body silently.
        LexLine(Trim(rest), where, macro.body);
        macros_[std::string(macroName)] = std::move(macro);
        return;
    }
    if (name == "undef") {
        // Removing a name that was never defined does nothing.
        macros_.erase(std::string(TakeIdentifier(rest)));
        return;
    }
    if (name == "pragma") {
        // The file is recorded under where.file, the path it was opened by, which is the string
        // ProcessFile compares on later includes.
        if (TakeIdentifier(rest) == "once")
            onceFiles_.insert(where.file);
        return;  // code_page and the like: the script is UTF-8
    }
    if (name == "error")
        throw ScriptError(where, "#error " + std::string(rest));
    // #line is accepted without changing the locations of later lines; a lone # gives an empty
    // name and is ignored.
    if (name == "line" || name.empty())
        return;
    throw ScriptError(where, "unknown directive '#" + name + "'");
}

bool Preprocessor::EvaluateCondition(std::string_view text, const Location& where)
{
    // `defined NAME` and `defined(NAME)` are answered before macros are expanded.
    std::vector<Token> raw;
    LexLine(text, where, raw);
    std::vector<Token> resolved;
    for (size_t i = 0; i < raw.size(); ++i) {
        // `defined` becomes a Number token holding 1 or 0 before expansion, so the macro named in
        // it is not expanded. With A defined, `defined(A) && B` becomes 1 && B, and the loop's ++i
        // then steps past the closing parenthesis.
        if (raw[i].kind == Token::Kind::Identifier && raw[i].text == "defined") {
            bool parenthesised = i + 1 < raw.size() && raw[i + 1].Is("(");
            size_t nameAt = i + (parenthesised ? 2 : 1);
            if (nameAt >= raw.size() || raw[nameAt].kind != Token::Kind::Identifier ||
                (parenthesised && (nameAt + 1 >= raw.size() || !raw[nameAt + 1].Is(")"))))
                throw ScriptError(where, "'defined' expects a macro name");
            Token value {Token::Kind::Number, "", macros_.count(raw[nameAt].text) ? 1u : 0u, false, false, where};
            resolved.push_back(std::move(value));
            i = nameAt + (parenthesised ? 1 : 0);
            continue;
        }
        resolved.push_back(raw[i]);
    }
    std::vector<Token> expanded;
    std::set<std::string> expanding;
    Expand(resolved, expanded, expanding, 0);
    // A condition that expands to nothing, such as #if with an empty macro, is an error rather
    // than false.
    if (expanded.empty())
        throw ScriptError(where, "#if without a condition");
    // EvaluateExpression reads up to an End token, so one is appended with the directive's
    // location.
    Token end;
    end.where = where;
    expanded.push_back(end);
    // As in C, a name that is no macro counts as 0 here.
    TokenCursor cursor(expanded);
    int64_t value = EvaluateExpression(cursor, [](const Token&) -> std::optional<int64_t> { return 0; });
    // Tokens left over, as in `#if 1 2`, are reported by their text.
    if (cursor.Peek().kind != Token::Kind::End)
        throw ScriptError(where, "unexpected '" + cursor.Peek().text + "' in #if");
    return value != 0;
}

void Preprocessor::Expand(const std::vector<Token>& tokens, std::vector<Token>& out, std::set<std::string>& expanding,
                          int depth)
{
    for (const Token& token : tokens) {
        auto macro = token.kind == Token::Kind::Identifier ? macros_.find(token.text) : macros_.end();
        // A name already in `expanding` is copied unchanged, so `#define A A + 1` yields A + 1
        // instead of recursing.
        if (macro == macros_.end() || expanding.count(token.text)) {
            // kMaxTokens bounds the whole output vector, which for out_ is every token of the run
            // so far.
            if (out.size() >= kMaxTokens)
                throw ScriptError(token.where, "the script is too large after macro expansion");
            out.push_back(token);
            continue;
        }
        if (depth >= kMaxExpansionDepth)
            throw ScriptError(token.where, "macro '" + token.text + "' nests too deeply");
        if (++expansions_ > kMaxExpansions)
            throw ScriptError(token.where, "the script is too large after macro expansion");
        // The tokens take the place (file and line) where the macro is used.
        std::vector<Token> body = macro->second.body;
        // Each use gets its own copy of the body to restamp, so the definition's tokens in macros_
        // keep their own locations.
        for (Token& part : body)
            part.where = token.where;
        // Inserting before the recursive call and erasing after it keeps the set to the macros on
        // the current expansion path, so one macro can still expand twice side by side, as in A A.
        expanding.insert(token.text);
        Expand(body, out, expanding, depth + 1);
        expanding.erase(token.text);
    }
}

}  // namespace flx::rc
