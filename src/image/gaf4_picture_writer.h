// A GAF4 image set of one picture, built in memory: the header under the name's key, one data
// set holding one PICT chunk with an encoded stream, scrambled and guarded as the reader expects.
#pragma once

#include <vector>

#include "platform/kernel/win_types.h"

// The set's bytes for stream (encoded with codec, kGaf4CodecPng or kGaf4CodecJpeg), readable
// under name's key at any file position; the content id is the first accepted one.
std::vector<BYTE> BuildGaf4Picture(const char* name, const BYTE* stream, size_t length, UINT codec);
