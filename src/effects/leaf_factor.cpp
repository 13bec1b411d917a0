/*
 * Runs falling sprite particles as a small state machine: Step calls the member function held in
 * state, which goes from Spawn to Fall and passes through Respawn for one tick after the sprite
 * leaves the bottom. The base class owns motion and frame timing, while each subclass's SelectKind
 * turns a depth into a sequence and a random starting entry. Drawing follows kind and entry to a
 * sequence entry, its frame number to an atlas cell, and the cell to a quad. Fall must step past a
 * sequence's -1 end mark before a frame is looked up.
 */
#include "effects/leaf_factor.h"

#include <cmath>

#include "platform/kernel/crt.h"

namespace {

constexpr double kLeafDegree = 0.01745329238474369;

constexpr SpriteFrame AtlasCell(int x, int y, int w, int h, int ox = 0, int oy = 0,
                                float scale = 1.0f) {
    return SpriteFrame{static_cast<SHORT>(x),
                       static_cast<SHORT>(y),
                       static_cast<SHORT>(w),
                       static_cast<SHORT>(h),
                       static_cast<SHORT>(ox),
                       static_cast<SHORT>(oy),
                       scale,
                       scale};
}

constexpr SpriteFrame kLeafFrames0[8] = {AtlasCell(0, 0, 40, 40),   AtlasCell(40, 0, 40, 40),
                                         AtlasCell(80, 0, 40, 40),  AtlasCell(120, 0, 40, 40),
                                         AtlasCell(160, 0, 40, 40), AtlasCell(200, 0, 40, 40),
                                         AtlasCell(240, 0, 40, 40), AtlasCell(280, 0, 40, 40)};
constexpr SpriteFrame kLeafFrames1[4] = {AtlasCell(360, 0, 20, 20), AtlasCell(380, 0, 20, 20),
                                         AtlasCell(400, 0, 20, 20), AtlasCell(420, 0, 20, 20)};
// These cells run right to left, so the shared sequence plays this row in the opposite direction
// across the atlas.
constexpr SpriteFrame kLeafFrames2[4] = {AtlasCell(420, 20, 20, 20), AtlasCell(400, 20, 20, 20),
                                         AtlasCell(380, 20, 20, 20), AtlasCell(360, 20, 20, 20)};
constexpr const SpriteFrame* kLeafFrames[3] = {kLeafFrames0, kLeafFrames1, kLeafFrames2};

constexpr FrameSequenceEntry kLeafSequence0[9] = {{0, 4}, {1, 4}, {2, 4}, {3, 4},  {4, 4},
                                                  {5, 4}, {6, 4}, {7, 4}, {-1, -1}};
constexpr FrameSequenceEntry kLeafSequence1[5] = {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {-1, -1}};
constexpr const FrameSequenceEntry* kLeafSequences[3] = {kLeafSequence0, kLeafSequence1,
                                                         kLeafSequence1};

constexpr FrameSequenceEntry kCherry1[9] = {{0, 5}, {1, 4}, {2, 3}, {3, 4},  {4, 5},
                                            {5, 6}, {6, 5}, {7, 4}, {-1, -1}};
constexpr FrameSequenceEntry kCherry2[5] = {{20, 4}, {21, 3}, {22, 4}, {23, 3}, {-1, -1}};
constexpr FrameSequenceEntry kCherry3[9] = {{10, 4}, {11, 3}, {12, 3}, {13, 5}, {14, 5},
                                            {15, 4}, {16, 5}, {17, 5}, {-1, -1}};
constexpr FrameSequenceEntry kCherry4[14] = {{25, 6}, {26, 6}, {27, 6}, {28, 6}, {29, 6},
                                             {30, 6}, {31, 6}, {40, 6}, {41, 8}, {42, 12},
                                             {41, 8}, {40, 6}, {43, 8}, {-1, -1}};
constexpr FrameSequenceEntry kCherry5[9] = {{35, 12}, {36, 10}, {37, 8},  {38, 10}, {39, 12},
                                            {38, 10}, {37, 8},  {36, 10}, {-1, -1}};
// Indexed by kind. Kinds 0 and 4 share one sequence, and CCherryFactor::SelectKind yields only 1
// to 5.
constexpr const FrameSequenceEntry* kCherrySequences[6] = {kCherry4, kCherry1, kCherry2,
                                                           kCherry3, kCherry4, kCherry5};

// Builds the whole table at compile time. Index gaps between the animations repeat a neighbouring
// cell, so each index from 0 to 49 holds a drawable frame.
struct CherryFrameTable {
    SpriteFrame frames[kCherryFrameCount];
    constexpr CherryFrameTable() : frames() {
        constexpr int swayA[8] = {-3, -5, -3, 0, 3, 5, 3, 0};
        for (int i = 0; i < 8; ++i) frames[i] = AtlasCell(50 * i, 40, 50, 60, 0, swayA[i], 1.25f);
        frames[8] = frames[9] = frames[7];
        for (int i = 10; i < 18; ++i)
            frames[i] = AtlasCell(30 * (i - 10), 100, 30, 40, 0, 0, 1.25f);
        frames[18] = frames[19] = frames[17];
        for (int i = 20; i < 24; ++i)
            frames[i] = AtlasCell(260 + 10 * (i - 20), 100, 10, 20, 0, 0, 1.25f);
        frames[24] = frames[23];
        // Larger cells at half the scale: 60 by 80 at 0.625 comes to 37.5 by 50, the same as
        // frames 10 to 17 with 30 by 40 at 1.25.
        for (int i = 25; i < 32; ++i)
            frames[i] = AtlasCell(60 * (i - 25), 140, 60, 80, 0, 0, 0.625f);
        frames[32] = frames[33] = frames[34] = frames[31];
        constexpr int swayX[5] = {5, 3, 0, -3, -5}, swayY[5] = {0, -1, -2, -1, 0};
        for (int i = 35; i < 40; ++i)
            frames[i] = AtlasCell(60 * (i - 35), 220, 60, 40, swayX[i - 35], swayY[i - 35], 0.625f);
        // Reuses the cells and vertical pivots of frames 0, 1, 2 and 7 at half their scale.
        constexpr int foldX[4] = {0, 50, 100, 350}, foldY[4] = {-3, -5, -3, 0};
        for (int i = 40; i < 44; ++i)
            frames[i] = AtlasCell(foldX[i - 40], 40, 50, 60, 0, foldY[i - 40], 0.625f);
        for (int i = 44; i < kCherryFrameCount; ++i) frames[i] = frames[43];
    }
};
constexpr CherryFrameTable kCherryTable;

}  // namespace

