// The voice export screen under the appendix menu: its tabs, grid and commands for both titles,
// the disabled commands, the character switch, the set flow's question and its answers, the
// save flow's chooser, the voice entry heard on the mixer, and a picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../../sound/sound_fixture.h"
#include "appendix_fixture.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/game_system_inf.h"
#include "frontend/appendix/appendix_menu.h"
#include "frontend/appendix/appendix_wss.h"
#include "frontend/voice_export.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/dsound/audio_control.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/registry.h"
#include "platform/user/headless.h"
#include "sound/sound_device.h"
#include "ui/ui_control.h"

namespace {

namespace fs = std::filesystem;
using apxtest::AppendixTest;
using apxtest::ColourCell;
using DuVUR::CItem;

constexpr DWORD kWssBackground = 0x183028;
constexpr DWORD kWssPlate = 0xD0D0C0;
// A tab's cell by its source place (the tables share places), a label by slot, a command's cell.
DWORD WssTabColour(LONG srcX, LONG srcY) {
    // Column and row of the tab's cell on the sheet each add their own step: source (221, 601)
    // gives 0x900000 and (0, 751) gives 0x800060. Since the colour depends on the place alone,
    // tables that share a cell paint it alike.
    return 0x800000u + 0x100000u * static_cast<DWORD>(srcX / 221) +
           0x000030u * static_cast<DWORD>((srcY - 601) / 75);
}
// The step is taken from the top colour byte. Slot 4 reaches 0x00A0F0, and from slot 5 on the
// unsigned subtraction wraps, giving 0xF8A0F0 in the low 24 bits, so the slots still differ.
DWORD WssLabelColour(DWORD slot) {
    return 0x20A0F0u - 0x080000u * slot;
}
// Each command and each look adds a step of its own: command 1 with look 3 gives 0x30F030 +
// 0x300000 + 0x90 = 0x60F0C0.
DWORD WssCommandColour(DWORD command, DWORD look) {
    return 0x30F030u + 0x300000u * command + 0x000030u * look;
}

// Paints a 1024 by 1024 sheet from the program's own cell tables, so a changed source rectangle
// moves its colour with it. The background takes the top left 800 by 600.
kqtools::RgbaImage WssImage(DWORD background) {
    std::vector<ColourCell> cells = {{0, 0, 800, 600, background}};
    for (const ApxButtonCells& table : kWssTabCells)
        for (DWORD s = 0; s < 3; ++s)
            cells.push_back({table[s].srcX, table[s].srcY, 221, 75,
                             WssTabColour(table[s].srcX, table[s].srcY)});
    // The slot frame is a border of 2 pixels, clear inside.
    cells.push_back({788, 638, 235, 37, kWssPlate});
    for (DWORD i = 0; i < kWssVoiceSlots; ++i) {
        const WssVoiceSlot& s = kWssVoiceSlotTable[i];
        cells.push_back({s.srcX, s.srcY, s.width, s.height, WssLabelColour(i)});
    }
    for (DWORD c = 0; c < 4; ++c)
        for (DWORD look = 0; look < 4; ++look) {
            const ApxSpritePart& p = kWssCommandTable[c].cells[look];
            cells.push_back({p.srcX, p.srcY, p.width, p.height, WssCommandColour(c, look)});
        }
    kqtools::RgbaImage img = apxtest::PaintCells(1024, 1024, 0, cells);
    // A painted cell is solid, so the hollow slot frame is written pixel by pixel afterwards. It
    // covers x 788 to 1022 and y 601 to 637, directly above the plate that starts at y 638.
    for (LONG y = 601; y < 638; ++y)
        for (LONG x = 788; x < 1023; ++x) {
            BYTE* p = &img.rgba[(static_cast<size_t>(y) * 1024 + static_cast<size_t>(x)) * 4];
            // The border is rows 601, 602, 636 and 637 and columns 788, 789, 1021 and 1022. The
            // rest gets alpha 0, which is what lets the picture test find the background inside
            // the frame of a slot without focus.
            const bool border = y < 603 || y >= 636 || x < 790 || x >= 1021;
            p[0] = p[1] = p[2] = 0x60;
            p[3] = border ? 255 : 0;
        }
    return img;
}

// What the screen asked its dialogs for, and how the test answers the question.
std::vector<WssDialogRequest> g_dialogs;
// Own copies of the texts, taken during the call, so the later checks do not depend on how long a
// request's text lives.
std::vector<std::string> g_dialogTexts;
int g_answer = 1;
// Stands in for the dialogs through the hook and returns at once. The answer is written only for a
// question.
HRESULT RecordDialog(const WssDialogRequest& r) {
    g_dialogs.push_back(r);
    g_dialogTexts.emplace_back(r.text);
    if (r.query) *r.answer = g_answer;
    return S_OK;
}

// Entries of the voice pack: only the quiz's character 1 (group 4) line 2 is a tone.
constexpr DWORD kToneEntry = 4 * 14 + 2;

// Runs the voice export screen with made-up images and sounds, a registry file and a user folder
// inside the test data, and recorded dialogs, so exports can be checked on disk.
class VoiceScreenTest : public AppendixTest {
public:
    static void SetUpTestSuite() {
        AppendixTest::SetUpTestSuite();
        platform::dialogs::headless::UseHeadless();
        ASSERT_TRUE(apxtest::WriteImages(data->Linux("gd/ApxWss.4ag"),
                                         {WssImage(kWssBackground), WssImage(0x301818)}));
        // 14 lines for each of 9 groups: groups 0 to 2 are the three characters of title 1 and
        // groups 3 to 8 the six of title 2.
        std::vector<kqtools::SoundPackMember> members(126);
        const kqtools::SoundPackMember silence =
            sound_test::PcmMember(kqtools::SilencePcm(2205, 1), 22050, 1);
        for (auto& m : members) m = silence;
        members[kToneEntry] = sound_test::ToneMember(22050, 22050, 1, 440.0);
        std::string error;
        ASSERT_TRUE(kqtools::WriteSoundPack(data->Linux("wsv.bin"), members, &error)) << error;
        fs::create_directories(data->Linux("user"));
    }
    void SetUp() override {
        AppendixTest::SetUp();
        // The program's sound device exists by the time the screen runs.
        ASSERT_TRUE(CDS2::CreateDevice(sound_test::FakeWindow()));
        SetApplicationTitleId(1);
        platform::SetRegistryFile(data->Linux("registry"));
        SetVoiceExportFolders((platform::ToProgramPath(data->Linux("user")) + "\\").c_str(),
                              data->Win().c_str());
        GetGameSystemInf()->SetAutoSelectDefault(false);
        GetGameSystemInf()->SetWssDestinationOn(false);
        GetGameSystemInf()->SetVolume(2, 255);
        g_dialogs.clear();
        g_dialogTexts.clear();
        g_answer = 1;
        // With the hook set the set flow does not stop for input; the test of the real dialogs
        // takes it off again.
        SetWssDialogHook(RecordDialog);
    }
    void TearDown() override {
        SetWssDialogHook(nullptr);
        CDS2::ReleaseDevice();
        SetVoiceExportFolders(nullptr, nullptr);
        platform::SetRegistryFile("");
        std::error_code ignored;
        // The folder is emptied and made again, so a file exported by one test cannot satisfy an
        // existence check in the next. The error code keeps a failed removal from throwing.
        fs::remove_all(data->Linux("user"), ignored);
        fs::create_directories(data->Linux("user"));
        AppendixTest::TearDown();
    }
    // The menu with the music room first; the voice screen takes its place as the menu's screen.
    void Open() {
        ASSERT_EQ(CreateAppendixMenuTask(&menu, controller.GetRoot(), 2), S_OK);
        ASSERT_EQ(CastTaskWork<CTWork_Appendix>(menu, &menuWork), S_OK);
        for (int i = 0; i < 10 && menuWork->screenTask == nullptr; ++i) Frame();
        ASSERT_NE(menuWork->screenTask, nullptr);
        // The first screen is aborted and its slot cleared before the voice screen is entered into
        // the same slot. The menu then handles the new task as its own, which the leaving test
        // relies on.
        AbortTask(menuWork->screenTask);
        menuWork->screenTask = nullptr;
        ASSERT_EQ(AppendixWssEntry(&menuWork->screenTask, menu, &menuWork->res), S_OK);
        ASSERT_EQ(CastTaskWork<CTWork_AppendixWss>(menuWork->screenTask, &wss), S_OK);
        EXPECT_EQ(wss->state, 1u);
        RunUntilState(5);
        TakeSounds();
    }
    // Stops after `limit` frames, so a flow that hangs fails the test and does not block it.
    void RunUntilState(DWORD state, int limit = 20) {
        for (int i = 0; i < limit && wss->state != state; ++i) Frame();
        ASSERT_EQ(wss->state, state);
    }
    DWORD Notify(WORD id, DWORD code) {
        CItem* child = wss->rootItem->FindChild(id);
        EXPECT_NE(child, nullptr) << id;
        DuVUR::SNotify record{code, child};
        return wss->WssItemProc(wss->rootItem, DuVUR::UIM_NOTIFY, &record);
    }
    void Decide(WORD id) { Notify(id, DuVUR::UIN_DECIDED); }
    // Where the set flow puts a file when no folder is chosen: under the user folder, in a
    // subfolder, named after the character and the line.
    fs::path DefaultFile(const char* nameUtf8, const char* lineUtf8) const {
        return fs::path(data->Linux("user")) / "システムボイス" /
               (std::string(nameUtf8) + "-" + lineUtf8 + ".wav");
    }
    // Makes the empty scheme key for one event. The set flow reports success only where this key
    // exists; without it the voice file is still written, but no "done" follows.
    void CreateSchemeKey(DWORD event) {
        CSoundSchemeRegistry r;
        char key[260];
        ASSERT_TRUE(r.MakeKeyPath(event, key, sizeof key));
        HKEY h = nullptr;
        ASSERT_EQ(
            RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, 0xF003F, nullptr, &h, nullptr),
            ERROR_SUCCESS);
        RegCloseKey(h);
    }

