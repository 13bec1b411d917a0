// The screen blur: everything drawn so far in the frame is softened by drawing shifted, faded
// copies of it over itself, first along x and then along y. CSmooth is the blur any screen may
// own; CTaskWork_Smooth blurs every frame until its owner ends it and keeps the three parameters
// that the "SMTH" chunk saves. Nothing is drawn while heavy screen effects are switched off.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "graphics/draw_sprite.h"
#include "platform/kernel/win_types.h"

class IRFile;
class IRWFile;

class CSmooth {
public:
    CSmooth() = default;
    virtual ~CSmooth();
    CSmooth(const CSmooth&) = delete;
    CSmooth& operator=(const CSmooth&) = delete;

    // strength: copies on each side per axis, 1..10.
    HRESULT Create(DWORD strength);
    void Release();
    HRESULT Draw(DWORD step, WORD alpha);

    DWORD GetStrength() const { return strength_; }
    const CGsSprite& GetSprite() const { return sprite_; }

private:
    HRESULT Pass(int dx, int dy, WORD alpha);

    DWORD strength_ = 0;
    CGsSprite sprite_;
};

// Parameters: strength (1..10), step (pixels between copies; 0 = no blur), alpha (0..255;
// 0 = no blur).
enum SmoothWord : DWORD {
    SMOOTH_STRENGTH = 0,
    SMOOTH_STEP = 1,
    SMOOTH_ALPHA = 2,
    SMOOTH_WORDS = 3
};

class CTaskWork_Smooth : public ITaskWork {
public:
    const char* GetName() override { return "CTaskWork_Smooth"; }

    HRESULT Init(CTaskInfo* task, DWORD strength, DWORD step, DWORD alpha);

    CTaskInfo* task = nullptr;
    CSmooth smooth;
    DWORD step = 0;
    DWORD alpha = 0;
};

HRESULT CreateSmoothTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                         DWORD drawPriority, const DWORD params[SMOOTH_WORDS]);
// The "SMTH" chunk, 18 bytes.
HRESULT SaveSmoothParams(IRWFile* file, const DWORD params[SMOOTH_WORDS]);
HRESULT LoadSmoothParams(IRFile* file, DWORD params[SMOOTH_WORDS]);
