// The demo story in the whole program, headless, on the virtual clock, with scripted input: the
// first scene's picture and sound (the line's voice over the music, which ducks under it), the
// letter question, the choice list, the auto save of the decision, a save at the branch's second
// line by the tray's button and the save screen, the way to the title by the pop-up menu and its
// question, and back by つづきから and the load screen to the same picture, the skip mode over
// read lines up to the first unread one, and the rest of the road: the clock shop with its camera
// move and pause, the platform, the riddle's selection and quiz screens, the movie, the
// clear-data question and the closing box, the title with the extras, the clear flag and the read
// flags of the lines taken, and おわる, which ends the program well. Then the opening lines under
// the skip key, a character override and the manual page mode, and a slot that a changed story
// rolls back to its scene's restore point; and the dusk's tune on the platform after either branch
// of the slope and after the quiz.
#include <SDL_mouse.h>
#include <SDL_scancode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "adventure/adv_menu.h"
#include "adventure/adventure_part.h"
#include "adventure/adventure_task.h"
#include "adventure/commands_quiz.h"
#include "adventure/commands_text.h"
#include "adventure/place_select_v2.h"
#include "adventure_program_fixture.h"
#include "app/app_state.h"
#include "app/initial_task.h"
#include "app/product_data.h"
#include "core/frame_texts.h"
#include "core/part_boot.h"
#include "core/system_info.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/bit_switch.h"
#include "data/call_stack.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/local_scene_param.h"
#include "data/varc_writer.h"
#include "dialogs/choice_list.h"
#include "dialogs/popup_menu.h"
#include "dialogs/system_tray.h"
#include "frontend/title_menu.h"
#include "frontend/title_part.h"
#include "games/assort_select.h"
#include "games/chara_select.h"
#include "games/question_select.h"
#include "games/quiz_core.h"
#include "games/quiz_task.h"
#include "graphics/vfs.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/dsound/audio_control.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/path_map.h"
#include "platform/user/msgbox.h"
#include "program_menu_row.h"
#include "program_picture.h"
#include "save/auto_save.h"
#include "save/comment_dialog.h"
#include "save/save_load_work.h"
#include "save/slot_operations.h"
#include "script_asm/script_assembler.h"
#include "sound/lower_vv_task.h"
#include "sound/sound_command.h"
#include "sound/sound_kinds.h"
#include "sound/sound_manager.h"
#include "support/captured_power.h"
#include "support/png_image.h"
#include "support/screenshot.h"
#include "support/surface_pixels.h"
#include "support/test_folders.h"
#include "text/adv_text_info_pack.h"
#include "text/adv_window.h"
#include "title_probe.h"
#include "ui/ui_control.h"
#include "ui/ui_item.h"

namespace frame_test {
namespace {

using AdvPart::CTWork_Adventure;

using captured_sound::CapturedPower;

// The notes of the library's tune (BGM 2).
double LibraryTunePower(std::uint64_t first, std::uint32_t count) {
    double sum = 0;
    for (double hz : {164.8, 174.6, 196.0, 207.7, 220.0, 246.9, 261.6, 293.7, 329.6}) {
        const double p = CapturedPower(first, count, hz);
        if (p < 0) return -1;
        sum += p;
    }
    return sum;
}

// The dusk's tune (BGM_DUSK): the low note held under the whole of its loop.
double DuskTunePower(std::uint64_t first, std::uint32_t count) {
    return CapturedPower(first, count, 130.8);
}

// The story's lines by message number. "main": the first scene's are 0-6 (2 before the letter
// question, 3 the letter read, 4 the letter left), the second scene's 7 and 8, the first branch's
// 9 and 10, the second branch's 11-20. "ending": 0-10, the last the train's light.
constexpr DWORD kLineBeforeQuestion = 2;
constexpr DWORD kLetterLeftLine = 4;
constexpr DWORD kBranchSecondLine = 10;
constexpr DWORD kMainLines = 21;
constexpr DWORD kEndingLines = 11;

// The current message's page waits for the click: its text is all shown.
bool PageWaits(CTWork_Adventure* adv) {
    CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
    CTaskInfo* window = adv != nullptr ? adv->windowTasks[0] : nullptr;
    return pack != nullptr && pack->HasText() && window != nullptr && IsAdvWindowTextDone(window);
}

DWORD MessagePosition() {
    CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
    return pack != nullptr ? pack->GetMessagePosition() : 0xFFFFFFFF;
}

bool ReadFlag(const char* script, DWORD message) {
    return GetReadTextFlags()->GetBit(script, message);
}

// The name of the root task's work ("" without one).
std::string StoryRootWork() {
    CTaskInfo* root = GetTaskController()->GetRoot();
    ITaskWork* work = root != nullptr ? root->GetWork() : nullptr;
    return work != nullptr ? work->GetName() : "";
}

// A dialog that takes input (its UI item enabled), pushed as the root task of work `name` when
// one is given.
bool DialogWaits(const char* name = nullptr) {
    DuVUR::CItem* root = g_UiControl.GetRootItem();
    DuVUR::CItem* item = root != nullptr ? root->FindChild(120) : nullptr;
    return (name == nullptr || StoryRootWork() == name) && item != nullptr && !item->IsDisabled();
}

// A click of `button` at (x, y) in client pixels (the window shows the screen 1:1): the pointer
// comes to a pixel beside the point when it starts, so that what it comes near (the tray fading
// in) gets ready, moves onto the point the frame before the button goes down, `lead` frames
// later, which gives the item under it the focus, and the button goes up in the frame after.
class Clicker {
public:
    bool Busy() const { return start_ >= 0; }
    void Start(int frame, int x, int y, int lead = 2, int button = SDL_BUTTON_LEFT) {
        start_ = frame, x_ = x, y_ = y, lead_ = std::max(lead, 2), button_ = button;
        hl::Focus(g_MainWindow, true);
        hl::MouseMove(x - 1, y - 1, g_MainWindow);
    }
    void StartOn(int frame, const DuVUR::CItem* item, int lead = 2) {
        Start(frame, item->GetX() + item->GetWidth() / 2, item->GetY() + item->GetHeight() / 2,
              lead);
    }
    void Step(int frame) {
        if (start_ < 0) return;
        if (frame == start_ + lead_ - 1) hl::MouseMove(x_, y_, g_MainWindow);
        if (frame == start_ + lead_) hl::MouseButton(button_, true, g_MainWindow);
        if (frame == start_ + lead_ + 1) {
            hl::MouseButton(button_, false, g_MainWindow);
            start_ = -1;
        }
    }

private:
    int start_ = -1, x_ = 0, y_ = 0, lead_ = 2, button_ = SDL_BUTTON_LEFT;
};

// The tray's save button, null without a tray.
const DuVUR::CItem* TraySaveButton(CTWork_Adventure* adv) {
    CTWork_SystemTray* tray = nullptr;
    if (adv == nullptr || adv->trayTask == nullptr || FAILED(CastTaskWork(adv->trayTask, &tray)))
        return nullptr;
    for (DWORD i = 0; i < TRAY_BUTTONS; ++i)
        if (tray->GetButton(i).function == 3) return tray->GetButton(i).item;
    return nullptr;
}

// The save/load screen while it is the root task, else null.
CTWork_SaveLoadInter* SlotScreen() {
    CTaskInfo* root = GetTaskController()->GetRoot();
    return root != nullptr ? dynamic_cast<CTWork_SaveLoadInter*>(root->GetWork()) : nullptr;
}

// The screen takes input: its page is shown, its items enabled, no question open.
bool SlotScreenWaits(const CTWork_SaveLoadInter* screen) {
    return screen != nullptr && screen->stepIndex == 9 && screen->dialogOpen == 0 &&
           screen->rootItem != nullptr && !screen->rootItem->IsDisabled();
}

// The title menu once its items have appeared, else null.
// Starts a click on item `item` (1-based) of the title's main page.
void ClickTitleItem(Clicker* clicker, int frame, DWORD item) {
    const TitleMenuItem* at = GetTitleMenuItem(TITLE_PAGE_MAIN, item);
    clicker->Start(frame, at->x + TITLE_ITEM_WIDTH / 2, at->y + TITLE_ITEM_HEIGHT / 2, 4);
}

// The open question's "はい" (its first button) when it takes input, else null.
const DuVUR::CItem* QuestionYes() {
    DuVUR::CItem* root = g_UiControl.GetRootItem();
    DuVUR::CItem* box = root != nullptr ? root->FindChild(120) : nullptr;
    return box != nullptr && !box->IsDisabled() ? box->FindChild(0) : nullptr;
}

// One frame of a slot screen driven to slot 1: a question is answered yes, the slot is clicked
// once to choose it and once more to save or load it; with `leave` the screen's cancel button is
// clicked instead.
void DriveSlotScreen(Clicker* clicker, int frame, bool leave) {
    if (clicker->Busy()) return;
    if (const DuVUR::CItem* yes = QuestionYes()) {
        clicker->StartOn(frame, yes, 4);
        return;
    }
    CTWork_SaveLoadInter* screen = SlotScreen();
    if (!SlotScreenWaits(screen)) return;
    const DuVUR::CItem* item = screen->items[leave ? CTWork_SaveLoadInter::kCancelId : 0].item;
    if (item != nullptr) clicker->StartOn(frame, item, 4);
}

// Drives the story's screens that wait for more than a click on a page, each counted from the
// frame it is first seen: the boxes (the clear-data question answered no, any other with the
// decide key), the three-way clue selection and its detail, the quiz's character and
// answer-method screens, the second place selection (right and decide for the other character, then
// down and decide for the first place), the waiting pages (a click), and, over the scene, a click
// whenever nothing else has been clicked for a while (the camera move's wait, the movie, the train
// window). A battle is lost by waiting. With `skipKey` the skip key is held over the scene (not
// over the boxes and screens).
class StoryDriver {
public:
    bool clearAsked = false, boxClosed = false, selectionSeen = false, quizSeen = false;
    bool placeSeen = false;
    bool skipKey = false;