    CTaskInfo* menu = nullptr;
    CTWork_Appendix* menuWork = nullptr;
    CTWork_AppendixWss* wss = nullptr;
};

TEST_F(VoiceScreenTest, TabsGridAndCommandsFollowTheTitle) {
    struct Case {
        int titleId;
        DWORD characters;
        WORD firstVoice;
        LONG tabY0;
    };
    // The voices follow the tabs, whose ids start at 11: three tabs put the first voice at 11 + 3
    // = 14, six at 11 + 6 = 17. With 14 voices the ids end before 28 and 31.
    const Case cases[] = {{1, 3, 14, 126}, {2, 6, 17, 62}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titleId);
        SetApplicationTitleId(c.titleId);
        Open();
        EXPECT_EQ(wss->characterCount, c.characters);
        EXPECT_EQ(CTWork_AppendixWss::WssFirstVoiceId(), c.firstVoice);
        EXPECT_EQ(CTWork_AppendixWss::WssVoiceIdEnd(), c.firstVoice + 14);
        for (DWORD k = 0; k < c.characters; ++k) {
            CItem* tab = wss->rootItem->FindChild(static_cast<WORD>(11 + k));
            ASSERT_NE(tab, nullptr);
            EXPECT_EQ(tab->GetX(), 22);
            EXPECT_EQ(tab->GetY(), c.tabY0 + 75 * static_cast<LONG>(k));
            // Tabs lead into the grid from both sides: left to the last voice, right to the first.
            EXPECT_EQ(tab->GetLink(DuVUR::kNavLeft), c.firstVoice + 13u);
            EXPECT_EQ(tab->GetLink(DuVUR::kNavRight), c.firstVoice);
        }
        EXPECT_EQ(wss->characters[0].cells, kWssTabCells[c.titleId == 1 ? 0 : 3]);
        CItem* last = wss->rootItem->FindChild(static_cast<WORD>(c.firstVoice + 13));
        ASSERT_NE(last, nullptr);
        // Slot 13 is in column 1 and row 6, since the voices fill two columns row by row: x is 271
        // + 268 = 539 and y is 119 + 48 * 6 = 407.
        EXPECT_EQ(last->GetX(), 271 + 268);
        EXPECT_EQ(last->GetY(), 119 + 48 * 6);
        struct Links {
            WORD slot;
            DWORD up, down, left, right;
        };
        const WORD f = c.firstVoice;
        // Up and down step by one row, which is two ids; left and right stay in the row until they
        // reach its edge. Slot 12 goes up to slot 10 and right to slot 13, but left to tab 11, the
        // selected character.
        const Links links[] = {
            {0, 9, WORD(f + 2), 11, WORD(f + 1)},  // up wraps to the set command, left to the tab
            {1, 9, WORD(f + 3), WORD(f), 11},      // right wraps to the tab
            {12, WORD(f + 10), 1, 11, WORD(f + 13)},  // down wraps below the screen
        };
        for (const Links& l : links) {
            SCOPED_TRACE(l.slot);
            CItem* item = wss->rootItem->FindChild(static_cast<WORD>(f + l.slot));
            EXPECT_EQ(item->GetLink(DuVUR::kNavUp), l.up);
            EXPECT_EQ(item->GetLink(DuVUR::kNavDown), l.down);
            EXPECT_EQ(item->GetLink(DuVUR::kNavLeft), l.left);
            EXPECT_EQ(item->GetLink(DuVUR::kNavRight), l.right);
        }
        EXPECT_EQ(wss->rootItem->FindChild(0)->GetLink(DuVUR::kNavUp), f + 13u);
        EXPECT_EQ(wss->rootItem->FindChild(0)->GetLink(DuVUR::kNavDown), f);
        for (WORD id = 7; id <= 10; ++id) {
            CItem* command = wss->rootItem->FindChild(id);
            ASSERT_NE(command, nullptr);
            EXPECT_EQ(command->GetX(), kWssCommandTable[id - 7].x);
        }
        EXPECT_EQ(wss->items.CurrentScreen(), static_cast<DWORD>(APPENDIX_SCREEN_FOURTH));
        // The menu is ended and a frame run before the next title opens, as each case builds its
        // own menu.
        EndTask(menu);
        Frame();
        menu = nullptr;
        wss = nullptr;
    }
}

