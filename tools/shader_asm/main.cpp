// shader_asm: assembles a pixel-shader source file into a compiled token stream (".pso").
//   shader_asm <source> <output>      (shader_asm --help prints the source syntax)
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kernel/output_file.h"
#include "shader_asm/shader_assembler.h"

namespace {

// Printed to stdout for --help and to stderr when the arguments are wrong. The syntax part
// describes what AssemblePixelShader accepts, so a new mnemonic or modifier there needs a line
// here too.
const char kUsage[] = R"(usage:
  shader_asm SOURCE OUTPUT
      assembles the pixel-shader source SOURCE into OUTPUT: the token stream as little-endian
      32-bit words (written to a temporary file beside OUTPUT and renamed into place)
  shader_asm --help

Source syntax:
  One instruction a line; "//" and ";" start a comment. The first instruction is the version:
  ps_1_1, ps_1_2, ps_1_3, ps_1_4 or ps_2_0 (ps.1.1 ... also accepted).
  Operands are separated by commas: DST, SRC...

  def cN, X, Y, Z, W          a constant register
  dcl tN | vN [.mask]          ps_2_0: declares an input register
  dcl_2d sN                    ps_2_0: declares a sampler
  tex tN                       ps_1_x: samples texture N into tN
  texld rN, tM, sK             ps_2_0: samples sampler K at tM into rN
  texkill REG                  discards the pixel where a component of REG is below 0
  mov add sub mul mad dp3 dp4 lrp cmp cnd rcp rsq min max slt sge abs frc nop
  +INSTRUCTION                 ps_1_x: co-issued with the instruction before it

  Result modifiers on the mnemonic: _sat, _x2, _x4, _x8, _d2, _d4, _d8 (mul_x2_sat ...).
  Registers: rN, vN, cN, tN, sN, oC0.
  Write masks: .r .g .b .a .rgb .rgba .x .xy .xyz .xyzw ...
  Swizzles: .xyzw .bgra ..., one component replicated (.x .r .a ...).
  Source modifiers: -x, 1-x, x_bias, x_bx2, x_x2, x_abs, abs(x), and their negations.

Example:
  ps_1_1
  def c0, 0.299, 0.587, 0.114, 0
  tex t0
  dp3 r0, t0, c0
  +mov r0.a, t0.a

Exit status: 0 success, 1 a source that does not assemble or a file that cannot be read or
written, 2 wrong arguments.
)";

}  // namespace

// Reads the whole source, assembles it in memory and opens the output only after that succeeded,
// so a source with errors leaves an existing output file untouched.
int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Help has been handled above, so a lone argument other than --help or -h also ends here with
    // status 2.
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Binary mode passes carriage returns through; the assembler trims them off as white space at
    // the line ends.
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "shader_asm: cannot read %s\n", argv[1]);
        return 1;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> tokens;
    std::string error;
    if (!kqtools::AssemblePixelShader(source, &tokens, &error)) {
        std::fprintf(stderr, "shader_asm: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Little-endian DWORDs, written to a temporary file and renamed into place.
    std::string bytes;
    for (std::uint32_t t : tokens) {
        // Shifting makes the byte order independent of the host: 0xFFFF0101 is written as 01 01 FF
        // FF.
        const char b[4] = {static_cast<char>(t), static_cast<char>(t >> 8),
                           static_cast<char>(t >> 16), static_cast<char>(t >> 24)};
        bytes.append(b, 4);
    }
    // From here on an empty error means that nothing has failed yet, so the string must start out
    // empty.
    error.clear();
    platform::OutputFile out;
    if (out.Open(argv[2], &error) && !out.Write(bytes.data(), bytes.size()))
        error = platform::OutputFailureText("write", argv[2], out.WriteError());
    // Commit runs only when opening and writing left no error, so a partly written file is not put
    // in place of the output.
    if (!error.empty() || !out.Commit(&error)) {
        std::fprintf(stderr, "shader_asm: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
