// A check of a Vorbis stream's codebooks before it is decoded. libvorbis accepts a setup header
// whose codebook code lengths do not form a complete prefix code, and only fails when it builds
// the decoder from them. libvorbisfile then tries again with the same header, and the second
// build skips the books the first left unbuilt, so that decoding divides by a book dimension of
// zero. A stream whose codebooks cannot all be built is refused here, as a damaged file.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstddef>
#include <cstdint>

// True when every codebook of the setup header packet (type 5, "vorbis", the codebooks first)
// can be built into a decoder: the code lengths of its used entries fill the code tree exactly,
// or it uses one entry of length 1, or none. False for any other book and for a packet that
// ends or breaks before its last codebook.
bool VorbisCodebooksUsable(const std::uint8_t* packet, std::size_t size);

// The check above on the setup header of every link of an open seekable stream; the headers are
// read again through the stream's callbacks, and its position is put back afterwards. True for
// a stream that cannot seek (its headers are not read again).
bool VorbisStreamCodebooksUsable(OggVorbis_File* vf);
