// Extras screens 2 and 4: the recollection list and the movie list, one design built twice. 21
// thumbnails in three rows of seven; an unlocked one replays a stretch of the scenario in an
// adventure task under the screen, after which the list comes back with the extras' music.
#pragma once

#include "frontend/extras/extra_common.h"
#include "games/focus_item.h"

// One thumbnail of the replay table.
struct ExtraReplayRecord {
    LONG srcX, srcY;
    LONG x, y;
    LONG number;  // recollection number, 1-based
    const char* label;
    signed char left, right, up, down;
};
constexpr DWORD EXTRA_REPLAY_COUNT = 21;
// Record k (1..21).
const ExtraReplayRecord& ExtraReplayTable(DWORD k);

// What tells the two lists apart.
struct ExtraListKind {
    DWORD screen;
    const char* imageFile;
    const char* script;
};

class TWork_CExtraReplayList : public ITaskWork, public TWork_CExtraCommon {
public:
    explicit TWork_CExtraReplayList(const ExtraListKind* kind) : kind(kind) {}
    ~TWork_CExtraReplayList() override;

    const ExtraListKind* kind;
    CTaskInfo* task = nullptr;
    SFocusUpdater updater;
    DWORD focus = 0;
    STextureLoadEntry* extraImage = nullptr;
    DWORD page = 1;
    DWORD focusedItem = 0;
    CTaskInfo* replayTask = nullptr;
};

class TWork_CExtraMemory final : public TWork_CExtraReplayList {
public:
    TWork_CExtraMemory();
    const char* GetName() override { return "ExtraMemory"; }
};

class TWork_CExtraMovie final : public TWork_CExtraReplayList {
public:
    TWork_CExtraMovie();
    const char* GetName() override { return "ExtraMovie"; }
};

HRESULT ExtraMemoryEntry(CTaskInfo** slot, CTaskInfo* extraTask, DWORD first);
HRESULT ExtraMovieEntry(CTaskInfo** slot, CTaskInfo* extraTask, DWORD first);

TaskMsgResult ExtraReplayMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param);
DWORD ExtraListProc(DWORD op, DWORD item, void* context);

TaskResult* ExtraListStartStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraListLoadWaitStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraListBeginStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraListStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraListDraw(TaskResult* out, CTaskInfo* task);
TaskResult* ReplayFadeOutStep(TaskResult* out, CTaskInfo* task);
TaskResult* ReplayStartStep(TaskResult* out, CTaskInfo* task);
TaskResult* ReplayReturnStep(TaskResult* out, CTaskInfo* task);
TaskResult* ReplayMusicStep(TaskResult* out, CTaskInfo* task);
TaskResult* ReplayFadeInWaitStep(TaskResult* out, CTaskInfo* task);

// The adventure task a replay starts; a test may put its own in (the default creates the
// adventure task).
using ExtraReplayStarter = HRESULT (*)(CTaskInfo** slot, CTaskInfo* parent, const char* script,
                                       const char* label);
void SetExtraReplayStarter(ExtraReplayStarter starter);
