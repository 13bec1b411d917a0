// The battle's light: the sparks that trail the cursor (a ring of 40) and the glowing nodes of the
// star being drawn (at most 6). The battle runs its step once per tick.
#pragma once

#include <cstdint>

#include "games/battle_cells.h"

class CBattleLight {
public:
    static constexpr int32_t kSparkCount = 40;
    static constexpr int32_t kNodeCount = 6;

    struct Glow {
        bool alive = false;
        int32_t frame = 0;
        int32_t tick = 0;
        float x = 0.0f, y = 0.0f;
    };

    // One tick: every spark and node, then the frame count.
    void RunPhase();
    // Starts a spark at (x, y) on every 8th frame when the ring's next slot is free; else nothing.
    void AddSpark(float x, float y);
    // Places the next node; false (nothing placed) on a full set.
    bool AddNode(float x, float y);
    void ClearNodes();
    int32_t GetNodeCount() const { return nodeCount_; }
    bool IsNodeSetFull() const { return nodeCount_ == kNodeCount; }
    void GetNodePosition(int32_t i, float* x, float* y) const {
        *x = nodes_[i].x;
        *y = nodes_[i].y;
    }

    uint32_t FrameCount() const { return frameCount_; }
    int32_t NextSpark() const { return nextSpark_; }
    const Glow& Spark(int32_t i) const { return sparks_[i]; }
    const Glow& Node(int32_t i) const { return nodes_[i]; }
    int32_t LiveSparks() const;

    // The quad and texture factor of a live spark or node (512 space, rotation 0).
    static uint32_t PlaceSpark(CVertex2D& quad, const Glow& spark);
    static uint32_t PlaceNode(CVertex2D& quad, const Glow& node);

private:
    static void Fade(Glow& spark);
    static void Pulse(Glow& node);

    uint32_t frameCount_ = 0;
    Glow sparks_[kSparkCount];
    int32_t nextSpark_ = 0;
    Glow nodes_[kNodeCount];
    int32_t nodeCount_ = 0;
};
