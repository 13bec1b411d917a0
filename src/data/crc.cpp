/*
 * Computes the CRC bit by bit without a lookup table, and reads two bytes as a big-endian word.
 */
#include "data/crc.h"

WORD CalcCRC16(const BYTE* data, DWORD length, WORD* crc) {
    unsigned value = crc != nullptr ? *crc : 0;
    for (DWORD i = 0; i < length; ++i) {
        // The byte enters in bits 8 to 15.
        value ^= static_cast<unsigned>(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x8000) ? ((value << 1) ^ 0x1021) & 0xFFFF : (value << 1) & 0xFFFF;
    }
    if (crc != nullptr) *crc = static_cast<WORD>(value);
    return static_cast<WORD>(value);
}

WORD ByteSwap16(const BYTE bytes[2]) { return static_cast<WORD>((bytes[0] << 8) | bytes[1]); }
