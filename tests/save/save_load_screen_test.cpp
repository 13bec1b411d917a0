// The save/load screen on the headless device over a known picture, driven frame by frame through
// the task controller and the UI control with the pointer and the scripted pad: saving (first
// choice selects, second writes; overwrite question; comment dialog through the headless dialog
// driver), loading (the slot number handed back, 0 for an empty slot, -1 on cancel and after a
// failed check), deleting, protected slots, a folder in the slot file's place, paging by wheel
// and tab, the key moves between tabs and slots, and reference pictures of both modes. Also the
// caption text of a description.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../dialogs/dialog_fixture.h"
#include "../support/report_recorder.h"
#include "../text/text_test_support.h"
#include "core/path_utils.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/save_container.h"
#include "formats/save_load_layout_writer.h"
#include "graphics/graphics.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"
#include "platform/user/headless.h"
#include "save/comment_dialog.h"
#include "dialogs/query_dialog.h"
#include "data/global_save.h"
#include "data/local_scene_param.h"
#include "data/global_variables.h"
#include "save_fixture.h"
#include "save/save_load_images.h"
#include "save/save_load_screen.h"
#include "save/save_load_work.h"
#include "save/slot_description.h"
#include "save/thumbnail.h"
#include "slot_fixture.h"
#include "text/font_table.h"
#include "ui/ui_control.h"

namespace {

namespace hu = platform::user::headless;
namespace hd = platform::dialogs::headless;
using Work = CTWork_SaveLoadInter;

LONG g_wheel = 0;

// "" when the picture matches tests/reference/save/<name>.png within 8 per channel; else what
// differs (KQ_UPDATE_REFERENCES=1 rewrites the reference).
std::string CompareWithReference(const std::string& name, const kqtest::Image& image) {
    const std::string path = kqtest::ReferencePath("save", name);
    const char* update = std::getenv("KQ_UPDATE_REFERENCES");
    if (update != nullptr && std::strcmp(update, "1") == 0)
        return kqtest::WritePng(path, image) ? "" : "cannot write " + path;
    kqtest::Image ref;
    if (!kqtest::ReadPng(path, &ref)) return "no reference " + path + " (KQ_UPDATE_REFERENCES=1 makes it)";
    if (ref.width != image.width || ref.height != image.height) return "size differs from " + path;
    int bad = 0;
    for (UINT y = 0; y < ref.height; ++y)
        for (UINT x = 0; x < ref.width; ++x)
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = static_cast<int>((ref.at(x, y) >> shift) & 0xFF) -
                              static_cast<int>((image.at(x, y) >> shift) & 0xFF);
                if (d > 8 || d < -8) {
                    ++bad;
                    break;
                }
            }
    return bad == 0 ? "" : std::to_string(bad) + " pixels differ from " + path;
}

// The game's last frame: a blue field with a red block at the top left.
TaskResult* KnownPicture(TaskResult* out, CTaskInfo*) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF2050A0, 1.0f, 0);
        const RECT block{0, 0, 512, 288};
        device->Clear(1, &block, D3DCLEAR_TARGET, 0xFFC03020, 1.0f, 0);
        g_Graphics.EndScene();
    }
    *out = TASK_DONE;
    return out;
}

class SaveLoadScreen : public dlgtest::DialogTest {
public:
    static void SetUpTestSuite() {
        dlgtest::DialogTest::SetUpTestSuite();
        data_ = new texttest::Folder;
        std::filesystem::create_directories(data_->Linux("wnd"));
        std::vector<BYTE> layout;
        std::string error;
        ASSERT_TRUE(kqtools::BuildSaveLoadLayout(kqtools::DemoSaveLoadLayout(), &layout, &error)) << error;
        data_->Write("wnd/SaveMode.rcinfo.cd3", std::string(layout.begin(), layout.end()));
        for (bool save : {true, false})
            ASSERT_TRUE(kqtools::WriteGaf4(data_->Linux(save ? "wnd/Save.4ag" : "wnd/Load.4ag"),
                                           kqtools::DemoSaveLoadImageSet(save), &error))
                << error;
        // The captions' face.
        if (g_FontTable.Find(0) == nullptr) {
            SFontEntry entry{0, "KqLayout", "", 1, 0};
            ASSERT_EQ(g_FontTable.Register(&entry, nullptr), S_OK);
        }
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
        dlgtest::DialogTest::TearDownTestSuite();
    }

