// Code page 932 text from outside: decoding never reads past its input, the strict and lenient
// decoders agree, a strict encoding decodes back to the same text, and the member order stays
// antisymmetric and consistent with _mbsicmp.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/kernel/cp932.h"
#include "platform/kernel/mbstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    // An exact-size copy, so reading one byte too far is caught.
    auto bytes = std::make_unique<char[]>(size);
    std::memcpy(bytes.get(), data, size);
    const int length = static_cast<int>(size);

    int lenient = MultiByteToWideChar(932, 0, bytes.get(), length, nullptr, 0);
    std::u16string wide = platform::Cp932ToUtf16(std::string_view(bytes.get(), size));
    if (lenient != static_cast<int>(wide.size())) std::abort();

    int strict = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.get(), length, nullptr, 0);
    std::string utf8;
    bool strictOk = platform::Cp932ToUtf8Strict(std::string_view(bytes.get(), size), &utf8);
    if ((strict != 0) != strictOk) std::abort();
    if (strictOk) {
        std::string back;
        if (platform::Utf8ToCp932(utf8, &back) &&
            platform::Cp932ToUtf16(back) != platform::Utf8ToUtf16(utf8))
            std::abort();
    }

    // Two names from the two halves.
    size_t half = size / 2;
    std::string a(bytes.get(), half), b(bytes.get() + half, size - half);
    a = a.c_str();
    b = b.c_str();
    int ab = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1);
    int ba = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, b.c_str(), -1, a.c_str(), -1);
    if (ab + ba != 4) std::abort();
    int mb = _mbsicmp(a.c_str(), b.c_str());
    if ((mb < 0 ? 1 : mb == 0 ? 2 : 3) != ab) std::abort();
    // Counted comparison over bytes without a terminator.
    _mbsnbcmp(reinterpret_cast<const unsigned char*>(bytes.get()),
              reinterpret_cast<const unsigned char*>(bytes.get() + half), size - half);
    return 0;
}
