// The game resource tables: key commands and the character table.
#include <gtest/gtest.h>

#include <string>

#include "app_test_support.h"
#include "core/game_res.h"
#include "platform/kernel/cp932.h"

namespace {

// The tables hold code page 932 text while the expected strings here are UTF-8, so names are
// converted before they are compared.
std::string Utf8(const char* cp932) {
    return platform::Cp932ToUtf8(cp932);
}

TEST(GameRes, KeyCommandTable) {
    struct Case {
        DWORD id;
        const char* name;
        const char* description;
    } cases[] = {
        {0x80, "決定", "決定します。"},
        {0x1, "左クリック", ""},
        {0x8, "選択 ↑", "選択カーソルを上方向に移動/上の項目を選択します。"},
        {0x1000, "早送（既読＆未読）", "押している間、次へ進めます。"},
        {0x10000, "ウインドウの表示/消去", "ウインドウ類の表示/消去を行います。"},
        {0xFFFFFFFF, "なし", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(GetKeyCommandName(c.id)), c.name) << std::hex << c.id;
        EXPECT_EQ(Utf8(GetKeyCommandDescription(c.id)), c.description) << std::hex << c.id;
    }
    // An id has to match a row as a whole: 0x3 is unknown although it contains the bit of 0x1,
    // which has a row.
    EXPECT_STREQ(GetKeyCommandName(0x3), "unknown");
    EXPECT_STREQ(GetKeyCommandDescription(0x3), "unknown");
    // Every row survives a round trip through code page 932.
    for (const KeyCommand& row : g_keyCommands) {
        std::string back;
        EXPECT_TRUE(platform::Utf8ToCp932(Utf8(row.name), &back));
        EXPECT_EQ(back, row.name);
    }
}

TEST(GameRes, CharacterTable) {
    ReportRecorder log;
    // The four colours differ, so one taken from a neighbouring row would not pass for 0x778899.
    const CharacterEntry table[] = {{"Aoi", 1, 0, 1, 0, 0x112233},
                                    {"Ren", 0, 1, 0, 0, 0x445566},
                                    {"Mio", 1, 1, 1, 0, 0x778899},
                                    {"Kai", 0, 0, 0, 0, 0xAABBCC}};
    SetCharacterTable(table, 4);
    EXPECT_EQ(FindCharacter("Kai"), 3);
    EXPECT_EQ(FindCharacter("kai"), -1);  // exact comparison
    EXPECT_EQ(FindCharacter(nullptr), -1);
    EXPECT_STREQ(GetCharacterName(1), "Ren");
    EXPECT_STREQ(GetCharacterName(4), "unknown");
    EXPECT_EQ(IsListedOnVoicePage(1), 1);
    EXPECT_EQ(GetCharacterDefaultColor(2), 0x778899u);
    EXPECT_EQ(GetCharacterCount(), 4);
    struct {
        DWORD index;
        BYTE sheet, voice, controls;
    } flags[] = {{0, 1, 0, 1}, {1, 0, 1, 0}, {2, 1, 1, 1}, {3, 0, 0, 0}};
    for (const auto& f : flags) {
        EXPECT_EQ(IsListedOnSettingsSheet(f.index), f.sheet) << f.index;
        EXPECT_EQ(IsListedOnVoicePage(f.index), f.voice) << f.index;
        EXPECT_EQ(EnablesSettingsControls(f.index), f.controls) << f.index;
    }
    // Drops what earlier lookups reported, so that the count below covers just the next two calls.
    // Index 4 is one past the table: the colour falls back to white, the flag to 0, and each call
    // reports one line.
    log.lines.clear();
    EXPECT_EQ(GetCharacterDefaultColor(4), 0xFFFFFFu);
    EXPECT_EQ(EnablesSettingsControls(4), 0);
    EXPECT_EQ(log.lines.size(), 2u);
    // The list carries no count and ends at its null entry.
    const char* aliases[] = {"A", "B", nullptr};
    EXPECT_TRUE(IsNameInList("B", aliases));
    EXPECT_FALSE(IsNameInList("C", aliases));
    // A null name must not be matched with that closing null.
    EXPECT_FALSE(IsNameInList(nullptr, aliases));
    // Takes the local table away again before it goes out of scope. Without a table the count is
    // -1, which keeps it apart from an empty one.
    SetCharacterTable(nullptr, 0);
    EXPECT_EQ(GetCharacterCount(), -1) << "no table";
}

}  // namespace
