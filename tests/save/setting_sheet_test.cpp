// The settings property sheet driven headless: argument checks, the page tree and heading, the
// confirmation on OK, the live sound page with cancel, the resets and the commit's save.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data/game_system_inf.h"
#include "data/key_assign_info.h"
#include "data/save_container.h"
#include "data/system_inf_file.h"
#include "platform/dialogs/dialog_internal.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/dsound/mixer_api.h"
#include "platform/kernel/callback_boundary.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/full_disk.h"
#include "platform/kernel/session_end.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"
#include "save/save_boxes.h"
#include "save/setting_sheet.h"
#include "sound/sound_device.h"
#include "support/failing_allocation.h"
#include "support/folder_names.h"
#include "support/open_descriptors.h"
#include "support/report_recorder.h"
#include "support/save_fixture.h"
#include "support/session_end_signal.h"
#include "support/top_level_windows.h"

namespace {

namespace hd = platform::dialogs::headless;
namespace hu = platform::user::headless;

// The current page window of a sheet.
HWND PageOf(HWND sheet) {
    return reinterpret_cast<CSettingListProp*>(GetWindowLongPtrA(sheet, DWLP_USER))
        ->GetPageWindow();
}

class SettingSheet : public ::testing::Test {
protected:
    void SetUp() override {
        hu::UseHeadless();
        hd::UseHeadless();
        hu::TakeAskedBoxes();
        save_test::UseCharacters(3);
        SetSaveFileLocations((folder_.Program() + "\\").c_str(), nullptr, nullptr);
        CGameSystemInf* g = GetGameSystemInf();
        ASSERT_EQ(g->AllocCharacterArrays(), 0);
        g->ResetToDefaults(-1, 0);
        g->SetLastSettingsPage(-1);
        for (DWORD bit : {kConfirmSettingsOk, kConfirmSettingsCancel})
            g->SetConfirmEnabled(bit, false);
        ResetKeyAssign(GetKeyAssignInfo());
    }
    void TearDown() override { hd::OnDialogShown(nullptr); }

    // Runs the sheet on the global record with the driver acting once it is shown.
    bool Run(std::function<void(HWND)> act, bool standalone = true) {
        hd::OnDialogShown([act](HWND dialog) {
            if (GetDlgItem(dialog, kSheetTree) != nullptr) act(dialog);
        });
        return ShowSettingListProp(nullptr, nullptr, nullptr, standalone, true);
    }

