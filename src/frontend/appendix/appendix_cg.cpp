/*
 * Runs a picture gallery screen as a state machine: RunState calls the kStates entry for the
 * current state, and states are changed by number through CgSetState. CgInit builds the root item,
 * textures, tabs and first sub-page in that order, because later steps use what earlier ones made.
 * Key presses in StateInput and notifications in ItemProc only change the page, sub-page or chosen
 * thumbnail and pick a state; that state then rebuilds the thumbnails or starts the viewer. The
 * subPage pointer stays null until a sub-page is completely built, which keeps Draw off half-built
 * thumbnails. The free functions work out variations from the provider's records and the global
 * save.
 */
#include "frontend/appendix/appendix_cg.h"
#include "frontend/appendix/appendix_screen.h"

#include <algorithm>

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "image/gaf4_format.h"
#include "ui/ui_control.h"

using DuVUR::CItem;

namespace {

// Draw's largest batch is the frame pass: sixteen thumbnails, with a frame, a focused or pressed
// frame and a mark for each, come to 48 sprites.
constexpr DWORD kCgSpriteCapacity = 1000;
// Side of the square thumbnail texture. The rectangles from ThumbSrc have to lie inside it: the
// sixteenth adventure thumbnail ends at y = 1 + 93 * 7 + 92 = 744.
constexpr DWORD kCgThumbSide = 1024;
const char kCgArchive[] = "gd.arc";
const char kCgImages[] = "ApxCg.4ag";
const char kCgThumbs[] = "ApxCgThumb.4ag";

// Clears *out before failing, so a caller that looks only at the pointer also finds no page. With
// this provider CgBuildPageTabs fails at page 0, and CgInit fails with it.
HRESULT NoCgPages(DWORD, const ApxCgPage** out) {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
}
// Shared by the whole program and not null at any time: SetApxCgPageProvider replaces a null with
// NoCgPages, which is why GetApxCgPage can call through it unchecked.
ApxCgPageProvider g_cgPageProvider = &NoCgPages;

// The layout of one title.
struct CgLayout {
    // At most kMaxTabs (6), the size of the tabs array. It also shifts the thumbnail ids, which
    // start at 7 + 3 = 10 or 7 + 6 = 13.
    DWORD tabCount;
    DWORD image;  // of "ApxCg.4ag": background, frames, tabs and the "new" mark
    LONG tabX, tabY0;
    LONG thumbW, thumbH;
    RECT frames[3];  // normal, focused, pressed
    POINT newMark;
    // One row of cells per tab, tabCount rows in page order. Within a row the tab's state is the
    // index, so the order normal, focused, pressed matters.
    const ApxButtonCells* tabCells;
    POINT ThumbPos(DWORD i) const;
    POINT ThumbSrc(DWORD i) const;
    bool adventure;
};

// The 221 x 75 size is repeated in the item description in CgBuildPageTabs; the two have to change
// together, or the picture and the clickable area drift apart.
constexpr ApxSpritePart TabCell(LONG x, LONG y) {
    return ApxSpritePart{0, 0, x, y, 221, 75, 0};
}
// Fills the fourth slot of a row. Tab states run from 0 to 2, so Draw does not reach it.
constexpr ApxSpritePart kNoCell{0, 0, 0, 0, 0, 0, 0};

const ApxButtonCells kAdventureTabCells[3] = {
    {TabCell(0, 601), TabCell(0, 676), TabCell(0, 751), kNoCell},
    {TabCell(221, 601), TabCell(221, 676), TabCell(221, 751), kNoCell},
    {TabCell(442, 601), TabCell(442, 676), TabCell(442, 751), kNoCell},
};
// Rows follow the page number and not the place in the image: page 0 takes its cells from x = 221,
// while page 3 takes them from x = 0.
const ApxButtonCells kQuizTabCells[6] = {
    {TabCell(221, 601), TabCell(221, 676), TabCell(221, 751), kNoCell},
    {TabCell(0, 826), TabCell(0, 901), TabCell(221, 826), kNoCell},
    {TabCell(442, 601), TabCell(442, 676), TabCell(442, 751), kNoCell},
    {TabCell(0, 601), TabCell(0, 676), TabCell(0, 751), kNoCell},
    {TabCell(221, 901), TabCell(442, 826), TabCell(442, 901), kNoCell},
    {TabCell(663, 751), TabCell(663, 826), TabCell(663, 901), kNoCell},
};

const CgLayout kAdventureLayout{3,
                                0,
                                22,
                                126,
                                123,
                                92,
                                {{801, 301, 930, 401}, {801, 101, 930, 201}, {801, 201, 930, 301}},
                                {78, 74},
                                kAdventureTabCells,
                                true};
const CgLayout kQuizLayout{6,
                           2,
                           22,
                           62,
                           176,
                           132,
                           {{801, 418, 984, 557}, {801, 140, 984, 279}, {801, 279, 984, 418}},
                           {127, 112},
                           kQuizTabCells,
                           false};

POINT CgLayout::ThumbPos(DWORD i) const {
    // Four columns filled row by row. Thumbnail 5 is column 1 of row 1: x = 258 + 132 = 390, y =
    // 111 + 102 = 213.
    if (adventure)
        return POINT{258 + 132 * static_cast<LONG>(i % 4), 111 + 102 * static_cast<LONG>(i / 4)};
    return POINT{321 + 210 * static_cast<LONG>(i % 4), 232};
}

POINT CgLayout::ThumbSrc(DWORD i) const {
    // The image packs thumbnails in two columns although the screen shows four. Thumbnail 5 is
    // column 1 of row 2 there: x = 1 + 124 = 125, y = 1 + 93 * 2 = 187.
    if (adventure)
        return POINT{1 + 124 * static_cast<LONG>(i % 2), 1 + 93 * static_cast<LONG>(i / 2)};
    return POINT{1 + 175 * static_cast<LONG>(i % 2), 1 + 135 * static_cast<LONG>((i / 2) % 2)};
}

// Looked up again on every call. Tab count, thumbnail ids and source rectangles all derive from
// the result, so the title id must not change while a gallery exists.
const CgLayout& Layout() {
    return GetApplicationTitleId() == 1 ? kAdventureLayout : kQuizLayout;
}

const RECT kCgBackground{0, 0, 800, 600};
// The mark is 47 x 21 pixels. Placed at newMark (78, 74) on a 123 x 92 adventure thumbnail, it
// reaches 2 pixels past the right edge and 3 past the bottom.
const RECT kCgNewMark{743, 607, 790, 628};

CTaskWorkAlloc<CTWork_AppendixCg> g_cgAlloc;

// Image `image` of the member into a system texture (created when asked) and, when video is
// given, a new video texture paired with it; uploaded.
HRESULT LoadCgImage(const char* member, DWORD image, CSTexture* system, bool create,
                    CVTexture** video) {
    // Without a video pointer the caller has to upload the system texture itself, as
    // CgBuildSubPage does for the thumbnails.
    const HRESULT hr = LoadApxImage(kCgArchive, member, image, system, create, 0);
    if (FAILED(hr) || video == nullptr) return hr;
    return CreateApxVideo(system, video, member, true);
}

}  // namespace