    bool ButtonDown() const { return buttonDown_; }
    void HoldSkipKey(bool on) {
        if (on == keyHeld_) return;
        hl::Focus(g_MainWindow, true);
        if (on) {
            hl::KeyDown(SDL_SCANCODE_LCTRL);
        } else {
            hl::KeyUp(SDL_SCANCODE_LCTRL);
        }
        keyHeld_ = on;
    }

    void Step(int frame) {
        if (buttonDown_) {
            hl::MouseButton(1, false, g_MainWindow);
            buttonDown_ = false;
            return;
        }
        DuVUR::CItem* root = g_UiControl.GetRootItem();
        DuVUR::CItem* box = root != nullptr ? root->FindChild(120) : nullptr;
        if (box != nullptr && !box->IsDisabled()) {
            HoldSkipKey(false);
            const int n = Seen(kBox, frame);
            char title[37] = {};
            GetLocalSceneParam()->GetCaption(title);
            const DuVUR::CItem* no = box->FindChild(1);
            if (n == 30 && std::string(title) == KQ_CP932("クリアデータ") && !clearAsked &&
                no != nullptr) {
                clearAsked = true;
                Click(frame, no->GetX() + no->GetWidth() / 2, no->GetY() + no->GetHeight() / 2);
            } else if (n % 60 == 30) {
                boxClosed |= clearAsked;
                hl::Focus(g_MainWindow, true);
                hl::KeyPress(SDL_SCANCODE_RETURN);
            }
            return;
        }
        if (CTWork_AssortSelect* s = Selection()) {
            HoldSkipKey(false);
            selectionSeen = true;
            if (s->detailFade.GetValue() >= 1.0f) {
                if (Seen(kDetail, frame) % 120 == 60) Click(frame, 500, 300);
            } else if (s->windows[1].GetX() == 147) {
                if (Seen(kSelection, frame) % 120 == 5) Click(frame, 400, 300);
            } else {
                Seen(kNone, frame);
            }
            return;
        }
        if (CCharaSelectCtrlWork* s = QuizSelection()) {
            HoldSkipKey(false);
            quizSeen = true;
            auto* panels = Child<CCharaSelectWork>(s->charaTask);
            auto* methods = Child<CQuestionSelectWork>(s->answerTask);
            if (methods != nullptr && methods->mode == CQuestionSelectWork::kWaitInput &&
                methods->dropEase[4].GetValue() >= 1.0f &&
                (methods->buttons[4].GetColor() >> 24) == 255) {
                if (Seen(kMethods, frame) % 120 == 30) Click(frame, 579 + 37, 300);  // method 2
            } else if (methods == nullptr && panels != nullptr &&
                       panels->appear[5].GetValue() >= 1.0f) {
                if (Seen(kCharacters, frame) % 120 == 5)
                    Click(frame, 70 + 236 + 101, 105 + 110);  // 湊
            } else {
                Seen(kNone, frame);
            }
            return;
        }
        if (auto* place = dynamic_cast<AdvPart::CSelectPlaceTaskV2*>(ProgramRoot())) {
            HoldSkipKey(false);
            placeSeen = true;
            const int n = Seen(place->state == 4 ? kPlaceList : kPlaceChara, frame);
            if (!place->IsVisible() || place->fadeAlpha != 0) return;
            // The screen reads the keys held in a frame: each is held for four.
            hl::Focus(g_MainWindow, true);
            const int key = place->state == 2 ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_DOWN;
            if (n % 60 == 20) hl::KeyDown(key);
            if (n % 60 == 24) hl::KeyUp(key);
            if (n % 60 == 40) hl::KeyDown(SDL_SCANCODE_RETURN);
            if (n % 60 == 44) hl::KeyUp(SDL_SCANCODE_RETURN);
            return;
        }
        CTWork_Adventure* adv = ProgramAdventure();
        if (adv == nullptr) {
            Seen(kNone, frame);
            return;
        }
        if (WaitOutBattle(adv)) {  // lost by waiting, the skip key up
            HoldSkipKey(false);
            Seen(kNone, frame);
            return;
        }
        HoldSkipKey(skipKey);
        if (PageWaits(adv)) {
            if (Seen(kPage, frame) % 60 == 12) Click(frame, 500, 300);
            return;
        }
        Seen(kNone, frame);
        if (frame - lastClick_ > 60) Click(frame, 500, 300);
    }

private:
    enum State {
        kNone,
        kBox,
        kSelection,
        kDetail,
        kCharacters,
        kMethods,
        kPlaceChara,
        kPlaceList,
        kPage
    };

