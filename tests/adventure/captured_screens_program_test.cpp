// The screens that stand on a captured picture of the game, in the whole program, headless, on the
// virtual clock: the configuration, save and load screens and the back log, each opened over the
// story's first scene from the shortcut menu as a player does, and for comparison the question at
// the story's end; then the screen mode is switched to full screen and back with Alt+Enter (each
// switch resets the device). The picture behind the screen stays the scene's in full screen,
// where the back buffer has the display's size, and back in the window; a save made after the
// switches still gets the scene as its thumbnail.
#include <SDL_mouse.h>
#include <SDL_scancode.h>

#include <filesystem>
#include <string>

#include "adventure/adv_menu.h"
#include "adventure_program_fixture.h"
#include "core/task_controller.h"
#include "data/call_stack.h"
#include "data/scenario_task.h"
#include "dialogs/popup_menu.h"
#include "graphics/surface.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/kernel/path_map.h"
#include "program_menu_row.h"
#include "program_picture.h"
#include "save/save_load_work.h"
#include "save/slot_file.h"
#include "save/slot_header.h"
#include "save/slot_operations.h"
#include "support/surface_pixels.h"
#include "ui/ui_control.h"
#include "ui/ui_item.h"

namespace frame_test {
namespace captured_screens {
namespace {

using AdvPart::CTWork_Adventure;

std::string RootWork() {
    CTaskInfo* root = GetTaskController()->GetRoot();
    ITaskWork* work = root != nullptr ? root->GetWork() : nullptr;
    return work != nullptr ? work->GetName() : "";
}

// The slot screen's first slot while the screen takes input, else null.
const DuVUR::CItem* FirstSlotWaiting() {
    CTaskInfo* root = GetTaskController()->GetRoot();
    auto* screen = root != nullptr ? dynamic_cast<CTWork_SaveLoadInter*>(root->GetWork()) : nullptr;
    if (screen == nullptr || screen->stepIndex != 9 || screen->rootItem == nullptr ||
        screen->rootItem->IsDisabled())
        return nullptr;
    return screen->items[0].item;
}

// A click in client pixels (in a window the client shows the screen 1:1): the pointer comes beside
// the point, onto it in the next frame, the button goes down in the frame after and up in the
// frame after that.
class Click {
public:
    bool Busy() const { return step_ >= 0; }
    void Start(LONG x, LONG y, int button = SDL_BUTTON_LEFT) {
        x_ = x, y_ = y, button_ = button, step_ = 0;
        hl::Focus(g_MainWindow, true);
        hl::MouseMove(x - 1, y - 1, g_MainWindow);
    }
    void StartOn(const DuVUR::CItem* item) {
        Start(item->GetX() + item->GetWidth() / 2, item->GetY() + item->GetHeight() / 2);
    }
    void Step() {
        if (step_ < 0) return;
        ++step_;
        if (step_ == 1) hl::MouseMove(x_, y_, g_MainWindow);
        if (step_ == 2) hl::MouseButton(button_, true, g_MainWindow);
        if (step_ == 3) {
            hl::MouseButton(button_, false, g_MainWindow);
            step_ = -1;
        }
    }

private:
    LONG x_ = 0, y_ = 0;
    int button_ = SDL_BUTTON_LEFT, step_ = -1;
};

void AltEnter() {
    hl::Focus(g_MainWindow, true);
    hl::KeyDown(SDL_SCANCODE_LALT);
    hl::KeyPress(SDL_SCANCODE_RETURN);
    hl::KeyUp(SDL_SCANCODE_LALT);
}

// Slot n's file, "" when there is none.
std::string SlotFile(DWORD n) {
    char path[MAX_PATH];
    if (!GetSlotPath(path, n)) return "";
    const std::string file = platform::MapPath(path);
    return std::filesystem::exists(file) ? file : "";
}

// A screen of the table: the shortcut menu's item that opens it (0: the story's end, reached from
// its last scene under the skip key, which asks whether to save the play over the captured
// scene), the root task's work while it is open, and whether the save screen saves into its first
// slot after the switches.
struct ScreenCase {
    const char* name;
    DWORD menuItem;
    const char* work;
    bool saveAfter;
};

// What one run saw: the picture with the screen open in the window, in full screen and in the
// window again, whether the mode was full screen in between, and the large thumbnail of the save.
struct Seen {
    kqtest::Image before, full, after, thumbnail;
    bool fullScreen = false, windowAgain = false;
    std::string where;
};

class CapturedScreensProgram : public AdventureProgramTest {
protected:
    Seen OpenAndSwitch(const ScreenCase& c) {
        enum Phase { kScene, kMenu, kRow, kOpening, kOpen, kFull, kWindow, kSave };
        Seen seen;
        Phase phase = kScene;
        int at = 0, slotClicks = 0;
        Click click;
        Play(0, 4500, [&](int frame) {
            seen.where = std::string(c.name) + ": phase " + std::to_string(phase) + " at frame " +
                         std::to_string(frame);
            click.Step();
            if (click.Busy()) return true;
            CTWork_Adventure* adv = ProgramAdventure();
            switch (phase) {
                case kScene:  // the scene's first page has come
                    if (!AdventurePlaying()) return frame < 900;
                    if (at == 0) at = frame;
                    if (frame < at + 150) return true;
                    if (c.menuItem == 0) {
                        auto* script = dynamic_cast<CTWork_Scenario*>(adv->scenarioTask->GetWork());
                        script->SetCommandStep(nullptr, nullptr);  // the waiting line lets go
                        EXPECT_EQ(ScenarioJumpToFileLabel(adv->scenarioTask, "ending", "riddle_end",
                                                          false),
                                  S_OK);
                        EXPECT_EQ(ScenarioFetchAfterJump(adv->scenarioTask), S_OK);
                        hl::Focus(g_MainWindow, true);
                        hl::KeyDown(SDL_SCANCODE_LCTRL);
                        phase = kRow, at = frame;
                        return true;
                    }
                    click.Start(500, 300, SDL_BUTTON_RIGHT);
                    phase = kMenu, at = frame;
                    return true;
                case kMenu: {
                    const DuVUR::CItem* row =
                        adv != nullptr ? PopupRow(adv->popupMenuTask, c.menuItem) : nullptr;
                    if (row == nullptr || frame < at + 20) return frame < at + 300;
                    click.StartOn(row);
                    phase = kRow, at = frame;
                    return true;
                }
                case kRow:
                    if (RootWork() != c.work) return frame < at + (c.menuItem == 0 ? 2500 : 300);
                    hl::KeyUp(SDL_SCANCODE_LCTRL);
                    phase = kOpening, at = frame;
                    return true;
                case kOpening:  // opened and faded in
                    if (frame < at + 60) return true;
                    hl::MouseLeave(g_MainWindow);  // nothing of the screen is hovered
                    phase = kOpen, at = frame;
                    return true;
                case kOpen:
                    if (frame < at + 10) return true;
                    seen.before = ProgramScreenPicture();
                    AltEnter();
                    phase = kFull, at = frame;
                    return true;
                case kFull:
                    if (frame < at + 20) return true;
                    seen.fullScreen = hl::ViewOf(g_MainWindow).fullScreen;
                    seen.full = ProgramScreenPicture();
                    AltEnter();
                    phase = kWindow, at = frame;
                    return true;
                case kWindow:
                    if (frame < at + 20) return true;
                    seen.windowAgain = !hl::ViewOf(g_MainWindow).fullScreen;
                    seen.after = ProgramScreenPicture();
                    if (!c.saveAfter) return false;
                    phase = kSave, at = frame;
                    return true;
                case kSave: {
                    const std::string file = SlotFile(1);
                    if (!file.empty()) {
                        CSlotHeader header;
                        CSSurface small, large;
                        EXPECT_EQ(ReadSlotPreviewFile(file.c_str(), &header, &small, &large), S_OK);
                        seen.thumbnail = kqtest::ReadArgbSurface(large.GetD3DSurface());
                        return false;
                    }
                    const DuVUR::CItem* slot = FirstSlotWaiting();
                    if (slot == nullptr || slotClicks == 2) return frame < at + 600;
                    // The save asks for a comment (on by default): it is taken as it is.
                    platform::dialogs::headless::OnDialogShown(
                        [](HWND dialog) { platform::dialogs::headless::Click(dialog, IDOK); });
                    click.StartOn(slot);
                    ++slotClicks;
                    return true;
                }
                default:
                    return false;
            }
        });
        hl::KeyUp(SDL_SCANCODE_LCTRL);
        platform::dialogs::headless::OnDialogShown(nullptr);
        return seen;
    }
};

TEST_F(CapturedScreensProgram, ThePictureBehindTheScreenOutlastsASwitchAndASwitchBack) {
    const ScreenCase cases[] = {
        {"configuration", ADV_MENU_CONFIG, "CTWork_ConfigInter", false},
        {"save", ADV_MENU_SAVE, "CTWork_SaveLoadInter", true},
        {"load", ADV_MENU_LOAD, "CTWork_SaveLoadInter", false},
        {"back log", ADV_MENU_BACKLOG, "CTWork_RecordInter", false},
        {"question over the scene", 0, "CTWork_QueryDialogInter", false},
    };
    // A picture gone black differs in most pixels; the configuration screen's own mark of the
    // screen mode, which follows the switch, in about 5,000.
    constexpr int kFewPixels = 1024 * 576 / 50;
    for (const ScreenCase& c : cases) {
        const Seen seen = OpenAndSwitch(c);
        ASSERT_FALSE(seen.after.pixels.empty()) << seen.where;
        EXPECT_TRUE(seen.fullScreen) << c.name;
        EXPECT_TRUE(seen.windowAgain) << c.name;
        EXPECT_LT(BlackPixels(seen.before, 0, 0, 1024, 576), 1024 * 576 / 4)
            << c.name << ": the scene is behind the screen before the switch";
        const int inFull = DifferingPixels(seen.before, seen.full);
        const int inWindow = DifferingPixels(seen.before, seen.after);
        EXPECT_GE(inFull, 0) << c.name;
        EXPECT_LT(inFull, kFewPixels) << c.name << ": in full screen";
        EXPECT_GE(inWindow, 0) << c.name;
        EXPECT_LT(inWindow, kFewPixels) << c.name << ": in the window again";
        if (c.saveAfter) {
            ASSERT_EQ(seen.thumbnail.width, 512u) << seen.where;
            EXPECT_LT(BlackPixels(seen.thumbnail, 0, 0, 512, 288), 512 * 288 / 4)
                << "the save made after the switches shows the scene";
        }
        if (HasFailure()) {  // the pictures go to the run's screenshot folder
            const std::string name =
                kqtest::ShotFolder() + "/captured_" + std::to_string(&c - cases);
            kqtest::WritePng(name + "_before.png", seen.before);
            kqtest::WritePng(name + "_full.png", seen.full);
            kqtest::WritePng(name + "_after.png", seen.after);
        }
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace captured_screens
}  // namespace frame_test
