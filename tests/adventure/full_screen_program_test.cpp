// The whole program in full screen on displays of other sizes than its boot record's, headless,
// on the virtual clock: the pointer is put where the player sees a thing, by the test's own
// arithmetic (the 16:9 picture as large as fits on the display, centred), and must hit it there:
// はじめから starts the story, and the story's shortcut menu lights its lowest row under the
// pointer. Resting on the black bars beside the picture, the pointer hides after its delay.
#include <SDL_mouse.h>
#include <SDL_scancode.h>

#include <algorithm>
#include <string>

#include "adventure/adv_menu.h"
#include "adventure_program_fixture.h"
#include "data/game_system_inf.h"
#include "dialogs/popup_menu.h"
#include "frontend/title_menu.h"
#include "logo_probe.h"
#include "platform/kernel/time_api.h"
#include "platform/user/msgbox.h"
#include "title_probe.h"
#include "ui/ui_control.h"
#include "ui/ui_item.h"

namespace frame_test {
namespace {

using AdvPart::CTWork_Adventure;

// Where the point (x, y) of the 1024 x 576 picture is seen, in client pixels, by the test's own
// arithmetic, never the program's: in a window the client area is the picture; in full screen the
// picture is as large as fits on the display, keeping its 16:9 shape, and centred.
POINT Shown(double x, double y) {
    if (!hl::ViewOf(g_MainWindow).fullScreen)
        return POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
    const double displayWidth = GetSystemMetrics(SM_CXSCREEN);
    const double displayHeight = GetSystemMetrics(SM_CYSCREEN);
    const double scale = std::min(displayWidth / 1024.0, displayHeight / 576.0);
    const double left = (displayWidth - 1024.0 * scale) / 2.0;
    const double top = (displayHeight - 576.0 * scale) / 2.0;
    return POINT{static_cast<LONG>(left + x * scale), static_cast<LONG>(top + y * scale)};
}

// The drawn centre of an item of the screen.
POINT ShownCentre(LONG x, LONG y, LONG w, LONG h) {
    return Shown(x + w / 2.0, y + h / 2.0);
}

// The lowest level-0 row of the open shortcut menu that can be chosen, null while none is.
const DuVUR::CItem* LowestMenuRow(CTaskInfo* popupTask) {
    GsMenu::CTWork_PopupMenu* menu = nullptr;
    if (!GsMenu::IsPopupMenuOpen(popupTask) || FAILED(CastTaskWork(popupTask, &menu)))
        return nullptr;
    const DuVUR::CItem* container = menu->GetContainer();
    const DuVUR::CItem* lowest = nullptr;
    for (DWORD i = 0; container != nullptr && i < container->GetChildCount(); ++i) {
        const DuVUR::CItem* row = container->GetChildAt(i);
        const auto* record = row->GetUserPointer<GsMenu::SMenuRow>();
        if (record == nullptr || record->level != 0 || record->state == 3 || row->IsDisabled())
            continue;
        if ((record->item.flags & (GsMenu::MENU_ITEM_SEPARATOR | GsMenu::MENU_ITEM_GRAYED)) != 0)
            continue;
        if (lowest == nullptr || row->GetY() > lowest->GetY()) lowest = row;
    }
    return lowest;
}

DWORD RowState(const DuVUR::CItem* row) {
    const auto* record = row->GetUserPointer<GsMenu::SMenuRow>();
    return record != nullptr ? record->state : 0xFFFFFFFF;
}

void AltEnter() {
    hl::Focus(g_MainWindow, true);
    hl::KeyDown(SDL_SCANCODE_LALT);
    hl::KeyPress(SDL_SCANCODE_RETURN);
    hl::KeyUp(SDL_SCANCODE_LALT);
}

class FullScreenProgram : public AdventureProgramTest {
protected:
    void SetUp() override {
        AdventureProgramTest::SetUp();  // headless first: the screen asked for is the driver's
        screenWidth_ = GetSystemMetrics(SM_CXSCREEN);
        screenHeight_ = GetSystemMetrics(SM_CYSCREEN);
    }
    void TearDown() override {
        hl::SetScreen(screenWidth_, screenHeight_);
        AdventureProgramTest::TearDown();
    }