    static CTWork_AssortSelect* Selection() {
        CTWork_Adventure* adv = ProgramAdventure();
        CTWork_Scenario* script = nullptr;
        if (adv == nullptr || FAILED(CastTaskWork(adv->scenarioTask, &script))) return nullptr;
        auto* handler = dynamic_cast<AdvPart::CSelaAssortSelectHandler*>(script->GetCommandWork());
        return handler != nullptr ? Child<CTWork_AssortSelect>(handler->assortTask) : nullptr;
    }
    static CCharaSelectCtrlWork* QuizSelection() {
        CTaskInfo* root = GetTaskController()->GetRoot();
        auto* quiz = root != nullptr ? dynamic_cast<TWork_CQuiz*>(root->GetWork()) : nullptr;
        return quiz != nullptr ? Child<CCharaSelectCtrlWork>(quiz->selectTask) : nullptr;
    }
    template <class W>
    static W* Child(CTaskInfo* task) {
        return task != nullptr ? dynamic_cast<W*>(task->GetWork()) : nullptr;
    }
    // Frames the driver has been in state `s` without a break.
    int Seen(State s, int frame) {
        if (s != state_) state_ = s, since_ = frame;
        return frame - since_;
    }
    void Click(int frame, int x, int y) {
        hl::Focus(g_MainWindow, true);
        hl::MouseMove(x, y, g_MainWindow);
        hl::MouseButton(1, true, g_MainWindow);
        buttonDown_ = true;
        lastClick_ = frame;
    }

    State state_ = kNone;
    int since_ = 0, lastClick_ = 0;
    bool buttonDown_ = false, keyHeld_ = false;
};

class StoryProgram : public AdventureProgramTest {
protected:
    void TearDown() override {
        platform::dialogs::headless::OnDialogShown(nullptr);
        hl::KeyUp(SDL_SCANCODE_LCTRL);
        GetGameSystemInf()->SetAutoSelectDefault(false);
        // The text pack outlives the program's run: a page mode or colour override a test set
        // would carry into the next.
        if (CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0)) {
            pack->SetTextMode(0);
            pack->SetColourOverride(-1);
        }
        AdventureProgramTest::TearDown();
    }

    // Runs the program and begins the adventure with a new game once the initial task has let
    // go; `onFrame` then sees every frame until it returns false, which closes the window.
    // Returns what WinMain returned.
    int PlayStory(const std::function<bool(int)>& onFrame) { return Play(0, 16000, onFrame); }