TEST_F(VoiceScreenTest, CommandsAreDisabledWhenTheyCannotActAndTheSwitchWraps) {
    Open();
    EXPECT_EQ(wss->commands[1].disabled, 1) << "stop: nothing plays";
    EXPECT_EQ(wss->commands[2].disabled, 0) << "slot 0 has an event";

    // Slot 3 has no event: set is disabled, and deciding it only plays the cursor sound.
    Decide(14 + 3);
    EXPECT_EQ(wss->commands[2].disabled, 1);
    TakeSounds();
    Decide(9);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{0});
    EXPECT_EQ(wss->state, 5u);
    // A disabled command still takes the focus state; what it does not do is leave state 5 or
    // disable the root.
    EXPECT_EQ(wss->commands[2].state, 1u);
    EXPECT_FALSE(wss->rootItem->IsDisabled());
    Decide(8);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{0}) << "stop with nothing playing";

    // Switching left from the first character selects the last; right wraps back.
    struct Switch {
        DWORD held;
        DWORD selected;
    };
    // 0x400 goes left and 0x800 right through three characters: from 0 left to 2, right to 0,
    // right to 1, left to 0. The empty frame inside the loop releases the key, so two presses of
    // 0x800 in a row both count.
    const Switch switches[] = {{0x400, 2}, {0x800, 0}, {0x800, 1}, {0x400, 0}};
    for (const Switch& s : switches) {
        Frame(s.held);
        EXPECT_EQ(TakeSounds(), std::vector<LONG>{1});
        EXPECT_EQ(wss->selectedCharacter, s.selected);
        EXPECT_EQ(wss->state, 6u);
        EXPECT_TRUE(wss->rootItem->IsDisabled());
        Frame();
        EXPECT_EQ(wss->state, 5u);
        EXPECT_FALSE(wss->rootItem->IsDisabled());
        // The leftmost voices link back to the tab of the selected character, so a switch has to
        // renew that link: 11 + 2 = 13 after the first step.
        EXPECT_EQ(wss->rootItem->FindChild(14)->GetLink(DuVUR::kNavLeft), 11u + s.selected);
    }
    // A tab: the selected one only sounds, another is chosen.
    Decide(11);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{0});
    EXPECT_EQ(wss->state, 5u);
    Decide(13);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{1});
    EXPECT_EQ(wss->selectedCharacter, 2u);
    EXPECT_EQ(wss->state, 6u);
}

