// The object commands run from assembled scripts by a scenario task over the global manager on
// the headless device: creation, the property commands and their checks, motions and the waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/frame_timer.h"
#include "core/system_info.h"
#include "core/task_controller.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "core/worker_thread.h"
#include "data/call_stack.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "data/global_variables.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "data/scenario_task.h"
#include "data/scenario_variable.h"
#include "data/script_commands.h"
#include "data/script_input.h"
#include "formats/gaf4_writer.h"
#include "graphics/graphics_test_support.h"
#include "graphics/pixel_shaders.h"
#include "graphics/task_graphics.h"
#include "graphics/task_graphics_test.h"
#include "image/gaf4_format.h"
#include "object_script_test.h"
#include "objects/filter_module.h"
#include "objects/object_commands.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/thread.h"
#include "script_asm/script_assembler.h"
#include "support/report_recorder.h"
#include "support/test_folder.h"

using namespace AdvObject;
using namespace gfxtest;

namespace {

// What the script input source reports as pushed. It stays set until a test clears it, so a single
// click is one frame with a value followed by a reset to 0.
DWORD g_pushed = 0;

// Each test assembles a short script, runs it frame by frame and then inspects the objects in
// g_ObjectManager. The script variable a serves as a progress mark: a test reads from it how far
// the script has come.
class ObjectCommands : public ObjectScriptTest {
protected:
    void SetUp() override {
        ObjectScriptTest::SetUp();
        GetGameSystemInf()->SetAnimationBit(2, true);
        // The global survives from test to test, so a press left over from one must not reach the
        // next.
        g_pushed = 0;
        ScriptInputSource input;
        input.held = [] { return DWORD{0}; };
        input.pushed = [] { return g_pushed; };
        input.wheel = [] { return 0; };
        SetScriptInputSource(input);
        // Both calls fill the same table, which Run hands to the scenario task, so one script can
        // mix standard commands such as set and wait with the object commands.
        FillStandardCommandSlots(table_, SCRIPT_COMMAND_COUNT);
        FillObjectCommandSlots(table_, SCRIPT_COMMAND_COUNT);
    }
    // Assembles the script "main" (the body, then a halt) and starts a scenario task on it.
    void Run(const std::string& body) {
        kqtools::ScriptAssembler assembler;
        std::string error;
        // The halt loop keeps the task busy after the body, so the objects and the variable can
        // still be examined in later frames.
        const std::string source =
            "var a 0x8001\nfile main\n" + body + "\nhalt:\nwait 0x7FFFFFFF\njump halt\n";
        ASSERT_TRUE(assembler.AddSource(source, "test.kqs", &error)) << error;
        std::vector<kqtools::AssembledScript> scripts;
        ASSERT_TRUE(assembler.Finish(&scripts, &error)) << error;
        for (const auto& s : scripts)
            TestFolder::WriteFile(dir_ / ("CDFiles/" + s.name + ".cd3"), s.bytes);
        // The database goes to disk next to the scripts before the scenario system is started; A()
        // later looks the variable up by its name.
        TestFolder::WriteFile(dir_ / ("CDFiles/" + std::string(GetVariableDatabaseName())),
                              kqtools::BuildVariableDatabase(assembler.Variables()));
        ASSERT_EQ(InitScenarioSystem(), S_OK);
        ASSERT_EQ(CreateScenarioTask(&task_, nullptr, 100, GetGlobalVariables(),
                                     GetLocalVariables(), SCENARIO_LOCAL_BOUNDARY, table_,
                                     SCRIPT_COMMAND_COUNT, ScriptStd_Next, nullptr, &owner_),
                  S_OK);
        // The order matters: the jump chooses the start of main, the fetch follows on that
        // position, and the task is marked as no longer new once both have succeeded.
        ASSERT_EQ(ScenarioJumpToFilePosition(task_, "main", 0), S_OK);
        ASSERT_EQ(ScenarioFetchAfterJump(task_), S_OK);
        task_->SetNew(false);
    }
    // Gives -1 when the variable is unknown, which cannot be mistaken for the 0 it holds until the
    // script sets it.
    LONG A() {
        DWORD* cell = GetScenarioVariable("a");
        return cell != nullptr ? static_cast<LONG>(*cell) : -1;
    }
    // Turns the script's number within type 2 into the manager's global id, for example 1 into 11.
    // Null when no such object exists.
    CObject* Bustup(DWORD id) { return g_ObjectManager.FindObject(MakeObjectId(2, id)); }
    std::pair<INT, INT> Position(CObject* o) {
        INT p[2] = {};
        o->GetPosition(p);
        return {p[0], p[1]};
    }