    // A left click over the scene: the pointer moves there in frame `at`, the button goes down
    // two frames later and up in the frame after.
    void ClickScene(int frame, int at) {
        if (frame == at) {
            hl::Focus(g_MainWindow, true);
            hl::MouseMove(500, 300, g_MainWindow);
        }
        if (frame == at + 2) hl::MouseButton(1, true, g_MainWindow);
        if (frame == at + 3) hl::MouseButton(1, false, g_MainWindow);
    }
};

TEST_F(StoryProgram, TheStoryPlaysFromItsFirstSceneToTheTitle) {
    enum Phase {
        kFirstLine,
        kVoice,
        kToChoice,
        kChoosing,
        kToBranchEnd,
        kTraySave,
        kSaveScreen,
        kPopup,
        kToTitle,
        kTitleLoad,
        kLoadScreen,
        kReloaded,
        kSkipping,
        kToEnd,
        kQuit
    };
    Phase phase = kFirstLine;
    int at = 0, nextClick = 0;
    std::string sceneOne, choiceList;
    bool trayShown = false;
    std::uint64_t voiceStart = 0;
    double voicePower = -1, tuneBefore = -1, tuneUnder = -1;
    AutoSaveEntry newest{}, older{};
    DWORD autoSaves = 0;
    kqtest::Image saved, loaded;
    Clicker clicker;
    bool commentAsked = false, savedByScreen = false, titleAsked = false, titleAfterSave = false;
    bool loadScreenSeen = false;
    bool extrasOnTitle = false, quitChosen = false, closedByTest = false;
    bool skipEndedAtUnread = false, unreadDialog = false, skipLockedOut = false;
    DWORD firstUnread = 0xFFFF;
    std::string firstUnreadFile;
    bool titleReached = false, mainRead[kMainLines] = {}, endingRead[kEndingLines] = {};
    StoryDriver driver;
    std::string where;  // where the road was last, for a failure's message
    const int exitCode = PlayStory([&](int frame) {
        CTWork_Adventure* adv = ProgramAdventure();
        where = "frame " + std::to_string(frame) + ", root " + StoryRootWork() + ", " +
                GetLocalSceneParam()->GetScenarioName() + " message " +
                std::to_string(MessagePosition());
        switch (phase) {
            case kFirstLine:
                if (!AdventurePlaying() || !PageWaits(adv)) return frame < 1500;
                if (at == 0) at = frame;
                if (frame < at + 80) return true;
                // The first line shown whole over the library, 灯 standing left, the tray shown.
                sceneOne =
                    MatchesProgramReference("adventure", "story_scene1", ProgramScreenPicture());
                trayShown = adv->trayTask != nullptr && adv->trayTask->IsVisible();
                GetGameSystemInf()->SetAutoSelectDefault(true);
                nextClick = frame;
                ClickScene(frame, nextClick);
                phase = kVoice;
                return true;
            case kVoice:
                ClickScene(frame, nextClick);
                if (voiceStart == 0) {
                    if (!IsVoiceNumberPlaying(1)) return frame < nextClick + 300;
                    voiceStart = platform::dsound::CaptureFrames();
                    at = frame;
                    return true;
                }
                if (frame < at + 45) return true;
                {
                    const std::uint32_t rate = platform::dsound::CaptureFormat().rate;
                    const std::uint32_t span = rate / 2;
                    voicePower = CapturedPower(voiceStart + rate / 10, span, 440.0);
                    tuneUnder = LibraryTunePower(voiceStart + rate / 10, span);
                    tuneBefore = LibraryTunePower(voiceStart - rate / 10 - span, span);
                }
                phase = kToChoice;
                return true;
            case kToChoice:
                // Through the first scene; the letter question takes its default answer, yes.
                if (adv == nullptr || adv->commandTasks[AdvPart::SLOT_CHOICE] == nullptr ||
                    driver.ButtonDown()) {
                    driver.Step(frame);
                    return frame < 6000;
                }
                hl::MouseMove(8, 8, g_MainWindow);  // the pointer off the list
                if (IsChoiceListBusy(adv->commandTasks[AdvPart::SLOT_CHOICE])) return frame < 6000;
                choiceList =
                    MatchesProgramReference("adventure", "story_choice", ProgramScreenPicture());
                // The first line has the focus (the default answer is chosen for the player).
                hl::Focus(g_MainWindow, true);
                phase = kChoosing, at = frame;
                return true;
            case kChoosing:
                if (frame == at + 2) hl::KeyPress(SDL_SCANCODE_RETURN);
                if (adv == nullptr || adv->commandTasks[AdvPart::SLOT_CHOICE] != nullptr)
                    return frame < at + 600;
                autoSaves = GetAutoSaveCount();
                GetAutoSaveEntry(0, &newest);
                GetAutoSaveEntry(1, &older);
                nextClick = frame;
                phase = kToBranchEnd;
                return true;
            case kToBranchEnd:
                // The branch's second line: saved to slot 1 by the tray's save button.
                if (adv == nullptr) return frame < 9000;
                if (MessagePosition() != kBranchSecondLine || !PageWaits(adv) ||
                    driver.ButtonDown()) {
                    driver.Step(frame);
                    return frame < 9000;
                }
                if (at < nextClick) at = frame;
                if (frame < at + 20) return true;
                saved = ProgramScreenPicture();
                // The save asks for a comment (on by default): one is written and taken.
                platform::dialogs::headless::OnDialogShown([&commentAsked](HWND dialog) {
                    commentAsked = true;
                    platform::dialogs::headless::SetText(dialog, kCommentEdit,
                                                         KQ_CP932("坂の上の時計屋"));
                    platform::dialogs::headless::Click(dialog, IDOK);
                });
                phase = kTraySave, at = frame;
                return true;
            case kTraySave:
                // The pointer comes near the tray, which fades in, and presses its save button.
                clicker.Step(frame);
                if (SlotScreen() != nullptr) {
                    phase = kSaveScreen, at = frame;
                    return true;
                }
                if (!clicker.Busy() && frame < at + 200)
                    if (const DuVUR::CItem* button = TraySaveButton(adv))
                        clicker.StartOn(frame, button, 40);
                return frame < at + 300;
            case kSaveScreen:
                clicker.Step(frame);
                savedByScreen = VerifySlot(1) == S_OK;
                if (SlotScreen() != nullptr) {
                    DriveSlotScreen(&clicker, frame, savedByScreen);
                    return frame < at + 900;
                }
                platform::dialogs::headless::OnDialogShown(nullptr);
                // Back in the scene: a right click opens the pop-up menu.
                if (clicker.Busy() || !PlayingAdventure() || !PageWaits(adv))
                    return frame < at + 900;
                clicker.Start(frame, 500, 300, 2, SDL_BUTTON_RIGHT);
                phase = kPopup, at = frame;
                return true;
            case kPopup:
                // Its title item, and yes to the question.
                clicker.Step(frame);
                if (clicker.Busy()) return true;
                if (const DuVUR::CItem* yes = QuestionYes()) {
                    titleAsked = true;
                    clicker.StartOn(frame, yes, 4);
                    phase = kToTitle, at = frame;
                    return true;
                }
                if (const DuVUR::CItem* row =
                        adv != nullptr ? PopupRow(adv->popupMenuTask, ADV_MENU_TITLE) : nullptr)
                    clicker.StartOn(frame, row, 4);
                return frame < at + 600;
            case kToTitle:
                clicker.Step(frame);
                if (GetActivePartId() != 2 || ReadyTitleMenu() == nullptr) return frame < at + 1200;
                titleAfterSave = true;
                ClickTitleItem(&clicker, frame, 2);  // つづきから
                phase = kTitleLoad, at = frame;
                return true;
            case kTitleLoad:
                clicker.Step(frame);
                if (SlotScreen() == nullptr) return frame < at + 300;
                loadScreenSeen = true;
                phase = kLoadScreen, at = frame;
                return true;
            case kLoadScreen:
                // Slot 1 loaded: the adventure plays again.
                clicker.Step(frame);
                if (SlotScreen() != nullptr) {
                    DriveSlotScreen(&clicker, frame, false);
                    return frame < at + 900;
                }
                if (clicker.Busy() || !AdventurePlaying()) return frame < at + 900;
                hl::MouseMove(500, 300, g_MainWindow);  // the pointer where it was at the save
                phase = kReloaded, at = 0;
                return true;
            case kReloaded:
                if (!AdventurePlaying() || !PageWaits(adv)) return frame < 12000;
                if (at == 0) at = frame;
                if (frame < at + 120) return true;
                loaded = ProgramScreenPicture();
                // Skip mode (the tray's skip button is off on this line, which is not read yet):
                // the line passes, the clock shop's first line is new.
                SetTrayModeToggle(1, 1);
                phase = kSkipping, at = frame;
                return true;
            case kSkipping:
                if (DialogWaits("CTWork_MessageDialogInter")) {
                    unreadDialog = true;
                    skipEndedAtUnread = GetTrayModeToggle(1) == 0;
                    hl::Focus(g_MainWindow, true);
                    hl::KeyPress(SDL_SCANCODE_RETURN);
                    return frame < at + 3000;
                }
                if (adv == nullptr) return frame < at + 3000;
                if (GetTrayModeToggle(1) != 0) return frame < at + 3000;
                // Skip mode is off: the line it stopped at is the first unread one.
                firstUnread = MessagePosition();
                firstUnreadFile = GetLocalSceneParam()->GetScenarioName();
                if (adv->trayTask != nullptr)
                    if (CTWork_SystemTray* tray =
                            dynamic_cast<CTWork_SystemTray*>(adv->trayTask->GetWork()))
                        skipLockedOut = tray->GetButton(1).item != nullptr &&
                                        tray->GetButton(1).item->IsDisabled();
                driver.skipKey = true;
                phase = kToEnd, at = frame;
                return true;
            case kToEnd:
                // The clock shop, the battle, the platform, the riddle, the movie, the clear-data
                // question and the closing box, to the title, the scene under the skip key.
                if (GetActivePartId() == 2 && driver.clearAsked) {
                    titleReached = true;
                    for (DWORD m = 0; m < kMainLines; ++m) mainRead[m] = ReadFlag("main", m);
                    for (DWORD m = 0; m < kEndingLines; ++m) endingRead[m] = ReadFlag("ending", m);
                    // The skip key goes up while the program still reads input.
                    driver.HoldSkipKey(false);
                    phase = kQuit, at = frame;
                    return true;
                }
                driver.Step(frame);
                return frame < at + 14000;
            case kQuit:
                // おわる on the title, which now offers the extras: the program ends on its own.
                clicker.Step(frame);
                if (!quitChosen && ReadyTitleMenu() != nullptr) {
                    extrasOnTitle = GetGlobalSaveData()->IsGameCleared() > 0;
                    ClickTitleItem(&clicker, frame, 4);
                    quitChosen = true;
                }
                closedByTest = frame >= at + 900;
                return !closedByTest;
        }
        return false;
    });
    EXPECT_EQ(sceneOne, "");
    EXPECT_TRUE(trayShown);
    // 灯's voice over the music, the music lowered under it.
    EXPECT_GT(voicePower, 0.0);
    EXPECT_GT(voicePower, 4 * tuneUnder) << "the voice is heard";
    EXPECT_GT(tuneBefore, 0.0) << "the music plays";
    EXPECT_LT(tuneUnder, 0.8 * tuneBefore) << "the music ducks under the voice";
    EXPECT_EQ(choiceList, "");
    // The decision's auto save came after the start position's.
    EXPECT_GE(autoSaves, 2u);
    EXPECT_EQ(newest.situation, 1u);
    EXPECT_EQ(older.situation, 0u);
    // Saved by the tray's button on the save screen, then to the title by the pop-up menu's
    // question and back by つづきから and the load screen.
    EXPECT_TRUE(commentAsked);
    EXPECT_TRUE(savedByScreen) << "slot 1 written by the save screen";
    EXPECT_TRUE(titleAsked) << "the pop-up menu's title item asks first";
    EXPECT_TRUE(titleAfterSave);
    EXPECT_TRUE(loadScreenSeen);
    ASSERT_GE(phase, kReloaded) << "slot 1 never came back: " << where;
    // The loaded slot shows what was saved, but for the animated wait icon (16 x 16).
    const int changed = DifferingPixels(saved, loaded);
    EXPECT_GE(changed, 0);
    EXPECT_LE(changed, 256) << "the loaded slot shows what was saved";
    if (changed != 0) {
        kqtest::WritePng(kqtest::ShotFolder() + "/adventure_story_saved.png", saved);
        kqtest::WritePng(kqtest::ShotFolder() + "/adventure_story_loaded.png", loaded);
    }
    EXPECT_TRUE(unreadDialog);
    EXPECT_TRUE(skipEndedAtUnread);
    EXPECT_EQ(firstUnreadFile, "extra");
    EXPECT_EQ(firstUnread, 0u);
    EXPECT_TRUE(skipLockedOut) << "the tray's skip button is off on an unread page";
    EXPECT_TRUE(driver.selectionSeen) << "the riddle's clue selection";
    EXPECT_TRUE(driver.quizSeen) << "the riddle's quiz screens";
    EXPECT_TRUE(driver.clearAsked);
    EXPECT_TRUE(driver.boxClosed) << "the closing box";
    EXPECT_TRUE(titleReached) << "phase " << phase << ", " << where;
    // おわる on the title with the extras: the program ends by itself, and well.
    EXPECT_TRUE(extrasOnTitle);
    EXPECT_TRUE(quitChosen);
    EXPECT_FALSE(closedByTest) << "the program went on after おわる";
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(GetGlobalSaveData()->GetCompletion() & 1, 0u);
    // Every line taken is read: the letter read, the first branch; the other answer's line and
    // the second branch's are not.
    for (DWORD m = 0; m < kMainLines; ++m) {
        const bool taken = m <= kBranchSecondLine && m != kLetterLeftLine;
        EXPECT_EQ(mainRead[m], taken) << "main " << m;
    }
    for (DWORD m : {0u, 1u, 2u, 3u, 4u, kEndingLines - 1})
        EXPECT_TRUE(endingRead[m]) << "ending " << m;
    for (DWORD slot : {1u, 101u, 102u, 3000u}) EXPECT_EQ(VerifySlot(slot), S_OK) << slot;
}

// The label cell `source` (size `size`) of the menu's label picture against the screen at (x, y):
// how many of the cell's opaque pixels there are and how many of them the screen shows in the
// label's colour.
struct LabelShown {
    int opaque = 0, shown = 0;
};
LabelShown CompareLabel(const kqtest::Image& screen, const kqtest::Image& labels, POINT source,
                        SIZE size, LONG x, LONG y) {
    LabelShown r;
    for (LONG v = 0; v < size.cy; ++v)
        for (LONG u = 0; u < size.cx; ++u) {
            const LONG sx = source.x + u, sy = source.y + v, px = x + u, py = y + v;
            if (sx < 0 || sy < 0 || sx >= LONG(labels.width) || sy >= LONG(labels.height)) continue;
            if (px < 0 || py < 0 || px >= LONG(screen.width) || py >= LONG(screen.height)) continue;
            const std::uint32_t label = labels.at(sx, sy);
            if ((label >> 24) != 0xFF) continue;
            ++r.opaque;
            bool same = true;
            for (int shift = 0; shift < 24; shift += 8) {
                const int d =
                    int((label >> shift) & 0xFF) - int((screen.at(px, py) >> shift) & 0xFF);
                same &= d >= -6 && d <= 6;
            }
            r.shown += same ? 1 : 0;
        }
    return r;
}

// On a display too small for the window the start-up offers full screen only: the story's shortcut
// menu greys its screen-mode row, and the switch, even when asked for, leaves the mode as it is.
TEST_F(StoryProgram, OnAFullScreenOnlyDisplayTheScreenModeRowIsGreyAndSwitchesNothing) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    hl::SetScreen(800, 600, 32);
    hl::QueueMessageBoxAnswer(IDYES);  // full screen, then
    enum Phase { kToFirstLine, kRelease, kOpen, kSwitched, kDone };
    Phase phase = kToFirstLine;
    int at = 0;
    bool rowFound = false;
    DWORD rowFlags = 0;
    bool windowModeBefore = false, windowModeAfter = false;
    bool fullScreenBefore = false, fullScreenAfter = false;
    bool playingAfter = false;
    PlayStory([&](int frame) {
        CTWork_Adventure* adv = ProgramAdventure();
        switch (phase) {
            case kToFirstLine:
                if (!AdventurePlaying() || !PageWaits(adv)) return frame < 1500;
                if (at == 0) at = frame;
                if (frame < at + 30) return true;
                windowModeBefore = GetGameSystemInf()->IsWindowMode();
                fullScreenBefore = hl::ViewOf(g_MainWindow).fullScreen;
                hl::Focus(g_MainWindow, true);
                hl::MouseMove(400, 300, g_MainWindow);
                hl::MouseButton(SDL_BUTTON_RIGHT, true, g_MainWindow);
                phase = kRelease;
                return true;
            case kRelease:
                hl::MouseButton(SDL_BUTTON_RIGHT, false, g_MainWindow);
                phase = kOpen, at = frame;
                return true;
            case kOpen: {
                if (!GsMenu::IsPopupMenuOpen(adv->popupMenuTask)) return frame < at + 300;
                GsMenu::SMenuItem item{};
                for (DWORD i = 0; adv->shortcutMenu.GetItem(i, &item) >= 0; ++i)
                    if (item.id == ADV_MENU_SCREEN_MODE) rowFound = true, rowFlags = item.flags;
                // Asked for all the same, as the menu would if the row could be chosen.
                GsMenu::CTWork_PopupMenu* popup = nullptr;
                if (SUCCEEDED(CastTaskWork(adv->popupMenuTask, &popup)))
                    popup->Close(ADV_MENU_SCREEN_MODE);
                phase = kSwitched, at = frame;
                return true;
            }
            case kSwitched:
                if (frame < at + 20) return true;
                windowModeAfter = GetGameSystemInf()->IsWindowMode();
                fullScreenAfter = hl::ViewOf(g_MainWindow).fullScreen;
                playingAfter = adv != nullptr &&
                               adv->task->GetStep() == &AdvPart::AdventurePlayStep &&
                               adv->popupMenuTask == nullptr;
                phase = kDone;
                return false;
            default:
                return false;
        }
    });
    hl::SetScreen(screenWidth, screenHeight);
    ASSERT_EQ(phase, kDone) << "the menu never opened";
    const std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kTextSmallDesktop);
    ASSERT_TRUE(rowFound);
    EXPECT_EQ(rowFlags & GsMenu::MENU_ITEM_GRAYED, GsMenu::MENU_ITEM_GRAYED);
    EXPECT_EQ(windowModeAfter, windowModeBefore) << "the switch changed the mode";
    EXPECT_EQ(fullScreenAfter, fullScreenBefore);
    EXPECT_TRUE(playingAfter);
}

