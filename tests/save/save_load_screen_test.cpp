// The save/load screen on the headless device over a known picture, driven frame by frame through
// the task controller and the UI control with the pointer and the scripted pad: saving (first
// choice selects, second writes; overwrite question; comment dialog through the headless dialog
// driver, with the input method on only while it is open), loading (the slot number handed back, 0
// for an empty slot, -1 on cancel and after a failed check), deleting, protected slots, a folder in
// the slot file's place, paging by wheel and tab, the key moves between tabs and slots, and
// reference pictures of both modes. Also the caption text of a description.
#include <cstdio>

#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/full_disk.h"
#include "platform/kernel/path_map.h"
#include "platform/user/input.h"
#include "save/save_boxes.h"
#include "save/slot_file.h"
#include "save_load_screen_fixture.h"
#include "support/failing_allocation.h"
#include "support/temporary_files.h"

namespace {

using namespace sltest;

TEST_F(SaveLoadScreen, SavingSelectsFirstThenWritesAndAsksBeforeOverwriting) {
    Work* w = Open(true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->page, 0);
    EXPECT_EQ(w->infos[0].exists, 0);
    // The first choice only selects.
    Choose(SlotAt(1));
    EXPECT_EQ(w->selected, 1);
    EXPECT_FALSE(std::filesystem::exists(SlotFile(2)));
    // The second writes (no file yet: no question), rebuilds the description and keeps the page.
    Choose(SlotAt(1));
    RunUntilMain();
    ASSERT_TRUE(std::filesystem::exists(SlotFile(2)));
    EXPECT_EQ(w->infos[1].exists, 1);
    EXPECT_EQ(w->selected, -1);
    EXPECT_EQ(GetGameSystemInf()->GetLastSavedSlot(), 1);
    EXPECT_EQ(GetGameSystemInf()->GetSaveScreenPage(), 1u);
    EXPECT_TRUE(std::filesystem::exists(platform::MapPath(GetSystemInfPath())));
    EXPECT_TRUE(std::filesystem::exists(platform::MapPath(GetGlobalSavePath())))
        << GetGlobalSavePath() << "\n"
        << Log();
    EXPECT_TRUE(BoxTexts().empty());

    // Overwriting asks; "キャンセル" leaves the file as it was.
    const std::vector<BYTE> old = slot_test::Bytes(SlotFile(2));
    Choose(SlotAt(1));
    Choose(SlotAt(1));
    AnswerDialog(false);
    RunUntilMain();
    EXPECT_EQ(slot_test::Bytes(SlotFile(2)), old);

    // Yes, with the comment dialog: its caption names the slot and the play's caption. The input
    // method is on while it is open and off again once "決定" was pressed.
    GetGameSystemInf()->SetSaveCommentOn(true);
    WINNLSEnableIME(nullptr, FALSE);
    std::string caption;
    std::vector<bool> inputMethod;  // when shown, after the button
    hd::OnDialogShown([&caption, &inputMethod](HWND dialog) {
        char text[128] = {};
        GetWindowTextA(dialog, text, sizeof text);
        caption = text;
        inputMethod.push_back(platform::user::IsTextInputEnabled());
        hd::SetText(dialog, kCommentEdit, KQ_CP932("森の入り口"));
        hd::Click(dialog, IDOK);
        inputMethod.push_back(platform::user::IsTextInputEnabled());
    });
    Choose(SlotAt(1));
    Choose(SlotAt(1));
    AnswerDialog(true);
    RunUntilMain();
    hd::OnDialogShown(nullptr);
    EXPECT_EQ(caption, std::string("No.02 - ") + KQ_CP932("第一章"));
    EXPECT_STREQ(w->infos[1].header.comment, KQ_CP932("森の入り口"));
    EXPECT_EQ(inputMethod, (std::vector<bool>{true, false}));

    // Cancelling the comment writes nothing, and turns the input method off too.
    const std::vector<BYTE> commented = slot_test::Bytes(SlotFile(2));
    inputMethod.clear();
    hd::OnDialogShown([&inputMethod](HWND dialog) {
        inputMethod.push_back(platform::user::IsTextInputEnabled());
        hd::Click(dialog, IDCANCEL);
        inputMethod.push_back(platform::user::IsTextInputEnabled());
    });
    Choose(SlotAt(1));
    Choose(SlotAt(1));
    AnswerDialog(true);
    RunUntilMain();
    hd::OnDialogShown(nullptr);
    EXPECT_EQ(slot_test::Bytes(SlotFile(2)), commented);
    EXPECT_EQ(inputMethod, (std::vector<bool>{true, false}));
}

// What is written after the slot (a companion copy, the settings, the global save) fails on a
// disk full for that file: the slot stays as written, and the player hears it once for a save
// however many of its files fail, and again for the next save, whose slot was written in between.
// The settings or the global save failing is told by the cannot-save box with the full disk as its
// cause; the companion failing alone by a box that says the slot was saved and its restore point
// was not.
TEST_F(SaveLoadScreen, AFailedSaveAfterTheSlotIsToldPerSaveAndTheSlotKept) {
    SaveSlotDirectly(3000);  // the play's progress, which slot 2's companion 3002 copies
    // The file's own name, from a path of either form.
    auto nameOf = [](const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); };
    const std::string companion = nameOf(SlotFile(3002));
    const std::string settings = nameOf(GetSystemInfPath());
    const std::string global = nameOf(GetGlobalSavePath());
    ASSERT_EQ(settings.compare(0, 7, "kq7735-"), 0);
    ASSERT_EQ(global.compare(0, 7, "kq7735-"), 0);
    auto inFolder = [this](const char* format) {
        char text[1024];
        std::snprintf(text, sizeof text, format, saves.path().c_str());
        return std::string(text);
    };
    const std::string nothingSaved = inFolder(
        KQ_CP932("設定とセーブデータを保存できません。\n"
                 "保存先ディスクの容量が足りないため、設定とセーブデータは保存されません。\n"
                 "\npath=\"%s\""));
    const std::string restorePointNotSaved = inFolder(
        KQ_CP932("No.02 のデータは保存しましたが、復旧点を保存できませんでした。\n"
                 "保存先ディスクの容量が足りないため、このデータの復旧点は保存されません。\n"
                 "シナリオファイルが更新された場合、このデータは復旧点まで戻せません。\n"
                 "\npath=\"%s\""));
    Work* w = Open(true);
    ASSERT_NE(w, nullptr);
    GetSlotHeader()->SetComment("");
    // One file full, or the settings and the global save both.
    const struct {
        std::string full;
        const std::string& told;
    } cases[] = {{companion, restorePointNotSaved},
                 {settings, nothingSaved},
                 {global, nothingSaved},
                 {"kq7735-", nothingSaved}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.full);
        BeginSaveFailureNotices(saves.path().c_str());
        platform::SimulateFullDisk(saves.path(), c.full);
        for (int save = 0; save < 2; ++save) {
            std::filesystem::remove(SlotFile(2));
            Choose(SlotAt(1));
            Choose(SlotAt(1));
            RunUntilMain();
            EXPECT_EQ(VerifySlotFile(platform::ToProgramPath(SlotFile(2)).c_str()), S_OK);
        }
        platform::SimulateFullDisk("");
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{c.told, c.told}));
    }
}

