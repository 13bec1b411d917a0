// The patch file (".paf"), shared by the applier's reader and the patch writer of tools/.
//
// All numbers little-endian:
//   0   8  magic "Velkpaf " (compared without regard to letter case)
//   8   4  u32 length of the command block (a positive multiple of 8)
//   12  4  u32 length of the data block
//   16     command block: records {u16 code, u16 p1, u16 p2, u16 p3}; p2 and p3 read together
//          are the u32 `d`, for commands with data the offset of their data in the data block
//   ...    data block: strings (u32 length n, n scrambled bytes, no terminator) and u32 numbers
// The two lengths must add up to the file's size less the header exactly.
//
// Strings are scrambled by XOR of each byte with PAF_SCRAMBLE_KEY; lengths and numbers are plain.
#pragma once

#include "platform/kernel/win_types.h"

namespace patcher {

constexpr char kPafMagic[8] = {'V', 'e', 'l', 'k', 'p', 'a', 'f', ' '};
constexpr DWORD PAF_HEADER_SIZE = 16;
constexpr DWORD PAF_RECORD_SIZE = 8;
constexpr BYTE PAF_SCRAMBLE_KEY = 0x6B;

// Command codes (index into the interpreter's operation table; 9 is unassigned).
enum : WORD {
    PAF_NOP = 0,
    PAF_SETUP = 1,                 // p2 path slack, p3 number of file operations
    PAF_TARGET_APP_NAME = 2,       // p1 signed mode (-1, 1, 2), d: name [, total, count, pieces]
    PAF_REGISTRY_KEY = 3,          // p1 root (1 current user, 2 local machine), d: sub key
    PAF_TARGET_SRC_FOLDER = 4,     // d: source folder
    PAF_TARGET_SRC_FILE = 5,       // d: file name, copied
    PAF_TARGET_VERSION = 6,        // d: major << 16 | minor << 8 | build
    PAF_RUN_PROGRAM = 7,           // d: command line
    PAF_RUN_CHECK = 8,             // d: file whose version stands in for a missing one
    PAF_TARGET_SRC_VARCFILE = 10,  // d: file name, an archive patch for the archive add-in
    PAF_TARGET_SRC_FILE_M = 11,    // d: file name, a masked file for the unmasking add-in
    PAF_FORCE_APPLY = 12,
    PAF_CODE_COUNT = 13
};

// The longest command line a RunProgram record may carry (bytes, without a terminator).
constexpr DWORD PAF_MAX_COMMAND_LINE = 2047;

}  // namespace patcher
