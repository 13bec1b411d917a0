// Writer of the message text state chunk "ATxI" and of the attribute chunks nested in it
// ("SBTS", "RUBY", "HYLK", "FONT", "INDT", "CDCl"), field by field from the layout tables, for
// fixtures and for checking the program's own writer.
//
// Nothing in the programs writes these chunks: only the tests reach it.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

namespace kqtools {

struct AtxiRuby {
    DWORD id = 0;
    WORD line = 0, position = 0, baseLength = 0, flags = 0;
    std::string text;  // code page 932
};

struct AtxiLink {
    DWORD id = 0;
    WORD line = 0, position = 0, length = 0;
    DWORD value1 = 0, value2 = 0;
    std::vector<BYTE> data;
};

struct AtxiFont {
    DWORD face = 0xFFFFFFFF;
    WORD line = 0, position = 0, count = 0, sizeCode = 0xFFFF;
    DWORD colourCode = 0xFF000000, subColourCode = 0xFF000000;
};

struct AtxiIndent {
    WORD line = 0, count = 0;
};

struct AtxiColour {
    WORD line = 0, position = 0;
    DWORD colourId = 0;
};

struct AtxiChunk {
    DWORD flags = 0;
    DWORD reserved = 0;
    DWORD messagePosition = 0;
    std::string messageScript;  // at most 128 bytes; the rest of the 129 bytes is zero
    DWORD textMode = 0;
    BYTE displayMode = 0;
    LONG colourOverride = -1;
    LONG fontFaceOverride = -1;
    LONG x = 67, y = 50, width = -1, height = -1;
    std::string skinName;  // at most 64 bytes; the rest of the 65 bytes is zero
    // The text stream: its line records and its selection.
    std::vector<std::string> lines;
    DWORD selectionCount = 0;
    DWORD selectionTailLength = 0;
    std::vector<AtxiRuby> ruby, ruby2;
    std::vector<AtxiLink> links, links2;
    std::vector<AtxiFont> fonts, fonts2;
    std::vector<AtxiIndent> indents;
    std::vector<AtxiColour> colours;
};

std::vector<BYTE> BuildSbtsRecord(const std::vector<std::string>& lines, DWORD selectionCount,
                                  DWORD selectionTailLength);
std::vector<BYTE> BuildRubyChunk(const std::vector<AtxiRuby>& records);
std::vector<BYTE> BuildLinkChunk(const std::vector<AtxiLink>& records);
std::vector<BYTE> BuildFontChunk(const std::vector<AtxiFont>& records);
std::vector<BYTE> BuildIndentChunk(const std::vector<AtxiIndent>& records);
std::vector<BYTE> BuildColourChunk(const std::vector<AtxiColour>& records);
std::vector<BYTE> BuildAtxi(const AtxiChunk& chunk);
// The offsets of the fixed part of "ATxI": the CRC of bytes 0-238 lies at 239.
constexpr DWORD kAtxiCrcOffset = 239;

}  // namespace kqtools
