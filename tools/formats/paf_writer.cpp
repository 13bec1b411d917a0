/*
 * Builds patch files in memory and writes them out. PafBuilder grows two buffers side by side:
 * fixed-size command records, and a data block that the records point into by offset; Bytes joins
 * them behind a header. ParsePafDescription is a second way in, which reads a text line by line
 * and calls the same builder methods, so records come out in the order of the lines. The add-ins'
 * files are built separately as plain byte vectors, and both they and the patches can go to disk
 * through WriteBytesFile.
 */
#include "formats/paf_writer.h"

#include <cstdlib>
#include <cstring>

#include "patcher/addin/addin_formats.h"
#include "patcher/paf_format.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/output_file.h"

namespace kqtools {

using namespace patcher;

namespace {

// Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
void PutLE16(std::vector<BYTE>* out, WORD v) {
    out->push_back(static_cast<BYTE>(v));
    out->push_back(static_cast<BYTE>(v >> 8));
}

void PutLE32(std::vector<BYTE>* out, DWORD v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>(v >> (8 * i)));
}

}  // namespace

// Appends a length and then the scrambled bytes, and returns the offset of the length within the
// data block. The length itself is not scrambled and no NUL is added. In an empty block "abc"
// returns 0 and takes 4 + 3 bytes, so the next string returns 7. Equal strings are stored again,
// not shared.
DWORD PafBuilder::AddString(const std::string& text) {
    const DWORD at = static_cast<DWORD>(data_.size());
    PutLE32(&data_, static_cast<DWORD>(text.size()));
    for (const char c : text) data_.push_back(static_cast<BYTE>(c) ^ PAF_SCRAMBLE_KEY);
    return at;
}

// The one place that appends to commands_. A record takes 2 + 2 + 4 = 8 bytes, so the size of
// commands_ stays a multiple of 8.
void PafBuilder::Record(WORD code, WORD p1, DWORD d) {
    PutLE16(&commands_, code);
    PutLE16(&commands_, p1);
    PutLE32(&commands_, d);
}

void PafBuilder::Nop() {
    Record(PAF_NOP, 0, 0);
}

// Packs both values into d, the count in the high half: a slack of 64 with 1 operation gives
// 0x00010040.
void PafBuilder::Setup(WORD pathSlack, WORD fileOperations) {
    Record(PAF_SETUP, 0, static_cast<DWORD>(fileOperations) << 16 | pathSlack);
}

// The record holds only the offset of the name, so the question's data must follow the name
// directly, with nothing else added to data_ in between. For modes other than 1 and 2 the pieces
// are ignored.
void PafBuilder::TargetAppName(short mode, const std::string& name,
                               const std::vector<std::string>& pieces) {
    const DWORD at = AddString(name);
    if (mode == 1 || mode == 2) {
        DWORD total = 0;
        for (const std::string& p : pieces) total += static_cast<DWORD>(p.size());
        // The total counts the text bytes alone, without the pieces' length fields, which makes it
        // the size of the joined text. With a name of 6 bytes at offset 0, the total is at 10, the
        // number of pieces at 14 and the first piece at 18.
        PutLE32(&data_, total);
        PutLE32(&data_, static_cast<DWORD>(pieces.size()));
        for (const std::string& p : pieces) AddString(p);
    }
    Record(PAF_TARGET_APP_NAME, static_cast<WORD>(mode), at);
}

void PafBuilder::RegistryKey(WORD root, const std::string& subKey) {
    Record(PAF_REGISTRY_KEY, root, AddString(subKey));
}

void PafBuilder::TargetSrcFolder(const std::string& folder) {
    Record(PAF_TARGET_SRC_FOLDER, 0, AddString(folder));
}

void PafBuilder::TargetSrcFile(const std::string& name) {
    Record(PAF_TARGET_SRC_FILE, 0, AddString(name));
}

void PafBuilder::TargetVersion(DWORD version) {
    Record(PAF_TARGET_VERSION, 0, version);
}

