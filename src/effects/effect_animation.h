// The base of the scene effects drawn from pictures: the pictures' loader, a fade-out of
// everything drawn (counted like the polygon effects' fade, or in ticks), and the steps that
// wait for the pictures and for the owner's start.
#pragma once

#include "effects/effect_base.h"
#include "graphics/kit_texture_loader.h"

class TWork_IEffectAnimation : public TWork_IEffect {
public:
    // As the polygon base: ms * 60 / 1000 ticks; below 17 ms nothing is armed.
    void SetFadeOut(DWORD ms) { fadeTotal = fadeLeft = ms * 60 / 1000; }
    void SetFadeOutFrames(DWORD ticks) { fadeTotal = fadeLeft = ticks; }
    bool IsFadeOutDone() const { return fadeTotal >= 1 && fadeLeft == 0; }
    void StepFade() { alpha = StepFadeLevel(fadeTotal, &fadeLeft); }

    CVarcMulTextureLoader loader;
    DWORD fadeTotal = 0;
    DWORD fadeLeft = 0xFFFFFFFF;
    BYTE alpha = 255;
};

// Move step: once every queued picture is in, the stored next step takes over.
TaskResult* WaitEffectImagesLoaded(TaskResult* out, CTaskInfo* task);

// The pictures of the family come from this archive.
constexpr char kEffectArchive[] = "kq7730.bin";

// The loading step of a picture effect: the loader reset, the members queued from the archive
// and started; then WaitEffectImagesLoaded with `ready` as the next step. A refused queue or
// start is reported and fails the frame.
TaskResult* LoadEffectImages(TaskResult* out, CTaskInfo* task, const char* const* members,
                             int count, TaskStepFn ready);
// The loaded entry of a member; null (E_INVALIDARG reported) when it is missing or, with
// needTexture, holds no texture.
STextureLoadEntry* GetEffectImage(TWork_IEffectAnimation* work, const char* member,
                                  bool needTexture = true);

// Move step of the picture effects that start in the frame that sees the start request: one
// tick at once, the task shown, then the queued run step (the fixed-rate ticks when none).
TaskResult* AnimationWaitStartStep(TaskResult* out, CTaskInfo* task);

// The task-level forms of the adventure's effect commands (the work's class checked at run
// time; another class is left alone).
void StartAnimationEffect(CTaskInfo* task);
void SetAnimationEffectFadeOut(CTaskInfo* task, DWORD ms);
bool IsAnimationEffectFadeOutDone(CTaskInfo* task);

// The states of the atlas sprites: blended, colour from the texture, the texture's alpha
// scaled by `alpha` through the texture factor; the textured vertex format.
void ApplySpriteAlphaState(IDirect3DDevice9* device, BYTE alpha);