    // ObjectCreate of stand-up id: type 2, band 0, priority 1, (0, 0), 64 x 64, blend 0,
    // opacity 255, colour white, visible.
    static std::string Create(int type, int id, int opacity = 255) {
        // Create(2, 1), for example, gives "op 132 2 1 0 1 0 0 64 64 0 255 0xFFFFFF 1". The line
        // ends in a newline, so several calls can be joined with further commands.
        return "op 132 " + std::to_string(type) + " " + std::to_string(id) + " 0 1 0 0 64 64 0 " +
               std::to_string(opacity) + " 0xFFFFFF 1\n";
    }

    ScriptCommandHandler table_[SCRIPT_COMMAND_COUNT] = {};
    // The work that owns the interpreter, as the handlers' context finds it.
    struct OwnerWork : ITaskWork {
        const char* GetName() override { return "OwnerWork"; }
    } owner_;
    CTaskInfo* task_ = nullptr;
};

}  // namespace

// Each type owns a block of global ids from first up to, but not including, end. A local id counts
// from 1, so the global id is first + id - 1: type 2, id 3 gives 11 + 3 - 1 = 13, and type 4, id
// 10 gives 130, the last one of its block.
TEST(ObjectTypes, IdsRangesNamesAndFlags) {
    const struct {
        DWORD type, id, global, first, end, flags, band;
        const char* name;
    } rows[] = {
        {0, 7, 7, 1, 0xFFFFFFF1, 0x00, 0x2000000, "native"},
        {1, 3, 3, 1, 11, 0x00, 0x2000000, "bg"},
        {2, 3, 13, 11, 111, 0x10, 0x4000000, "bustup"},
        {3, 1, 111, 111, 121, 0x20, 0x6000000, "filter"},
        {4, 10, 130, 121, 131, 0x30, 0xF7000000, "environment"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(MakeObjectId(r.type, r.id), r.global) << r.name;
        DWORD first = 0, end = 0;
        ASSERT_TRUE(GetObjectIdRange(r.type, &first, &end));
        EXPECT_EQ(first, r.first);
        EXPECT_EQ(end, r.end);
        EXPECT_STREQ(GetObjectTypeName(r.type), r.name);
        // Type 0 has no fixed flags or band to compare: as the check with (0, 2) below shows, its
        // flags do not simply equal the value in its row.
        if (r.type != 0) {
            EXPECT_EQ(GetObjectTypeFlags(static_cast<BYTE>(r.type), 1), r.flags) << r.name;
            EXPECT_EQ(GetObjectDrawPriority(static_cast<BYTE>(r.type), 1), r.band) << r.name;
        }
    }
    ReportRecorder reports;
    // An unknown type gives an id of all ones instead of one that could fall into another type's
    // block.
    EXPECT_EQ(MakeObjectId(5, 1), 0xFFFFFFFFu);
    EXPECT_STREQ(GetObjectTypeName(5), "unknown");
    DWORD first, end;
    EXPECT_FALSE(GetObjectIdRange(5, &first, &end));
    EXPECT_EQ(GetObjectTypeFlags(0, 2), 0x10u);  // type 0 takes the default
    EXPECT_EQ(GetObjectTypeFlags(1, 0), 0u);
    EXPECT_EQ(GetObjectDrawPriority(6, 1), 0x2000000u);
    // The horizontal origin sits in bits 0 and 1 and the vertical one in bits 2 and 3, so 2 in
    // both is 2 | 8 = 0xA. A value of 3 sets no flag.
    EXPECT_EQ(GetHorizontalOriginFlag(2) | GetVerticalOriginFlag(2), 0xAu);
    EXPECT_EQ(GetVerticalOriginFlag(3), 0u);
}

TEST_F(ObjectCommands, PropertyCommandsAndTheirChecks) {
    // In the commands with a mode argument, 0 sets the value and 1 adds to it; an object id of 0
    // addresses every object of the type. The bad lines are mixed in with good ones to show that
    // the script carries on after them.
    Run(Create(2, 1) + Create(2, 2, 30) +
        "op 140 2 1 0 300\n"  // logged, 255
        "op 140 2 2 1 -50\n"  // 30 - 50 -> 0
        "op 140 2 1 2 10\n"   // bad mode: nothing
        "op 139 2 1 0 1000\n"
        "op 139 2 1 1 3000\n"  // 4000 % 3600 = 400
        "op 139 2 2 0 -7300\n"
        "op 143 2 1 6 5 3\n"  // other banks are 0-based
        "op 143 2 2 2 0 0\n"  // index 0 of bustup: logged, nothing
        "op 137 2 1 0 100 50\n"
        "op 137 2 1 1 -10 5\n"
        "op 138 2 0 0 150 200\n"  // every stand-up
        "op 141 2 1 0x123456\n"
        "op 144 2 1 7\n"
        "op 135 2 1 2 1\n"    // origin: right, middle
        "op 137 2 9 0 1 1\n"  // missing: logged, goes on
        "set $a 1\n");
    ASSERT_TRUE(Frame());
    // The last line of the script was reached in a single frame: neither the bad arguments nor the
    // unknown object stopped or delayed it.
    EXPECT_EQ(A(), 1);
    CObject* one = Bustup(1);
    CObject* two = Bustup(2);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(one->GetObjectName(), "bustup-1");
    EXPECT_EQ(one->GetOpacity(), 255);
    EXPECT_EQ(two->GetOpacity(), 0);
    // Just the absolute 300 is reported. The relative step from 30 down to -20 is limited to 0
    // without a message, hence one entry and not two.
    EXPECT_EQ(Logged(KQ_CP932("不透明度の指定が不正です。")), 1u);
    EXPECT_EQ(Logged(KQ_CP932("値の指定方法が不正です。")), 1u);
    EXPECT_EQ(one->GetRotation(), 400);
    // The remainder keeps the sign: -7300 is -2 * 3600 - 100, so the result is -100 and not 3500.
    EXPECT_EQ(two->GetRotation(), -100);
    // The bank times 10000000 plus the index; bank 6 uses the index 5 as it stands.
    EXPECT_EQ(one->GetImage(), 60000005u);
    EXPECT_EQ(two->GetImage(), kNoImage);
    EXPECT_EQ(Logged(KQ_CP932("画像バンク「bg」と「bustup」は")), 1u);
    // (100, 50) from the absolute command, then (-10, 5) added by the relative one.
    EXPECT_EQ(Position(one), std::make_pair(90, 55));
    INT scale[2];
    two->GetScale(scale);
    EXPECT_EQ(scale[0], 150);
    EXPECT_EQ(scale[1], 200);
    EXPECT_EQ(one->GetColor(), 0x123456u);
    EXPECT_EQ(one->State().pattern, 7u);  // ObjectPattern after ObjectImage's 3
    // The value 2 for right is in the low two bits, the 1 for middle in the two above them.
    EXPECT_EQ(one->State().flags & 0xFu, 2u | 1u << 2);
    // The message names the global id, 11 + 9 - 1 = 19, as well as the type and the local id.
    EXPECT_EQ(Logged(KQ_CP932("AdvObject 19 ( type=bustup, id=9 ) は存在していません。")), 1u);
}

TEST_F(ObjectCommands, CreateResetsAndDeleteByType) {
    // Object 1 is created a second time while its motion is still running, which is accepted.
    // Deleting with id 0 then clears the whole of type 2 and must leave the background alone.
    Run(Create(2, 1) + Create(2, 2) + Create(1, 1) +
        "op 137 2 1 0 30 40\n"
        "op 148 2 1 1 1000 0 300 300\n" +
        Create(2, 1, 100) +  // resets: the motion goes
        "op 133 2 0\n"       // every stand-up
        "set $a 1\n");
    ASSERT_TRUE(Frame());
    EXPECT_EQ(A(), 1);
    EXPECT_EQ(Bustup(1), nullptr);
    EXPECT_EQ(Bustup(2), nullptr);
    EXPECT_NE(g_ObjectManager.FindObject(1), nullptr);
    EXPECT_EQ(g_ObjectManager.GetObjectCount(), 1u);
}

TEST_F(ObjectCommands, MotionsAndTheMoveWait) {
    // Motion 1 runs for 480 ms to (300, 200), and the wait holds the script until it is over.
    // Motion 2 then adds (5, 5), and motion 4 changes scale, rotation and opacity together.
    Run(Create(2, 1) +
        "op 148 2 1 1 480 0 300 200\n"
        "op 150 2 1 1 0\n"
        "set $a 1\n"
        "op 148 2 1 2 0 1 5 5\n"     // duration 0: 1 ms, relative
        "op 148 2 1 0 100 0 1 1\n"   // motion id 0: logged
        "op 148 2 1 11 100 0 1 1\n"  // motion id 11: logged
        "op 149 2 1 3 160 0 0\n"
        "op 381 2 1 4 160 0 200 50 900 128\n"
        "op 150 2 1 4 0\n"
        "set $a 2\n");
    ASSERT_TRUE(Frame());
    CObject* o = Bustup(1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(A(), 0);
    // Linear: about halfway after 240 ms.
    for (int i = 0; i < 14; ++i) ASSERT_TRUE(Frame());
    const auto mid = Position(o);
    // Halfway between (0, 0) and (300, 200). The tolerance of 20 is about 32 ms of this motion, as
    // it covers 300 units in 480 ms.
    EXPECT_NEAR(mid.first, 150, 20);
    EXPECT_NEAR(mid.second, 100, 14);
    // The limit on the frames turns a wait that does not end into a failed check instead of an
    // endless loop.
    for (int i = 0; i < 20 && A() == 0; ++i) ASSERT_TRUE(Frame());
    EXPECT_EQ(A(), 1);
    for (int i = 0; i < 20 && A() == 1; ++i) ASSERT_TRUE(Frame());
    EXPECT_EQ(A(), 2);
    // The absolute target (300, 200) plus the relative (5, 5); the refused motion ids 0 and 11
    // added nothing.
    EXPECT_EQ(Position(o), std::make_pair(305, 205));
    EXPECT_EQ(Logged(KQ_CP932("MotionID の指定が不正です。")), 2u);
    INT scale[2];
    o->GetScale(scale);
    EXPECT_EQ(scale[0], 200);
    EXPECT_EQ(scale[1], 50);
    EXPECT_EQ(o->GetRotation(), 900);
    EXPECT_EQ(o->GetOpacity(), 128);
    // A motion's module id is its motion id plus 10, so motion 4 would be found under 14.
    EXPECT_EQ(o->FindModule(14), nullptr);  // finished motions leave the object
}

// The motion lasts 10 s, far longer than the few frames run here, so reaching the target can come
// from nothing but the click. The final 1 of op 150 is what lets a click end the wait.
TEST_F(ObjectCommands, ClickEndsAClickableMoveWaitAtTheLastKey) {
    Run(Create(2, 1) +
        "op 148 2 1 1 10000 0 400 0\n"
        "op 150 2 1 1 1\n"
        "set $a 1\n");
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Frame());
    EXPECT_EQ(A(), 0);
    g_pushed = INPUT_MASK_DECIDE;
    ASSERT_TRUE(Frame());
    // Cleared before the next frame so that the press lasts for one frame only.
    g_pushed = 0;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(A(), 1);
    EXPECT_EQ(Position(Bustup(1)), std::make_pair(400, 0));
}

TEST_F(ObjectCommands, BlendAboveTwentyStopsTheScript) {
    Run(Create(2, 1) + "op 142 2 1 21\nset $a 1\n");
    // The clock and the controller are driven by hand because this frame is meant to fail, and the
    // tests expect Frame() to succeed.
    platform::ClockAdvanceMs(16);
    EXPECT_FALSE(controller_.Step());
    // The command after the refused blend did not run.
    EXPECT_EQ(A(), 0);
    EXPECT_EQ(GetTaskExitError().code, static_cast<UINT>(E_FAIL));
}

TEST_F(ObjectCommands, ColourPlaneBackground) {
    ASSERT_EQ(CreateBgObject(&g_ObjectManager, 1, 0, 0, 1, 0x336699), S_OK);
    CObject* bg = g_ObjectManager.FindObject(1);
    ASSERT_NE(bg, nullptr);
    // The plane is a colour filter attached as module 0, not a picture. The dynamic_cast gives
    // null if another kind of module sits there, which the next check catches.
    auto* filter = dynamic_cast<CModule_Filter_Color*>(bg->FindModule(0));
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->params.color, 0x336699u);
    EXPECT_EQ(filter->params.opacity, 255);
    EXPECT_EQ(filter->params.blend, 0);
    EXPECT_EQ(bg->State().width, 1024);
    EXPECT_EQ(bg->State().height, 576);
    ReportRecorder reports;
    // Background ids run from 1 to 10, so 11 is the first one refused.
    EXPECT_EQ(CreateBgObject(&g_ObjectManager, 11, 0, 0, 1, 0), E_INVALIDARG);
    EXPECT_EQ(CreateBgObject(&g_ObjectManager, 1, 0, 0, 3, 0), E_INVALIDARG);
    EXPECT_TRUE(DeleteBgObject(&g_ObjectManager, 1));
    // Here 0 is no wildcard for the whole type, unlike in the script's delete command.
    EXPECT_FALSE(DeleteBgObject(&g_ObjectManager, 0));
}

