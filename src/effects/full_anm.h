// A numbered full-screen animation: pictures from the numbered backgrounds shown one after
// another, each cross-faded in over the previous and held, with one optional sound effect after
// a delay. Its last picture stays on screen; the owner takes its image id when it has finished.
#pragma once

#include "effects/effect_base.h"
#include "effects/full_anm_definition.h"
#include "graphics/kit_texture_loader.h"

class CTexture;

class TWork_CFullAnm : public TWork_IEffect {
public:
    using State = void (TWork_CFullAnm::*)();
    static constexpr DWORD kFinished = 0x80000000u;
    static constexpr DWORD kSkipping = 0x40000000u;

    const char* GetName() override { return "TWork_CFullAnm"; }
    void Update() override;
    // Both pictures, once the 2D scope is open.
    void Draw(IDirect3DDevice9* device) const;

    void SetLayout(DWORD layout);
    // Reduces the animation to the image of its last picture and marks it skipping.
    void SkipToLastImage();
    DWORD LastImageId() const;

    void FrameIdle() {}
    void FrameStart();
    void FrameBlend();
    void FrameHold();
    void FrameDone() {}
    void SeIdle() {}
    void SeCountdown();
    void SeDone() {}

    State frameState = &TWork_CFullAnm::FrameIdle;
    State seState = &TWork_CFullAnm::SeIdle;
    INT blend = 0;
    CVTexture* shown = nullptr;
    CVTexture* incoming = nullptr;
    DWORD flags = 0;
    INT framesPerImage = 0;
    INT animId = -1;
    FullAnmDefinition def;
    INT current = 0;
    INT hold = 0;
    CQor4agMTTextureLoader loader;
    std::vector<STextureLoadEntry*> textures;
};

// Created hidden under parent; it reads its definition and loads its pictures on its own.
HRESULT CreateFullAnm(CTaskInfo** slot, CTaskInfo* parent, INT animId, DWORD drawPriority);
void RequestFullAnmSkip(CTaskInfo* task);
// True once finished: *imageId = the image of the last picture, and the task is stopped.
bool IsFullAnmFinished(CTaskInfo* task, DWORD* imageId);
