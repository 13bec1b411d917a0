// The snake: a picture stretched over the 800 x 600 area at the top left while a second one,
// scaled up and slowly turning behind the first's transparent parts, fades in and out again;
// then the effect ends itself.
#pragma once

#include "effects/effect_animation.h"
#include "graphics/vertex2d.h"

class TWork_CEffectSnake : public TWork_IEffectAnimation {
public:
    using FadeState = void (TWork_CEffectSnake::*)();

    TWork_CEffectSnake() { alpha = 0; }
    const char* GetName() override { return "TWork_CEffectSnake"; }
    void Update() override;
    void Draw(IDirect3DDevice9* device);
    bool IsSnakeDone() const { return fadeState == &TWork_CEffectSnake::SnakeIdle; }

    void SnakeFadeIn();
    void SnakeFadeOut();
    void SnakeIdle() {}

    // The two quads: the front picture stretched to 800 x 600, the turning one about (400, 300).
    void FrontQuad(CVertex2D* quad) const;
    void TurningQuad(CVertex2D* quad) const;

    DWORD imageNumber = 1;
    STextureLoadEntry* backImage = nullptr;
    float rotation = 0.0f;  // radians
    FadeState fadeState = &TWork_CEffectSnake::SnakeFadeIn;
};

// Created loading; StartSceneEffect lets it show once its pictures are in.
HRESULT CreateSnakeEffect(CTaskInfo** slot, CTaskInfo* scriptTask, DWORD imageNumber);
