// The second place selection screen on the virtual clock: the character screen's own input and
// its figure moves, the list's keys between the rows and the buttons, rotated labels under the
// pointer, the fades at both ends, the refused masks, and pictures of the label layouts.
#include <gtest/gtest.h>

#include <cmath>

#include "adventure/adventure_work.h"
#include "place_select_fixture.h"

using AdvPart::CSelectPlaceTaskV2;
using AdvPart::TBoot_CSelectPlaceV2;

namespace {

class SecondScreen : public placetest::PlaceSelectTest {
public:
    CSelectPlaceTaskV2* Start(DWORD mask, DWORD flags, DWORD charaIn = 0) {
        CSelectPlaceTaskV2* t =
            PlaceSelectTest::Start<TBoot_CSelectPlaceV2, CSelectPlaceTaskV2>(mask, flags, charaIn);
        // The fade from black, then the screen's first step.
        for (int i = 0; i < 30 && t != nullptr && t->fadeAlpha != 0; ++i) Frame1();
        Frame1();
        return t;
    }
    // Runs out the figure moves and the picture fade.
    void Settle() {
        for (int i = 0; i < 8; ++i) Frame1(0, 100);
    }
    // A point on list row i's label (its middle, turned with the label).
    POINT LabelPoint(const CSelectPlaceTaskV2* t, LONG row, float u = 124, float v = 36) {
        const AdvPart::CSelectPlaceElement& l = t->label[row - 1];
        const float a = l.angleTo * 3.14159265f / 180.0f;
        return POINT{static_cast<LONG>(l.toX + u * std::cos(a) - v * std::sin(a)),
                     static_cast<LONG>(l.toY + u * std::sin(a) + v * std::cos(a))};
    }
    void ToList(CSelectPlaceTaskV2* t) {
        Click(t->shownChara == 1 ? 90 : 930, 90);  // the decide button
        Settle();
    }
};

TEST_F(SecondScreen, ClicksOutsideTheButtonsToggleTheCharacter) {
    CSelectPlaceTaskV2* t = Start(0x1E, 3);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->state, 1);
    EXPECT_EQ(t->frontChara, 0);
    EXPECT_FLOAT_EQ(t->figure[0].x, 512);
    EXPECT_FLOAT_EQ(t->figure[0].scale, 1.3f);
    EXPECT_FLOAT_EQ(t->figure[1].x, 762);
    Click(500, 300);
    EXPECT_EQ(t->shownChara, 2);
    // Half the move: the figures swap places in front.
    for (int i = 0; i < 30 && t->charaTime < 250; ++i) Frame1();
    EXPECT_EQ(t->frontChara, 1);
    EXPECT_LT(t->charaTime, 270u);
    EXPECT_EQ(gamestest::CompareWithReference("place_v2_toggle_half", Screen()), "");
    Settle();
    EXPECT_FLOAT_EQ(t->figure[1].x, 512);
    EXPECT_FLOAT_EQ(t->figure[1].scale, 1.4f);
    EXPECT_FLOAT_EQ(t->figure[0].x, 262);
    EXPECT_FLOAT_EQ(t->deco[1][2].alphaFrom, 1);
    EXPECT_FLOAT_EQ(t->deco[0][2].alphaFrom, 0);
    // The decide button of the second character is on the right now; the left one is nothing.
    Click(90, 90);
    Settle();
    EXPECT_EQ(t->shownChara, 1);
}

