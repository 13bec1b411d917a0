/*
 * Turns pixel-shader text into Direct3D 9 tokens in one pass, one instruction a line. Run cuts
 * comments, skips blank lines and hands the lowercased rest to Line, which takes the version
 * first, then strips result modifiers from the mnemonic and encodes the operands through
 * Destination and Source, or passes them to Def or Dcl. Tokens gather in out_, and the version
 * steers the later checks and the length fields. A helper that fails stores its message in error_
 * and returns false, which ends the run at that line. The finished stream is decoded once before
 * the caller receives it.
 */
#include "shader_asm/shader_assembler.h"

#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

#include "platform/d3d9/shader_interpreter.h"
#include "platform/d3d9/shader_tokens.h"

namespace kqtools {
namespace {

using namespace platform::d3d9::shader;

// The cast to unsigned char is required: tolower is undefined for negative values other than EOF,
// which bytes above 127 become where char is signed.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Trim(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

struct Register {
    std::uint32_t type = 0, number = 0;
};

// Expects lowercase text with mask, swizzle and modifiers already removed, because everything
// after the prefix must be digits. Returns nullopt for an unknown prefix, a missing number or a
// number above 2047; whether the shader version has that register is left to the decode at the end
// of Run.
std::optional<Register> ParseRegister(const std::string& name) {
    auto number = [&](std::size_t from) -> std::optional<std::uint32_t> {
        if (from >= name.size()) return std::nullopt;
        std::uint32_t n = 0;
        for (std::size_t i = from; i < name.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
            n = n * 10 + static_cast<std::uint32_t>(name[i] - '0');
            // 2047 is the largest number the 11-bit register field holds. Testing after each digit
            // also prevents overflow, since n never exceeds 2047 * 10 + 9 before it is rejected.
            if (n > 2047) return std::nullopt;
        }
        return n;
    };
    // The color output has a two-letter prefix, so its digits start at index 2 instead of 1. The
    // name is spelled oc here because Run has lowercased the line.
    if (name.rfind("oc", 0) == 0) {
        auto n = number(2);
        if (!n) return std::nullopt;
        return Register{kColorOut, *n};
    }
    std::uint32_t type;
    switch (name.empty() ? '\0' : name[0]) {
        case 'r':
            type = kTemp;
            break;
        case 'v':
            type = kInput;
            break;
        case 'c':
            type = kConst;
            break;
        case 't':
            type = kTexture;
            break;
        case 's':
            type = kSampler;
            break;
        default:
            return std::nullopt;
    }
    auto n = number(1);
    if (!n) return std::nullopt;
    return Register{type, *n};
}

// Position and color letters share the indices 0 to 3, so the two spellings can be mixed in one
// mask or swizzle. The result serves as a bit number in write masks and as a two-bit value in
// swizzles; -1 marks any other character.
int ComponentIndex(char c) {
    switch (c) {
        case 'x':
        case 'r':
            return 0;
        case 'y':
        case 'g':
            return 1;
        case 'z':
        case 'b':
            return 2;
        case 'w':
        case 'a':
            return 3;
        default:
            return -1;
    }
}

// Holds the state of one program. Nothing resets the tokens, version or line count, so each source
// needs a new instance.
class Assembler {
public:
    // Writes to tokens only on success, so the caller's vector is unchanged after a failure. The
    // error pointer may be null, but tokens may not.
    bool Run(std::string_view source, std::vector<std::uint32_t>* tokens, std::string* error) {
        std::istringstream in{std::string(source)};
        std::string line;
        while (std::getline(in, line)) {
            ++lineNo_;
            // npos is the largest size_t, so min picks whichever comment mark comes first and
            // yields npos only when the line has neither.
            std::size_t cut = std::min(line.find("//"), line.find(';'));
            if (cut != std::string::npos) line.resize(cut);
            std::string text = Trim(line);
            if (text.empty()) continue;
            if (!Line(Lower(text))) {
                if (error) *error = "line " + std::to_string(lineNo_) + ": " + error_;
                return false;
            }
        }
        // Reached without a version only when the source holds nothing but blank lines and
        // comments, since Line rejects any other first instruction.
        if (!haveVersion_) {
            if (error) *error = "no version instruction (ps_1_1 or ps_2_0)";
            return false;
        }
        out_.push_back(kEndToken);
        // The device's own check: anything it would refuse is an assembly error too.
        platform::d3d9::ShaderProgram program;
        // The decoder must consume exactly as many tokens as were produced; a smaller count would
        // mean it saw the program end early. The decoded program itself is not used.
        std::size_t count = 0;
        if (FAILED(platform::d3d9::DecodePixelShader(out_.data(), out_.size(), &program, &count)) ||
            count != out_.size()) {
            if (error)
                *error = "the program uses registers or instructions the version does not allow";
            return false;
        }
        *tokens = out_;
        return true;
    }

private:
    // Returns false so that callers can record the message and leave in one statement; Run adds
    // the line number.
    bool Fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    // Assembles one trimmed, lowercase, non-empty line; reading body[0] relies on Run skipping
    // empty ones. Operands are parsed before the instruction token is appended, because that token
    // holds the parameter count in ps_2_0.
    bool Line(const std::string& text) {
        bool coissue = false;
        std::string body = text;
        if (body[0] == '+') {
            coissue = true;
            body = Trim(std::string_view(body).substr(1));
        }
        std::size_t sp = body.find_first_of(" \t");
        std::string mnemonic = body.substr(0, sp);
        std::vector<std::string> operands;
        if (sp != std::string::npos) {
            std::string rest = body.substr(sp + 1);
            std::string cur;
            // Commas inside parentheses do not separate operands. The last operand has no comma
            // after it and is added behind the loop, so a trailing comma gives an extra empty
            // operand that counts toward the total.
            int depth = 0;
            for (char c : rest) {
                if (c == '(') ++depth;
                if (c == ')') --depth;
                if (c == ',' && depth == 0) {
                    operands.push_back(Trim(cur));
                    cur.clear();
                } else {
                    cur += c;
                }
            }
            operands.push_back(Trim(cur));
        }
        // Dots become underscores, so ps.1.4 is read as ps_1_4, with the major digit at index 3
        // and the minor at index 5. Once a version is set, a second one falls through to the table
        // and fails as an unknown instruction.
        if (!haveVersion_) {
            std::string v = mnemonic;
            for (char& c : v)
                if (c == '.') c = '_';
            if (v == "ps_1_1" || v == "ps_1_2" || v == "ps_1_3" || v == "ps_1_4" || v == "ps_2_0") {
                major_ = static_cast<std::uint32_t>(v[3] - '0');
                minor_ = static_cast<std::uint32_t>(v[5] - '0');
                out_.push_back(Version(major_, minor_));
                haveVersion_ = true;
                return operands.empty() ? true : Fail("the version takes no operands");
            }
            return Fail("the first instruction must be the version");
        }
        if (coissue && major_ != 1) return Fail("co-issue (+) exists only in ps_1_x");

        // Modifiers written on the mnemonic.
        std::uint32_t result = 0, shift = 0;
        std::string base = mnemonic;
        if (base.rfind("dcl", 0) != 0) {
            std::size_t us;
            // Suffixes come off from the right: mul_x2_sat loses sat, then x2, and leaves mul. An
            // unknown suffix stops the loop and stays in base, so the table lookup below rejects
            // the instruction. The shift is a signed four-bit exponent, so dividing by 2, 4 and 8
            // is -1, -2 and -3, stored as 15, 14 and 13.
            while ((us = base.rfind('_')) != std::string::npos) {
                std::string mod = base.substr(us + 1);
                if (mod == "sat")
                    result |= kResultSaturate;
                else if (mod == "x2")
                    shift = 1;
                else if (mod == "x4")
                    shift = 2;
                else if (mod == "x8")
                    shift = 3;
                else if (mod == "d2")
                    shift = 15;
                else if (mod == "d4")
                    shift = 14;
                else if (mod == "d8")
                    shift = 13;
                else
                    break;
                base.resize(us);
            }
        }
        // def and dcl leave before the table because their operands are not a destination followed
        // by sources.
        if (base == "def") return Def(operands);
        if (base == "dcl" || base == "dcl_2d") return Dcl(base, operands);

        // Each entry gives the opcode and the number of source operands, not counting the
        // destination. tex and texkill have none, as their single register goes through
        // Destination.
        static const std::map<std::string, std::pair<std::uint32_t, int>> table = {
            {"nop", {kNop, 0}},         {"mov", {kMov, 1}}, {"add", {kAdd, 2}},
            {"sub", {kSub, 2}},         {"mul", {kMul, 2}}, {"mad", {kMad, 3}},
            {"dp3", {kDp3, 2}},         {"dp4", {kDp4, 2}}, {"lrp", {kLrp, 3}},
            {"cmp", {kCmp, 3}},         {"cnd", {kCnd, 3}}, {"rcp", {kRcp, 1}},
            {"rsq", {kRsq, 1}},         {"min", {kMin, 2}}, {"max", {kMax, 2}},
            {"slt", {kSlt, 2}},         {"sge", {kSge, 2}}, {"abs", {kAbs, 1}},
            {"frc", {kFrc, 1}},         {"tex", {kTex, 0}}, {"texld", {kTex, 2}},
            {"texkill", {kTexKill, 0}},
        };
        auto it = table.find(base);
        if (it == table.end()) return Fail("unknown instruction '" + mnemonic + "'");
        std::uint32_t opcode = it->second.first;
        int sources = it->second.second;
        // tex and texld share one opcode but differ in operand count, so the version has to decide
        // which spelling is valid.
        if (base == "tex" && major_ != 1) return Fail("ps_2_0 samples with texld");
        if (base == "texld" && major_ == 1) return Fail("ps_1_x samples with tex");
        if (opcode == kNop) {
            if (!operands.empty()) return Fail("nop takes no operands");
            out_.push_back(InstructionToken(kNop, 0) | (coissue ? kCoissueBit : 0));
            return true;
        }
        if (static_cast<int>(operands.size()) != 1 + sources)
            return Fail(base + " takes " + std::to_string(1 + sources) + " operands");
        std::vector<std::uint32_t> params;
        std::uint32_t dest;
        if (!Destination(operands[0], result, shift, &dest)) return false;
        params.push_back(dest);
        for (int k = 0; k < sources; ++k) {
            std::uint32_t src;
            if (!Source(operands[1 + k], &src)) return false;
            params.push_back(src);
        }
        // ps_1_x instruction tokens carry no length, while ps_2_0 stores the number of parameter
        // tokens that follow: a mad has one destination and three sources, so 4.
        std::uint32_t length = major_ == 1 ? 0 : static_cast<std::uint32_t>(params.size());
        out_.push_back(InstructionToken(opcode, length) | (coissue ? kCoissueBit : 0));
        out_.insert(out_.end(), params.begin(), params.end());
        return true;
    }

