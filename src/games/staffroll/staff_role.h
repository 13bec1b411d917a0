// The staff roll: credit lines cut from the pictures of one multi-image file scroll upwards at a
// constant speed over two background layers that follow a key-frame track, with a perspective
// copy of the lines bent over a drum behind them; music plays from the start, the player may cut
// the roll short, and at the end music and picture fade out together.
#pragma once

#include <memory>

#include "core/task_info.h"
#include "core/task_work.h"
#include "games/staffroll/staff_roll_types.h"
#include "graphics/texture.h"
#include "objects/key_frame.h"

class CVTexture;

// One picture slot of the roll: queued decode into system memory, then a drawable copy made
// when the slot is drawn and dropped again when it is not drawn for a step.
class CSRImage : public virtual CDebugHierarchy {
public:
    static constexpr DWORD kNoJob = 0xFFFFFFFFu;

    CSRImage() = default;
    ~CSRImage() override;
    CSRImage(const CSRImage&) = delete;
    CSRImage& operator=(const CSRImage&) = delete;

    HRESULT StartLoad(const char* archive, const char* member, LONG image);
    // Waits for a queued decode and takes its result.
    HRESULT FinishLoad();
    // Makes the drawable copy when there is none and marks the slot used.
    HRESULT PrepareTexture();
    void ReleaseVideoTexture();
    void Release();

    bool IsLoading() const { return jobId != kNoJob; }
    bool IsReady() const { return !IsLoading() && systemTexture.GetWidth() != 0; }
    bool HasVideoTexture() const { return videoTexture != nullptr; }
    bool IsUsed() const { return used != 0; }
    void ClearUsed() { used = 0; }

    DWORD jobId = kNoJob;
    CSTexture systemTexture;
    CVTexture* videoTexture = nullptr;
    SIZE size{0, 0};
    BYTE used = 0;
};

class CTWork_StaffRole : public ITaskWork {
public:
    CTWork_StaffRole() = default;
    ~CTWork_StaffRole() override;
    const char* GetName() override { return "CTWork_StaffRole"; }

    HRESULT Init(CTaskInfo* task, DWORD rollIndex, const StaffRollParams& params);
    HRESULT RunStep(DWORD frameMs);
    HRESULT Draw();
    HRESULT SetStep(DWORD n);
    void Release();

    // Steps.
    HRESULT StaffStepIdle(DWORD frameMs);
    HRESULT StaffStepStart(DWORD frameMs);
    HRESULT StaffStepRoll(DWORD frameMs);
    HRESULT StaffStepEnd(DWORD frameMs);
    HRESULT StaffStepFade(DWORD frameMs);

    void UpdateLinePositions();
    void UpdateLayers();
    // Alpha of the closing fade (0 when none).
    WORD FadeAlpha() const;
    DWORD ImageCount() const { return imageCount; }

    CTaskInfo* task = nullptr;
    DWORD rollIndex = 0;
    const StaffRollDef* roll = nullptr;
    StaffRollParams params;
    std::unique_ptr<CSRImage[]> images;
    DWORD imageCount = 0;
    std::unique_ptr<StaffLinePos[]> lines;
    StaffKeyFrame layers{};
    DWORD step = 0;
    DWORD lastTick = 0;
    LONG screenHeight = 576;
    double scrollDistance = 0.0;
    LONG startY = 0;
    CKeyFrameSequence sequence;
    CKeyFrameSequencer sequencer;
    DWORD elapsedMs = 0;
    DWORD fadeMs = 0;
    BYTE skip = 0;
    DWORD look = 0;  // 0: flat lines over the narrow drum; 1: the wide drum alone

private:
    HRESULT LoadImages();
    HRESULT SetupSequencer();
    void AdvanceClock();
    void DrawLayer(LONG image, LONG x, LONG y, LONG alpha);
    void DrawDrum(bool wide);
    void DrawFlatLines();
    CSRImage* SlotAt(DWORD slot);
};

// Key-frame values of the layers: positions and alphas move linearly, image numbers and the
// frame length are held from the earlier frame.
bool InterpolateStaffKeyFrame(void* out, const WindowEntry window[4], LONG t16, DWORD valueSize);

// The colour of a drum line at sine s from the three colours (0xRRGGBB each); alpha 255.
DWORD StaffDrumColour(float s, const BYTE colours[3][3]);
// The angle (radians) at which a line at screen y stands on the drum; false when it is off it.
bool StaffDrumAngle(float y, float* angle);

TaskResult* StaffRoleMoveStep(TaskResult* out, CTaskInfo* task);
TaskResult* StaffRoleDrawStep(TaskResult* out, CTaskInfo* task);

// The archive and member every slot loads from.
extern const char* g_staffRoleArchive;
extern const char* g_staffRoleMember;
