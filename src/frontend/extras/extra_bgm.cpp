/*
 * Runs a music list screen as a chain of task steps: load the title sheet, begin, then update
 * focus on each pass. One table, built at startup, gives every track its place, its title art, its
 * neighbours for the arrow keys and the music it plays, so hit tests, key moves and drawing agree.
 * The focus updater asks ExtraBGMProc about items and reports focus changes and choices to it,
 * which it keeps in the work for the draw and play steps. Choosing a track leaves the focus step
 * for a stop step and then a play step. Choosing a tab switches to the leave step instead.
 */
#include "frontend/extras/extra_bgm.h"

#include "core/input.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "graphics/graphics.h"
#include "graphics/vertex2d.h"
#include "sound/sound_command.h"

namespace {

const char* const kBgmImages = "ExtraBGM.4ag";
CTaskWorkAlloc<TWork_CExtraBGM> g_extraBgmAlloc;

// Focus items pair a group with an index. Index 0 is the group itself and its members count from
// 1; the page group has no members, so its index 0 is the control.
constexpr DWORD kBgmGroupTracks = 1;
constexpr DWORD kBgmGroupPage = 2;
constexpr DWORD kBgmGroupTabs = 3;
// Frame size on screen, which is also the size of a track's hit area.
constexpr LONG kBgmFrameWidth = 250;
constexpr LONG kBgmFrameHeight = 36;

// Lays the tracks out in two columns of ten. The neighbour formulas assume exactly 20 tracks: with
// another count, the wraps would lead to missing entries or skip some.
struct TrackTable {
    ExtraBgmTrack tracks[EXTRA_BGM_TRACKS];
    TrackTable() {
        for (DWORD k = 1; k <= EXTRA_BGM_TRACKS; ++k) {
            // Column and row from the 1-based number. Track 11 gives c = 1 and r = 0, so it sits
            // at 541, 83 with its title art at 251, 1; left and right both lead to 1, up wraps to
            // 20 and down goes to 12.
            const int c = static_cast<int>((k - 1) / 10);
            const int r = static_cast<int>((k - 1) % 10);
            const int kk = static_cast<int>(k);
            const int other = c == 0 ? kk + 10 : kk - 10;
            const int up = r == 0 ? kk + 9 : kk - 1;
            const int down = r == 9 ? kk - 9 : kk + 1;
            const int bgm = k <= 17 ? kk : kk + 4;  // tracks 18..20 play 22..24
            tracks[k - 1] = ExtraBgmTrack{static_cast<SHORT>(bgm),
                                          static_cast<SHORT>(233 + 308 * c),
                                          static_cast<SHORT>(83 + 40 * r),
                                          0,
                                          0,
                                          static_cast<SHORT>(1 + 250 * c),
                                          static_cast<SHORT>(1 + 36 * r),
                                          248,
                                          34,
                                          static_cast<signed char>(other),
                                          static_cast<signed char>(other),
                                          static_cast<signed char>(up),
                                          static_cast<signed char>(down)};
        }
    }
};
const TrackTable g_extraBgmTracks;

// Gets the work from the task; on null the result code is in hr, so callers test the pointer
// before any use.
constexpr auto BgmWork = &ExtraWorkOf<TWork_CExtraBGM>;

// Finds the item a key leads to from the focused one, or 0 when no key moves it. The group keys
// cycle tracks, page, tabs and back to tracks, entering tracks and tabs at their first member.
DWORD BgmMoveByKeys(DWORD item) {
    const DWORD group = ExtraItemGroup(item);
    const DWORD index = ExtraItemIndex(item);
    const bool next = g_Input.IsRepeat(EXTRA_KEY_NEXT_GROUP) != 0;
    const bool prev = g_Input.IsRepeat(EXTRA_KEY_PREV_GROUP) != 0;
    switch (group) {
        case kBgmGroupTracks: {
            if (g_Input.IsRepeat(EXTRA_KEYS_ALL) == 0) return 0;
            const ExtraBgmTrack& t = ExtraBgmTrackTable(index);
            // Arrows are tested before the group keys, so an arrow wins when both repeat in the
            // same frame.
            if (g_Input.IsRepeat(EXTRA_KEY_UP)) return ExtraItem(group, static_cast<DWORD>(t.up));
            if (g_Input.IsRepeat(EXTRA_KEY_DOWN))
                return ExtraItem(group, static_cast<DWORD>(t.down));
            if (g_Input.IsRepeat(EXTRA_KEY_LEFT))
                return ExtraItem(group, static_cast<DWORD>(t.left));
            if (g_Input.IsRepeat(EXTRA_KEY_RIGHT))
                return ExtraItem(group, static_cast<DWORD>(t.right));
            if (next) return ExtraItem(kBgmGroupPage, 0);
            if (prev) return ExtraItem(kBgmGroupTabs, 1);
            return 0;
        }
        case kBgmGroupPage:
            if (next) return ExtraItem(kBgmGroupTabs, 1);
            if (prev) return ExtraItem(kBgmGroupTracks, 1);
            return 0;
        case kBgmGroupTabs:
            if (g_Input.IsRepeat(0x60060) == 0) return 0;
            if (g_Input.IsRepeat(EXTRA_KEY_LEFT))
                return ExtraItem(group, ExtraTabLeft(index, EXTRA_SCREEN_BGM));
            if (g_Input.IsRepeat(EXTRA_KEY_RIGHT))
                return ExtraItem(group, ExtraTabRight(index, EXTRA_SCREEN_BGM));
            if (next) return ExtraItem(kBgmGroupTracks, 1);
            if (prev) return ExtraItem(kBgmGroupPage, 0);
            return 0;
        default:
            return 0;
    }
}

}  // namespace

