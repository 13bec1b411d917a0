// The GAF4 image-set file format, shared by the reader and the writer: the header layout, the
// accepted content ids, the key builders, the filler lengths, the index key and the scrambling
// rule. Every constant of the dialect is fixed here once.
#pragma once

#include "platform/kernel/win_types.h"

constexpr BYTE kGaf4Magic[4] = {'G', 'A', 'F', '4'};
constexpr WORD kGaf4Version = 0x0300;
constexpr UINT kGaf4ContentIdSize = 64;
constexpr UINT kGaf4CountOffset = 70;
constexpr UINT kGaf4FixedHeaderSize = 74;  // magic, version, content id, count
constexpr UINT kGaf4MaxChunkSize = 0x80000000u;
constexpr UINT kGaf4OriginTrailerSize = 14;
// Neither filler is longer than this.
constexpr UINT kGaf4FillerBound = 97;
// Keys are at most this long (a 1024-byte buffer holds any key).
constexpr UINT kGaf4MaxKeyLength = 319;
constexpr UINT kGaf4KeyBufferSize = 1024;
// Name keys are built from names shorter than this.
constexpr UINT kGaf4MaxNameLength = 260;

// Codec field of a PICT/EXAL format word (bits 16-19).
constexpr UINT kGaf4CodecPng = 0;
constexpr UINT kGaf4CodecJpeg = 1;
// Set in the format word a reader reports for a PNG with an alpha channel; never stored.
constexpr UINT kGaf4FormatAlphaBit = 2;
inline UINT Gaf4Codec(UINT formatWord) {
    return (formatWord >> 16) & 0xF;
}

// The three content ids: two GUIDs in braced registry form and one lower-case word.
extern const char kGaf4ContentIdA[];
extern const char kGaf4ContentIdB[];
extern const char kGaf4ContentIdWord[];

// Builds the key of a byte string into out (null: only the length) and returns its length,
// 64 to 319; the last byte is 0.
UINT Make4agKey(const char* text, BYTE* out);
// The name key of a file: its name after the last backslash (else slash), lower-cased (ASCII
// letters only, double-byte characters stepped over whole). 0 for a null path or a name of 260
// bytes or more.
UINT Make4agKeyFromPath(const char* path, BYTE* out);

// The two filler lengths of a header read or written under nameKey.
void Gaf4FillerLengths(const BYTE* nameKey, UINT nameKeyLength, UINT* fillerA, UINT* fillerB);
// The index key: 4·count bytes into out.
void Gaf4MakeIndexKey(const BYTE* nameKey, UINT nameKeyLength, UINT count, BYTE* out);
// XORs length bytes that sit at position (from the start of the GAF4 data) with key; the key's
// last byte takes no part. Keys shorter than 2 bytes leave the bytes as they are.
void Gaf4Scramble(BYTE* data, UINT length, UINT position, const BYTE* key, UINT keyLength);
