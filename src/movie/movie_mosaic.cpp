/*
 * Links one movie task to the frame's mosaic areas and carries that link through saving and
 * loading. While drawing, MosaicDraw asks the linked task for its area by message and merges it
 * into the frame's. Saving turns the task pointer into a slot number; loading gets no tasks, so it
 * parks the number in GlobalWorkTable until RestoreMovieMosaic maps it back to a pointer. The link
 * is a plain pointer and must be cleared before the movie task is destroyed.
 */
#include "movie/movie_mosaic.h"

#include <new>

#include "core/crc.h"
#include "core/global_work_table.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "image/mosaic_area.h"
#include "platform/kernel/thread.h"

namespace {

const char kParamError[] = "error : param=0x%08X, (0n%d)";

// Gives null for a null task as well as for a task of another type, so one test in the callers
// covers both.
CMovieMosaicTask* AsMosaic(CTaskInfo* task) {
    return dynamic_cast<CMovieMosaicTask*>(task);
}

TaskResult* MosaicDraw(TaskResult* out, CTaskInfo* task) {
    CMovieMosaicTask* mosaic = AsMosaic(task);
    if (mosaic == nullptr || mosaic->source == nullptr || GetDrawPassKind() != 2)
        return SetTaskResult(out, TASK_DONE);
    // The message result carries a pointer as an integer; 0 becomes null and skips the merge.
    const auto* area = reinterpret_cast<const CEsMosaicArea*>(
        mosaic->source->SendMessage(kTaskMsgThumbnailMosaic, 0));
    CEsMosaicArea* frame = GetFrameMosaicArea();
    if (area != nullptr && frame != nullptr) MergeMosaicAreas(frame, area, nullptr, 0, 0);
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

HRESULT CreateMovieMosaicTask(CTaskInfo** slots) {
    if (slots == nullptr || GetMainThreadId() != GetCurrentThreadId())
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // A mosaic task already in the slot is set up afresh, while a task of another type there is
    // refused and left in place.
    CMovieMosaicTask* task = AsMosaic(slots[0]);
    if (task == nullptr) {
        if (slots[0] != nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        task = new (std::nothrow) CMovieMosaicTask;
        if (task == nullptr)
            return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        slots[0] = task;
        task->SetSlot(&slots[0], 0);
    }
    task->SetName("");
    // On reuse this drops the link of the earlier scene; otherwise MovieMosaicTask_SetSource would
    // refuse a new one.
    task->source = nullptr;
    task->SetPriority(0);
    task->SetStep(IdleStep, nullptr);
    ShowTask(task);
    task->SetDrawPriority(kMovieMosaicDrawPriority);
    task->SetDrawStep(MosaicDraw, nullptr);
    task->SetReleaseProc(IdleRelease);
    LinkTask(nullptr, task, 1);
    return S_OK;
}

BOOL MovieMosaicTask_SetSource(CTaskInfo* mosaicTask, CTaskInfo* movieTask) {
    CMovieMosaicTask* mosaic = AsMosaic(mosaicTask);
    if (mosaic == nullptr || mosaic->source != nullptr) return FALSE;
    mosaic->source = movieTask;
    return TRUE;
}

// A link to some other movie task is left alone, so a movie task can call this without disturbing
// its successor's link.
BOOL MovieMosaicTask_ClearSourceIf(CTaskInfo* mosaicTask, CTaskInfo* movieTask) {
    CMovieMosaicTask* mosaic = AsMosaic(mosaicTask);
    if (mosaic == nullptr || mosaic->source != movieTask) return FALSE;
    mosaic->source = nullptr;
    return TRUE;
}

void MovieMosaicTask_ClearSource(CTaskInfo* mosaicTask) {
    if (CMovieMosaicTask* mosaic = AsMosaic(mosaicTask)) mosaic->source = nullptr;
}

HRESULT SaveMovieMosaic(CTaskInfo* mosaicTask, CTaskInfo* const* movieTasks, int count,
                        HANDLE file) {
    DWORD value = kNoMovieMosaicTask;
    if (CMovieMosaicTask* mosaic = AsMosaic(mosaicTask)) {
        value = 0;
        if (mosaic->source != nullptr && movieTasks != nullptr) {
            // A source in movieTasks[2] is saved as 3. One that is not in the array is saved as 0,
            // like no source. If a task stood in two slots, the higher one would be saved.
            for (int i = count - 1; i >= 0; --i) {
                if (movieTasks[i] == mosaic->source) {
                    value = static_cast<DWORD>(i + 1);
                    break;
                }
            }
        }
    }
    // Writes the low byte first whatever the machine's byte order, matching ReadLE32 in
    // LoadMovieMosaic: 3 becomes 03 00 00 00.
    const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                           static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    CAttachFileCRC out(file);
    try {
        out.Write(bytes, 4);
        out.WriteCRC();
    } catch (long thrown) {
        // A block that did not reach the file leaves the slot file unreadable: the save fails.
        return ReportHResult(static_cast<HRESULT>(thrown), SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT LoadMovieMosaic(int count, HANDLE file) {
    CAttachFileCRC in(file);
    try {
        BYTE bytes[4];
        in.Read(bytes, 4);
        const DWORD value = ReadLE32(bytes);
        // The test count > 0 comes before the cast, which would turn -1 into 0xFFFFFFFF and let
        // nearly any value through. Values that name no slot leave no record, and the load still
        // goes on to the CRC.
        if (value != kNoMovieMosaicTask && value >= 1 && count > 0 &&
            value <= static_cast<DWORD>(count)) {
            auto* record = new (std::nothrow) CGW_MovieMosaic;
            if (record == nullptr)
                return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
            record->index = value;
            // A record left from an earlier load is replaced.
            delete GlobalWorkTable::Erase(CGW_MovieMosaic::kKind);
            GlobalWorkTable::Insert(record);
        }
        if (!in.ReadCRC()) {
            const WORD crc = in.GetCRC();
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kParamError, crc, crc);
        }
    } catch (long thrown) {
        return ReportHResult(static_cast<HRESULT>(thrown), SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

// Turns the 1-based index back into a slot, so 3 links movieTasks[2]. The link goes through
// MovieMosaicTask_SetSource, which keeps a source that is already set.
void RestoreMovieMosaic(CTaskInfo* mosaicTask, CTaskInfo* const* movieTasks, int count) {
    auto* record = dynamic_cast<CGW_MovieMosaic*>(GlobalWorkTable::Find(CGW_MovieMosaic::kKind));
    if (record == nullptr) return;
    if (movieTasks != nullptr && record->index >= 1 && count > 0 &&
        record->index <= static_cast<DWORD>(count))
        MovieMosaicTask_SetSource(mosaicTask, movieTasks[record->index - 1]);
    // The record goes even when its index fits no slot, so one load is applied at most once.
    delete GlobalWorkTable::Erase(CGW_MovieMosaic::kKind);
}
