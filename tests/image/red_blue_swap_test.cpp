// Red and blue swapped while pixels are copied: 32- and 24-bit destinations from sources of 24, 32
// and 64 bits, and sources too small for the bytes taken refused untouched.
#include <gtest/gtest.h>

#include <vector>

#include "image/red_blue_swap.h"

namespace {

TEST(RedBlueSwap, PixelsAreCopiedWithRedAndBlueExchanged) {
    // Two source pixels of 4 bytes: B G R A.
    const std::vector<BYTE> src32 = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<BYTE> src24 = {1, 2, 3, 5, 6, 7};
    const std::vector<BYTE> src64 = {1, 2,  3,  4,  0, 0, 0, 0,
                                     9, 10, 11, 12, 0, 0, 0, 0};  // a wider stride
    struct Case {
        bool to32;
        const std::vector<BYTE>* src;
        DWORD bits;
        std::vector<BYTE> want;
    } cases[] = {
        {true, &src32, 32, {3, 2, 1, 4, 7, 6, 5, 8}},
        {false, &src32, 32, {3, 2, 1, 7, 6, 5}},
        {false, &src24, 24, {3, 2, 1, 7, 6, 5}},
        {true, &src64, 64, {3, 2, 1, 4, 11, 10, 9, 12}},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> dst(c.want.size() + 1, 0xEE);
        const bool ok = c.to32 ? SwapRedBlue32(dst.data(), c.src->data(), c.bits, 2)
                               : SwapRedBlue24(dst.data(), c.src->data(), c.bits, 2);
        EXPECT_TRUE(ok);
        EXPECT_EQ(std::vector<BYTE>(dst.begin(), dst.end() - 1), c.want) << c.to32 << " " << c.bits;
        EXPECT_EQ(dst.back(), 0xEE) << "nothing past the last pixel";
    }
}

TEST(RedBlueSwap, ASourcePixelTooSmallIsRefused) {
    // A 24-bit source has no fourth byte to take, a 16-bit one no third.
    const std::vector<BYTE> src = {1, 2, 3, 5, 6, 7};
    std::vector<BYTE> dst(8, 0xEE);
    EXPECT_FALSE(SwapRedBlue32(dst.data(), src.data(), 24, 2));
    EXPECT_FALSE(SwapRedBlue24(dst.data(), src.data(), 16, 3));
    EXPECT_EQ(dst, std::vector<BYTE>(8, 0xEE));
}

}  // namespace