// Memory runs out while the game part writes its chunks (its writer throws std::bad_alloc): a
// failed save like any other. The write-failure box shows, the screen stays open on its page, and
// the slot on disk is the old one, whole; the next save, with memory to spare, goes through.
TEST_F(SaveLoadScreen, ASaveThatRunsOutOfMemoryShowsItsFailureBoxAndStaysOpen) {
    GetGameSystemInf()->SetConfirmEnabled(1, false);  // overwriting asks nothing
    Work* w = Open(true);
    ASSERT_NE(w, nullptr);
    Choose(SlotAt(1));
    Choose(SlotAt(1));
    RunUntilMain();
    const std::vector<BYTE> old = slot_test::Bytes(SlotFile(2));
    ASSERT_FALSE(old.empty());
    BoxTexts();
    GetSlotHeader()->progress = 9;
    slot_test::g_scene.outOfMemory = 1;
    Choose(SlotAt(1));
    Choose(SlotAt(1));
    RunUntilMain();
    EXPECT_EQ(slot_test::g_scene.outOfMemory, 0) << "the game part was asked for its chunks";
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Text(
                              KQ_CP932("セーブファイルの書き込みに失敗しました。\nfile=%u\n"), 2)});
    EXPECT_EQ(work(), w);
    EXPECT_EQ(w->stepIndex, 9u);
    EXPECT_EQ(slot_test::Bytes(SlotFile(2)), old);
    EXPECT_TRUE(kqtest::TemporaryFilesOf(SlotFile(2)).empty());

    Choose(SlotAt(1));
    Choose(SlotAt(1));
    RunUntilMain();
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_NE(slot_test::Bytes(SlotFile(2)), old);
    EXPECT_EQ(VerifySlotFile(platform::ToProgramPath(SlotFile(2)).c_str()), S_OK);
}

