// The cell animation player: looping, playing once, restarting, and the quad and colour of a frame.
#include <vector>

#include <gtest/gtest.h>

#include "games/sprite_cell.h"

namespace {

constexpr SPRCELL_T kCells[3] = {
    {0, 0, 16, 16, 8, 8, 0, 0, 1.0f, 1.0f},
    {16, 0, 32, 16, 0, 0, 1, 0, 1.0f, 1.0f},
    {0, 512, 64, 32, 32, 16, 0, 0, 2.0f, 0.5f},
};
// Durations 2, 3, 1: six ticks in all.
constexpr SPRANM_T kAnim[3] = {{0, 2, 255}, {1, 3, 128}, {2, 1, 0}};

// The frame after each of `ticks` ticks.
template <class T>
std::vector<int32_t> Frames(CSprite7730T<T>& s, int ticks) {
    std::vector<int32_t> out;
    for (int i = 0; i < ticks; ++i) {
        s.Tick();
        out.push_back(s.Frame());
    }
    return out;
}

TEST(SpritePlayer, TickCases) {
    struct Case {
        const char* name;
        void (*setup)(CSprite7730T<SPRANM_T>&);
        int ticks;
        std::vector<int32_t> frames;
        bool stoppedAfter;
    };
    const Case cases[] = {
        // The last frame is shown exactly its duration; the loop is back at 0 on the same tick.
        {"loop", [](CSprite7730T<SPRANM_T>&) {}, 8, {0, 1, 1, 1, 2, 0, 0, 1}, false},
        // Played once: stopped after the sum of the durations, the last frame stays.
        {"once",
         [](CSprite7730T<SPRANM_T>& s) { s.PlayOnce(); },
         8,
         {0, 1, 1, 1, 2, 2, 2, 2},
         true},
        // Once from the last frame: stops after that frame's duration once more.
        {"once from last",
         [](CSprite7730T<SPRANM_T>& s) {
             for (int i = 0; i < 5; ++i) s.Tick();
             ASSERT_EQ(s.Frame(), 2);
             s.PlayOnce();
         },
         2,
         {2, 2},
         true},
        // A new animation while playing once restarts at frame 0 without stopping.
        {"set while once",
         [](CSprite7730T<SPRANM_T>& s) {
             s.PlayOnce();
             s.Tick();
             s.Tick();
             s.Tick();
             s.SetAnimation(kAnim, 3, kCells);
             EXPECT_EQ(s.Frame(), 0);
             EXPECT_EQ(s.FrameTick(), 0);
             EXPECT_FALSE(s.IsStopped());
         },
         6,
         {0, 1, 1, 1, 2, 2},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSprite7730T<SPRANM_T> s(kAnim, 3, kCells);
        c.setup(s);
        EXPECT_EQ(Frames(s, c.ticks), c.frames);
        EXPECT_EQ(s.IsStopped(), c.stoppedAfter);
    }
}

TEST(SpritePlayer, LoopingNeverStopsAndEmptyIsStopped) {
    CSprite7730T<SPRANM_T> looping(kAnim, 3, kCells);
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(looping.IsStopped());
        looping.Tick();
    }
    CSprite7730T<SPRANM_T> empty;
    EXPECT_TRUE(empty.IsStopped());
    empty.Tick();  // no frames: nothing happens
    EXPECT_EQ(empty.Frame(), 0);
    empty.PlayOnce();
    empty.Tick();  // played with no table: stays put instead of reading past it
    EXPECT_EQ(empty.Frame(), 0);
}

TEST(SpritePlayer, PlaceCellUsesTheFramesCellAndAlpha) {
    // The same frames by index and by address give the same quad and colour.
    const SPRANM2_T byAddress[3] = {{&kCells[0], 2, 255}, {&kCells[1], 3, 128}, {&kCells[2], 1, 0}};
    CSprite7730T<SPRANM_T> a(kAnim, 3, kCells);
    CSprite7730T<SPRANM2_T> b(byAddress, 3, nullptr);
    for (int t = 0; t < 6; ++t) {
        SCOPED_TRACE(t);
        CVertex2D qa, qb, expect;
        const uint32_t ca = a.PlaceCell(qa, 100.0f, 50.0f);
        const uint32_t cb = b.PlaceCell(qb, 100.0f, 50.0f);
        EXPECT_EQ(ca, cb);
        EXPECT_EQ(ca, 0x00FFFFFFu | (static_cast<uint32_t>(kAnim[a.Frame()].alpha) << 24));
        const SPRCELL_T& c = kCells[a.Frame()];
        const int src[4] = {c.x, c.y, c.w, c.h};
        expect.SetSprite(1024, 1024, src, 100.0f, 50.0f, 0.0f, c.originX, c.originY, c.scaleX,
                         c.scaleY, 0.0f);
        for (int v = 0; v < 4; ++v) {
            EXPECT_FLOAT_EQ(qa.Vertices()[v].x, expect.Vertices()[v].x);
            EXPECT_FLOAT_EQ(qa.Vertices()[v].y, expect.Vertices()[v].y);
            EXPECT_FLOAT_EQ(qa.Vertices()[v].u, expect.Vertices()[v].u);
            EXPECT_FLOAT_EQ(qa.Vertices()[v].v, expect.Vertices()[v].v);
            EXPECT_FLOAT_EQ(qb.Vertices()[v].x, expect.Vertices()[v].x);
            EXPECT_FLOAT_EQ(qb.Vertices()[v].v, expect.Vertices()[v].v);
        }
        a.Tick();
        b.Tick();
    }
}

}  // namespace
