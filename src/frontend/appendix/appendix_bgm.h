// The appendix music room: the background music tracks on three pages of title plates; deciding
// a plate fades out what plays and starts the track in a loop.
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

struct BgmTrackPage {
    DWORD count;  // at most 14
    DWORD tracks[14];
};
constexpr DWORD kBgmPageCount = 3;
extern const BgmTrackPage kBgmTrackPages[kBgmPageCount];

struct BgmTrackEntry {
    DuVUR::CItem* item = nullptr;
    DWORD state = 0;  // 0 normal, 1 focused, 2 pressed
    DWORD track = 0;
    RECT src{};
};

class CTWork_AppendixBgm : public ITaskWork, public CAppendixScreenStates<CTWork_AppendixBgm> {
public:
    static constexpr DWORD kStateCount = 10;
    static constexpr DWORD kMaxTracks = 14;
    static constexpr DWORD kFirstTrackId = 7;

    ~CTWork_AppendixBgm() override;
    const char* GetName() override { return "CTWork_AppendixBgm"; }

    HRESULT BgmInit(CTaskInfo* owner, CAppendixCommonRes* common);
    HRESULT BgmSetState(DWORD n);
    HRESULT BgmRunState(DWORD frameMs);
    HRESULT BgmDrawAll();
    DWORD ItemProc(DuVUR::CItem* item, DWORD message, void* param);

    CTaskInfo* task = nullptr;
    CAppendixCommonRes* res = nullptr;
    CAppendixCommonItems items;
    DuVUR::CControl* control = nullptr;
    DuVUR::CItem* rootItem = nullptr;
    DWORD nextScreen = APPENDIX_SCREEN_BACK;
    DWORD state = 0;
    CSTexture systemTexture;
    CVTexture* videoTexture = nullptr;
    DWORD page = 0;
    BgmTrackEntry tracks[kMaxTracks];
    DWORD trackCount = 0;
    CGsSprite sprite;
    DWORD selectedTrack = 0;
    DuVUR::CItemFocus focusMemory;

private:
    friend class CAppendixScreenStates<CTWork_AppendixBgm>;

    HRESULT BgmLoadTextures();
    HRESULT BgmBuildPage();
    void BgmDeleteTracks();
    void BgmRestoreFocus(WORD id);
    void BgmDecideTrack(DuVUR::CItem* item);
    void ReadyForInput();

    HRESULT StateSelect(DWORD);
    HRESULT StateStartTrack(DWORD);
    HRESULT StateChangePage(DWORD);

    using StateFn = HRESULT (CTWork_AppendixBgm::*)(DWORD);
    static const StateFn kStates[kStateCount];
};

HRESULT AppendixBgmEntry(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res);
