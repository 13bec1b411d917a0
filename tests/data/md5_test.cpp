/*
 * Checks the MD5 code in three ways: against known digests, by comparing the CMD5 object with the
 * one-call functions, and by feeding one message in different pieces. The object is used in the
 * order Init, any number of Update calls, then Final or GetHexString, which leave the state open
 * for more input. The one-call functions give 16 raw bytes, which MD5ToHex turns into text for
 * comparison. The zero-state variant has its own expected values, and the last tests cover refused
 * arguments and hex parsing.
 */
#include "data/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Passes no remainder pointer, so Update takes the whole text, including a tail shorter than a
// block. The hex text is copied into the returned string before md5 goes away.
std::string Digest(const std::string& text) {
    CMD5 md5;
    md5.Init();
    md5.Update(text.data(), static_cast<DWORD>(text.size()), nullptr);
    return md5.GetHexString();
}

TEST(MD5, RfcTestSuite) {
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Digest(c.text), c.digest) << '"' << c.text << '"';
        // The one-call form gives the same.
        BYTE digest[16];
        // 32 hex digits and the closing NUL.
        char text[33];
        ASSERT_TRUE(MD5Digest(c.text, static_cast<DWORD>(std::strlen(c.text)), digest));
        ASSERT_TRUE(MD5ToHex(text, digest));
        EXPECT_STREQ(text, c.digest) << '"' << c.text << '"';
    }
    BYTE digest[16];
    EXPECT_TRUE(MD5Digest(nullptr, 0, digest));  // no bytes
    // A null pointer is accepted only with length 0, where there is nothing to read.
    EXPECT_FALSE(MD5Digest(nullptr, 1, digest));
    EXPECT_FALSE(MD5Digest("a", 1, nullptr));
}

// The digest slots of earlier builds carry: the rounds run from all-zero chaining values. The
// values come from a separate MD5 with its initial values set to zero.
TEST(MD5, ZeroStateDigestOfEarlierSlots) {
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "b0e641c998cc3eae6fa2f8726d98cddd"},
        {"abc", "c974bc19183bcf1b909e7f07ea1e8fbb"},
        {"message digest", "8b55f9c30f5f40c91e1d0cc70fcbedb1"},
    };
    for (const Case& c : cases) {
        BYTE digest[16];
        char text[33];
        // For "abc" this must give c974..., where MD5Digest gives 9001..., so mixing up the two
        // functions fails here.
        ASSERT_TRUE(MD5ZeroStateDigest(c.text, static_cast<DWORD>(std::strlen(c.text)), digest));
        ASSERT_TRUE(MD5ToHex(text, digest));
        EXPECT_STREQ(text, c.digest) << '"' << c.text << '"';
    }
}

TEST(MD5, FeedingInPiecesAndFinalTwice) {
    // Every split of a message across the 64-byte block boundary gives the same digest.
    std::string text(200, '\0');
    // 7 is odd, so i * 7 + 1 does not repeat modulo 256 within 200 bytes. As all bytes differ, a
    // byte skipped, doubled or moved at a split changes the input being hashed.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + 1);
    const std::string whole = Digest(text);
    // 63, 64 and 65 lie around one block: a split at 65 hashes 64 bytes and holds one back, which
    // the next Update must join with its own first 63.
    for (std::size_t split : {1u, 55u, 56u, 63u, 64u, 65u, 128u, 199u}) {
        CMD5 md5;
        md5.Init();
        ASSERT_TRUE(md5.Update(text.data(), static_cast<DWORD>(split), nullptr));
        ASSERT_TRUE(
            md5.Update(text.data() + split, static_cast<DWORD>(text.size() - split), nullptr));
        EXPECT_EQ(md5.GetHexString(), whole) << split;
    }

    CMD5 md5;
    md5.Init();
    md5.Update("a", 1, nullptr);
    md5.Update("b", 1, nullptr);
    BYTE first[16], second[16];
    ASSERT_TRUE(md5.Final(first));
    // Final must work on a copy of the state or restore it, or the second digest would differ from
    // the first.
    ASSERT_TRUE(md5.Final(second));
    EXPECT_EQ(0, std::memcmp(first, second, 16));
    md5.Update("c", 1, nullptr);  // feeding goes on after Final
    EXPECT_STREQ(md5.GetHexString(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MD5, RemainderLeavesTrailingBytesToTheCaller) {
    std::string text(100, 'x');
    CMD5 md5;
    md5.Init();
    DWORD remainder = 0;
    // With a remainder pointer only whole blocks are taken: 64 of the 100 bytes are hashed and 36
    // are reported back. The caller must pass those again, as the next call does from offset 64.
    ASSERT_TRUE(md5.Update(text.data(), 100, &remainder));
    EXPECT_EQ(remainder, 36u);
    ASSERT_TRUE(md5.Update(text.data() + 64, 36, nullptr));
    EXPECT_EQ(std::string(md5.GetHexString()), Digest(text));
}

TEST(MD5, RefusedInput) {
    CMD5 md5;
    md5.Init();
    // Unlike MD5Digest, Update refuses a null pointer even when the length is 0.
    EXPECT_FALSE(md5.Update(nullptr, 0, nullptr));
    EXPECT_FALSE(md5.Final(nullptr));
    EXPECT_FALSE(MD5ToHex(nullptr, nullptr));
}

TEST(MD5, HexConversions) {
    BYTE lower[16], upper[16];
    EXPECT_EQ(MD5FromHex(lower, "900150983cd24fb0d6963f7d28e17f72"), S_OK);
    EXPECT_EQ(MD5FromHex(upper, "900150983CD24FB0D6963F7D28E17F72"), S_OK);
    EXPECT_EQ(0, std::memcmp(lower, upper, 16));
    char text[33];
    ASSERT_TRUE(MD5ToHex(text, lower));
    EXPECT_STREQ(text, "900150983cd24fb0d6963f7d28e17f72");
    // Longer text: only the first 32 characters count.
    EXPECT_EQ(MD5FromHex(upper, "900150983cd24fb0d6963f7d28e17f72zz"), S_OK);

    BYTE d[16];
    // 31 digits are one too few. Malformed text gives E_INVALID_DATA, while a null pointer gives
    // E_INVALIDARG.
    EXPECT_EQ(MD5FromHex(d, "900150983cd24fb0d6963f7d28e17f7"), E_INVALID_DATA);
    EXPECT_EQ(MD5FromHex(d, "g00150983cd24fb0d6963f7d28e17f72"), E_INVALID_DATA);
    EXPECT_EQ(MD5FromHex(d, nullptr), E_INVALIDARG);
}

}  // namespace