    // Emits the constant register with a full write mask, then four raw floats. The ps_2_0 length
    // of 5 counts the register token and the four values.
    bool Def(const std::vector<std::string>& ops) {
        if (ops.size() != 5) return Fail("def takes a constant register and four values");
        auto reg = ParseRegister(ops[0]);
        if (!reg || reg->type != kConst) return Fail("def needs a constant register");
        out_.push_back(InstructionToken(kDef, major_ == 1 ? 0 : 5));
        out_.push_back(DestToken(kConst, reg->number, 15));
        for (int i = 1; i < 5; ++i) {
            char* end = nullptr;
            float f = std::strtof(ops[i].c_str(), &end);
            // The whole operand must be a number: an empty one leaves end at the start, and one
            // such as 0.5f leaves it on the f.
            if (end == ops[i].c_str() || *end != '\0') return Fail("bad number '" + ops[i] + "'");
            std::uint32_t bits;
            // The token is the float's bit pattern, not its value converted to an integer: 1.0
            // becomes 0x3F800000.
            std::memcpy(&bits, &f, 4);
            out_.push_back(bits);
        }
        return true;
    }

    // Emits two parameters after the instruction token, first the declaration and then the
    // register with its mask. Without a mask, all four components are declared.
    bool Dcl(const std::string& base, const std::vector<std::string>& ops) {
        if (major_ != 2) return Fail("dcl exists only in ps_2_0");
        if (ops.size() != 1) return Fail("dcl takes one register");
        std::string name = ops[0];
        std::uint32_t mask = 15;
        std::size_t dot = name.find('.');
        if (dot != std::string::npos) {
            if (!Mask(name.substr(dot + 1), &mask)) return false;
            name.resize(dot);
        }
        auto reg = ParseRegister(name);
        if (!reg) return Fail("bad register '" + ops[0] + "'");
        std::uint32_t decl = kParamBit;
        if (base == "dcl_2d") {
            if (reg->type != kSampler) return Fail("dcl_2d declares a sampler");
            // The sampler type sits from bit 27 upward in the declaration token; for t and v
            // registers those bits stay 0.
            decl |= kSamplerType2D << 27;
        } else if (reg->type != kTexture && reg->type != kInput) {
            return Fail("dcl declares a t or v register");
        }
        out_.push_back(InstructionToken(kDcl, 2));
        out_.push_back(decl);
        out_.push_back(DestToken(reg->type, reg->number, mask));
        return true;
    }