// Takes the 1-based track number. Anything out of range, 0 included, gives track 1's entry, so
// callers never index outside the table but can't detect a bad number from the result.
const ExtraBgmTrack& ExtraBgmTrackTable(DWORD k) {
    return g_extraBgmTracks.tracks[(k >= 1 && k <= EXTRA_BGM_TRACKS ? k : 1) - 1];
}

TWork_CExtraBGM::~TWork_CExtraBGM() {
    ExtraDeleteLoader(&loader);
}

// With no track focused, focusedTrack is 0 and the lookup falls back to track 1's music.
int ExtraBGMFocusedBgm(const TWork_CExtraBGM* work) {
    return ExtraBgmTrackTable(work->focusedTrack).bgm;
}

HRESULT ExtraBGMEntry(CTaskInfo** slot, CTaskInfo* extraTask, DWORD first) {
    CTaskInfo* task = nullptr;
    HRESULT hr = ExtraCreateScreenTask(slot, &g_extraBgmAlloc, "ExtraBGM", extraTask, first,
                                       &ExtraBGMStartStep, &ExtraBGMDraw, &task);
    if (FAILED(hr)) return hr;
    TWork_CExtraBGM* work = BgmWork(task, &hr);
    if (work == nullptr) return hr;
    // ExtraBGMProc changes steps through this pointer, so it must be set before the first choice
    // can arrive.
    work->task = task;
    return S_OK;
}

TaskResult* ExtraBGMStartStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraBGM* work = BgmWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    return ExtraSheetLoadStart(out, task, work, kBgmImages, &ExtraBGMLoadWaitStep,
                               &ExtraBGMBeginStep);
}

TaskResult* ExtraBGMLoadWaitStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraBGM* work = BgmWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    return ExtraSheetLoadWait(out, task, work, kBgmImages, &work->titleSheet);
}

TaskResult* ExtraBGMBeginStep(TaskResult* out, CTaskInfo* task) {
    return ExtraBeginScreenStep(out, task, &ExtraBGMStep);
}

TaskResult* ExtraBGMStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraBGM* work = BgmWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    const SFocusClient client{work, &ExtraBGMProc};
    UpdateFocusItem(&work->updater, &client, &work->focus);
    return SetTaskResult(out, TASK_DONE);
}

