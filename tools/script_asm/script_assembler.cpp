/*
 * Turns assembly text into script images in two passes. AddSource cuts each source into lines and
 * words, and Statement passes these to the method for that kind of statement, which appends a
 * command entry followed by its argument entries to the current script. Labels are stored as byte
 * offsets in that entry list, eight per entry. Jump targets are only noted as references, because
 * their scripts may come later; Finish checks them once all sources are in and then builds each
 * script. Variables and constants serve all scripts and must be declared before their use.
 */
#include "script_asm/script_assembler.h"

#include <cstdlib>
#include <cstring>

#include "adventure/command_names.h"
#include "core/crc.h"
#include "data/cd3_format.h"
#include "data/ruby_record.h"
#include "data/variable_db.h"
#include "formats/cd3_writer.h"
#include "platform/kernel/cp932.h"

namespace kqtools {

const char kScriptAsmSyntax[] =
    R"(Script assembler syntax (one statement per line, '#' starts a comment):

  file NAME            starts the script NAME (written as NAME.cd3); later lines belong to it
  var NAME NUMBER      declares a variable: NUMBER < 0x8000 global, >= 0x8000 local
  const NAME VALUE     names a number: NAME then stands for VALUE wherever a literal may stand
  LABEL:               a label (name table 1) at the next command
  entry NAME           an entry point of calls with arguments (name table 2) at the next command
  encoding utf-8       the following lines of this source are UTF-8: every text becomes code
                       page 932 (a character without a form there is an error); "encoding cp932"
                       returns to the default, where only text, select and selectif lines are
                       UTF-8

Arguments:
  123  -5  0x1F        literal number                (entry code 4)
  %123                 literal with a cell of its own (code 9)
  $name  $0x8001       variable by declared name or by number (code 6)
  "text"               text (code 5); escapes \n \" \\ and \xHH. Sources are code page 932:
                       a double-byte character is taken whole, so one whose second byte is
                       0x5C (ソ, 表, 能 ...) is never read as an escape
  @N                   argument N of the call in progress (code 7)
  @@N                  copy of text argument N of the call in progress (code 8)
  [01 02 FF]           data bytes in the pool (code 3)
  &N                   the argument entry itself, aux word N (code 2)
  A label target is LABEL or LABEL@FILE (a label of another script).

Commands:
  op ID [aux=N] [kind=K] ARGS...   any command number with any arguments (aux defaults to the
                                   argument count, kind to 0)
  nop | next | ret | endframe | reserved          commands 0, 11, 10, 103, 21
  jump TARGET                                     13
  call TARGET                                     23 (kind 2, return point made for you)
  callargs ENTRY[@FILE] ARGS...                   12 (the callee reads them as @0.. shifted: @2 is
                                                  the first of ARGS)
  brv VALUE jump|call TARGET                      14: taken when rv = VALUE
  beq|bne|blt|bgt|ble|bge A B jump|call TARGET    15-20 (signed)
  switch SEL jump|call DEFAULT V=TARGET ...       22: first case equal to SEL, else DEFAULT
  jumpif TARGET COND / callif TARGET COND         365 / 366; COND is "always" or
                                                  A OP B [and|or A OP B]..., OP one of == != < >=
  wait MS [INTERRUPTIBLE]                         102 (rv = 1 when cut short)
  set|add|sub|mul|div|and|or|xor DST VALUE        33-40
  setsel|addsel|subsel|mulsel|divsel|andsel|orsel|xorsel DST C1 C2 ...   41-48 (operand Crv)
  bitset|bitclr WORDS ARRAY BIT...                49, 50
  bittestall|bittestany WORDS RESULT ARRAY BIT... 51, 52 (rv = RESULT when the test holds)
  rand N                                          53 (rv = rand() mod N)
  skiptext VALUE "TEXT"                           54
  text [name] [voice=ID] [msg=N] "LINE"... [ruby LINE COL LEN KIND "TEXT"]...
                                  1: one message; with name the first line is the speaker's
                                  name; msg numbers the message (else the file's next number);
                                  rubies are 1-based. Its line is UTF-8, written as CP932.
  bustup FADE (FLAGS BUF IMAGE PRIO X Y)...
                                  151: stand-ups under one fade; the value word is the number of
                                  groups of six (n=N and aux=N write other counts)
  voice ID                        92: plays voice ID (group x 100000 + number), no arguments
  select "TEXT"...                100: the choices (at most six); rv = the chosen line (1-based)
  selectif ("TEXT" COND)...       101: each choice with its condition (0 selectable, 1 shown
                                  only, 2 hidden). Both take aux=N; their lines are UTF-8.
  NAME [aux=N] [kind=K] ARGS...   a game command by its name, as op with its number (the list
                                  follows); K may be a constant. MessageDialogFormat (306)
                                  without kind= gets a bit per value: bit i set when value i
                                  (argument i + 3) is no text
)";

std::string CommandMnemonicList() {
    std::string out = "Game commands by name (number):\n";
    std::string line = " ";
    for (const AdvCommandName& c : kAdvCommandNames) {
        if (FindAdvCommandId(c.name) != c.id) continue;  // a second number of the same name
        const std::string item = std::string(" ") + c.name + " (" + std::to_string(c.id) + ")";
        if (line.size() + item.size() > 98) {
            out += line + "\n";
            line = " ";
        }
        line += item;
    }
    return out + line + "\n";
}

namespace {

// MessageDialogFormat: its value word is made from the kinds of its values unless kind= is given.
constexpr DWORD kFormattedDialogCommand = 306;

// True when text[i] and text[i + 1] are one double-byte character of code page 932.
bool DoubleByteAt(const std::string& text, std::size_t i) {
    // Both bytes must fit their ranges: a lead byte at the end of the text, or one before a byte
    // that cannot follow it, counts as a single byte.
    return i + 1 < text.size() && platform::IsCp932LeadByte(static_cast<unsigned char>(text[i])) &&
           platform::IsCp932TrailByte(static_cast<unsigned char>(text[i + 1]));
}

// Words keep their marks (quotes, brackets, $, @ and so on), because Argument tells the kind of an
// argument from them. A blank line and a failure both return an empty list, so the caller must
// look at error to tell them apart.
std::vector<std::string> SplitWords(const std::string& line, std::string* error) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Reached only between words; inside quotes or brackets # is data. A bare word also ends
        // at it, so 1#note gives the word 1.
        if (c == '#') break;
        std::string w;
        if (c == '"' || (c == '@' && i + 1 < line.size() && line[i + 1] == '"')) {
            // Keep the quotes so the argument parser sees a text.
            std::size_t j = line.find('"', i) + 1;
            w = line.substr(i, j - i);
            bool closed = false;
            while (j < line.size()) {
                // Tested before the backslash: ソ is 0x83 0x5C, and its second byte taken as an
                // escape would swallow the closing quote of "ソ" and leave the text unterminated.
                if (DoubleByteAt(line, j)) {
                    w.append(line, j, 2);
                    j += 2;
                    continue;
                }
                // The escape is copied undecoded, both characters at once, so that \" does not end
                // the text; Unescape decodes it later.
                if (line[j] == '\\' && j + 1 < line.size()) {
                    w += line[j];
                    w += line[j + 1];
                    j += 2;
                    continue;
                }
                w += line[j];
                if (line[j++] == '"') {
                    closed = true;
                    break;
                }
            }
            if (!closed) {
                *error = "unterminated text";
                return {};
            }
            i = j;
        } else if (c == '[') {
            std::size_t j = line.find(']', i);
            if (j == std::string::npos) {
                *error = "unterminated data bytes";
                return {};
            }
            w = line.substr(i, j - i + 1);
            i = j + 1;
        } else {
            std::size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' &&
                   line[j] != '#')
                ++j;
            w = line.substr(i, j - i);
            i = j;
        }
        words.push_back(w);
    }
    return words;
}

