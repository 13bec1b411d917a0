// The formatter of the formatted message dialog on arbitrary bytes: the first bytes choose the
// buffer size, the kind mask (which values are numbers) and the value count; the rest, split at
// zero bytes, is the format and the texts of the string values. Every text is handed over
// exactly, terminated; the result must stay terminated inside its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adventure/dialog_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 7 || size > 8192) return 0;
    const DWORD bufferSize =
        1 + (static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8) % 1100;
    const DWORD mask = static_cast<DWORD>(data[2]) | static_cast<DWORD>(data[3]) << 8 |
                       static_cast<DWORD>(data[4]) << 16 | static_cast<DWORD>(data[5]) << 24;
    const DWORD count = data[6] % (AdvPart::DIALOG_FORMAT_VALUES + 1);
    // Each part in a vector of its own bytes and the terminator, nothing more.
    std::vector<std::vector<char>> parts(1);
    for (std::size_t i = 7; i < size; ++i) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back().push_back(static_cast<char>(data[i]));
    }
    for (auto& part : parts) {
        part.push_back('\0');
        part.shrink_to_fit();
    }
    AdvPart::DialogFormatValue values[AdvPart::DIALOG_FORMAT_VALUES];
    for (DWORD i = 0; i < count; ++i) {
        values[i].isNumber = (mask >> i & 1) != 0;
        values[i].number = mask * (i + 1) ^ (i << 28);
        values[i].text = i + 1 < parts.size() ? parts[i + 1].data() : nullptr;
    }
    std::vector<char> out(bufferSize + 1, '\x7F');
    AdvPart::FormatDialogText(parts[0].data(), values, count, out.data(), bufferSize);
    if (std::memchr(out.data(), 0, bufferSize) == nullptr || out[bufferSize] != '\x7F')
        std::abort();
    return 0;
}
