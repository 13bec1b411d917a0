// Temporary-motion modules: disturb an object for a while through its temporary-motion record
// (reset by the object every frame), never its stored state. The vibrate wanders position, scale
// and rotation around random points; the shake swings the position with a triangle or sine wave.
#pragma once

#include <cstdint>

#include "objects/module.h"

namespace AdvObject {

// Option bits of both: after the course, stop the object's task / remove the module.
constexpr DWORD TEMPMOTION_STOP_TASK = 0x10000000;
constexpr DWORD TEMPMOTION_REMOVE = 0x20000000;
constexpr DWORD VIBRATE_UNIFORM_SCALE = 0x1;
constexpr DWORD kShakeInfinity = 0xFFFFFFFF;

// Ranges in the order x, y (pixels), sx, sy (percent), ang (tenths of a degree).
struct VibrateParams {
    DWORD option;
    DWORD time;
    DWORD interval;
    DWORD speed;
    INT beginRange[5];
    INT endRange[5];
};

struct ShakeParams {
    DWORD option;
    DWORD mode;  // 0 triangle, 1 sine
    DWORD interval;
    INT rangeX;
    INT rangeY;
    DWORD time;   // period: each half is one swing
    DWORD cycle;  // swings in the course; kShakeInfinity never ends
    BYTE half;
};

class CModule_TempMotion_Vibrate final : public CModule {
public:
    static CModule* Creator(CModule* existing);

    DWORD GetParamSize() override { return 56; }
    HRESULT LoadParams(const BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT SaveParams(BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT Start() override;
    bool Describe(char* buffer, DWORD size) override;
    BYTE GetType() override { return 104; }
    const char* GetName() override { return "TempMotion-Vibrate"; }
    DWORD GetFlags() override { return 0; }
    DWORD GetDirtyRect(RECT*) override { return MODULE_DIRTY_NONE; }
    bool SetParams(const void* params, DWORD size) override;
    bool GetParams(void* params, DWORD size) override;
    bool Apply(CVTexture*, DWORD, const RECT*, const DirtyInfo*) override { return true; }
    bool Update(DWORD elapsedMs) override;
    bool IsWaiting() override { return course.elapsed < course.time; }

    VibrateParams params{};
    // The running course, set up by Start from the parameters.
    struct Course {
        bool set = false;
        DWORD time = 0, interval = 0, speed = 0;
        INT begin[5] = {}, end[5] = {};
        DWORD elapsed = 0;
        DWORD tickTimer = 0;
        DWORD phase = 0;        // 16.16, 0..0xFFFF
        DWORD pointIndex = 0;   // 0..7
        int64_t range[5] = {};  // 16.16
        INT position[9][2] = {};
        INT scale[9][2] = {};
        INT angle[9] = {};
    } course;

private:
    void NewPoints(bool carry);
};

class CModule_TempMotion_Shake final : public CModule {
public:
    static CModule* Creator(CModule* existing);

    DWORD GetParamSize() override { return 29; }
    HRESULT LoadParams(const BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT SaveParams(BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT Start() override;
    bool Describe(char* buffer, DWORD size) override;
    BYTE GetType() override { return 105; }
    const char* GetName() override { return "TempMotion-Shake"; }
    DWORD GetFlags() override { return 0; }
    DWORD GetDirtyRect(RECT*) override { return MODULE_DIRTY_NONE; }
    bool SetParams(const void* params, DWORD size) override;
    bool GetParams(void* params, DWORD size) override;
    bool Apply(CVTexture*, DWORD, const RECT*, const DirtyInfo*) override { return true; }
    bool Update(DWORD elapsedMs) override;
    bool IsWaiting() override { return course.swingCount < course.cycles; }

    ShakeParams params{};
    struct Course {
        bool set = false;
        INT outX = 0, outY = 0;
        DWORD swingCount = 0;
        DWORD swingTime = 0;
        DWORD mode = 0;
        DWORD cycles = 0;
        DWORD swingLength = 0;
        INT rangeX = 0, rangeY = 0;
        DWORD quarter = 0;
    } course;
};

// The swing length of a shake period: half of it, and at least 1 ms (a period below 2 ms is
// taken as 2).
inline DWORD ShakeSwingLength(DWORD time) {
    return (time < 2 ? 2 : time) / 2;
}

}  // namespace AdvObject
