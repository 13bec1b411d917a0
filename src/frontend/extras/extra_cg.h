// Extras screen 1: the CG gallery (categories on the left, a grid of thumbnails a page, page
// numbers below) and, in the same task, the viewer that shows an unlocked entry's pictures full
// screen with a small control bar.
#pragma once

#include "frontend/extras/extra_cg_info.h"
#include "frontend/extras/extra_common.h"
#include "games/focus_item.h"

class TWork_CExtraCG : public ITaskWork, public TWork_CExtraCommon {
public:
    TWork_CExtraCG();
    ~TWork_CExtraCG() override;
    const char* GetName() override { return "ExtraCG"; }

    const CgInfoLayout& Layout() const;
    // The current category (null when the file has none) and its pages.
    const CgCategory* CurrentCategory() const;
    DWORD CellsPerPage() const;
    DWORD PageCount() const;
    DWORD CellsOnPage() const;
    // The entry of cell k (1-based) of the current page, or null.
    const CgEntry* CellEntry(DWORD k) const;
    // Screen position of cell k (0-based on the page).
    POINT CellPosition(DWORD k) const;
    // The categories the screen offers (at most five buttons).
    DWORD ShownCategoryCount() const;

    CTaskInfo* task = nullptr;
    SFocusUpdater updater;

    DWORD pictureFadeStart = 0;
    DWORD pictureFadeDuration = 1;
    STextureLoadEntry* sheetImages[CG_INFO_MAX_SHEETS] = {};
    DWORD focus = 0;
    DWORD focusedCell = 0;
    DWORD focusedPage = 0;
    DWORD currentPage = 1;
    DWORD focusedCategory = 0;
    DWORD currentCategory = 1;

    // The viewer. Slot 0 is A (shown), slot 1 is B (the one before it); a change of picture
    // swaps the slots.
    CSTexture pictureTextures[2];
    CSTexture* pictureSystem[2] = {&pictureTextures[0], &pictureTextures[1]};
    CVTexture* pictureImages[2] = {nullptr, nullptr};
    CgVariation pictures[2];
    DWORD pictureAlpha = 0;
    LONG currentVariation = 0;
    LONG focusedVariation = -1;
    DWORD prevButton = 1;
    DWORD nextButton = 1;
    DWORD closeButton = 1;
    DWORD hideButton = 1;
    DWORD scrollArmed = 1;
    LONG scrollFrom = -576;
    LONG scrollTo = 0;
    DWORD scrollStart = 0;
    DWORD scrollDuration = 1;
    float scrollPos = -576.0f;
};

HRESULT ExtraCGEntry(CTaskInfo** slot, CTaskInfo* extraTask, DWORD first);

// The grid moves over cells 0..last of rows of n.
DWORD GridLeft(DWORD i, DWORD last, DWORD n);
DWORD GridRight(DWORD i, DWORD last, DWORD n);
DWORD GridDown(DWORD i, DWORD last, DWORD n);
DWORD GridUp(DWORD i, DWORD last, DWORD n);

// Gallery steps.
TaskResult* ExtraCGStartStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGLoadWaitStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGCreatePictureTextures(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGBeginStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGGalleryStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGSelectCategoryStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGDraw(TaskResult* out, CTaskInfo* task);
void ExtraCGDrawGallery(TWork_CExtraCG* work);
DWORD ExtraCGGalleryProc(DWORD op, DWORD item, void* context);
// The focused cell's entry, or null.
const CgEntry* ExtraCGFocusedEntry(const TWork_CExtraCG* work);

// Viewer steps.
TaskResult* ExtraCGOpenViewerStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGFadeInStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGFadeOutStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGViewerReadyStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGViewerStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGSwitchPictureStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGPictureActivateStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGScrollStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGHideWaitStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGBackToGalleryStep(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGDrawGalleryAndPicture(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGDrawPictureOnly(TaskResult* out, CTaskInfo* task);
TaskResult* ExtraCGDrawViewer(TaskResult* out, CTaskInfo* task);
DWORD ExtraCGViewerProc(DWORD op, DWORD item, void* context);
HRESULT ExtraCGLoadPicture(TWork_CExtraCG* work, const CgVariation& variation, DWORD alpha);
// Variation walks over the focused entry; each returns the variation it selects.
CgVariation ExtraCGFirstUnlocked(TWork_CExtraCG* work);
CgVariation ExtraCGNextUnlocked(TWork_CExtraCG* work);
CgVariation ExtraCGPrevUnlocked(TWork_CExtraCG* work);
CgVariation ExtraCGFocusedVariation(TWork_CExtraCG* work);
// Left x of the control bar for n variations (its right end stays at 993).
LONG ExtraCGBarLeft(DWORD n);
