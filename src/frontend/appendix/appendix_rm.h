// The appendix recollection: the replay scenes of the running title as a grid of cells with
// thumbnails and "new" marks, the focused scene's title below the grid, and a replay of a decided
// scene through the adventure task under the screen.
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
#include "text/text_field.h"
#include "text/text_field_char_render.h"
#include "ui/ui_item.h"

struct RmSceneRecord {
    DWORD index;  // the scene's number in the recollection flags of the global save
    const char* scenarioFile;
    const char* label;
    const char* title;
};
struct RmSceneList {
    DWORD count;
    const RmSceneRecord* records;
};
struct RmSceneSet {
    const RmSceneList* list;
};
// The running title's scenes for page 0; other pages: an error and null.
const RmSceneSet* GetRmSceneSet(DWORD page);

struct RmSceneEntry {
    DuVUR::CItem* item = nullptr;
    DWORD state = 0;  // 0 normal, 1 focused, 2 pressed
    BYTE isNew = 0;
    BYTE unlocked = 0;
    RECT src{};
    const RmSceneRecord* record = nullptr;
};

class CTWork_AppendixRm : public ITaskWork, public CAppendixScreenStates<CTWork_AppendixRm> {
public:
    static constexpr DWORD kStateCount = 11;
    static constexpr DWORD kMaxScenes = 6;
    static constexpr DWORD kFirstSceneId = 7;

    ~CTWork_AppendixRm() override;
    const char* GetName() override { return "CTWork_AppendixRm"; }

    HRESULT RmInit(CTaskInfo* owner, CAppendixCommonRes* common);
    HRESULT RmSetState(DWORD n);
    HRESULT RmRunState(DWORD frameMs);
    HRESULT RmBuildScenes(const RmSceneSet* set);
    HRESULT RmRefreshScenes();
    HRESULT RmSetTitle(const char* text);
    HRESULT RmDrawAll();
    DWORD ItemProc(DuVUR::CItem* item, DWORD message, void* param);
    TaskMsgResult OnMessage(UINT message, TaskMsgParam param);

    CTaskInfo* task = nullptr;
    CTaskInfo* replayTask = nullptr;
    CTaskInfo* fadeTask = nullptr;
    CAppendixCommonRes* res = nullptr;
    CAppendixCommonItems items;
    DuVUR::CControl* control = nullptr;
    DuVUR::CItem* rootItem = nullptr;
    DWORD nextScreen = APPENDIX_SCREEN_BACK;
    DWORD state = 0;
    CSTexture systemTextures[2];
    CVTexture* videoTextures[2] = {nullptr, nullptr};
    RmSceneEntry scenes[kMaxScenes];
    const RmSceneList* sceneList = nullptr;
    const RmSceneRecord* selectedScene = nullptr;
    CTextFieldCharTextureBuffer glyphBuffer;
    CTextField titleField;
    const char* pendingTitle = nullptr;
    BYTE titleDirty = 0;
    CGsSprite sprite;

private:
    friend class CAppendixScreenStates<CTWork_AppendixRm>;

    HRESULT RmLoadTextures();
    HRESULT RmDrawBackground();
    HRESULT RmDrawScenes();
    void RmFocusScene(DuVUR::CItem* item);
    void RmDecideScene(DuVUR::CItem* item);
    RmSceneEntry* EntryOf(DuVUR::CItem* item);
    void StartFade(bool fromColour);

    HRESULT RmStateWaitOpen(DWORD);
    HRESULT RmStateActivate(DWORD);
    HRESULT RmStateSelect(DWORD);
    HRESULT RmStateFadeOut(DWORD);
    HRESULT RmStateStartReplay(DWORD);
    HRESULT RmStateReplaying(DWORD);
    HRESULT RmStateReplayEnded(DWORD);
    HRESULT RmStateFadeIn(DWORD);

    using StateFn = HRESULT (CTWork_AppendixRm::*)(DWORD);
    static const StateFn kStates[kStateCount];
};

TaskMsgResult RmMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param);
HRESULT AppendixRmEntry(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res);
