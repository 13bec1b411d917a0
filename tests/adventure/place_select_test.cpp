// The first place selection screen on the virtual clock: its record, the character screen and
// the list by pointer and by keys, cancel, the runs without one of the two screens, the pulses,
// and pictures of the character screen, the list and the shader pass.
#include <gtest/gtest.h>

#include "place_select_fixture.h"

using AdvPart::CSelectPlaceTask;
using AdvPart::TBoot_CSelectPlace;

namespace {

class FirstScreen : public placetest::PlaceSelectTest {
public:
    CSelectPlaceTask* Start(DWORD mask, DWORD flags, DWORD charaIn = 0) {
        return PlaceSelectTest::Start<TBoot_CSelectPlace, CSelectPlaceTask>(mask, flags, charaIn);
    }
    // The centre of list row i (1-based).
    LONG RowY(const CSelectPlaceTask* t, LONG i) { return t->listTop - 9 + (i - 1) * 68 + 30; }
};

TEST_F(FirstScreen, RecordFromTheArguments) {
    struct Case {
        const char* what;
        DWORD mask, flags, charaIn;
        LONG count, top, shown;
        DWORD flagsAfter;
        std::vector<LONG> places;
    };
    const Case cases[] = {
        {"no place offered", 0x01, 3, 0, 0, 276, 1, 3, {}},
        {"seven places, bit 0 ignored", 0xFF, 7, 0, 7, 38, 1, 3, {0, 1, 2, 3, 4, 5, 6}},
        {"places 2, 5, 7", 0xA4, 1, 2, 3, 174, 2, 1, {1, 4, 6}},
        {"flags 2 kept", 0x02, 2, 0, 1, 242, 1, 2, {0}},
        {"flags 0 become both", 0x02, 0, 0, 1, 242, 1, 3, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DWORD charaCell = c.charaIn;
        TBoot_CSelectPlace boot;
        boot.value = {&charaCell, nullptr, 0, c.mask >> 1, c.flags};
        CTaskInfo* task = nullptr;
        ASSERT_EQ(boot.CreatePartTask(&task), S_OK);
        auto* t = static_cast<CSelectPlaceTask*>(task);
        EXPECT_EQ(t->placeCount, c.count);
        EXPECT_EQ(t->listTop, c.top);
        EXPECT_EQ(t->shownChara, c.shown);
        EXPECT_EQ(t->flags, c.flagsAfter);
        EXPECT_EQ(std::vector<LONG>(t->placeList, t->placeList + t->placeCount), c.places);
        ReleaseTask(task, __FILE__, __LINE__);
    }
}

TEST_F(FirstScreen, PointerRunChoosesCharacterAndPlace) {
    CSelectPlaceTask* t = Start(0x1E, 3);  // places 1..4
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->state, 2);
    // Where the switch button and the picture overlap, the switch button has the pointer.
    Point(100, 450);
    EXPECT_EQ(t->focusId, 0x20000u);
    EXPECT_EQ(t->switchFocused, 1);
    EXPECT_EQ(t->charaFocused, 0);
    Click(100, 450);
    EXPECT_EQ(t->shownChara, 2);
    EXPECT_EQ(t->state, 2);
    Point(300, 200);
    EXPECT_EQ(t->focusId, 0x30000u);
    EXPECT_EQ(t->switchFocused, 0);
    Click(300, 200);
    Frame1();
    EXPECT_EQ(t->decidedChara, 2);
    EXPECT_EQ(t->state, 4);
    EXPECT_EQ(t->caption.row1Cells, 2u);
    // Row 3 (place 3) under the pointer, then chosen.
    Point(550, RowY(t, 3));
    EXPECT_EQ(t->focusRow, 3);
    Frame1(0x1);  // chosen in this frame; the screen ends in the next
    EXPECT_EQ(t->decidedRow, 3);
    EXPECT_TRUE(UntilEnded(5));
    EXPECT_EQ(chara, 2u);
    EXPECT_EQ(place, 3u);
    // Enter, choose; enter, enter, choose... and the cancel sound never.
    EXPECT_EQ(sounds, (std::vector<LONG>{0, 1, 0, 1, 0, 1}));
}

TEST_F(FirstScreen, KeyboardStartsOnTheSwitchAndWrapsTheList) {
    g_MouseMode = 0;
    CSelectPlaceTask* t = Start(0x0E, 3);  // places 1..3
    ASSERT_NE(t, nullptr);
    Frame1();
    EXPECT_EQ(t->focusId, 0x20001u);
    EXPECT_EQ(t->switchFocused, 1);
    EXPECT_EQ(sounds, (std::vector<LONG>{0}));
    Key(0x40);
    EXPECT_EQ(t->focusId, 0x30001u);
    EXPECT_EQ(t->charaFocused, 1);
    Key(0x80);
    Frame1();
    ASSERT_EQ(t->state, 4);
    EXPECT_EQ(t->decidedChara, 1);
    struct Move {
        DWORD key;
        LONG row;
    };
    // Up first from nothing: the last row; then wrap-around both ways.
    for (const Move& m : {Move{0x8, 3}, Move{0x10, 1}, Move{0x10, 2}, Move{0x8, 1}, Move{0x8, 3}}) {
        Key(m.key);
        EXPECT_EQ(t->focusRow, m.row) << m.key;
    }
    Key(0x80);
    EXPECT_TRUE(UntilEnded(5));
    EXPECT_EQ(chara, 1u);
    EXPECT_EQ(place, 3u);
}

TEST_F(FirstScreen, CancelOnTheListReturnsToTheCharacter) {
    // With no place offered the list is empty; cancel is the only way out of it.
    for (const DWORD mask : {0x01u, 0x06u}) {
        SCOPED_TRACE(mask);
        CSelectPlaceTask* t = Start(mask, 3, 2);
        ASSERT_NE(t, nullptr);
        Click(300, 200);
        Frame1();
        ASSERT_EQ(t->state, 4);
        sounds.clear();
        Frame1(0x2);
        Frame1();
        EXPECT_EQ(t->state, 2);
        EXPECT_EQ(t->decidedChara, 0);
        EXPECT_EQ(t->shownChara, 2);
        EXPECT_EQ(sounds.front(), 2);
        EndTask(slot);
        Frame1();
    }
}

// Back from the list by keys the focus is on the switch button, so that the next decide shows the
// other character rather than choosing the same one again.
TEST_F(FirstScreen, CancelOnTheListByKeysFocusesTheSwitch) {
    g_MouseMode = 0;
    CSelectPlaceTask* t = Start(0x0E, 3);  // places 1..3
    ASSERT_NE(t, nullptr);
    Frame1();
    Key(0x40);  // the picture
    Key(0x80);  // chosen
    Frame1();
    ASSERT_EQ(t->state, 4);
    ASSERT_EQ(t->decidedChara, 1);
    Key(0x100);  // cancel
    EXPECT_EQ(t->state, 2);
    EXPECT_EQ(t->focusId, 0x20001u);
    Key(0x80);
    EXPECT_EQ(t->state, 2) << "the decide switched, it did not choose";
    EXPECT_EQ(t->shownChara, 2);
    EXPECT_EQ(t->decidedChara, 0);
    EndTask(slot);
    Frame1();
}

TEST_F(FirstScreen, RunsWithoutOneOfTheTwoScreens) {
    // Character screen only: the place variable keeps its value.
    CSelectPlaceTask* t = Start(0x1E, 1);
    ASSERT_NE(t, nullptr);
    Click(300, 200);
    EXPECT_TRUE(UntilEnded(5));
    EXPECT_EQ(chara, 1u);
    EXPECT_EQ(place, 99u);

    // List only: the incoming character (or 1) is the decided one and cancel does nothing.
    for (const DWORD in : {0u, 2u}) {
        t = Start(0x06, 2, in);
        ASSERT_NE(t, nullptr);
        Frame1();
        EXPECT_EQ(t->state, 4);
        EXPECT_EQ(t->decidedChara, in == 0 ? 1 : 2);
        Frame1(0x2);
        Frame1();
        EXPECT_EQ(t->state, 4);
        Click(550, RowY(t, 2));
        EXPECT_TRUE(UntilEnded(5));
        EXPECT_EQ(chara, in == 0 ? 1u : 2u);
        EXPECT_EQ(place, 2u);
    }

    // List only with nothing to offer: over at once, the place left alone.
    ASSERT_NE(Start(0x01, 2, 2), nullptr);
    EXPECT_TRUE(UntilEnded(3));
    EXPECT_EQ(chara, 2u);
    EXPECT_EQ(place, 99u);
}

TEST_F(FirstScreen, CursorAndGlowPulses) {
    CSelectPlaceTask* t = Start(0x02, 3);
    ASSERT_NE(t, nullptr);
    // The pulses start in the frame the screen shows; 1000 ms later both are at their peak.
    for (int i = 0; i < 10; ++i) Frame1(0, 100);
    EXPECT_NEAR(1.0f + t->cursorArc.Get(), 1.2f, 1e-4);
    EXPECT_EQ(t->glowAlpha, 128);
    for (int i = 0; i < 5; ++i) Frame1(0, 100);
    EXPECT_EQ(t->glowAlpha, 64);
    EXPECT_NEAR(t->cursorArc.Get(), 0.15f, 1e-4);
    for (int i = 0; i < 5; ++i) Frame1(0, 100);
    EXPECT_EQ(t->glowAlpha, 0);
    EXPECT_NEAR(t->cursorArc.Get(), 0.0f, 1e-4);
}

TEST_F(FirstScreen, Pictures) {
    CSelectPlaceTask* t = Start(0x1E, 3);
    ASSERT_NE(t, nullptr);
    Point(300, 200);  // the picture lit by the glow
    for (int i = 0; i < 5; ++i) Frame1(0, 100);
    EXPECT_EQ(gamestest::CompareWithReference("place_chara_screen", Screen()), "");

    Click(300, 200);
    Point(550, RowY(t, 2));
    t->decidedRow = 4;  // how a chosen row looks beside the focused one
    Frame1();
    EXPECT_EQ(gamestest::CompareWithReference("place_list", Screen()), "");

    // The shader pass changes the background; without it the same frame shows it plain.
    const kqtest::Image with = Screen();
    IDirect3DPixelShader9* shader = t->shader;
    t->shader = nullptr;
    Frame1();
    const kqtest::Image without = Screen();
    t->shader = shader;
    EXPECT_NE(with.at(20, 20), without.at(20, 20));
    // The preview is drawn without it.
    EXPECT_EQ(gamestest::CompareWithReference("place_list_no_shader", without), "");
    EXPECT_EQ(with.Crop(720, 60, 250, 280).pixels, without.Crop(720, 60, 250, 280).pixels);
}

TEST_F(FirstScreen, CommandThatDoesNothing) {
    BYTE continueNow = 7;
    EXPECT_EQ(AdvPart::SelectPlace(nullptr, nullptr, &continueNow), S_OK);
    EXPECT_EQ(continueNow, 7);
}

}  // namespace
