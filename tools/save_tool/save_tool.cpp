// save_tool: lists the chunks of a file of the save folder with their CRC results, and writes
// settings files, global saves, save slots and scene-parameter chunks with default contents (for
// tests and fuzz seeds). save_tool --help prints the help text.
#include <cstdio>

#include "save_tool/save_tool_command.h"

int main(int argc, char** argv) {
    return SaveToolCommand(argc, argv, stdout, stderr);
}
