// The statements of a resource script, parsed from the preprocessor's tokens into resources.
//
//   LANGUAGE primary, sub                       language of the resources that follow
//   STRINGTABLE [options] { id[,] "text" ... }  strings (string_table.h)
//   id DIALOGEX x, y, cx, cy [, helpId] [options] { controls }   (DIALOG: the older format)
//   id RCDATA "file" | { data }                 raw data; so is any other type below
//   id TYPELIB "file", id REGISTRY "file", id RT_MANIFEST "file", id 24 "file", id NAME "file"
//
// An id is a number (or an expression, or a #defined name), else a name. Options are LANGUAGE,
// CHARACTERISTICS and VERSION, and for dialogs STYLE, EXSTYLE, CAPTION, FONT, CLASS and MENU.
// Keywords are matched without regard to case; BEGIN and END may stand for { and }. File names
// are relative to the directory of the file that names them. One parser runs on one thread.
#pragma once

#include <string>
#include <vector>

#include "dialog_template.h"
#include "expression.h"
#include "resource.h"
#include "source_reader.h"
#include "string_table.h"

namespace flx::rc {

class ScriptParser {
public:
    ScriptParser(const std::vector<Token>& tokens, SourceReader& reader);

    // Every resource of the script; throws ScriptError at the first error.
    [[nodiscard]] std::vector<Resource> Parse();
    // The data files the script named, in order.
    [[nodiscard]] const std::vector<std::string>& FilesRead() const { return filesRead_; }

private:
    void Statement();
    void StringTableStatement();
    void ResourceStatement();
    void DialogStatement(const ResourceId& name, bool extended, const Location& where);
    void ControlStatement(Dialog& dialog);
    void DataStatement(const ResourceId& name, const ResourceId& type, const Location& where);

    [[nodiscard]] bool IsKeyword(const Token& token, std::string_view keyword) const;
    [[nodiscard]] bool AcceptKeyword(std::string_view keyword);
    [[nodiscard]] bool AtBlockStart() const;
    [[nodiscard]] bool AtBlockEnd() const;
    void ExpectBlockStart(std::string_view what);
    void ExpectComma();
    [[nodiscard]] const Token& ExpectString(std::string_view what);
    [[nodiscard]] int64_t Number();
    [[nodiscard]] int64_t NumberIn(int64_t low, int64_t high, std::string_view what);
    [[nodiscard]] StyleValue Style();
    [[nodiscard]] uint16_t LanguageOperands();
    [[nodiscard]] bool StartsNumber(const Token& token) const;
    [[nodiscard]] ResourceId NameOrNumber(std::string_view what);
    [[nodiscard]] std::vector<uint8_t> ReadDataFile(const Token& fileName);
    void SkipMemoryFlags();
    [[noreturn]] void Unexpected(std::string_view expected) const;

    TokenCursor cursor_;
    SourceReader& reader_;
    NameResolver resolve_;
    uint16_t language_ = 0;
    std::vector<Resource> resources_;
    StringTable strings_;
    std::vector<std::string> filesRead_;
};

}  // namespace flx::rc