// A right click during the story opens the shortcut menu with every row's label from the
// adventure's label picture ("MenuItemAdv.png"), in the look of the row's state; the row under the
// pointer lights up (its highlighted background and label) while the others keep theirs.
TEST_F(StoryProgram, TheShortcutMenuShowsItsLabelsAndLightsTheRowUnderThePointer) {
    enum Phase { kToFirstLine, kOpen, kHover, kDone };
    Phase phase = kToFirstLine;
    int at = 0;
    Clicker clicker;
    kqtest::Image labels, unlit, lit;
    struct Row {  // what the checks need of a row, copied: the menu is gone once the story ends
        DWORD id;
        LONG x, y, w, h;
        GsMenu::SMenuRow record;
    };
    std::vector<Row> rowsUnlit, rowsLit;
    // The level-0 rows that can be chosen, as the open menu holds them.
    auto rows = [](CTaskInfo* popupTask) {
        std::vector<Row> out;
        GsMenu::CTWork_PopupMenu* menu = nullptr;
        if (!GsMenu::IsPopupMenuOpen(popupTask) || FAILED(CastTaskWork(popupTask, &menu)))
            return out;
        const DuVUR::CItem* container = menu->GetContainer();
        for (DWORD i = 0; container != nullptr && i < container->GetChildCount(); ++i) {
            const DuVUR::CItem* row = container->GetChildAt(i);
            const auto* record = row->GetUserPointer<GsMenu::SMenuRow>();
            if (record == nullptr || record->level != 0 || row->IsDisabled()) continue;
            if ((record->item.flags & (GsMenu::MENU_ITEM_SEPARATOR | GsMenu::MENU_ITEM_GRAYED)) !=
                0)
                continue;
            out.push_back({record->item.id, row->GetX(), row->GetY(), row->GetWidth(),
                           row->GetHeight(), *record});
        }
        return out;
    };
    PlayStory([&](int frame) {
        CTWork_Adventure* adv = ProgramAdventure();
        clicker.Step(frame);
        switch (phase) {
            case kToFirstLine:
                if (!AdventurePlaying() || !PageWaits(adv)) return frame < 1500;
                if (at == 0) at = frame;
                if (frame < at + 30) return true;
                if (IDirect3DTexture9* t = adv->menuItemImage.GetD3DTexture()) {
                    IDirect3DSurface9* surface = nullptr;
                    if (SUCCEEDED(t->GetSurfaceLevel(0, &surface))) {
                        labels = kqtest::ReadArgbSurface(surface);
                        surface->Release();
                    }
                }
                clicker.Start(frame, 500, 300, 2, SDL_BUTTON_RIGHT);
                phase = kOpen, at = frame;
                return true;
            case kOpen:
                // Open, the pointer off the menu's rows.
                if (clicker.Busy() || PopupRow(adv->popupMenuTask, ADV_MENU_SAVE) == nullptr)
                    return frame < at + 300;
                if (frame < at + 20) return true;
                unlit = ProgramScreenPicture();
                rowsUnlit = rows(adv->popupMenuTask);
                {
                    const DuVUR::CItem* save = PopupRow(adv->popupMenuTask, ADV_MENU_SAVE);
                    hl::MouseMove(save->GetX() + save->GetWidth() / 2,
                                  save->GetY() + save->GetHeight() / 2, g_MainWindow);
                }
                phase = kHover, at = frame;
                return true;
            case kHover:
                if (frame < at + 10) return true;
                lit = ProgramScreenPicture();
                rowsLit = rows(adv->popupMenuTask);
                phase = kDone;
                return false;
            default:
                return false;
        }
    });
    ASSERT_EQ(phase, kDone) << "the menu never opened";
    ASSERT_GT(labels.width, 0u) << "the label picture was not loaded";
    // Save, load, back log, configuration and the way to the title are among the rows.
    for (DWORD id :
         {ADV_MENU_SAVE, ADV_MENU_LOAD, ADV_MENU_BACKLOG, ADV_MENU_CONFIG, ADV_MENU_TITLE})
        EXPECT_NE(std::find_if(rowsUnlit.begin(), rowsUnlit.end(),
                               [id](const Row& r) { return r.id == id; }),
                  rowsUnlit.end())
            << "row " << id;
    for (const auto* set : {&rowsUnlit, &rowsLit}) {
        const kqtest::Image& screen = set == &rowsUnlit ? unlit : lit;
        for (const Row& r : *set) {
            const GsMenu::SMenuItem& item = r.record.item;
            const DWORD state = std::min<DWORD>(r.record.state, 3);
            const LabelShown shown =
                CompareLabel(screen, labels, item.source[state], item.labelSize,
                             r.x + item.labelOffset.x, r.y + item.labelOffset.y);
            EXPECT_GT(shown.opaque, 15) << "row " << r.id << ": its label cell is empty";
            EXPECT_GE(shown.shown, shown.opaque * 9 / 10)
                << "row " << r.id << (set == &rowsLit ? " (pointer on セーブ)" : "") << ": "
                << shown.shown << " of " << shown.opaque << " label pixels shown";
        }
    }
    // Only the row under the pointer lights up, and it looks different for it.
    for (const Row& r : rowsLit)
        EXPECT_EQ(r.record.state, r.id == ADV_MENU_SAVE ? 1u : 0u) << "row " << r.id;
    for (const Row& r : rowsUnlit) EXPECT_EQ(r.record.state, 0u) << "row " << r.id;
    const auto save = std::find_if(rowsLit.begin(), rowsLit.end(),
                                   [](const Row& r) { return r.id == ADV_MENU_SAVE; });
    ASSERT_NE(save, rowsLit.end());
    const UINT x = save->x, y = save->y, w = save->w, h = save->h;
    const int changed = DifferingPixels(unlit.Crop(x, y, w, h), lit.Crop(x, y, w, h));
    EXPECT_GT(changed, int(w * h) / 2) << "the row under the pointer lights up";
}