    void SetUp() override {
        dlgtest::DialogTest::SetUp();
        SetDataFolder(data_->Win().c_str());
        platform::ClockSetWallTime(slot_test::kWallTime);
        SetSaveFileLocations((saves.path() + "/").c_str(), nullptr, nullptr);
        SetSlotFilePatterns("t-a-%04u.bin", "t-q-%04u.bin");
        SetApplicationTitleId(1);
        controller.GetRoot()->SetMessageProc(slot_test::AnswerSceneSave);
        controller.GetRoot()->SetDrawStep(KnownPicture, nullptr);
        controller.GetRoot()->Show();
        slot_test::g_scene = slot_test::SceneWriter{};
        GetSlotHeader()->Reset();
        {
            const char* const caption = KQ_CP932("第一章");
            GetLocalSceneParam()->SetCaption(caption, static_cast<DWORD>(std::strlen(caption)));
        }
        ASSERT_EQ(InitThumbnails(), S_OK);
        g_wheel = 0;
        g_UiControlHook.SetWheelSource([] { return g_wheel; }, [] { return DWORD{3}; });
        CGameSystemInf* inf = GetGameSystemInf();
        inf->SetSaveScreenPage(0);
        inf->SetLastSavedSlot(-1);
        inf->SetSaveCommentOn(false);
        inf->SetSavePreviewOn(true);
        for (DWORD kind : {1u, 2u, 6u}) inf->SetConfirmEnabled(kind, true);
        hu::OnUnexpectedBox([](const hu::AskedBox&) {});
        hu::TakeAskedBoxes();
        if (GetGameSystemInf()->GetCharacterCount() < 0) {
            save_test::UseCharacters(3);
            ASSERT_EQ(GetGameSystemInf()->AllocCharacterArrays(), 0);
            ASSERT_EQ(AllocGlobalArrays(), 0);
            ASSERT_EQ(CreateGlobalVariables(20), 0);
            ASSERT_EQ(AddGlobalVariableName("clear", 0), 0);
        }
        Frame();
    }
    void TearDown() override {
        g_UiControlHook.SetWheelSource(nullptr, nullptr);
        controller.ReleaseAll();
        ReleaseSaveThumbnailSource();
        dlgtest::DialogTest::TearDown();
        ReleaseSaveLoadImages();
        ReleaseThumbnails();
        platform::ClockSetWallTime(0);
    }