    TestFolder folder_;
};

TEST_F(SettingSheet, ARecordAndAKeyTableGoTogether) {
    CGameSystemInf record;
    CKeyAssignInfo keys;
    hd::OnDialogShown([](HWND) { ADD_FAILURE() << "no sheet expected"; });
    EXPECT_FALSE(ShowSettingListProp(nullptr, &record, nullptr, false, true));
    EXPECT_FALSE(ShowSettingListProp(nullptr, nullptr, &keys, false, true));
}

TEST_F(SettingSheet, TreeHeadingAndTheLastPageAfterOk) {
    std::vector<std::string> tree;
    std::string heading;
    bool resetEnabled = false;
    EXPECT_TRUE(Run([&](HWND d) {
        for (const auto& item : hd::Read(d, kSheetTree).tree) tree.push_back(item.text);
        EXPECT_TRUE(hd::SelectTreeItem(d, kSheetTree, KQ_CP932("テキスト")));
        heading = hd::Read(d, kSheetHeading).text;
        resetEnabled = hd::Read(d, kSheetResetPage).enabled;
        hd::Click(d, IDOK);
    }));
    const std::vector<std::string> order = {KQ_CP932("サウンド"),       KQ_CP932("キャラクター"),
                                            KQ_CP932("テキスト"),       KQ_CP932("キー"),
                                            KQ_CP932("マウス"),         KQ_CP932("画面"),
                                            KQ_CP932("確認メッセージ"), KQ_CP932("その他")};
    EXPECT_EQ(tree, order);
    EXPECT_EQ(heading, KQ_CP932("テキスト"));
    EXPECT_TRUE(resetEnabled);
    EXPECT_EQ(GetGameSystemInf()->GetLastSettingsPage(), 2);
    std::string reopened;
    Run([&](HWND d) {
        reopened = hd::Read(d, kSheetTree).selectedTreeText;
        hd::Click(d, IDCANCEL);
    });
    EXPECT_EQ(reopened, KQ_CP932("テキスト"));
}

// Every page fits the sheet's page area with the visible controls it offers, and the page area lies
// clear of the sheet's buttons: nothing a page shows can cover OK, キャンセル or the resets.
TEST_F(SettingSheet, EveryPageAndItsControlsStayClearOfTheButtons) {
    auto screenRect = [](HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return r;
    };
    auto inside = [](const RECT& in, const RECT& out) {
        return in.left >= out.left && in.top >= out.top && in.right <= out.right &&
               in.bottom <= out.bottom;
    };
    auto overlap = [](const RECT& a, const RECT& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    Run([&](HWND d) {
        for (const auto& item : hd::Read(d, kSheetTree).tree) {
            ASSERT_TRUE(hd::SelectTreeItem(d, kSheetTree, item.text));
            HWND page = PageOf(d);
            ASSERT_NE(page, nullptr);
            const RECT pageRect = screenRect(page);
            for (int button : {IDOK, IDCANCEL, kSheetResetAll, kSheetResetPage})
                EXPECT_FALSE(overlap(pageRect, screenRect(GetDlgItem(d, button))))
                    << item.text << " covers button " << button;
            // A control wholly past the page's edge is cut away (the settings carried but not
            // offered); one across the edge would show cut in half.
            for (HWND c : platform::dialogs::detail::ChildrenOf(page)) {
                if (IsWindowVisible(c) && overlap(screenRect(c), pageRect)) {
                    EXPECT_TRUE(inside(screenRect(c), pageRect))
                        << item.text << ": control " << GetDlgCtrlID(c)
                        << " crosses the page's edge";
                }
            }
        }
        hd::Click(d, IDCANCEL);
    });
}

TEST_F(SettingSheet, OkAsksWhenConfirmationIsOnAndNoKeepsTheSheet) {
    GetGameSystemInf()->SetConfirmEnabled(kConfirmSettingsOk, true);
    bool stillOpen = false;
    EXPECT_TRUE(Run([&](HWND d) {
        hu::QueueMessageBoxAnswer(IDNO);
        hd::Click(d, IDOK);
        stillOpen = IsWindowVisible(d) != FALSE;
        hu::QueueMessageBoxAnswer(IDYES);
        hd::Click(d, IDOK);
    }));
    EXPECT_TRUE(stillOpen);
    auto boxes = hu::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
}

TEST_F(SettingSheet, BgmSliderIsLiveAndCancelPutsItBack) {
    CGameSystemInf* g = GetGameSystemInf();
    g->SetVolume(0, 200);
    g->SetConfirmEnabled(kConfirmSettingsCancel, true);
    LONG during = -1;
    int sliderAfterNo = -1;
    EXPECT_FALSE(Run([&](HWND d) {
        HWND sound = PageOf(d);
        ASSERT_NE(GetDlgItem(sound, 1026), nullptr);
        EXPECT_TRUE(hd::MoveTrackbar(sound, 1026, 60));
        during = g->GetVolume(0);
        hu::QueueMessageBoxAnswer(IDNO);
        hd::Click(d, IDCANCEL);
        sliderAfterNo = hd::Read(sound, 1026).position;
        hu::QueueMessageBoxAnswer(IDYES);
        hd::Click(d, IDCANCEL);
    }));
    EXPECT_EQ(during, 60);
    EXPECT_EQ(sliderAfterNo, 60);
    EXPECT_EQ(g->GetVolume(0), 200);
}

// The session ends (a logout) with the sheet open, or with the question of its OK open: the
// question answers いいえ, and the sheet ends as its cancel ends it without asking (the cancel's
// question is on too): the music slider's live change is put back and the sheet applies nothing.
TEST_F(SettingSheet, TheSessionsEndCancelsTheSheetWithoutAsking) {
    const struct {
        const char* name;
        bool okAsked;
    } cases[] = {{"the sheet open", false}, {"the question of its OK open", true}};
    CGameSystemInf* g = GetGameSystemInf();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g->SetVolume(0, 200);
        g->SetLastSettingsPage(-1);
        for (DWORD bit : {kConfirmSettingsOk, kConfirmSettingsCancel})
            g->SetConfirmEnabled(bit, true);
        std::atomic<bool> moved{false};
        LONG during = -1;
        bool applied = true;
        {
            platform::SessionEndSignals signals([] {});
            kqtest::SessionEndWhenOpen end(
                [&] { return c.okAsked ? hu::WaitForOpenBox(0) : moved.load(); },
                [] {
                    hu::AnswerOpenBox(IDYES);
                    if (HWND d = hd::FindDialog(KQ_CP932("環境設定"))) hd::Click(d, IDCANCEL);
                });
            applied = Run([&](HWND d) {
                EXPECT_TRUE(hd::MoveTrackbar(PageOf(d), 1026, 60));
                during = g->GetVolume(0);
                if (c.okAsked) {
                    hu::QueueMessageBoxKeptOpen();
                    hd::Click(d, IDOK);
                }
                moved = true;
            });
            end.Ended();
            ASSERT_TRUE(end.Sent());
            EXPECT_FALSE(end.Released()) << "the session's end left the sheet open";
        }
        EXPECT_FALSE(applied);
        EXPECT_EQ(during, 60);
        EXPECT_EQ(g->GetVolume(0), 200);
        const std::vector<hu::AskedBox> asked = hu::TakeAskedBoxes();
        ASSERT_EQ(asked.size(), c.okAsked ? 1u : 0u);
        if (c.okAsked) {
            EXPECT_EQ(asked[0].textUtf8, "設定を確定します。\nよろしいですか？");
            EXPECT_EQ(asked[0].answer, IDNO);
        }
    }
}

// The music slider's change is live. Memory that runs out anywhere in the next step the person
// takes (here the move to another page) ends the sheet, and the volume is put back as it was at
// the opening; the failure is reported.
TEST_F(SettingSheet, AFailureAfterTheMusicSliderMovedPutsTheVolumeBack) {
    CGameSystemInf* g = GetGameSystemInf();
    g->SetVolume(0, 200);
    long nth = -1;  // the allocation of the page change to fail; 0 counts them, -1 neither
    long count = 0;
    LONG during = -1;
    auto act = [&](HWND d) {
        EXPECT_TRUE(hd::MoveTrackbar(PageOf(d), 1026, 60));
        during = g->GetVolume(0);
        if (nth == 0) failing_allocation::StartCounting();
        if (nth > 0) failing_allocation::FailNth(nth);
        hd::SelectTreeItem(d, kSheetTree, KQ_CP932("キャラクター"));
        if (nth == 0) count = failing_allocation::StopCounting();
        failing_allocation::Disarm();
        if (IsWindow(d)) hd::Click(d, IDCANCEL);
    };
    for (long first : {-1L, 0L}) {  // the page's first showing makes what it keeps
        nth = first;
        g->SetLastSettingsPage(-1);
        EXPECT_FALSE(Run(act));
    }
    ASSERT_GT(count, 0);
    for (nth = 1; nth <= count && !HasFailure(); ++nth) {
        SCOPED_TRACE(nth);
        g->SetVolume(0, 200);
        g->SetLastSettingsPage(-1);  // the sheet opens on the sound page again
        ReportRecorder reports;
        EXPECT_FALSE(Run(act));
        ASSERT_TRUE(failing_allocation::Failed()) << "of " << count;
        EXPECT_EQ(during, 60);
        EXPECT_EQ(g->GetVolume(0), 200);
        EXPECT_TRUE(reports.Contains("error"));
    }
}

TEST_F(SettingSheet, WithoutASoundDeviceTheSoundControlsAreDisabled) {
    bool enabled = true;
    Run(
        [&](HWND d) {
            enabled = hd::Read(PageOf(d), 1026).enabled;
            hd::Click(d, IDCANCEL);
        },
        false);
    EXPECT_FALSE(enabled);
}

TEST_F(SettingSheet, ResetAllRestoresDefaultKeysOnlyOnOk) {
    CKeyAssignInfo* keys = GetKeyAssignInfo();
    keys->Clear();
    Run([&](HWND d) {
        hu::QueueMessageBoxAnswer(IDYES);
        hd::Click(d, kSheetResetAll);
        hu::QueueMessageBoxAnswer(IDYES);  // the defaults ask before cancelling
        hd::Click(d, IDCANCEL);
    });
    EXPECT_EQ(keys->GetCount(), 0u);
    Run([&](HWND d) {
        hu::QueueMessageBoxAnswer(IDYES);
        hd::Click(d, kSheetResetAll);
        hu::QueueMessageBoxAnswer(IDYES);
        hd::Click(d, IDOK);
    });
    EXPECT_EQ(keys->GetCount(), 35u);
}

TEST_F(SettingSheet, CommitSavesWithConfigModeLoweredOnlyForTheSave) {
    CGameSystemInf record;
    ASSERT_EQ(record.AllocCharacterArrays(), 0);
    record.ResetToDefaults(-1, 0);
    record.SetTextSpeed(7);
    SetConfigMode();
    EXPECT_TRUE(CommitSettingListProp(&record, nullptr));
    EXPECT_TRUE(IsConfigMode());
    ClearConfigMode();
    EXPECT_EQ(GetGameSystemInf()->GetTextSpeed(), 7u);
    EXPECT_EQ(GetKeyAssignInfo()->GetCount(), 35u);  // no table: the global one stays
    EXPECT_FALSE(TestFolder::ReadFile(folder_.path() + "/kq7735-Sys.bin").empty());
}

// The sheet's choice is committed though the settings file cannot be written (the disk full):
// the settings are in use, and the player hears it in the cannot-save box with the full disk as
// its cause, once for a run of such failures. Once space was freed and a commit was written, the
// next failure is told again.
TEST_F(SettingSheet, ACommitWhoseFileCannotBeWrittenIsToldOncePerRun) {
    CGameSystemInf record;
    ASSERT_EQ(record.AllocCharacterArrays(), 0);
    record.ResetToDefaults(-1, 0);
    BeginSaveFailureNotices(folder_.path().c_str());
    const std::string settings = folder_.path() + "/kq7735-Sys.bin";
    auto commitOnAFullDisk = [&record, this](DWORD speed) {
        platform::SimulateFullDisk(folder_.path());
        record.SetTextSpeed(speed);
        EXPECT_TRUE(CommitSettingListProp(&record, nullptr));
        EXPECT_EQ(GetGameSystemInf()->GetTextSpeed(), speed);
        platform::SimulateFullDisk("");
    };
    char told[1024];
    std::snprintf(
        told, sizeof told,
        KQ_CP932("設定とセーブデータを保存できません。\n"
                 "保存先ディスクの容量が足りないため、設定とセーブデータは保存されません。\n"
                 "\npath=\"%s\""),
        folder_.path().c_str());
    hu::QueueMessageBoxAnswer(IDOK);
    for (const DWORD speed : {5u, 6u, 7u}) commitOnAFullDisk(speed);
    std::vector<hu::AskedBox> boxes = hu::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, told);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_FALSE(std::filesystem::exists(settings));