// Takes the whole word or nothing and leaves out unchanged on failure. Base 0 means 0x1F is
// hexadecimal and a leading 0 octal: 010 is 8.
bool ParseNumber(const std::string& text, DWORD* out) {
    if (text.empty()) return false;
    const char* p = text.c_str();
    char* end = nullptr;
    long long v = std::strtoll(p, &end, 0);
    if (end == p || *end != '\0') return false;
    // The range joins the signed and the unsigned 32-bit numbers: -1 and 0xFFFFFFFF are both
    // accepted and give the same DWORD.
    if (v < -2147483648LL || v > 0xFFFFFFFFLL) return false;
    *out = static_cast<DWORD>(v);
    return true;
}

// Expects the quotes still around the text, as SplitWords leaves them; the loop skips the first
// and the last character.
bool Unescape(const std::string& quoted, std::string* out) {
    out->clear();
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        char c = quoted[i];
        // A pair must end before the closing quote. As in SplitWords this comes ahead of the
        // backslash test, or a second byte of 0x5C would be read as an escape.
        if (i + 2 < quoted.size() && DoubleByteAt(quoted, i)) {
            out->append(quoted, i, 2);
            ++i;
            continue;
        }
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (++i + 1 > quoted.size() - 1) return false;
        c = quoted[i];
        if (c == 'n')
            *out += '\n';
        else if (c == 'x' && i + 2 < quoted.size()) {
            *out += static_cast<char>(std::strtol(quoted.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            *out += c;
    }
    return true;
}

// Splits at the first @. Without one, file comes back empty, which AddTarget and Finish take to
// mean the same script: LOOP stays LOOP, LOOP@B gives LOOP and B.
void SplitTarget(const std::string& target, std::string* label, std::string* file) {
    std::size_t at = target.find('@');
    if (at == std::string::npos) {
        *label = target;
        file->clear();
    } else {
        *label = target.substr(0, at);
        *file = target.substr(at + 1);
    }
}

// The tables from statement words to command numbers. Statement asks FindAdvCommandId first, so a
// word that is also a game command's name is not looked up here.
const std::map<std::string, DWORD> kPlain = {{"set", 33}, {"add", 34}, {"sub", 35}, {"mul", 36},
                                             {"div", 37}, {"and", 38}, {"or", 39},  {"xor", 40}};
const std::map<std::string, DWORD> kSelected = {{"setsel", 41}, {"addsel", 42}, {"subsel", 43},
                                                {"mulsel", 44}, {"divsel", 45}, {"andsel", 46},
                                                {"orsel", 47},  {"xorsel", 48}};
const std::map<std::string, DWORD> kBranches = {{"beq", 15}, {"bne", 16}, {"blt", 17},
                                                {"bgt", 18}, {"ble", 19}, {"bge", 20}};
const std::map<std::string, DWORD> kSimple = {
    {"nop", 0}, {"next", 11}, {"ret", 10}, {"endframe", 103}, {"reserved", 21}};
// Operator codes, not command numbers: ConditionStatement writes them as literals between the two
// sides of a comparison.
const std::map<std::string, DWORD> kComparisons = {{"==", 0}, {"!=", 1}, {"<", 2}, {">=", 3}};

}  // namespace

// Keeps the variable twice: the map finds the number for $name, the list keeps the order of
// declaration.
bool ScriptAssembler::DeclareVariable(const std::string& name, DWORD number, std::string* error) {
    // Numbers stop at 0xFFFF because Argument puts them into the 16-bit aux word.
    if (name.empty() || name.size() > VARDB_MAX_NAME || number > 0xFFFF) {
        *error = "bad variable declaration: " + name;
        return false;
    }
    if (!variableNumbers_.emplace(name, number).second) {
        *error = "variable declared twice: " + name;
        return false;
    }
    variables_.emplace_back(name, number);
    return true;
}

// The first characters of the word choose the entry code; a word without a mark is a number or a
// constant. Texts and data bytes stay in e->text until Finish puts them into the pool, so value is
// not final for them. An empty word, as from the switch case =L, matches nothing and is refused at
// the end.
bool ScriptAssembler::Argument(Script&, const std::string& w, Entry* e, std::string* error) {
    e->aux = 0;
    e->value = 0;
    e->text.clear();
    DWORD n = 0;
    if (w.size() >= 2 && w[0] == '"') {
        e->id = 5;
        if (!Unescape(w, &e->text) || e->text.size() > 0xFFFF)
            return *error = "bad text " + w, false;
        return true;
    }
    if (w[0] == '%') {
        e->id = 9;
        if (!ParseNumber(w.substr(1), &e->value)) return *error = "bad cell literal " + w, false;
        return true;
    }
    if (w[0] == '$') {
        e->id = 6;
        const std::string name = w.substr(1);
        auto it = variableNumbers_.find(name);
        if (it != variableNumbers_.end())
            n = it->second;
        else if (!ParseNumber(name, &n) || n > 0xFFFF)
            return *error = "unknown variable " + w, false;
        // The variable's number travels in aux and value stays 0, unlike a literal, which uses
        // value.
        e->aux = static_cast<WORD>(n);
        return true;
    }
    // Must come before the test for a single @, which matches these words too and would fail on
    // the second @.
    if (w.rfind("@@", 0) == 0) {
        e->id = 8;
        if (!ParseNumber(w.substr(2), &e->value))
            return *error = "bad argument reference " + w, false;
        return true;
    }
    if (w[0] == '@') {
        e->id = 7;
        if (!ParseNumber(w.substr(1), &e->value))
            return *error = "bad argument reference " + w, false;
        return true;
    }
    if (w[0] == '&') {
        e->id = 2;
        if (!ParseNumber(w.substr(1), &n) || n > 0xFFFF)
            return *error = "bad entry argument " + w, false;
        e->aux = static_cast<WORD>(n);
        return true;
    }
    if (w[0] == '[') {
        e->id = 3;
        // The brackets are cut off here. [01 02 FF] gives three bytes and aux 3; [] gives no bytes
        // and aux 0.
        const std::string inner = w.substr(1, w.size() - 2);
        std::size_t i = 0;
        while (i < inner.size()) {
            if (inner[i] == ' ') {
                ++i;
                continue;
            }
            std::size_t j = inner.find(' ', i);
            if (j == std::string::npos) j = inner.size();
            char* end = nullptr;
            const std::string hex = inner.substr(i, j - i);
            long v = std::strtol(hex.c_str(), &end, 16);
            if (*end != '\0' || v < 0 || v > 255) return *error = "bad data byte " + hex, false;
            e->text += static_cast<char>(v);
            i = j;
        }
        e->aux = static_cast<WORD>(e->text.size());
        return true;
    }
    e->id = 4;
    // Numbers go before constants; this hides no constant, as DeclareConstant refuses names that
    // read as numbers.
    if (ParseNumber(w, &e->value)) return true;
    auto named = constants_.find(w);
    if (named == constants_.end()) return *error = "bad argument " + w, false;
    e->value = named->second;
    return true;
}

bool ScriptAssembler::Number(const std::string& word, DWORD* out) const {
    if (ParseNumber(word, out)) return true;
    auto named = constants_.find(word);
    if (named == constants_.end()) return false;
    *out = named->second;
    return true;
}

bool ScriptAssembler::DeclareConstant(const std::string& name, DWORD value, std::string* error) {
    DWORD unused = 0;
    // A name that reads as a number or begins with an argument mark could never be reached as an
    // argument, because Argument would take it for something else.
    if (name.empty() || ParseNumber(name, &unused) || std::strchr("\"%$@&[", name[0]) != nullptr) {
        *error = "bad constant name: " + name;
        return false;
    }
    if (!constants_.emplace(name, value).second) {
        *error = "constant declared twice: " + name;
        return false;
    }
    return true;
}

bool ScriptAssembler::AddArgument(Script& s, const std::string& word, const std::string& where,
                                  Command* c, std::string* error) {
    Entry e{};
    if (!Argument(s, word, &e, error)) {
        *error = where + ": " + *error;
        return false;
    }
    c->args.push_back(e);
    return true;
}

// A target is its label as text, then the script's name if one was given. With placeholder, a
// target in the same script gets a literal 0 in place of that name, so it always fills two
// arguments and whatever follows has a fixed position: A gives A, 0 and A@B gives A, B.
void ScriptAssembler::AddTarget(Script& s, const std::string& target, bool placeholder,
                                const std::string& where, Command* c, int table) {
    std::string label, file;
    SplitTarget(target, &label, &file);
    c->AddText(label);
    if (!file.empty())
        c->AddText(file);
    else if (placeholder)
        c->AddLiteral(0);
    s.references.push_back({file, label, table, where});
}

// Return points live in name table 3 under counted names, __ret0, __ret1 and so on within each
// script. It runs before the command's entries are appended, so the offset stored is that of the
// calling command itself.
std::string ScriptAssembler::NewReturn(Script& s) {
    std::string name = "__ret" + std::to_string(s.returnCount++);
    s.names[2][name] = static_cast<DWORD>(s.entries.size() * 8);
    return name;
}

// named is the number found for a game command's name, or negative for op, whose second word then
// gives the number. Options may stand among the arguments.
bool ScriptAssembler::CommandStatement(Script& s, const std::vector<std::string>& words, int named,
                                       const std::string& where, Command* c, std::string* error) {
    std::size_t first = 1;
    if (named >= 0) {
        c->id = static_cast<DWORD>(named);
    } else {
        if (words.size() < 2 || !ParseNumber(words[1], &c->id) || c->id > 0xFFFF)
            return *error = where + ": bad command number", false;
        first = 2;
    }
    bool kindGiven = false;
    for (std::size_t i = first; i < words.size(); ++i) {
        const std::string& w = words[i];
        DWORD v = 0;
        if (w.rfind("aux=", 0) == 0 && ParseNumber(w.substr(4), &v)) {
            c->aux = static_cast<int>(v & 0xFFFF);
        } else if (w.rfind("kind=", 0) == 0 && Number(w.substr(5), &v)) {
            c->kind = v;
            kindGiven = true;
        } else if (!AddArgument(s, w, where, c, error)) {
            return false;
        }
    }
    // The formatted message dialog: bit i of the value word tells that value i (the arguments
    // from the third on) is a number; texts and copied texts leave it clear.
    if (c->id == kFormattedDialogCommand && !kindGiven) {
        // For op 306 0 0 5 "x" $v the values are 5, "x" and $v: bits 0 and 2 are set, so kind is
        // 5. The word has 32 bits, so values after the 32nd get none.
        for (std::size_t i = 2; i < c->args.size() && i - 2 < 32; ++i)
            if (c->args[i].id != 5 && c->args[i].id != 8) c->kind |= 1u << (i - 2);
    }
    return true;
}

// Statement has checked that words[1] exists. The two call forms put the return name in different
// places: call L gives the return name, then L; callargs E 5 gives E, 0, 5 and the return name
// last.
bool ScriptAssembler::CallStatement(Script& s, const std::vector<std::string>& words,
                                    const std::string& where, Command* c, std::string* error) {
    const std::string& op = words[0];
    if (op == "jump") {
        c->id = 13;
        // Throughout the jump and call statements kind 1 means jump and 2 means call.
        c->kind = 1;
        AddTarget(s, words[1], false, where, c, 1);
        return true;
    }
    if (op == "call") {
        c->id = 23;
        c->kind = 2;
        c->AddText(NewReturn(s));
        AddTarget(s, words[1], false, where, c, 1);
        return true;
    }
    // callargs: the entry point (name table 2) with its placeholder, the arguments, the return.
    c->id = 12;
    c->kind = 2;
    const std::string ret = NewReturn(s);
    AddTarget(s, words[1], true, where, c, 2);
    for (std::size_t i = 2; i < words.size(); ++i)
        if (!AddArgument(s, words[i], where, c, error)) return false;
    c->AddText(ret);
    return true;
}

bool ScriptAssembler::BranchStatement(Script& s, const std::vector<std::string>& words,
                                      const std::string& where, Command* c, std::string* error) {
    const std::string& op = words[0];
    const bool rv = op == "brv";
    // The index of the word jump or call: brv has one operand before it, the comparisons have two.
    const std::size_t at = rv ? 2 : 3;
    if (words.size() < at + 2) return *error = where + ": too few words for " + op, false;
    c->id = rv ? 14 : kBranches.at(op);
    if (!AddArgument(s, words[1], where, c, error)) return false;
    if (!rv && !AddArgument(s, words[2], where, c, error)) return false;
    const bool call = words[at] == "call";
    if (!call && words[at] != "jump") return *error = where + ": expected jump or call", false;
    c->kind = call ? 2 : 1;
    // Only the call form asks for the placeholder, because its return name follows the target. beq
    // $a 1 jump L gives $a, 1, L; with call it gives $a, 1, L, 0 and the return name.
    AddTarget(s, words[at + 1], call, where, c, 1);
    if (call) c->AddText(NewReturn(s));
    return true;
}

// The default target comes first, then three arguments per case: value, label, script or 0. switch
// $n call D 1=A 2=B@F gives $n, D, 0, 1, A, 0, 2, B, F and the return name.
bool ScriptAssembler::SwitchStatement(Script& s, const std::vector<std::string>& words,
                                      const std::string& where, Command* c, std::string* error) {
    c->id = 22;
    if (!AddArgument(s, words[1], where, c, error)) return false;
    const bool call = words[2] == "call";
    if (!call && words[2] != "jump") return *error = where + ": expected jump or call", false;
    c->kind = call ? 2 : 1;
    AddTarget(s, words[3], true, where, c, 1);
    for (std::size_t i = 4; i < words.size(); ++i) {
        std::size_t eq = words[i].find('=');
        if (eq == std::string::npos) return *error = where + ": a case is VALUE=TARGET", false;
        if (!AddArgument(s, words[i].substr(0, eq), where, c, error)) return false;
        AddTarget(s, words[i].substr(eq + 1), true, where, c, 1);
    }
    if (call) c->AddText(NewReturn(s));
    return true;
}

// After the optional return name and the target comes 0 for always, or 1 and the comparisons.
// jumpif L $a == 1 and $b < 2 gives L, 0, 1, then $a, 0, 1, then 1 for and, then $b, 2, 2.
bool ScriptAssembler::ConditionStatement(Script& s, const std::vector<std::string>& words,
                                         const std::string& where, Command* c, std::string* error) {
    const bool call = words[0] == "callif";
    c->id = call ? 366 : 365;
    c->kind = call ? 2 : 1;
    if (call) c->AddText(NewReturn(s));
    AddTarget(s, words[1], true, where, c, 1);
    if (words[2] == "always") {
        c->AddLiteral(0);
        return true;
    }
    c->AddLiteral(1);
    // Comparisons A OP B joined by and / or.
    std::size_t i = 2;
    for (;;) {
        // The length is tested first, so words[i + 1] exists when it is read; the same test
        // refuses a condition that ends in and / or.
        if (i + 3 > words.size() || !kComparisons.count(words[i + 1]))
            return *error = where + ": a condition is A OP B with OP one of == != < >=", false;
        if (!AddArgument(s, words[i], where, c, error)) return false;
        c->AddLiteral(kComparisons.at(words[i + 1]));
        if (!AddArgument(s, words[i + 2], where, c, error)) return false;
        i += 3;
        if (i >= words.size()) return true;
        if (words[i] != "and" && words[i] != "or")
            return *error = where + ": expected and / or", false;
        c->AddLiteral(words[i] == "and" ? 1 : 2);
        ++i;
    }
}

bool ScriptAssembler::VariableStatement(Script& s, const std::vector<std::string>& words,
                                        const std::string& where, Command* c, std::string* error) {
    const std::string& op = words[0];
    const bool bits = op == "bitset" || op == "bitclr" || op == "bittestall" || op == "bittestany";
    std::size_t fixed = 0;
    if (bits) {
        c->id = op == "bitset" ? 49 : op == "bitclr" ? 50 : op == "bittestall" ? 51 : 52;
        // Words before the bits: WORDS ARRAY for 49 and 50, WORDS RESULT ARRAY for 51 and 52.
        // bitset 4 $a 1 2 3 thus has five arguments and aux 3.
        fixed = c->id <= 50 ? 2 : 3;
        if (words.size() < fixed + 1) return *error = where + ": too few words for " + op, false;
    } else {
        c->id = kPlain.count(op)      ? kPlain.at(op)
                : kSelected.count(op) ? kSelected.at(op)
                : op == "rand"        ? 53
                                      : 54;
    }
    for (std::size_t i = 1; i < words.size(); ++i)
        if (!AddArgument(s, words[i], where, c, error)) return false;
    // The bit commands count only the bits after their fixed arguments.
    if (bits) c->aux = static_cast<int>(c->args.size() - fixed);
    return true;
}

// Appends the command's header entry and its arguments only once the whole statement has parsed.
// text, voice and bustup build their entries themselves, as they use the header words in their own
// way.
bool ScriptAssembler::Statement(Script& s, const std::vector<std::string>& words,
                                const std::string& where, std::string* error) {
    const std::string& op = words[0];
    if (op == "text") return TextStatement(s, words, where, error);
    if (op == "voice") {
        DWORD id = 0;
        if (words.size() != 2 || !Number(words[1], &id))
            return *error = where + ": voice ID", false;
        s.entries.push_back(Entry{92, 0, id, {}});
        return true;
    }
    if (op == "bustup") return BustupStatement(s, words, where, error);
    if (op == "select" || op == "selectif") {
        std::vector<std::string> renamed = words;
        renamed[0] = op == "select" ? "Select" : "SelectIf";
        return Statement(s, renamed, where, error);
    }
    // The methods called after need read words by index without a check of their own;
    // BranchStatement counts its words itself.
    auto need = [&](std::size_t n) {
        if (words.size() < n) *error = where + ": too few words for " + op;
        return words.size() >= n;
    };
    Command c;
    bool ok = false;
    const int named = FindAdvCommandId(op);
    if (op == "op" || named >= 0) {
        ok = CommandStatement(s, words, named, where, &c, error);
    } else if (kSimple.count(op)) {
        c.id = kSimple.at(op);
        ok = true;
    } else if (op == "jump" || op == "call" || op == "callargs") {
        ok = need(2) && CallStatement(s, words, where, &c, error);
    } else if (op == "brv" || kBranches.count(op)) {
        ok = BranchStatement(s, words, where, &c, error);
    } else if (op == "switch") {
        ok = need(4) && SwitchStatement(s, words, where, &c, error);
    } else if (op == "jumpif" || op == "callif") {
        ok = need(3) && ConditionStatement(s, words, where, &c, error);
    } else if (op == "wait") {
        // The wait and its second argument, 0 when not given.
        c.id = 102;
        ok = need(2) && AddArgument(s, words[1], where, &c, error) &&
             (words.size() > 2 ? AddArgument(s, words[2], where, &c, error)
                               : (c.AddLiteral(0), true));
    } else if (kPlain.count(op) || kSelected.count(op) || op == "rand" || op == "skiptext" ||
               op == "bitset" || op == "bitclr" || op == "bittestall" || op == "bittestany") {
        ok = VariableStatement(s, words, where, &c, error);
    } else {
        *error = where + ": unknown statement " + op;
    }
    if (!ok) return false;
    if (c.args.size() > 0xFFFF) return *error = where + ": too many arguments", false;
    // A negative aux means none was given, and the header then holds the real number of arguments;
    // an aux= or the bit count takes its place.
    s.entries.push_back(
        Entry{static_cast<WORD>(c.id),
              static_cast<WORD>(c.aux >= 0 ? c.aux : static_cast<int>(c.args.size())),
              c.kind,
              {}});
    for (Entry& e : c.args) s.entries.push_back(e);
    return true;
}

// Works apart from Command because the value word holds a count of groups here. FADE and two
// stand-ups are 13 arguments: aux 13, value (13 - 1) / 6 = 2.
bool ScriptAssembler::BustupStatement(Script& s, const std::vector<std::string>& words,
                                      const std::string& where, std::string* error) {
    std::vector<Entry> args;
    int aux = -1, count = -1;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        DWORD v = 0;
        if (w.rfind("aux=", 0) == 0 && ParseNumber(w.substr(4), &v)) {
            aux = static_cast<int>(v & 0xFFFF);
        } else if (w.rfind("n=", 0) == 0 && ParseNumber(w.substr(2), &v)) {
            count = static_cast<int>(v & 0xFFFF);
        } else {
            Entry e{};
            if (!Argument(s, w, &e, error)) return *error = where + ": " + *error, false;
            args.push_back(e);
        }
    }
    if (args.empty()) return *error = where + ": bustup FADE (FLAGS BUF IMAGE PRIO X Y)...", false;
    // Without n= the values must divide evenly into sixes; with it the count is written as given
    // and the check is left out.
    if (count < 0) {
        if ((args.size() - 1) % 6 != 0)
            return *error = where + ": a stand-up takes six values: FLAGS BUF IMAGE PRIO X Y",
                   false;
        count = static_cast<int>((args.size() - 1) / 6);
    }
    if (args.size() > 0xFFFF) return *error = where + ": too many arguments", false;
    s.entries.push_back(Entry{151,
                              static_cast<WORD>(aux >= 0 ? aux : static_cast<int>(args.size())),
                              static_cast<DWORD>(count),
                              {}});
    for (Entry& e : args) s.entries.push_back(e);
    return true;
}

