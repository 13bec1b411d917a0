// The application configuration: which files are read and which refused (with the box the
// player sees), what reaches the character table and the settings' defaults, and the temporary
// save slot.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "adventure/game_globals.h"
#include "core/game_res.h"
#include "core/path_utils.h"
#include "data/application_title.h"
#include "data/cd3_reader.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/save_container.h"
#include "formats/app_config_writer.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/path_map.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"
#include "save/config_voice_plates.h"
#include "support/report_recorder.h"
#include "support/test_folder.h"
#include "support/test_folders.h"

namespace {

namespace hu = platform::user::headless;
using kqtools::AppCharacterDesc;
using kqtools::AppConfigDesc;

// Puts both plates on the same 40-high row: row 2 gives {0, 80, 120, 32} and {120, 80, 60, 32}, in
// the order x1, y1, x2, y2. The second plate's x1 equals the first's width, so a swapped or
// wrongly indexed plate shows up in the checks.
AppCharacterDesc Character(const char* name, DWORD row, DWORD color) {
    AppCharacterDesc c;
    c.name = name;
    c.plate = {0, row * 40, 120, 32};
    c.plate2 = {120, row * 40, 60, 32};
    c.color = color;
    return c;
}

// The default character takes row 0, so the listed ones sit one row below their index: index 2 is
// on row 3, with y1 = 120. Cases change a fresh copy of this valid description.
AppConfigDesc ThreeCharacters() {
    AppConfigDesc d;
    d.defaultCharacter = Character(KQ_CP932("？？？"), 0, 0xFFFFFF);
    d.characters = {Character(KQ_CP932("先生"), 1, 0xFFFFFF),
                    Character(KQ_CP932("灯"), 2, 0x80C0FF), Character(KQ_CP932("湊"), 3, 0xFFC080)};
    return d;
}

class GameGlobals : public ::testing::Test {
protected:
    void SetUp() override {
        hu::UseHeadless();
        // Boxes are expected here, so the handler does nothing and each test checks them through
        // TakeAskedBoxes. That call also empties the list, which is why its result is dropped at
        // the start and the end of a test.
        hu::OnUnexpectedBox([](const hu::AskedBox&) {});
        hu::TakeAskedBoxes();
    }
    void TearDown() override {
        // The configuration and character table are global; without this the next test would start
        // with the characters of this one.
        FreeGameGlobals();
        hu::TakeAskedBoxes();
    }
    // Reads the bytes as the program reads the file; the boxes shown are kept in boxes.
    HRESULT Read(const std::vector<BYTE>& bytes) {
        CCdReader3Factor reader;
        EXPECT_EQ(reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
        const HRESULT hr = ReadApplicationConfig(&reader);
        // Replaces the boxes of the previous call, so a count of 1 after a refused file means one
        // box for that file alone.
        boxes = hu::TakeAskedBoxes();
        return hr;
    }
    std::vector<hu::AskedBox> boxes;
    ReportRecorder log;
};

TEST_F(GameGlobals, ConfigurationFilesAreAcceptedOrRefusedWithTheirBox) {
    const std::string format = KQ_CP932("「Application.Config」の書式（%s）が不正です。");
    auto formatText = [&](const char* field) {
        std::string t = format;
        // Swaps the two characters "%s" for the field's name. Searching bytes is sound in CP932:
        // '%' is 0x25, below the range of second bytes, so it cannot match inside a double-byte
        // character.
        t.replace(t.find("%s"), 2, field);
        return t;
    };
    // Each case spoils one thing in a valid description. The damage functions capture nothing and
    // so fit a plain function pointer; the box is a std::string because formatText builds it at
    // run time.
    struct Case {
        const char* name;
        void (*damage)(AppConfigDesc*);
        std::string box;  // "" when accepted
    } const cases[] = {
        {"63-character scenario entry", [](AppConfigDesc* d) { d->scenario.assign(63, 's'); }, ""},
        {"64-character scenario entry", [](AppConfigDesc* d) { d->scenario.assign(64, 's'); },
         KQ_CP932("「Application.Config」の書式（シナリオ・エントリ）が不正です。")},
        {"no characters", [](AppConfigDesc* d) { d->characters.clear(); }, ""},
        {"one index entry", [](AppConfigDesc* d) { d->entryCount = 1; },
         formatText(KQ_CP932("Ａ"))},
        {"three index entries", [](AppConfigDesc* d) { d->entryCount = 3; },
         formatText(KQ_CP932("Ａ"))},
        {"entries not N x 38 apart", [](AppConfigDesc* d) { d->entrySpan = 3 * 38 + 1; },
         formatText(KQ_CP932("Ｂ"))},
        {"count above the entries", [](AppConfigDesc* d) { d->countWord = 4; },
         formatText(KQ_CP932("Ｂ"))},
        // 0x80000003 x 38 wraps to 3 x 38 in 32 bits.
        {"count that wraps N x 38", [](AppConfigDesc* d) { d->countWord = 0x80000003u; },
         formatText(KQ_CP932("Ｂ"))},
        {"count beyond the data",
         [](AppConfigDesc* d) {
             // The span is raised along with the count, so N x 38 still matches and only the size
             // of the data is left to refuse the file. With the count alone this would repeat the
             // case "count above the entries".
             d->countWord = 100000;
             d->entrySpan = 100000 * 38;
         },
         formatText(KQ_CP932("Ｂ"))},
        {"name length 31", [](AppConfigDesc* d) { d->characters.back().name.assign(31, 'n'); }, ""},
        {"name length 32", [](AppConfigDesc* d) { d->characters.back().name.assign(32, 'n'); },
         formatText(KQ_CP932("名前"))},
        {"name length past the data", [](AppConfigDesc* d) { d->lastNameLength = 20; },
         formatText(KQ_CP932("名前"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that damages do not add up.
        AppConfigDesc d = ThreeCharacters();
        c.damage(&d);
        const HRESULT hr = Read(kqtools::BuildAppConfig(d));
        if (c.box.empty()) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_TRUE(boxes.empty());
            ASSERT_NE(GetApplicationConfig(), nullptr);
            EXPECT_STREQ(GetApplicationConfig()->scenarioEntry, d.scenario.c_str());
            // For the case without characters this expects 0, an accepted but empty table, which
            // differs from the -1 reported after FreeGameGlobals.
            EXPECT_EQ(GetCharacterCount(), static_cast<int>(d.characters.size()));
            ASSERT_NE(GetDefaultAppCharacter(), nullptr);
            EXPECT_STREQ(GetDefaultAppCharacter()->record->name, KQ_CP932("？？？"));
            // With no characters, size() - 1 would wrap to a huge index. Otherwise the last name
            // is compared, the one that the 31-byte case changes.
            if (!d.characters.empty()) {
                EXPECT_EQ(
                    std::string(GetCharacterName(static_cast<DWORD>(d.characters.size() - 1))),
                    d.characters.back().name);
            }
        } else {
            EXPECT_EQ(hr, E_BAD_RECORD);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.box);
            EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
            EXPECT_EQ(GetApplicationConfig(), nullptr);  // nothing of the refused file is kept
        }
        // An accepted file must not stay loaded, or the null check of a refused case after it
        // could be looking at this case's configuration.
        FreeGameGlobals();
    }
}

TEST_F(GameGlobals, TheCharactersAndDefaultsReachCoreAndTheSettings) {
    AppConfigDesc d = ThreeCharacters();
    // The percentages are picked for their rounding to the 0 to 255 scale, checked further down;
    // 50, 33, 1 and 99 do not convert evenly.
    d.volumePercent = {100, 50, 0, 33, 1, 99, 80};
    d.defaultWords = {1500, 7};
    // 0x15 is binary 10101: bit 0 is on and bit 1 off, which the two IsSoundBit checks at the end
    // rely on.
    d.soundSwitches = 0x15;
    d.titleBgm = 9;
    d.voiceRowsPerPage = 5;
    // The first byte reads back through the settings sheet and the second through the voice page.
    // The 2 must come back as 1, so the flag is normalised and not passed on as stored.
    d.characters[1].flags = {0, 2, 1};
    ASSERT_EQ(Read(kqtools::BuildAppConfig(d)), S_OK);

    const SApplicationConfig* cfg = GetApplicationConfig();
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(cfg->titleBgm, 9u);
    EXPECT_EQ(cfg->voiceRowsPerPage, 5u);
    EXPECT_EQ(cfg->defaultWords[1], 7u);

    // The character table in core, with the names in their slots.
    ASSERT_EQ(GetCharacterCount(), 3);
    EXPECT_STREQ(GetCharacterName(1), KQ_CP932("灯"));
    EXPECT_EQ(IsListedOnSettingsSheet(1), 0);
    EXPECT_EQ(IsListedOnVoicePage(1), 1);  // any non-zero byte is on
    EXPECT_EQ(GetCharacterDefaultColor(1), 0x80C0FFu);

    // The two name plates: the second begins 4 right of the first's width.
    const SAppCharacter* minato = GetAppCharacter(2);
    ASSERT_NE(minato, nullptr);
    EXPECT_EQ(minato->plate.x1, 0);
    EXPECT_EQ(minato->plate.y1, 120);
    EXPECT_EQ(minato->plate.x2, 120);
    EXPECT_EQ(minato->plate.y2, 32);
    // x0 is worked out, 120 + 4 = 124, while x1 keeps the 120 from the file. The two must not be
    // mixed up.
    EXPECT_EQ(minato->plate2.x0, 124);
    EXPECT_EQ(minato->plate2.x1, 120);
    EXPECT_EQ(minato->plate2.x2, 60);
    // Three characters have the indices 0 to 2; the first index past the end gives null.
    EXPECT_EQ(GetAppCharacter(3), nullptr);

    // The configuration screen's voice page gets its rows and the plates, two per character.
    const SConfigVoicePlates& page = GetConfigVoicePlates();
    EXPECT_EQ(page.rowsPerPage, 5u);
    // Character i owns plates 2i and 2i + 1, so the third character's pair is at 4 and 5. The
    // default character's pair is kept apart in defaultPlates.
    ASSERT_EQ(page.plates.size(), 6u);
    EXPECT_EQ(page.plates[4].y1, 120);
    EXPECT_EQ(page.plates[5].x0, 124);
    EXPECT_EQ(page.defaultPlates[0].y1, 0);
    EXPECT_EQ(page.defaultPlates[1].x1, 120);

    // The settings' arrays are sized, and their defaults come from the file.
    EXPECT_EQ(GetGameSystemInf()->GetCharacterCount(), 3);
    // A new settings object has no values of its own yet, so what it holds after ResetToDefaults
    // comes from the configuration just read. Its arrays are allocated first, from the character
    // count.
    CGameSystemInf fresh;
    ASSERT_EQ(fresh.AllocCharacterArrays(), S_OK);
    fresh.ResetToDefaults(0, 0);
    // The fraction is cut off, not rounded: 50 gives 127.5 and is stored as 127, 99 gives 252.45
    // and is stored as 252.
    const LONG stored[7] = {255, 127, 0, 84, 2, 252, 204};  // percent x 255 / 100
    for (DWORD bank = 0; bank < 7; ++bank) EXPECT_EQ(fresh.GetVolume(bank), stored[bank]) << bank;
    EXPECT_EQ(fresh.GetDuckFadeTime(), 1500u);
    EXPECT_TRUE(fresh.IsSoundBit(0));
    EXPECT_FALSE(fresh.IsSoundBit(1));

    FreeGameGlobals();
    // Freeing must also undo what was handed to the voice page and the settings, not just the
    // configuration itself.
    EXPECT_TRUE(GetConfigVoicePlates().plates.empty());
    EXPECT_EQ(GetCharacterCount(), -1);
    EXPECT_EQ(GetGameSystemInf()->GetCharacterCount(), -1);
}

TEST_F(GameGlobals, TheDemoPackHoldsTheConfigurationAndAMissingFileIsTold) {
    // The data folder is global to the test program, so the old one is kept and put back below.
    const std::string saved = GetDataFolder();
    SetDataFolder((platform::ToProgramPath(kqtest::ProgramFolder() + "/data") + "\\").c_str());
    EXPECT_EQ(LoadApplicationConfig(), S_OK);
    EXPECT_TRUE(hu::TakeAskedBoxes().empty());
    ASSERT_EQ(GetCharacterCount(), 3);
    EXPECT_STREQ(GetCharacterName(0), KQ_CP932("先生"));
    EXPECT_STREQ(GetApplicationConfig()->scenarioEntry, "main");
    EXPECT_EQ(GetApplicationConfig()->titleBgm, 1u);
    // Dropped before the second load, so that the null check at the end shows that the failed load
    // left nothing behind.
    FreeGameGlobals();

    TestFolder empty;
    SetDataFolder((platform::ToProgramPath(empty.path()) + "\\").c_str());
    EXPECT_EQ(LoadApplicationConfig(), E_FILE_NOT_FOUND);
    // Restored before the ASSERT on the box count, which leaves the test at once when it fails.
    SetDataFolder(saved.c_str());
    const std::vector<hu::AskedBox> asked = hu::TakeAskedBoxes();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, KQ_CP932("「Application.Config」が見つかりませんでした。"));
    EXPECT_EQ(GetApplicationConfig(), nullptr);
}

TEST_F(GameGlobals, TheTextFormWritesWhatTheReaderReadsAndRefusesBadLines) {
    // The escaped names are UTF-8, yet the checks compare with CP932, so the conversion is part of
    // this round trip. Numbers may be decimal or hexadecimal: 0x10 is read back as 16.
    const std::string text =
        "scenario start  # a comment\n"
        "volumes 1 2 3 4 5 6 7\n"
        "title-bgm 0x10\n"
        "default 1 2 3 4 5 6 7 8 1 0 1 0x123456 \xE5\x90\x8D\xE7\x84\xA1\xE3\x81\x97\n"
        "character 0 40 120 32 120 40 60 32 1 1 1 0xFFC080 \xE6\xB9\x8A\n";
    AppConfigDesc d;
    std::string error;
    ASSERT_TRUE(kqtools::ParseAppConfigText(text, &d, &error)) << error;
    ASSERT_EQ(Read(kqtools::BuildAppConfig(d)), S_OK);
    EXPECT_STREQ(GetApplicationConfig()->scenarioEntry, "start");
    EXPECT_EQ(GetApplicationConfig()->titleBgm, 16u);
    EXPECT_EQ(GetApplicationConfig()->volumePercent[6], 7u);
    EXPECT_STREQ(GetDefaultAppCharacter()->record->name, KQ_CP932("名無し"));
    EXPECT_STREQ(GetCharacterName(0), KQ_CP932("湊"));
    EXPECT_EQ(GetCharacterDefaultColor(0), 0xFFC080u);

    // Apart from the first, each text has a valid start of its default line, so the refusal can
    // only come from the mistake named beside it. 70000 exceeds the 16-bit limit of 65535, and the
    // 32-byte name is one above the longest the file reader accepts.
    const char* const bad[] = {
        "scenario s\n",                                                        // no default entry
        "default 1 2 3 4 5 6 7 8 1 1 1 0 d\nvolumes 1 2 3\n",                  // too few volumes
        "default 1 2 3 4 5 6 7 8 1 1 1 0 d\nwords 70000 0\n",                  // not 16 bits
        "default 1 2 3 4 5 6 7 8 1 1 1 0\n",                                   // no name
        "default 1 2 3 4 5 6 7 8 1 1 1 0 d\nspeed 3\n",                        // unknown item
        "default 1 2 3 4 5 6 7 8 1 1 1 0 dddddddddddddddddddddddddddddddd\n",  // 32 bytes
    };
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        EXPECT_FALSE(kqtools::ParseAppConfigText(b, &d, &error));
        EXPECT_FALSE(error.empty());
        // Emptied so that a message from this text cannot satisfy the check for the next one.
        error.clear();
    }
}

TEST_F(GameGlobals, DeleteTemporarySaveRemovesOnlySlot700) {
    TestFolder folder;
    SetSaveFileLocations((folder.Program() + "\\").c_str(), nullptr, nullptr);
    SetSlotFilePatterns("t-a-%04u.bin", "t-q-%04u.bin");
    ASSERT_EQ(SetApplicationTitleId(APPLICATION_TITLE_ADVENTURE), S_OK);
    // Near misses for slot 700, whose name by the first pattern is t-a-0700.bin: shifted digits,
    // the neighbouring slot, and the same number under the other pattern.
    for (const char* name : {"t-a-0700.bin", "t-a-0070.bin", "t-a-0701.bin", "t-q-0700.bin"})
        TestFolder::WriteText(folder / name, "x");
    EXPECT_EQ(DeleteTemporarySave(), S_OK);
    EXPECT_FALSE(std::filesystem::exists(folder / "t-a-0700.bin"));
    for (const char* name : {"t-a-0070.bin", "t-a-0701.bin", "t-q-0700.bin"})
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    // A file that is already gone counts as success, so callers may delete without checking first.
    EXPECT_EQ(DeleteTemporarySave(), S_OK);  // absent now
    SetApplicationTitleId(0);
}

}  // namespace
