// CRC-16 of the program's own binary files: polynomial 0x1021, most significant bit first,
// initial value 0, no final XOR. Every record ends with the CRC of its covered bytes stored
// big-endian, so a reader that runs the CRC over the data and then the trail ends at 0.
#pragma once

#include "platform/kernel/win_types.h"

// Continues the CRC from *crc (from 0 when crc is null) over length bytes; stores the result
// back through crc when it is not null, and returns it.
WORD CalcCRC16(const BYTE* data, DWORD length, WORD* crc);

// (bytes[0] << 8) | bytes[1]: applied to a native u16 in memory, swaps its two bytes.
WORD ByteSwap16(const BYTE bytes[2]);
