// The compressed X file body ("tzip", "bzip"): after the 16-byte header, the size of the file
// once inflated (writers differ on whether it counts the header's 16 bytes: either is taken),
// then blocks of a 16-bit inflated size, a 16-bit stored size (counting what follows it: "CK"
// and the raw deflate data) and the stored bytes. The blocks are one deflate history: each
// inflates with the last 32 KB of all the output before it as its dictionary.
//
// Nothing in the programs reads an X file yet (see d3dx_mesh.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::d3d9::xfile {

// The most an X file may inflate to.
constexpr std::size_t kMaxInflatedXFile = 64u << 20;

// Inflates the body (the bytes after the header) into *out; false with the reason in *why.
bool InflateXBody(const std::uint8_t* body, std::size_t size, std::vector<std::uint8_t>* out,
                  std::string* why);

}  // namespace platform::d3d9::xfile