    // Space was freed: the next commit is written, and the one after it fails again.
    record.SetTextSpeed(8);
    EXPECT_TRUE(CommitSettingListProp(&record, nullptr));
    EXPECT_TRUE(std::filesystem::exists(settings));
    EXPECT_TRUE(hu::TakeAskedBoxes().empty());
    hu::QueueMessageBoxAnswer(IDOK);
    commitOnAFullDisk(9);
    boxes = hu::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, told);
}

// A fake mixer device whose speakers have two wave-output lines, 2 and 3, with volume controls 22
// and 23 at 2000 and 3000.
void InstallTwoWaveLines() {
    namespace fm = platform::dsound::fake_mixer;
    fm::Line speakers{1,
                      MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                      2,
                      "Speakers",
                      {fm::Control{10, MIXERCONTROL_CONTROLTYPE_MUTE, "Mute", 0, 1, {0}}},
                      {}};
    for (DWORD id : {2u, 3u})
        speakers.sources.push_back(fm::Line{id,
                                            MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
                                            2,
                                            "Wave",
                                            {fm::Control{20 + id,
                                                         MIXERCONTROL_CONTROLTYPE_VOLUME,
                                                         "Volume",
                                                         0,
                                                         65535,
                                                         {1000 * id, 1000 * id}}},
                                            {}});
    fm::Install(fm::Device{"fake", {speakers}});
}