TEST_F(VoiceScreenTest, SettingAsksFirstAndReportsDoneOnlyAfterSuccess) {
    Open();
    CreateSchemeKey(3);  // slot 4: 「アプリケーション起動」, event 3
    struct Case {
        bool autoSelect;
        int answer;
        bool keyExists;
        DWORD style;
        bool done;
    };
    // The default choice adds 0x20 to the question's style. Only the answer decides whether the
    // file is written; "done" also needs the scheme key.
    const Case cases[] = {
        {false, 1, true, 0x101, true},
        {true, 1, true, 0x121, true},
        {false, 0, true, 0x101, false},   // "no": nothing is written
        {false, 1, false, 0x101, false},  // no scheme key: the file is written, no "done"
    };
    const fs::path file = DefaultFile("先生", "「アプリケーション起動」");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style * 10 + static_cast<DWORD>(c.answer) * 2 + (c.keyExists ? 1 : 0));
        GetGameSystemInf()->SetAutoSelectDefault(c.autoSelect);
        if (!c.keyExists) platform::SetRegistryFile(data->Linux("registry-empty"));
        std::error_code ignored;
        // Removed first, so that finding the file later shows that this case wrote it.
        fs::remove(file, ignored);
        g_dialogs.clear();
        g_dialogTexts.clear();
        g_answer = c.answer;
        // Deciding a voice selects its slot, and command 9, set, then acts on that slot.
        Decide(14 + 4);
        Decide(9);
        EXPECT_EQ(wss->state, 7u);
        EXPECT_TRUE(wss->rootItem->IsDisabled()) << "a second decision cannot start a second flow";
        RunUntilState(5);
        ASSERT_GE(g_dialogs.size(), 1u);
        EXPECT_TRUE(g_dialogs[0].query);
        EXPECT_EQ(g_dialogTexts[0], KQ_CP932("ＷＳＳを設定します。\nよろしいですか？"));
        EXPECT_STREQ(g_dialogs[0].yes, KQ_CP932("はい"));
        EXPECT_STREQ(g_dialogs[0].no, KQ_CP932("いいえ"));
        EXPECT_EQ(g_dialogs[0].style, c.style);
        EXPECT_EQ(g_dialogs[0].confirmKind, 0u);
        ASSERT_EQ(g_dialogs.size(), c.done ? 2u : 1u);
        if (c.done) {
            EXPECT_FALSE(g_dialogs[1].query);
            EXPECT_EQ(g_dialogTexts[1], KQ_CP932("設定完了"));
            EXPECT_EQ(g_dialogs[1].confirmKind, 20u);
        }
        EXPECT_EQ(fs::exists(file), c.answer != 0);
        EXPECT_FALSE(wss->rootItem->IsDisabled());
        // Back to the first registry file after every case, so the checks after the loop read the
        // one in which the successful cases wrote.
        platform::SetRegistryFile(data->Linux("registry"));
    }
    char path[260];
    ASSERT_TRUE(MakeVoiceFilePath(path, sizeof path, 0, 2));
    CSoundSchemeRegistry r;
    char key[260];
    ASSERT_TRUE(r.MakeKeyPath(3, key, sizeof key));
    HKEY h = r.OpenKey(key);
    ASSERT_NE(h, nullptr);
    char value[300] = {};
    DWORD size = sizeof value;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExA(h, "", nullptr, &type, reinterpret_cast<BYTE*>(value), &size),
              ERROR_SUCCESS);
    RegCloseKey(h);
    EXPECT_STREQ(value, path);
}