void PafBuilder::RunProgram(const std::string& commandLine) {
    Record(PAF_RUN_PROGRAM, 0, AddString(commandLine));
}

void PafBuilder::RunCheck(const std::string& name) {
    Record(PAF_RUN_CHECK, 0, AddString(name));
}

void PafBuilder::TargetSrcVarcfile(const std::string& name) {
    Record(PAF_TARGET_SRC_VARCFILE, 0, AddString(name));
}

void PafBuilder::TargetSrcFileM(const std::string& name) {
    Record(PAF_TARGET_SRC_FILE_M, 0, AddString(name));
}

void PafBuilder::ForceApply() {
    Record(PAF_FORCE_APPLY, 0, 0);
}

// Placing p2 in the low half of d makes the record four little-endian words in the order code, p1,
// p2, p3.
void PafBuilder::Raw(WORD code, WORD p1, WORD p2, WORD p3) {
    Record(code, p1, static_cast<DWORD>(p3) << 16 | p2);
}

void PafBuilder::RawString(WORD code, WORD p1, const std::string& text) {
    Record(code, p1, AddString(text));
}

// The header is 16 bytes: the magic and the sizes of the two blocks. String offsets count from the
// start of the data block, so they stay right however many commands are added later. Two commands
// and one string of 3 bytes give 16 + 16 + 7 = 39 bytes. The builder is unchanged and can be
// extended and built again.
std::vector<BYTE> PafBuilder::Bytes() const {
    std::vector<BYTE> out(kPafMagic, kPafMagic + 8);
    PutLE32(&out, static_cast<DWORD>(commands_.size()));
    PutLE32(&out, static_cast<DWORD>(data_.size()));
    out.insert(out.end(), commands_.begin(), commands_.end());
    out.insert(out.end(), data_.begin(), data_.end());
    return out;
}

bool PafBuilder::Write(const std::string& linuxPath, std::string* error) const {
    return WriteBytesFile(linuxPath, Bytes(), error);
}

// ---- the description ----

namespace {

// The quoted flag keeps a string such as "12" apart from the number 12, and lets an empty string
// count as a token.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits one line into tokens. A '#' starts a comment only where a token could begin, so ab#c is
// one word. The error pointer must not be null here; ParsePafDescription passes a local string.
bool Tokenize(std::string_view line, std::vector<Token>* out, std::string* error) {
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            Token t;
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    (line[i + 1] == '"' || line[i + 1] == '\\')) {
                    t.text += line[i + 1];
                    i += 2;
                } else if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    t.text += line[i++];
                }
            }
            if (!closed) {
                *error = "unclosed string";
                return false;
            }
            out->push_back(std::move(t));
        } else {
            Token t;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                t.text += line[i++];
            }
            out->push_back(std::move(t));
        }
    }
    return true;
}

// Accepts an unquoted token only if strtol uses all of it and the value lies within min and max,
// both included. On failure *out keeps its value.
bool Number(const Token& t, long min, long max, long* out) {
    if (t.quoted || t.text.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(t.text.c_str(), &end, 0);
    if (*end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

// Fails for a bare word too, so string arguments must be in quotes even when they hold no blanks.
bool Cp932(const Token& t, std::string* out) {
    return t.quoted && platform::Utf8ToCp932(t.text, out);
}

}  // namespace

// This text is shown to users, and each command in it has a branch in ParsePafDescription; change
// the two together.
const char kPafDescriptionSyntax[] =
    R"(Patch description syntax (one command a line, run in this order by the patch applier;
'#' starts a comment; strings in double quotes with the escapes \" and \\, written in UTF-8
and stored as code page 932):

  setup SLACK COUNT            bytes kept for file names behind the folders; the number of
                               file operations (file, varc, kloak) the patch performs
  appname MODE "NAME" ["PIECE" ...]
                               the application's name and the question asked before anything
                               is done: MODE -1 the name only; 1 or 2 the name with a text made
                               of the PIECEs joined together
  registry ROOT "SUB KEY"      the installed game's registry key (ROOT HKCU, HKLM or a number);
                               its "Install" value is the install folder
  version MAJOR.MINOR.BUILD    the version this patch brings (or one number)
  runcheck "FILE"              a file of the installation whose file version stands in for a
                               missing "PatchVersion"
  force                        applies whatever version is installed and records none
  srcfolder "FOLDER"           the folder, beside the patch file, that the next files come from
  file "NAME"                  copies NAME from the source folder into the install folder
  varc "NAME"                  applies the archive patch NAME to the installed archive NAME
  kloak "NAME"                 writes the unmasked NAME (without ".Kloak") into the install
                               folder
  run "COMMAND LINE"           runs a program beside the patch file and waits for it
  nop                          does nothing
  raw CODE P1 P2 P3            any record, as it stands

Numbers are decimal or 0x hexadecimal. File names are relative, with '\' between folders.

Example:
  setup 64 1
  version 1.2.0
  appname 1 "kq7735" "Fixes the text of chapter 2."
  registry HKCU "Software\VelkCorp\kq7735"
  srcfolder "data"
  file "readme.txt"
)";