// The story's opening lines under three conditions, one run each: the skip key held from the
// start (every page ends in the frame it is put, no voice plays); a colour override of
// character 2 on the page of 灯's first line (her voice plays under that character's group, and
// with the background-voice settings on their lowering task reaches 0); the
// manual page mode set on the pack (a line is read at once and the next command follows in the
// same frame, where the named line, coming to a page that holds text, loses its name with a
// warning).
TEST_F(StoryProgram, TheOpeningLinesUnderTheSkipKeyAnOverrideAndManualPages) {
    enum Kind { kSkipKey, kOverride, kManualPages };
    for (const Kind kind : {kOverride, kManualPages, kSkipKey}) {
        SCOPED_TRACE(kind == kSkipKey    ? "skip key"
                     : kind == kOverride ? "override"
                                         : "manual pages");
        bool voiceHeard = false, sceneRead = false;
        DWORD voiceGroup = 0xFFFF;
        LONG lowestVV = 1000;
        bool namedWhenPut = true, overrideSet = false;
        DWORD nextCommand = 0xFFFF, linesOnPage = 0;
        int phase = 0, start = 0, nextClick = 0, waitedFrom = 0, releasedAt = 0;
        std::map<DWORD, int> unreadFrames;  // frames a line was seen on its page unread
        PlayStory([&](int frame) {
            CTWork_Adventure* adv = ProgramAdventure();
            CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
            if (phase == 0) {
                if (!AdventurePlaying() || pack == nullptr) return frame < 1500;
                // Still in the opening pause: no line on the page yet.
                EXPECT_FALSE(pack->HasText());
                hl::Focus(g_MainWindow, true);
                if (kind == kSkipKey) hl::KeyDown(SDL_SCANCODE_LCTRL);
                if (kind == kOverride) {
                    // Background voices on and lowered under lines.
                    GetGameSystemInf()->SetBgvOn(true);
                    GetGameSystemInf()->SetBgvMuteOn(true);
                }
                if (kind == kManualPages) pack->SetTextMode(2 | 0x40);  // names allowed
                phase = 1, start = frame;
                return true;
            }
            switch (kind) {
                case kSkipKey:
                    voiceHeard |= IsVoiceNumberPlaying(0);
                    if (pack->HasText() && !ReadFlag("main", pack->GetMessagePosition()))
                        ++unreadFrames[pack->GetMessagePosition()];
                    sceneRead = ReadFlag("main", kLineBeforeQuestion);
                    if (!sceneRead && frame < start + 600) return true;
                    // Released while the game still reads input, for a few frames: a key the
                    // game's input last saw held would stay held into the next run.
                    if (releasedAt == 0) {
                        hl::KeyUp(SDL_SCANCODE_LCTRL);
                        releasedAt = frame;
                    }
                    return frame < releasedAt + 3;
                case kOverride:
                    if (!overrideSet) {
                        if (frame <= nextClick + 3) ClickScene(frame, nextClick);
                        if (nextClick == 0 && PageWaits(adv)) {
                            if (waitedFrom == 0) waitedFrom = frame;
                            if (frame >= waitedFrom + 80) ClickScene(frame, nextClick = frame);
                        }
                        // Between the pages: the first line has ended, the second is not put yet.
                        if (ReadFlag("main", 0) && !pack->HasText()) {
                            pack->SetColourOverride(2);
                            overrideSet = true;
                        }
                        return frame < start + 900;
                    }
                    if (CLowerVVTask* lower = CLowerVVTask::Instance())
                        lowestVV = std::min(lowestVV, lower->factor);
                    if (!IsVoiceNumberPlaying(1)) return frame < start + 900;
                    if (AdvSound::CSndObject* voice =
                            g_SndManager.FindObject(AdvSound::kKindVoice << 24 | 0))
                        voiceGroup = voice->GetGroup();
                    return lowestVV != 0 && frame < start + 900;
                case kManualPages:
                    if (!ReadFlag("main", 0)) return frame < start + 600;
                    if (nextCommand == 0xFFFF) {
                        // The frame the first line was read in: the next text command runs.
                        CTWork_Scenario* work = nullptr;
                        if (SUCCEEDED(CastTaskWork(adv->scenarioTask, &work)))
                            if (auto* text =
                                    dynamic_cast<AdvPart::CSelaWork_Text*>(work->GetCommandWork()))
                                nextCommand = text->messageIndex;
                    }
                    // The named line comes to the page that holds the first.
                    if (pack->GetMessagePosition() != 1) return frame < start + 600;
                    namedWhenPut = pack->HasName();
                    linesOnPage = pack->Text().GetRecordCount();
                    return false;
            }
            return false;
        });
        hl::KeyUp(SDL_SCANCODE_LCTRL);
        switch (kind) {
            case kSkipKey:
                EXPECT_TRUE(sceneRead) << "the lines up to the click wait pass under the skip key";
                // The window lays a page out in its own move: a page ends in the frame after the
                // one that put it, never later.
                for (const auto& [line, frames] : unreadFrames)
                    EXPECT_LE(frames, 1) << "line " << line;
                EXPECT_FALSE(voiceHeard);
                break;
            case kOverride:
                EXPECT_TRUE(overrideSet);
                EXPECT_EQ(voiceGroup, 2u)
                    << "灯's line plays under the overriding character's group";
                EXPECT_EQ(lowestVV, 0)
                    << "the background voices are lowered all the way under the line";
                GetGameSystemInf()->SetBgvOn(false);
                GetGameSystemInf()->SetBgvMuteOn(false);
                break;
            case kManualPages:
                EXPECT_EQ(nextCommand, 1u)
                    << "the next line's command runs in the frame the first is read";
                EXPECT_FALSE(namedWhenPut);
                // The name stays on the page as text (it continues the first line's last line).
                EXPECT_EQ(linesOnPage, 2u);
                EXPECT_TRUE(LogHas(
                    KQ_CP932("テキストクリア直後でなければネームを表示することはできません。")));
                break;
        }
        TearDown();
        SetUp();
    }
}