TEST_F(VoiceScreenTest, WithTheFolderSettingTheChooserReplacesTheQuestion) {
    namespace folders = platform::dialogs::headless;
    // With a destination folder asked for, the question is left out: choosing a folder already
    // serves as consent, and cancelling ends the flow with the user folder still empty.
    GetGameSystemInf()->SetWssDestinationOn(true);
    Open();
    CreateSchemeKey(0);
    // Cancelling the chooser installs nothing and shows nothing.
    folders::QueueFolderAnswer(false, "");
    Decide(9);
    RunUntilState(5);
    EXPECT_TRUE(g_dialogs.empty());
    EXPECT_TRUE(platform::user::headless::TakeAskedBoxes().empty());
    EXPECT_TRUE(fs::is_empty(data->Linux("user")));

    // A chosen folder: the file lands there, the scheme names it, then "done".
    fs::create_directories(data->Linux("user/chosen"));
    folders::QueueFolderAnswer(true, platform::ToProgramPath(data->Linux("user/chosen")));
    Decide(9);
    RunUntilState(5);
    ASSERT_EQ(g_dialogs.size(), 1u);
    EXPECT_EQ(g_dialogTexts[0], KQ_CP932("設定完了"));
    // The file lies directly in the chosen folder, without the subfolder used for the default
    // place.
    EXPECT_TRUE(fs::exists(fs::path(data->Linux("user/chosen")) / "先生-「ウィンドウズ起動」.wav"));

    // The save command: the chooser, the file, no question and no message; the cursor comes
    // back to the command.
    GetGameSystemInf()->SetAutoSelectDefault(true);
    g_dialogs.clear();
    Decide(14 + 5);  // 「目覚まし」
    folders::QueueFolderAnswer(true, platform::ToProgramPath(data->Linux("user/chosen")));
    wss->commands[3].item->SetFocus(false);
    // Drops the earlier sounds, so that the list below holds only the one from the save command.
    TakeSounds();
    Decide(10);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{1});
    EXPECT_EQ(wss->state, 11u);
    RunUntilState(5);
    EXPECT_TRUE(g_dialogs.empty());
    EXPECT_EQ(g_UiControl.GetFocus(), wss->commands[3].item);
    EXPECT_TRUE(fs::exists(fs::path(data->Linux("user/chosen")) / "先生-「目覚まし」.wav"));
}

