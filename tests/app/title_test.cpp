// The front end run whole, headless, on the virtual clock: the logo's timeline and its skip, the
// title part's hand-over, the title screen's fades, the title menu's keys, mouse and pages, and
// the title's pop-up menu.
#include <SDL_mouse.h>
#include <SDL_scancode.h>

#include <cstring>

#include "app/initial_task.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/part_boot.h"
#include "core/system_info.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "dialogs/popup_menu.h"
#include "frame_fixture.h"
#include "frontend/appendix_part.h"
#include "frontend/logo_part.h"
#include "frontend/title_menu.h"
#include "frontend/title_part.h"
#include "frontend/title_popup.h"
#include "frontend/title_screen.h"
#include "logo_probe.h"
#include "program_picture.h"
#include "sound/ogg_sound.h"
#include "sound/sound_command.h"
#include "sound/system_se.h"
#include "sound/wave2.h"
#include "title_probe.h"

namespace frame_test {
namespace {

// Returns the controller's default root task, which hosts whichever part is current, so the logo
// part is found here as well as the title part. It is null as long as there is no controller.
CTaskInfo* TitlePartTask() {
    CTaskController* controller = GetTaskController();
    return controller != nullptr ? controller->GetDefaultRoot() : nullptr;
}

// The dynamic_cast makes this double as a test for which part is running. The result is null when
// the task is missing, has no work yet or any more, or carries the work of another part, so
// callers poll it every frame until it turns non-null.
template <class T>
T* TitlePartWork() {
    CTaskInfo* part = TitlePartTask();
    return part != nullptr ? dynamic_cast<T*>(part->GetWork()) : nullptr;
}

// Goes from the part's work to the logo's own task. The result is null before that task exists,
// after it is gone and once another part has taken over, and the frame callbacks rely on this to
// stop sampling.
CTWrok_Logo* TitleLogoWork() {
    auto* part = TitlePartWork<CTWork_LogoPart>();
    if (part == nullptr || part->logoTask == nullptr) return nullptr;
    return dynamic_cast<CTWrok_Logo*>(part->logoTask->GetWork());
}

bool TitleMenuReady() {
    return ReadyTitleMenu() != nullptr;
}

// Any copy of the cursor sound playing.
bool CursorSoundPlaying() {
    // A missing list counts as silence, so the callers need no check of their own.
    CWavelistOV* list = SystemSeList(0);
    if (list == nullptr) return false;
    for (LONG i = 0; i < list->count(); ++i)
        if (list->item(i)->IsPlaying()) return true;
    return false;
}

// The centre of item i of a page, in client pixels (the window shows the screen 1:1).
POINT TitleItemCentre(DWORD page, DWORD item) {
    // The item is used without a null check, so page and item must name an entry that exists.
    const TitleMenuItem* at = GetTitleMenuItem(page, item);
    return POINT{at->x + TITLE_ITEM_WIDTH / 2, at->y + TITLE_ITEM_HEIGHT / 2};
}

// ---- logo ----

TEST_F(FrameProgram, TheLogoFadesInHoldsThreeSecondsFadesOutAndTheTitleFollows) {
    // The logo's state as one frame's callback saw it. The checks run over the collected list
    // after the run, so they can compare a frame with the one before it.
    struct Sample {
        DWORD phase, alpha, timer;
    };
    std::vector<Sample> samples;
    bool titleSeen = false;
    kqtest::Image hold;
    int code = Run({}, [&](int frame) {
        if (frame == 1) FrameTimeOverride = 100;  // frames of the frame timer's 100 ms clamp
        if (CTWrok_Logo* logo = TitleLogoWork()) {
            samples.push_back({logo->GetPhase(), logo->GetAlpha(), logo->GetTimer()});
            // The empty check keeps only the first frame of the hold. Later hold frames do not
            // overwrite the picture.
            if (logo->GetPhase() == static_cast<DWORD>(kLogoPhaseHold) && hold.pixels.empty())
                hold = ProgramScreenPicture();
        }
        // The window is closed once, in the first frame in which the title part's work exists.
        // That ends the run and shows that the logo handed over.
        if (!titleSeen && TitlePartWork<CTWork_TitlePart>() != nullptr) {
            titleSeen = true;
            hl::Close(g_MainWindow);
        }
    });
    // The override is a global that outlives the run, so it is taken back here, before an ASSERT
    // below can leave the test early.
    FrameTimeOverride = 0;
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(titleSeen);
    // samples.back() is read further down, which needs at least one entry.
    ASSERT_FALSE(samples.empty());
    DWORD lastAlpha = 0, holdFrames = 0, fadeOutFrames = 0;
    bool reached255 = false, heldFull = false;
    // The phases as the checks read them: 3 is the fade in, 4 its end, 5 the hold, 6 the end of
    // the hold and 7 the fade out.
    for (const Sample& s : samples) {
        EXPECT_LE(s.alpha, 255u);
        if (s.phase == 3) {
            EXPECT_GE(s.alpha, lastAlpha);
            // A 100 ms frame moves a one-second ramp from 0 to 255 by 25.5, so a whole-number step
            // is 25 or 26. The subtraction is unsigned: a falling alpha would wrap to a huge
            // number and fail here too.
            EXPECT_LE(s.alpha - lastAlpha, 26u);
        }
        if (s.phase == 4) reached255 = s.alpha == 255;  // the fade in ends exactly at 255
        if (s.phase == 5) ++holdFrames;
        // Assigned and not or-ed, as for phase 4 above, so the last sample of the phase decides.
        if (s.phase == 6) heldFull = s.timer == 3000;
        if (s.phase == 7) {
            // The first fade-out sample is only counted, because the alpha may still be the 255 of
            // the hold there. The fall is checked from the second one on.
            if (fadeOutFrames++ > 0) {
                EXPECT_LT(s.alpha, lastAlpha);
            }
        }
        lastAlpha = s.alpha;
    }
    EXPECT_TRUE(reached255);
    EXPECT_TRUE(heldFull);
    EXPECT_EQ(holdFrames, 30u);  // from the frame that starts the hold: 30 frames of 100 ms
    // The tenth frame of the fade out reaches 0 and ends the logo's task in that frame: the last
    // frame it is seen in is the ninth, at 255 - 900 * 255 / 1000.
    EXPECT_EQ(fadeOutFrames, 10u);
    EXPECT_EQ(samples.back().phase, 7u);
    // In whole numbers 900 * 255 / 1000 is 229, and 255 - 229 leaves 26.
    EXPECT_EQ(samples.back().alpha, 26u);
    ASSERT_FALSE(hold.pixels.empty());
    EXPECT_EQ(MatchesProgramReference("frontend", "logo_hold", hold), "");
}

TEST_F(FrameProgram, InputCutsTheLogoShortFromItsSecondFrameOn) {
    struct Case {
        const char* name;
        bool click;  // a click in the logo's first frame, else fast-forward held
        bool ended;  // the logo ends before it fades in
    } const cases[] = {
        {"a click in the first frame", true, false},
        {"fast-forward held", false, true},
    };
    // Each case runs the whole program again from its start, so input and counters are reset here
    // and not shared between the cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hl::ResetInput();
        // Zero stands for "not pressed yet". Afterwards it holds the frame of the press, so the
        // next frame can be recognised.
        int pressedAt = 0;
        // 99 matches no expected phase, so the check on it fails if the frame after the press
        // never comes.
        DWORD phaseAfterPress = 99, maxPhase = 0;
        bool titleSeen = false;
        int code = Run({}, [&](int frame) {
            const int phase = LogoPhase();
            // The phase is negative when there is no logo. The sign has to be tested before the
            // cast, since -1 as a DWORD would become the largest phase of all.
            if (phase >= 0 && static_cast<DWORD>(phase) > maxPhase) maxPhase = phase;
            // The input is given in the first frame in which the logo is seen in phase 1, and its
            // effect is read in the frame after.
            if (pressedAt == 0 && phase == 1) {
                pressedAt = frame;
                if (c.click) {
                    hl::MouseMove(200, 100);
                    hl::MouseButton(SDL_BUTTON_LEFT, true);
                } else
                    hl::KeyDown(SDL_SCANCODE_LCTRL);
                return;
            }
            if (pressedAt != 0 && frame == pressedAt + 1) {
                phaseAfterPress = static_cast<DWORD>(phase);
                if (c.click) hl::MouseButton(SDL_BUTTON_LEFT, false);
            }
            // Two ways to end: the logo reached its fade in, so the input did not cut it, or the
            // title part is already there. maxPhase never drops, so the key is let go and the
            // close asked for in whichever comes first.
            if (maxPhase >= 3 || TitlePartWork<CTWork_TitlePart>() != nullptr) {
                titleSeen = TitlePartWork<CTWork_TitlePart>() != nullptr;
                if (!c.click) hl::KeyUp(SDL_SCANCODE_LCTRL);
                hl::Close(g_MainWindow);
            }
        });
        EXPECT_EQ(code, 0);
        if (c.ended) {
            // The frame that shows the logo ends it; the title starts without a fade in.
            EXPECT_EQ(maxPhase, 2u);
            EXPECT_TRUE(titleSeen);
        } else {
            EXPECT_EQ(phaseAfterPress, 2u) << "the click came in the frame that hides the logo";
            EXPECT_GE(maxPhase, 3u);
            EXPECT_FALSE(titleSeen);
        }
    }
}

TEST_F(FrameProgram, ABrokenLogoPictureEndsThroughTheFatalExit) {
    std::filesystem::path data = root_ / "data";
    std::filesystem::copy(platform::ProgramFolder() + "/data", data);
    // std::filesystem::copy without the recursive option takes only the files directly in the
    // folder, so gd does not come along and has to be made before the broken picture can be
    // written into it.
    std::filesystem::create_directories(data / "gd");
    { std::ofstream(data / "gd" / "logo.png", std::ios::binary) << "not a picture"; }
    std::string folder = platform::ToProgramPath(data.string()) + "\\";
    // folder stays in scope until the override is taken back after the run, so the pointer remains
    // valid for all of it.
    OverrideDataFoldersForTest(nullptr, folder.c_str());
    // The answer has to be queued before the run, because the error box comes up in the middle of
    // it and nobody is there to press a button.
    hl::QueueMessageBoxAnswer(IDOK);
    bool titleSeen = false;
    // The callback never closes the window. The run has to end by itself, and 1 is the exit code
    // expected of the fatal exit.
    EXPECT_EQ(Run({}, [&](int) { titleSeen |= TitlePartWork<CTWork_TitlePart>() != nullptr; }), 1);
    OverrideDataFoldersForTest(nullptr, nullptr);
    EXPECT_FALSE(titleSeen);
    std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Only the icon bits are compared, so the set of buttons does not matter here.
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_TRUE(LogHas("error : param=0x00000000, (0n0)"));
}

// ---- title part ----

TEST_F(FrameProgram, TheTitlePartInstallsTheEntryOfEachChoiceCodeAndIgnoresOtherSenders) {
    struct Case {
        DWORD code, argument;
        TaskStepFn entry;  // null: the idle step
        DWORD slot;        // AdvStartSlot afterwards
    } const cases[] = {
        {0, 0, &InitialBeginAdventure, 0},   {1, 12, &InitialBeginAdventure, 12},
        {1, 0, &InitialBeginAdventure, 0},   {2, 0, &LogoPartEntry, 77},
        {3, 0, &AppendixPartBootBgm, 77},    {4, 0, &AppendixPartBootCg, 77},
        {5, 0, &AppendixPartBootMemory, 77}, {6, 0, nullptr, 77},
        {7, 0, &AppendixPartBootMovie, 77},
    };
    bool checked = false;
    int idleFrames = 0;
    TaskStepFn idleStep = nullptr;
    int code = Run({}, [&](int) {
        // The callback works in two phases. In the first frame with a title screen it sends all
        // the requests by hand, and after that it only watches the part task idle. The screen's
        // task is needed because the part accepts requests from that sender alone.
        CTaskInfo* part = TitlePartTask();
        CTaskInfo* screen = nullptr;
        if (!checked && TitleScreenWork(&screen) != nullptr) {
            checked = true;
            auto* work = TitlePartWork<CTWork_TitlePart>();
            // The step is remembered so that the part can be put back into its waiting state after
            // each case.
            const TaskStepFn waiting = part->GetStep();
            // Another sender, a null record, an unknown code: nothing changes.
            AdvStartSlot = 77;
            // Each record is wrong in one respect: foreign has a known code but names the part
            // itself as the sender, while unknown has the right sender but a code past the last
            // one, 7.
            const TaskRequestRecord foreign{part, 1, 5}, unknown{screen, 8, 5};
            part->SendMessage(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&foreign));
            part->SendMessage(TASKMSG_REQUEST, 0);
            part->SendMessage(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&unknown));
            // The effects are checked right after the calls, in the same callback, so the part
            // must handle a message within SendMessage. The records are locals and need live no
            // longer than that.
            EXPECT_EQ(work->nextEntry, nullptr);
            EXPECT_EQ(part->GetStep(), waiting);
            EXPECT_EQ(AdvStartSlot, 77u);
            for (const Case& c : cases) {
                SCOPED_TRACE(c.code);
                // 77 marks a slot that nobody touched. Code 1 with argument 12 turns it into 12
                // and code 0 turns it into 0, while codes 2 to 7 must leave the 77 in place.
                AdvStartSlot = 77;
                const TaskRequestRecord record{screen, c.code, c.argument};
                part->SendMessage(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&record));
                if (c.entry != nullptr)
                    EXPECT_EQ(work->nextEntry, c.entry);
                else
                    EXPECT_NE(work->nextEntry, nullptr);
                EXPECT_EQ(part->GetStep(), &TitlePartLeave);
                EXPECT_EQ(AdvStartSlot, c.slot);
                // Undoes the choice before a frame can act on it. Without this the part would
                // leave after the first case, and the next one would not start from the waiting
                // step.
                work->nextEntry = nullptr;
                part->SetStep(waiting, nullptr);
            }
            // Code 6 for real: the part task stays idle for good.
            const TaskRequestRecord idle{screen, 6, 0};
            // This request is not undone, so the part really leaves the title in the frames that
            // follow.
            part->SendMessage(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&idle));
            return;
        }
        // The idle part carries no work, which is how its first idle frame is recognised.
        if (checked && part->GetWork() == nullptr) {
            // The idle step has no name here, so the step of the first idle frame becomes the
            // reference. The nine frames after it must show the same step and part id 0.
            if (idleFrames++ == 0) idleStep = part->GetStep();
            EXPECT_EQ(part->GetStep(), idleStep);
            EXPECT_EQ(GetActivePartId(), 0);
            if (idleFrames == 10) hl::Close(g_MainWindow);
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(idleFrames, 10);
}