// Writes one header, one record entry with message and voice, then the lines, then the rubies. The
// order of the words is enforced: name counts only before the first line, and a line only before
// the first ruby.
bool ScriptAssembler::TextStatement(Script& s, const std::vector<std::string>& words,
                                    const std::string& where, std::string* error) {
    bool name = false;
    DWORD voice = 0, message = s.nextMessage;
    int aux = -1;
    std::vector<Entry> lines, rubies;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        DWORD v = 0;
        if (w == "name" && lines.empty()) {
            name = true;
        } else if (w.rfind("voice=", 0) == 0 && Number(w.substr(6), &v)) {
            voice = v;
        } else if (w.rfind("msg=", 0) == 0 && ParseNumber(w.substr(4), &v)) {
            message = v;
        } else if (w.rfind("aux=", 0) == 0 && ParseNumber(w.substr(4), &v)) {
            aux = static_cast<int>(v & 0xFFFF);
        } else if (w.size() >= 2 && w[0] == '"' && rubies.empty()) {
            Entry e{};
            if (!Argument(s, w, &e, error)) return *error = where + ": " + *error, false;
            lines.push_back(e);
        } else if (w == "ruby") {
            DWORD n[4] = {};
            std::string rubyText;
            if (i + 5 >= words.size() || words[i + 5].empty() || words[i + 5][0] != '"' ||
                !Unescape(words[i + 5], &rubyText))
                return *error = where + ": ruby LINE COL LEN KIND \"TEXT\"", false;
            for (int k = 0; k < 4; ++k)
                if (!ParseNumber(words[i + 1 + k], &n[k]))
                    return *error = where + ": bad ruby number " + words[i + 1 + k], false;
            const std::string record =
                BuildRubyRecord(static_cast<SHORT>(n[0]), static_cast<SHORT>(n[1]),
                                static_cast<SHORT>(n[2]), static_cast<SHORT>(n[3]), rubyText);
            rubies.push_back(Entry{3, static_cast<WORD>(record.size()), 0, record});
            i += 5;
        } else {
            return *error = where + ": bad text word " + w, false;
        }
    }
    if (lines.empty()) return *error = where + ": a text without lines", false;
    if (lines.size() > 0xFFFF || rubies.size() > 0xFFFF)
        return *error = where + ": too many lines or rubies", false;
    // An explicit number also moves the count on: after msg=10 the next message without msg= is
    // 11.
    s.nextMessage = message + 1;
    // Message number, then voice, each in four bytes with the lowest first: message 258 begins 02
    // 01 00 00. The voice stays 0 when none is given.
    std::string record(8, '\0');
    for (int k = 0; k < 4; ++k) {
        record[k] = static_cast<char>(message >> (8 * k) & 0xFF);
        record[4 + k] = static_cast<char>(voice >> (8 * k) & 0xFF);
    }
    // The 1 is the record entry, which counts as an argument like the lines and rubies.
    const DWORD count = static_cast<DWORD>(1 + lines.size() + rubies.size());
    // The value word holds the number of lines in its low half and of rubies in its high half: two
    // lines and one ruby give 0x00010002. This is why neither may exceed 0xFFFF.
    s.entries.push_back(Entry{1,
                              static_cast<WORD>(aux >= 0 ? aux : static_cast<int>(count)),
                              static_cast<DWORD>(lines.size() | rubies.size() << 16),
                              {}});
    // Here aux is the flag for a speaker's name, not the length. Finish leaves the aux of data
    // entries alone, so the flag reaches the script.
    s.entries.push_back(Entry{3, static_cast<WORD>(name ? 1 : 0), 0, record});
    for (Entry& e : lines) s.entries.push_back(e);
    for (Entry& e : rubies) s.entries.push_back(e);
    return true;
}