// Answers the focus updater. The items form a tree: root 0 holds the tracks, page and tabs groups
// in that order, and the first and last of these hold numbered members. A 0 answer means no, or no
// such item.
DWORD ExtraBGMProc(DWORD op, DWORD item, void* context) {
    auto* w = static_cast<TWork_CExtraBGM*>(context);
    const DWORD group = ExtraItemGroup(item);
    const DWORD index = ExtraItemIndex(item);
    switch (op) {
        case kFocusHasHitArea:
            if (item == 0) return 0;
            // Group items are only containers and can't be pointed at, except the page group,
            // which is itself the control.
            return group == kBgmGroupPage || index != 0 ? 1 : 0;
        case kFocusPointerInside:
            if (group == kBgmGroupTracks && index >= 1 && index <= EXTRA_BGM_TRACKS) {
                const ExtraBgmTrack& t = ExtraBgmTrackTable(index);
                return ExtraMouseIn(t.x, t.y, kBgmFrameWidth, kBgmFrameHeight) ? 1 : 0;
            }
            if (group == kBgmGroupPage) return ExtraMouseIn(375, 495, 51, 29) ? 1 : 0;
            // The tab of this screen doesn't react to the pointer. Tabs count from 1 here but from
            // 0 in ExtraHitTab.
            if (group == kBgmGroupTabs && index != EXTRA_SCREEN_BGM)
                return ExtraHitTab(g_Input.GetMouseX(), g_Input.GetMouseY(), index - 1) ? 1 : 0;
            return 0;
        case kFocusFirstChild:
            if (item == 0) return ExtraItem(kBgmGroupTracks, 0);
            if (item == ExtraItem(kBgmGroupTracks, 0)) return ExtraItem(kBgmGroupTracks, 1);
            if (item == ExtraItem(kBgmGroupTabs, 0)) return ExtraItem(kBgmGroupTabs, 1);
            return 0;
        case kFocusNextSibling:
            if (item == ExtraItem(kBgmGroupTracks, 0)) return ExtraItem(kBgmGroupPage, 0);
            if (item == ExtraItem(kBgmGroupPage, 0)) return ExtraItem(kBgmGroupTabs, 0);
            if (group == kBgmGroupTracks && index >= 1 && index < EXTRA_BGM_TRACKS)
                return ExtraItem(group, index + 1);
            if (group == kBgmGroupTabs && index >= 1 && index < 5)
                return ExtraItem(group, index + 1);
            return 0;
        case kFocusPointerMode:
            return ExtraPointerMode() ? 1 : 0;
        case kFocusChooseInput:
            return ExtraDecidePushed() ? 1 : 0;
        case kFocusEnter:
            ExtraPlaySe(0);
            if (group == kBgmGroupTracks) w->focusedTrack = index;
            if (group == kBgmGroupPage) w->pageButton = 1;
            if (group == kBgmGroupTabs) w->tabFocus = index;
            return 0;
        // Clears without comparing the index, so moving from track 3 to 4 needs the leave for 3
        // before the enter for 4; the other order would wipe the new focus.
        case kFocusLeave:
            if (group == kBgmGroupTracks) w->focusedTrack = 0;
            if (group == kBgmGroupPage) w->pageButton = 0;
            if (group == kBgmGroupTabs) w->tabFocus = 0;
            return 0;
        case kFocusChosen:
            ExtraPlaySe(1);
            // The focus step doesn't run during the stop and play steps, so focusedTrack still
            // holds the choice when the music starts. ExtraBGMStep is queued as the step to
            // follow.
            if (group == kBgmGroupTracks) w->task->SetStep(&ExtraBGMStopStep, &ExtraBGMStep);
            // The track table has one page: the page control is pressed but the page stays.
            if (group == kBgmGroupPage) w->pageButton = 2;
            if (group == kBgmGroupTabs) w->task->SetStep(&ExtraLeaveStep, nullptr);
            return 0;
        case kFocusFirstItem:
            // Without this test the last return would put the focus on track 1 with no key
            // pressed.
            if (g_Input.IsRepeat(EXTRA_KEYS_ALL) == 0) return 0;
            if (g_Input.IsRepeat(EXTRA_KEY_NEXT_GROUP)) return ExtraItem(kBgmGroupPage, 0);
            if (g_Input.IsRepeat(EXTRA_KEY_PREV_GROUP)) return ExtraItem(kBgmGroupTabs, 1);
            return ExtraItem(kBgmGroupTracks, 1);
        case kFocusNextItem:
            return BgmMoveByKeys(item);
        default:
            return 0;
    }
}

TaskResult* ExtraBGMStopStep(TaskResult* out, CTaskInfo* task) {
    StopAllBgm();
    // SetStep takes both steps, so the queued one is passed along again to keep the way back to
    // ExtraBGMStep.
    task->SetStep(&ExtraBGMPlayStep, task->GetQueuedStep());
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraBGMPlayStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraBGM* work = BgmWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // Until the stopped music has really ended, the step stays unchanged and tries again on its
    // next run.
    if (IsBgmPlaying(0)) return SetTaskResult(out, TASK_DONE);
    const int bgm = ExtraBGMFocusedBgm(work);
    PlayBgm(bgm, true);
    // The extras task is told the music number, not the track number: track 18 reports 22.
    ExtraSetMusic(work->extraTask, static_cast<DWORD>(bgm));
    task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraBGMDraw(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraBGM* work = BgmWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // If the scene can't begin, this frame is skipped without failing the task, and EndScene isn't
    // called.
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    CVTexture* screen = work->screenImage != nullptr ? work->screenImage->video : nullptr;
    CVTexture* titles = work->titleSheet != nullptr ? work->titleSheet->video : nullptr;
    ExtraDrawQuad(screen, 0, 0, 1024, 576, 0, 0);
    for (DWORD k = 1; k <= EXTRA_BGM_TRACKS; ++k) {
        const ExtraBgmTrack& t = ExtraBgmTrackTable(k);
        LONG sx = 1;
        // Playing is asked of the sound side for each track and takes precedence over focus, so a
        // focused track that is playing keeps the playing frame.
        if (IsBgmPlaying(t.bgm))
            sx = 505;
        else if (k == work->focusedTrack)
            sx = 253;
        // The frames lie in the screen image below its 576-line picture, in rows 38 apart: style 0
        // starts at 578, style 1 at 616.
        ExtraDrawQuad(screen, sx, 578 + 38 * t.frameStyle, kBgmFrameWidth, kBgmFrameHeight, t.x,
                      t.y);
        // The 248 by 34 title goes one pixel inside the 250 by 36 frame, and after it, so that the
        // frame doesn't cover it.
        ExtraDrawQuad(titles, t.srcX, t.srcY, t.width, t.height, t.x + 1, t.y + 1);
    }
    ExtraDrawTabBar(work->commonImage != nullptr ? work->commonImage->video : nullptr,
                    EXTRA_SCREEN_BGM, work->tabFocus);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}
