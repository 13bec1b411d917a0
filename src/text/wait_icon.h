// The wait icon: a task of its own that draws one animated wait-icon record of a skin at the
// position the adventure part gives it. The adventure part chooses the record, places, shows
// and hides the task.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"
#include "text/skin_info.h"

class CGraphics;
class CVTexture;

namespace AdvWindow {
class CSkinVTextureList;
}

class CTWork_WaitIcon : public ITaskWork {
public:
    const char* GetName() override { return "CTWork_WaitIcon"; }

    HRESULT Initialise(CTaskInfo* task, const DWORD* desc);
    // Takes the record and its texture from the list; the animation restarts only when the
    // picture changes.
    HRESULT SetImage(const SkinWaitIconDef* record, const AdvWindow::CSkinVTextureList* list);
    void SetPosition(INT x, INT y) {
        x_ = x;
        y_ = y;
    }
    // One move step of t milliseconds: at most one frame advances, only while visible.
    void Advance(bool visible, DWORD t);
    HRESULT Draw(CGraphics* graphics);
    DWORD GetFrame() const { return frame_; }
    // The source rectangle of the current frame.
    RECT GetSourceRect() const;

private:
    SkinWaitIconDef record_{};
    DWORD elapsed_ = 0;
    DWORD frame_ = 0;
    INT x_ = 0, y_ = 0;
    CVTexture* texture_ = nullptr;
    WORD alpha_ = 256;
    CTaskInfo* task_ = nullptr;
};

// desc = {move priority, draw priority}. The task starts hidden.
HRESULT CreateWaitIconTask(CTaskInfo** slot, CTaskInfo* parent, const DWORD desc[2]);
HRESULT SetWaitIconPosition(CTaskInfo* task, INT x, INT y);
HRESULT SetWaitIconImage(CTaskInfo* task, const SkinWaitIconDef* record,
                         const AdvWindow::CSkinVTextureList* list, INT x, INT y);
