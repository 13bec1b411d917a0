// The movie mosaic task: links one movie texture to the frame's mosaic areas, so that in save
// thumbnails the still image the movie texture shows brings its own pixelated areas. The link is
// saved with the scene.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"

// The message a movie texture answers with its thumbnail image's mosaic area (or 0).
constexpr UINT kTaskMsgThumbnailMosaic = 16;
// Draw priority of the mosaic task.
constexpr DWORD kMovieMosaicDrawPriority = 100;
// The saved source of a scene without a mosaic task.
constexpr DWORD kNoMovieMosaicTask = 0xFFFFFFFF;

class CMovieMosaicTask : public CTaskInfo {
public:
    CTaskInfo* source = nullptr;
};

class CGW_MovieMosaic : public IGlobalWork {
public:
    static constexpr DWORD kKind = 8;
    const char* GetName() override { return "CGW_MovieMosaic"; }
    DWORD GetId() const override { return kKind; }

    DWORD index = 0;  // 1-based movie-texture slot
};

// Creates (or reuses) the task in slots[0]: no source, shown, drawn at priority 100, top level.
HRESULT CreateMovieMosaicTask(CTaskInfo** slots);
// Sets the source only when none is set; FALSE for no mosaic task.
BOOL MovieMosaicTask_SetSource(CTaskInfo* mosaicTask, CTaskInfo* movieTask);
// Clears the source when it is movieTask; TRUE when cleared.
BOOL MovieMosaicTask_ClearSourceIf(CTaskInfo* mosaicTask, CTaskInfo* movieTask);
void MovieMosaicTask_ClearSource(CTaskInfo* mosaicTask);

// The block: u32 source (0xFFFFFFFF no task, 0 no source, n slot n - 1), then the CRC-16. A
// write that fails is reported and returned.
HRESULT SaveMovieMosaic(CTaskInfo* mosaicTask, CTaskInfo* const* movieTasks, int count,
                        HANDLE file);
// A source in 1..count is kept as a kind-8 record until the restore; a bad CRC gives 0x8007049C.
HRESULT LoadMovieMosaic(int count, HANDLE file);
// Links the mosaic task to the loaded slot again and drops the record.
void RestoreMovieMosaic(CTaskInfo* mosaicTask, CTaskInfo* const* movieTasks, int count);
