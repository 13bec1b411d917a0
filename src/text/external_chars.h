// External characters: codes of the user-defined area of code page 932 that the game's texts use
// for characters of its own, drawn with a glyph of one of the two private fonts as the
// external-character database tells.
#pragma once

#include "platform/kernel/win_types.h"

// Lead bytes 0xF0-0xF8 with a trail byte 0x40-0x7E or 0x80-0xFC.
bool IsExternalCharCode(DWORD code);
// The face id and glyph code that stand for *code: true with both replaced, false (both kept)
// when the database has no entry for it.
bool LookupExternalChar(DWORD* code, DWORD* face, DWORD unused);
// Loads "<folder>eudd.def", or "<folder>eudd.bin" when there is no definition text, into the
// program's database. 0x80070002 when neither exists; E_INVALIDARG for a null folder or one too
// long for a path.
HRESULT LoadExternalChars(const char* folder);
void ReleaseExternalChars();
