// The ruby record of a scenario's text command: one ruby annotation stored as a data record of
// the script, shared by the runtime's reader and the script writer.
//
//   0  i16 line (1-based within the message, not 0)     2  i16 column (1-based, not 0)
//   4  i16 base length (characters spanned, not 0)       6  i16 kind (0..3; more is taken as 3)
//   8  u32 text length n ^ RUBY_LENGTH_MASK (1..1024)   12  n bytes of text, each ^ RUBY_TEXT_MASK
#pragma once

#include <string>

#include "platform/kernel/win_types.h"

constexpr DWORD RUBY_LENGTH_MASK = 0x5A3C96E1;
constexpr BYTE RUBY_TEXT_MASK = 0xA7;
constexpr DWORD RUBY_HEADER_SIZE = 12;
constexpr DWORD RUBY_TEXT_MAX = 1024;

struct RubyRecord {
    SHORT line = 0;
    SHORT column = 0;
    SHORT baseLength = 0;
    SHORT kind = 0;
    std::string text;  // unmasked
};

// Reads the record at data, of which available bytes belong to the script. Null data gives
// E_INVALIDARG; a record shorter than its header, a line, column or base length of 0, a length
// outside 1..1024 or past the available bytes give E_BAD_RECORD. *size receives n + 12.
HRESULT ParseRubyRecord(const BYTE* data, DWORD available, RubyRecord* out, DWORD* size);

// The record's bytes, masked (the writer's side).
std::string BuildRubyRecord(SHORT line, SHORT column, SHORT baseLength, SHORT kind,
                            const std::string& text);