// Each branch tests the command word, the number of tokens and usually the arguments in one
// condition, so a wrong argument falls through to the last else, which quotes the whole line.
// Parsing stops at the first bad line, and the commands of the lines before it are already in
// *out.
bool ParsePafDescription(std::string_view text, PafBuilder* out, std::string* error) {
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        // The last line may lack a newline. Without the npos test, nl + 1 would wrap to 0 and the
        // same text would be read forever.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        std::vector<Token> t;
        std::string why;
        const auto fail = [&](const std::string& reason) {
            if (error) *error = "line " + std::to_string(lineNumber) + ": " + reason;
            return false;
        };
        if (!Tokenize(line, &t, &why)) return fail(why);
        // Blank and comment lines add no record but are counted, so the numbers in errors match
        // the text.
        if (t.empty()) continue;
        const std::string& cmd = t[0].text;
        std::string s;
        long a = 0, b = 0, c = 0, d = 0;
        // Also fills s, which the branches using it then pass on.
        const auto oneString = [&]() { return t.size() == 2 && Cp932(t[1], &s); };
        if (cmd == "nop" && t.size() == 1) {
            out->Nop();
        } else if (cmd == "force" && t.size() == 1) {
            out->ForceApply();
        } else if (cmd == "setup" && t.size() == 3 && Number(t[1], 0, 0xFFFF, &a) &&
                   Number(t[2], 0, 0xFFFF, &b)) {
            out->Setup(static_cast<WORD>(a), static_cast<WORD>(b));
        } else if (cmd == "appname" && t.size() >= 3 && Number(t[1], -32768, 32767, &a) &&
                   Cp932(t[2], &s)) {
            std::vector<std::string> pieces;
            // Tokens 0 to 2 are the command, the mode and the name, so pieces start at 3. They
            // must be valid strings in every mode, even where TargetAppName drops them.
            for (std::size_t i = 3; i < t.size(); ++i) {
                std::string piece;
                if (!Cp932(t[i], &piece)) return fail("a piece is not a string");
                pieces.push_back(piece);
            }
            out->TargetAppName(static_cast<short>(a), s, pieces);
        } else if (cmd == "registry" && t.size() == 3 && Cp932(t[2], &s)) {
            if (t[1].text == "HKCU") {
                a = 1;
            } else if (t[1].text == "HKLM") {
                a = 2;
            } else if (!Number(t[1], 0, 0xFFFF, &a)) {
                return fail("root is HKCU, HKLM or a number");
            }
            out->RegistryKey(static_cast<WORD>(a), s);
        } else if (cmd == "version" && t.size() == 2) {
            unsigned major = 0, minor = 0, build = 0;
            char rest = 0;
            // The trailing %c catches leftover text: "1.2.0" converts 3 fields and gives
            // 0x00010200, while "1.2.0x" converts 4 and then fails as a single number too.
            if (std::sscanf(t[1].text.c_str(), "%u.%u.%u%c", &major, &minor, &build, &rest) == 3) {
                out->TargetVersion(PafBuilder::Version(major, minor, build));
            } else if (Number(t[1], 0, 0x7FFFFFFF, &a)) {
                out->TargetVersion(static_cast<DWORD>(a));
            } else {
                return fail("version is major.minor.build");
            }
        } else if (cmd == "srcfolder" && oneString()) {
            out->TargetSrcFolder(s);
        } else if (cmd == "file" && oneString()) {
            out->TargetSrcFile(s);
        } else if (cmd == "varc" && oneString()) {
            out->TargetSrcVarcfile(s);
        } else if (cmd == "kloak" && oneString()) {
            out->TargetSrcFileM(s);
        } else if (cmd == "run" && oneString()) {
            out->RunProgram(s);
        } else if (cmd == "runcheck" && oneString()) {
            out->RunCheck(s);
        } else if (cmd == "raw" && t.size() == 5 && Number(t[1], 0, 0xFFFF, &a) &&
                   Number(t[2], 0, 0xFFFF, &b) && Number(t[3], 0, 0xFFFF, &c) &&
                   Number(t[4], 0, 0xFFFF, &d)) {
            out->Raw(static_cast<WORD>(a), static_cast<WORD>(b), static_cast<WORD>(c),
                     static_cast<WORD>(d));
        } else {
            return fail("cannot read \"" + std::string(line) + "\"");
        }
    }
    return true;
}