// Memory runs out at each allocation of a save on the screen in turn, from the moment the player
// decides the comment to the global save, the save's last write: no failure leaves the screen,
// which stays open and waits for the player. One before the slot is written shows the
// write-failure box (or, in the comment box's own closing, writes nothing) and leaves the old
// slot whole; one after it keeps the new slot, whole. (The sweep ends at the first allocation
// after the save: the frame's drawing, which is not the save's.)
TEST_F(SaveLoadScreen, ASaveThatRunsOutOfMemoryAnywhereLeavesTheScreenOpenAndTheSlotWhole) {
    CGameSystemInf* inf = GetGameSystemInf();
    inf->SetConfirmEnabled(1, false);
    inf->SetSaveCommentOn(true);
    Work* w = Open(true);
    ASSERT_NE(w, nullptr);
    long nth = 0;
    hd::OnDialogShown([&nth](HWND dialog) {
        hd::Click(dialog, IDOK);
        if (nth > 0) failing_allocation::FailNth(nth);
    });
    auto save = [this] {
        Choose(SlotAt(1));
        Choose(SlotAt(1));
        RunUntilMain();
    };
    GetSlotHeader()->progress = 1;
    save();
    const std::vector<BYTE> old = slot_test::Bytes(SlotFile(2));
    GetSlotHeader()->progress = 2;
    const std::string global = platform::MapPath(GetGlobalSavePath());
    const std::string writeFailed =
        Text(KQ_CP932("セーブファイルの書き込みに失敗しました。\nfile=%u\n"), 2);
    auto savedWhole = [this] {
        const DWORD progress = GetSlotHeader()->progress;
        const bool whole = VerifySlotFile(platform::ToProgramPath(SlotFile(2)).c_str()) == S_OK &&
                           LoadSlotHeader(2) == S_OK && GetSlotHeader()->progress == 2;
        GetSlotHeader()->progress = progress;
        return whole;
    };
    long failedWrites = 0, saved = 0;
    for (nth = 1; !HasFailure(); ++nth) {
        SCOPED_TRACE(nth);
        slot_test::WriteBytes(SlotFile(2), old);
        std::filesystem::remove(global);
        BeginSaveFailureNotices(saves.path().c_str());
        BoxTexts();
        bool thrown = false;
        try {
            save();
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        failing_allocation::Disarm();
        ASSERT_TRUE(failing_allocation::Failed());
        if (thrown && std::filesystem::exists(global)) break;  // after the save: done
        EXPECT_FALSE(thrown);
        EXPECT_EQ(work(), w);
        EXPECT_EQ(w->stepIndex, 9u);
        const std::vector<std::string> boxes = BoxTexts();
        if (slot_test::Bytes(SlotFile(2)) == old) {
            if (!boxes.empty()) {
                ++failedWrites;
                EXPECT_EQ(boxes, std::vector<std::string>{writeFailed});
            }
        } else {
            ++saved;
            EXPECT_TRUE(savedWhole());
        }
        EXPECT_TRUE(kqtest::TemporaryFilesOf(SlotFile(2)).empty());
    }
    hd::OnDialogShown(nullptr);
    EXPECT_GT(failedWrites, 20);
    EXPECT_GT(saved, 5);
}

TEST_F(SaveLoadScreen, AFolderInTheSlotFilesPlaceAndAReadOnlySlotWriteNothing) {
    std::filesystem::create_directory(SlotFile(7));
    SaveSlotDirectly(3);
    ASSERT_EQ(
        SetFileAttributesA(platform::ToProgramPath(SlotFile(3)).c_str(), FILE_ATTRIBUTE_READONLY),
        TRUE);
    const std::vector<BYTE> protectedBytes = slot_test::Bytes(SlotFile(3));
    Work* w = Open(true);
    ASSERT_NE(w, nullptr);
    // Slot 3 shows protected: decide and delete stay disabled when it is selected.
    EXPECT_EQ(w->infos[2].protect, 1);
    Choose(SlotAt(2));
    EXPECT_EQ(w->selected, 2);
    EXPECT_TRUE(w->items[Work::kDecideId].item->IsDisabled());
    EXPECT_TRUE(w->items[Work::kDeleteId].item->IsDisabled());
    // A second choice shows the one-button message and writes nothing.
    Choose(SlotAt(2));
    AnswerDialog(true);
    RunUntilMain();
    EXPECT_EQ(slot_test::Bytes(SlotFile(3)), protectedBytes);

    // Page 1, position 1 is slot 7: the folder's error box.
    Choose(TabAt(1));
    RunUntilMain();
    EXPECT_EQ(w->page, 1);
    Choose(SlotAt(1));
    Choose(SlotAt(1));
    RunUntilMain();
    EXPECT_TRUE(std::filesystem::is_directory(SlotFile(7)));
    const std::vector<std::string> boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(KQ_CP932("No.%02u "
                                      "のデータと同名のフォルダが存在している為、セーブファイルを作"
                                      "成できませんでした。\n"),
                             7));
    SetFileAttributesA(platform::ToProgramPath(SlotFile(3)).c_str(), 0);
}

