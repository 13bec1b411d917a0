/*
 * Runs the configuration screen for the tests, frame by frame and without a real window. The
 * set-up writes the demo layout and image, loads the layout, then fills the character table, the
 * settings, the global save and the voice plates; the tear-down lets go of them again. The helpers
 * keep no pointer to the screen: each looks it up in the UI control's item tree, so a closed
 * screen simply reads as null. Waiting is done by running frames up to a limit, and a helper that
 * gives up reports it through its result.
 */
#include "config_screen_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/input.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/save_container.h"
#include "formats/config_layout_writer.h"
#include "formats/gaf4_writer.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "platform/kernel/path_map.h"
#include "save/config_layout.h"
#include "save/config_mode.h"
#include "save/config_voice_plates.h"
#include "text/font_table.h"
#include "ui/ui_control.h"

namespace cfgtest {

namespace {

bool g_filesWritten = false;
constexpr BYTE kSwitchLeftButton = 20;
constexpr BYTE kSwitchRightButton = 21;

// The demo's plates: each character's plate and mark, and the plate of a voice not heard yet.
void UseDemoPlates(int characters) {
    std::vector<SRcCell> plates;
    // Plates repeat every three characters: i = 0, 1, 2 gives y = 704, 728, 752, and i = 3 is back
    // at 704. The default plate follows at 776. Each character adds two cells, plate then mark,
    // while the count passed below is of characters, not cells.
    for (int i = 0; i < characters; ++i) {
        const LONG y = 704 + 24 * (i % 3);
        plates.push_back(SRcCell{0, 0, 0, y, 140, 24, 0});
        plates.push_back(SRcCell{-28, 2, 144, y, 20, 20, 0});
    }
    const SRcCell defaults[2] = {{0, 0, 0, 776, 140, 24, 0}, {-28, 2, 144, 776, 20, 20, 0}};
    SetConfigVoicePlates(4, plates.data(), static_cast<DWORD>(characters), defaults);
}

}  // namespace

void ConfigScreenTest::SetUpTestSuite() {
    DialogTest::SetUpTestSuite();
    // Makes the first SetUp of the suite write the files again.
    g_filesWritten = false;
    SFontEntry entry{3, "KqLayout", "", 1, 0};
    if (g_FontTable.Find(3) == nullptr) {
        ASSERT_EQ(g_FontTable.Register(&entry, nullptr), S_OK);
    }
}

void ConfigScreenTest::UseCharacters(int n, std::vector<int> unlisted) {
    characters_.assign(static_cast<size_t>(n), CharacterEntry{"c", 1, 1, 1, 0, 0xFFFFFF});
    // Each index in unlisted must be below n; nothing checks it here.
    for (int i : unlisted) characters_[static_cast<size_t>(i)].listedOnVoicePage = 0;
    SetCharacterTable(characters_.data(), n);
    CGameSystemInf* inf = GetGameSystemInf();
    inf->ReleaseCharacterArrays();
    ASSERT_EQ(inf->AllocCharacterArrays(), 0);
    // The reset below would lose a test's choice of animation, so it is carried across.
    const bool animation = inf->IsInterfaceAnimation();
    inf->ResetToDefaults(-1, 0);
    inf->SetInterfaceAnimation(animation);
    inf->SetAutoSelectDefault(false);
    inf->SetWindowMode(true);
    CGlobalSaveData* global = GetGlobalSaveData();
    global->ReleaseGlobalArrays();
    ASSERT_EQ(global->AllocGlobalArrays(), 0);
    global->Reset();
    UseDemoPlates(n);
}

void ConfigScreenTest::SetUp() {
    // The flag is set only after both files are written, so a failed attempt is repeated by the
    // next test. LoadConfigLayout below depends on this block having run.
    if (!g_filesWritten) {
        const std::string wnd = platform::MapPath(DataFolder()) + "/wnd/";
        std::vector<BYTE> bytes;
        std::string error;
        ASSERT_TRUE(kqtools::BuildConfigLayout(kqtools::DemoConfigLayout(), &bytes, &error))
            << error;
        TestFolder::WriteFile(wnd + "Config1.rcinfo.cd3", bytes);
        ASSERT_TRUE(kqtools::WriteGaf4(wnd + "Config1.4ag", kqtools::DemoConfigImages(), &error))
            << error;
        g_filesWritten = true;
    }
    DialogTest::SetUp();
    // g_Input outlives the fixture, so the two assignments are added once per process rather than
    // once per test.
    static bool assigned = false;
    if (!assigned) {
        g_Input.AddAssignment(0x400, 1, kSwitchLeftButton);
        g_Input.AddAssignment(0x800, 1, kSwitchRightButton);
        assigned = true;
    }
    ASSERT_EQ(LoadConfigLayout(), S_OK);
    SetSaveFileLocations((saveFolder.Program() + "\\").c_str(), nullptr, nullptr);
    UseCharacters(3);
    GetGameSystemInf()->SetWindowOpacity(192);
    ClearConfigMode();
    SetWindowedModeQuery(nullptr);
}

void ConfigScreenTest::Frame(DWORD held, DWORD dt) {
    // The state is set anew on every call, so Frame(0x800) followed by Frame() is one press and
    // its release.
    pad.held[kSwitchLeftButton] = (held & 0x400) != 0;
    pad.held[kSwitchRightButton] = (held & 0x800) != 0;
    DialogTest::Frame(held, dt);
}

void ConfigScreenTest::ShowScene() {
    // A fatal failure in the called function would only leave that function; the macro ends this
    // one too.
    ASSERT_NO_FATAL_FAILURE(ShowScenePicture(0x2060C0u, 0xC06020u, true));
    Frame();
}

void ConfigScreenTest::TearDown() {
    controller.ReleaseAll();
    DialogTest::TearDown();
    // A test that ends with the screen open leaves its input layer raised.
    while (g_UiControl.GetLayer() > 0) g_UiControl.PopLayer();
    ClearConfigMode();
    FreeConfigLayout();
    ClearConfigVoicePlates();
    SetCharacterTable(nullptr, 0);
    SetWindowedModeQuery(nullptr);
}

CTWork_ConfigMode* ConfigScreenTest::Work() const {
    DuVUR::CItem* root = g_UiControl.GetRootItem();
    DuVUR::CItem* item = root != nullptr ? root->FindChild(kConfigRootId) : nullptr;
    return item != nullptr ? item->GetUserPointer<CTWork_ConfigMode>() : nullptr;
}

// A failed opening is recorded but does not stop the wait, so the result is then null after the
// frames run out.
CTWork_ConfigMode* ConfigScreenTest::OpenAndWait(BYTE* byMouse) {
    EXPECT_EQ(OpenConfigMode(byMouse), S_OK);
    if (!RunUntilStep(5)) return nullptr;
    return Work();
}

bool ConfigScreenTest::RunUntilStep(DWORD step, int limit) {
    // The step is tested before each frame, so a screen already there runs none. With limit 3 it
    // is tested after 0, 1 and 2 frames, and the return line tests once more after the third.
    for (int i = 0; i < limit; ++i) {
        if (Work() != nullptr && Work()->GetStep() == step) return true;
        Frame();
    }
    return Work() != nullptr && Work()->GetStep() == step;
}

bool ConfigScreenTest::RunUntilClosed(int limit) {
    for (int i = 0; i < limit && Work() != nullptr; ++i) Frame();
    // The entry task ends a frame after the screen.
    Frame();
    Frame();
    return Work() == nullptr && controller.GetPendingRoot() == nullptr;
}

DuVUR::CItem* ConfigScreenTest::Item(WORD id) const {
    DuVUR::CItem* root = g_UiControl.GetRootItem();
    DuVUR::CItem* screen = root != nullptr ? root->FindChild(kConfigRootId) : nullptr;
    return screen != nullptr ? screen->FindChild(id) : nullptr;
}

POINT ConfigScreenTest::Centre(WORD id) const {
    const DuVUR::CItem* item = Item(id);
    // A missing item gives a point outside the picture, so a click there hits no control and the
    // test fails on its later checks.
    if (item == nullptr) return POINT{-100, -100};
    return POINT{item->GetX() + item->GetWidth() / 2, item->GetY() + item->GetHeight() / 2};
}

bool ConfigScreenTest::Answer(bool yes) {
    DuVUR::CItem* dialog = nullptr;
    // Waits for a dialog that is both present and enabled. One that is still disabled after 30
    // frames is clicked all the same.
    for (int i = 0; i < 30; ++i) {
        DuVUR::CItem* root = g_UiControl.GetRootItem();
        dialog = root != nullptr ? root->FindChild(120) : nullptr;
        if (dialog != nullptr && !dialog->IsDisabled()) break;
        Frame();
    }
    if (dialog == nullptr) return false;
    const DuVUR::CItem* button = dialog->FindChild(yes ? 0 : 1);
    if (button == nullptr) return false;
    ClickAt(button->GetX() + button->GetWidth() / 2, button->GetY() + button->GetHeight() / 2);
    // Runs on until the dialog's task has ended or the screen is gone. True means the button was
    // clicked, even if these 30 frames were not enough.
    for (int i = 0; i < 30 && Work() != nullptr && Work()->GetDialogTask() != nullptr &&
                    IsTaskAlive(Work()->GetDialogTask());
         ++i)
        Frame();
    return true;
}

std::string CompareWithReference(const std::string& name, const kqtest::Image& image,
                                 int tolerance) {
    return kqtest::CompareWithReferencePng("save", name, image, {tolerance});
}

}  // namespace cfgtest
