// The word fills behind Clear, ColorFill and the depth clears: every start alignment and every
// length short of and past the vector widths, in the AVX2 and the SSE2 form, must write exactly
// the words asked for and none beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/d3d9/fill_words.h"
#include "platform/d3d9/raster/row_loops_avx2.h"

namespace {

constexpr std::uint32_t kGuard = 0xA5A5A5A5u;

template <class T>
std::uint32_t Bits(T value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

template <class T>
::testing::AssertionResult FillsExactly(T value) {
    T guard;
    std::memcpy(&guard, &kGuard, sizeof guard);
    for (bool avx2 : {true, false}) {
        platform::d3d9::SetAvx2RowLoopsEnabled(avx2);
        // Offsets across a 32-byte boundary; counts through four whole 256-bit steps and their
        // tails.
        for (std::size_t offset = 0; offset < 9; ++offset) {
            for (std::size_t count = 0; count < 140; ++count) {
                alignas(32) T words[160];
                std::fill(std::begin(words), std::end(words), guard);
                platform::d3d9::FillWords(words + offset, count, value);
                for (std::size_t i = 0; i < std::size(words); ++i) {
                    const bool inside = i >= offset && i < offset + count;
                    if (Bits(words[i]) != (inside ? Bits(value) : kGuard)) {
                        platform::d3d9::SetAvx2RowLoopsEnabled(true);
                        return ::testing::AssertionFailure()
                               << (avx2 ? "AVX2" : "SSE2") << " offset " << offset << " count "
                               << count << ": word " << i << " is " << std::hex << Bits(words[i]);
                    }
                }
            }
        }
    }
    platform::d3d9::SetAvx2RowLoopsEnabled(true);
    return ::testing::AssertionSuccess();
}

TEST(FillWords, WritesEveryWordAskedForAndNoOther) {
    EXPECT_TRUE(FillsExactly<std::uint32_t>(0xFF204060u));
    EXPECT_TRUE(FillsExactly<std::uint32_t>(0u));
    EXPECT_TRUE(FillsExactly<float>(1.0f));
    EXPECT_TRUE(FillsExactly<float>(-0.0f));
}

}  // namespace
