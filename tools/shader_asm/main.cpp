// shader_asm: assembles a pixel-shader source file into a compiled token stream (".pso").
//   shader_asm <source> <output>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shader_asm/shader_assembler.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: shader_asm <source> <output>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "shader_asm: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> tokens;
    std::string error;
    if (!kq::tools::AssemblePixelShader(source, &tokens, &error)) {
        std::fprintf(stderr, "shader_asm: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Little-endian DWORDs, written to a temporary file and renamed into place.
    std::string temp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (std::uint32_t t : tokens) {
            unsigned char b[4] = {static_cast<unsigned char>(t), static_cast<unsigned char>(t >> 8),
                                  static_cast<unsigned char>(t >> 16),
                                  static_cast<unsigned char>(t >> 24)};
            out.write(reinterpret_cast<const char*>(b), 4);
        }
        if (!out.good()) {
            std::fprintf(stderr, "shader_asm: cannot write %s\n", temp.c_str());
            std::remove(temp.c_str());
            return 1;
        }
    }
    if (std::rename(temp.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "shader_asm: cannot write %s\n", argv[2]);
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}