// Stops at the first error with source and line in the message. current and the encoding start
// anew for each source, so its commands need a file line of their own; var, const and encoding may
// come before it.
bool ScriptAssembler::AddSource(const std::string& text, const std::string& sourceName,
                                std::string* error) {
    Script* current = nullptr;
    bool utf8 = false;  // every line of the source is UTF-8 (else only the text statements)
    std::size_t lineNo = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        const std::string where = sourceName + ":" + std::to_string(lineNo);
        std::string splitError;
        std::string cp932;
        const std::size_t lead = line.find_first_not_of(" \t");
        // The keyword is tested on the raw line because the conversion must come before
        // SplitWords, which looks for code page 932 pairs. It needs a space right after it to be
        // recognised; other lines are taken as they stand.
        if (lead != std::string::npos &&
            (utf8 || line.compare(lead, 5, "text ") == 0 || line.compare(lead, 7, "select ") == 0 ||
             line.compare(lead, 9, "selectif ") == 0)) {
            // These statements are written in UTF-8; the script holds their code page 932 form.
            if (!platform::Utf8ToCp932(line, &cp932))
                return *error = where + ": a character without a code page 932 form", false;
        }
        std::vector<std::string> words = SplitWords(cp932.empty() ? line : cp932, &splitError);
        // Tested before the empty list, since a failed split returns one too.
        if (!splitError.empty()) return *error = where + ": " + splitError, false;
        if (words.empty()) continue;
        if (words[0] == "encoding") {
            if (words.size() != 2 || (words[1] != "utf-8" && words[1] != "cp932"))
                return *error = where + ": encoding utf-8|cp932", false;
            utf8 = words[1] == "utf-8";
            continue;
        }
        if (words[0] == "file") {
            if (words.size() != 2) return *error = where + ": file NAME", false;
            // Names must be unique over all sources, because LABEL@FILE finds a script by name
            // alone.
            for (const Script& s : scripts_)
                if (s.name == words[1])
                    return *error = where + ": script defined twice: " + words[1], false;
            scripts_.push_back(Script{});
            scripts_.back().name = words[1];
            current = &scripts_.back();
            continue;
        }
        if (words[0] == "var") {
            DWORD n = 0;
            if (words.size() != 3 || !ParseNumber(words[2], &n))
                return *error = where + ": var NAME NUMBER", false;
            if (!DeclareVariable(words[1], n, error)) return *error = where + ": " + *error, false;
            continue;
        }
        if (words[0] == "const") {
            DWORD v = 0;
            if (words.size() != 3 || !ParseNumber(words[2], &v))
                return *error = where + ": const NAME VALUE", false;
            if (!DeclareConstant(words[1], v, error)) return *error = where + ": " + *error, false;
            continue;
        }
        if (current == nullptr)
            return *error = where + ": a statement before the first \"file\"", false;
        if (words.size() == 1 && words[0].size() > 1 && words[0].back() == ':') {
            const std::string label = words[0].substr(0, words[0].size() - 1);
            // Every entry, arguments included, takes 8 bytes, so a label after one command with
            // two arguments is at 24. names[0] is name table 1 and names[1] is table 2.
            if (!current->names[0]
                     .emplace(label, static_cast<DWORD>(current->entries.size() * 8))
                     .second)
                return *error = where + ": label defined twice: " + label, false;
            continue;
        }
        if (words[0] == "entry") {
            if (words.size() != 2) return *error = where + ": entry NAME", false;
            if (!current->names[1]
                     .emplace(words[1], static_cast<DWORD>(current->entries.size() * 8))
                     .second)
                return *error = where + ": entry defined twice: " + words[1], false;
            continue;
        }
        if (!Statement(*current, words, where, error)) return false;
    }
    return true;
}

