// The key-frame motion module (type 103): animates its object along a table of key frames.
// Channels (pattern, origin offset, position, scale, rotation, opacity) are switched on by
// option bits, and each segment is interpolated with the modes of the frame it runs to.
#pragma once

#include <cstdint>

#include "objects/key_frame.h"
#include "objects/module.h"

namespace AdvObject {

// Options.
constexpr DWORD KFM_LOOP_MASK = 0x3;
constexpr DWORD KFM_PATTERN = 0x10;
constexpr DWORD KFM_ORIGIN_OFFSET = 0x20;
constexpr DWORD KFM_POSITION = 0x40;
constexpr DWORD KFM_SCALE = 0x80;
constexpr DWORD KFM_ROTATION = 0x100;
constexpr DWORD KFM_OPACITY = 0x200;
constexpr DWORD KFM_STARTED = 0x1000;  // frame 0 and the base values hold the captured start
constexpr DWORD KFM_RELATIVE = 0x2000;

constexpr DWORD kMaxMotionKeyFrames = 30000;

// Key-frame modes: 0 hold, 1 step at the half, 2 linear, 3 spline.
struct KeyFrame {
    LONG time;  // absolute ms from the motion's start
    BYTE pattern;
    BYTE originOffsetMode;
    BYTE positionMode;
    BYTE scaleMode;
    BYTE rotationMode;
    BYTE opacityMode;
    SHORT opacity;
    INT originOffsetX, originOffsetY;
    INT x, y;
    INT scaleX, scaleY;
    INT rotation;
};

struct KeyFrameMotionParams {
    WORD frameCount;
    DWORD options;
    INT baseOriginOffsetX, baseOriginOffsetY;
    INT baseX, baseY;
    INT baseScaleX, baseScaleY;
    INT baseRotation;
    SHORT baseOpacity;
    KeyFrame* frames;
};

// The interpolator the module installs in its sequencer.
bool KeyFrameMotionInterpolate(void* out, const WindowEntry window[4], LONG t, DWORD size);

class CModule_Animation_KeyFrameMotion final : public CModule {
public:
    static CModule* Creator(CModule* existing);
    CModule_Animation_KeyFrameMotion() = default;
    ~CModule_Animation_KeyFrameMotion() override;

    DWORD GetParamSize() override;
    HRESULT LoadParams(const BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT SaveParams(BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT Start() override;
    bool Describe(char* buffer, DWORD size) override;
    BYTE GetType() override { return 103; }
    const char* GetName() override { return "Animation-KeyFrameMotion"; }
    DWORD GetFlags() override { return MODULE_COUNTED; }
    DWORD GetDirtyRect(RECT*) override { return MODULE_DIRTY_NONE; }
    bool SetParams(const void* params, DWORD size) override;
    bool GetParams(void* params, DWORD size) override;
    bool Apply(CVTexture*, DWORD, const RECT*, const DirtyInfo*) override { return true; }
    bool Update(DWORD elapsedMs) override;
    bool IsWaiting() override { return !sequencer.IsFinished(); }
    bool Finish() override;

    bool SetKeyFrameParams(const KeyFrameMotionParams* block);
    // Size of one key frame in the saved form for the given options.
    static DWORD PackedFrameSize(DWORD options);

    KeyFrameMotionParams params{};
    CKeyFrameSequence sequence;
    CKeyFrameSequencer sequencer;

private:
    bool ApplyValue();
    void FreeFrames();
};

}  // namespace AdvObject
