// Falling leaf and petal particles ("factors"): each places itself at random above the screen,
// falls along a straight line whose speed and sprite depend on a random depth, loops a sprite
// animation cut from the 512 x 512 leaf atlas and re-enters at the top once it has passed the
// bottom. The effects own them in fixed arrays, step them once a tick and draw their quads.
#pragma once

#include "graphics/vertex2d.h"
#include "platform/kernel/win_types.h"

// One entry of a frame sequence: the frame and its ticks; duration -1 ends the sequence.
struct FrameSequenceEntry {
    INT frame;
    INT duration;
};

// A cell of an atlas: its source rectangle, pivot offset and scale.
struct SpriteFrame {
    SHORT srcX, srcY, srcW, srcH;
    SHORT originX, originY;
    float scaleX, scaleY;
};

// The frames the petals and the single leaf cut from the atlas (50 entries).
constexpr int kCherryFrameCount = 50;
extern const SpriteFrame (&CherryFrames)[kCherryFrameCount];

class ILeafFactor {
public:
    using State = void (ILeafFactor::*)();

    ILeafFactor(DWORD speed, DWORD baseAngle) : speed(speed), baseAngle(baseAngle) {}
    virtual ~ILeafFactor() = default;

    void Step() { (this->*state)(); }
    // The factor's sprite: its frame's cell at (x, y), the pivot scaled by 1.25.
    void SetupSprite(CVertex2D& quad) const;

    virtual void SelectKind(float depth) = 0;
    virtual const FrameSequenceEntry* GetSequenceEntry() const = 0;
    virtual const SpriteFrame* GetFrame() const = 0;

    void Spawn();    // first tick: random place, depth, direction and animation
    void Fall();     // every further tick
    void Respawn();  // one tick: back above the top edge

    DWORD speed;      // pixels per tick at depth 0, and the re-entry margin
    DWORD baseAngle;  // lowest direction of travel, degrees
    State state = &ILeafFactor::Spawn;
    INT frameTimer = 0;
    float x = 0.0f;
    float y = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    INT kind = 0;
    INT entry = 0;
    INT restartKind = 0;
};

class CLeafFactor : public ILeafFactor {
public:
    CLeafFactor() : ILeafFactor(8, 120) {}
    void SelectKind(float depth) override;
    const FrameSequenceEntry* GetSequenceEntry() const override;
    const SpriteFrame* GetFrame() const override;
};

class CCherryFactor : public ILeafFactor {
public:
    CCherryFactor() : ILeafFactor(4, 110) {}
    void SelectKind(float depth) override;
    const FrameSequenceEntry* GetSequenceEntry() const override;
    const SpriteFrame* GetFrame() const override;
};

// The petals' sequences of kinds 0-5, for the tests.
const FrameSequenceEntry* CherrySequence(int kind);
