// Whole-file reads for the add-ins (Linux paths), bounded in size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace patcher::addin {

// False when the file cannot be read or is larger than maxBytes.
inline bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* out,
                          std::uint64_t maxBytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && static_cast<std::uint64_t>(size) <= maxBytes &&
         std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out->resize(static_cast<std::size_t>(size));
        ok = out->empty() || std::fread(out->data(), 1, out->size(), f) == out->size();
    }
    std::fclose(f);
    return ok;
}

}  // namespace patcher::addin
