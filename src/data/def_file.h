// Definition files: the program's keyword format for window skins, key-frame definitions and the
// external-character database. A file is a sequence of statements, each a keyword with typed
// arguments ended by ';', or opening a block with '{' that '}' closes. The text form is parsed
// by a small tokenizer ('#' comments, double-quoted strings, identifiers, number literals); the
// binary form "DTFA" carries the same statements as CRC-guarded token records:
//
//   file head   "DTFA", u32 version 0x20000, CRC-16
//   statement   u32 unused, u32 kind (0 ';', 1 '{', 2 '}', 3 end of file), u16 token count, CRC-16
//   token       u16 unused, u16 text length (< 260), u32 kind (0 identifier, 1 string, 2 number),
//               CRC-16, then the text bytes XORed with DTFA_TEXT_MASK and their own CRC-16.
//
// ParseDefFile drives the statements through a caller's statement table: each row names a
// keyword, its argument signature (i identifier, n number, s string, ? any, * the rest), its
// handler and, for a keyword that opens a block, the table that applies inside it; every such
// table holds a "$EndBlock" row, the statement that '}' stands for.
#pragma once

#include <vector>

#include "platform/kernel/win_types.h"

struct SourcePos;

constexpr DWORD DTFA_MAGIC = 0x41465444;  // "DTFA"
constexpr DWORD DTFA_VERSION = 0x20000;
constexpr BYTE DTFA_TEXT_MASK = 0x93;
constexpr DWORD DEF_TOKEN_TEXT = 260;

enum : DWORD { DEF_TOKEN_IDENTIFIER = 0, DEF_TOKEN_STRING = 1, DEF_TOKEN_NUMBER = 2 };
enum : DWORD { DEF_STATEMENT = 0, DEF_BLOCK_BEGIN = 1, DEF_BLOCK_END = 2, DEF_END_OF_FILE = 3 };

struct DefToken {
    char text[DEF_TOKEN_TEXT];
    DWORD kind;
};
using DefTokenArray = std::vector<DefToken>;

struct DefStatementEntry {
    const char* keyword;
    const char* signature;
    HRESULT (*handler)(const DefTokenArray& tokens, DWORD kind, void* context);
    const DefStatementEntry* childTable;
};

// The keyword of the block-end rows (shared text).
extern const char* const g_defEndBlockKeyword;

using DefMessageFn = void (*)(const SourcePos* at, const char* text, void* context);

// Parses at most size bytes from the handle's current position; the handle stays open.
HRESULT ParseDefFile(HANDLE file, DWORD size, bool binaryForm, const DefStatementEntry* table,
                     DefMessageFn message, void* context);
// The same over bytes in memory.
HRESULT ParseDefMemory(const BYTE* data, DWORD size, bool binaryForm,
                       const DefStatementEntry* table, DefMessageFn message, void* context);

bool IsDefNumberLiteral(const char* text);
DWORD ParseDefNumber(const char* text);