// The slope's fade to orange ends every sound of the scene; the platform has the dusk's tune again
// from either branch of the slope (A through the clock shop and its dream, B through the place
// selection): under its first line, not under the quiz's screens, which play their own music, and
// again under 湊's line after the quiz, whose screens stop every tune when they end. Each run
// starts at the slope, measures the tune's low note there, takes its branch at the choice list and
// measures the note again on the platform, under the quiz and after it.
TEST_F(StoryProgram, ThePlatformHasTheDuskTuneAfterEitherBranchAndAfterTheQuiz) {
    constexpr DWORD kPlatformFirstLine = 0, kAfterQuizLine = 9;
    // The choice list's lines, by the middle of their rows.
    const struct {
        const char* name;
        int row;
        bool placeSelection;
    } kBranches[] = {{"A, up the slope", 261, false}, {"B, to the teacher", 317, true}};
    for (const auto& branch : kBranches) {
        SCOPED_TRACE(branch.name);
        enum Phase { kStart, kOnTheSlope, kToChoice, kToPlatform, kToAfterQuiz, kDone };
        Phase phase = kStart;
        int waitedFrom = 0;
        bool chosen = false;
        Clicker clicker;
        g_QuizCore = CQuizCore{};  // no answer method taken yet
        hl::ResetInput();
        double slope = -1, atPlatform = -1, duringQuiz = -1, afterQuiz = -1;
        int quizFrames = 0;
        StoryDriver driver;
        std::string where;
        // The tune's power over the last half second.
        auto tune = [] {
            const std::uint32_t span = platform::dsound::CaptureFormat().rate / 2;
            return DuskTunePower(platform::dsound::CaptureFrames() - span, span);
        };
        // True once line `line` of `script` has waited on its page for a second; until then the
        // driver takes the story on.
        auto waitedAt = [&](CTWork_Adventure* adv, const char* script, DWORD line, int frame) {
            if (GetLocalSceneParam()->GetScenarioName() != std::string(script) ||
                MessagePosition() != line || !PageWaits(adv) || driver.ButtonDown()) {
                waitedFrom = 0;
                driver.Step(frame);
                return false;
            }
            if (waitedFrom == 0) waitedFrom = frame;
            return frame >= waitedFrom + 60;
        };
        PlayStory([&](int frame) {
            CTWork_Adventure* adv = ProgramAdventure();
            where = "frame " + std::to_string(frame) + ", root " + StoryRootWork() + ", " +
                    GetLocalSceneParam()->GetScenarioName() + " message " +
                    std::to_string(MessagePosition());
            switch (phase) {
                case kStart: {
                    // The first line shown, the story's start done: straight on to the slope.
                    if (adv == nullptr || !AdventurePlaying() || !PageWaits(adv))
                        return frame < 3000;
                    auto* script = dynamic_cast<CTWork_Scenario*>(adv->scenarioTask->GetWork());
                    script->SetCommandStep(nullptr, nullptr);
                    EXPECT_EQ(ScenarioJumpToFileLabel(adv->scenarioTask, "main", "scene2", false),
                              S_OK);
                    EXPECT_EQ(ScenarioFetchAfterJump(adv->scenarioTask), S_OK);
                    phase = kOnTheSlope;
                    return true;
                }
                case kOnTheSlope: {
                    // The slope's first line, the tune come in from the library's: measured, and
                    // on to the branch.
                    if (!waitedAt(adv, "main", 7, frame)) return frame < 3000;
                    if (frame < waitedFrom + 180) return true;  // into the tune's loop
                    slope = tune();
                    waitedFrom = 0;
                    phase = kToChoice;
                    return true;
                }
                case kToChoice:
                    // The branch's line of the choice list, clicked once the list takes input.
                    clicker.Step(frame);
                    if (clicker.Busy()) return true;
                    if (adv == nullptr || adv->commandTasks[AdvPart::SLOT_CHOICE] == nullptr) {
                        if (chosen) {
                            phase = kToPlatform;
                            return true;
                        }
                        driver.Step(frame);
                        return frame < 4000;
                    }
                    if (!chosen && !IsChoiceListBusy(adv->commandTasks[AdvPart::SLOT_CHOICE])) {
                        clicker.Start(frame, 510, branch.row, 4);
                        chosen = true;
                    }
                    return frame < 4000;
                case kToPlatform:
                    if (!waitedAt(adv, "ending", kPlatformFirstLine, frame)) return frame < 12000;
                    atPlatform = tune();
                    phase = kToAfterQuiz;
                    return true;
                case kToAfterQuiz:
                    // Two seconds into the quiz's screens, the tune's fade before them long over.
                    if (StoryRootWork() == "TWork_CQuiz" && ++quizFrames == 120)
                        duringQuiz = tune();
                    if (!waitedAt(adv, "ending", kAfterQuizLine, frame)) return frame < 15000;
                    // The tune's fade-in and its intro (which has no low note) before it.
                    if (frame < waitedFrom + 180) return true;
                    afterQuiz = tune();
                    phase = kDone;
                    return false;
                default:
                    return false;
            }
        });
        ASSERT_EQ(phase, kDone) << "the road stopped at " << where;
        EXPECT_EQ(driver.placeSeen, branch.placeSelection);
        EXPECT_TRUE(driver.quizSeen);
        ASSERT_GT(slope, 1e-5) << "the dusk's tune on the slope";
        EXPECT_GT(atPlatform, slope / 4)
            << "the platform's first line, against the slope's " << slope;
        // The quiz's screens play their own music: the platform's tune has faded out under them.
        ASSERT_GE(duringQuiz, 0) << "the quiz's screens for two seconds (" << quizFrames
                                 << " frames)";
        EXPECT_LT(duringQuiz, slope / 100) << "under the quiz, against the slope's " << slope;
        EXPECT_GT(afterQuiz, slope / 4) << "after the quiz, against the slope's " << slope;
        TearDown();
        SetUp();
    }
}