TEST_F(ObjectCommands, BankImagesAreOneBasedAndAMissingPictureStopsTheScript) {
    Run(Create(2, 1) + "op 143 2 1 1 5 0\nset $a 1\n");
    platform::ClockAdvanceMs(16);
    EXPECT_FALSE(controller_.Step());  // no background file in the data folder
    // Bank 1 counts from 1, so index 5 becomes 10000000 + 4. The object already carries the new
    // image number although the load failed and ended the script.
    EXPECT_EQ(Bustup(1)->GetImage(), 10000004u);
    EXPECT_EQ(A(), 0);
}

TEST_F(ObjectCommands, ScriptedSceneAtChosenFrames) {
    // A colour-plane background under a stand-up that a script moves, turns, shrinks and fades.
    ASSERT_EQ(CreateBgObject(&g_ObjectManager, 1, 0, 0, 1, 0x336699), S_OK);
    Run("op 132 2 1 0 1 100 100 200 300 0 255 0xFFFFFF 1\n"
        "op 143 2 1 6 0 0\n"
        "op 145 2 1 1\n"
        "op 148 2 1 1 480 0 600 200\n"
        "op 381 2 1 2 480 0 50 50 450 96\n"
        "op 150 2 1 1 0\n"
        "set $a 1\n");
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    CObject* o = Bustup(1);
    ASSERT_NE(o, nullptr);
    CSTexture* t = o->GetTexture(nullptr);
    ASSERT_NE(t, nullptr);
    // The picture has a different colour in each corner region: red grows with x, blue with y,
    // inside a white border 6 pixels wide. A wrong turn, mirroring or crop therefore changes the
    // image that is compared.
    ASSERT_TRUE(FillSystemTexture(t->GetD3DTexture(), [](UINT x, UINT y) {
        const bool border = x < 6 || y < 6 || x >= 194 || y >= 294;
        return border ? 0xFFFFFFFFu
                      : 0xFF000000u | ((x * 255 / 200) << 16) | 0x2000u | (y * 255 / 300);
    }));
    // The fill wrote straight into the texture, past the object, so the object has to be told that
    // its area must be drawn again.
    o->MarkDirty(nullptr);
    for (int i = 0; i < 13; ++i) ASSERT_TRUE(Frame());  // 240 ms into the motions
    EXPECT_EQ(CompareWithReference("objects_script_mid", ReadBackBuffer()), "");
    for (int i = 0; i < 30 && A() == 0; ++i) ASSERT_TRUE(Frame());
    ASSERT_EQ(A(), 1);
    // One more frame is drawn after the script's last command before the picture is taken.
    ASSERT_TRUE(Frame());
    EXPECT_EQ(CompareWithReference("objects_script_end", ReadBackBuffer()), "");
}

