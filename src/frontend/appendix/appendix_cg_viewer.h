// The CG viewer over the gallery: one thumbnail's picture full screen, faded in, panned once when
// it is tall or wide, scrolled by dragging or with the direction keys, with a small panel (close,
// previous, next, hide, one dot per variation) in the lower right corner.
//
// Nothing in the programs starts it yet: no menu opens the appendix screens, so only their tests
// reach it.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "frontend/appendix/appendix_cg.h"
#include "graphics/texture.h"
#include "ui/ui_item.h"

namespace DuVUR {
class CControl;
}

struct ApxViewerButton {
    DuVUR::CItem* item = nullptr;
    DWORD state = 0;
    const ApxSpritePart* cells = nullptr;
    BYTE disabled = 0;
};
struct ApxViewerDot {
    DuVUR::CItem* item = nullptr;
    DWORD state = 0;
    BYTE unlocked = 0;
};

class CTWork_AppendixCgViewer : public ITaskWork {
public:
    static constexpr DWORD kStateCount = 22;
    static constexpr DWORD kMaxDots = 10;
    static constexpr DWORD kRootId = 1201;
    static constexpr DWORD kFirstDotId = 5;

    ~CTWork_AppendixCgViewer() override;
    const char* GetName() override { return "CTWork_AppendixCgViewer"; }

    HRESULT ViewerInit(CTaskInfo* owner, CTWork_AppendixCg* from, DWORD thumb);
    HRESULT ViewerSetState(DWORD n);
    HRESULT RunState(DWORD frameMs);
    HRESULT Draw();
    DWORD ItemProc(DuVUR::CItem* item, DWORD message, void* param);
    // Clamps to minScroll..0 on each axis.
    void ViewerSetScroll(LONG x, LONG y);
    DWORD NextUnlockedVariation() const;
    DWORD PreviousUnlockedVariation() const;
    DWORD VariationCount() const;

    CTaskInfo* task = nullptr;
    CTWork_AppendixCg* gallery = nullptr;
    DWORD state = 0;
    DWORD thumbIndex = 0;
    const ApxCgEntry* entry = nullptr;
    DWORD currentVariation = 0;
    DWORD imageCount = 0;
    CSTexture pictureSystem[2];
    CVTexture* pictures[2] = {nullptr, nullptr};
    float scrollX = 0.0f;
    float scrollY = 0.0f;
    DWORD alpha = 0;
    DWORD timerMs = 0;
    LONG minScrollX = 0;
    LONG minScrollY = 0;
    LONG dragStartMouseX = 0;
    LONG dragStartMouseY = 0;
    LONG dragStartScrollX = 0;
    LONG dragStartScrollY = 0;
    DuVUR::CControl* control = nullptr;
    DuVUR::CItem* rootItem = nullptr;
    ApxViewerButton panelButtons[4];
    ApxViewerDot dots[kMaxDots];
    DWORD dotCount = 0;
    BYTE panelHidden = 0;
    BYTE multiVariation = 0;

private:
    HRESULT ViewerBuildItems();
    HRESULT ViewerLoadVariation();
    HRESULT ViewerLoadRest();
    HRESULT LoadPicture(DWORD index, DWORD cgNumber);
    void DeleteItems();
    void HidePanel(LONG sound);
    void ShowPanel();
    bool OtherVariationUnlocked() const { return NextUnlockedVariation() != currentVariation; }
    void Decide(DuVUR::CItem* item);
    HRESULT Input(DWORD frameMs);

    HRESULT StateIdle(DWORD);
    HRESULT StateStart(DWORD);
    HRESULT StateFadeIn(DWORD);
    HRESULT StateShown(DWORD);
    HRESULT StateInput(DWORD);
    HRESULT StateTallStart(DWORD);
    HRESULT StateTallDown(DWORD);
    HRESULT StateTallUp(DWORD);
    HRESULT StateTallEnd(DWORD);
    HRESULT StateWideStart(DWORD);
    HRESULT StateWideRight(DWORD);
    HRESULT StateWideLeft(DWORD);
    HRESULT StateWideEnd(DWORD);
    HRESULT StatePressed(DWORD);
    HRESULT StateDrag(DWORD);
    HRESULT StateNext(DWORD);
    HRESULT StatePrevious(DWORD);
    HRESULT StatePass17(DWORD);
    HRESULT StateLoad(DWORD);
    HRESULT StateLeave(DWORD);
    HRESULT StateFadeOut(DWORD);
    HRESULT StateStop(DWORD);

    using StateFn = HRESULT (CTWork_AppendixCgViewer::*)(DWORD);
    static const StateFn kStates[kStateCount];
};
