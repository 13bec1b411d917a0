// The appendix CG gallery: page tabs on the left, up to sixteen thumbnails of the current
// sub-page, "new" marks on pictures not looked at yet, and the viewer over the gallery for an
// unlocked thumbnail.
//
// Nothing in the programs starts it yet: no menu opens the appendix screens, so only their tests
// reach it.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "frontend/appendix/appendix_common.h"
#include "frontend/appendix/appendix_screen.h"
#include "graphics/draw_sprite.h"
#include "graphics/texture.h"
#include "ui/ui_item.h"

// One thumbnail's pictures: kinds 1 and 2 take two CG numbers per variation, the others one;
// the list ends at the first 0 or after twenty numbers.
struct ApxCgEntry {
    DWORD kind;
    DWORD cgIds[20];
};
struct ApxCgSubPage {
    DWORD thumbImage;  // image of "ApxCgThumb.4ag" with this sub-page's thumbnails
    DWORD entryCount;  // 1..16
    const ApxCgEntry* entries;
};
struct ApxCgPage {
    DWORD subPageCount;
    const ApxCgSubPage* subPages;
};

// Where the gallery takes its pages from. The default has no pages: E_NOTIMPL and null.
using ApxCgPageProvider = HRESULT (*)(DWORD page, const ApxCgPage** out);
void SetApxCgPageProvider(ApxCgPageProvider provider);  // null: the default
HRESULT GetApxCgPage(DWORD page, const ApxCgPage** out);

// Variations of an entry and their state in the global save.
DWORD ApxCgIdsPerVariation(const ApxCgEntry& entry);
DWORD ApxCgVariationCount(const ApxCgEntry& entry);
bool ApxCgVariationUnlocked(const ApxCgEntry& entry, DWORD variation);
bool ApxCgVariationNew(const ApxCgEntry& entry, DWORD variation);
void ApxCgMarkViewed(const ApxCgEntry& entry, DWORD variation);

struct ApxCgTab {
    DuVUR::CItem* item = nullptr;
    DWORD state = 0;
    DWORD pageIndex = 0;
    const ApxCgPage* page = nullptr;
    const ApxSpritePart* cells = nullptr;
};
struct ApxCgThumb {
    DuVUR::CItem* item = nullptr;
    DWORD state = 0;
    BYTE unlocked = 0;
    BYTE isNew = 0;
    RECT src{};
};

class CTWork_AppendixCg : public ITaskWork, public CAppendixScreenStates<CTWork_AppendixCg> {
public:
    static constexpr DWORD kStateCount = 13;
    static constexpr DWORD kMaxTabs = 6;
    static constexpr DWORD kMaxThumbs = 16;
    static constexpr DWORD kFirstTabId = 7;

    ~CTWork_AppendixCg() override;
    const char* GetName() override { return "CTWork_AppendixCg"; }

    HRESULT CgInit(CTaskInfo* owner, CAppendixCommonRes* common);
    HRESULT CgSetState(DWORD n);
    HRESULT RunState(DWORD frameMs);
    HRESULT Draw();
    DWORD ItemProc(DuVUR::CItem* item, DWORD message, void* param);

    // For the viewer.
    const ApxCgSubPage* GetSubPage() const { return subPage; }
    CVTexture* GetTexture(DWORD i) const;
    HRESULT RebuildSubPage() { return CgBuildSubPage(); }

    // Layout of the running title.
    DWORD TabCount() const;
    DWORD FirstThumbId() const { return kFirstTabId + TabCount(); }

    CTaskInfo* task = nullptr;
    CTaskInfo* viewerTask = nullptr;
    CAppendixCommonRes* res = nullptr;
    CAppendixCommonItems items;
    DuVUR::CControl* control = nullptr;
    DuVUR::CItem* rootItem = nullptr;
    DWORD nextScreen = APPENDIX_SCREEN_BACK;
    DWORD state = 0;
    CSTexture imageSystem[3];
    CVTexture* imageVideo[3] = {nullptr, nullptr, nullptr};
    CSTexture thumbSystem;
    CVTexture* thumbTexture = nullptr;
    CGsSprite sprite;
    ApxCgTab tabs[kMaxTabs];
    ApxCgThumb thumbs[kMaxThumbs];
    DWORD pageCount = 0;
    DWORD currentPage = 0;
    const ApxCgPage* pageData = nullptr;
    DWORD subPageCount = 0;
    DWORD currentSubPage = 0;
    const ApxCgSubPage* subPage = nullptr;
    DWORD selectedThumb = 0;
    DuVUR::CItemFocus focusMemory;

private:
    friend class CAppendixScreenStates<CTWork_AppendixCg>;

    HRESULT CgLoadTextures();
    HRESULT CgBuildPageTabs();
    HRESULT CgBuildPage();
    HRESULT CgBuildSubPage();
    void DeleteThumbItems();
    void CgRestoreFocus(DWORD id);
    void ReadyForInput();
    void CgDecide(DuVUR::CItem* item);
    const ApxCgEntry* EntryOf(DWORD thumb) const;

    HRESULT StateInput(DWORD);
    HRESULT StateBuildPage(DWORD);
    HRESULT StateBuildSubPage(DWORD);
    HRESULT StatePass8(DWORD);
    HRESULT StateStartViewer(DWORD);
    HRESULT StateWaitViewer(DWORD);
    HRESULT StateLeaveLocked(DWORD);

    using StateFn = HRESULT (CTWork_AppendixCg::*)(DWORD);
    static const StateFn kStates[kStateCount];
};

HRESULT AppendixCgEntry(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res);

// The CG viewer over the gallery, started in viewerTask under the gallery task for the
// gallery's thumbnail `thumbIndex`.
HRESULT AppendixCgViewerEntry(CTaskInfo** slot, CTaskInfo* galleryTask, CTWork_AppendixCg* gallery,
                              DWORD thumbIndex);