TEST_F(SaveLoadScreen, WithoutTheScreenPictureTheWriteFailureBoxShowsAndNothingIsWritten) {
    ASSERT_EQ(OpenSaveScreen(nullptr, 0, 0), S_OK);  // the caller prepared nothing
    task = controller.GetPendingRoot();
    Work* w = RunUntilMain();
    ASSERT_NE(w, nullptr);
    Choose(SlotAt(0));
    Choose(SlotAt(0));
    RunUntilMain();
    EXPECT_FALSE(std::filesystem::exists(SlotFile(1)));
    const std::vector<std::string> boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(KQ_CP932("セーブファイルの書き込みに失敗しました。\nfile=%u\n"), 1));
    EXPECT_EQ(w->stepIndex, 9u) << "the screen stays usable";
}

TEST_F(SaveLoadScreen, LoadingHandsBackTheSlotZeroForAnEmptySlotAndMinusOneOtherwise) {
    SaveSlotDirectly(1);
    SaveSlotDirectly(2);
    // A changed scene byte fails the check (the preview still reads).
    std::vector<BYTE> broken = slot_test::Bytes(SlotFile(2));
    broken[broken.size() - 20] ^= 0x55;
    slot_test::WriteBytes(SlotFile(2), broken);

    struct Case {
        const char* what;
        LONG position;
        bool yes;
        LONG expected;
        size_t boxes;
    } cases[] = {
        {"saved slot 1", 0, true, 1, 0},
        {"empty slot 3 after its question", 2, true, 0, 0},
        {"declined, then cancelled", 0, false, -1, 0},
        {"broken slot 2", 1, true, -1, 1},
    };
    for (const Case& c : cases) {
        LONG slot = 99;
        Work* w = Open(false, &slot);
        ASSERT_NE(w, nullptr) << c.what;
        EXPECT_EQ(slot, -1) << c.what;
        Choose(SlotAt(c.position));
        EXPECT_EQ(w->selected, c.position) << c.what;
        Choose(SlotAt(c.position));
        EXPECT_EQ(w->stepIndex, 15u) << c.what;
        AnswerDialog(c.yes);
        if (!c.yes) {
            RunUntilMain();
            Frame(0x100);  // the first cancel clears the selection, the second closes
            Frame();
            Frame(0x100);
        }
        RunUntilClosed();
        EXPECT_EQ(slot, c.expected) << c.what;
        const std::vector<std::string> boxes = BoxTexts();
        EXPECT_EQ(boxes.size(), c.boxes) << c.what;
        if (c.boxes == 1) {
            EXPECT_EQ(boxes[0], Text(KQ_CP932("セーブファイルの読み込みに失敗しました。\nファイルが"
                                              "壊れている可能性があります。\nfile=%u\n"),
                                     2));
        }
    }
}

