// Command channels of objects and meshes: eased moves carried over frames, step commands,
// recover commands, texture slides, very short commands, bad indices and chains of commands that
// end at once.
#include <cstring>
#include <vector>

#include "formats/wed_writer.h"
#include "scene3d/scene_elements.h"

namespace {

// Steps command programs by calling Update with chosen milliseconds and reads the offsets
// directly, so neither a task nor a clock is involved. Command builds one entry, and SetProgram
// gives a channel its list. A channel runs its commands in order, then starts over, and a timed
// command passes its leftover time to the next. The first argument depends on the command: the
// easing for moves and rotations, the interval in milliseconds for step commands.
SceneCommand Command(DWORD index, float ms, LONG arg0 = 0, float x = 0, float y = 0, float z = 0,
                     float w = 0) {
    SceneCommand c;
    c.index = index;
    c.durationMs = ms;
    c.arg[0] = arg0;
    c.value[0] = x;
    c.value[1] = y;
    c.value[2] = z;
    c.value[3] = w;
    return c;
}

// These numbers apply to objects. Meshes count differently: in the last test 1 is a texture slide.
enum : DWORD { kWait = 0, kMove = 1, kMoveStep = 2, kRotate = 3, kRecoverPos = 7, kSkip = 10 };

// 62 frames of 16 ms make 992 ms, or 9.92 of the 10 units. The 63rd reaches 1008, so the move ends
// exactly on 10 and the wait begins with 8 ms, kept in seconds as 0.008.
TEST(Channels, AMoveEndsOnTheFrameItsTimeRunsOutAndPassesTheOverrunOn) {
    CRenderObject object;
    const SceneCommand program[] = {Command(kMove, 1000, 0, 10, 0, 0), Command(kWait, 1000)};
    ASSERT_TRUE(object.SetProgram(0, 2, program));
    for (int frame = 1; frame <= 62; ++frame) object.Update(16);
    EXPECT_NEAR(object.offset.position[0], 9.92f, 1e-3);
    EXPECT_EQ(object.channels[0].index, 0u) << "992 ms: the move goes on";
    object.Update(16);
    EXPECT_NEAR(object.offset.position[0], 10.0f, 1e-3);
    EXPECT_EQ(object.channels[0].index, 1u) << "1008 ms: the wait has started";
    EXPECT_NEAR(object.channels[0].ease[0].elapsed, 0.008f, 1e-4) << "with the 8 ms left over";
    object.Update(16);
    EXPECT_NEAR(object.offset.position[0], 10.0f, 1e-3) << "the wait moves nothing";
}

TEST(Channels, AnAcceleratingRotationStartsFromTheCurrentOffset) {
    CRenderObject object;
    object.offset.rotation[1] = 30;
    const SceneCommand program[] = {Command(kRotate, 1000, 1, 0, 90, 0)};
    ASSERT_TRUE(object.SetProgram(1, 1, program));
    object.Update(500);
    // The 1 in the command selects the accelerating curve: half the time squared is 0.25, so 22.5
    // degrees are added to the 30 already there.
    EXPECT_NEAR(object.offset.rotation[1], 30 + 90 * 0.25f, 1e-3)
        << "a quarter of the way at half time";
}

TEST(Channels, AStepCommandAddsOncePerWholeInterval) {
    // The interval is 100 ms. Three frames of 30 reach only 90 and add nothing; the fourth makes
    // 120 and adds one.
    struct Case {
        std::vector<DWORD> frames;
        float expected;
    } cases[] = {
        {{30, 30, 30}, 0},
        {{30, 30, 30, 30}, 1},
        {{30, 30, 30, 30, 30, 30, 30, 30},
         2},         // the interval starts again at 120, the overrun dropped
        {{250}, 1},  // a long frame still adds one step
    };
    for (const Case& c : cases) {
        CRenderObject object;
        const SceneCommand program[] = {Command(kMoveStep, 1000, 100, 1, 0, 0)};
        ASSERT_TRUE(object.SetProgram(0, 1, program));
        for (DWORD dt : c.frames) object.Update(dt);
        EXPECT_EQ(object.offset.position[0], c.expected) << c.frames.size() << " frames";
    }
}

TEST(Channels, RecoverThenWaitPutsTheObjectBackEveryInterval) {
    CRenderObject object;
    for (int i = 0; i < 3; ++i) object.initial.position[i] = object.current.position[i] = 5.0f + i;
    const SceneCommand program[] = {Command(kRecoverPos, 0), Command(kWait, 500)};
    ASSERT_TRUE(object.SetProgram(0, 2, program));
    // Offset and current position are both disturbed, to show that recovering clears the one and
    // sets the other back to its initial value.
    object.offset.position[0] = 7;
    object.current.position[0] = 99;
    object.Update(100);
    EXPECT_EQ(object.offset.position[0], 0.0f);
    EXPECT_EQ(object.current.position[0], 5.0f);
    object.offset.position[0] = 7;
    // The recover command takes no time, so the wait has counted from the first frame and now
    // stands at 400 of 500 ms.
    for (int i = 0; i < 3; ++i) object.Update(100);
    EXPECT_EQ(object.offset.position[0], 7.0f) << "400 ms";
    object.Update(100);
    EXPECT_EQ(object.offset.position[0], 0.0f)
        << "500 ms: the wait took the first frame's time, recovered again";
    object.offset.position[0] = 7;
    for (int i = 0; i < 4; ++i) object.Update(100);
    EXPECT_EQ(object.offset.position[0], 7.0f) << "900 ms";
    // The second wait began at 500 ms with nothing left over, so the next recovery falls at 1000.
    object.Update(100);
    EXPECT_EQ(object.offset.position[0], 0.0f) << "1000 ms";
}

TEST(Channels, VeryShortCommandsEndAtOnce) {
    CRenderObject object;
    const SceneCommand program[] = {Command(kMove, 0.0005f, 0, 4, 0, 0),
                                    Command(kMove, 100, 0, 0, 8, 0)};
    ASSERT_TRUE(object.SetProgram(0, 2, program));
    object.Update(50);
    EXPECT_EQ(object.channels[0].index, 1u);
    // Half of the 100 ms gives half of 8.
    EXPECT_NEAR(object.offset.position[1], 4.0f, 1e-3) << "the next move had the whole 50 ms";
}

TEST(Channels, ACommandPastItsTableLeavesTheChannelIdle) {
    CRenderObject object;
    const SceneCommand program[] = {Command(kMove, 100, 0, 1, 0, 0), Command(42, 100)};
    ASSERT_TRUE(object.SetProgram(0, 2, program));
    // The move ends exactly here, and the channel steps on to command 42, which does not exist,
    // and goes idle.
    object.Update(100);
    EXPECT_FALSE(object.IsAnimating());
    object.Update(100);
    object.Update(100);
    EXPECT_EQ(object.offset.position[0], 1.0f);
    CRenderObject other;
    const SceneCommand bad[] = {Command(11, 100)};
    // The program is accepted although its only command is unknown; the channel simply never
    // starts.
    ASSERT_TRUE(other.SetProgram(1, 1, bad));
    EXPECT_FALSE(other.IsAnimating());
    EXPECT_FALSE(other.SetProgram(3, 1, bad)) << "an object has three channels";
}

// All three commands take no time, so a channel that kept going while time was left would never
// return. Each runs once per update.
TEST(Channels, AChainOfCommandsThatEndAtOnceStopsWithinTheFrame) {
    CRenderObject object;
    const SceneCommand skips[] = {Command(kSkip, 0), Command(kSkip, 0), Command(kRecoverPos, 0)};
    ASSERT_TRUE(object.SetProgram(2, 3, skips));
    object.offset.position[0] = 3;
    object.Update(16);  // returns: every command ran once
    EXPECT_EQ(object.offset.position[0], 0.0f);
    EXPECT_TRUE(object.IsAnimating()) << "the program goes on next frame";
    object.Update(16);
}

TEST(Channels, TexMoveOnChannelOneSlidesOnlyTheLastPairOfEachVertexOnce) {
    CRenderElementEx mesh;
    // One subset, which is why subset 1 is refused at the end.
    ASSERT_TRUE(mesh.Setup(1, kqtools::WED_VERTEX_FVF, 101));
    kqtools::WedPutVertex(&mesh.vertices, 0, 0, 0, 0, 0.1f, 0.2f, 0.3f, 0.4f);
    kqtools::WedPutVertex(&mesh.vertices, 1, 0, 0, 0, 0.1f, 0.2f, 0.3f, 0.4f);
    kqtools::WedPutVertex(&mesh.vertices, 1, 1, 0, 0, 0.1f, 0.2f, 0.3f, 0.4f);
    kqtools::WedPutVertex(&mesh.vertices, 0, 1, 0, 0, 0.1f, 0.2f, 0.3f, 0.4f);
    mesh.vertexCount = 4;
    // Two triangles sharing vertices 0 and 2: six indices, but four distinct vertices in the
    // subset's list.
    const WORD indices[] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(mesh.SetSubset(nullptr, 0, 2, indices, "", nullptr));
    EXPECT_EQ(mesh.uniqueVertices[0].size(), 4u);
    const SceneCommand program[] = {Command(1, 100, 0, 0.5f, 0.25f)};
    ASSERT_TRUE(mesh.SetProgram(0, 1, 1, program));
    mesh.Update(100);
    for (DWORD v = 0; v < 4; ++v) {
        float uv[4];
        // A vertex is 32 bytes, with its two texture pairs as four floats from byte 16.
        std::memcpy(uv, mesh.vertices.data() + v * 32 + 16, sizeof uv);
        EXPECT_FLOAT_EQ(uv[0], 0.1f) << v;
        EXPECT_FLOAT_EQ(uv[1], 0.2f) << v;
        // 0.3 + 0.5 is 0.8; a shared vertex moved once per triangle would show 1.3.
        EXPECT_FLOAT_EQ(uv[2], 0.8f) << v << ": vertices 0 and 2 are in both triangles, moved once";
        EXPECT_FLOAT_EQ(uv[3], 0.65f) << v;
    }
    EXPECT_FALSE(mesh.SetProgram(1, 0, 1, program)) << "one subset";
}

}  // namespace