// ---- the add-ins' files ----

std::vector<BYTE> BuildVarcPatch(const std::vector<VarcPatchOperation>& operations) {
    std::vector<BYTE> out(patcher::addin::kVarcPatchMagic, patcher::addin::kVarcPatchMagic + 8);
    PutLE32(&out, static_cast<DWORD>(operations.size()));
    // A removal ends after its name; only a put carries the data word, the size and the data. With
    // the name "a.txt" a removal takes 1 + 2 + 5 = 8 bytes, and a put of 10 bytes takes 8 + 4 + 4
    // + 10 = 26. The name's length has 16 bits, so names may be at most 65535 bytes.
    for (const VarcPatchOperation& op : operations) {
        out.push_back(op.remove ? patcher::addin::VARC_PATCH_REMOVE
                                : patcher::addin::VARC_PATCH_PUT);
        PutLE16(&out, static_cast<WORD>(op.name.size()));
        out.insert(out.end(), op.name.begin(), op.name.end());
        if (!op.remove) {
            PutLE32(&out, op.dataWord);
            PutLE32(&out, static_cast<DWORD>(op.data.size()));
            out.insert(out.end(), op.data.begin(), op.data.end());
        }
    }
    return out;
}

// The seed, size and checksum stay unmasked in the header, and the checksum is taken over the
// plain bytes. It must therefore be computed from the input, not from the masked copy.
std::vector<BYTE> BuildKloakFile(const std::vector<BYTE>& plain, DWORD seed) {
    std::vector<BYTE> out(patcher::addin::kKloakMagic, patcher::addin::kKloakMagic + 8);
    PutLE32(&out, seed);
    PutLE32(&out, static_cast<DWORD>(plain.size()));
    PutLE32(&out, patcher::addin::KloakChecksum(plain.data(), plain.size()));
    // An index rather than a pointer, because the insert may move the buffer. Masking starts here,
    // past the 20 header bytes, and changes only the copy.
    const std::size_t at = out.size();
    out.insert(out.end(), plain.begin(), plain.end());
    patcher::addin::KloakApplyMask(seed, out.data() + at, plain.size());
    return out;
}

// Commit comes last and only after a full write, so a failed Open or Write returns before the file
// is put in place.
bool WriteBytesFile(const std::string& linuxPath, const std::vector<BYTE>& bytes,
                    std::string* error) {
    platform::OutputFile out;
    if (!out.Open(linuxPath, error)) return false;
    if (!out.Write(bytes.data(), bytes.size())) {
        if (error) *error = platform::OutputFailureText("write", linuxPath, out.WriteError());
        return false;
    }
    return out.Commit(error);
}

}  // namespace kqtools
