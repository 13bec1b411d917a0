// The basin ripple's schedule over its ticks: the arcs, the rings' visible ticks and radii, the
// end of the pictures and the fade to done.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "effects/basin.h"

namespace {

// Runs the effect without any drawing and records the tick at which each stage first shows; 0
// means not seen yet, since ticks count from 1.
TEST(BasinTicks, RingsPicturesAndFadeFollowTheSchedule) {
    auto basin = std::make_unique<TWork_CEffectBasin>();
    CTaskInfo task;
    // The unique_ptr keeps ownership of the basin; the task only borrows it and is detached again
    // at the end of the test.
    task.SetWork(basin.get());
    int firstVisible[4] = {0, 0, 0, 0};
    int lastVisible[4] = {0, 0, 0, 0};
    int doneTick = 0;
    int fadeTick = 0;
    int landingTick = 0;
    // The effect is done at tick 532, so the last 68 ticks check that the final picture, position
    // and overlay hold after the end.
    for (int tick = 1; tick <= 600; ++tick) {
        basin->Update();
        if (landingTick == 0 && basin->segment == 4) landingTick = tick;
        if (fadeTick == 0 && basin->state == &TWork_CEffectBasin::FadeTick) fadeTick = tick;
        for (int i = 0; i < 4; ++i) {
            const auto& ring = basin->rings[i];
            if (ring.visible == 0) continue;
            if (firstVisible[i] == 0) firstVisible[i] = tick;
            lastVisible[i] = tick;
            // Ring 3 shows odd radii (from -1), the others even ones.
            EXPECT_EQ((ring.counter % 2 != 0), i == 3) << "ring " << i << " tick " << tick;
            EXPECT_LE(ring.counter, 190);
        }
        if (doneTick == 0 && IsBasinDone(&task)) doneTick = tick;
        if (tick == 276) {
            EXPECT_NEAR(basin->centreY, 382.5f, 0.01f);
        }
    }
    EXPECT_EQ(landingTick, 277);
    EXPECT_EQ(firstVisible[3], 278);
    // Tick 278 to 373 is 96 visible ticks, the same length as ring 0 has from 307 to 402.
    EXPECT_EQ(lastVisible[3], 373);
    EXPECT_EQ(firstVisible[0], 307);
    EXPECT_EQ(lastVisible[0], 402);
    EXPECT_EQ(fadeTick, 486);
    for (const auto& ring : basin->rings) EXPECT_EQ(ring.visible, 0u);
    EXPECT_EQ(doneTick, 532);
    EXPECT_EQ(basin->GetPicture(), 53);  // the last picture stays
    EXPECT_NEAR(basin->spriteX, 400.0f, 0.01f);
    EXPECT_EQ(basin->overlay, 255);
    task.SetWork(nullptr);
}

// Cells are 80 by 60, row by row: picture 53 is 6 * 8 + 5, so column 5 and row 6 give x 400 and y
// 360.
TEST(BasinTicks, PictureCellsAreEightToARow) {
    struct Case {
        INT picture;
        int x, y;
    } const cases[] = {{0, 0, 0}, {7, 560, 0}, {8, 0, 60}, {53, 400, 360}};
    for (const Case& c : cases) {
        int cell[4];
        TWork_CEffectBasin::PictureCell(c.picture, cell);
        EXPECT_EQ(cell[0], c.x);
        EXPECT_EQ(cell[1], c.y);
        EXPECT_EQ(cell[2], 80);
        EXPECT_EQ(cell[3], 60);
    }
}

}  // namespace
