// The text and ruby holders: a release gives up the text and the data and zeroes every word, and
// a holder released once is released again (by its destructor) without harm.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "games/ruby7730.h"

namespace {

TEST(RubyHolders, AReleasedRubyHoldsNothingAndIsReleasedAgainSafely) {
    auto ruby = std::make_unique<CRuby7730>();
    ruby->word0 = 1;
    ruby->word1 = 2;
    ruby->word2 = 3;
    ruby->word3 = 4;
    ruby->body.text.reset(new char[6]);
    std::memcpy(ruby->body.text.get(), "かな", 6);
    ruby->body.length = 6;
    ruby->data.reset(new BYTE[16]);

    ruby->Release();
    EXPECT_EQ(ruby->word0, 0u);
    EXPECT_EQ(ruby->word1, 0u);
    EXPECT_EQ(ruby->word2, 0u);
    EXPECT_EQ(ruby->word3, 0u);
    EXPECT_EQ(ruby->body.text, nullptr);
    EXPECT_EQ(ruby->body.length, 0u);
    EXPECT_EQ(ruby->data, nullptr);
    ruby->Release();
    ruby.reset();  // the destructor releases once more

    CSimpleTextEx text;
    text.text.reset(new char[3]);
    text.length = 3;
    text.Reset();
    EXPECT_EQ(text.text, nullptr);
    EXPECT_EQ(text.length, 0u);
}

}  // namespace
