// The save/load screen's test frame: the dialogs' frame with the screen's demo layout and images
// in a data folder, a save folder with the slot pattern "t-a-%04u.bin", a default root that draws
// a known picture and answers the scene-save request, the wheel from a variable, and helpers to
// open the screen, run it until it waits, choose items and answer its dialogs.
#pragma once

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
#include "data/global_save.h"
#include "data/global_variables.h"
#include "data/local_scene_param.h"
#include "data/save_container.h"
#include "dialogs/query_dialog.h"
#include "formats/save_load_layout_writer.h"
#include "graphics/graphics.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"
#include "platform/user/headless.h"
#include "save/comment_dialog.h"
#include "save/save_load_images.h"
#include "save/save_load_screen.h"
#include "save/save_load_work.h"
#include "save/slot_description.h"
#include "save/thumbnail.h"
#include "slot_fixture.h"
#include "support/save_fixture.h"
#include "text/font_table.h"
#include "ui/ui_control.h"

namespace sltest {

namespace hu = platform::user::headless;
namespace hd = platform::dialogs::headless;
using Work = CTWork_SaveLoadInter;

inline LONG g_wheel = 0;

// "" when the picture matches tests/reference/save/<name>.png within 8 per channel; else what
// differs (KQ_UPDATE_REFERENCES=1 rewrites the reference).
inline std::string CompareWithReference(const std::string& name, const kqtest::Image& image) {
    return kqtest::CompareWithReferencePng("save", name, image, {8});
}

// The game's last frame: a blue field with a red block at the top left.
inline TaskResult* KnownPicture(TaskResult* out, CTaskInfo*) {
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
        ASSERT_TRUE(kqtools::BuildSaveLoadLayout(kqtools::DemoSaveLoadLayout(), &layout, &error))
            << error;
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
        SetSaveFileLocations((saves.Program() + "\\").c_str(), nullptr, nullptr);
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
    // The screen's work while its task is the pending or the current root; null once it ended.
    Work* work() {
        if (task != nullptr && task != controller.GetRoot() && task != controller.GetPendingRoot())
            task = nullptr;
        Work* w = nullptr;
        if (task == nullptr || !IsTaskAlive(task) || FAILED(CastTaskWorkIfAny<Work>(task, &w)))
            return nullptr;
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
                      << (w != nullptr ? static_cast<int>(w->stepIndex) : -1) << ")\n"
                      << log;
        return nullptr;
    }
    // Frames until the screen has gone.
    void RunUntilClosed() {
        for (int i = 0; i < 300 && work() != nullptr; ++i) Frame();
        Work* w = work();
        std::string log;
        for (const std::string& line : reports.lines) log += line + "\n";
        EXPECT_EQ(w, nullptr) << "still open at step "
                              << (w != nullptr ? static_cast<int>(w->stepIndex) : -1) << " answer "
                              << (w != nullptr ? w->answer : -9) << "\n"
                              << log;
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
        if (button == nullptr || button->IsDisabled() || button->GetWidth() == 0)
            button = dialog->FindChild(0);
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
        slot_test::Paint(&small, 128, 72,
                         [n](UINT x, UINT y) { return (x * 2) << 16 | (y * 3) << 8 | n * 40; });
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

}  // namespace sltest
