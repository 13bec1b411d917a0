// The extras: four screens (CG gallery, recollection list, music room, movie list) run by one
// extras task, which owns the change from one screen to the next. Every screen shows the same bar
// of five tabs; a tab of another screen ends the running screen and asks the extras task for the
// new one, which covers the change with the last picture of the old screen and cross-fades it
// away once the new screen has loaded. The fifth tab fades to black, stops the music and ends the
// extras.
#pragma once

#include "core/task_info.h"
#include "core/task_utility.h"
#include "core/task_work.h"
#include "graphics/kit_texture_loader.h"
#include "graphics/texture.h"
#include "platform/kernel/win_types.h"

// Screen numbers (tab order).
constexpr DWORD EXTRA_SCREEN_CG = 1;
constexpr DWORD EXTRA_SCREEN_MEMORY = 2;
constexpr DWORD EXTRA_SCREEN_BGM = 3;
constexpr DWORD EXTRA_SCREEN_MOVIE = 4;
constexpr DWORD EXTRA_SCREEN_BACK = 5;

constexpr DWORD EXTRA_SCREEN_DRAW_PRIORITY = 0x17000001;
constexpr DWORD EXTRA_TASK_PRIORITY = 0xFFFFFFFE;
constexpr DWORD EXTRA_FADE_DRAW_PRIORITY = 0xFFFFFFFF;

// Cross-fade of the captured picture, and the screens' fades from and to black (ms), with the
// interface animation on and off.
constexpr DWORD EXTRA_CROSS_FADE_MS = 800;
constexpr DWORD EXTRA_SCREEN_FADE_MS = 400;
constexpr DWORD EXTRA_SHORT_FADE_MS = 50;

const char* const EXTRA_ARCHIVE = "gd.arc";
const char* const EXTRA_COMMON_IMAGE = "ExtraCommon.4ag";

// Work of the extras task.
class TWork_CExtra : public ITaskWork {
public:
    TWork_CExtra();
    ~TWork_CExtra() override;
    const char* GetName() override { return "Extra"; }

    DWORD fadeStart = 0;
    DWORD fadeDuration = 0;
    DWORD overlayAlpha = 0;
    CTaskInfo* captureTask = nullptr;
    CSTexture captureTexture;
    CVTexture* captureImage = nullptr;
    DWORD currentScreen = 0;
    DWORD nextScreen = 0;
    CTaskInfo* screenTask = nullptr;
    DWORD music = 0;
};

// What every screen work shares (a second base beside ITaskWork).
class TWork_CExtraCommon {
public:
    TWork_CExtraCommon() = default;
    TWork_CExtraCommon(const TWork_CExtraCommon&) = delete;
    TWork_CExtraCommon& operator=(const TWork_CExtraCommon&) = delete;
    ~TWork_CExtraCommon();

    CTaskInfo* extraTask = nullptr;
    CTaskInfo* fadeTask = nullptr;
    CQor4agMTTextureLoader* loader = nullptr;
    STextureLoadEntry* commonImage = nullptr;
    STextureLoadEntry* screenImage = nullptr;
    DWORD first = 1;
    DWORD tabFocus = 0;
};

// A screen's entry: creates its task in slot; first is 1 for the screen that opens the extras.
using ExtraScreenEntry = HRESULT (*)(CTaskInfo** slot, CTaskInfo* extraTask, DWORD first);
// Entries by screen number (index 0 unused); tests may put their own screens in.
extern ExtraScreenEntry ExtraScreenEntryTable[5];

// Starts the extras on screen firstScreen (1..4); caller is not used.
HRESULT ExtraEntry(CTaskInfo** slot, CTaskInfo* caller, DWORD firstScreen);
// 0 (nothing done) for the running screen; 1 otherwise.
bool ExtraRequestScreen(CTaskInfo* extraTask, DWORD screen);
DWORD ExtraGetMusic(CTaskInfo* extraTask);
void ExtraSetMusic(CTaskInfo* extraTask, DWORD bgm);
// Called once by a screen whose images are loaded: shows it and leads to `next` after the
// opening fade (the first screen) or at once under the cross-fade (a later one).
HRESULT ExtraBeginScreen(CTaskInfo* screenTask, TaskStepFn next);

// The extras task's steps.
TaskResult* ExtraStartStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCaptureStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraTakeCaptureStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraStartScreenStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCrossFadeBeginStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCrossFadeStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraDraw(TaskResult* out, CTaskInfo* task);

// Screen steps: leaving by tabFocus, waiting for the fade to black, ending the own task.
TaskResult* ExtraLeaveStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraLeaveWaitStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraFadeInWaitStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraEndStep(TaskResult* out, CTaskInfo* task);

// The screen's loader with image 0 of the common image added; S_OK when it exists already.
HRESULT ExtraCreateLoader(CQor4agMTTextureLoader** slot);
void ExtraDeleteLoader(CQor4agMTTextureLoader** slot);
// Image `index` of `name` into *out: 0, or `code` when it is missing or did not load (the loading
// step then reports the code and fails).
int ExtraGetImage(int code, CQor4agMTTextureLoader* loader, const char* name, DWORD index,
                  STextureLoadEntry** out);