// ---- pages and variations ----

void SetApxCgPageProvider(ApxCgPageProvider provider) {
    g_cgPageProvider = provider != nullptr ? provider : &NoCgPages;
}

HRESULT GetApxCgPage(DWORD page, const ApxCgPage** out) {
    return g_cgPageProvider(page, out);
}

// This is also the stride through cgIds: variation v begins at cgIds[v * per], so variation 2 of a
// kind 1 entry begins at cgIds[4].
DWORD ApxCgIdsPerVariation(const ApxCgEntry& entry) {
    return entry.kind == 1 || entry.kind == 2 ? 2 : 1;
}

DWORD ApxCgVariationCount(const ApxCgEntry& entry) {
    // The bound is tested before the element is read, so a full list of twenty numbers without a
    // closing 0 is not overrun.
    DWORD n = 0;
    while (n < 20 && entry.cgIds[n] != 0) ++n;
    const DWORD per = ApxCgIdsPerVariation(entry);
    // A paired kind needs an even count. An odd one is reported and the leftover number dropped:
    // five numbers of kind 1 give 5 / 2 = 2 variations, and the fifth is ignored.
    if (n % per != 0) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return n / per;
}

bool ApxCgVariationUnlocked(const ApxCgEntry& entry, DWORD variation) {
    const CGlobalSaveData* save = GetGlobalSaveData();
    const DWORD per = ApxCgIdsPerVariation(entry);
    // Checking the variation against the count first keeps the index below inside the filled part
    // of cgIds. Without save data everything counts as locked.
    if (save == nullptr || variation >= ApxCgVariationCount(entry)) return false;
    // A pair is unlocked only when both of its numbers are, because the viewer shows them as the
    // two halves of one large picture.
    for (DWORD k = 0; k < per; ++k)
        if (!save->IsCgUnlocked(entry.cgIds[variation * per + k])) return false;
    return true;
}