// Call it once all sources are added, because references may lead to any of them. On failure out
// may already hold the scripts built before.
bool ScriptAssembler::Finish(std::vector<AssembledScript>* out, std::string* error) {
    out->clear();
    for (const Script& s : scripts_) {
        // Only the existence of each name is checked; the entries keep the label as text and no
        // offset is written into them.
        for (const Reference& r : s.references) {
            const Script* target = &s;
            if (!r.file.empty()) {
                target = nullptr;
                for (const Script& t : scripts_)
                    if (t.name == r.file) target = &t;
                if (target == nullptr)
                    return *error = r.where + ": unknown script " + r.file, false;
            }
            if (!target->names[r.table - 1].count(r.label))
                return *error = r.where + ": unknown " +
                                (r.table == 1 ? "label " : "entry point ") + r.label +
                                (r.file.empty() ? "" : "@" + r.file),
                       false;
        }
        if (s.entries.empty()) return *error = "script " + s.name + " has no command", false;
        Cd3Builder builder;
        // The third table holds the return points made by NewReturn.
        for (int k = 0; k < 3; ++k)
            for (const auto& [name, value] : s.names[k]) builder.AddName(k + 1, name, value);
        for (const Entry& e : s.entries) {
            DWORD value = e.value;
            // Text and data move into the builder's pools here, and what it returns replaces the
            // entry's value.
            if (e.id == 5) value = builder.AddText(e.text, CD3_SCRIPT_TEXT_MASK);
            if (e.id == 3) value = builder.AddData(e.text.data(), e.text.size());
            WORD aux = e.aux;
            // Argument leaves aux at 0 for a text; the length in bytes, counted after the escapes
            // were decoded, goes in here.
            if (e.id == 5) aux = static_cast<WORD>(e.text.size());
            builder.AddEntry(e.id, aux, value);
        }
        AssembledScript script;
        script.name = s.name;
        // Counts arguments as well as commands.
        script.entryCount = static_cast<DWORD>(s.entries.size());
        if (!builder.Build(&script.bytes, error)) return *error = s.name + ": " + *error, false;
        out->push_back(std::move(script));
    }
    return true;
}

