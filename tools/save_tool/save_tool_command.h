// save_tool's commands: lists the chunks of a file of the save folder with their CRC results, and
// writes settings files, global saves, save slots and scene-parameter chunks with default contents
// (for tests and fuzz seeds).
#pragma once

#include <cstdio>

// Runs save_tool for its command line (argv[0] the program's name): listings and the help text on
// out, errors on err. The exit status: 0 success, 1 usage, 2 failure.
int SaveToolCommand(int argc, char** argv, std::FILE* out, std::FILE* err);
