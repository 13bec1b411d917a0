/*
 * Runs the gallery half of the CG screen: loads its pictures, follows keys, pointer and wheel, and
 * draws a page of thumbnails with the category, page and tab buttons. ExtraCGEntry creates the
 * task; the start step requests the images and the load-wait step repeats until they have arrived,
 * then keeps their entries in the work. From then on ExtraCGGalleryStep passes the work to
 * UpdateFocusItem, which calls back into ExtraCGGalleryProc. The callback writes the focus and
 * page fields that ExtraCGDraw reads, and a choice may set a new step on work->task. Categories
 * and entries come from GetCgInfo(), so that table has to be loaded first for any thumbnail to
 * appear.
 */
#include "frontend/extras/extra_cg.h"

#include "core/input.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "graphics/graphics.h"
#include "graphics/kit_texture_loader.h"
#include "graphics/vertex2d.h"

namespace {

const char* const kCgImages = "ExtraCG.4ag";

CTaskWorkAlloc<TWork_CExtraCG> g_cgAlloc;

// Focus groups of the gallery.
constexpr DWORD kCgGroupThumbs = 1;
constexpr DWORD kCgGroupPages = 2;
constexpr DWORD kCgGroupCategories = 3;
// ExtraCGGalleryProc walks the groups with group + 1 and tests the range from thumbs to tabs, so
// the four numbers must stay consecutive, with the tabs last.
constexpr DWORD kCgGroupTabs = 4;
constexpr DWORD kCgMaxCategoryButtons = 5;

// Pictures of image 0.
constexpr LONG kLockedSrc[4] = {127, 867, 132, 76};
// Both arrays hold source x, y, width and height, in the order ExtraDrawQuad takes them.
constexpr LONG kFrameSrc[4] = {261, 867, 132, 76};
constexpr LONG kPageSrcX = 550;
// The digits lie 24 apart in the picture but are 22 wide on screen, so source and target advance
// by different steps. Page 3 is cut from x 550 + 2 * 24 = 598 and drawn at x 468 + 2 * 22 = 512.
constexpr LONG kPageSrcStep = 24;
constexpr LONG kPageNormalY = 867;
constexpr LONG kPageFocusedY = 899;
constexpr LONG kPageCurrentY = 931;
constexpr LONG kPageWidth = 22;
constexpr LONG kPageHeight = 30;
constexpr LONG kPageX = 468;
constexpr LONG kPageY = 503;

constexpr auto CgWork = &ExtraWorkOf<TWork_CExtraCG>;

// An image that was not loaded has a null entry, which becomes a null texture here instead of
// being dereferenced.
CVTexture* VideoOf(const STextureLoadEntry* e) {
    return e != nullptr ? e->video : nullptr;
}

bool CgRepeats(DWORD mask) {
    return g_Input.IsRepeat(mask) != 0;
}

// The group keys on a thumbnail: next group to page 1 (or tab 2 without page numbers),
// previous group to the current category.
DWORD ThumbGroupKey(const TWork_CExtraCG* w, bool next) {
    // With a single page no page numbers exist, so the step to the next group goes straight to the
    // tabs.
    if (next) return w->PageCount() > 1 ? ExtraItem(kCgGroupPages, 1) : ExtraItem(kCgGroupTabs, 2);
    if (w->ShownCategoryCount() == 0) return ExtraItem(kCgGroupTabs, 2);
    // A current category without a button cannot take the focus, so category 1 stands in for it.
    const DWORD c = w->currentCategory <= w->ShownCategoryCount() ? w->currentCategory : 1;
    return ExtraItem(kCgGroupCategories, c);
}

// An empty page has no thumbnail 1 to focus, so the focus goes to the tabs, which are there
// whatever the category holds.
DWORD FirstThumbOrTab(const TWork_CExtraCG* w) {
    return w->CellsOnPage() > 0 ? ExtraItem(kCgGroupThumbs, 1) : ExtraItem(kCgGroupTabs, 2);
}

// Returns the item the focus moves to, or 0 when no key applies. Arrows stay inside a group and
// wrap; the group keys go from categories to thumbnails, page numbers and tabs. Arrows are tested
// first, so they win when both kinds are held.
DWORD CgMoveByKeys(TWork_CExtraCG* w, DWORD item) {
    const DWORD group = ExtraItemGroup(item);
    const DWORD index = ExtraItemIndex(item);
    const bool nextGroup = g_Input.IsRepeat(EXTRA_KEY_NEXT_GROUP) != 0;
    const bool prevGroup = g_Input.IsRepeat(EXTRA_KEY_PREV_GROUP) != 0;
    switch (group) {
        case kCgGroupThumbs: {
            // The test for an empty page must come before the next line: 0 - 1 would wrap to a
            // huge last index.
            if (!CgRepeats(EXTRA_KEYS_ALL) || w->CellsOnPage() == 0) return 0;
            const DWORD last = w->CellsOnPage() - 1;
            const DWORD n = w->Layout().columns;
            // Items count from 1 and the grid moves from 0, hence the - 1 here and the + 1 on each
            // result.
            const DWORD i = index - 1;
            if (CgRepeats(EXTRA_KEY_UP)) return ExtraItem(group, GridUp(i, last, n) + 1);
            if (CgRepeats(EXTRA_KEY_DOWN)) return ExtraItem(group, GridDown(i, last, n) + 1);
            if (CgRepeats(EXTRA_KEY_LEFT)) return ExtraItem(group, GridLeft(i, last, n) + 1);
            if (CgRepeats(EXTRA_KEY_RIGHT)) return ExtraItem(group, GridRight(i, last, n) + 1);
            if (nextGroup) return ThumbGroupKey(w, true);
            if (prevGroup) return ThumbGroupKey(w, false);
            return 0;
        }
        case kCgGroupPages: {
            if (!CgRepeats(0x60060)) return 0;
            const DWORD pages = w->PageCount();
            if (CgRepeats(EXTRA_KEY_LEFT)) return ExtraItem(group, index <= 1 ? pages : index - 1);
            if (CgRepeats(EXTRA_KEY_RIGHT)) return ExtraItem(group, index >= pages ? 1 : index + 1);
            if (nextGroup) return ExtraItem(kCgGroupTabs, 2);
            if (prevGroup) return FirstThumbOrTab(w);
            return 0;
        }
        case kCgGroupCategories: {
            if (!CgRepeats(0x60018)) return 0;
            const DWORD count = w->ShownCategoryCount();
            if (CgRepeats(EXTRA_KEY_UP)) return ExtraItem(group, index <= 1 ? count : index - 1);
            if (CgRepeats(EXTRA_KEY_DOWN)) return ExtraItem(group, index >= count ? 1 : index + 1);
            if (nextGroup) return FirstThumbOrTab(w);
            if (prevGroup) return ExtraItem(kCgGroupTabs, 2);
            return 0;
        }
        case kCgGroupTabs: {
            if (!CgRepeats(0x60060)) return 0;
            if (CgRepeats(EXTRA_KEY_LEFT))
                return ExtraItem(group, ExtraTabLeft(index, EXTRA_SCREEN_CG));
            if (CgRepeats(EXTRA_KEY_RIGHT))
                return ExtraItem(group, ExtraTabRight(index, EXTRA_SCREEN_CG));
            // The tabs close the circle in both directions: either group key leads back to the
            // thumbnails.
            if (nextGroup || prevGroup) return FirstThumbOrTab(w);
            return 0;
        }
        default:
            return 0;
    }
}

// Each group keeps its focused index in a field of its own, where 0 means that nothing in the
// group is focused. An unknown group gives null, which the callers test for.
DWORD* CgFocusField(TWork_CExtraCG* w, DWORD group) {
    switch (group) {
        case kCgGroupThumbs:
            return &w->focusedCell;
        case kCgGroupPages:
            return &w->focusedPage;
        case kCgGroupCategories:
            return &w->focusedCategory;
        case kCgGroupTabs:
            return &w->tabFocus;
        default:
            return nullptr;
    }
}

// Tells kFocusNextSibling where a group ends. The page group counts 0 when there is one page,
// matching the numbers that are not drawn then.
DWORD CgGroupCount(const TWork_CExtraCG* w, DWORD group) {
    switch (group) {
        case kCgGroupThumbs:
            return w->CellsOnPage();
        case kCgGroupPages:
            return w->PageCount() > 1 ? w->PageCount() : 0;
        case kCgGroupCategories:
            return w->ShownCategoryCount();
        case kCgGroupTabs:
            return 5;
        default:
            return 0;
    }
}

bool CgHitItem(const TWork_CExtraCG* w, DWORD item) {
    const DWORD group = ExtraItemGroup(item);
    const DWORD index = ExtraItemIndex(item);
    const int mx = g_Input.GetMouseX();
    const int my = g_Input.GetMouseY();
    switch (group) {
        case kCgGroupThumbs: {
            // This also protects CellPosition, which divides by the column count: an unloaded
            // table has 0 columns, but then the page has 0 cells and the test returns first.
            if (index > w->CellsOnPage()) return false;
            const POINT p = w->CellPosition(index - 1);
            return ExtraMouseIn(p.x, p.y, static_cast<LONG>(w->Layout().thumbWidth),
                                static_cast<LONG>(w->Layout().thumbHeight));
        }
        case kCgGroupPages:
            return w->PageCount() > 1 &&
                   ExtraMouseIn(kPageX + kPageWidth * static_cast<LONG>(index - 1), kPageY,
                                kPageWidth, kPageHeight);
        case kCgGroupCategories:
            return index <= w->ShownCategoryCount() && ExtraHitCategoryButton(mx, my, index);
        case kCgGroupTabs:
            // The gallery's own tab is no pointer target, since that screen is already open.
            return index != EXTRA_SCREEN_CG && ExtraHitTab(mx, my, index - 1);
        default:
            return false;
    }
}

void CgActivate(TWork_CExtraCG* w, DWORD item) {
    switch (ExtraItemGroup(item)) {
        case kCgGroupThumbs: {
            const CgEntry* e = w->CellEntry(ExtraItemIndex(item));
            // Choosing a locked thumbnail does nothing and makes no sound.
            if (e == nullptr || !IsCgEntryUnlocked(*e)) return;
            ExtraPlaySe(1);
            w->task->SetStep(&ExtraCGOpenViewerStep, nullptr);
            return;
        }
        case kCgGroupPages:
            ExtraPlaySe(1);
            // Relies on kFocusEnter having stored the number of the chosen page. A 0 here would
            // leave the page without cells, because CellsOnPage treats page 0 as empty.
            w->currentPage = w->focusedPage;
            return;
        case kCgGroupCategories:
            ExtraPlaySe(1);
            w->task->SetStep(&ExtraCGSelectCategoryStep, &ExtraCGGalleryStep);
            return;
        case kCgGroupTabs:
            ExtraPlaySe(1);
            w->task->SetStep(&ExtraLeaveStep, nullptr);
            return;
        default:
            return;
    }
}

}  // namespace

