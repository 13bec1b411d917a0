// The demo's 3D room from the built data folder, as the adventure part shows it: the 3D object
// task with the room's camera move. Pictures at chosen times of the move are compared with
// tests/reference/scene3d (fade, fog, the three passes, the sliding water, the far sky).
#include <string>

#include "core/path_utils.h"
#include "platform/kernel/path_map.h"
#include "scene3d/adv_wed_object.h"
#include "scene3d_fixture.h"
#include "support/test_folders.h"

namespace {

using s3dtest::Image;
using s3dtest::Scene3dTest;

// A half-size copy (every second pixel), opaque.
Image Half(const Image& image) {
    Image out;
    out.width = image.width / 2;
    out.height = image.height / 2;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (UINT y = 0; y < out.height; ++y)
        for (UINT x = 0; x < out.width; ++x)
            out.pixels[static_cast<size_t>(y) * out.width + x] =
                image.at(x * 2, y * 2) | 0xFF000000u;
    return out;
}

class DemoRoom : public Scene3dTest {
protected:
    void SetUp() override {
        Scene3dTest::SetUp();
        SetDataFolder((platform::ToProgramPath(kqtest::ProgramFolder() + "/data") + "\\").c_str());
    }
    void TearDown() override {
        EndTask(task);
        Scene3dTest::TearDown();
    }
    CTaskInfo* task = nullptr;
};

TEST_F(DemoRoom, TheCameraMoveAtChosenTimes) {
    AdvWedObjectCreateParams block;
    block.name = "room";
    block.drawPriority = 10;
    ASSERT_EQ(CreateAdvWedObjectTask(&task, controller.GetRoot(), &block), S_OK);
    ASSERT_TRUE(WaitFor([this] { return IsAdvWedObjectLoading(task) == 0; }));
    ASSERT_EQ(SetAdvWedObjectVisible(task, true), S_OK);
    ASSERT_EQ(LoadAdvWedObjectSubAnimation(task, "room", false), S_OK);
    Frame(16);
    Frame(16);
    ASSERT_EQ(PlayAdvWedObjectSubAnimation(task), S_OK);
    DWORD now = 0;
    for (DWORD at : {600u, 2500u, 5000u, 7000u}) {
        while (now < at) {
            const DWORD step = at - now < 100 ? at - now : 100;
            Frame(step);
            now += step;
        }
        const std::string name = "demo_room_" + std::to_string(at);
        EXPECT_EQ(s3dtest::CompareWithReference(name, Half(Screen()), 3, 40), "") << name;
    }
    EXPECT_FALSE(IsAdvWedObjectSubAnimationPlaying(task)) << "the move ends at 7000 ms";
}

}  // namespace