TEST_F(SaveLoadScreen, CancelClearsTheSelectionFirstAndThenCloses) {
    LONG slot = 5;
    Work* w = Open(false, &slot);
    ASSERT_NE(w, nullptr);
    Choose(SlotAt(3));
    EXPECT_EQ(w->selected, 3);
    Frame(0x100);
    Frame();
    EXPECT_EQ(w->selected, -1);
    EXPECT_EQ(work(), w);
    Frame(0x100);
    RunUntilClosed();
    EXPECT_EQ(slot, -1);
}

TEST_F(SaveLoadScreen, AFadeTimeOfZeroOpensAndClosesWithoutFading) {
    kqtools::SaveLoadLayoutDesc desc = kqtools::DemoSaveLoadLayout();
    desc.values[SLV_FADE_MS] = 0;
    std::vector<BYTE> bytes;
    std::string error;
    ASSERT_TRUE(kqtools::BuildSaveLoadLayout(desc, &bytes, &error)) << error;
    data_->Write("wnd/SaveMode.rcinfo.cd3", std::string(bytes.begin(), bytes.end()));
    LONG slot = 5;
    ASSERT_EQ(OpenLoadScreen(nullptr, &slot, 0), S_OK);
    task = controller.GetPendingRoot();
    for (int i = 0; i < 4; ++i) Frame();
    Work* w = work();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->fade, 256u) << "shown at once";
    RunUntilMain();
    Frame(0x100);
    for (int i = 0; i < 5; ++i) Frame();  // a fade of 300 ms would take 19 frames
    EXPECT_EQ(work(), nullptr) << "gone right after the cancel";
    EXPECT_EQ(slot, -1);
    // The other tests read the demo layout again.
    ASSERT_TRUE(kqtools::BuildSaveLoadLayout(kqtools::DemoSaveLoadLayout(), &bytes, &error))
        << error;
    data_->Write("wnd/SaveMode.rcinfo.cd3", std::string(bytes.begin(), bytes.end()));
}

TEST_F(SaveLoadScreen, DeletingAsksRemovesTheSlotWithItsCompanionsAndRebuildsThePage) {
    SaveSlotDirectly(4);
    slot_test::WriteBytes(SlotFile(3004), {1, 2, 3});
    slot_test::WriteBytes(SlotFile(2004), {1, 2, 3});
    GetGameSystemInf()->SetLastSavedSlot(3);
    Work* w = Open(true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->infos[3].exists, 1);
    Choose(SlotAt(3));
    EXPECT_FALSE(w->items[Work::kDeleteId].item->IsDisabled());
    Choose(POINT{750 + 60, 520 + 16});  // delete
    AnswerDialog(true);
    RunUntilMain();
    EXPECT_FALSE(std::filesystem::exists(SlotFile(4)));
    EXPECT_FALSE(std::filesystem::exists(SlotFile(3004)));
    EXPECT_FALSE(std::filesystem::exists(SlotFile(2004)));
    EXPECT_EQ(w->infos[3].exists, 0);
    EXPECT_EQ(GetGameSystemInf()->GetLastSavedSlot(), -1);
    EXPECT_TRUE(w->items[Work::kDeleteId].item->IsDisabled());
}

