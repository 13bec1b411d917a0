/*
 * Fills a run of 32-bit words with one value. Both public overloads go through one template, which
 * on x86 picks 32-byte or 16-byte vector stores at each call and elsewhere runs a plain loop. A
 * count of 0 writes nothing.
 */
#include "platform/d3d9/fill_words.h"

#include <cstring>

#include "platform/d3d9/raster/row_loops_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KQ_FILL_WORDS_X86 1
#endif

namespace platform::d3d9 {

namespace {

#if KQ_FILL_WORDS_X86
// Words are stored through their bits: the vector stores do
// not care what they mean, and the loose words are written as what they are.
template <class T>
std::uint32_t BitsOf(T value) {
    static_assert(sizeof(T) == sizeof(std::uint32_t));
    std::uint32_t bits;
    // Copying the bytes keeps a float's pattern: 1.0f gives 0x3F800000, where a numeric cast would
    // give 1.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Up to the first 32-byte boundary one word at a time, then four 256-bit stores a step.
template <class T>
__attribute__((target("avx2"))) void FillWordsAvx2(T* dst, std::size_t count, T value) {
    std::size_t i = 0;
    while (i < count && (reinterpret_cast<std::uintptr_t>(dst + i) & 31) != 0) dst[i++] = value;
    const __m256i v = _mm256_set1_epi32(static_cast<int>(BitsOf(value)));
    // With dst 8 bytes past a boundary and count 50, the head takes 6 words, this loop 32, the
    // next 8 and the last 4.
    for (; i + 32 <= count; i += 32) {
        auto* p = reinterpret_cast<__m256i*>(dst + i);
        // The aligned store faults off a 32-byte boundary, so the head loop must come first.
        _mm256_store_si256(p, v);
        _mm256_store_si256(p + 1, v);
        _mm256_store_si256(p + 2, v);
        _mm256_store_si256(p + 3, v);
    }
    for (; i + 8 <= count; i += 8) _mm256_store_si256(reinterpret_cast<__m256i*>(dst + i), v);
    for (; i < count; ++i) dst[i] = value;
}

// The same steps with 4 words to a vector, so the head is at most 3 words when dst is
// word-aligned.
template <class T>
void FillWordsSse2(T* dst, std::size_t count, T value) {
    std::size_t i = 0;
    while (i < count && (reinterpret_cast<std::uintptr_t>(dst + i) & 15) != 0) dst[i++] = value;
    const __m128i v = _mm_set1_epi32(static_cast<int>(BitsOf(value)));
    for (; i + 16 <= count; i += 16) {
        auto* p = reinterpret_cast<__m128i*>(dst + i);
        _mm_store_si128(p, v);
        _mm_store_si128(p + 1, v);
        _mm_store_si128(p + 2, v);
        _mm_store_si128(p + 3, v);
    }
    for (; i + 4 <= count; i += 4) _mm_store_si128(reinterpret_cast<__m128i*>(dst + i), v);
    for (; i < count; ++i) dst[i] = value;
}
#endif

template <class T>
void Fill(T* dst, std::size_t count, T value) {
#if KQ_FILL_WORDS_X86
    // Tested before the call, since AVX2 instructions fault on a processor without them.
    if (HaveAvx2()) {
        FillWordsAvx2(dst, count, value);
    } else {
        FillWordsSse2(dst, count, value);
    }
#else
    for (std::size_t i = 0; i < count; ++i) dst[i] = value;
#endif
}

}  // namespace

void FillWords(std::uint32_t* dst, std::size_t count, std::uint32_t value) {
    Fill(dst, count, value);
}

void FillWords(float* dst, std::size_t count, float value) {
    Fill(dst, count, value);
}

}  // namespace platform::d3d9