TEST_F(SecondScreen, ListKeysReachTheButtonsAndComeBack) {
    struct Case {
        DWORD flags;
        std::vector<std::pair<DWORD, DWORD>> keys;  // key, focus after it
    };
    const Case cases[] = {
        // Left from nothing: the back button; right from it: row 1 (none focused before).
        {3,
         {{0x20, 0x50001},
          {0x40, 0x40001},
          {0x10, 0x40002},
          {0x40, 0x60001},
          {0x20, 0x40002},
          {0x20, 0x50001},
          {0x40, 0x40002},
          {0x8, 0x40001},
          {0x8, 0x40003}}},
        // Without the character screen there is no back button.
        {2, {{0x20, 0}, {0x40, 0x60001}, {0x20, 0x40001}, {0x20, 0x40001}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        CSelectPlaceTaskV2* t = Start(0x0E, c.flags);
        ASSERT_NE(t, nullptr);
        if (c.flags & 1) {
            Key(0x80);
        } else {
            for (int i = 0; i < 40; ++i) Frame1();  // the pause before the list
        }
        Settle();
        ASSERT_EQ(t->state, 4);
        for (const auto& [key, focus] : c.keys) {
            Key(key);
            EXPECT_EQ(t->focusId, focus) << std::hex << key;
        }
        EndTask(slot);
        Frame1();
    }
}

TEST_F(SecondScreen, RotatedLabelsAreHitInsideTheirTurn) {
    CSelectPlaceTaskV2* t = Start(0x04, 3);  // one place: the label turned by 10 degrees
    ASSERT_NE(t, nullptr);
    ToList(t);
    ASSERT_EQ(t->state, 4);
    // Near the far top corner, inside the turned label but outside its upright box, and the
    // other way round.
    const POINT inside = LabelPoint(t, 1, 240, 4);
    const POINT outside = LabelPoint(t, 1, 240, -6);
    EXPECT_LT(inside.y, static_cast<LONG>(t->label[0].toY));
    EXPECT_GT(outside.y, static_cast<LONG>(t->label[0].toY) - 72);
    EXPECT_TRUE(AdvPart::HitSelectPlaceLabel(t, 1, inside.x, inside.y));
    EXPECT_FALSE(AdvPart::HitSelectPlaceLabel(t, 1, outside.x, outside.y));
    Point(outside.x, outside.y);
    EXPECT_EQ(t->focusRow, 0);
    Click(inside.x, inside.y);
    EXPECT_EQ(t->decidedRow, 1);
    EXPECT_TRUE(UntilEnded(40));
    EXPECT_EQ(chara, 1u);
    EXPECT_EQ(place, 2u);
}

TEST_F(SecondScreen, CharacterOnlyFadesOutAndWritesTheCharacter) {
    CSelectPlaceTaskV2* t = Start(0x1E, 1, 2);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->shownChara, 2);
    Key(0x80);
    Frame1();
    EXPECT_GT(t->fadeAlpha, 0);
    EXPECT_TRUE(UntilEnded(40));
    EXPECT_EQ(chara, 2u);
    EXPECT_EQ(place, 99u);
}

TEST_F(SecondScreen, CancelAndTheBackButtonReturnToTheCharacter) {
    CSelectPlaceTaskV2* t = Start(0x0E, 3);
    ASSERT_NE(t, nullptr);
    ToList(t);
    ASSERT_EQ(t->state, 4);
    EXPECT_EQ(t->pictureAlpha, 255);
    Frame1(0x2);
    Settle();
    EXPECT_EQ(t->state, 1);
    EXPECT_EQ(t->pictureAlpha, 0);
    EXPECT_EQ(t->labelTime, 0u);
    EXPECT_FLOAT_EQ(t->figure[0].x, 512);
    ToList(t);
    Click(70, 490);  // the back button
    Settle();
    EXPECT_EQ(t->state, 1);
    Click(500, 300);  // the character screen takes clicks again
    Settle();
    EXPECT_EQ(t->shownChara, 2);
}

TEST_F(SecondScreen, LabelLayoutsForOneToFivePlaces) {
    const DWORD masks[] = {0x02, 0x0A, 0x2A, 0x3C, 0x3E};
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        CSelectPlaceTaskV2* t = Start(masks[n - 1], 3);
        ASSERT_NE(t, nullptr);
        ToList(t);
        ASSERT_EQ(t->placeCount, n);
        EXPECT_EQ(gamestest::CompareWithReference("place_v2_labels_" + std::to_string(n), Screen()),
                  "");
        EndTask(slot);
        Frame1();
    }
}

TEST_F(SecondScreen, SixOrSevenPlacesAreRefused) {
    AdvPart::CTWork_Adventure adventure;
    for (const DWORD mask : {0x3Fu, 0x7Fu}) {
        AdvPart::TValue_SSelectPlace value;
        value.placeMask = mask;
        EXPECT_EQ(AdvPart::BootSelectPlaceV2Value(value, &adventure), E_INVALIDARG);
        EXPECT_EQ(adventure.bootObject, nullptr);
        EXPECT_EQ(adventure.busy, 0);
    }
}

}  // namespace