TEST_F(SaveLoadScreen, TheWheelAndTheTabsPageAndKeyMovesLinkTabsAndSlots) {
    Work* w = Open(true);
    ASSERT_NE(w, nullptr);
    // 21 notches in one frame move one page (backwards from page 0: page 19).
    g_wheel = 21;
    Frame();
    g_wheel = 0;
    RunUntilMain();
    EXPECT_EQ(w->page, 19);
    Choose(TabAt(13));
    RunUntilMain();
    EXPECT_EQ(w->page, 13);

    struct Move {
        const char* what;
        DWORD direction;
        DWORD target, origin;
        LONG lastSlot;
        DWORD expected;
    } moves[] = {
        {"left from the first tab", DuVUR::kNavLeft, 4, 5, -1, 4},
        {"left from the first tab after slot 2", DuVUR::kNavLeft, 4, 5, 2, 2},
        {"right from the last tab", DuVUR::kNavRight, 4, 24, 1, 1},
        {"up from a tab stays on slot 4", DuVUR::kNavUp, 4, 9, 1, 4},
        {"onto a tab from a slot", DuVUR::kNavDown, 5, 4, 1, 5 + 13},
        {"onto a tab from cancel", DuVUR::kNavUp, 24, 25, 1, 5 + 13},
        {"between tabs", DuVUR::kNavRight, 7, 6, 1, 7},
    };
    for (const Move& m : moves) {
        w->lastFocusedSlot = m.lastSlot;
        DuVUR::SAdjustTarget a{m.direction, w->items[m.target].item, w->items[m.origin].item};
        w->rootItem->SendMessage(DuVUR::UIM_ADJUST_TARGET, &a);
        ASSERT_NE(a.target, nullptr) << m.what;
        EXPECT_EQ(a.target->GetId(), m.expected) << m.what;
    }
}

TEST_F(SaveLoadScreen, BothModesMatchTheirReferencePictures) {
    SaveSlotDirectly(66);
    SaveSlotDirectly(67);
    ASSERT_EQ(
        SetFileAttributesA(platform::ToProgramPath(SlotFile(67)).c_str(), FILE_ATTRIBUTE_READONLY),
        TRUE);
    GetGameSystemInf()->SetLastSavedSlot(65);
    GetGameSystemInf()->SetSaveScreenPage(65);
    for (bool save : {true, false}) {
        LONG slot = 0;
        Work* w = Open(save, &slot);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->page, 13);
        Choose(SlotAt(1));
        MoveTo(SlotAt(0).x, SlotAt(0).y);
        for (int i = 0; i < 3; ++i) Frame();
        const std::string name = save ? "save_screen_page13" : "load_screen_page13";
        EXPECT_EQ(CompareWithReference(name, Screen()), "") << name;
        Frame(0x100);
        Frame();
        Frame(0x100);
        RunUntilClosed();
    }
    SetFileAttributesA(platform::ToProgramPath(SlotFile(67)).c_str(), 0);
}

TEST(SlotCaption, TimePlayTimeCaptionAndNoData) {
    CSlotHeader h;
    h.Reset();
    // 2024-05-06 07:08:09 as a FILETIME.
    const std::uint64_t t = 133594528890000000ull;
    h.saveTime.dwLowDateTime = static_cast<DWORD>(t);
    h.saveTime.dwHighDateTime = static_cast<DWORD>(t >> 32);
    h.SetCaption(KQ_CP932("第二章"));
    h.SetComment("memo");
    struct Case {
        const char* what;
        DWORD n;
        ULONGLONG playMs;
        bool exists;
        std::string expected;
    } cases[] = {
        {"slot 12", 12, 3723000, true,
         std::string("No.12 - 2024/05/06 07:08:09 \nPlay time 1:02:03\n") + KQ_CP932("第二章") +
             "\nmemo"},
        {"over 999 hours", 1, 3596400000ull + 3723000, true,
         std::string("No.01 - 2024/05/06 07:08:09 \nPlay time 999:00:00\n") + KQ_CP932("第二章") +
             "\nmemo"},
        {"empty slot 3", 3, 0, false, std::string("No.03 - no data\n") + KQ_CP932("はじめから")},
    };
    for (const Case& c : cases) {
        h.playTime = c.playMs;
        char text[SLOT_CAPTION_TEXT_BYTES + 1];
        FormatSlotCaption(text, c.n, c.exists ? &h : nullptr);
        EXPECT_EQ(std::string(text), c.expected) << c.what;
    }
}

}  // namespace
