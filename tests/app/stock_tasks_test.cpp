// The stock tasks: the frozen background refuses a texture that was never created, and the wait
// screen's table runs fade in, a hold of at least a second and fade out.
#include <gtest/gtest.h>

#include "app/stock_tasks.h"
#include "dialogs/interrupt_bg.h"
#include "graphics/texture.h"

namespace {

TEST(InterruptBg, RefusesMissingTextures) {
    CTaskInfo* slot = nullptr;
    EXPECT_EQ(CreateInterruptBgTask(&slot, nullptr, nullptr), E_INVALIDARG);
    CVTexture never;
    EXPECT_EQ(CreateInterruptBgTask(&slot, nullptr, &never), E_INVALIDARG);
    EXPECT_EQ(slot, nullptr);
}

TEST(WaitScreen, FadesInHoldsAtLeastASecondAndFadesOut) {
    CTaskWork_WaitScreen work;
    EXPECT_EQ(work.Update(100), S_OK);  // not running: nothing moves
    EXPECT_EQ(work.bandX, 0.0f);
    work.running = 1;
    work.state = 1;
    work.Update(16);
    EXPECT_EQ(work.state, 2u);
    EXPECT_EQ(work.alpha, 0.0f);
    for (int i = 0; i < 4; ++i) work.Update(100);
    EXPECT_EQ(work.state, 2u);
    EXPECT_NEAR(work.alpha, 0.8f, 1e-5);
    work.Update(100);
    EXPECT_EQ(work.state, 3u);
    EXPECT_EQ(work.alpha, 1.0f);
    work.finish = 1;  // set early: the hold still lasts its second
    for (int i = 0; i < 9; ++i) work.Update(100);
    EXPECT_EQ(work.state, 3u);
    work.Update(100);
    EXPECT_EQ(work.holdMs, 1000u);
    EXPECT_EQ(work.state, 4u);
    work.Update(16);
    EXPECT_EQ(work.state, 5u);
    for (int i = 0; i < 6; ++i) work.Update(100);  // half a second, and a frame for rounding
    EXPECT_EQ(work.state, 0u);
    EXPECT_EQ(work.alpha, 0.0f);
    EXPECT_GT(work.bandX, 0.0f);
}

}  // namespace