TEST_F(SettingSheet, CancelPutsTheWaveOutputVolumesBack) {
    namespace fm = platform::dsound::fake_mixer;
    InstallTwoWaveLines();
    ASSERT_TRUE(StartSoundDevice(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1000))));
    ASSERT_TRUE(IsSoundEnabled());
    int openDuring = 0;
    Run(
        [&](HWND d) {
            openDuring = fm::OpenCount();
            fm::SetValues(22, {5, 5});  // the desktop's volume changed meanwhile
            fm::SetValues(23, {6, 6});
            hd::Click(d, IDCANCEL);
        },
        false);
    EXPECT_EQ(openDuring, 1);
    EXPECT_EQ(fm::Values(22), (std::vector<DWORD>{2000, 2000}));
    EXPECT_EQ(fm::Values(23), (std::vector<DWORD>{3000, 3000}));
    EXPECT_EQ(fm::OpenCount(), 0);
    StopSoundDevice();
    fm::Remove();
}

// Each allocation of the wave-output lines' arrays (the volumes, the objects, each object) can
// fail: the report says so and no line is kept, and the mixer device is left as it was.
TEST_F(SettingSheet, MixerLinesThatCannotBeAllocatedAreReportedAndNoneIsKept) {
    namespace fm = platform::dsound::fake_mixer;
    InstallTwoWaveLines();
    ASSERT_TRUE(StartSoundDevice(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1000))));
    ASSERT_TRUE(IsSoundEnabled());
    // The device is held open, so that the step's first allocations are its own.
    CMixerHandy holder;
    ASSERT_TRUE(holder.Init(0, 0));
    for (long nth : {1L, 2L, 3L, 4L}) {
        SCOPED_TRACE(nth);
        CSettingWork work;
        ReportRecorder reports;
        failing_allocation::FailNth(nth);
        InitSettingMixerLines(&work);
        failing_allocation::Disarm();
        EXPECT_TRUE(failing_allocation::Failed());
        EXPECT_TRUE(
            reports.Contains(KQ_CP932("Page1OnInitDialog( wave out 用にメモリを確保出来ません )")));
        EXPECT_TRUE(work.mixers.empty());
        EXPECT_TRUE(work.mixerVolumes.empty());
        EXPECT_EQ(CountMixerLines(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT), 2);
        EXPECT_EQ(fm::OpenCount(), 1);
    }
    CSettingWork work;
    InitSettingMixerLines(&work);
    EXPECT_EQ(work.mixerVolumes, (std::vector<DWORD>{2000, 3000}));
    CloseSettingMixerLines(&work);
    holder.Close();
    EXPECT_EQ(fm::OpenCount(), 0);
    StopSoundDevice();
    fm::Remove();
}

