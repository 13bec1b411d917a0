// Code page 932 texts written readably: KQ_CP932("ファイル") is the NUL-terminated CP932 bytes of
// an ordinary UTF-8 string literal, made at compile time, as a constant array (a `const char[N]`
// lvalue, so it serves wherever a `const char*` does; sizeof gives the bytes with the NUL).
//
// The bytes are those iconv's CP932 encoder gives, one-way fits included (U+301C WAVE DASH and
// U+FF5E both give 0x8160, U+00A5 gives 0x5C). A character that has no CP932 form, or a literal
// that is not valid UTF-8, does not compile: the error names
// `TextHasACharacterWithoutCp932Form` or `TextIsNotValidUtf8`.
//
// Adjacent string literals join before the conversion, so a long text may be split over lines:
//     KQ_CP932("一行目の文章、"
//              "二行目の文章。")
//
// (A macro rather than a user-defined literal: clang 14 crashes on a string literal operator
// template with a class-type parameter inside an initializer list.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/cp932_encode_table.h"

namespace platform::cp932_literal {

// The source text, held as a template argument.
template <std::size_t N>
struct Utf8Source {
    char text[N];

    consteval Utf8Source(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

// Not constexpr: reaching one while converting stops the compile with its name in the message.
inline void TextHasACharacterWithoutCp932Form() {}
inline void TextIsNotValidUtf8() {}

// The CP932 code (one byte, or lead*256+trail) of one code point.
constexpr unsigned CodeOf(char32_t c) {
    if (c < 0x80) return static_cast<unsigned>(c);
    std::size_t low = 0;
    std::size_t high = sizeof cp932_table::kEncode / sizeof cp932_table::kEncode[0];
    while (low < high) {
        std::size_t mid = low + (high - low) / 2;
        char32_t key = static_cast<char32_t>(cp932_table::kEncode[mid] >> 16);
        if (key == c) return cp932_table::kEncode[mid] & 0xFFFFu;
        if (key < c)
            low = mid + 1;
        else
            high = mid;
    }
    TextHasACharacterWithoutCp932Form();
    return 0;
}

// Decodes the UTF-8 character at text[*at] and steps past it (strict: no overlong forms, no
// surrogates, nothing past U+10FFFF). The text ends in its NUL, which cuts short any sequence.
constexpr char32_t NextCharacter(const char* text, std::size_t* at) {
    std::size_t i = *at;
    unsigned b0 = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t c = b0;
    char32_t least = 0;
    if (b0 >= 0x80) {
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1, c = b0 & 0x1F, least = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2, c = b0 & 0x0F, least = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3, c = b0 & 0x07, least = 0x10000;
        } else {
            TextIsNotValidUtf8();
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            unsigned b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) TextIsNotValidUtf8();  // the NUL stops a short sequence here
            c = (c << 6) | (b & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) TextIsNotValidUtf8();
    }
    *at = i + 1 + extra;
    return c;
}

// The CP932 bytes of a text, in a buffer of the UTF-8 size (never shorter: every character takes
// at most as many bytes in CP932 as in UTF-8).
template <std::size_t N>
struct Converted {
    char data[N];
    std::size_t length;
};

template <std::size_t N>
constexpr Converted<N> Convert(const Utf8Source<N>& source) {
    Converted<N> out{};
    std::size_t put = 0;
    for (std::size_t at = 0; at < N - 1;) {
        unsigned code = CodeOf(NextCharacter(source.text, &at));
        if (code > 0xFF) out.data[put++] = static_cast<char>(code >> 8);
        out.data[put++] = static_cast<char>(code & 0xFF);
    }
    out.length = put;
    return out;
}

template <std::size_t M>
struct Bytes {
    char data[M];
};

template <std::size_t M, std::size_t N>
constexpr Bytes<M> Trim(const Converted<N>& converted) {
    Bytes<M> out{};
    for (std::size_t i = 0; i + 1 < M; ++i) out.data[i] = converted.data[i];
    return out;
}

template <Utf8Source S>
inline constexpr auto kConverted = Convert(S);

// One object per distinct text, shared by every translation unit that writes it, NUL-terminated.
template <Utf8Source S>
inline constexpr auto kEncoded = Trim<kConverted<S>.length + 1>(kConverted<S>);

}  // namespace platform::cp932_literal

#define KQ_CP932(text) \
    (::platform::cp932_literal::kEncoded<::platform::cp932_literal::Utf8Source{text}>.data)