    // Opens the screen and runs it until it waits for the player.
    Work* Open(bool save, LONG* slotOut = nullptr) {
        HRESULT hr = save ? OpenSaveScreen(nullptr, 0, 1) : OpenLoadScreen(nullptr, slotOut, 0);
        EXPECT_EQ(hr, S_OK);
        task = controller.GetPendingRoot();
        EXPECT_NE(task, nullptr);
        return RunUntilMain();
    }
    Work* work() {
        Work* w = nullptr;
        if (task == nullptr || !IsTaskAlive(task) || FAILED(CastTaskWorkIfAny<Work>(task, &w))) return nullptr;
        return w;
    }
    Work* RunUntilMain() {
        for (int i = 0; i < 300; ++i) {
            Frame();
            Work* w = work();
            if (w != nullptr && w->stepIndex == 9) return w;
        }
        std::string log;
        for (const std::string& line : reports.lines) log += line + "\n";
        Work* w = work();
        ADD_FAILURE() << "the screen never waited for the player (step "
                      << (w != nullptr ? static_cast<int>(w->stepIndex) : -1) << ")\n" << log;
        return nullptr;
    }
    // Frames until the screen has gone.
    void RunUntilClosed() {
        for (int i = 0; i < 300 && work() != nullptr; ++i) Frame();
        Work* w = work();
        std::string log;
        for (const std::string& line : reports.lines) log += line + "\n";
        EXPECT_EQ(w, nullptr) << "still open at step " << (w != nullptr ? static_cast<int>(w->stepIndex) : -1) << " answer " << (w != nullptr ? w->answer : -9)
                              << "\n" << log;
    }
    // The centre of slot position p or of page tab k.
    static POINT SlotAt(LONG p) { return POINT{24 + 220, 64 + 96 * p + 44}; }
    static POINT TabAt(LONG k) { return POINT{480 + (k % 10) * 34 + 15, 440 + (k / 10) * 30 + 12}; }
    void Choose(POINT at) { ClickAt(at.x, at.y); }
    // Answers the open dialog: a yes/no dialog by a click on "はい" or "キャンセル", a message by a
    // click anywhere.
    void AnswerDialog(bool yes) {
        for (int i = 0; i < 30; ++i) Frame();  // the dialog opens
        Work* w = work();
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->dialogTask, nullptr) << "no dialog open";
        // The dialog's root item is the newest top-level item other than the screen's.
        DuVUR::CItem* top = g_UiControl.GetRootItem();
        DuVUR::CItem* dialog = nullptr;
        for (DWORD i = 0; i < top->GetChildCount(); ++i) {
            DuVUR::CItem* c = top->GetChildAt(i);
            if (c != w->rootItem && c->FindChild(0) != nullptr) dialog = c;
        }
        ASSERT_NE(dialog, nullptr);
        const DuVUR::CItem* button = dialog->FindChild(yes ? 0 : 1);
        if (button == nullptr || button->IsDisabled() || button->GetWidth() == 0) button = dialog->FindChild(0);
        ClickAt(button->GetX() + button->GetWidth() / 2, button->GetY() + button->GetHeight() / 2);
        for (int i = 0; i < 40; ++i) Frame();
    }
    std::string SlotFile(DWORD n) const {
        char name[32];
        std::snprintf(name, sizeof name, "t-a-%04u.bin", static_cast<unsigned>(n));
        return saves / name;
    }
    void SaveSlotDirectly(DWORD n) {
        CSSurface small, large;
        slot_test::Paint(&small, 128, 72, [n](UINT x, UINT y) { return (x * 2) << 16 | (y * 3) << 8 | n * 40; });
        slot_test::Paint(&large, 512, 288, [](UINT x, UINT y) { return (x / 2) << 8 | (y / 2); });
        ASSERT_EQ(WriteSlot(n, &small, &large), S_OK);
    }
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const hu::AskedBox& b : hu::TakeAskedBoxes()) texts.push_back(b.text);
        return texts;
    }
    static std::string Text(const char* fmt, DWORD n) {
        char text[512];
        std::snprintf(text, sizeof text, fmt, n);
        return text;
    }

    std::string Log() const {
        std::string log;
        for (const std::string& line : reports.lines) log += line + "\n";
        return log;
    }
    TestFolder saves;
    ReportRecorder reports;
    CTaskInfo* task = nullptr;
    static inline texttest::Folder* data_ = nullptr;
};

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
    EXPECT_TRUE(std::filesystem::exists(GetSystemInfPath()));
    EXPECT_TRUE(std::filesystem::exists(GetGlobalSavePath())) << GetGlobalSavePath() << "\n" << Log();
    EXPECT_TRUE(BoxTexts().empty());

    // Overwriting asks; "キャンセル" leaves the file as it was.
    const auto before = std::filesystem::last_write_time(SlotFile(2));
    const std::vector<BYTE> old = slot_test::Bytes(SlotFile(2));
    Choose(SlotAt(1));
    Choose(SlotAt(1));
    AnswerDialog(false);
    RunUntilMain();
    EXPECT_EQ(slot_test::Bytes(SlotFile(2)), old);

    // Yes, with the comment dialog: its caption names the slot and the play's caption.
    GetGameSystemInf()->SetSaveCommentOn(true);
    std::string caption;
    hd::OnDialogShown([&caption](HWND dialog) {
        char text[128] = {};
        GetWindowTextA(dialog, text, sizeof text);
        caption = text;
        hd::SetText(dialog, kCommentEdit, KQ_CP932("森の入り口"));
        hd::Click(dialog, IDOK);
    });
    Choose(SlotAt(1));
    Choose(SlotAt(1));
    AnswerDialog(true);
    RunUntilMain();
    hd::OnDialogShown(nullptr);
    EXPECT_EQ(caption, std::string("No.02 - ") + KQ_CP932("第一章"));
    EXPECT_STREQ(w->infos[1].header.comment, KQ_CP932("森の入り口"));
    (void)before;

    // Cancelling the comment writes nothing.
    const std::vector<BYTE> commented = slot_test::Bytes(SlotFile(2));
    hd::OnDialogShown([](HWND dialog) { hd::Click(dialog, IDCANCEL); });
    Choose(SlotAt(1));
    Choose(SlotAt(1));
    AnswerDialog(true);
    RunUntilMain();
    hd::OnDialogShown(nullptr);
    EXPECT_EQ(slot_test::Bytes(SlotFile(2)), commented);
}

TEST_F(SaveLoadScreen, AFolderInTheSlotFilesPlaceAndAReadOnlySlotWriteNothing) {
    std::filesystem::create_directory(SlotFile(7));
    SaveSlotDirectly(3);
    ASSERT_EQ(SetFileAttributesA(SlotFile(3).c_str(), FILE_ATTRIBUTE_READONLY), TRUE);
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
    EXPECT_EQ(boxes[0], Text(KQ_CP932("No.%02u のデータと同名のフォルダが存在している為、セーブファイルを作成できませんでした。\n"), 7));
    SetFileAttributesA(SlotFile(3).c_str(), 0);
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
            EXPECT_EQ(boxes[0], Text(KQ_CP932("セーブファイルの読み込みに失敗しました。\nファイルが壊れている可能性があります。\nfile=%u\n"), 2));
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
    ASSERT_EQ(SetFileAttributesA(SlotFile(67).c_str(), FILE_ATTRIBUTE_READONLY), TRUE);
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
    SetFileAttributesA(SlotFile(67).c_str(), 0);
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
         std::string("No.12 - 2024/05/06 07:08:09 \nPlay time 1:02:03\n") + KQ_CP932("第二章") + "\nmemo"},
        {"over 999 hours", 1, 3596400000ull + 3723000, true,
         std::string("No.01 - 2024/05/06 07:08:09 \nPlay time 999:00:00\n") + KQ_CP932("第二章") + "\nmemo"},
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