// ---- grid moves ----

DWORD GridLeft(DWORD i, DWORD last, DWORD n) {
    // At the left edge the move wraps to the end of the same row, or to the last cell if the row
    // is short. With n = 4 and last = 5, cell 0 goes to 3, and cell 4 would go to 7 but stops at
    // 5. For i = 0 the unsigned i - 1 wraps, and adding n brings it back.
    if (i % n == 0) {
        const DWORD j = i - 1 + n;
        return j > last ? last : j;
    }
    return i - 1;
}

DWORD GridRight(DWORD i, DWORD last, DWORD n) {
    const DWORD j = i + 1;
    // Past the right edge the move returns to the start of the row. With n = 4 and last = 5, cell
    // 3 gives j = 4 and goes to 0.
    if (j % n == 0) return j - n;
    // The last row may end early: with n = 4 and last = 5, cell 5 gives j = 6, and 6 - 6 % 4 = 4
    // is the start of that row.
    if (j > last) return j - j % n;
    return j;
}

DWORD GridDown(DWORD i, DWORD last, DWORD n) {
    const DWORD j = i + n;
    // Below the last cell the move wraps to the top of the same column. With n = 4 and last = 5,
    // cell 1 goes to 5, while cell 2 gives 6 and wraps to 2.
    return j > last ? j % n : j;
}

