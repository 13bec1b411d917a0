/*
 * Advances the spark and node animations tick by tick and gives the quad for their current frame.
 * Sparks play once, drift down and free their slot, while nodes loop until cleared. Both live in
 * fixed arrays: sparks reuse theirs as a ring, nodes fill theirs from the front.
 */
#include "games/battle_light.h"

#include "core/report.h"

void CBattleLight::Fade(Glow& spark) {
    if (++spark.tick >= kBattleSparkAnim[spark.frame].duration) {
        spark.tick = 0;
        if (++spark.frame == kSparkFrames) {
            spark.frame = 0;
            spark.alive = false;
        }
    }
    spark.y += 1.5f;
}

void CBattleLight::Pulse(Glow& node) {
    if (++node.tick >= kBattleNodeAnim[node.frame].duration) {
        node.tick = 0;
        if (++node.frame == kNodeFrames) node.frame = 0;
    }
}

void CBattleLight::RunPhase() {
    for (Glow& s : sparks_)
        if (s.alive) Fade(s);
    for (Glow& n : nodes_)
        if (n.alive) Pulse(n);
    frameCount_ += 1;
}

void CBattleLight::AddSpark(float x, float y) {
    // A busy slot leaves nextSpark_ where it is, so the ring waits for its oldest spark instead of
    // cutting it short. The count starts at 0, which passes the test, so a spark can start before
    // the first step.
    if (frameCount_ % 8 != 0 || sparks_[nextSpark_].alive) return;
    sparks_[nextSpark_] = Glow{true, 0, 0, x, y};
    nextSpark_ = (nextSpark_ + 1) % kSparkCount;
}

bool CBattleLight::AddNode(float x, float y) {
    if (nodeCount_ >= kNodeCount) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    nodes_[nodeCount_] = Glow{true, 0, 0, x, y};
    nodeCount_ += 1;
    return true;
}

void CBattleLight::ClearNodes() {
    // Only the alive flag is reset; a position stays until AddNode overwrites the slot.
    while (nodeCount_ >= 1) {
        nodeCount_ -= 1;
        nodes_[nodeCount_].alive = false;
    }
}

int32_t CBattleLight::LiveSparks() const {
    int32_t n = 0;
    for (const Glow& s : sparks_) n += s.alive ? 1 : 0;
    return n;
}

uint32_t CBattleLight::PlaceSpark(CVertex2D& quad, const Glow& spark) {
    const SPRANM_T& f = kBattleSparkAnim[spark.frame];
    SPRCELL_T cell = kBattleSparkCells[f.cell];
    // The cell is a copy, so clearing its rotation leaves the shared table as it was.
    cell.rotation = 0;
    PlaceSpriteCell(quad, kBattleLightSheetSize, cell, spark.x, spark.y);
    return SpriteCellColour(f.alpha);
}

uint32_t CBattleLight::PlaceNode(CVertex2D& quad, const Glow& node) {
    const SPRANM_T& f = kBattleNodeAnim[node.frame];
    SPRCELL_T cell = kBattleNodeCells[f.cell];
    cell.rotation = 0;
    PlaceSpriteCell(quad, kBattleLightSheetSize, cell, node.x, node.y);
    return SpriteCellColour(f.alpha);
}