bool ApxCgVariationNew(const ApxCgEntry& entry, DWORD variation) {
    const CGlobalSaveData* save = GetGlobalSaveData();
    const DWORD per = ApxCgIdsPerVariation(entry);
    if (save == nullptr || variation >= ApxCgVariationCount(entry)) return false;
    // One number that is unlocked but not viewed is enough here. A half-unlocked pair can
    // therefore be new and still locked, which is why CgBuildSubPage also asks for an unlocked
    // variation before showing the mark.
    for (DWORD k = 0; k < per; ++k) {
        const DWORD id = entry.cgIds[variation * per + k];
        if (save->IsCgUnlocked(id) && !save->IsCgViewed(id)) return true;
    }
    return false;
}

// Marks both numbers of a pair at once, without asking whether they are unlocked. The viewer calls
// it after loading the variation's first picture, and the gallery's marks follow at the next
// CgBuildSubPage.
void ApxCgMarkViewed(const ApxCgEntry& entry, DWORD variation) {
    CGlobalSaveData* save = GetGlobalSaveData();
    const DWORD per = ApxCgIdsPerVariation(entry);
    if (save == nullptr || variation >= ApxCgVariationCount(entry)) return;
    for (DWORD k = 0; k < per; ++k) save->SetCgViewed(entry.cgIds[variation * per + k]);
}

// ---- the work ----

const CTWork_AppendixCg::StateFn CTWork_AppendixCg::kStates[kStateCount] = {
    &CTWork_AppendixCg::StateIdle,       &CTWork_AppendixCg::StateOpen1,
    &CTWork_AppendixCg::StateOpen2,      &CTWork_AppendixCg::StateShow,
    &CTWork_AppendixCg::StateWaitOpen,   &CTWork_AppendixCg::StateInput,
    &CTWork_AppendixCg::StateBuildPage,  &CTWork_AppendixCg::StateBuildSubPage,
    &CTWork_AppendixCg::StatePass8,      &CTWork_AppendixCg::StateStartViewer,
    &CTWork_AppendixCg::StateWaitViewer, &CTWork_AppendixCg::StateLeaveLocked,
    &CTWork_AppendixCg::StateSwitch,
};

// The viewer goes first because it holds a pointer to this object and draws its panel from
// imageVideo[1]. Items are removed next, the common ones before the root item they were created
// under, and the video textures are released before the system textures attached to them.
CTWork_AppendixCg::~CTWork_AppendixCg() {
    AbortTask(viewerTask);
    items.Reset();
    if (rootItem != nullptr && control != nullptr) control->DeleteItem(rootItem);
    rootItem = nullptr;
    for (CVTexture*& video : imageVideo) {
        if (video != nullptr) g_Graphics.ReleaseTexture(video);
        video = nullptr;
    }
    if (thumbTexture != nullptr) g_Graphics.ReleaseTexture(thumbTexture);
    thumbTexture = nullptr;
    for (CSTexture& system : imageSystem) system.Release();
    thumbSystem.Release();
    sprite.Release();
}

DWORD CTWork_AppendixCg::TabCount() const {
    return Layout().tabCount;
}

// The viewer takes its panel texture from here. An index of 3 or more is reported and gives null,
// so callers have to be ready for null.
CVTexture* CTWork_AppendixCg::GetTexture(DWORD i) const {
    if (i >= 3) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return imageVideo[i];
}

HRESULT CTWork_AppendixCg::CgSetState(DWORD n) {
    return AppendixSetState(&state, n, kStateCount);
}

// Indexes kStates without a check, so state has to stay below kStateCount. The numbers passed to
// CgSetState here are positions in that table; inserting an entry means renumbering them.
HRESULT CTWork_AppendixCg::RunState(DWORD frameMs) {
    return (this->*kStates[state])(frameMs);
}

