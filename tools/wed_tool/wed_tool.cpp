// wed_tool: turns the readable description of a scene (see wed_text.h) into a ".wed" scene file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/kernel/cp932.h"
#include "wed_text.h"

namespace {

// Printed to stdout on request and to stderr on wrong usage. Its statement list mirrors the
// branches of ParseWedText, so a new statement there needs a line here.
const char kHelp[] =
    "usage:\n"
    "  wed_tool DESCRIPTION.txt OUT.wed\n"
    "      Writes the scene file OUT.wed from its description, one statement a line ('#' starts\n"
    "      a comment; numbers decimal or 0x-hexadecimal; names single words, \"-\" for none):\n"
    "        version V | version none\n"
    "        texture NAME\n"
    "        material NAME FLAGS TEX1 TEX2 [R G B A]\n"
    "        mesh NAME\n"
    "          vertex X Y Z COLOUR U0 V0 U1 V1\n"
    "          quad MATERIAL A B C D\n"
    "          box MATERIAL CX CY CZ SX SY SZ COLOUR\n"
    "          grid MATERIAL CX CY CZ W D NX NZ COLOUR [REPEAT]\n"
    "          subset MATERIAL | tri A B C | program CHANNEL\n"
    "        object NAME PRIORITY FLAGS PX PY PZ RX RY RZ SX SY SZ\n"
    "          program CHANNEL\n"
    "        command INDEX MS ARG0 X Y Z W\n"
    "        projection FOV NEAR FAR FOGON FOGCOLOUR FOGSTART FOGEND\n"
    "        point NAME X Y Z\n"
    "        camera NAME\n"
    "      The description is UTF-8; names are stored in code page 932, as the program looks\n"
    "      them up (a character without that form is refused).\n"
    "  wed_tool --help\n"
    "      Prints this text.\n"
    "\n"
    "Exit status: 0 success, 1 a description or file that cannot be read or written, 2 usage.\n";

}  // namespace

// Reads the whole description, converts it, parses it and writes the scene, stopping at the first
// step that fails. WriteWed comes last, so a description that does not parse never reaches the
// output path.
int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc != 3) {
        std::fputs(kHelp, stderr);
        return 2;
    }
    // Binary mode passes the bytes on unchanged. The carriage return of a CRLF line end counts as
    // white space when the parser splits words.
    std::ifstream in(argv[1], std::ios::binary);
    // The comma operator discards the result of fprintf and makes the exit status 1.
    if (!in) return std::fprintf(stderr, "wed_tool: cannot read %s\n", argv[1]), 1;
    std::ostringstream text;
    text << in.rdbuf();
    // Code page 932 bytes never hold a space, a line end or '#' inside a character, so the
    // statements split the same after the conversion.
    std::string cp932;
    // Converted before parsing, so the names stored in the scene are already in code page 932 and
    // need no later step.
    if (!platform::Utf8ToCp932(text.str(), &cp932)) {
        std::fprintf(stderr, "wed_tool: %s: a character without a code page 932 form\n", argv[1]);
        return 1;
    }
    kqtools::WedScene scene;
    std::string error;
    // The parser's message begins with the line number, so the path is put before it.
    if (!kqtools::ParseWedText(cp932, &scene, &error))
        return std::fprintf(stderr, "wed_tool: %s: %s\n", argv[1], error.c_str()), 1;
    if (!kqtools::WriteWed(argv[2], scene, &error))
        return std::fprintf(stderr, "wed_tool: %s\n", error.c_str()), 1;
    return 0;
}