DWORD GridUp(DWORD i, DWORD last, DWORD n) {
    if (i < n) {
        // From the top row the move wraps to the same column of the last row, or one row higher
        // where that row is too short. With n = 4 and last = 5, cell 1 goes to 5; cell 3 gives 7,
        // which is past the end, and so lands on 3.
        DWORD j = (last / n) * n + i % n;
        if (j > last) j -= n;
        return j;
    }
    return i - n;
}

// ---- the work ----

TWork_CExtraCG::TWork_CExtraCG() = default;

TWork_CExtraCG::~TWork_CExtraCG() {
    for (CVTexture*& image : pictureImages) {
        if (image != nullptr) g_Graphics.ReleaseTexture(image);
        image = nullptr;
    }
    ExtraDeleteLoader(&loader);
    // Released through the array and not through pictureSystem, so it does not matter which slot
    // points to which texture at this moment.
    for (CSTexture& t : pictureTextures) t.Release();
}

const CgInfoLayout& TWork_CExtraCG::Layout() const {
    return GetCgInfo().Layout();
}

const CgCategory* TWork_CExtraCG::CurrentCategory() const {
    return GetCgInfo().Category(currentCategory);
}

DWORD TWork_CExtraCG::CellsPerPage() const {
    return Layout().columns * Layout().rows;
}