HRESULT CTWork_AppendixCg::CgInit(CTaskInfo* owner, CAppendixCommonRes* common) {
    if (owner == nullptr || common == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    owner->SetStep(AppendixScreenMove<CTWork_AppendixCg, &CTWork_AppendixCg::RunState>, nullptr);
    owner->SetDrawStep(AppendixScreenDraw<CTWork_AppendixCg, &CTWork_AppendixCg::Draw>, nullptr);
    owner->SetMessageProc(AppendixNullMessageProc);
    task = owner;
    res = common;
    control = &g_UiControl;
    // From here on the first failure skips the remaining steps and is reported once at the end.
    // What was already made stays in the members for the destructor to release.
    HRESULT hr =
        CreateScreenRootItem(control, &rootItem, AppendixScreenItemProc<CTWork_AppendixCg>, this);
    if (SUCCEEDED(hr)) hr = items.Create(res, APPENDIX_SCREEN_CG, control, rootItem);
    // Has to come before CgBuildPage, which loads thumbnails into thumbSystem with create set to
    // false and uploads them through thumbTexture.
    if (SUCCEEDED(hr)) hr = CgLoadTextures();
    if (SUCCEEDED(hr)) {
        currentPage = 0;
        currentSubPage = 0;
        hr = CgBuildPageTabs();
    }
    if (SUCCEEDED(hr)) hr = CgBuildPage();
    if (SUCCEEDED(hr)) hr = sprite.Create(kCgSpriteCapacity);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // State 1 is the first of the opening states. Input is read only from state 5 on.
    CgSetState(1);
    task->Show();
    return S_OK;
}

HRESULT CTWork_AppendixCg::CgLoadTextures() {
    for (DWORD i = 0; i < 3; ++i) {
        const HRESULT hr = LoadCgImage(kCgImages, i, &imageSystem[i], true, &imageVideo[i]);
        if (FAILED(hr)) return hr;
    }
    // The thumbnail texture is made empty and attached once. Later sub-pages reuse it, with only a
    // new image load and an upload, so turning a page creates no texture.
    HRESULT hr = thumbSystem.Create(&g_Graphics, kCgThumbSide, D3DFMT_UNKNOWN);
    if (SUCCEEDED(hr))
        hr = g_Graphics.CreateTexture(&thumbTexture, kCgThumbSide, 1, D3DFMT_UNKNOWN, false,
                                      kCgThumbs);
    if (FAILED(hr)) {
        // The destructor releases any pointer that is not null, so a failed creation must leave
        // null behind.
        thumbTexture = nullptr;
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    hr = thumbTexture->AttachSTexture(&thumbSystem);
    if (SUCCEEDED(hr)) hr = thumbTexture->UpdateFromSTexture(true);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Fetches one page per tab and then creates the tab items. A failing, null or empty page for any
// tab fails the whole call, so after success each tab has a page with at least one sub-page;
// CgBuildPage and StateInput count on that when they subtract 1.
HRESULT CTWork_AppendixCg::CgBuildPageTabs() {
    const CgLayout& layout = Layout();
    DWORD count = 0;
    // All records are filled before the first item is created, so a bad page is found while there
    // are no tab items yet.
    for (DWORD i = 0; i < layout.tabCount; ++i) {
        const ApxCgPage* page = nullptr;
        const HRESULT hr = GetApxCgPage(i, &page);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        if (page == nullptr || page->subPageCount == 0 || page->subPages == nullptr)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        tabs[count] = ApxCgTab{nullptr, 0, i, page, layout.tabCells[i]};
        ++count;
    }
    if (count == 0) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    for (DWORD k = 0; k < count; ++k) {
        DuVUR::SItemDesc desc;
        // Tab ids run from 7 without gaps, so id - kFirstTabId is the page number. CgDecide and
        // CgRestoreFocus depend on this.
        desc.id = kFirstTabId + k;
        desc.flags = DuVUR::kItemFocusable;
        desc.x = layout.tabX;
        // Tabs are stacked 75 pixels apart: the sixth quiz tab lies at y = 62 + 75 * 5 = 437.
        desc.y = layout.tabY0 + 75 * static_cast<LONG>(k);
        desc.w = 221;
        desc.h = 75;
        desc.linkUp = DuVUR::kLinkPrev;
        desc.linkDown = DuVUR::kLinkNext;
        desc.linkLeft = DuVUR::kLinkStay;
        desc.linkRight = DuVUR::kLinkStay;
        // The address stays valid because tabs is a member array. ItemProc gets the record back
        // from the item to change its state.
        desc.user = reinterpret_cast<std::uintptr_t>(&tabs[k]);
        desc.owner = this;
        tabs[k].item = control->CreateItem(rootItem, DuVUR::kItemKindButton, &desc, nullptr);
        if (tabs[k].item == nullptr)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The previous and next links would stop making sense at the two ends of the column, so the
    // first and last tab lead out to the common items instead.
    tabs[0].item->SetLinkUp(items.LinkAboveScreen());
    tabs[count - 1].item->SetLinkDown(items.LinkBelowScreen());
    pageCount = count;
    currentPage = 0;
    return S_OK;
}

// Makes the current tab's page the active one and then builds its sub-page. State 6 comes here
// after a page change; a change within the page goes straight to CgBuildSubPage.
HRESULT CTWork_AppendixCg::CgBuildPage() {
    if (currentPage >= pageCount || tabs[currentPage].page == nullptr)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    pageData = tabs[currentPage].page;
    subPageCount = pageData->subPageCount;
    // Keeps the sub-page number in range for a page with fewer of them: number 4 on a page with
    // three becomes 2.
    currentSubPage = std::min(currentSubPage, subPageCount - 1);
    items.SetSubCount(subPageCount);
    return CgBuildSubPage();
}

// Clears subPage along with the items, because Draw walks the thumbnails by its entryCount and
// would otherwise describe records that are now empty.
void CTWork_AppendixCg::DeleteThumbItems() {
    for (ApxCgThumb& thumb : thumbs) {
        if (thumb.item != nullptr && control != nullptr) control->DeleteItem(thumb.item);
        thumb = ApxCgThumb{};
    }
    subPage = nullptr;
}

// Replaces the thumbnail items with those of the current sub-page, links them with the tabs and
// common items, and loads their image. The viewer also calls it on leaving, to refresh the marks.
// Item pointers from before the call are invalid afterwards; ids keep their meaning, which is what
// the focus memory stores.
HRESULT CTWork_AppendixCg::CgBuildSubPage() {
    if (pageData == nullptr || pageData->subPageCount == 0)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    currentSubPage = std::min(currentSubPage, pageData->subPageCount - 1);
    const ApxCgSubPage* record = &pageData->subPages[currentSubPage];
    // Checked before anything is deleted, so a record with too many entries or a null list leaves
    // the old thumbnails in place. An empty one passes here and is refused further down.
    if (record->entryCount > kMaxThumbs || (record->entryCount != 0 && record->entries == nullptr))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    DeleteThumbItems();

    const CgLayout& layout = Layout();
    const DWORD first = FirstThumbId();
    const DWORD n = record->entryCount;
    for (DWORD i = 0; i < n; ++i) {
        const ApxCgEntry& entry = record->entries[i];
        ApxCgThumb& thumb = thumbs[i];
        const DWORD variations = ApxCgVariationCount(entry);
        bool unlocked = false;
        bool isNew = false;
        // A thumbnail opens when at least one variation is unlocked, and is marked when an
        // unlocked thumbnail has something new in any variation.
        for (DWORD v = 0; v < variations; ++v) {
            unlocked = unlocked || ApxCgVariationUnlocked(entry, v);
            isNew = isNew || ApxCgVariationNew(entry, v);
        }
        thumb.state = 0;
        thumb.unlocked = unlocked ? 1 : 0;
        thumb.isNew = unlocked && isNew ? 1 : 0;
        const POINT pos = layout.ThumbPos(i);
        const POINT src = layout.ThumbSrc(i);
        thumb.src = RECT{src.x, src.y, src.x + layout.thumbW, src.y + layout.thumbH};
        DuVUR::SItemDesc desc;
        // Thumbnail ids follow directly after the tab ids: in the quiz layout thumbnail 3 has id
        // 13 + 3 = 16.
        desc.id = first + i;
        desc.flags = DuVUR::kItemFocusable;
        desc.x = pos.x;
        desc.y = pos.y;
        desc.w = layout.thumbW;
        desc.h = layout.thumbH;
        desc.user = reinterpret_cast<std::uintptr_t>(&thumb);
        desc.owner = this;
        thumb.item = control->CreateItem(rootItem, DuVUR::kItemKindButton, &desc, nullptr);
        if (thumb.item == nullptr)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The links below use first + n - 1; with n = 0 that would be the id of the last tab.
    if (n == 0) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);

    const DWORD tabId = kFirstTabId + currentPage;
    // Linking needs a second pass over the finished items. A move inside the four-column grid goes
    // to first + to; one reported as wrapped leaves the grid, upwards or downwards to the common
    // items and sideways to the current page's tab.
    for (DWORD k = 0; k < n; ++k) {
        bool wrapped = false;
        CItem* item = thumbs[k].item;
        DWORD to = GridMoveUp(n, 4, 0, k, &wrapped);
        item->SetLinkUp(wrapped ? items.LinkAboveScreen() : first + to);
        to = GridMoveDown(n, 4, 0, k, &wrapped);
        item->SetLinkDown(wrapped ? items.LinkBelowScreen() : first + to);
        to = GridMoveLeft(n, 4, 0, k, &wrapped);
        item->SetLinkLeft(wrapped ? tabId : first + to);
        to = GridMoveRight(n, 4, 0, k, &wrapped);
        item->SetLinkRight(wrapped ? tabId : first + to);
    }
    items.SetCurrentSub(currentSubPage);
    items.SetLinks(first + n - 1, first);
    // The last thumbnail's id depends on n, so the side links of the tabs are renewed with each
    // sub-page: left goes to the last thumbnail and right to the first.
    for (DWORD k = 0; k < pageCount; ++k) {
        tabs[k].item->SetLinkLeft(first + n - 1);
        tabs[k].item->SetLinkRight(first);
    }
    // CgBuildPageTabs set these two links before the common items knew the sub-page count, so they
    // are read again now.
    tabs[0].item->SetLinkUp(items.LinkAboveScreen());
    tabs[pageCount - 1].item->SetLinkDown(items.LinkBelowScreen());

    const HRESULT hr = LoadCgImage(kCgThumbs, record->thumbImage, &thumbSystem, false, nullptr);
    if (FAILED(hr)) return hr;
    if (thumbTexture != nullptr) {
        const HRESULT up = thumbTexture->UpdateFromSTexture(true);
        if (FAILED(up)) return ReportHResult(up, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Set only after the image is uploaded. On an earlier failure it stays null, and Draw shows
    // tabs and background without thumbnails.
    subPage = record;
    return S_OK;
}

const ApxCgEntry* CTWork_AppendixCg::EntryOf(DWORD thumb) const {
    if (subPage == nullptr || thumb >= subPage->entryCount) return nullptr;
    return &subPage->entries[thumb];
}

// Puts the focus back after a rebuild. The remembered id wins over the argument, and nothing
// happens if the last focus came from the mouse or default selection is switched off.
void CTWork_AppendixCg::CgRestoreFocus(DWORD id) {
    if (!GetGameSystemInf()->IsAutoSelectDefault() || res == nullptr || res->focusByMouse != 0)
        return;
    if (focusMemory.HasItem()) id = focusMemory.GetItemId();
    const DWORD first = FirstThumbId();
    if (id >= kFirstTabId && id < first) {
        if (pageCount == 0) return;
        const DWORD k = std::min(id - kFirstTabId, pageCount - 1);
        if (tabs[k].item != nullptr) tabs[k].item->SetFocus(false);
    } else if (id >= first && id < first + kMaxThumbs) {
        if (subPage == nullptr || subPage->entryCount == 0) return;
        // The new sub-page may be shorter than the old one: a remembered thumbnail 11 becomes
        // thumbnail 4 when there are five entries.
        const DWORD k = std::min(id - first, subPage->entryCount - 1);
        if (thumbs[k].item != nullptr) thumbs[k].item->SetFocus(false);
    } else {
        items.SetFocus(id);
    }
}

// Ends a pause in input. Focus is restored while the memory is still locked, so the resulting
// notification plays no cursor sound in ItemProc; unlocking first would let it be heard.
void CTWork_AppendixCg::ReadyForInput() {
    rootItem->Enable(true);
    CgRestoreFocus(kFirstTabId);
    focusMemory.Unlock();
    CgSetState(5);
}

HRESULT CTWork_AppendixCg::StateInput(DWORD) {
    if (g_Input.IsPush(0x102) != 0) {
        rootItem->Enable(false);
        nextScreen = APPENDIX_SCREEN_BACK;
        PlayAppendixSound(2);
        return CgSetState(11);
    }
    if (g_Input.IsPush(0x400) != 0) {
        // The lock comes before the root item is switched off, so a focus loss caused by that does
        // not reset the look of the item in ItemProc.
        focusMemory.Lock();
        rootItem->Enable(false);
        PlayAppendixSound(1);
        if (currentSubPage > 0) {
            --currentSubPage;
            return CgSetState(7);
        }
        // Going back from the first sub-page enters the previous page at its last sub-page, and
        // page 0 wraps to the last page: from page 0 of three to page 2.
        currentPage = currentPage == 0 ? pageCount - 1 : currentPage - 1;
        const ApxCgPage* page = tabs[currentPage].page;
        currentSubPage = page != nullptr && page->subPageCount != 0 ? page->subPageCount - 1 : 0;
        return CgSetState(6);
    }
    if (g_Input.IsPush(0x800) != 0) {
        focusMemory.Lock();
        rootItem->Enable(false);
        PlayAppendixSound(1);
        // The number may equal subPageCount for a moment. In that case it is reset to 0 and the
        // next page is taken, with the last page wrapping to page 0.
        ++currentSubPage;
        if (currentSubPage < subPageCount) return CgSetState(7);
        currentSubPage = 0;
        currentPage = currentPage + 1 >= pageCount ? 0 : currentPage + 1;
        return CgSetState(6);
    }
    return S_OK;
}

HRESULT CTWork_AppendixCg::StateBuildPage(DWORD) {
    const HRESULT hr = CgBuildPage();
    if (FAILED(hr)) return hr;
    ReadyForInput();
    return S_OK;
}

HRESULT CTWork_AppendixCg::StateBuildSubPage(DWORD) {
    const HRESULT hr = CgBuildSubPage();
    if (FAILED(hr)) return hr;
    ReadyForInput();
    return S_OK;
}

// Lets one step pass between the choice of a thumbnail and the start of the viewer.
HRESULT CTWork_AppendixCg::StatePass8(DWORD) {
    return CgSetState(9);
}

HRESULT CTWork_AppendixCg::StateStartViewer(DWORD) {
    // The new layer has to exist before the viewer starts, because ViewerInit gives its root item
    // the control's current layer. StateWaitViewer pops it again.
    control->PushLayer();
    const HRESULT hr = AppendixCgViewerEntry(&viewerTask, task, this, selectedThumb);
    if (FAILED(hr)) return hr;
    return CgSetState(10);
}

HRESULT CTWork_AppendixCg::StateWaitViewer(DWORD) {
    // Polled until the viewer's task has ended. By then its StateLeave has rebuilt the thumbnails,
    // so the focus is restored by id onto the new items.
    if (IsTaskAlive(viewerTask)) return S_OK;
    control->PopLayer();
    ReadyForInput();
    return S_OK;
}

// The focus memory stays locked from here on, so that the items switched off while leaving
// neither lose their look nor sound the cursor.
HRESULT CTWork_AppendixCg::StateLeaveLocked(DWORD frameMs) {
    focusMemory.Lock();
    return StateLeave(frameMs);
}

// Only records the choice and sets a state. The items are rebuilt in a later step, so the item
// whose notification is being handled is not deleted under its own call.
void CTWork_AppendixCg::CgDecide(CItem* item) {
    const DWORD id = item->GetId();
    const DWORD first = FirstThumbId();
    if (id >= kFirstTabId && id < kFirstTabId + pageCount) {
        // Choosing the tab already shown only makes a sound; without this test it would throw the
        // user back to sub-page 0.
        if (id - kFirstTabId == currentPage) {
            PlayAppendixSound(0);
            return;
        }
        currentPage = id - kFirstTabId;
        currentSubPage = 0;
        focusMemory.Lock();
        rootItem->Enable(false);
        CgSetState(6);
        PlayAppendixSound(1);
    } else if (id >= first && id < first + kMaxThumbs) {
        const ApxCgThumb* thumb = item->GetUserPointer<ApxCgThumb>();
        if (thumb == nullptr || thumb->unlocked == 0) {
            PlayAppendixSound(0);
            return;
        }
        focusMemory.Lock();
        rootItem->Enable(false);
        PlayAppendixSound(1);
        selectedThumb = id - first;
        CgSetState(8);
    }
}

DWORD CTWork_AppendixCg::ItemProc(CItem* item, DWORD message, void* param) {
    DWORD result = 0;
    // The common items see each message first. A request they leave behind becomes a change of
    // screen (state 11) or of sub-page (state 7), carried out in a later step.
    if (items.OnItemNotify(item, message, param, &result)) {
        const LONG r = items.TakeRequest();
        if (CAppendixCommonItems::IsScreenRequest(r)) {
            nextScreen = CAppendixCommonItems::RequestToScreen(r);
            CgSetState(11);
        } else if (CAppendixCommonItems::IsSubRequest(r)) {
            currentSubPage = CAppendixCommonItems::RequestToSub(r);
            CgSetState(7);
        }
        return result;
    }
    if (message == DuVUR::UIM_NOTIFY && param != nullptr) {
        const auto* notify = static_cast<const DuVUR::SNotify*>(param);
        CItem* child = notify->item;
        if (child == nullptr) return 0;
        // Tabs and thumbnails share the leading {item, state} of their records.
        const DWORD id = child->GetId();
        DWORD* childState = nullptr;
        if (id >= kFirstTabId && id < kFirstTabId + pageCount) {
            childState = &child->GetUserPointer<ApxCgTab>()->state;
        } else if (id >= FirstThumbId() && id < FirstThumbId() + kMaxThumbs) {
            childState = &child->GetUserPointer<ApxCgThumb>()->state;
        }
        if (childState == nullptr) return 0;
        switch (notify->code) {
            case 1:
            case DuVUR::UIN_PRESS_LEFT:
                *childState = 0;
                break;
            case DuVUR::UIN_FOCUS_BY_MOUSE:
            case DuVUR::UIN_FOCUS_BY_KEY:
                // Remembered in the shared resources, where CgRestoreFocus reads it: after mouse
                // use the focus is not put back by itself.
                res->focusByMouse = notify->code == DuVUR::UIN_FOCUS_BY_MOUSE ? 1 : 0;
                *childState = 1;
                focusMemory.SetItemId(id);
                if (!focusMemory.IsLocked()) PlayAppendixSound(0);
                break;
            case DuVUR::UIN_PRESSED:
                *childState = 2;
                break;
            case DuVUR::UIN_FOCUS_LOST:
                focusMemory.Clear();
                // While locked, the item keeps its focused or pressed look, so a rebuild or a
                // leaving screen does not flicker to normal.
                if (!focusMemory.IsLocked()) *childState = 0;
                break;
            case DuVUR::UIN_CLICKED:
            case DuVUR::UIN_DECIDED:
                res->focusByMouse = notify->code == DuVUR::UIN_CLICKED ? 1 : 0;
                *childState = 1;
                CgDecide(child);
                break;
            default:
                break;
        }
        return 0;
    }
    // Focus that enters the screen from outside lands on the first tab.
    if (message == DuVUR::UIM_NAVIGATED_INTO && param != nullptr && tabs[0].item != nullptr)
        static_cast<DuVUR::SNavigatedInto*>(param)->target = tabs[0].item;
    return CItem::DefaultProc(item, message, param, nullptr);
}

// Draws in three batches after the background, because a batch uses one texture: tabs, then
// thumbnails, then frames and marks from the layout image again. The order keeps frames above the
// pictures and marks above the frames.
HRESULT CTWork_AppendixCg::Draw() {
    const CgLayout& layout = Layout();
    CVTexture* image = imageVideo[layout.image];
    HRESULT hr = DrawApxBackground(image, &kCgBackground);
    if (FAILED(hr)) return hr;

    BeginApxSprites(&sprite, image);
    for (DWORD k = 0; k < pageCount; ++k) {
        const ApxCgTab& tab = tabs[k];
        if (tab.item == nullptr || tab.cells == nullptr) continue;
        // The current page's tab shows the pressed cell whatever its own state, which is how the
        // user sees the active page.
        const DWORD s = k == currentPage ? 2 : tab.state;
        if (s < 4) AddApxCell(&sprite, tab.item, tab.cells[s], 255);
    }
    hr = FlushApxSprites(&sprite);
    if (FAILED(hr)) return hr;

    if (subPage != nullptr) {
        BeginApxSprites(&sprite, thumbTexture);
        for (DWORD i = 0; i < subPage->entryCount; ++i) {
            const ApxCgThumb& t = thumbs[i];
            // Locked thumbnails are left out here but still get their frame below, so they appear
            // as empty frames.
            if (t.item != nullptr && t.unlocked != 0)
                sprite.AddSprite(t.item->GetX(), t.item->GetY(), &t.src, 255);
        }
        hr = FlushApxSprites(&sprite);
        if (FAILED(hr)) return hr;
        BeginApxSprites(&sprite, image);
        for (DWORD i = 0; i < subPage->entryCount; ++i) {
            const ApxCgThumb& t = thumbs[i];
            if (t.item == nullptr) continue;
            const LONG x = t.item->GetX();
            const LONG y = t.item->GetY();
            sprite.AddSprite(x, y, &layout.frames[0], 255);
            // The state is also the index into frames. The focused or pressed frame is laid over
            // the normal one and does not replace it.
            if (t.state == 1 || t.state == 2) sprite.AddSprite(x, y, &layout.frames[t.state], 255);
            if (t.unlocked != 0 && t.isNew != 0)
                sprite.AddSprite(x + layout.newMark.x, y + layout.newMark.y, &kCgNewMark, 255);
        }
        hr = FlushApxSprites(&sprite);
        if (FAILED(hr)) return hr;
    }
    items.Draw();
    return S_OK;
}

// ---- task ----

HRESULT AppendixCgEntry(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res) {
    return CreateAppendixScreen<CTWork_AppendixCg, &CTWork_AppendixCg::CgInit>(
        slot, menuTask, res, "AppendixCg", &g_cgAlloc, "CTWork_AppendixCg");
}