    // Sets bit 0 for x up to bit 3 for w. Components must be in rising order without repeats: xz
    // gives 1 | 4 = 5, while zx and xx are rejected.
    bool Mask(const std::string& m, std::uint32_t* mask) {
        *mask = 0;
        int last = -1;
        for (char c : m) {
            int i = ComponentIndex(c);
            if (i < 0 || i <= last) return Fail("bad write mask '." + m + "'");
            *mask |= 1u << i;
            last = i;
        }
        return *mask != 0 ? true : Fail("empty write mask");
    }

    // Packs the register, write mask and result modifiers into one token. Without a dot the mask
    // is 15, all four components.
    bool Destination(const std::string& text, std::uint32_t result, std::uint32_t shift,
                     std::uint32_t* token) {
        std::string name = text;
        std::uint32_t mask = 15;
        std::size_t dot = name.find('.');
        if (dot != std::string::npos) {
            if (!Mask(name.substr(dot + 1), &mask)) return false;
            name.resize(dot);
        }
        auto reg = ParseRegister(name);
        if (!reg) return Fail("bad destination '" + text + "'");
        *token = DestToken(reg->type, reg->number, mask, result, shift);
        return true;
    }

    // Peels the operand from the outside in: leading 1- or minus, then abs(), then the swizzle
    // after the dot, then the modifier after the underscore, leaving the bare register. So
    // -t0_bx2.a gives t0, swizzle a and the negated bx2 modifier. The token has room for a single
    // modifier, so each permitted combination maps to its own code and others fail.
    bool Source(const std::string& text, std::uint32_t* token) {
        std::string s = text;
        bool negate = false, complement = false, absolute = false;
        if (s.rfind("1-", 0) == 0) {
            complement = true;
            s = Trim(std::string_view(s).substr(2));
        } else if (!s.empty() && s[0] == '-') {
            negate = true;
            s = Trim(std::string_view(s).substr(1));
        }
        if (s.rfind("abs(", 0) == 0 && s.back() == ')') {
            absolute = true;
            // Drops the four characters of the opening and the closing parenthesis: abs(r0) has 7,
            // so 2 remain from index 4. A swizzle belongs inside, as in abs(r0.x).
            s = s.substr(4, s.size() - 5);
        }
        std::string swz;
        std::size_t dot = s.find('.');
        if (dot != std::string::npos) {
            swz = s.substr(dot + 1);
            s.resize(dot);
        }
        std::string suffix;
        std::size_t us = s.find('_');
        if (us != std::string::npos) {
            suffix = s.substr(us + 1);
            s.resize(us);
        }
        auto reg = ParseRegister(s);
        if (!reg) return Fail("bad source '" + text + "'");
        std::uint32_t modifier = kSrcNone;
        if (suffix == "abs")
            absolute = true;
        else if (suffix == "bias")
            modifier = negate ? kSrcBiasNegate : kSrcBias;
        else if (suffix == "bx2")
            modifier = negate ? kSrcSignNegate : kSrcSign;
        else if (suffix == "x2")
            modifier = negate ? kSrcX2Negate : kSrcX2;
        else if (!suffix.empty())
            return Fail("bad source modifier '_" + suffix + "'");
        // Both spellings of abs meet here. A modifier set by bias, bx2 or x2 already includes the
        // negation, so the last branch adds a plain negate only when no other modifier was chosen.
        if (absolute) {
            if (modifier != kSrcNone || complement) return Fail("abs combines only with negation");
            modifier = negate ? kSrcAbsNegate : kSrcAbs;
        } else if (complement) {
            if (modifier != kSrcNone) return Fail("1- combines with no other modifier");
            modifier = kSrcComplement;
        } else if (negate && modifier == kSrcNone) {
            modifier = kSrcNegate;
        }
        std::uint32_t swizzle = kNoSwizzle;
        if (!swz.empty()) {
            if (swz.size() > 4) return Fail("bad swizzle '." + swz + "'");
            int comp[4];
            for (std::size_t i = 0; i < 4; ++i) {
                // A short swizzle repeats its last component, so .a reads as aaaa and .xy as xyyy.
                char c = i < swz.size() ? swz[i] : swz.back();
                comp[i] = ComponentIndex(c);
                if (comp[i] < 0) return Fail("bad swizzle '." + swz + "'");
            }
            swizzle = 0;
            // Two bits per component, the first one lowest: xyyy is 0, 1, 1, 1 and packs to 4 + 16
            // + 64 = 0x54.
            for (int i = 0; i < 4; ++i) swizzle |= static_cast<std::uint32_t>(comp[i]) << (2 * i);
        }
        *token = SourceToken(reg->type, reg->number, swizzle, modifier);
        return true;
    }

    // The stream so far: version token first, then instructions in source order, with the end
    // token added after the last line.
    std::vector<std::uint32_t> out_;
    bool haveVersion_ = false;
    std::uint32_t major_ = 0, minor_ = 0;
    int lineNo_ = 0;
    std::string error_;
};

}  // namespace

// Uses a fresh Assembler for each call, so calls share no version, tokens or line numbers.
bool AssemblePixelShader(std::string_view source, std::vector<std::uint32_t>* tokens,
                         std::string* error) {
    Assembler a;
    return a.Run(source, tokens, error);
}

}  // namespace kqtools