    int screenWidth_ = 0, screenHeight_ = 0;
};

// What one run saw.
struct Seen {
    bool fullScreen = false;
    bool storyStarted = false;
    bool menuOpened = false;
    bool rowOnScreen = false;  // the lowest row lies wholly on the 1024 x 576 screen
    DWORD rowStateBefore = 0xFFFFFFFF;
    DWORD rowStateUnder = 0xFFFFFFFF;
    bool rowFocused = false;
    std::string where;
};

// The fixture's Run.
using RunFn = std::function<int(std::vector<std::string>, std::function<void(int)>)>;

// Plays from the start: with `switchAtTitle` Alt+Enter at the title first; then はじめから
// clicked where it is drawn, the story's first page, a right click over the scene, and the
// pointer on the drawn centre of the menu's lowest row.

Seen PlayToTheMenu(bool switchAtTitle, const RunFn& run) {
    enum Phase {
        kTitle,
        kSwitched,
        kPress,
        kRelease,
        kStory,
        kMenuPress,
        kMenuRelease,
        kMenu,
        kHover,
        kDone
    };
    Seen seen;
    Phase phase = kTitle;
    int at = 0;
    LogoCut logoCut;
    POINT target{};
    const DuVUR::CItem* row = nullptr;
    run({}, [&](int frame) {
        if (frame > 4000) phase = kDone;
        seen.where = "phase " + std::to_string(phase) + " at frame " + std::to_string(frame);
        if (phase == kDone) {
            hl::Close(g_MainWindow);
            return;
        }
        if (logoCut.Step()) return;
        CTWork_Adventure* adv = ProgramAdventure();
        switch (phase) {
            case kTitle:
                if (ReadyTitleMenu() == nullptr) return;
                if (switchAtTitle) AltEnter();
                phase = kSwitched, at = frame;
                return;
            case kSwitched: {
                if (frame < at + 10) return;
                seen.fullScreen = hl::ViewOf(g_MainWindow).fullScreen;
                const TitleMenuItem* item = GetTitleMenuItem(TITLE_PAGE_MAIN, 1);  // はじめから
                target = ShownCentre(item->x, item->y, TITLE_ITEM_WIDTH, TITLE_ITEM_HEIGHT);
                hl::Focus(g_MainWindow, true);
                hl::MouseMove(target.x, target.y, g_MainWindow);
                phase = kPress, at = frame;
                return;
            }
            case kPress:
                if (frame < at + 4) return;
                hl::MouseButton(SDL_BUTTON_LEFT, true, g_MainWindow);
                phase = kRelease;
                return;
            case kRelease:
                hl::MouseButton(SDL_BUTTON_LEFT, false, g_MainWindow);
                phase = kStory, at = frame;
                return;
            case kStory:
                if (!seen.storyStarted) {
                    seen.storyStarted = AdventurePlaying();
                    if (seen.storyStarted) at = frame;
                    if (frame > at + 1500) phase = kDone;
                    return;
                }
                if (frame < at + 150) return;  // the scene's first page has come
                target = Shown(500, 300);
                hl::MouseMove(target.x, target.y, g_MainWindow);
                phase = kMenuPress, at = frame;
                return;
            case kMenuPress:
                if (frame < at + 2) return;
                hl::MouseButton(SDL_BUTTON_RIGHT, true, g_MainWindow);
                phase = kMenuRelease;
                return;
            case kMenuRelease:
                hl::MouseButton(SDL_BUTTON_RIGHT, false, g_MainWindow);
                phase = kMenu, at = frame;
                return;
            case kMenu:
                row = adv != nullptr ? LowestMenuRow(adv->popupMenuTask) : nullptr;
                if (row == nullptr) {
                    if (frame > at + 300) phase = kDone;
                    return;
                }
                if (frame < at + 20) return;  // the menu has opened
                seen.menuOpened = true;
                seen.rowOnScreen = row->GetX() >= 0 && row->GetY() >= 0 &&
                                   row->GetX() + row->GetWidth() <= 1024 &&
                                   row->GetY() + row->GetHeight() <= 576;
                seen.rowStateBefore = RowState(row);
                target = ShownCentre(row->GetX(), row->GetY(), row->GetWidth(), row->GetHeight());
                hl::MouseMove(target.x, target.y, g_MainWindow);
                phase = kHover, at = frame;
                return;
            case kHover:
                if (frame < at + 10) return;
                row = adv != nullptr ? LowestMenuRow(adv->popupMenuTask) : nullptr;
                if (row != nullptr) {
                    seen.rowStateUnder = RowState(row);
                    seen.rowFocused = g_UiControl.GetFocus() == row;
                }
                phase = kDone;
                return;
            default:
                return;
        }
    });
    return seen;
}

// The three displays of the report: a 1280 x 1024 display with a first start's record of the
// adapter's 1920 x 1080, switched to full screen at the title; the same display with a record of
// 1280 x 720 in full screen made on another machine, started full screen; and an 800 x 600
// display, on which the start offers full screen only.
TEST_F(FullScreenProgram, ThePointerHitsWhatIsDrawnOnDisplaysOfOtherSizes) {
    auto run = [this](std::vector<std::string> args, std::function<void(int)> onFrame) {
        return Run(std::move(args), std::move(onFrame));
    };
    {
        SCOPED_TRACE("1280 x 1024, a first start's record, Alt+Enter at the title");
        hl::SetScreen(1280, 1024);
        const Seen seen = PlayToTheMenu(true, run);
        EXPECT_TRUE(seen.fullScreen);
        EXPECT_EQ(GetGameSystemInf()->GetBootSetting()->width, 1920u);
        EXPECT_TRUE(seen.storyStarted) << seen.where;
        EXPECT_TRUE(seen.menuOpened) << seen.where;
        EXPECT_TRUE(seen.rowOnScreen);
        EXPECT_NE(seen.rowStateBefore, 1u);
        EXPECT_EQ(seen.rowStateUnder, 1u) << "the lowest row does not light under the pointer";
        EXPECT_TRUE(seen.rowFocused);
    }
    {
        SCOPED_TRACE("1280 x 1024, a full-screen record of 1280 x 720, started full screen");
        // The record: made on a 1920 x 1080 display, full screen at 1280 x 720 when it closed
        // (the run before ended full screen already).
        hl::SetScreen(1920, 1080);
        LogoCut logoCut;
        int switched = 0;
        Run({}, [&](int frame) {
            if (logoCut.Step() || ReadyTitleMenu() == nullptr) return;
            if (switched == 0) {
                BootSettingBlock block = *GetGameSystemInf()->GetBootSetting();
                block.width = 1280;
                block.height = 720;
                GetGameSystemInf()->SetBootSetting(&block);
                if (GetGameSystemInf()->IsWindowMode()) AltEnter();
                switched = frame;
            }
            if (frame == switched + 10) hl::Close(g_MainWindow);
        });
        hl::SetScreen(1280, 1024);
        const Seen seen = PlayToTheMenu(false, run);
        EXPECT_TRUE(seen.fullScreen);
        EXPECT_EQ(GetGameSystemInf()->GetBootSetting()->width, 1280u);
        EXPECT_EQ(GetGameSystemInf()->GetBootSetting()->height, 720u);
        EXPECT_TRUE(seen.storyStarted) << seen.where;
        EXPECT_TRUE(seen.menuOpened) << seen.where;
        EXPECT_TRUE(seen.rowOnScreen);
        EXPECT_EQ(seen.rowStateUnder, 1u) << "the lowest row does not light under the pointer";
        EXPECT_TRUE(seen.rowFocused);
    }
    {
        SCOPED_TRACE("800 x 600, full screen only");
        std::error_code ignored;
        fs::remove_all(SaveFolder(), ignored);  // a first start again
        g_FullScreenOnly = 0;
        hl::TakeAskedBoxes();
        hl::SetScreen(800, 600);
        hl::QueueMessageBoxAnswer(IDYES);  // full screen, then
        const Seen seen = PlayToTheMenu(false, run);
        g_FullScreenOnly = 0;
        EXPECT_EQ(hl::TakeAskedBoxes().size(), 1u);
        EXPECT_TRUE(seen.fullScreen);
        EXPECT_TRUE(seen.storyStarted) << seen.where;
        EXPECT_TRUE(seen.menuOpened) << seen.where;
        EXPECT_TRUE(seen.rowOnScreen);
        EXPECT_EQ(seen.rowStateUnder, 1u) << "the lowest row does not light under the pointer";
        EXPECT_TRUE(seen.rowFocused);
    }
}

// The pointer hides after the settings' delay wherever it rests on the game's full screen: also
// over the black bars of a display taller than the picture, beyond the 1024 x 576 corner of the
// client area (the picture lies at y 152..872 on 1280 x 1024; the pointer rests at (1100, 950)).
TEST_F(FullScreenProgram, ThePointerHidesOverTheBarsAfterTheDelay) {
    hl::SetScreen(1280, 1024);
    constexpr DWORD kDelay = 1000;
    enum Phase { kTitle, kSwitched, kOverPicture, kOverBar, kDone };
    Phase phase = kTitle;
    int at = 0;
    LogoCut logoCut;
    bool fullScreen = false, shownOverBar = false, hiddenOverBar = false;
    DWORD restedAt = 0, hiddenAfter = 0;
    Run({}, [&](int frame) {
        if (frame > 3000) phase = kDone;
        if (phase == kDone) {
            hl::Close(g_MainWindow);
            return;
        }
        if (logoCut.Step()) return;
        switch (phase) {
            case kTitle:
                if (ReadyTitleMenu() == nullptr) return;
                GetGameSystemInf()->SetCursorAutoHide(true);
                GetGameSystemInf()->SetCursorHideDelay(kDelay);
                AltEnter();
                phase = kSwitched, at = frame;
                return;
            case kSwitched:
                if (frame < at + 10) return;
                fullScreen = hl::ViewOf(g_MainWindow).fullScreen;
                hl::MouseMove(640, 500, g_MainWindow);
                phase = kOverPicture, at = frame;
                return;
            case kOverPicture:
                // The program shows its cursor once the frame has seen the pointer move.
                if (!hl::ShownCursor().shown || hl::ShownCursor().cursor == nullptr) {
                    if (frame > at + 300) phase = kDone;
                    return;
                }
                hl::MouseMove(1100, 950, g_MainWindow);
                restedAt = timeGetTime();
                phase = kOverBar, at = frame;
                return;
            case kOverBar:
                if (frame == at + 1) shownOverBar = hl::ShownCursor().shown;
                if (frame > at + 1 && !hl::ShownCursor().shown) {
                    hiddenOverBar = true;
                    hiddenAfter = timeGetTime() - restedAt;
                    phase = kDone;
                }
                if (frame > at + 1000) phase = kDone;
                return;
            default:
                return;
        }
    });
    EXPECT_TRUE(fullScreen);
    EXPECT_TRUE(shownOverBar) << "the cursor shows while the pointer moves";
    EXPECT_TRUE(hiddenOverBar) << "the cursor never hid over the bar";
    // The idle time grows by the window timer's ticks of 100 ms.
    EXPECT_GE(hiddenAfter, kDelay - 100);
}

}  // namespace
}  // namespace frame_test
