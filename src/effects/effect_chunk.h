// The save chunks of the screen effects: a four-character tag, little-endian fields and the
// CRC-16 of both stored big-endian, written and read at the current position of a save file.
#pragma once

#include <cstdint>

#include "platform/kernel/win_types.h"

class IRFile;
class IRWFile;

namespace effects {

// Writes tag and body with the running CRC, then the CRC big-endian.
HRESULT WriteChunk(IRWFile* file, const char tag[4], const BYTE* body, DWORD size);
// Reads a chunk of `size` body bytes; the body is only filled when tag and CRC check, so the
// words of a refused chunk never reach the caller's parameters: the load fails and the
// effect's parameters stay as they were rather than holding damaged values.
HRESULT ReadChunk(IRFile* file, const char tag[4], BYTE* body, DWORD size);

}  // namespace effects