int g_reportLines = 0;

int CountReportLine(UINT, const char*, UINT) {  // allocates nothing
    ++g_reportLines;
    return 0;
}

// A failure a callback of another thread caught (the sound output's): told as a report.
void CountCallbackFailure(const char*, const char*) {
    ++g_reportLines;
}

// Memory runs out at each allocation of an opening in turn, whichever thread makes it and through
// whichever form of operator new (the sheet opened once before, the game running with sound and a
// mixer with two wave-output lines), the sheet closed with キャンセル and then with OK, which saves
// the settings: nothing is thrown at the caller, the failure is reported
// (a save that did not happen is told), the mixer device and every window the opening made are
// closed, the settings file stays whole with nothing beside it and no descriptor left open, and the
// next opening shows the whole sheet.
TEST_F(SettingSheet, MemoryRunningOutAnywhereInAnOpeningIsReportedAndTheSheetOpensAgain) {
    namespace fm = platform::dsound::fake_mixer;
    InstallTwoWaveLines();
    ASSERT_TRUE(StartSoundDevice(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1000))));
    size_t pages = 0;
    int button = IDOK;
    hd::OnDialogShown([&pages, &button](HWND d) {
        {
            failing_allocation::Paused paused;
            if (GetDlgItem(d, kSheetTree) == nullptr) return;
            pages = hd::Read(d, kSheetTree).tree.size();
        }
        SendMessageA(d, WM_COMMAND, button, reinterpret_cast<LPARAM>(GetDlgItem(d, button)));
    });
    auto open = [&pages, &button](int close) {
        pages = 0;
        button = close;
        return ShowSettingListProp(nullptr, nullptr, nullptr, false, true);
    };
    ASSERT_TRUE(open(IDOK));
    ASSERT_EQ(pages, 8u);
    // The settings do not change from one opening to the next: every save writes the same bytes,
    // each to a new file (inode) that replaces the one before.
    const std::string settings = folder_ / "kq7735-Sys.bin";
    const std::vector<BYTE> saved = TestFolder::ReadFile(settings);
    ASSERT_FALSE(saved.empty());
    auto inode = [&settings] {
        struct stat st {};
        return ::stat(settings.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    const std::vector<std::string> names = kqtest::FolderNames(folder_.path());
    const int windows = kqtest::TopLevelWindowCount();
    const std::size_t descriptors = kqtest::OpenDescriptors();
    SetReportHook(CountReportLine);
    platform::SetCallbackFailureHandler(CountCallbackFailure);
    hu::OnUnexpectedBox([](const hu::AskedBox&) {});  // a save that failed, told
    for (const int close : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(close == IDOK ? "OK" : "cancel");
        failing_allocation::StartCountingProcess();
        ASSERT_EQ(open(close), close == IDOK);
        const long count = failing_allocation::StopCountingProcess();
        ASSERT_GT(count, 100);
        for (long nth = 1; nth <= count && !HasFailure(); ++nth) {
            SCOPED_TRACE(nth);
            g_reportLines = 0;
            const ino_t before = inode();
            bool answer = true, thrown = false;
            failing_allocation::FailNthOfProcess(nth);
            try {
                answer = open(close);
            } catch (const std::bad_alloc&) {
                thrown = true;
            }
            failing_allocation::Disarm();
            if (!failing_allocation::Failed()) {
                // This opening made fewer allocations than the counted one (things made once).
                EXPECT_GT(nth, count - 16) << "of " << count;
                break;
            }
            EXPECT_FALSE(thrown);
            if (close == IDCANCEL) {
                EXPECT_FALSE(answer);
            }
            if (!answer || inode() == before) {
                EXPECT_GT(g_reportLines, 0);
            }
            EXPECT_EQ(TestFolder::ReadFile(settings), saved);
            EXPECT_EQ(kqtest::FolderNames(folder_.path()), names);
            EXPECT_EQ(kqtest::OpenDescriptors(), descriptors);
            EXPECT_EQ(fm::OpenCount(), 0);
            EXPECT_EQ(kqtest::TopLevelWindowCount(), windows);
            // The whole sheet again, closed the same way.
            const ino_t again = inode();
            EXPECT_EQ(open(close), close == IDOK);
            EXPECT_EQ(pages, 8u);
            if (close == IDOK) {
                EXPECT_NE(inode(), again);
            }
        }
    }
    SetReportHook(nullptr);
    platform::SetCallbackFailureHandler(nullptr);
    hu::OnUnexpectedBox(nullptr);
    hu::TakeAskedBoxes();
    StopSoundDevice();
    fm::Remove();
}

// OK copies the sheet's key table into the game's: memory that runs out during the copy leaves
// the game's table whole (the failure goes to the sheet, which reports it).
TEST_F(SettingSheet, AKeyTableCopyThatRunsOutOfMemoryLeavesTheGamesTableWhole) {
    CKeyAssignInfo edited;
    ResetKeyAssign(&edited);
    CKeyAssignInfo* game = GetKeyAssignInfo();
    ASSERT_EQ(game->GetCount(), 35u);
    for (long nth : {1L, 2L, 18L, 35L}) {
        SCOPED_TRACE(nth);
        failing_allocation::FailNth(nth);
        EXPECT_THROW(game->CopyFrom(&edited), std::bad_alloc);
        failing_allocation::Disarm();
        EXPECT_EQ(game->GetCount(), 35u);
    }
    EXPECT_TRUE(game->CopyFrom(&edited));
    EXPECT_EQ(game->GetCount(), 35u);
}

// The first opening of a run registers the sheet's templates. One whose registration runs out of
// memory is reported and answers false; the next opening registers them and shows the sheet.
// (In a process of its own, where nothing has opened the sheet yet.) Gives the child's exit code.
int FirstOpeningsWithAFailedRegistration() {
    int shown = 0;
    hd::OnDialogShown([&shown](HWND d) {
        if (GetDlgItem(d, kSheetTree) == nullptr) return;
        shown = static_cast<int>(hd::Read(d, kSheetTree).tree.size());
        hd::Click(d, IDCANCEL);
    });
    bool first = true;
    failing_allocation::FailNth(1);
    try {
        first = ShowSettingListProp(nullptr, nullptr, nullptr, true, true);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    failing_allocation::Disarm();
    if (!failing_allocation::Failed() || first || shown != 0) return 3;
    ShowSettingListProp(nullptr, nullptr, nullptr, true, true);
    return shown == 8 ? 0 : 4;
}

TEST_F(SettingSheet, TemplatesThatCouldNotBeRegisteredAreRegisteredByTheNextOpening) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no template registered
    // The child ends with exit, past the fixture's tear-down: it removes its folder itself.
    EXPECT_EXIT(
        {
            const int code = FirstOpeningsWithAFailedRegistration();
            std::error_code ignored;
            std::filesystem::remove_all(folder_.path(), ignored);
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SettingSheet, ASheetThatCannotBeMadeIsReportedAndGivesFalse) {
    for (std::size_t size : {sizeof(CSettingListProp), sizeof(CSettingWork)}) {
        SCOPED_TRACE(size);
        ReportRecorder reports;
        hd::OnDialogShown([](HWND) { ADD_FAILURE() << "no sheet expected"; });
        failing_allocation::FailNextOfSize(size);
        EXPECT_FALSE(ShowSettingListProp(nullptr, nullptr, nullptr, true, true));
        failing_allocation::Disarm();
        EXPECT_TRUE(failing_allocation::Failed());
        EXPECT_TRUE(reports.Contains("error"));
    }
}

}  // namespace

namespace {

TEST_F(SettingSheet, BootLibraryCallbackOpensTheSheetOnlyForCode2) {
    int shown = 0;
    hd::OnDialogShown([&](HWND d) {
        if (GetDlgItem(d, kSheetTree) == nullptr) return;
        ++shown;
        hd::Click(d, IDOK);
    });
    for (UINT code : {0u, 1u, 3u})
        EXPECT_EQ(OpenSettingsFromBootLibrary(nullptr, code, nullptr), 0u);
    EXPECT_EQ(shown, 0);
    GetGameSystemInf()->SetTextSpeed(77);
    EXPECT_EQ(OpenSettingsFromBootLibrary(nullptr, 2, nullptr), 0u);
    EXPECT_EQ(shown, 1);
    // saved on OK
    CGameSystemInf* g = GetGameSystemInf();
    g->SetTextSpeed(1);
    ASSERT_EQ(LoadSystemInf(), 0);
    EXPECT_EQ(g->GetTextSpeed(), 77u);
}

}  // namespace

#include "core/task_utility.h"
#include "save/setting_task.h"

namespace {

TEST_F(SettingSheet, SettingTaskShowsTheSheetOnceThenStops) {
    CTaskInfo task;
    task.Start();
    TaskResult out{};
    task.SetStep(SettingTaskStart, nullptr);
    task.GetStep()(&out, &task);
    ASSERT_EQ(task.GetStep(), &SettingTaskShow);
    int shown = 0;
    hd::OnDialogShown([&](HWND d) {
        if (GetDlgItem(d, kSheetTree) == nullptr) return;
        ++shown;
        hd::Click(d, IDCANCEL);
    });
    task.GetStep()(&out, &task);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(task.GetStep(), &IdleStep);
    task.SetStep(nullptr, nullptr);  // the idle step is left
    ASSERT_EQ(task.GetStep(), &SettingTaskEnd);
    task.GetStep()(&out, &task);
    EXPECT_FALSE(task.IsAlive());
}

}  // namespace

#include "core/joystick.h"

namespace {

// The game reads a pad through its first joystick; a button pressed and released on it while
// the sheet is open (as on the key page, to assign it) is not handed to the game afterwards,
// and the pad is read again as soon as the sheet has closed.
TEST_F(SettingSheet, APadPressWhileTheSheetIsOpenDoesNotReachTheGame) {
    HWND game = save_test::OpenGameWindow("SettingSheetGame");
    ASSERT_NE(game, nullptr);
    ShowWindow(game, SW_SHOW);
    SetForegroundWindow(game);
    ASSERT_EQ(GetForegroundWindow(), game);
    const int pad = hu::AttachPad("Pad", 2, 8, 0);
    CDI input;
    ASSERT_EQ(input.Create(nullptr), 0);
    ASSERT_GE(input.GetCount(), 1u);
    ASSERT_TRUE(g_JoySticks[0].Attach(input.GetDevice(0), game, false));
    BYTE buttons[64] = {}, analog[64] = {};
    ASSERT_TRUE(g_JoySticks[0].Poll(buttons, analog));

    hd::OnDialogShown([&](HWND d) {
        if (GetDlgItem(d, kSheetTree) == nullptr) return;
        hu::SetPadButton(pad, 3, true);
        hu::SetPadButton(pad, 3, false);
        hd::Click(d, IDCANCEL);
    });
    EXPECT_FALSE(ShowSettingListProp(game, nullptr, nullptr, true, true));
    ASSERT_EQ(GetForegroundWindow(), game);
    ASSERT_TRUE(g_JoySticks[0].Poll(buttons, analog));
    const BYTE afterSheet = buttons[32 + 3];
    hu::SetPadButton(pad, 3, true);
    hu::SetPadButton(pad, 3, false);
    ASSERT_TRUE(g_JoySticks[0].Poll(buttons, analog));
    const BYTE afterPress = buttons[32 + 3];

    g_JoySticks[0].Release();
    input.Release();
    hu::DetachPad(pad);
    DestroyWindow(game);
    EXPECT_EQ(afterSheet, 0);
    EXPECT_NE(afterPress, 0);
}

}  // namespace