// True when the last 50 ms the mixer played are not silent.
bool Heard() {
    Sleep(50);
    const std::uint64_t frames = platform::dsound::CaptureFrames();
    // A twentieth of the rate is 50 ms of frames, matching the sleep above; at 44100 Hz that would
    // be 2205.
    const std::uint32_t count = platform::dsound::CaptureFormat().rate / 20;
    // Both counts are unsigned, so without this test the subtraction below would wrap when less
    // than 50 ms has been captured.
    if (frames < count) return false;
    std::vector<std::int16_t> samples;
    if (!platform::dsound::CaptureRead16(frames - count, count, &samples)) return false;
    for (std::int16_t s : samples)
        if (std::abs(static_cast<int>(s)) > 1000) return true;
    return false;
}

TEST_F(VoiceScreenTest, TheVoiceOfTheCharactersGroupPlaysAndStops) {
    ASSERT_TRUE(StartSoundDevice(sound_test::FakeWindow()));
    SetApplicationTitleId(2);  // the quiz: groups from 3
    Open();
    Frame(0x800);
    Frame();
    ASSERT_EQ(wss->selectedCharacter, 1u);
    Decide(17 + 4);  // slot 4: line 2
    EXPECT_EQ(wss->VoicePackEntry(), kToneEntry);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_TRUE(Heard());
    EXPECT_EQ(wss->commands[1].disabled, 0) << "stop is there while a voice plays";
    TakeSounds();
    Decide(8);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{1});
    // The stop takes the decision sound at once, but the command's disabled flag is read after
    // another frame has run.
    Frame();
    EXPECT_EQ(wss->commands[1].disabled, 1);
    EXPECT_FALSE(Heard());

    // The same line of the first character (group 3) is silent.
    Frame(0x400);
    Frame();
    Decide(17 + 4);
    // Entry 3 * 14 + 2 = 44 is silence. This separates the two groups: the tone above was heard
    // because of the character and not just because of the line.
    EXPECT_EQ(wss->VoicePackEntry(), 3u * 14 + 2);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_FALSE(Heard());
    // The menu and its voice screen are ended, with a frame to let them go, before the sound
    // device they use is stopped.
    EndTask(menu);
    Frame();
    StopSoundDevice();
}

