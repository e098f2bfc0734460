// The preprocessor: #include, #define (object-like), #undef, #if/#ifdef/#ifndef/#elif/#else/
// #endif, #pragma (once; others ignored), #error, and macro expansion. It turns a script and the
// files it includes into one stream of tokens for the parser.
//
// Included files with a C or C++ header extension (.h, .hh, .hpp, .c) contribute only their
// directives, as resource scripts expect: their declarations are skipped, and function-like
// macros in them are ignored. An include is looked up beside the including file, then in the
// include directories. One Preprocessor runs one compilation on one thread.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "lexer.h"
#include "source_reader.h"

namespace flx::rc {

class Preprocessor {
public:
    Preprocessor(SourceReader& reader, std::vector<std::string> includeDirectories);

    // Defines NAME as `value` (tokens of one line), as -D does.
    void Define(const std::string& name, const std::string& value);
    // The tokens of the script and everything it includes, ending in an End token.
    [[nodiscard]] std::vector<Token> Run(const std::string& scriptPath);
    // Every file read so far, the script first.
    [[nodiscard]] const std::vector<std::string>& FilesRead() const { return filesRead_; }

private:
    struct Macro {
        std::vector<Token> body;
    };
    struct Conditional {
        bool active;  // this branch's lines are processed
        bool taken;   // a branch of this #if has been active
        bool parentActive;
        bool sawElse;
        Location where;
    };

    void ProcessFile(const std::string& path, const Location& includedFrom, int depth);
    void Directive(std::string_view line, const Location& where, bool header, int depth,
                   std::vector<Conditional>& conditionals);
    [[nodiscard]] bool EvaluateCondition(std::string_view text, const Location& where);
    void Expand(const std::vector<Token>& tokens, std::vector<Token>& out, std::set<std::string>& expanding, int depth);
    [[nodiscard]] std::string ResolveInclude(const std::string& name, const std::string& fromFile, bool angled,
                                             const Location& where);

    SourceReader& reader_;
    std::vector<std::string> includeDirectories_;
    std::map<std::string, Macro> macros_;
    std::set<std::string> onceFiles_;
    std::vector<std::string> filesRead_;
    std::vector<Token> out_;
    size_t includes_ = 0;    // #include lines followed so far
    size_t expansions_ = 0;  // macro expansions so far
};

}  // namespace flx::rc
