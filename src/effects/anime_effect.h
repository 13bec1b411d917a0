// The looping overlay: twelve full-screen pictures from "am.bin" shown one after the other at a
// fixed interval over the scene, translucent, faded in and out on time. Its definition number
// and fade-in time are kept in slot saves and restored from there.
#pragma once

#include <memory>

#include "core/task_info.h"
#include "core/task_work.h"
#include "graphics/kit_texture_loader.h"
#include "platform/kernel/win_types.h"

constexpr char kAnimeArchive[] = "am.bin";

// What a slot save keeps of the overlay.
struct TValues_SEffectAnime {
    INT animNo = -1;     // definition 1 or 2
    DWORD fadeInMs = 0;  // fade-in time of the start
};

constexpr DWORD kAnimeRecordSize = 8;  // animNo, fadeInMs; the CRC-16 follows

struct AnimeDef {
    const char* const* files;  // members of "am.bin", in frame order
    DWORD fileCount;
    DWORD frameCount;
    DWORD alpha;     // target alpha (low byte)
    DWORD interval;  // ms a picture
};
constexpr DWORD kAnimeDefCount = 2;
extern const AnimeDef AnimeDefs[kAnimeDefCount];

// An alpha that runs on game time from 0 to its target (fade-in) or from the target to 0
// (fade-out). A fade begins on the first Tick after Start and moves from the next one.
class AlphaFader {
public:
    enum State { kIdle, kBegin, kFadeIn, kFadeOut, kDone };

    void SetTarget(BYTE t) {
        target = t;
        value = 0;
    }
    // A duration of 0 counts as 1 ms.
    void Start(DWORD ms, bool fadeIn);
    void Tick(DWORD now);
    bool IsDone() const { return state == kDone; }
    BYTE GetValue() const { return value; }

    State state = kIdle;
    State curve = kIdle;
    DWORD startTime = 0;
    DWORD duration = 1;
    BYTE target = 0;
    BYTE value = 0;
};

class TWork_CEffectAnime : public ITaskWork, public TValues_SEffectAnime {
public:
    const char* GetName() override { return "TWork_CEffectAnime"; }
    // Definition animNo (1 or 2) in use, waiting, first picture, fader at 0 towards the
    // definition's alpha; another number: E_INVALIDARG, reported.
    HRESULT SetupAnime(DWORD animNo);
    // One frame of the running overlay at game time now: the fader, and the pictures advanced
    // by every whole interval since frameBase.
    void Run(DWORD now);
    void Draw(IDirect3DDevice9* device) const;

    const AnimeDef* anime = nullptr;
    DWORD frameBase = 0;
    std::unique_ptr<STextureLoadEntry*[]> textures;  // the entries belong to the loader
    CVarcMulTextureLoader loader;
    DWORD startRequest = 0;
    INT frame = 0;
    AlphaFader fader;
};

// The parked values between loading a slot save and restoring the overlay.
class CGW_EffectAnime : public IGlobalWork {
public:
    static constexpr DWORD kId = 5;
    const char* GetName() override { return "CGW_EffectAnime"; }
    DWORD GetId() const override { return kId; }

    TValues_SEffectAnime values;
};

// Task functions of the adventure's effect commands.
HRESULT CreateAnimeEffect(CTaskInfo** slot, CTaskInfo* scriptTask, DWORD animNo);
void StartAnimeEffect(CTaskInfo* task, DWORD fadeInMs);
void StartRestoredAnimeEffect(CTaskInfo* task);
void FadeOutAnimeEffect(CTaskInfo* task, DWORD ms);
bool IsAnimeEffectFaded(CTaskInfo* task);
// True while the pictures are in and the overlay waits for its start.
bool IsAnimeEffectWaiting(CTaskInfo* task);

// The record in slot saves: 8 bytes little-endian and their CRC-16 high byte first.
HRESULT SaveAnimeEffect(CTaskInfo* task, HANDLE file);
// Parks the record (id 5) in GlobalWorkTable; one already parked is kept (E_OUTOFMEMORY), a
// record whose CRC fails is refused (0x8007049C) and nothing is parked.
HRESULT LoadAnimeEffect(HANDLE file);
// Creates the overlay from the parked record and removes it; E_FAIL without one.
HRESULT RestoreAnimeEffect(CTaskInfo** slot, CTaskInfo* scriptTask);
