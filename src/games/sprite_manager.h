// The sprites of a scene: one manager task keeps them by name, gives a sprite a clickable hit
// rectangle in the UI item tree (a click plays the sprite's voice), and writes and reads the
// whole set with the save data. A loaded set waits in the global-work table until the scene
// rebuilds it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/task_info.h"
#include "core/task_work.h"
#include "games/sprite_task.h"
#include "ui/ui_item.h"

class TWork_CSprite7734Mg final : public ITaskWork {
public:
    TWork_CSprite7734Mg() = default;
    ~TWork_CSprite7734Mg() override;
    const char* GetName() override { return "TWork_CSprite7734Mg"; }

    DuVUR::CItem* rootItem = nullptr;
    std::map<std::string, DuVUR::CItem*> hitItems;
    std::map<std::string, CTaskInfo*> sprites;
    ISprite7734VoiceChannel* voiceChannel = nullptr;
};

// One saved sprite.
struct SSprite7734Record {
    DWORD drawPriority = 0;
    char name[16] = {};
    char sequenceName[16] = {};
    float x = 0, y = 0, originX = 0, originY = 0, scaleX = 1, scaleY = 1, rotation = 0;
    WORD alpha = 255;
    DWORD voiceNumber = 0;
};

// The loaded set between reading a save and rebuilding the scene's sprites.
class CGW_Sprite7734Mg final : public IGlobalWork {
public:
    static constexpr DWORD kId = 6;
    const char* GetName() override { return "CGW_Sprite7734Mg"; }
    DWORD GetId() const override { return kId; }

    std::vector<SSprite7734Record> records;
};

// The manager task in slot under parent, with its root item in the UI tree; clicks' voices go to
// `voice` (null: silent). E_FAIL when the work or the item cannot be made.
HRESULT CreateSprite7734MgTask(CTaskInfo** slot, CTaskInfo* parent,
                               ISprite7734VoiceChannel* voice = nullptr);
TWork_CSprite7734Mg* GetSprite7734Mg(CTaskInfo* manager);

// A new sprite that loads and starts by itself. A name already registered ends the new task and
// gives 0x800700B7.
HRESULT AddSprite7734(CTaskInfo* manager, CTaskInfo** task, const char* name, CTaskInfo* parent,
                      DWORD drawPriority);
// The same, idle and undrawn until SetSprite7734DrawPriority.
HRESULT AddSprite7734Deferred(CTaskInfo* manager, CTaskInfo** task, const char* name,
                              CTaskInfo* parent);
// 0x80070490 for a name not registered.
HRESULT FindSprite7734(CTaskInfo* manager, CTaskInfo** task, const char* name);
// Ends the sprite and its hit item; TRUE when no sprite remains.
BOOL RemoveSprite7734(CTaskInfo* manager, const char* name);
// A clickable rectangle for the sprite playing voice `voiceNumber`; E_FAIL when it has one.
HRESULT CreateSprite7734Item(CTaskInfo* manager, CTaskInfo* sprite, LONG x, LONG y, LONG width,
                             LONG height, DWORD voiceNumber);

// The save's sprite section: u16 count; per sprite (in name order, each with its own CRC-16)
// u32 draw priority, u8-counted name and sequence name, seven floats, u16 alpha, u32 voice
// number; then the count's CRC-16. A null manager writes no sprite.
HRESULT SaveSprites7734(CTaskInfo* manager, HANDLE file);
// Reads the section into a CGW_Sprite7734Mg in the global-work table (none for no sprite).
// A record or count CRC that does not check, or a name above 15 bytes, gives 0x8007049C.
HRESULT LoadSprites7734(HANDLE file);
// Rebuilds the loaded set (when there is one) under a new manager in slot, then forgets it.
HRESULT RestoreSprites7734(CTaskInfo** slot, CTaskInfo* parent,
                           ISprite7734VoiceChannel* voice = nullptr);
// TRUE while a restored sprite that has a draw priority is still loading (its sheets arrived:
// it starts).
BOOL IsSprite7734RestorePending(CTaskInfo* manager);
