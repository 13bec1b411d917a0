// The benchmarks' synthetic 3D frame (depth, fog, a second texture, blended glass) drawn on one
// thread and split over two, four and eight: the same pixels, frame after frame.
#include <gtest/gtest.h>

#include "draw_threads_setting.h"
#include "platform/d3d9/synthetic_scene.h"

TEST(SyntheticFrameThreads, EveryThreadCountDrawsThePixelsOfOne) {
    const d3d9bench::SyntheticScene scene = d3d9bench::MakeSyntheticScene();
    std::vector<std::uint32_t> one;
    {
        d3d9test::DrawThreadsSetting setting(1);
        d3d9bench::DeviceScene device(scene);
        device.Draw();
        one = device.Pixels();
    }
    ASSERT_EQ(one.size(), std::size_t{scene.width} * scene.height);
    for (int threads : {2, 4, 8}) {
        d3d9test::DrawThreadsSetting setting(threads);
        d3d9bench::DeviceScene device(scene);
        for (int frame = 0; frame < 3; ++frame) {
            device.Draw();
            const std::vector<std::uint32_t> split = device.Pixels();
            ASSERT_EQ(split.size(), one.size());
            std::size_t differ = 0;
            for (std::size_t i = 0; i < one.size(); ++i) differ += split[i] != one[i];
            EXPECT_EQ(differ, 0u) << threads << " threads, frame " << frame;
        }
    }
}