// The story's sources with one line of the first scene changed, assembled into a copy of the data
// folder (the other files linked); the copy's Linux path ("" when it cannot be made).
std::string DataWithChangedStory(const fs::path& under) {
    const fs::path data = fs::path(kqtest::ProgramFolder()) / "data";
    const fs::path stage = fs::path(kqtest::ProgramFolder()).parent_path() / "demo_stage";
    const fs::path story = fs::path(kqtest::SourceFolder()) / "demo" / "story";
    auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::string main = read(story / "main.kqs");
    const std::string line = "放課後の図書室は、古い紙の匂いがした。";
    const std::size_t at = main.find(line);
    if (at == std::string::npos) return "";
    main.replace(at, line.size(), "放課後の図書室は、古い紙とインクの匂いがした。");
    kqtools::ScriptAssembler assembler;
    std::vector<kqtools::AssembledScript> scripts;
    std::string error;
    bool ok = assembler.AddSource(read(stage / "story_assets.kqs"), "assets", &error) &&
              assembler.AddSource(main, "main.kqs", &error);
    for (const fs::directory_entry& entry : fs::directory_iterator(story))
        if (ok && entry.path().extension() == ".kqs" && entry.path().filename() != "main.kqs")
            ok = assembler.AddSource(read(entry.path()), entry.path().filename().string(), &error);
    if (!ok || !assembler.Finish(&scripts, &error)) {
        ADD_FAILURE() << error;
        return "";
    }
    const std::string vdb = read(stage / "CDFiles" / "Variable.vdb");
    std::vector<varc::ArchiveMember> members;
    members.push_back({"Variable.vdb", {}, std::vector<BYTE>(vdb.begin(), vdb.end()), {}, 0});
    for (const kqtools::AssembledScript& script : scripts)
        members.push_back({script.name + ".cd3", {}, script.bytes, {}, 0});
    const fs::path copy = under / "data";
    fs::create_directories(copy);
    for (const fs::directory_entry& entry : fs::directory_iterator(data))
        if (entry.path().filename() != "CDFiles.arc")
            fs::create_symlink(entry.path(), copy / entry.path().filename());
    if (varc::WriteSingleArchive((copy / "CDFiles.arc").string(), members, &error) != 0) {
        ADD_FAILURE() << error;
        return "";
    }
    return copy.string();
}

// A slot saved in the second scene, loaded after the first scene's script has changed: the
// player is told, and the play restarts from the restore point the second scene saved.
TEST_F(StoryProgram, AChangedStoryRollsASlotBackToItsScenesRestorePoint) {
    bool saved = false, jumped = false;
    PlayStory([&](int frame) {
        CTWork_Adventure* adv = ProgramAdventure();
        if (adv == nullptr || !AdventurePlaying()) return frame < 3000;
        if (!jumped) {
            // Straight to the second scene, which sets its restore point.
            auto* script = dynamic_cast<CTWork_Scenario*>(adv->scenarioTask->GetWork());
            script->SetCommandStep(nullptr, nullptr);
            EXPECT_EQ(ScenarioJumpToFileLabel(adv->scenarioTask, "main", "scene2", false), S_OK);
            EXPECT_EQ(ScenarioFetchAfterJump(adv->scenarioTask), S_OK);
            jumped = true;
            return true;
        }
        if (GetLocalSceneParam()->GetRestorePoint() != std::string("scene2") || !PageWaits(adv))
            return frame < 3000;
        // As the save screen saves: the slot and its companions (the restore point's among them).
        EXPECT_EQ(SaveToSlot(1), S_OK);
        EXPECT_EQ(SaveCompanions(1), S_OK);
        saved = true;
        return false;
    });
    ASSERT_TRUE(saved);
    const fs::path kept = root_.parent_path() / (root_.filename().string() + "-saves");
    fs::copy(SaveFolder(), kept, fs::copy_options::recursive);
    TearDown();
    SetUp();
    fs::create_directories(SaveFolder());
    fs::copy(kept, SaveFolder(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove_all(kept);
    const std::string data = DataWithChangedStory(root_);
    ASSERT_FALSE(data.empty());
    OverrideDataFoldersForTest(nullptr, (platform::ToProgramPath(data) + "\\").c_str());
    hl::QueueMessageBoxAnswer(IDOK);
    std::string title, restorePoint;
    bool begun = false, initialRan = false;
    Run({}, [&](int frame) {
        CTaskInfo* root = GetTaskController()->GetRoot();
        if (frame > 3000) hl::Close(g_MainWindow);
        if (!begun) {
            initialRan |= dynamic_cast<CTWork_Initial*>(root->GetWork()) != nullptr;
            if (!initialRan || root->GetWork() != nullptr) return;
            AdvStartSlot = 1;
            SetApplicationTitleId(1);
            root->SetStep(&InitialBeginAdventure, nullptr);
            begun = true;
            return;
        }
        if (!AdventurePlaying() || !title.empty()) return;
        char text[37] = {};
        GetLocalSceneParam()->GetCaption(text);
        title = text;
        restorePoint = GetLocalSceneParam()->GetRestorePoint();
        hl::Close(g_MainWindow);
    });
    OverrideDataFoldersForTest(nullptr, nullptr);
    const std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.front().textUtf8.find("復旧点まで戻します"), std::string::npos)
        << boxes.front().textUtf8;
    EXPECT_TRUE(LogHas("repair : file=3000"));
    EXPECT_EQ(title, KQ_CP932("黄昏の坂道"));
    EXPECT_EQ(restorePoint, "scene2");
}

}  // namespace
}  // namespace frame_test