// The road: start, logo, title with its music, the keys over the main page (item 3 skipped before
// the game is cleared), "おわる": the title fades to black and the program ends without a
// question.
TEST_F(FrameProgram, TheRoadFromTheStartThroughLogoAndTitleToQuit) {
    // Traced on the main page: DOWN goes 1, 2 and then 4, because 3 is skipped. UP goes back over
    // 3 to 2, then to 1, and from 1 wraps round to 4, the quit item on which the test then presses
    // RETURN.
    struct Press {
        int scancode;
        DWORD focus;  // afterwards
    } const presses[] = {{SDL_SCANCODE_DOWN, 1}, {SDL_SCANCODE_DOWN, 2}, {SDL_SCANCODE_DOWN, 4},
                         {SDL_SCANCODE_UP, 2},   {SDL_SCANCODE_UP, 1},   {SDL_SCANCODE_UP, 4}};
    std::vector<std::string> parts;
    std::vector<int> partIds;
    size_t next = 0;
    int step = 0;
    bool bgmPlaying = false, decidedInFade = false;
    std::vector<DWORD> focus;
    std::vector<bool> sounds;
    int code = Run({}, [&](int) {
        CTaskInfo* part = TitlePartTask();
        const char* name =
            part != nullptr && part->GetWork() != nullptr ? part->GetWork()->GetName() : "";
        // A name is added only when it differs from the last one, which turns the frames into a
        // sequence of parts. Frames in which the task has no work give an empty name and are left
        // out. The ids below are gathered the same way.
        if (*name != '\0' && (parts.empty() || parts.back() != name)) parts.push_back(name);
        if (partIds.empty() || partIds.back() != GetActivePartId())
            partIds.push_back(GetActivePartId());
        if (!TitleMenuReady()) return;
        TWork_CTitle7730Menu* menu = TitleMenuWork();
        bgmPlaying |= IsBgmPlaying(1);
        // Each press takes two frames: the key goes down in one callback, the program takes it,
        // and the next callback reads the result and lets the key go.
        if (next < std::size(presses)) {
            if (step == 0) {
                // Cursor sounds are stopped first. Otherwise the tail of the previous press could
                // pass for the sound of this one.
                StopSystemSe(0xFFFFFFFF);
                hl::KeyDown(presses[next].scancode);
                step = 1;
            } else {
                hl::KeyUp(presses[next].scancode);
                focus.push_back(menu->focusedItem);
                sounds.push_back(CursorSoundPlaying());
                step = 0;
                ++next;
            }
            return;
        }
        if (step == 0) {
            hl::KeyDown(SDL_SCANCODE_RETURN);
            step = 1;
        } else if (step == 1) {
            hl::KeyUp(SDL_SCANCODE_RETURN);
            step = 2;
        } else {
            TWork_CTitle7730* screen = TitleScreenWork();
            // The fade task exists only once the quit has begun. The flag is assigned anew in each
            // such frame, so the menu must still show item 4 as decided in the last one seen. The
            // window is never closed by the test: the quit item has to end the run.
            if (screen != nullptr && screen->fadeTask != nullptr)
                decidedInFade = menu->decided != 0 && menu->focusedItem == 4;
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(bgmPlaying);
    // The loop indexes presses by the recorded results, so both must have the same length.
    ASSERT_EQ(focus.size(), std::size(presses));
    for (size_t i = 0; i < focus.size(); ++i) {
        EXPECT_EQ(focus[i], presses[i].focus) << "press " << i;
        EXPECT_TRUE(sounds[i]) << "press " << i;
    }
    EXPECT_TRUE(decidedInFade);
    EXPECT_TRUE(InOrder(parts, {"CTWork_Initial", "CTWork_LogoPart", "CTWork_TitlePart"}));
    std::vector<std::string> ids;
    for (int id : partIds) ids.push_back(std::to_string(id));
    EXPECT_TRUE(InOrder(ids, {"1", "0", "2"}));
    // From the boot record on (a test program carries no version text, an error before it), the
    // run logs no error: the title's tasks end quietly, also at a message that comes after a
    // task's work was freed.
    bool booted = false;
    for (const LogLine& line : ReadLogFile(LogPath())) {
        // rfind with position 0 matches only at the start of the line, so this asks whether the
        // line begins with the text.
        booted |= line.text.rfind("boot configuration", 0) == 0;
        if (booted) {
            EXPECT_NE(line.text, kTextError);
        }
    }
    // Without the boot record the loop above would have compared nothing and passed.
    EXPECT_TRUE(booted);
}

// "はじめから" by the mouse: the title fades out and reports a new game in the frame it stops;
// the part task goes on to the game start step, which starts the adventure from no slot.
TEST_F(FrameProgram, ANewGameHandsThePartTaskToTheGameStartStep) {
    int stage = 0;
    std::vector<std::string> trace;
    LogoCut logoCut;  // the test needs only the title
    int code = Run({}, [&](int frame) {
        if (logoCut.Step()) return;
        if (frame == 3000) hl::Close(g_MainWindow);  // a stuck test ends
        switch (stage) {
            case 0:
                if (!TitleMenuReady()) return;
                // A value other than the expected 0, so that the check at the end proves the slot
                // was really written.
                AdvStartSlot = 55;
                // The mouse gets a frame of its own before the button goes down, so the focus is
                // on item 1 when the click arrives.
                hl::MouseMove(TitleItemCentre(TITLE_PAGE_MAIN, 1).x,
                              TitleItemCentre(TITLE_PAGE_MAIN, 1).y);
                stage = 1;
                return;
            case 1:
                hl::MouseButton(SDL_BUTTON_LEFT, true);
                stage = 2;
                return;
            case 2:
                hl::MouseButton(SDL_BUTTON_LEFT, false);
                stage = 3;
                return;
            default: {
                // Collected in every frame from here on, because the fade out takes a while and
                // the entry step may turn up in any later frame.
                std::vector<std::string> more = TakeStartupTrace();
                trace.insert(trace.end(), more.begin(), more.end());
                if (Contains(trace, "InitialBeginAdventure")) hl::Close(g_MainWindow);
            }
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(AdvStartSlot, 0u);
    EXPECT_TRUE(Contains(trace, "InitialBeginAdventure"));
}

// ---- title screen ----

TEST_F(FrameProgram, TheTitleFadesInUnlessAnimationIsOffOrAClickCutsItAndFadesOutOnQuit) {
    // The click cuts only the fade in, so its fade out takes as long as in the first case. With
    // the animation off both fades go, and only a few frames lie between the request and the end.
    struct Case {
        const char* name;
        bool animation;
        bool click;
        bool cut;            // background and menu at once after the fade in began
        DWORD minMs, maxMs;  // from the quit request to the program's end
    } const cases[] = {
        {"animation on", true, false, false, 400, 500},
        {"animation off", false, false, true, 50, 150},
        {"a click", true, true, true, 400, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hl::ResetInput();
        int stage = 0;
        bool cut = false;
        DWORD requestedAt = 0, lastTotal = 0;
        LogoCut logoCut;  // the test needs only the title
        int code = Run({}, [&](int frame) {
            // Done before the early return for the logo, which would otherwise skip frame 1 and
            // leave the setting as it was.
            if (frame == 1) GetGameSystemInf()->SetInterfaceAnimation(c.animation);
            if (logoCut.Step()) return;
            // Taken before the check for the screen, so it keeps advancing after the screen's work
            // is gone. After the run it holds the time of the last frame.
            lastTotal = g_FrameTimer.GetTotalTime();
            CTaskInfo* screenTask = nullptr;
            TWork_CTitle7730* screen = TitleScreenWork(&screenTask);
            if (screen == nullptr) return;
            // Stage 0 waits for the fade in to begin and gives the click in that frame. Stage 1
            // looks at the result one frame later.
            if (stage == 0 && screenTask->GetStep() == &TitleFadeIn) {
                if (c.click) {
                    hl::MouseMove(200, 100);
                    hl::MouseButton(SDL_BUTTON_LEFT, true);
                }
                stage = 1;
                return;
            }
            if (stage == 1) {
                if (c.click) hl::MouseButton(SDL_BUTTON_LEFT, false);
                TWork_CTitle7730Menu* menu = TitleMenuWork();
                // Cut short means that the cover over the screen is fully clear and the menu fully
                // opaque and taking input, all within one frame of the start of the fade in.
                cut = screen->fadeAlpha == 0 && menu != nullptr && menu->alpha == 255 &&
                      menu->HasAppeared() != 0;
                // The quit is asked for in every case, also while the fade in of the first case is
                // still running, so it covers a quit from the middle of a fade too.
                TitleRequestQuit(screenTask);
                requestedAt = g_FrameTimer.GetTotalTime();
                stage = 2;
            }
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(cut, c.cut);
        EXPECT_GE(lastTotal - requestedAt, c.minMs);
        EXPECT_LE(lastTotal - requestedAt, c.maxMs);
        EXPECT_TRUE(hl::TakeAskedBoxes().empty());
    }
}

// ---- title menu ----

TEST_F(FrameProgram, TheMenuFollowsTheMouseIgnoresInputBeforeItAppearsAndTheLetterbox) {
    struct Move {
        LONG x, y;
        DWORD focus;
        bool sound;
    };
    const POINT one = TitleItemCentre(TITLE_PAGE_MAIN, 1),
                two = TitleItemCentre(TITLE_PAGE_MAIN, 2),
                three = TitleItemCentre(TITLE_PAGE_MAIN, 3);
    // The second move stays inside item 1, so the focus holds and no sound comes. Losing the focus
    // at (100, 100) is silent as well. Item 3 is not available before the game is cleared and
    // gives focus 0, which is why the return to item 2 sounds again.
    const Move moves[] = {{one.x, one.y, 1, true},      {one.x + 5, one.y + 3, 1, false},
                          {100, 100, 0, false},         {two.x, two.y, 2, true},
                          {three.x, three.y, 0, false}, {two.x - 40, two.y, 2, true}};
    size_t next = 0;
    int stage = 0, moveStage = 0;
    // Becomes a real reading only if the menu stays hidden for at least three frames. Otherwise
    // the 99 remains and the check fails.
    DWORD earlyFocus = 99;
    std::vector<DWORD> focus;
    std::vector<bool> sounds;
    // Each flag starts at the opposite of what is expected, so a step that never ran cannot pass.
    bool letterboxOpened = true, insideOpened = false, closedToPage = false;
    const ScreenMapping saved = g_ScreenMapping;
    LogoCut logoCut;  // the test needs only the title
    int code = Run({}, [&](int) {
        if (logoCut.Step()) return;
        TWork_CTitle7730Menu* menu = TitleMenuWork();
        if (menu == nullptr) return;
        if (!menu->HasAppeared()) {
            // Keys before the menu has appeared are not taken.
            if (stage == 0) hl::KeyDown(SDL_SCANCODE_DOWN);
            if (stage == 1) hl::KeyUp(SDL_SCANCODE_DOWN);
            if (stage == 2) earlyFocus = menu->focusedItem;
            ++stage;
            return;
        }
        if (next < std::size(moves)) {
            // Each move: the sounds are stopped and have gone quiet, the mouse goes there, and
            // the next frame takes it.
            if (moveStage == 0) {
                StopSystemSe(0xFFFFFFFF);
            } else if (moveStage == 2) {
                // Returns without advancing moveStage, so this step repeats until the sound is
                // really gone. A sound heard at the next step must then come from this move.
                if (CursorSoundPlaying()) return;
                hl::MouseMove(moves[next].x, moves[next].y);
            } else if (moveStage == 3) {
                focus.push_back(menu->focusedItem);
                sounds.push_back(CursorSoundPlaying());
                ++next;
            }
            moveStage = (moveStage + 1) % 4;
            // The early key steps above used stage as their own counter. Setting it to 100 makes
            // the switch below start at its first case once the moves are done.
            stage = 100;
            return;
        }
        switch (stage) {
            case 100:
                // The screen shown at half size at (100, 50): a right click outside it opens
                // nothing.
                g_ScreenMapping = {100, 50, 512, 288, 0.5, 0.5};
                // At half size with the origin at (100, 50), client point (20, 20) would be ((20 -
                // 100) / 0.5, (20 - 50) / 0.5) = (-160, -60) on the screen, which lies outside it.
                hl::MouseMove(20, 20);
                stage = 101;
                return;
            case 101:
                hl::MouseButton(SDL_BUTTON_RIGHT, true);
                stage = 102;
                return;
            case 102:
                hl::MouseButton(SDL_BUTTON_RIGHT, false);
                stage = 103;
                return;
            case 103:
                letterboxOpened = menu->popupTask != nullptr;
                // The real mapping has to be back before the next right click, which is the
                // counter-check that the same click inside the screen does open the menu.
                g_ScreenMapping = saved;
                hl::MouseMove(40, 40);
                stage = 104;
                return;
            case 104:
                hl::MouseButton(SDL_BUTTON_RIGHT, true);
                stage = 105;
                return;
            case 105:
                hl::MouseButton(SDL_BUTTON_RIGHT, false);
                stage = 106;
                return;
            case 106:
                insideOpened = GsMenu::IsPopupMenuOpen(menu->popupTask);
                // Closed again by a right click away from its rows: no choice, back to the page.
                hl::MouseButton(SDL_BUTTON_RIGHT, true);
                stage = 107;
                return;
            case 107:
                hl::MouseButton(SDL_BUTTON_RIGHT, false);
                stage = 108;
                return;
            default: {
                CTaskInfo* menuTask = nullptr;
                TitleMenuWork(&menuTask);
                // stage is counted up only while the menu is not back on its page, since || stops
                // at the first true part. From 108 that allows 33 looks; after that the test gives
                // up and closedToPage becomes false.
                if (menuTask->GetStep() == &TopMenuMain || ++stage > 140) {
                    closedToPage =
                        menuTask->GetStep() == &TopMenuMain && menu->popupTask == nullptr;
                    hl::Close(g_MainWindow);
                }
            }
        }
    });
    // Restored once more for a run that ended while the half-size mapping was still set.
    g_ScreenMapping = saved;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(earlyFocus, 0u);
    ASSERT_EQ(focus.size(), std::size(moves));
    for (size_t i = 0; i < focus.size(); ++i) {
        EXPECT_EQ(focus[i], moves[i].focus) << "move " << i;
        EXPECT_EQ(sounds[i], moves[i].sound) << "move " << i;
    }
    EXPECT_FALSE(letterboxOpened);
    EXPECT_TRUE(insideOpened);
    EXPECT_TRUE(closedToPage);
}

// Once the game is cleared the main page shows "おまけ", which opens the extras page; "もどる"
// returns. The pictures of the fade in and of both pages. Item 3 follows the cleared state on
// the extras page too: with the state taken away there, only its picture goes.
TEST_F(FrameProgram, AClearedGameShowsTheExtrasPageAndBack) {
    int stage = 0;
    kqtest::Image halfFade, mainPage, extrasPage, extrasUncleared;
    DWORD extrasCount = 0, pageAfterBack = 9;
    // The third DOWN reaches item 3 only if the game counts as cleared. Otherwise it would skip to
    // item 4, and RETURN would quit instead of opening the extras page.
    KeyTaps toExtras(
        {SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
    // A single UP is relied on to reach the item that leads back from where the extras page opens.
    KeyTaps back({SDL_SCANCODE_UP, SDL_SCANCODE_RETURN});
    LogoCut logoCut;  // the test needs only the title
    int code = Run({}, [&](int frame) {
        if (logoCut.Step()) return;
        if (frame == 1) GetGlobalSaveData()->MarkGameCleared(1);
        if (frame == 3000) hl::Close(g_MainWindow);  // a stuck test ends
        CTaskInfo* screenTask = nullptr;
        TWork_CTitle7730* screen = TitleScreenWork(&screenTask);
        TWork_CTitle7730Menu* menu = TitleMenuWork();
        if (screen == nullptr || menu == nullptr) return;
        switch (stage) {
            case 0:
                // Halfway: the fade is held at 128 for one frame's drawing.
                if (screenTask->GetStep() != &TitleFadeIn || screen->fadeAlpha > 128) return;
                // The fade may have stepped past 128, by an amount that depends on the frame time.
                // Parking the task on the idle step and setting exactly 128 makes the picture the
                // same in every run; stage 50 takes it a frame later and lets the fade go on.
                screenTask->SetStep(&IdleStep, nullptr);
                screen->fadeAlpha = 128;
                stage = 50;
                return;
            case 50:
                halfFade = ProgramScreenPicture();
                screenTask->SetStep(&TitleFadeIn, nullptr);
                stage = 1;
                return;
            case 1:
                if (menu->HasAppeared() == 0) return;
                mainPage = ProgramScreenPicture();
                stage = 2;
                return;
            case 2:
                if (toExtras.Step()) return;
                stage = 3;
                return;
            case 3:
                if (menu->page != TITLE_PAGE_EXTRAS) return;
                extrasCount = menu->itemCount;
                extrasPage = ProgramScreenPicture();
                // The extras page is still open when the cleared state goes, so the next frame's
                // picture differs from extrasPage by this change alone. The state is put back
                // before the test walks to the main page.
                GetGlobalSaveData()->SetCompletion(0);
                stage = 30;
                return;
            case 30:
                extrasUncleared = ProgramScreenPicture();
                GetGlobalSaveData()->MarkGameCleared(1);
                stage = 4;
                return;
            case 4:
                if (back.Step()) return;
                stage = 5;
                return;
            default:
                // Waits for the main page, but not for ever: stage counts from 5 to 20 while the
                // page is still the other one. After that the wrong page is recorded and the check
                // below fails.
                if (menu->page != TITLE_PAGE_MAIN && stage++ < 20) return;
                pageAfterBack = menu->page;
                hl::Close(g_MainWindow);
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(extrasCount, 5u);
    EXPECT_EQ(pageAfterBack, TITLE_PAGE_MAIN);
    ASSERT_FALSE(halfFade.pixels.empty());
    ASSERT_FALSE(mainPage.pixels.empty());
    ASSERT_FALSE(extrasPage.pixels.empty());
    EXPECT_EQ(MatchesProgramReference("frontend", "title_half_fade", halfFade), "");
    EXPECT_EQ(MatchesProgramReference("frontend", "title_main_cleared", mainPage), "");
    EXPECT_EQ(MatchesProgramReference("frontend", "title_extras", extrasPage), "");
    // Every pixel that changed lies in item 3, and item 3 changed.
    ASSERT_FALSE(extrasUncleared.pixels.empty());
    const TitleMenuItem* item3 = GetTitleMenuItem(TITLE_PAGE_EXTRAS, 3);
    const auto crop = [&](const kqtest::Image& picture) {
        return picture.Crop(static_cast<UINT>(item3->x), static_cast<UINT>(item3->y),
                            TITLE_ITEM_WIDTH, TITLE_ITEM_HEIGHT);
    };
    // The count is taken once inside the item and once over the whole picture. Equal counts mean
    // that nothing outside it changed: 500 inside against 501 overall would be one stray pixel.
    const int inItem3 = DifferingPixels(crop(extrasPage), crop(extrasUncleared));
    EXPECT_GT(inItem3, 0);
    EXPECT_EQ(DifferingPixels(extrasPage, extrasUncleared), inItem3);
}

// ---- pop-up menu ----

TEST_F(FrameProgram,
       ThePopupMenuSwitchesTheSoundsGraysTheScreenModeAndLeavesTheConfigurationToTheMenu) {
    // What one opening of the pop-up showed, row by row; ids and flags share their index.
    struct Seen {
        std::vector<DWORD> ids;
        std::vector<DWORD> flags;
    };
    std::vector<Seen> menus;
    int stage = 0, wait = 0;
    bool bgmOffAfterFirst = false, bgmOnAfterSecond = false, bgmHeard = false;
    bool nothingChosenBack = false, configOpened = false, deltaReset = false;
    kqtest::Image open;
    // The flag is a global, so it is saved and put back after the run. It is cleared here because
    // the first two rounds need the screen mode row enabled.
    const BYTE fullScreenOnly = g_FullScreenOnly;
    g_FullScreenOnly = 0;
    // Closes the pop-up with the given id as its result, without steering the mouse to a row. If
    // the task does not hold a pop-up, nothing happens.
    auto choose = [](TWork_CTitle7730Menu* menu, DWORD id) {
        GsMenu::CTWork_PopupMenu* popup = nullptr;
        if (CastTaskWork(menu->popupTask, &popup) >= 0) popup->Close(id);
    };
    auto record = [&](TWork_CTitle7730Menu* menu) {
        Seen seen;
        GsMenu::SMenuItem item{};
        // The number of rows is not asked for: the loop ends at the first index for which GetItem
        // reports a failure.
        for (DWORD i = 0; menu->popupMenu.GetItem(i, &item) >= 0; ++i) {
            seen.ids.push_back(item.id);
            seen.flags.push_back(item.flags);
        }
        menus.push_back(seen);
    };
    LogoCut logoCut;  // the test needs only the title
    int code = Run({}, [&](int frame) {
        if (logoCut.Step()) return;
        if (frame == 3000) hl::Close(g_MainWindow);  // a stuck test ends
        CTaskInfo* menuTask = nullptr;
        TWork_CTitle7730Menu* menu = TitleMenuWork(&menuTask);
        if (menu == nullptr || menu->HasAppeared() == 0) return;
        // Each round (stages below 16): open by a right click, look, choose.
        switch (stage < 16 ? stage % 4 : 3) {
            case 0:
                if (menuTask->GetStep() != &TopMenuMain) return;
                // Set before the click of the third round, so the pop-up opened there already sees
                // it.
                if (stage == 8) g_FullScreenOnly = 1;
                hl::MouseMove(40, 40);
                hl::MouseButton(SDL_BUTTON_RIGHT, true);
                ++stage;
                return;
            case 1:
                hl::MouseButton(SDL_BUTTON_RIGHT, false);
                ++stage;
                wait = 0;
                return;
            case 2:
                // wait goes up only while the pop-up is open, so the rows and the picture are
                // taken in its twentieth open frame.
                if (!GsMenu::IsPopupMenuOpen(menu->popupTask) || ++wait < 20) return;
                record(menu);
                if (stage == 2) open = ProgramScreenPicture();
                ++stage;
                return;
            default:
                break;
        }
        // Choices: BGM off, BGM on, nothing (full screen only), the configuration.
        switch (stage) {
            case 3:
                choose(menu, TITLE_POPUP_BGM);
                stage = 40;
                return;
            case 40:
                // The setting is read only after the menu is back on its main step, when the
                // choice has been dealt with.
                if (menuTask->GetStep() != &TopMenuMain) return;
                bgmOffAfterFirst = !GetGameSystemInf()->IsBgmOn();
                stage = 4;
                return;
            case 7:
                choose(menu, TITLE_POPUP_BGM);
                stage = 41;
                return;
            case 41:
                if (menuTask->GetStep() != &TopMenuMain) return;
                bgmOnAfterSecond = GetGameSystemInf()->IsBgmOn();
                stage = 42;
                wait = 0;
                return;
            case 42:
                // Playing is looked for over ten frames, so the music need not have started in the
                // first one.
                bgmHeard |= IsBgmPlaying(1);
                if (++wait < 10) return;
                stage = 8;
                return;
            case 11:
                choose(menu, 0);
                stage = 43;
                return;
            case 43:
                if (menuTask->GetStep() != &TopMenuMain) return;
                g_FullScreenOnly = 0;
                nothingChosenBack = menu->popupTask == nullptr && menu->page == TITLE_PAGE_MAIN;
                stage = 12;
                return;
            case 15:
                // The configuration entry leaves the screen to the caller and resets the frame
                // timer's delta.
                configOpened = !HandleTitlePopupChoice(TITLE_POPUP_CONFIG);
                // Read in the same callback, before another frame of the timer can run.
                deltaReset = g_FrameTimer.IsResetPending();
                choose(menu, 0);
                hl::Close(g_MainWindow);
                stage = 99;
                return;
            default:
                return;
        }
    });
    g_FullScreenOnly = fullScreenOnly;
    EXPECT_EQ(code, 0);
    // The checks below index the first three rounds, which a run that ended early would not have.
    ASSERT_EQ(menus.size(), 4u);
    // The title's rows: the four sound switches, a separator, the configuration, the screen mode.
    const std::vector<DWORD> ids{1, 2, 3, 4, 0, 5, 6};
    for (const Seen& m : menus) EXPECT_EQ(m.ids, ids);
    using namespace GsMenu;
    // The whole flag word is compared, so the row must not be grayed either. For the screen mode
    // row further down only the gray bit counts.
    EXPECT_EQ(menus[0].flags[0], MENU_ITEM_CHECKABLE | MENU_ITEM_CHECKED);
    EXPECT_EQ(menus[1].flags[0], MENU_ITEM_CHECKABLE) << "BGM switched off";
    EXPECT_EQ(menus[2].flags[0], MENU_ITEM_CHECKABLE | MENU_ITEM_CHECKED) << "and on again";
    EXPECT_EQ(menus[0].flags[4], MENU_ITEM_SEPARATOR);
    EXPECT_EQ(menus[0].flags[6] & MENU_ITEM_GRAYED, 0u);
    EXPECT_EQ(menus[2].flags[6] & MENU_ITEM_GRAYED, MENU_ITEM_GRAYED) << "full screen only";
    EXPECT_TRUE(bgmOffAfterFirst);
    EXPECT_TRUE(bgmOnAfterSecond);
    EXPECT_TRUE(bgmHeard);
    EXPECT_TRUE(nothingChosenBack);
    EXPECT_TRUE(configOpened);
    EXPECT_TRUE(deltaReset);
    ASSERT_FALSE(open.pixels.empty());
    EXPECT_EQ(MatchesProgramReference("frontend", "title_popup_open", open), "");
}

// "つづきから" opens the load screen as the next root; closed without a choice, the menu is back
// on its main page with no focus.
TEST_F(FrameProgram, TheLoadScreenClosedWithoutAChoiceReturnsToTheMainPage) {
    int stage = 0, wait = 0;
    bool loadOpened = false, backOnPage = false;
    // Two DOWNs from no focus lead to item 2, the load entry.
    KeyTaps toLoad({SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
    LogoCut logoCut;  // the test needs only the title
    int code = Run({}, [&](int frame) {
        if (logoCut.Step()) return;
        if (frame == 3000) hl::Close(g_MainWindow);  // a stuck test ends
        CTaskInfo* menuTask = nullptr;
        TWork_CTitle7730Menu* menu = TitleMenuWork(&menuTask);
        switch (stage) {
            case 0:
                if (menu == nullptr || menu->HasAppeared() == 0) return;
                if (toLoad.Step()) return;
                stage = 1;
                return;
            case 1:
                // The load screen takes over as root, so it has opened as soon as the root is no
                // longer the title's task.
                if (GetTaskController()->GetRoot() == TitlePartTask()) return;
                loadOpened = true;
                stage = 2;
                return;
            case 2:
                if (++wait < 60) return;  // the screen has come up
                hl::KeyDown(SDL_SCANCODE_ESCAPE);
                stage = 3;
                return;
            case 3:
                hl::KeyUp(SDL_SCANCODE_ESCAPE);
                stage = 4;
                return;
            default:
                // Both conditions are needed: the root can be the title's task again before the
                // menu has gone back to its main step, and its fields are judged only after that.
                if (GetTaskController()->GetRoot() != TitlePartTask() || menu == nullptr ||
                    menuTask->GetStep() != &TopMenuMain)
                    return;
                // A loadSlot with all bits set is the state expected when no slot was chosen.
                backOnPage = menu->page == TITLE_PAGE_MAIN && menu->focusedItem == 0 &&
                             menu->loadSlot == 0xFFFFFFFFu;
                hl::Close(g_MainWindow);
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(loadOpened);
    EXPECT_TRUE(backOnPage);
}

}  // namespace
}  // namespace frame_test
