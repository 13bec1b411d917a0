// One animated sprite of a scene: a task that loads its sequence and sheets, walks the sequence's
// timeline on the frame clock and draws the current cell group. A sprite made without a draw
// priority waits idle (and undrawn) until it is given one.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "games/sprite_sequence.h"
#include "games/sprite_sequence_draw.h"
#include "games/sprite_voice.h"
#include "graphics/kit_texture_loader.h"

class TWork_CSprite7734 final : public ITaskWork {
public:
    static constexpr DWORD kNameSize = 16;  // 15 characters and the NUL

    TWork_CSprite7734() = default;
    ~TWork_CSprite7734() override;
    const char* GetName() override { return "TWork_CSprite7734"; }

    // The sheets queued for loading (image N first, as the loader is told).
    HRESULT QueueSheets();
    // Takes the loaded sheets; E_FAIL (reported) for a missing one or an image count outside 1..5.
    HRESULT TakeSheets();
    bool SheetsTaken() const { return sheetsTaken_; }

    DWORD drawPriority = 0;
    char name[kNameSize] = {};
    char sequenceName[kNameSize] = {};
    SSprite7734Placement at;
    SHORT alpha = 255;
    CSprite7734Voice voice;
    CSequence7734 sequence;
    CSequenceCursor cursor;
    CTaskInfo* manager = nullptr;
    CTaskInfo* task = nullptr;
    // Where the click's voice plays (the manager's channel; none: silent).
    ISprite7734VoiceChannel* voiceChannel = nullptr;
    CVarcMulTextureLoader loader;
    CVTexture* sheets[kSeqMaxImages] = {};
    bool sheetsQueued = false;

private:
    bool sheetsTaken_ = false;
};

// The sprite work of a task (null for another task).
TWork_CSprite7734* GetSprite7734(CTaskInfo* task);

// Creates a sprite task under parent: with a draw priority it loads and starts by itself; with
// `deferred` it stays idle and undrawn until SetSprite7734DrawPriority.
HRESULT CreateSprite7734Task(CTaskInfo** slot, CTaskInfo* manager, const char* name,
                             CTaskInfo* parent, DWORD drawPriority, bool deferred);

// Loads "<name>.Sprite7734.cd3" from "kq7734.bin" and keeps the name; the load's failure.
HRESULT LoadSprite7734Sequence(CTaskInfo* sprite, const char* name);
// The same, then the sheets are queued.
HRESULT LoadSprite7734SequenceAndSheets(CTaskInfo* sprite, const char* name);
void SetSprite7734Position(CTaskInfo* sprite, INT x, INT y);
void SetSprite7734Scale(CTaskInfo* sprite, INT xPercent, INT yPercent);
void SetSprite7734Alpha(CTaskInfo* sprite, WORD alpha);
// TRUE (try again) while the sheets are still loading; else the priority is set and the sprite
// starts on its next frame.
BOOL SetSprite7734DrawPriority(CTaskInfo* sprite, DWORD priority);
// A deferred sprite whose sheets are in starts (the restore's wait); true while it still loads.
bool StartDeferredSprite7734(CTaskInfo* sprite);
