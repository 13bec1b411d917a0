// The adventure part's 3D object: creation with and without a saved block, the sub-animation's
// files, clamping, the fade, stopping, waiting for the textures, the save chunk and device loss.
#include <cstring>
#include <string>
#include <vector>

#include "core/worker_thread.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "platform/d3d9/headless.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/time_api.h"
#include "scene3d/adv_wed_object.h"
#include "scene3d_fixture.h"
#include "script_asm/script_assembler.h"

namespace {

using namespace kqtools;
using s3dtest::Scene3dTest;

// Drives the 3D object through its task calls and reads the result from the parameter block, the
// work or the screen. AnimKey writes keyframe text, which DefText and DefDtfa turn into the text
// and binary forms that WriteScene stores beside the scene. A test writes the scene first, creates
// the object, then loads a sub-animation before playing it. CamFov keys are in hundredths, so 1000
// reads back as 10.
std::string AnimKey(int time, const std::string& body) {
    return "KeyFrame " + std::to_string(time) + " {\n" + body + "}\n";
}

std::vector<BYTE> DefText(const std::string& text) {
    return std::vector<BYTE>(text.begin(), text.end());
}

// A failed conversion is recorded as a test failure, but the function still returns what it has,
// since a gtest ASSERT cannot be used where a value is returned.
std::vector<BYTE> DefDtfa(const std::string& text) {
    std::vector<BYTE> bytes;
    std::string error;
    EXPECT_TRUE(DefTextToDtfa(text, &bytes, &error)) << error;
    return bytes;
}

class AdvWedObject : public Scene3dTest {
protected:
    // The object's task hangs under the base fixture's controller, so it is ended before the base
    // goes down.
    void TearDown() override {
        EndTask(task);
        Scene3dTest::TearDown();
    }
    // Creates the 3D object of "room" and runs frames until its textures are up.
    void Create(const AdvWedObjectParams* initial = nullptr) {
        AdvWedObjectCreateParams block;
        block.name = "room";
        block.drawPriority = 10;
        block.initial = initial;
        ASSERT_EQ(CreateAdvWedObjectTask(&task, controller.GetRoot(), &block), S_OK);
        ASSERT_NE(task, nullptr);
        // The frames below only count once the textures are in, so this wait has to come first;
        // the call gives 1 while they are still loading.
        ASSERT_TRUE(WaitFor([this] { return IsAdvWedObjectLoading(task) == 0; }));
        Frame(16);  // a new task moves from its second frame on
        Frame(16);
        ASSERT_TRUE(Work()->loaded);
        // Shown explicitly, because several tests judge the object by pixels on the screen.
        SetAdvWedObjectVisible(task, true);
    }
    CTWork_AdvWedObject* Work() {
        CTWork_AdvWedObject* work = nullptr;
        CastTaskWork<CTWork_AdvWedObject>(task, &work);
        return work;
    }
    // Returns a copy of the moment, so a test has to call it again after each frame or command.
    AdvWedObjectParams Params() {
        AdvWedObjectParams p;
        EXPECT_EQ(GetAdvWedObjectParams(task, &p), S_OK);
        return p;
    }
    // CreateAdvWedObjectTask stores the new task here; null until then.
    CTaskInfo* task = nullptr;
};

// The two files of "both" disagree on purpose: the text says 10 and the binary says 20, so the
// value read back tells which one was used.
TEST_F(AdvWedObject, TheBinaryDefinitionWinsOverTheText) {
    const std::string ten = AnimKey(0, "CamFov 1000 none;\n") + AnimKey(100, "CamFov 1000 none;\n");
    const std::string twenty =
        AnimKey(0, "CamFov 2000 none;\n") + AnimKey(100, "CamFov 2000 none;\n");
    WriteScene("room", s3dtest::SmallScene(),
               {{"anim\\both.def", DefText(ten)},
                {"anim\\both.dta", DefDtfa(twenty)},
                {"anim\\text.def", DefText(ten)}});
    Create();
    ASSERT_EQ(LoadAdvWedObjectSubAnimation(task, "both", false), S_OK);
    EXPECT_TRUE(Work()->binaryDefinition);
    ASSERT_EQ(PlayAdvWedObjectSubAnimation(task), S_OK);
    // No frame has run since the play call, so starting a sub-animation applies its first key at
    // once.
    EXPECT_EQ(Params().camFov, 20.0f);
    ASSERT_EQ(LoadAdvWedObjectSubAnimation(task, "text", false), S_OK);
    EXPECT_FALSE(Work()->binaryDefinition);
    ASSERT_EQ(PlayAdvWedObjectSubAnimation(task), S_OK);
    EXPECT_EQ(Params().camFov, 10.0f);
    EXPECT_EQ(LoadAdvWedObjectSubAnimation(task, "missing", false), E_NOT_FOUND);
    ASSERT_EQ(ClearAdvWedObjectSubAnimation(task), S_OK);
    EXPECT_EQ(PlayAdvWedObjectSubAnimation(task), E_ABORT) << "nothing loaded";
}

// Two paths into the same parameters: a saved block or a script call keeps values beyond the
// limits, while values from keys are cut to them.
TEST_F(AdvWedObject, ASavedBlockComesBackUnclampedAndKeysAreClamped) {
    WriteScene(
        "room", s3dtest::SmallScene(),
        {{"anim\\wide.def", DefText(AnimKey(0, "CamFov 20000 none;\nCamRange 0 90000 none;\n") +
                                    AnimKey(100, "BloomBlur 9 none;\n"))}});
    AdvWedObjectParams saved{};
    saved.bgColor = 0x12345678u;
    saved.camPos[2] = -700;
    saved.camFov = 200;
    saved.camNear = 70000;
    saved.camFar = 80000;
    saved.fogColor = 0x00ABCDEFu;
    saved.fogStart = -5;
    saved.bloomBlur = 12;
    saved.fadeColor = 0x00FF0000u;
    saved.fadeAlpha = 255;
    Create(&saved);
    // Both blocks are compared in their packed 72-byte form, which checks exact bits and leaves
    // out any padding of the struct.
    BYTE a[72], b[72];
    PackAdvWedObjectParams(saved, a);
    PackAdvWedObjectParams(Params(), b);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << "every word as saved";
    ASSERT_EQ(SetAdvWedObjectFov(task, 200), S_OK);
    EXPECT_EQ(Params().camFov, 200.0f) << "the script's own value is not clamped";
    // The saved position has reached the scene's camera and is not merely held in the block.
    EXPECT_EQ(Work()->scene.GetCamera()->eye[2], -700.0f);
    ASSERT_EQ(LoadAdvWedObjectSubAnimation(task, "wide", false), S_OK);
    ASSERT_EQ(PlayAdvWedObjectSubAnimation(task), S_OK);
    // The key's 20000 means 200 and is cut to 180. CamRange is not in hundredths: its 90000 is cut
    // to 60000.
    EXPECT_EQ(Params().camFov, 180.0f);
    EXPECT_EQ(Params().camFar, 60000.0f);
    // The only BloomBlur key stands at time 100, yet straight after the start the block reads 8,
    // neither the saved 12 nor the key's 9.
    EXPECT_EQ(Params().bloomBlur, 8);
}

TEST_F(AdvWedObject, TheFadeIsDrawnOnlyWithAFadeChannel) {
    // 4500 gives 45, the same angle as in the block below, so playing this leaves the view
    // unchanged.
    const std::string camera =
        AnimKey(0, "CamFov 4500 none;\n") + AnimKey(100, "CamFov 4500 none;\n");
    WriteScene("room", s3dtest::SmallScene(),
               {{"anim\\plain.def", DefText(camera)},
                {"anim\\fade.def", DefText(AnimKey(0, "FadeColor 0 0 255 255 none;\n") +
                                           AnimKey(100, "CamFov 4500 none;\n"))}});
    AdvWedObjectParams block{};
    block.camPos[2] = -500;
    block.camFov = 45;
    block.camNear = 10;
    block.camFar = 5000;
    // Block colours have red in the low byte, while screen pixels have it in the high one, so this
    // red would show as 0xFF0000.
    block.fadeColor = 0x0000FFu;  // red
    block.fadeAlpha = 255;
    Create(&block);
    ASSERT_EQ(LoadAdvWedObjectSubAnimation(task, "plain", false), S_OK);
    ASSERT_EQ(PlayAdvWedObjectSubAnimation(task), S_OK);
    Frame(16);
    // The corner lies off the box. Were the block's opaque fade drawn, it would be red here
    // instead of black.
    EXPECT_EQ(Screen().at(8, 8) & 0xFFFFFFu, 0x000000u) << "no fade although its alpha is 255";
    EXPECT_EQ(Screen().at(512, 384) & 0xFFFFFFu, 0xFF0000u) << "the box shows its red texture";
    ASSERT_EQ(LoadAdvWedObjectSubAnimation(task, "fade", false), S_OK);
    ASSERT_EQ(PlayAdvWedObjectSubAnimation(task), S_OK);
    Frame(16);
    // The key's blue 255 at alpha 255 covers the corner, and reads as 0x0000FF in screen order.
    EXPECT_EQ(Screen().at(8, 8) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(Params().fadeColor, 0xFF0000u) << "0x00BBGGRR";
}

// Stopping jumps to the final key instead of freezing the value reached so far.
TEST_F(AdvWedObject, StoppingHoldsTheLastKey) {
    WriteScene("room", s3dtest::SmallScene(),
               {{"anim\\zoom.def", DefText(AnimKey(0, "CamFov 1000 linear;\n") +
                                           AnimKey(1000, "CamFov 3000 linear;\n"))}});
    Create();
    ASSERT_EQ(LoadAdvWedObjectSubAnimation(task, "zoom", false), S_OK);
    ASSERT_EQ(PlayAdvWedObjectSubAnimation(task), S_OK);
    // Two frames are about a fifth of the way from 10 to 30, near 14; the checks only ask for a
    // value strictly between the keys.
    Frame(100);
    Frame(100);
    EXPECT_GT(Params().camFov, 10.0f);
    EXPECT_LT(Params().camFov, 30.0f);
    ASSERT_EQ(StopAdvWedObjectSubAnimation(task), S_OK);
    EXPECT_FALSE(IsAdvWedObjectSubAnimationPlaying(task));
    EXPECT_EQ(Params().camFov, 30.0f);
    // Played to its end, a non-looping sub-animation stops by itself on its last key.
    ASSERT_EQ(PlayAdvWedObjectSubAnimation(task), S_OK);
    // The last argument of the load sets the loop flag, so the definition is loaded again with
    // false before the frames run.
    ASSERT_EQ(LoadAdvWedObjectSubAnimation(task, "zoom", true), S_OK);
    EXPECT_TRUE(IsAdvWedObjectSubAnimationLoop(task));
    ASSERT_EQ(LoadAdvWedObjectSubAnimation(task, "zoom", false), S_OK);
    // 1200 ms in all, past the last key at 1000.
    for (int i = 0; i < 12; ++i) Frame(100);
    EXPECT_FALSE(IsAdvWedObjectSubAnimationPlaying(task));
    EXPECT_EQ(Params().camFov, 30.0f);
}

TEST_F(AdvWedObject, WaitingForTheTexturesPollsOnceAndSleeps) {
    WriteScene("room", s3dtest::SmallScene());
    // With the worker paused the textures cannot finish, which keeps the loading state at 1 for
    // the checks below. Create is not used here because it would wait for them.
    g_ThreadWorker.Pause();
    AdvWedObjectCreateParams block;
    block.name = "room";
    ASSERT_EQ(CreateAdvWedObjectTask(&task, controller.GetRoot(), &block), S_OK);
    EXPECT_EQ(IsAdvWedObjectLoading(task), 1);
    const DWORD before = timeGetTime();
    EXPECT_EQ(WaitAdvWedObjectLoad(task), S_OK);
    // One wait call sleeps 10 ms and returns S_OK although loading goes on, so a caller has to
    // poll again. The exact figure needs a clock that moves only with the sleep.
    EXPECT_EQ(timeGetTime() - before, 10u);
    EXPECT_EQ(IsAdvWedObjectLoading(task), 1);
    // Must come before WaitFor, which otherwise waits for textures nobody loads.
    g_ThreadWorker.Resume();
    EXPECT_TRUE(WaitFor([this] { return IsAdvWedObjectLoading(task) == 0; }));
    EXPECT_EQ(Params().camFov, 45.0f) << "the defaults";
    EXPECT_EQ(Params().camPos[2], 1000.0f);
    EXPECT_EQ(Params().fogStart, 500.0f) << "from the scene's view settings";
}

TEST_F(AdvWedObject, TheSaveChunkRoundTripsAndRefusesAChangedByte) {
    AdvWedObjectParams p{};
    p.bgColor = 0xFF102030u;
    p.camPos[1] = 12.5f;
    // Beyond the 180 limit for keys; the chunk has to carry it uncut.
    p.camFov = 200;
    p.bloomShade = -3;
    p.fadeAlpha = 128;
    const std::string path = folder / "chunk.bin";
    {
        // The inner scope ends the writing file object before the bytes are read back.
        CRWFile file;
        ASSERT_EQ(file.Open(platform::ToProgramPath(path).c_str(), true, true, true), S_OK);
        ASSERT_EQ(WriteAdvWedObjectChunk(&file, &p), S_OK);
    }
    const std::vector<BYTE> bytes = TestFolder::ReadFile(path);
    ASSERT_EQ(bytes.size(), ADV_WED_CHUNK_SIZE);
    EXPECT_EQ(std::memcmp(bytes.data(), "AdWO", 4), 0);
    // -1 leaves the chunk unchanged as the control case. Bytes 0 and 3 are in the tag; counting
    // its 4 bytes and 72 of packed parameters, 76 and 77 lie behind both.
    for (int changed : {-1, 0, 3, 4, 40, 75, 76, 77}) {
        std::vector<BYTE> copy = bytes;
        // Flipping one bit makes the byte differ whatever it held.
        if (changed >= 0) copy[static_cast<size_t>(changed)] ^= 0x10;
        TestFolder::WriteFile(path, copy);
        CRWFile file;
        ASSERT_EQ(file.Open(platform::ToProgramPath(path).c_str(), true, false, false), S_OK);
        AdvWedObjectParams q{};
        const HRESULT hr = ReadAdvWedObjectChunk(&file, &q);
        if (changed < 0) {
            ASSERT_EQ(hr, S_OK);
            BYTE a[72], b[72];
            PackAdvWedObjectParams(p, a);
            PackAdvWedObjectParams(q, b);
            EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
        } else {
            EXPECT_EQ(hr, E_BAD_RECORD) << "byte " << changed;
        }
    }
}

TEST_F(AdvWedObject, TheSceneSurvivesALostDevice) {
    WriteScene("room", s3dtest::SmallScene());
    AdvWedObjectParams block{};
    block.camPos[2] = -500;
    block.camFov = 45;
    block.camNear = 10;
    block.camFar = 5000;
    Create(&block);
    Frame(16);
    const std::uint32_t before = Screen().at(512, 384);
    // The lambdas capture nothing and get the controller through param. Direct3D 9 cannot reset a
    // device while default-pool resources remain, so the first callback releases them.
    g_Graphics.SetDeviceCallbacks(
        [](CGraphics*, void* param) {
            ReleaseSpriteVertexBuffer();
            g_VFS.ReleaseDeviceObjects();
            return static_cast<CTaskController*>(param)->DeviceLost();
        },
        [](CGraphics* g, void* param) {
            // Rebuilt in order, stopping at the first failure; the tasks come last, when the
            // sprite buffer and the VFS exist again.
            return CreateSpriteVertexBuffer(g) &&
                   SUCCEEDED(g_VFS.Create(g->GetDevice(), 1024, 576)) &&
                   static_cast<CTaskController*>(param)->DeviceRestore();
        },
        &controller);
    platform::d3d9::LoseDevice(g_Graphics.GetDevice(), 0);
    ASSERT_EQ(g_Graphics.RestoreLostDevice(true), S_OK);
    Frame(16);
    EXPECT_EQ(Screen().at(512, 384), before);
    // Without this, two equally black pictures would pass the comparison above.
    EXPECT_EQ(before & 0xFFFFFFu, 0xFF0000u);
}

}  // namespace