// Header of 32 bytes, one entry per variable, two bytes of CRC. A single variable named flag gives
// 32 + (8 + 4) + 2 = 46 bytes; an empty list gives 34.
std::vector<BYTE> BuildVariableDatabase(
    const std::vector<std::pair<std::string, DWORD>>& variables) {
    std::vector<BYTE> bytes(32, 0);
    std::memcpy(bytes.data(), "VAR\0", 4);
    WriteLE32(bytes.data() + 4, VARDB_VERSION);
    WriteLE32(bytes.data() + 16, static_cast<DWORD>(variables.size()));
    // The CRC runs on from the header through all entries, each call taking up the value in crc.
    WORD crc = CalcCRC16(bytes.data(), 32, nullptr);
    for (const auto& [name, number] : variables) {
        std::vector<BYTE> entry(8 + name.size());
        WriteLE32(entry.data(), number);
        WriteLE32(entry.data() + 4, static_cast<DWORD>(name.size()));
        std::memcpy(entry.data() + 8, name.data(), name.size());
        // Must stay before the scrambling, as the CRC covers the plain bytes.
        CalcCRC16(entry.data(), static_cast<DWORD>(entry.size()), &crc);
        // Each entry is scrambled by itself, its number and length included; the header and the
        // CRC stay plain.
        ScrambleXorRotate(entry.data(), static_cast<DWORD>(entry.size()), VARDB_KEY);
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    // High byte first, unlike the other numbers.
    bytes.push_back(static_cast<BYTE>(crc >> 8));
    bytes.push_back(static_cast<BYTE>(crc));
    return bytes;
}

}  // namespace kqtools