// The dialogs themselves: the question suspends the screen until its "yes" is clicked, then the
// export runs and the one-button message follows; the screen takes input again once it closes.
TEST_F(VoiceScreenTest, TheRealDialogsSuspendTheScreenUntilAnswered) {
    SetWssDialogHook(nullptr);
    const bool asked = GetGameSystemInf()->IsConfirmEnabled(0);
    // The question is tied to confirm setting 0, so it is switched on here whatever it was before;
    // the old value is put back at the end.
    ASSERT_TRUE(GetGameSystemInf()->SetConfirmEnabled(0, true));
    Open();
    CreateSchemeKey(0);
    Decide(9);
    CItem* question = nullptr;
    for (int i = 0; i < 30 && question == nullptr; ++i) {
        Frame();
        question = g_UiControl.GetRootItem()->FindChild(120);
    }
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(wss->state, 9u) << "waits under the question";
    // Twenty frames without input show that the state is held by the open question and does not
    // just pass slowly.
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_EQ(wss->state, 9u);
    const fs::path file = DefaultFile("先生", "「ウィンドウズ起動」");
    EXPECT_FALSE(fs::exists(file));
    CItem* yes = question->FindChild(0);
    ASSERT_NE(yes, nullptr);
    ClickAt(yes->GetX() + 5, yes->GetY() + 5);
    for (int i = 0; i < 30 && wss->state == 9; ++i) Frame();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(wss->state, 10u) << "waits under the message";
    CItem* message = nullptr;
    for (int i = 0; i < 30 && message == nullptr; ++i) {
        Frame();
        // The message uses the same id 120 as the question did, so it is looked up afresh once
        // state 10 is reached.
        message = g_UiControl.GetRootItem()->FindChild(120);
    }
    ASSERT_NE(message, nullptr);
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_EQ(wss->state, 10u);
    // One frame of 0x80 closes the message, and the higher limit leaves room for it to go before
    // state 5 returns.
    Frame(0x80);
    RunUntilState(5, 40);
    EXPECT_FALSE(wss->rootItem->IsDisabled());
    GetGameSystemInf()->SetConfirmEnabled(0, asked);
}

TEST_F(VoiceScreenTest, LeavingAsksForTheCrossFadeAndBack) {
    Open();
    Frame(0x100);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{2});
    EXPECT_EQ(wss->state, 14u);
    Frame();
    EXPECT_NE(menuWork->fadeTask, nullptr);
    // The fade comes first, and only some frames later does the menu change its step, so up to
    // four frames are allowed for it.
    for (int i = 0; i < 4 && menu->GetStep() != &AppendixMenuLeave; ++i) Frame();
    EXPECT_EQ(menu->GetStep(), &AppendixMenuLeave);
}

TEST_F(VoiceScreenTest, Picture) {
    GetGameSystemInf()->SetAutoSelectDefault(true);
    Open();
    // Selecting slot 3 disables set, while stop is disabled because nothing plays, so the picture
    // shows two disabled commands beside an ordinary one.
    Decide(14 + 3);  // slot 3: no event, so set is drawn disabled
    Frame();
    const kqtest::Image screen = Screen();
    EXPECT_EQ(screen.at(700, 560) & 0xFFFFFFu, kWssBackground);
    EXPECT_EQ(screen.at(22 + 100, 126 + 30) & 0xFFFFFFu, WssTabColour(0, 751))
        << "selected: state 2";
    // The second tab is not selected and shows the cell at source (221, 601), colour 0x900000,
    // where the selected first tab shows 0x800060.
    EXPECT_EQ(screen.at(22 + 100, 201 + 30) & 0xFFFFFFu, WssTabColour(221, 601));
    EXPECT_EQ(screen.at(271 + 15 + 5, 119 + 5 + 5) & 0xFFFFFFu, WssLabelColour(0));
    // Selecting slot 3 through Decide does not move the focus, which the default choice put on
    // slot 0, so the plate lies under slot 0.
    EXPECT_EQ(screen.at(271 + 200, 119 + 30) & 0xFFFFFFu, kWssPlate) << "slot 0 has the focus";
    EXPECT_EQ(screen.at(271 + 268 + 200, 119 + 30) & 0xFFFFFFu, kWssBackground)
        << "frame clear inside";
    // Look 3 is the disabled cell, expected here for stop and below for set; the first command
    // shows look 0.
    EXPECT_EQ(screen.at(518 + 10, 474 + 10) & 0xFFFFFFu, WssCommandColour(1, 3))
        << "stop: nothing plays";
    EXPECT_EQ(screen.at(604 + 10, 474 + 10) & 0xFFFFFFu, WssCommandColour(2, 3)) << "set: slot 3";
    EXPECT_EQ(screen.at(427 + 10, 474 + 10) & 0xFFFFFFu, WssCommandColour(0, 0));
    EXPECT_EQ(dlgtest::CompareWithReference("voice_screen", screen, 3, "appendix"), "");
}

}  // namespace
