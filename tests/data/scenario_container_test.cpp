// The containers nothing in the game makes: the scenario container's reset, its blocks' two
// GlobalAlloc pieces given up once (also when the container moves them as it grows), and the
// fixed bit array's words and counters. The sanitizer build sees a piece freed twice or never.
#include <gtest/gtest.h>

#include "data/bit_switch_fixed.h"
#include "data/scenario_container.h"

namespace {

TEST(ScenarioContainer, ResetSetsTheFourWordsAndKeepsTheBlocks) {
    CScenario scenario;
    EXPECT_EQ(scenario.words[2], 0xFFFFFFFFu);
    scenario.words[0] = scenario.words[1] = scenario.words[3] = 7;
    scenario.words[2] = 3;
    scenario.blocks.emplace_back();
    scenario.Reset();
    const DWORD expected[4] = {0, 0, 0xFFFFFFFFu, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(scenario.words[i], expected[i]) << i;
    EXPECT_EQ(scenario.blocks.size(), 1u);
}

TEST(ScenarioContainer, EachBlockGivesUpItsTwoPiecesOnce) {
    CScenario scenario;
    for (DWORD i = 0; i < 20; ++i) {  // the vector moves the blocks as it grows
        CScenarioData block;
        block.first = GlobalAlloc(GPTR, 16 + i);
        block.firstSize = 16 + i;
        block.second = GlobalAlloc(GPTR, 32);
        block.secondSize = 32;
        block.counters[0] = i;
        scenario.blocks.push_back(std::move(block));
        EXPECT_EQ(block.first, nullptr);
        EXPECT_EQ(block.firstSize, 0u);
    }
    CScenarioData& last = scenario.blocks.back();
    EXPECT_EQ(last.firstSize, 35u);
    EXPECT_EQ(last.counters[0], 19u);
    last.Release();
    EXPECT_EQ(last.first, nullptr);
    EXPECT_EQ(last.second, nullptr);
    EXPECT_EQ(last.secondSize, 0u);
    EXPECT_EQ(last.counters[0], 0u);
    // The rest go with the container.
}

TEST(FixedBitSwitch, ReleaseFreesTheWordsAndZeroesTheCounters) {
    CBitSwitch bits;
    EXPECT_EQ(bits.words, nullptr);
    for (DWORD counter : bits.counters) EXPECT_EQ(counter, 0u);
    bits.words = std::make_unique<DWORD[]>(64);
    bits.words[63] = 0x80000000u;  // bit 2047
    bits.counters[0] = 64;
    bits.counters[1] = 2048;
    bits.counters[2] = 5;
    bits.Release();
    EXPECT_EQ(bits.words, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bits.counters[i], 0u) << i;
    bits.Release();  // a second release finds nothing to free
    EXPECT_EQ(bits.words, nullptr);
    // Words given again go with the array itself.
    bits.words = std::make_unique<DWORD[]>(64);
    bits.counters[0] = 64;
}

}  // namespace