DWORD TWork_CExtraCG::PageCount() const {
    const CgCategory* c = CurrentCategory();
    return c != nullptr ? CgPageCount(*c, CellsPerPage()) : 0;
}

// Counts the filled cells, so the last page may give fewer than CellsPerPage. With 12 cells a page
// and 30 entries, page 3 starts at entry 24 and has 6 cells; page 4 would start at 36 and has
// none.
DWORD TWork_CExtraCG::CellsOnPage() const {
    const CgCategory* c = CurrentCategory();
    if (c == nullptr || currentPage == 0 || c->count <= 0) return 0;
    const DWORD firstEntry = CellsPerPage() * (currentPage - 1);
    const DWORD count = static_cast<DWORD>(c->count);
    if (firstEntry >= count) return 0;
    const DWORD left = count - firstEntry;
    return left < CellsPerPage() ? left : CellsPerPage();
}

const CgEntry* TWork_CExtraCG::CellEntry(DWORD k) const {
    // The bound also covers a missing category, for which CellsOnPage is 0, so CurrentCategory()
    // below is not null. With 12 cells a page, cell 3 of page 2 is entries[12 + 3 - 1], that is
    // entries[14].
    if (k == 0 || k > CellsOnPage()) return nullptr;
    return CurrentCategory()->entries[CellsPerPage() * (currentPage - 1) + k - 1];
}

// Cells fill row by row: with 4 columns, k = 6 is column 2, row 1. The column count must not be 0,
// so callers check that the page has cells first.
POINT TWork_CExtraCG::CellPosition(DWORD k) const {
    const CgInfoLayout& l = Layout();
    return POINT{static_cast<LONG>((k % l.columns) * (l.thumbWidth + l.gapX) + l.gridX),
                 static_cast<LONG>((k / l.columns) * (l.thumbHeight + l.gapY) + l.gridY)};
}

DWORD TWork_CExtraCG::ShownCategoryCount() const {
    const DWORD n = GetCgInfo().CategoryCount();
    return n < kCgMaxCategoryButtons ? n : kCgMaxCategoryButtons;
}

const CgEntry* ExtraCGFocusedEntry(const TWork_CExtraCG* work) {
    return work->CellEntry(work->focusedCell);
}

// ---- entry and loading ----

HRESULT ExtraCGEntry(CTaskInfo** slot, CTaskInfo* extraTask, DWORD first) {
    CTaskInfo* task = nullptr;
    HRESULT hr = ExtraCreateScreenTask(slot, &g_cgAlloc, "ExtraCG", extraTask, first,
                                       &ExtraCGStartStep, &ExtraCGDraw, &task);
    if (FAILED(hr)) return hr;
    TWork_CExtraCG* work = CgWork(task, &hr);
    if (work == nullptr) return hr;
    // The focus callback receives the work and not the task, so CgActivate needs this pointer to
    // change the step.
    work->task = task;
    return S_OK;
}

