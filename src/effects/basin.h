// The basin ripple: an animated sprite swings down the screen along four arcs and comes to rest,
// four light rings spread out one after another, and the screen fades to black while the sprite
// darkens.
#pragma once

#include "effects/effect_base.h"
#include "graphics/kit_texture_loader.h"

constexpr char kBasinArchive[] = "kq7730.bin";
constexpr char kBasinImage[] = "g_sp03.png";
constexpr int kBasinPictures = 54;

class TWork_CEffectBasin : public TWork_IEffect {
public:
    using State = void (TWork_CEffectBasin::*)();

    struct Ring {
        enum Routine { kIdle, kWait, kGrow };
        Routine routine = kIdle;
        INT counter = 0;
        DWORD visible = 0;
        void Start(INT delay) {
            routine = kWait;
            counter = delay;
        }
        void Step();
    };

    const char* GetName() override { return "TWork_CEffectBasin"; }
    void Update() override { (this->*state)(); }

    void StartTick();
    void FallTick();
    void RingsTick();
    void FadeTick();

    // The current picture's number and its cell in the image (x, y, width, height).
    INT GetPicture() const;
    static void PictureCell(INT picture, int cell[4]);
    void Draw(IDirect3DDevice9* device);

    State state = &TWork_CEffectBasin::StartTick;
    INT segment = 0;
    CVTexture* background = nullptr;
    CVarcMulTextureLoader loader;
    STextureLoadEntry* sprite = nullptr;
    INT segmentTicksLeft = 0;
    float centreY = 0;
    float angle = 0;
    float spriteX = 0;
    float spriteY = 0;
    INT frameTicks = 0;
    INT frame = 0;  // row of the picture table
    INT overlay = 0;
    INT dark = 0;
    Ring rings[4];

private:
    bool PictureStep();  // true when the table ended (the state is now the fade)
    void ArcStep();
    void FadeStep();
};

HRESULT CreateBasinTask(CTaskInfo** slot, CTaskInfo* sibling);
bool IsBasinDone(CTaskInfo* task);
