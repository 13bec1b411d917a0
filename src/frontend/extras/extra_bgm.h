// Extras screen 3: the music room. Twenty pieces in two columns of ten; choosing one stops the
// music and plays the track in a loop, and it becomes the extras' music.
#pragma once

#include "frontend/extras/extra_common.h"
#include "games/focus_item.h"

struct ExtraBgmTrack {
    SHORT bgm;
    SHORT x, y;
    SHORT frameStyle;
    SHORT sheet;
    SHORT srcX, srcY;
    BYTE width, height;
    signed char left, right, up, down;
};
constexpr DWORD EXTRA_BGM_TRACKS = 20;
// Track k (1..20) of page 0, the only page.
const ExtraBgmTrack& ExtraBgmTrackTable(DWORD k);

class TWork_CExtraBGM : public ITaskWork, public TWork_CExtraCommon {
public:
    TWork_CExtraBGM() = default;
    ~TWork_CExtraBGM() override;
    const char* GetName() override { return "ExtraBGM"; }

    CTaskInfo* task = nullptr;
    SFocusUpdater updater;
    STextureLoadEntry* titleSheet = nullptr;
    DWORD page = 0;
    DWORD focusedTrack = 0;
    DWORD focus = 0;
    DWORD pageButton = 0;
};

HRESULT ExtraBGMEntry(CTaskInfo** slot, CTaskInfo* extraTask, DWORD first);
int ExtraBGMFocusedBgm(const TWork_CExtraBGM* work);
DWORD ExtraBGMProc(DWORD op, DWORD item, void* context);

TaskResult* ExtraBGMStartStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraBGMLoadWaitStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraBGMBeginStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraBGMStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraBGMStopStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraBGMPlayStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraBGMDraw(TaskResult* out, CTaskInfo* task);
