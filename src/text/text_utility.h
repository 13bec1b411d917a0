// Small text helpers: the player-name tags of a message, character counts of code page 932 text,
// the automatic mode's wait for a message, and the alpha plane with a byte buffer of its own.
#pragma once

#include <vector>

#include "graphics/alpha_surface.h"
#include "platform/kernel/win_types.h"

// The size of ReplaceNameTags' output, terminator included.
constexpr int kNameTagOutputSize = 1025;

// out (kNameTagOutputSize bytes) = the first length bytes of text (at most 1024, cut at a
// character boundary) with every "●●●" replaced by the first player name and every "■■■" by the
// second; the output ends at 1024 bytes, cut at a character boundary, and is always terminated.
// Null pointers or a negative length are reported and nothing is written.
void ReplaceNameTags(char* out, const char* text, INT length);
// The characters (a double-byte character once) in the first length bytes, stopping at the
// terminator; 0 for a null text or a negative length.
DWORD CountDbcsChars(const char* text, INT length);
// The automatic mode's wait for a message of that many characters, in milliseconds.
DWORD GetAutoWaitTime(DWORD charCount);

class CTextAlpha : public CAlphaSurface {
public:
    ~CTextAlpha() override;

private:
    std::vector<BYTE> buffer_;
    DWORD count1_ = 0;
    DWORD count2_ = 0;
};
