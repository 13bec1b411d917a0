// The script assembler: a small line-oriented text syntax that compiles to scenario scripts in
// the compiled data form (".cd3") the interpreter runs, and the variable database beside them.
// The syntax is documented in kScriptAsmSyntax (the tool's --help prints it).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

namespace kqtools {

extern const char kScriptAsmSyntax[];
// The game commands the assembler knows by name, with their numbers, for --help.
std::string CommandMnemonicList();

struct AssembledScript {
    std::string name;         // script name (the member is name + ".cd3")
    std::vector<BYTE> bytes;  // the compiled file
    DWORD entryCount = 0;
};

class ScriptAssembler {
public:
    // Declares a variable: numbers below 0x8000 are global, from 0x8000 on local.
    bool DeclareVariable(const std::string& name, DWORD number, std::string* error);
    // Names a number that arguments may then use in place of a literal.
    bool DeclareConstant(const std::string& name, DWORD value, std::string* error);
    // Adds the text of one source (may hold several "file" sections). Errors name source:line.
    bool AddSource(const std::string& text, const std::string& sourceName, std::string* error);
    // Checks every label reference (also across files) and builds the scripts.
    bool Finish(std::vector<AssembledScript>* out, std::string* error);
    const std::vector<std::pair<std::string, DWORD>>& Variables() const { return variables_; }

private:
    struct Entry {
        WORD id;
        WORD aux;
        DWORD value;
        std::string text;  // code 5: the text; code 3: the data bytes
    };
    struct Reference {
        std::string file;  // empty: the same file
        std::string label;
        int table;
        std::string where;
    };
    struct Script {
        std::string name;
        std::vector<Entry> entries;
        std::map<std::string, DWORD> names[3];
        std::vector<Reference> references;
        int returnCount = 0;
        DWORD nextMessage = 0;  // the message index of the next text without msg=
    };
    // A command being assembled: its id, aux word (-1: the argument count), kind word and
    // arguments.
    struct Command {
        DWORD id = 0;
        int aux = -1;
        DWORD kind = 0;
        std::vector<Entry> args;
        void AddText(const std::string& text) { args.push_back(Entry{5, 0, 0, text}); }
        void AddLiteral(DWORD value) { args.push_back(Entry{4, 0, value, {}}); }
    };
    bool Statement(Script& s, const std::vector<std::string>& words, const std::string& where,
                   std::string* error);
    // "op NUMBER ..." and the commands by name: their arguments, aux= and kind= words.
    bool CommandStatement(Script& s, const std::vector<std::string>& words, int named,
                          const std::string& where, Command* c, std::string* error);
    // jump, call and callargs.
    bool CallStatement(Script& s, const std::vector<std::string>& words, const std::string& where,
                       Command* c, std::string* error);
    // brv and the comparing branches: a value (or two) and jump or call to a target.
    bool BranchStatement(Script& s, const std::vector<std::string>& words, const std::string& where,
                         Command* c, std::string* error);
    // switch VALUE jump|call DEFAULT VALUE=TARGET...
    bool SwitchStatement(Script& s, const std::vector<std::string>& words, const std::string& where,
                         Command* c, std::string* error);
    // jumpif and callif: a target and "always" or comparisons joined by and / or.
    bool ConditionStatement(Script& s, const std::vector<std::string>& words,
                            const std::string& where, Command* c, std::string* error);
    // The variable operations: arithmetic, on the selection, rand, skiptext and the bit commands.
    bool VariableStatement(Script& s, const std::vector<std::string>& words,
                           const std::string& where, Command* c, std::string* error);
    // An argument word into the command; a failure names the place.
    bool AddArgument(Script& s, const std::string& word, const std::string& where, Command* c,
                     std::string* error);
    // A target: its label text, then its file text (or a 0 placeholder when asked), and the
    // reference to check in name table `table`.
    void AddTarget(Script& s, const std::string& target, bool placeholder, const std::string& where,
                   Command* c, int table);
    // A new return label at the script's next entry.
    std::string NewReturn(Script& s);
    bool TextStatement(Script& s, const std::vector<std::string>& words, const std::string& where,
                       std::string* error);
    bool BustupStatement(Script& s, const std::vector<std::string>& words, const std::string& where,
                         std::string* error);
    // A literal number or a declared constant.
    bool Number(const std::string& word, DWORD* out) const;
    bool Argument(Script& s, const std::string& word, Entry* out, std::string* error);

    std::vector<std::pair<std::string, DWORD>> variables_;
    std::map<std::string, DWORD> variableNumbers_;
    std::map<std::string, DWORD> constants_;
    std::vector<Script> scripts_;
};

// The variable database file of the declared variables.
std::vector<BYTE> BuildVariableDatabase(
    const std::vector<std::pair<std::string, DWORD>>& variables);

// Definition files: the text form tokenized by the runtime's rules, written as "DTFA".
bool DefTextToDtfa(const std::string& text, std::vector<BYTE>* out, std::string* error);

}  // namespace kqtools