// The tab bar: tab i (1..5) drawn current, focused or normal.
void ExtraDrawTabBar(CVTexture* texture, DWORD current, DWORD focused);
// Is the mouse over tab i + 1?
bool ExtraHitTab(int mouseX, int mouseY, DWORD i);
// The gallery's five category buttons from its second sheet; category i is 1..5.
void ExtraDrawCategoryButtons(CVTexture* texture, DWORD focused, DWORD current);
bool ExtraHitCategoryButton(int mouseX, int mouseY, DWORD i);

// Tab geometry.
constexpr LONG EXTRA_TAB_WIDTH = 140;
constexpr LONG EXTRA_TAB_HEIGHT = 47;
constexpr LONG EXTRA_TAB_Y = 513;
LONG ExtraTabX(DWORD tab);  // tab 1..5

// A screen's task in slot with a work from alloc (named workName, a TWork_CExtraCommon) that keeps
// extraTask and first; it starts at start, draws with draw at the screens' draw priority and is
// linked beside the root. The new task goes to *task.
HRESULT ExtraCreateScreenTask(CTaskInfo** slot, ITaskWorkAlloc* alloc, const char* workName,
                              CTaskInfo* extraTask, DWORD first, TaskStepFn start, TaskStepFn draw,
                              CTaskInfo** task);
// The loading steps of a screen whose pictures are one file: the common image and pictures 0
// (the screen) and 1 (a second sheet, into *sheet) of file. The start makes and starts the loader
// and goes on to wait, queueing next; the wait, once all is loaded, takes the images (a missing
// one fails with its code: 1 common, 2 screen, 3 sheet) and leaves for the queued step.
TaskResult* ExtraSheetLoadStart(TaskResult* out, CTaskInfo* task, TWork_CExtraCommon* work,
                                const char* file, TaskStepFn wait, TaskStepFn next);
TaskResult* ExtraSheetLoadWait(TaskResult* out, CTaskInfo* task, TWork_CExtraCommon* work,
                               const char* file, STextureLoadEntry** sheet);
// The step that begins a loaded screen (ExtraBeginScreen) with next as its loop.
TaskResult* ExtraBeginScreenStep(TaskResult* out, CTaskInfo* task, TaskStepFn next);
// Draws the w x h rectangle at (sx, sy) of texture (none: nothing) at (x, y).
void ExtraDrawQuad(CVTexture* texture, LONG sx, LONG sy, LONG w, LONG h, LONG x, LONG y);

// Small helpers of the screens.
// Reports an image code as the loading steps do, at the caller's line, and ends the step with
// E_FAIL as its exit error.
TaskResult* ExtraImageFailed(TaskResult* out, const SourcePos* at, int code);
// The task's work as Work; null, with *hr telling why, when it has none of that type.
template <class Work>
Work* ExtraWorkOf(CTaskInfo* task, HRESULT* hr) {
    Work* work = nullptr;
    *hr = CastTaskWork(task, &work);
    return FAILED(*hr) ? nullptr : work;
}
// Reports hr at the caller's line (SOURCE_POS where the step failed) and ends the step with it as
// the exit error.
TaskResult* ExtraStepFail(TaskResult* out, const SourcePos* at, HRESULT hr);
// The tab moves of the focus loops: left/right with wrap, skipping `own`.
DWORD ExtraTabLeft(DWORD tab, DWORD own);
DWORD ExtraTabRight(DWORD tab, DWORD own);
// Fade length by the interface animation setting.
DWORD ExtraFadeMs(DWORD full);
// The mouse in virtual-screen coordinates (the extras' hit tests).
bool ExtraMouseIn(LONG x, LONG y, LONG w, LONG h);
// The wheel's movement of this frame (positive: turned forward), 0 without one: what the UI
// control's update hands to the item tree.
LONG ExtraWheelDelta();
// The extras' system sounds (0 cursor, 1 decide, 2 cancel): requested for the frame's end.
void ExtraPlaySe(LONG index);
// Focus items of the screens: group << 16 | index. Each screen's procedure answers the focus loop
// of games/focus_item.h about these numbers; the appendix screens take their input as notices of
// the UI item tree instead (appendix_screen.h), so the two families' procedures stay apart.
constexpr DWORD ExtraItem(DWORD group, DWORD index) {
    return group << 16 | index;
}
constexpr DWORD ExtraItemGroup(DWORD item) {
    return item >> 16;
}
constexpr DWORD ExtraItemIndex(DWORD item) {
    return item & 0xFFFF;
}
// Logical buttons the focus loops read.
constexpr DWORD EXTRA_KEY_UP = 0x8;
constexpr DWORD EXTRA_KEY_DOWN = 0x10;
constexpr DWORD EXTRA_KEY_LEFT = 0x20;
constexpr DWORD EXTRA_KEY_RIGHT = 0x40;
constexpr DWORD EXTRA_KEY_NEXT_GROUP = 0x20000;
constexpr DWORD EXTRA_KEY_PREV_GROUP = 0x40000;
constexpr DWORD EXTRA_KEYS_ALL = 0x60078;
constexpr DWORD EXTRA_KEYS_GROUP = 0x60000;
// Decide (0x80) or left click newly pressed.
bool ExtraDecidePushed();
// The pointer-mode flag.
bool ExtraPointerMode();