TaskResult* ExtraCGStartStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCG* work = CgWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    hr = ExtraCreateLoader(&work->loader);
    // The bound is inclusive because image 0 is the screen's own picture and the sheets follow as
    // images 1 to sheetCount. A sheetCount of 3 requests images 0 to 3. The hr test also keeps a
    // failed loader from being used.
    for (DWORD i = 0; i <= work->Layout().sheetCount && SUCCEEDED(hr); ++i)
        hr = work->loader->AddFile(kCgImages, static_cast<INT>(i), 1);
    if (SUCCEEDED(hr)) hr = work->loader->StartLoad();
    if (FAILED(hr)) return ExtraStepFail(out, SOURCE_POS, hr);
    task->SetStep(&ExtraCGLoadWaitStep, &ExtraCGCreatePictureTextures);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraCGLoadWaitStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCG* work = CgWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // Returning without a new step keeps this one in place, so it asks again the next time it
    // runs.
    if (!work->loader->CheckLoaded()) return SetTaskResult(out, TASK_DONE);
    int code = ExtraGetImage(1, work->loader, EXTRA_COMMON_IMAGE, 0, &work->commonImage);
    if (code == 0) code = ExtraGetImage(2, work->loader, kCgImages, 0, &work->screenImage);
    // Sheet i is image i + 1 of the archive, after the screen picture. The numbers 1, 2 and 10 + i
    // differ for each image, and the chain stops at the first code that is not 0, which is the one
    // passed on to ExtraImageFailed.
    for (DWORD i = 0; i < work->Layout().sheetCount && code == 0; ++i)
        code = ExtraGetImage(10 + static_cast<int>(i), work->loader, kCgImages, i + 1,
                             &work->sheetImages[i]);
    if (code != 0) return ExtraImageFailed(out, SOURCE_POS, code);
    task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraCGBeginStep(TaskResult* out, CTaskInfo* task) {
    return ExtraBeginScreenStep(out, task, &ExtraCGGalleryStep);
}

// ---- the gallery ----

TaskResult* ExtraCGGalleryStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCG* work = CgWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    const SFocusClient client{work, &ExtraCGGalleryProc};
    UpdateFocusItem(&work->updater, &client, &work->focus);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraCGSelectCategoryStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCG* work = CgWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    work->currentCategory = work->focusedCategory;
    // The new category may have fewer pages than the old one, so the old page number cannot be
    // kept.
    work->currentPage = 1;
    task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Answers the focus updater's questions about a tree of three levels: item 0 is the root, index 0
// of a group is the group itself, and indexes from 1 are its buttons. Of these, the buttons alone
// have a hit area.
DWORD ExtraCGGalleryProc(DWORD op, DWORD item, void* context) {
    auto* w = static_cast<TWork_CExtraCG*>(context);
    const DWORD group = ExtraItemGroup(item);
    const DWORD index = ExtraItemIndex(item);
    switch (op) {
        case kFocusHasHitArea:
            return item != 0 && group >= kCgGroupThumbs && group <= kCgGroupTabs && index != 0 ? 1
                                                                                               : 0;
        case kFocusPointerInside:
            return CgHitItem(w, item) ? 1 : 0;
        case kFocusFirstChild:
            if (item == 0) return ExtraItem(kCgGroupThumbs, 0);
            // Button 1 is returned even for an empty group; CgHitItem then refuses it, so it
            // cannot be hit by the pointer.
            if (index == 0 && group >= kCgGroupThumbs && group <= kCgGroupTabs)
                return ExtraItem(group, 1);
            return 0;
        case kFocusNextSibling:
            if (index == 0)
                return group >= kCgGroupThumbs && group < kCgGroupTabs ? ExtraItem(group + 1, 0)
                                                                       : 0;
            return index < CgGroupCount(w, group) ? ExtraItem(group, index + 1) : 0;
        case kFocusPointerMode:
            return ExtraPointerMode() ? 1 : 0;
        case kFocusChooseInput:
            return ExtraDecidePushed() ? 1 : 0;
        case kFocusIsBlocked:
        case kFocusIsDisabled:
            return 0;
        case kFocusEnter:
            ExtraPlaySe(0);
            if (DWORD* field = CgFocusField(w, group); field != nullptr) *field = index;
            return 0;
        case kFocusLeave:
            if (DWORD* field = CgFocusField(w, group); field != nullptr) *field = 0;
            return 0;
        case kFocusChosen:
            CgActivate(w, item);
            return 0;
        // Chooses where the focus starts when nothing has it: a group key goes to the tabs, any
        // other accepted key to the first thumbnail.
        case kFocusFirstItem:
            if (!CgRepeats(EXTRA_KEYS_ALL)) return 0;
            if (CgRepeats(EXTRA_KEYS_GROUP)) return ExtraItem(kCgGroupTabs, 2);
            return FirstThumbOrTab(w);
        case kFocusNextItem:
            return CgMoveByKeys(w, item);
        case kFocusMayDropInPlace:
            return ExtraWheelDelta() != 0 ? 1 : 0;
        case kFocusShouldDrop: {
            const DWORD pages = w->PageCount();
            if (pages <= 1) return 0;
            const LONG wheel = ExtraWheelDelta();
            // A negative wheel value turns forward and a positive one back, both wrapping: on page
            // 3 of 3, forward gives page 1. Turning the page drops the focus, because the cell
            // under it now shows another entry.
            if (wheel < 0) w->currentPage = w->currentPage >= pages ? 1 : w->currentPage + 1;
            if (wheel > 0) w->currentPage = w->currentPage <= 1 ? pages : w->currentPage - 1;
            w->focusedPage = w->currentPage;
            return 1;
        }
        default:
            return 0;
    }
}

