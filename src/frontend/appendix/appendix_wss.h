// The appendix voice export screen: a tab per character of the running title, the fourteen system
// voice lines of the chosen character in a two-column grid, and four commands: play, stop, set
// the line as the sound of a Windows event, save it into a folder.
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
#include "sound/ogg_sound.h"
#include "ui/ui_item.h"

// One voice slot of the grid: the line it plays, the sound event it can be set as (-1 none) and
// its label in the screen's image.
struct WssVoiceSlot {
    DWORD voice;
    LONG schemeEvent;
    LONG labelX, labelY;
    LONG srcX, srcY, width, height;
    DWORD reserved;
};
constexpr DWORD kWssVoiceSlots = 14;
extern const WssVoiceSlot kWssVoiceSlotTable[kWssVoiceSlots];

// A command: its place and its cells by state (0 normal, 1 focused, 2 pressed, 3 disabled).
struct WssCommandDesc {
    LONG x, y, width, height;
    ApxButtonCells cells;
};
extern const WssCommandDesc kWssCommandTable[4];

// The character tabs' cells: three for the adventure title (0..2), six for the quiz (3..8).
constexpr DWORD kWssTabTables = 9;
extern const ApxButtonCells kWssTabCells[kWssTabTables];

struct WssCharacterEntry {
    DuVUR::CItem* item = nullptr;
    DWORD state = 0;
    DWORD character = 0;  // index into the title's characters
    const ApxSpritePart* cells = nullptr;
};
struct WssVoiceEntry {
    DuVUR::CItem* item = nullptr;
    DWORD state = 0;
};
struct WssCommandEntry {
    DuVUR::CItem* item = nullptr;
    DWORD state = 0;
    const ApxSpritePart* cells = nullptr;
    BYTE disabled = 0;
};

// The dialogs the screen opens. Tests may answer them in place of the dialog tasks: the hook
// gets what the dialog would show and answers as the open call would (S_OK shown, 1 not shown).
struct WssDialogRequest {
    bool query;  // the yes/no question; else the one-button message
    const char* text;
    const char* yes;
    const char* no;
    DWORD style;
    DWORD confirmKind;
    int* answer;  // the question's answer (1 yes)
    BYTE* byMouse;
};
using WssDialogHook = HRESULT (*)(const WssDialogRequest& request);
void SetWssDialogHook(WssDialogHook hook);

class CTWork_AppendixWss : public ITaskWork, public CAppendixScreenStates<CTWork_AppendixWss> {
public:
    static constexpr DWORD kStateCount = 16;
    static constexpr DWORD kMaxCharacters = 6;
    static constexpr WORD kFirstCommandId = 7;
    static constexpr WORD kPlayId = 7;
    static constexpr WORD kStopId = 8;
    static constexpr WORD kSetId = 9;
    static constexpr WORD kSaveId = 10;
    static constexpr WORD kFirstCharacterId = 11;

    CTWork_AppendixWss() = default;
    ~CTWork_AppendixWss() override;
    const char* GetName() override { return "CTWork_AppendixWss"; }

    HRESULT WssInit(CTaskInfo* owner, CAppendixCommonRes* common);
    HRESULT WssSetState(DWORD n);
    HRESULT WssRunState(DWORD frameMs);
    bool WssSelectVoice(DWORD slot);
    void WssPlayVoice();
    void WssStopVoice();
    bool WssIsVoicePlaying();
    HRESULT WssBuildVoices();
    void WssDeleteVoices();
    void WssRestoreFocus(WORD defaultId);
    void WssDecide(DuVUR::CItem* item);
    DWORD WssItemProc(DuVUR::CItem* item, DWORD message, void* param);
    DWORD ItemProc(DuVUR::CItem* item, DWORD message, void* param) {
        return WssItemProc(item, message, param);
    }
    HRESULT WssDrawAll();

    // Item ids of the running title.
    static DWORD CharacterCountOfTitle();
    static WORD WssCharacterIdEnd();
    static WORD WssLastCharacterId() { return static_cast<WORD>(WssCharacterIdEnd() - 1); }
    static WORD WssFirstVoiceId() { return WssCharacterIdEnd(); }
    static WORD WssVoiceIdEnd() { return static_cast<WORD>(WssFirstVoiceId() + kWssVoiceSlots); }
    // The voice pack entry the play command plays now.
    DWORD VoicePackEntry() const;

    CTaskInfo* task = nullptr;
    CAppendixCommonRes* res = nullptr;
    CAppendixCommonItems items;
    DuVUR::CControl* control = nullptr;
    DuVUR::CItem* rootItem = nullptr;
    DWORD nextScreen = APPENDIX_SCREEN_BACK;
    DWORD state = 0;
    CSTexture systemTextures[2];
    CVTexture* videoTextures[2] = {nullptr, nullptr};
    CGsSprite sprite;
    WssCharacterEntry characters[kMaxCharacters];
    DWORD characterCount = 0;
    DWORD selectedCharacter = 0;
    WssVoiceEntry voices[kWssVoiceSlots];
    WssCommandEntry commands[4];
    DWORD selectedVoice = 0;
    int answer = 0;
    COV player;
    DuVUR::CItemFocus focusMemory;

private:
    friend class CAppendixScreenStates<CTWork_AppendixWss>;

    HRESULT WssLoadTextures();
    HRESULT WssCreateCharacters();
    HRESULT WssCreateCommands();
    CVTexture* TitleTexture() const;
    void ReadyForInput();
    HRESULT WssDrawBackground();
    HRESULT WssDrawCharacters();
    HRESULT WssDrawVoices();
    HRESULT WssDrawCommands();

    HRESULT WssStateSelect(DWORD);
    HRESULT WssStateChangeCharacter(DWORD);
    HRESULT WssStateBeginSet(DWORD);
    HRESULT WssStateConfirm(DWORD);
    HRESULT WssStateSetSound(DWORD);
    HRESULT WssStateSetDone(DWORD);
    HRESULT WssStateBeginSave(DWORD);
    HRESULT WssStateSave(DWORD);
    HRESULT WssStateSaveDone(DWORD);

    using StateFn = HRESULT (CTWork_AppendixWss::*)(DWORD);
    static const StateFn kStates[kStateCount];
};

// Creates the screen's task in slot under the appendix menu task (screen number 3 of the
// common buttons). E_FAIL, after a box, when the title has no selectable character.
HRESULT AppendixWssEntry(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res);
