// The escape reader of the script's dialog texts on arbitrary bytes: the first two bytes choose
// the buffer size, the rest (up to a zero byte) is the text. The text is handed over exactly,
// terminated, so that a read past its terminator shows; the result must stay terminated inside
// its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adventure/dialog_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 8192) return 0;
    const DWORD bufferSize =
        1 + (static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8) % 1100;
    const std::uint8_t* end = static_cast<const std::uint8_t*>(std::memchr(data + 2, 0, size - 2));
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - data - 2) : size - 2;
    std::vector<char> text(data + 2, data + 2 + length);
    text.push_back('\0');
    std::vector<char> out(bufferSize + 1, '\x7F');
    AdvPart::ReadDialogEscapes(text.data(), out.data(), bufferSize);
    if (std::memchr(out.data(), 0, bufferSize) == nullptr || out[bufferSize] != '\x7F')
        std::abort();
    return 0;
}