const SpriteFrame (&CherryFrames)[kCherryFrameCount] = kCherryTable.frames;

// kind indexes the table directly, so it must be 0 to 5.
const FrameSequenceEntry* CherrySequence(int kind) {
    return kCherrySequences[kind];
}

void ILeafFactor::SetupSprite(CVertex2D& quad) const {
    const SpriteFrame* f = GetFrame();
    const int src[4] = {f->srcX, f->srcY, f->srcW, f->srcH};
    // The pivot factor is fixed and ignores the frame's own scale: originY -5 becomes -6.25 for
    // 0.625 frames too.
    quad.SetSprite(512, 512, src, x, y, 0.0f, f->originX * 1.25f, f->originY * 1.25f, f->scaleX,
                   f->scaleY, 0.0f);
}

// Draws its random values in a fixed order, so moving a crt_rand call changes what every later
// value receives. The random frameTimer keeps particles from changing frames in step.
void ILeafFactor::Spawn() {
    state = &ILeafFactor::Fall;
    frameTimer = crt_rand() % 4;
    x = static_cast<float>(crt_rand() % 1280);
    y = static_cast<float>(-(crt_rand() % 576));
    const double depth = (crt_rand() % 200) / 100.0;
    // Greater depth means slower: with speed 8, depth 0 gives 8 pixels per tick and depth 1 gives
    // 4.
    const double s = speed / (depth + 1.0);
    // Adds 0 to 15 whole degrees. From a base of 120 the cosine is negative and the sine positive,
    // so the particle moves left and down.
    const double angle = ((crt_rand() % 16) + static_cast<int>(baseAngle)) * kLeafDegree;
    vx = static_cast<float>(std::cos(angle) * s);
    vy = static_cast<float>(std::sin(angle) * s);
    SelectKind(static_cast<float>(depth));
    x += vx;
    y += vy;
}

void ILeafFactor::Fall() {
    frameTimer += 1;
    if (GetSequenceEntry()->duration <= frameTimer) {
        frameTimer = 0;
        entry += 1;
        // Reaching the end mark switches to restartKind at entry 0. A petal of kind 3 with
        // restartKind 5 finishes kind 3 once, then loops kind 5.
        if (GetSequenceEntry()->duration < 0) {
            kind = restartKind;
            entry = 0;
        }
    }
    // Tested before the move, so the particle still travels this tick and Respawn runs on the
    // next. For speed 8 the limit is 584.
    if (y > static_cast<float>(speed + 576)) state = &ILeafFactor::Respawn;
    x += vx;
    y += vy;
}

// Keeps velocity, kind and restartKind, so a particle retains its depth for life. The modulo needs
// a speed of at least 1; speed 8 gives a y of -8 to -15 before the move.
void ILeafFactor::Respawn() {
    state = &ILeafFactor::Fall;
    x = static_cast<float>(crt_rand() % 1024);
    y = static_cast<float>(-static_cast<int>(speed) - crt_rand() % static_cast<int>(speed));
    x += vx;
    y += vy;
}

// The bands keep their stated bounds on the single-precision depth.
void CLeafFactor::SelectKind(float depth) {
    // Spawn supplies depths in steps of 0.01, so this band takes 0.00 to 0.04, five values of 200.
    // Each random entry range equals the sequence's playable length and leaves out the end mark.
    if (depth < 0.05f) {
        kind = 0;
        entry = crt_rand() % 8;
    } else if (depth <= 0.8f) {
        kind = 2;
        entry = crt_rand() % 4;
    } else {
        kind = 1;
        entry = crt_rand() % 4;
    }
    restartKind = kind;
}

const FrameSequenceEntry* CLeafFactor::GetSequenceEntry() const {
    return &kLeafSequences[kind][entry];
}

const SpriteFrame* CLeafFactor::GetFrame() const {
    return &kLeafFrames[kind][GetSequenceEntry()->frame];
}

void CCherryFactor::SelectKind(float depth) {
    if (depth < 0.05f) {
        kind = 1;
        entry = crt_rand() % 8;
        restartKind = 1;
    } else if (depth <= 0.6f) {
        // The only kind that may change later: after its first pass it settles on 3, 4 or 5.
        kind = 3;
        entry = crt_rand() % 8;
        restartKind = 3 + crt_rand() % 3;
    } else {
        kind = 2;
        entry = crt_rand() % 4;
        restartKind = 2;
    }
}

const FrameSequenceEntry* CCherryFactor::GetSequenceEntry() const {
    return &kCherrySequences[kind][entry];
}

const SpriteFrame* CCherryFactor::GetFrame() const {
    return &CherryFrames[GetSequenceEntry()->frame];
}
