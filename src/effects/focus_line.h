// Focus lines: thin bright wedges that shoot in from outside the screen toward a focus point,
// grow, fade and are replaced many times a second, optionally over a zoom blur of the screen
// about the focus point. CFocusLine spawns, ages and draws the lines; CTWork_FocusLine runs one
// generator as a task, for a given time or until it is told to stop.
#pragma once

#include <vector>

#include "core/task_info.h"
#include "core/task_work.h"
#include "effects/effect_base.h"
#include "graphics/draw_sprite.h"
#include "platform/kernel/win_types.h"

class IRFile;
class IRWFile;

constexpr DWORD FOCUS_BLUR = 0x1;
constexpr DWORD FOCUS_FLICKER = 0x2;

struct FocusLineParams {
    DWORD flags = 0;
    POINT centre{0, 0};
    DWORD spawnInterval = 0;
    DWORD linesPerSpawn = 0;
    DWORD lifetime = 0;
    float lengthMin = 0;
    float lengthMax = 0;
    INT widthMin = 0;
    INT widthMax = 0;
    BYTE alpha = 0;
    DWORD colour = 0;
    BYTE blurAlpha = 0;
};

constexpr DWORD kFocusRecordSize = 52;  // tag, 13 fields, CRC-16

class CFocusLine {
public:
    struct Line {
        float lengthFactor = 0;
        float width = 0;
        float angle = 0;
        float startX = 0, startY = 0;
        float toTipX = 0, toTipY = 0;
        float sideX = 0, sideY = 0;
        float otherSideX = 0, otherSideY = 0;
        DWORD age = 0;
        BYTE red = 0, green = 0, blue = 0;
        float t = 0;
        BYTE dead = 0;
    };

    CFocusLine() = default;
    virtual ~CFocusLine() = default;
    CFocusLine(const CFocusLine&) = delete;
    CFocusLine& operator=(const CFocusLine&) = delete;

    void SetFlags(DWORD f) { flags = f; }
    HRESULT SetCentre(const POINT* centre);
    HRESULT SetRect(const RECT* rect);
    HRESULT SetSpawnInterval(DWORD ms);
    HRESULT SetLinesPerSpawn(DWORD n);
    HRESULT SetLifetime(DWORD ms);
    void SetLength(float min, float max);
    void SetWidth(INT min, INT max);
    void SetAlpha(BYTE a) { alpha = a; }
    void SetBlurAlpha(BYTE a) { blurAlpha = a; }
    void SetColour(DWORD c);
    HRESULT SetCapacity(DWORD n);
    void SetSpawning(bool on);
    bool IsSpawning() const { return spawning != 0; }
    DWORD GetLineCount() const { return static_cast<DWORD>(lines.size()); }

    HRESULT Update(DWORD dt);
    HRESULT Draw();

    // A line's growth s and opacity at life fraction t for the generator's alpha.
    static void LineShape(float t, BYTE alpha, float* s, DWORD* a);
    // The alpha of blur copy n (0..5) for blurAlpha.
    static DWORD BlurCopyAlpha(DWORD blurAlpha, int n);
    // The scale of blur copy n (0..5) for the step.
    static float BlurCopyScale(float step, int n);
    // The six vertices of line i as last built by Draw.
    const ColourVertex* GetLineVertices(size_t i) const { return &vertices[6 * i]; }

    DWORD flags = 0;
    float rectLeft = 0, rectTop = 0, rectRight = 1024, rectBottom = 576;
    float centreX = 0, centreY = 0;
    DWORD spawnInterval = 1;
    DWORD linesPerSpawn = 1;
    DWORD capacity = 0;
    BYTE alpha = 255;
    BYTE red = 255, green = 255, blue = 255;
    INT lengthMin = 0;
    INT lengthRange = 1;
    INT widthMin = 0;
    INT widthRange = 1;
    DWORD lifetime = 1;
    DWORD blurAlpha = 0;
    float blurStep = 1.0f;
    DWORD flickerTimer = 0;
    BYTE flickerPhase = 0;
    std::vector<Line> lines;
    BYTE dirty = 1;
    BYTE spawning = 1;
    std::vector<ColourVertex> vertices;
    CGsSprite sprite;
    DWORD spawnClock = 0;

private:
    void SpawnLine();
    void Geometry(Line* line) const;
    HRESULT DrawZoomBlur();
};

class CTWork_FocusLine : public ITaskWork {
public:
    const char* GetName() override { return "CTWork_FocusLine"; }
    HRESULT Init(CTaskInfo* owner, const FocusLineParams* p);

    CTaskInfo* task = nullptr;
    CFocusLine generator;
    DWORD remaining = 0;
    BYTE timed = 0;
    BYTE honourSetting = 0;
};

HRESULT CreateFocusLineTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs,
                            const FocusLineParams* p, DWORD movePriority, DWORD drawPriority,
                            bool honourSetting);
HRESULT StopFocusLines(CTaskInfo* task);
HRESULT MakeFocusLinePreset(FocusLineParams* out, DWORD preset, const POINT* centre, DWORD colour,
                            bool blur, bool flicker);
HRESULT SaveFocusLineParams(IRWFile* file, const FocusLineParams* p);
HRESULT LoadFocusLineParams(IRFile* file, FocusLineParams* p);
// The record's body (the 46 bytes between tag and CRC), field by field.
void PackFocusLineParams(const FocusLineParams& p, BYTE* body);
void UnpackFocusLineParams(const BYTE* body, FocusLineParams* p);