TEST_F(ObjectCommands, ImageLoadWaitPollsOrBlocks) {
    // Background file 0 with five pictures; bank 1 index 5 is the last.
    kqtools::Gaf4File bg;
    // Five pictures are the fewest that let the 1-based index 5 exist; it is the picture at
    // position 4.
    bg.images.resize(5);
    for (auto& image : bg.images) {
        kqtools::RgbaImage flat{64, 32, std::vector<BYTE>(64 * 32 * 4, 0xFF)};
        image.chunks = {kqtools::PictChunk(kqtools::EncodePng(flat, 2), kGaf4CodecPng)};
    }
    ASSERT_TRUE(kqtools::WriteGaf4(dir_ / "bg0000.4ag", bg, nullptr));
    ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
    g_ThreadWorker.Pause();  // loads stay pending until resumed
    Run(Create(2, 1) + Create(2, 2) +
        "op 143 2 0 1 5 0\n"  // both stand-ups
        "op 145 2 0 0\n"      // poll
        "set $a 1\n"
        "op 143 2 1 1 4 0\n"
        "op 145 2 1 1\n"  // block
        "set $a 2\n");
    // With the worker paused the poll cannot succeed, so the script has to stay on it across
    // several frames without moving on.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame());
    EXPECT_EQ(A(), 0);
    EXPECT_NE(Bustup(1)->GetLoadJob(), 0xFFFFFFFFu);
    g_ThreadWorker.Resume();
    bool sawPoll = false;
    // The worker is a real thread and the test's clock does not pace it, so each pass also sleeps
    // for real time; the limit keeps a lost load from hanging the test.
    for (int i = 0; i < 100 && A() != 2; ++i) {
        ASSERT_TRUE(Frame());
        // Remembers whether some frame ended with a at 1, that is between the two waits.
        sawPoll = sawPoll || A() == 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The blocking wait ends in the frame that reached it: no frame ends between 1 and 2.
    EXPECT_EQ(A(), 2);
    EXPECT_FALSE(sawPoll);
    // Stand-up 1 was moved on to index 4 by the second command, while stand-up 2 below still shows
    // index 5 from the first.
    EXPECT_EQ(Bustup(1)->GetImage(), 10000003u);
    EXPECT_EQ(Bustup(1)->GetLoadJob(), 0xFFFFFFFFu);
    EXPECT_EQ(Bustup(2)->GetImage(), 10000004u);
    // The worker is global and would otherwise go on running into the following tests.
    g_ThreadWorker.Stop();
}
