// A writer of slots killed at any moment leaves every slot and companion whole: each file then
// passes its digest check and holds either its content before or its content after the save
// that was under way.
#include <algorithm>
#include <chrono>
#include <random>

#include "slot_fixture.h"
#include "support/kill_moment.h"

namespace slot_test {
namespace {

constexpr DWORD kSlots[] = {1, 2, 3, 3000, 3001, 3002, 3003};

// Two contents that differ in the header, the thumbnails and the scene chunk.
void UseContent(int which, CSSurface* small, CSSurface* large) {
    GetSlotHeader()->SetComment(which == 0 ? "content zero" : "content one");
    g_scene.bytes.assign(static_cast<size_t>(3000 + which * 1000), static_cast<BYTE>(0x30 + which));
    small->FillColor(which == 0 ? 0x00FF00 : 0x0000FF, 0xFF);
    large->FillColor(which == 0 ? 0x808080 : 0x102030, 0xFF);
}

// S_OK, or the first failure (the writes after it are not tried).
HRESULT SaveAll(CSSurface* small, CSSurface* large) {
    HRESULT hr = WriteSlot(3000, small, large);
    for (DWORD n : {1u, 2u, 3u}) {
        if (SUCCEEDED(hr)) hr = WriteSlot(n, small, large);
        if (SUCCEEDED(hr)) hr = SaveCompanions(n);
    }
    return hr;
}

// Two hundred kills in four runs of fifty, each with a seed of its own: CTest runs each as a test
// of its own (a shard), so that none comes near the time limit on a loaded machine.
class SlotCrashSafety : public SlotTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(SlotCrashSafety, AKilledWriterLeavesTheOldOrTheNewSlot) {
    platform::ClockUseVirtual(5000);  // the save time stays put
    MakeThumbs();
    // Per content, the bytes of the player's slots (which name their companions' files) and of
    // the progress save and its copies.
    std::vector<BYTE> contents[2][2];
    auto kindOf = [](DWORD n) { return n <= SLOT_LAST_COMPANION_OWNER ? 0 : 1; };
    const auto started = std::chrono::steady_clock::now();
    for (int which : {1, 0}) {
        UseContent(which, &small, &large);
        ASSERT_EQ(SaveAll(&small, &large), S_OK);
        contents[which][0] = Bytes(FileOf(1));
        contents[which][1] = Bytes(FileOf(3000));
        for (DWORD n : kSlots) ASSERT_EQ(Bytes(FileOf(n)), contents[which][kindOf(n)]) << n;
    }
    ASSERT_NE(contents[0][0], contents[1][0]);
    ASSERT_NE(contents[0][1], contents[1][1]);
    // Past the finished rounds, a kill falls within the next round, however fast this build writes.
    const auto round = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - started) /
                       2;
    const useconds_t window = static_cast<useconds_t>(std::max<long long>(round.count(), 5000));
    std::mt19937 rng(GetParam());
    int seen[2] = {};
    for (int kill = 0; kill < 50; ++kill) {
        ASSERT_TRUE(save_test::KillWriterAtSomeMoment(
            [&](int which) {
                UseContent(which, &small, &large);
                SaveAll(&small, &large);
            },
            rng, window));
        for (DWORD n : kSlots) {
            const std::vector<BYTE> b = Bytes(FileOf(n));
            ASSERT_TRUE(b == contents[0][kindOf(n)] || b == contents[1][kindOf(n)])
                << "slot " << n << " after kill " << kill;
            ASSERT_EQ(VerifySlotFile(ProgramFileOf(n).c_str()), S_OK) << "slot " << n;
            ++seen[b == contents[1][kindOf(n)]];
        }
    }
    // The kills fell on both contents.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    platform::ClockUseReal();
}

INSTANTIATE_TEST_SUITE_P(Seeds, SlotCrashSafety, ::testing::Values(7735u, 7736u, 7737u, 7738u));

}  // namespace
}  // namespace slot_test