TaskResult* ExtraCGDraw(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCG* work = CgWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // Without a begun scene there is nothing to draw into or to end, so the frame is skipped and
    // the task goes on.
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    ExtraCGDrawGallery(work);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

// Draws from back to front, so the order of the calls matters: the background covers the whole
// screen and the focus frame must come after the thumbnails it surrounds.
void ExtraCGDrawGallery(TWork_CExtraCG* work) {
    CVTexture* screen = VideoOf(work->screenImage);
    ExtraDrawQuad(screen, 0, 0, 1024, 576, 0, 0);
    ExtraDrawCategoryButtons(VideoOf(work->sheetImages[1]), work->focusedCategory,
                             work->currentCategory);
    const CgInfoLayout& l = work->Layout();
    const DWORD cells = work->CellsOnPage();
    const DWORD perSheet = l.sheetColumns * l.sheetRows;
    for (DWORD k = 0; k < cells; ++k) {
        const CgEntry* e = work->CellEntry(k + 1);
        const POINT p = work->CellPosition(k);
        if (e != nullptr && IsCgEntryUnlocked(*e)) {
            // The entry's cell may run on past one sheet, so the remainder gives its place within
            // the sheet. With 4 columns and 3 rows, cell 13 becomes 13 % 12 = 1, which is column
            // 1, row 0. Neighbouring thumbnails in a sheet are 2 pixels apart.
            const DWORD s = static_cast<DWORD>(e->cell) % perSheet;
            const LONG sx = static_cast<LONG>((s % l.sheetColumns) * (l.thumbWidth + 2) + l.sheetX);
            const LONG sy =
                static_cast<LONG>((s / l.sheetColumns) * (l.thumbHeight + 2) + l.sheetY);
            ExtraDrawQuad(VideoOf(work->sheetImages[e->sheet]), sx, sy,
                          static_cast<LONG>(l.thumbWidth), static_cast<LONG>(l.thumbHeight),
                          p.x + 2, p.y + 2);
        } else {
            ExtraDrawQuad(screen, kLockedSrc[0], kLockedSrc[1], kLockedSrc[2], kLockedSrc[3], p.x,
                          p.y);
        }
    }
    // The focused cell can be left over from a fuller page after the page changes, so it is
    // checked against the cells of this one.
    if (work->focusedCell != 0 && work->focusedCell <= cells) {
        const POINT p = work->CellPosition(work->focusedCell - 1);
        ExtraDrawQuad(screen, kFrameSrc[0], kFrameSrc[1], kFrameSrc[2], kFrameSrc[3], p.x, p.y);
    }
    const DWORD pages = work->PageCount();
    if (pages > 1) {
        for (DWORD p = 1; p <= pages; ++p) {
            // The current page's look takes precedence over the focused look when both fall on the
            // same number.
            const LONG sy = p == work->currentPage
                                ? kPageCurrentY
                                : (p == work->focusedPage ? kPageFocusedY : kPageNormalY);
            ExtraDrawQuad(screen, kPageSrcX + kPageSrcStep * static_cast<LONG>(p - 1), sy,
                          kPageWidth, kPageHeight, kPageX + kPageWidth * static_cast<LONG>(p - 1),
                          kPageY);
        }
    }
    ExtraDrawTabBar(VideoOf(work->commonImage), EXTRA_SCREEN_CG, work->tabFocus);
}
