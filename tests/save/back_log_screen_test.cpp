// The back log on the headless device over a known picture, with a history built through
// AddTextHistory: where it opens, paging, the entries' items, key moves between entries, choosing
// an entry, the wheel, the colours, closing, and reference pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../dialogs/dialog_fixture.h"
#include "../sound/sound_fixture.h"
#include "../support/report_recorder.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "formats/back_log_layout_writer.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "platform/kernel/path_map.h"
#include "save/back_log.h"
#include "save/back_log_layout.h"
#include "save/back_log_screen.h"
#include "save/text_record.h"
#include "sound/character_voice.h"
#include "sound/sound_command.h"
#include "sound/sound_kinds.h"
#include "sound/sound_manager.h"
#include "sound/sound_stack.h"
#include "sound/voice_ducking.h"
#include "support/save_fixture.h"
#include "ui/ui_control.h"

namespace {

// Pad buttons for the page commands and the history command, beyond the fixture's.
constexpr int kPageLeftPad = 40, kPageRightPad = 41, kHistoryPad = 42;

// Packs the texts the way AddTextHistory reads them here: a four-byte length, lowest byte first,
// then the characters with no terminator. "E0L0" becomes 04 00 00 00 followed by its four
// characters, and an empty list gives an empty buffer.
std::vector<BYTE> Strings(const std::vector<std::string>& texts) {
    std::vector<BYTE> out;
    for (const std::string& t : texts) {
        const DWORD n = static_cast<DWORD>(t.size());
        for (int s = 0; s < 32; s += 8) out.push_back(static_cast<BYTE>(n >> s));
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

class BackLog : public dlgtest::DialogTest {
public:
    // Puts the layout and the picture into the data folder before the lists are loaded, then
    // empties the history and the global save so that no test sees another's lines or heard
    // voices. The scene picture comes last, since its root task is the one the back log has to
    // give way to again.
    void SetUp() override {
        DialogTest::SetUp();
        // The assignments go into the global g_Input, which outlives each fixture object, so this
        // flag lets only the first SetUp of the run add them.
        static bool assigned = false;
        if (!assigned) {
            g_Input.AddAssignment(0x400, 1, kPageLeftPad);
            g_Input.AddAssignment(0x800, 1, kPageRightPad);
            g_Input.AddAssignment(0x8000, 1, kHistoryPad);
            assigned = true;
        }
        const std::string wnd = platform::MapPath(DataFolder()) + "/wnd/";
        std::string error;
        ASSERT_TRUE(kqtools::WriteBackLogLayout(wnd + "BackLog.rcinfo.cd3",
                                                kqtools::DemoBackLogLayout(), &error))
            << error;
        ASSERT_TRUE(kqtools::WriteBackLogPicture(wnd + "Log.4ag", &error)) << error;
        ASSERT_EQ(LoadBackLogLists(), S_OK);
        save_test::UseCharacters(20);
        // The arrays are allocated once the characters are set up, then reset, and TearDown
        // releases them again for the next test.
        ASSERT_EQ(GetGlobalSaveData()->AllocGlobalArrays(), 0);
        GetGlobalSaveData()->Reset();
        ClearTextHistory();
        ASSERT_EQ(GetTextRecord()->SetCapacity(200), S_OK);
        CGameSystemInf* inf = GetGameSystemInf();
        inf->SetWheelClosesHistory(false);
        inf->SetVoiceOn(true);

        // A failed ASSERT leaves only the function it stands in, so this wrapper is what stops
        // SetUp when the helper fails.
        ASSERT_NO_FATAL_FAILURE(ShowScenePicture(0x406080u, 0x806040u, false));
        // Kept so that the closing test can tell that this very task is the root again.
        gameRoot_ = controller.GetRoot();
        Frame();
    }
    // Clears the wheel source and the held pad buttons first, because both would otherwise act on
    // the next test. The back log's picture and lists go after the base class has ended the dialog
    // run that used them.
    void TearDown() override {
        g_UiControlHook.SetWheelSource(nullptr, nullptr);
        for (int b : {kPageLeftPad, kPageRightPad, kHistoryPad}) pad.held[b] = false;
        DialogTest::TearDown();
        ReleaseBackLogImage();
        FreeBackLogLists();
        GetGlobalSaveData()->ReleaseGlobalArrays();
    }

    // count entries of `lines` lines each (every entry but the first adds its separator); voice
    // v + entry number when v is not 0.
    void AddShapes(const std::vector<int>& lines) {
        // Each entry is added by a call of its own, so all of them start their texts with "E0".
        // The tests that use this look at line numbers, not at texts.
        for (int n : lines) AddEntries(1, n);
    }
    // Adds entries that all have the same number of lines. With voice 300007 and a count of 2, the
    // entries get 300007 and 300008. With 0 each stays silent, because the entry number is added
    // only to a voice that is not 0.
    void AddEntries(int count, int lines, LONG voice = 0) {
        for (int e = 0; e < count; ++e) {
            std::vector<std::string> texts;
            for (int l = 0; l < lines; ++l)
                texts.push_back("E" + std::to_string(e) + "L" + std::to_string(l));
            const std::vector<BYTE> s = Strings(texts);
            ASSERT_EQ(AddTextHistory(s.data(), static_cast<DWORD>(lines),
                                     voice != 0 ? voice + e : 0, 0, -1, -1, 0, nullptr, 0, 0),
                      S_OK);
        }
    }
    // Finds the screen's work through its root item and gives null while no back log exists. The
    // pointer belongs to one opening, so a test must fetch it again after closing and reopening.
    CTWork_Record* Work() {
        DuVUR::CItem* root = g_UiControl.GetRootItem()->FindChild(1100);
        return root != nullptr ? root->GetUserPointer<CTWork_Record>() : nullptr;
    }
    void Open(BYTE noAutoFocus = 0) {
        ASSERT_EQ(OpenBackLog(nullptr, noAutoFocus), S_OK);
        WaitOpen();
    }
    // Runs frames until the screen reaches its main step, at most 40, so a screen that never opens
    // fails the test and does not hang it. The recorder collects the reports made meanwhile and
    // adds them to the failure text.
    void WaitOpen() {
        ReportRecorder reports;
        for (int i = 0;
             i < 40 && (Work() == nullptr || Work()->GetStepIndex() != CTWork_Record::kMainStep);
             ++i)
            Frame();
        ASSERT_NE(Work(), nullptr) << Lines(reports);
        ASSERT_EQ(Work()->GetStepIndex(), CTWork_Record::kMainStep);
    }
    // Joins the recorded reports, one to a line, for use in a failure message.
    static std::string Lines(const ReportRecorder& r) {
        std::string out;
        for (const std::string& line : r.lines) out += line + "\n";
        return out;
    }
    // One frame with a pad button held, then one released.
    void Press(int padButton) {
        pad.held[padButton] = true;
        Frame();
        pad.held[padButton] = false;
        Frame();
    }
    // The frame without bits ends the key press, so that two calls with the same key are two
    // moves.
    void Key(DWORD bits) {
        Frame(bits);
        Frame();
    }
    DuVUR::CItem* Focus() const { return g_UiControl.GetFocus(); }
    // Reads the colour from the first character of field k, which stands for the whole line. A
    // field without characters gives 0xFFFFFFFF, so a missing line does not pass as a black one.
    DWORD FieldColour(DWORD k) {
        const auto& chars = Work()->GetField(k)->Chars();
        if (chars.empty()) return 0xFFFFFFFFu;
        SCharAttrAndColour a{};
        chars[0]->GetAttributes(&a);
        return a.defaultColour;
    }
    const SBackLogLayout& L() const { return GetBackLogLayout(); }

    CTaskInfo* gameRoot_ = nullptr;
};

// The number of lines counts the separators. The last case has 3 + 9 * 2 = 21 text lines and 9
// separators, 30 in all, so the last full page of 14 starts at 30 - 14 = 16. The middle case has
// exactly 14 and still needs no scroll bar.
TEST_F(BackLog, OpensOnTheNewestLinesAndPagesBack) {
    struct Case {
        const char* name;
        std::vector<int> entries;  // lines of each entry; a separator between entries
        DWORD top;
        bool barEnabled;
    } const cases[] = {
        {"10 lines", {2, 1, 1, 1, 1}, 0, false},
        {"14 lines", {2, 1, 1, 1, 1, 1, 1}, 0, false},
        {"30 lines", {3, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearTextHistory();
        AddShapes(c.entries);
        Open();
        CTWork_Record* w = Work();
        EXPECT_EQ(w->GetTop(), c.top);
        EXPECT_EQ(!w->GetScrollBarItem()->IsDisabled(), c.barEnabled);
        const DWORD count = GetTextRecord()->GetCount();
        // Field k holds the shown line whose index modulo 14 is k; the others hold none.
        LONG expected[BACK_LOG_ROWS];
        for (LONG& e : expected) e = -1;
        for (DWORD i = c.top; i < std::min<DWORD>(c.top + BACK_LOG_ROWS, count); ++i)
            expected[i % BACK_LOG_ROWS] = static_cast<LONG>(i);
        for (DWORD k = 0; k < BACK_LOG_ROWS; ++k) EXPECT_EQ(w->GetRowCache(k), expected[k]) << k;
        // A page is 14 lines. From 16 the first step back gives 2, the second would give -12 and
        // stops at 0, and a page forward from there gives 14, still short of the last top of 16.
        if (c.top == 16) {
            Press(kPageLeftPad);
            EXPECT_EQ(w->GetTop(), 2u);
            Press(kPageLeftPad);
            EXPECT_EQ(w->GetTop(), 0u);
            Press(kPageRightPad);
            EXPECT_EQ(w->GetTop(), 14u);
        }
        w->Close();
        // The screen fades out over several frames. It must be gone before the next case clears
        // the history and opens a new one.
        for (int i = 0; i < 30 && Work() != nullptr; ++i) Frame();
        ASSERT_EQ(Work(), nullptr);
    }
}

TEST_F(BackLog, AnEntryItemCoversItsLinesAndTheNextStartsAfterTheSeparator) {
    AddEntries(1, 3);
    AddEntries(1, 1);
    Open();
    CTWork_Record* w = Work();
    const LONG m = L().V(BL_ITEM_MARGIN), pitch = L().V(BL_ROW_PITCH);
    const auto& first = w->GetEntry(0);
    EXPECT_EQ(first.first, 0);
    EXPECT_EQ(first.item->GetY(), L().V(BL_ROWS_Y) - m);
    EXPECT_EQ(first.item->GetHeight(), L().V(BL_ROW_H) + 2 * pitch + 2 * m);
    EXPECT_EQ(first.item->GetWidth(), L().V(BL_ITEM_W) + 2 * m);
    const auto& second = w->GetEntry(1);
    EXPECT_EQ(second.first, 4) << "line 3 is the separator";
    EXPECT_EQ(second.item->GetY(), L().V(BL_ROWS_Y) + 4 * pitch - m);
    EXPECT_EQ(second.item->GetHeight(), L().V(BL_ROW_H) + 2 * m);
    // There are as many entry items as rows, since each row could start an entry. The ones left
    // over carry -1 and are disabled, so that the focus cannot land on them.
    for (DWORD k = 2; k < BACK_LOG_ROWS; ++k) {
        EXPECT_EQ(w->GetEntry(k).first, -1);
        EXPECT_TRUE(w->GetEntry(k).item->IsDisabled());
    }
    // Up from the close button leads to item 1, the last entry on the screen. The link has to
    // follow the entries as they change.
    EXPECT_EQ(w->GetCloseItem()->GetLink(DuVUR::kNavUp), 1u);
}

// Covers both outcomes of the down key on the last entry in view, which depend on whether the
// history goes on below it.
TEST_F(BackLog, DownOnTheLastVisibleEntry) {
    // Everything visible: down goes to the close button.
    AddEntries(3, 1);
    GetGameSystemInf()->SetAutoSelectDefault(true);
    Open();
    CTWork_Record* w = Work();
    EXPECT_EQ(Focus(), w->GetEntry(2).item) << "the newest entry takes the focus";
    Key(DuVUR::kUiUp);
    EXPECT_EQ(Focus(), w->GetEntry(1).item);
    Key(DuVUR::kUiDown);
    Key(DuVUR::kUiDown);
    EXPECT_EQ(Focus(), w->GetCloseItem());
    w->Close();
    for (int i = 0; i < 30 && Work() != nullptr; ++i) Frame();

    // More lines follow: the view moves by one line and the last entry keeps the focus.
    ClearTextHistory();
    AddShapes({3, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    Open();
    w = Work();
    Press(kPageLeftPad);
    Press(kPageLeftPad);
    ASSERT_EQ(w->GetTop(), 0u);
    ASSERT_NE(Focus(), nullptr);
    // The focused item's id is the index of its entry slot. Going through the id keeps the check
    // valid when scrolling hands the entries to other slots.
    EXPECT_EQ(w->GetEntry(Focus()->GetId()).first, 0) << "paging back focuses the first entry";
    ASSERT_EQ(w->GetEntry(4).first, 13) << "entries at 0, 4, 7, 10, 13";
    // Puts the focus on the entry that is cut off at the bottom edge, where the next down key has
    // to scroll.
    ASSERT_TRUE(g_UiControl.SetFocus(w->GetEntry(4).item, false));
    Key(DuVUR::kUiDown);
    EXPECT_EQ(w->GetTop(), 1u);
    ASSERT_NE(Focus(), nullptr);
    EXPECT_EQ(w->GetEntry(Focus()->GetId()).first, 13) << "the entry at 13 is the last";
    Key(DuVUR::kUiDown);
    Key(DuVUR::kUiDown);
    EXPECT_EQ(w->GetTop(), 3u);
    EXPECT_EQ(w->GetEntry(Focus()->GetId()).first, 16);
}

TEST_F(BackLog, ChoosingAnEntryQueuesItsVoiceAndPlaysItWhenNoVoicePlays) {
    AddEntries(2, 1, 300007);  // voices 300007 and 300008: character 3
    AddEntries(1, 1);          // no voice
    GetGameSystemInf()->SetAutoSelectDefault(true);
    Open();
    CTWork_Record* w = Work();
    ASSERT_EQ(Focus(), w->GetEntry(2).item);
    EXPECT_FALSE(GetGlobalSaveData()->IsCharacterHeard(3));

    Key(DuVUR::kUiDecide);
    // The serial is remembered for the silent entry too, so it tells which entry was chosen and
    // not whether anything played.
    EXPECT_EQ(w->GetReplayedSerial(), static_cast<LONG>(GetTextRecord()->GetLine(4)->GetSerial()));
    EXPECT_FALSE(GetGlobalSaveData()->IsCharacterHeard(3))
        << "an entry without voice plays nothing";
    Key(DuVUR::kUiUp);
    ASSERT_EQ(Focus(), w->GetEntry(1).item);
    // Chosen during the UI update, played by the screen's step of the same frame: no voice
    // plays here, so nothing waits.
    Frame(DuVUR::kUiDecide);
    EXPECT_EQ(w->GetReplayedSerial(), static_cast<LONG>(GetTextRecord()->GetLine(2)->GetSerial()));
    EXPECT_EQ(w->GetPendingVoice(), 0);
    EXPECT_TRUE(GetGlobalSaveData()->IsCharacterHeard(3));
    Frame();
}

// The same with the sound device on the null back end and two half-second voices of character 0.
class BackLogVoice : public BackLog {
public:
    // The base SetUp comes first because it provides the data folder and the controller used
    // below. If it failed, only that function was left, so the check is needed to stop here as
    // well.
    void SetUp() override {
        BackLog::SetUp();
        if (HasFatalFailure()) return;
        platform::dsound::SetBackendChoice(platform::dsound::Backend::Auto);
        SetSoundDiscFolder("");
        const DWORD percent[7] = {100, 100, 100, 100, 40, 100, 100};
        SetSettingsConfigDefaults(0x3F, percent, 1000);
        ASSERT_EQ(GetGameSystemInf()->AllocCharacterArrays(), S_OK);
        // The defaults are restored after the base class has set its options, so a test sets what
        // it needs, such as the automatic focus, in its own body.
        GetGameSystemInf()->ResetToDefaults(0, 0);
        ASSERT_TRUE(StartSoundDevice(sound_test::FakeWindow()));
        // Set as soon as the device runs and before the steps that may still fail, so that
        // TearDown stops the device even after a SetUp that was only half done.
        soundStarted_ = true;
        ASSERT_EQ(g_SndManager.Initialize(&controller, true), S_OK);
        ASSERT_TRUE(AdvSound::RegisterSoundKinds(&g_SndManager));
        ASSERT_TRUE(AdvSound::RegisterSoundBanks(&g_SndManager));
        ASSERT_EQ(InitVoiceDucking(), S_OK);
        ASSERT_EQ(g_SoundStack.Initialize(&g_SndManager), S_OK);
        // Each member has 22050 samples at 44100 a second, which is half a second. That is longer
        // than the 300 ms fade, so the first voice is ended by the fade and not by running out.
        const std::vector<std::uint8_t> pack =
            kqtools::BuildSoundPack({sound_test::ToneMember(22050, 44100, 2, 660),
                                     sound_test::ToneMember(22050, 44100, 2, 440)});
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before any voice is asked for.
        std::ofstream(platform::MapPath(DataFolder()) + "/BV0000", std::ios::binary)
            .write(reinterpret_cast<const char*>(pack.data()),
                   static_cast<std::streamsize>(pack.size()));
    }
    // Takes the sound down from the top: the stack, the manager, then the device. The character
    // arrays go after the device has stopped, and the base class comes last because its data
    // folder and controller were in use until then.
    void TearDown() override {
        if (soundStarted_) {
            g_SoundStack.Clear();
            g_SndManager.Reset();
            g_SndManager.Initialize(nullptr, false);
            StopSoundDevice();
            GetGameSystemInf()->ReleaseCharacterArrays();
        }
        BackLog::TearDown();
    }
    bool soundStarted_ = false;
};

// Follows a choice made while another voice sounds: it is first held as pending, the playing voice
// fades, and only then does the chosen one start and count as heard.
TEST_F(BackLogVoice, AChosenVoiceWaitsUntilThePlayingOneHasFadedOut) {
    AddEntries(2, 1, 1);  // voices 1 and 2 of character 0
    GetGameSystemInf()->SetAutoSelectDefault(true);
    Open();
    CTWork_Record* w = Work();
    ASSERT_EQ(PlayCharacterVoice(1), S_OK);
    Frame();
    ASSERT_TRUE(IsVoiceNumberPlaying(1));

    // The newest entry has the focus and carries voice 2, while voice 1 is playing, so the two can
    // be told apart.
    ASSERT_EQ(Focus(), w->GetEntry(1).item);
    Frame(DuVUR::kUiDecide);
    EXPECT_EQ(w->GetPendingVoice(), 2);
    EXPECT_EQ(GetSoundStatus(1, AdvSound::kKindVoice), kSoundStatusFading);
    // The fade takes #61 ms; the chosen voice starts only once nothing plays.
    const DWORD fadeMs = L().values[BL_VOICE_FADE_MS];
    // Time is counted at 16 ms a frame and starts at 16 because the deciding frame has already
    // passed. The loop ends 40 ms before the 300 ms are over, at the last value below 260, which
    // is 256. The margin leaves the exact frame of the change open.
    DWORD waited = 16;
    for (; waited < fadeMs - 40; waited += 16) {
        Frame();
        ASSERT_EQ(w->GetPendingVoice(), 2) << waited;
        ASSERT_FALSE(IsVoiceNumberPlaying(2)) << waited;
    }
    // Allows up to 20 more frames for the end of the fade and stops as soon as nothing is pending.
    for (int i = 0; i < 20 && w->GetPendingVoice() != 0; ++i) Frame();
    EXPECT_EQ(w->GetPendingVoice(), 0);
    EXPECT_FALSE(IsVoiceNumberPlaying(1));
    EXPECT_TRUE(IsVoiceNumberPlaying(2));
    EXPECT_TRUE(GetGlobalSaveData()->IsCharacterHeard(0));
}

// At the top of 16 the last line is already in view, so a turn towards the player cannot scroll.
// What it does then depends on the setting, and both values are tried with the same history.
TEST_F(BackLog, TheWheelTowardsThePlayerAtTheBottomClosesOnlyWhenSet) {
    for (bool closes : {false, true}) {
        SCOPED_TRACE(closes ? "closes" : "stays");
        ClearTextHistory();
        AddShapes({3, 2, 2, 2, 2, 2, 2, 2, 2, 2});
        GetGameSystemInf()->SetWheelClosesHistory(closes);
        Open();
        CTWork_Record* w = Work();
        // The source reports a turn for each frame that reads it, so it is removed after a single
        // frame to make one turn of three lines.
        g_UiControlHook.SetWheelSource([] { return LONG{-1}; }, [] { return DWORD{3}; });
        Frame();
        g_UiControlHook.SetWheelSource(nullptr, nullptr);
        EXPECT_EQ(w->GetTop(), 16u);
        if (!closes) {
            EXPECT_EQ(w->GetStepIndex(), CTWork_Record::kMainStep);
            // Away from the player the wheel scrolls back.
            g_UiControlHook.SetWheelSource([] { return LONG{1}; }, [] { return DWORD{3}; });
            Frame();
            g_UiControlHook.SetWheelSource(nullptr, nullptr);
            // Three lines back from 16.
            EXPECT_EQ(w->GetTop(), 13u);
            w->Close();
        } else {
            EXPECT_TRUE(w->IsClosing());
        }
        for (int i = 0; i < 30 && Work() != nullptr; ++i) Frame();
        ASSERT_EQ(Work(), nullptr);
    }
}

TEST_F(BackLog, EntryColoursFollowVoiceAndHighlight) {
    AddEntries(1, 1, 100001);
    AddEntries(1, 1);
    Open(1);
    CTWork_Record* w = Work();
    EXPECT_EQ(Focus(), nullptr) << "no automatic focus";
    const DWORD plain = L().values[BL_PLAIN_COLOUR], voiced = L().values[BL_VOICE_COLOUR],
                lit = L().values[BL_VOICE_HIGHLIGHT_COLOUR];
    EXPECT_EQ(FieldColour(0), voiced);
    EXPECT_EQ(FieldColour(2), plain);
    ASSERT_TRUE(g_UiControl.SetFocus(w->GetEntry(0).item, false));
    EXPECT_EQ(FieldColour(0), lit);
    ASSERT_TRUE(g_UiControl.SetFocus(w->GetEntry(1).item, false));
    EXPECT_EQ(FieldColour(0), voiced);
    EXPECT_EQ(FieldColour(2), plain) << "entries without voice keep their colour";
    // The highlight serial follows the focus to the silent entry as well, although its colour
    // stays the same.
    EXPECT_EQ(w->GetHighlightSerial(), static_cast<LONG>(GetTextRecord()->GetLine(2)->GetSerial()));
}

TEST_F(BackLog, ClosingFadesOutAndTheGameResumes) {
    AddEntries(3, 1);
    // Called directly and not through Open, which would wait until the screen is up. The second
    // call has to come while the first root is still pending; it reports an error but returns S_OK
    // all the same.
    ASSERT_EQ(OpenBackLog(nullptr, 0), S_OK);
    {
        ReportRecorder reports;
        EXPECT_EQ(OpenBackLog(nullptr, 0), S_OK) << "nothing opens while a root is pending";
        EXPECT_TRUE(reports.Contains("error"));
    }
    WaitOpen();
    // While the back log is open the controller runs another root than the game's.
    EXPECT_NE(controller.GetRoot(), gameRoot_);
    Press(kHistoryPad);
    CTWork_Record* w = Work();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->IsClosing());
    // The history key has only marked the screen as closing, and the fade value drops below its
    // full 256 in the frames after it.
    Frame();
    EXPECT_LT(w->GetFade(), 256u) << "fading out";
    for (int i = 0; i < 30 && Work() != nullptr; ++i) Frame();
    EXPECT_EQ(Work(), nullptr);
    // The items are gone before the root changes back, so one more frame is given for the
    // controller to return to the game.
    Frame();
    EXPECT_EQ(controller.GetRoot(), gameRoot_);
    EXPECT_EQ(GetTaskExitError().kind, 0u);
}

// There are 16 text lines and 9 separators, 25 in all, so the view opens at 11 and one page back
// stops at 0. The first two pictures are taken without a focus and so without a highlight.
TEST_F(BackLog, ReferencePictures) {
    AddEntries(6, 2, 200001);
    AddEntries(4, 1);
    Open(1);
    EXPECT_EQ(dlgtest::CompareWithReference("back_log_opened", Screen(), 3, "save"), "");
    Press(kPageLeftPad);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(dlgtest::CompareWithReference("back_log_scrolled", Screen(), 3, "save"), "");
    CTWork_Record* w = Work();
    ASSERT_TRUE(g_UiControl.SetFocus(w->GetEntry(1).item, false));
    Frame();
    EXPECT_EQ(dlgtest::CompareWithReference("back_log_highlighted", Screen(), 3, "save"), "");
}

}  // namespace
