// wed_tool: turns the readable description of a scene (see wed_text.h) into a ".wed" scene file.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "wed_text.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: wed_tool DESCRIPTION.txt OUT.wed\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return std::fprintf(stderr, "wed_tool: cannot read %s\n", argv[1]), 1;
    std::ostringstream text;
    text << in.rdbuf();
    kqtools::WedScene scene;
    std::string error;
    if (!kqtools::ParseWedText(text.str(), &scene, &error))
        return std::fprintf(stderr, "wed_tool: %s: %s\n", argv[1], error.c_str()), 1;
    if (!kqtools::WriteWed(argv[2], scene, &error)) return std::fprintf(stderr, "wed_tool: %s\n", error.c_str()), 1;
    return 0;
}
