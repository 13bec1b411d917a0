// The event registry and the event commands, run from assembled scripts by a scenario task whose
// owner is an adventure work; the commands sit in numbers of this test's own table (the game's
// table has none for them).
#include <gtest/gtest.h>

#include <string>

#include "adventure/adventure_work.h"
#include "adventure/event_commands.h"
#include "adventure/event_registry.h"
#include "adventure/game_command_runner.h"
#include "core/frame_timer.h"
#include "effects/fade.h"
#include "scenario_fixture.h"

namespace {

using namespace AdvPart;

// Makes a plain function out of a command body, so that it fits the script command table. The body
// is a template argument, so each instantiation is a function of its own and carries no state.
template <GameCommandBody Body>
HRESULT RunBody(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow) {
    return RunGameCommand(task, script, continueNow, Body, nullptr);
}

// Scripts reach the event commands as "op 300" to "op 308". The adventure work is handed to the
// scenario task as its owner, which is how the commands and the tests come to share one eventTask
// and one set of commandTasks.
class EventCommands : public ScenarioTest {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        table[300] = RunBody<EventStartBody>;
        table[301] = RunBody<EventRegisterBody>;
        table[302] = RunBody<EventRegisterBody2>;
        table[303] = RunBody<EventRemoveBody>;
        table[304] = RunBody<EventEndBody>;
        // EventWaitStep goes in unwrapped: it already has the signature of a table entry.
        table[305] = EventWaitStep;
        table[306] = RunBody<EventReadBody1>;
        table[307] = RunBody<EventReadBody2>;
        table[308] = RunBody<EventReadBody3>;
        adventureTask = CreateTask(SOURCE_POS, nullptr, "adventure");
        adventureTask->SetStep(IdleStep, nullptr);
        LinkTask(nullptr, adventureTask, 1);
        adventure.task = adventureTask;
    }
    void TearDown() override {
        // Only the pointers are dropped here; these lines end no task.
        for (CTaskInfo*& t : adventure.commandTasks) t = nullptr;
        adventure.eventTask = nullptr;
        ScenarioTest::TearDown();
    }
    // Starts the script at the top of "main", so each source needs a "file main", and runs one
    // frame. Commands that do not wait have therefore finished when this returns. A failed ASSERT
    // leaves only this function, not the test that called it.
    void Run(const std::string& source) {
        Assemble(source);
        ASSERT_EQ(CreateScenarioTask(&task, nullptr, 100, GetGlobalVariables(), GetLocalVariables(),
                                     SCENARIO_LOCAL_BOUNDARY, table, SCRIPT_COMMAND_COUNT,
                                     ScriptStd_Next, nullptr, &adventure),
                  S_OK);
        ASSERT_EQ(ScenarioJumpToFilePosition(task, "main", 0), S_OK);
        ASSERT_EQ(ScenarioFetchAfterJump(task), S_OK);
        task->SetNew(false);
        Frame();
    }
    // The fade runs on the frame timer.
    void TimedFrame() {
        Frame();
        g_FrameTimer.MarkFrameEnd();
        g_FrameTimer.Update();
    }
    // Null both without a registry task and when its work is of another class. The pointer is
    // borrowed: it is not to be used once the registry has ended.
    TWork_CMainAG* Registry() {
        TWork_CMainAG* work = nullptr;
        if (adventure.eventTask == nullptr || FAILED(CastTaskWork(adventure.eventTask, &work)))
            return nullptr;
        return work;
    }

    CTaskInfo* adventureTask = nullptr;
    CTWork_Adventure adventure;
};

TEST_F(EventCommands, RegisterRefusesTextsLongerThanTheirFields) {
    const std::string n31(31, 'n'), n32(32, 'n'), f63(63, 'f'), f64(64, 'f'), l39(39, 'l'),
        l40(40, 'l');
    struct Case {
        std::string name, file, label;
        bool registered;
    };
    // The first row fills each field to its limit; the others overrun one field by a single
    // character, so a refusal points to that field.
    const Case cases[] = {
        {n31, f63, l39, true},
        {n32, "f", "l", false},
        {"a", f64, "l", false},
        {"a", "f", l40, false},
    };
    for (const Case& c : cases) {
        // Packs the three lengths into one number: 31, 63 and 39 give 316339.
        SCOPED_TRACE(c.name.size() * 10000 + c.file.size() * 100 + c.label.size());
        // Otherwise the report of an earlier case would count for this one.
        log.lines.clear();
        Run("file main\nop 300\nop 301 \"" + c.name + "\" \"" + c.file + "\" \"" + c.label +
            "\"\n" + kHalt);
        TWork_CMainAG* r = Registry();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->events.size(), c.registered ? 1u : 0u);
        bool reported = false;
        for (const std::string& line : log.lines)
            reported |= line.find("hr=0x8007000E") != line.npos;
        EXPECT_EQ(reported, !c.registered);
        // The next case's op 300 has to start with an empty registry slot.
        EndTask(task);
        EndTask(adventure.eventTask);
        Frame();
    }
    // And directly: the same code, the field number in the report.
    ASSERT_EQ(CreateEventRegistryTask(&adventure.eventTask, nullptr), S_OK);
    log.lines.clear();
    EXPECT_EQ(AddEvent(adventure.eventTask, "a", "f", l40.c_str()), E_OUTOFMEMORY);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.back().find("param=0x00000003, (0n3)"), std::string::npos);
}

TEST_F(EventCommands, DuplicatesRemovalAndTheCurrentEvent) {
    // The second "ev" comes through the other register command, so the two must share the same
    // check for duplicates.
    Run("file main\nop 300\nop 301 \"ev\" \"one\" \"L1\"\nop 302 \"ev\" \"two\" \"L2\"\n"
        "op 301 \"other\" \"three\"\n" +
        std::string(kHalt));
    TWork_CMainAG* r = Registry();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->events.size(), 2u);
    EXPECT_STREQ(r->events.at("ev")->text1, "one");  // the first registration stays
    EXPECT_STREQ(r->events.at("other")->text2, "");  // no label given

    CTaskInfo* reg = adventure.eventTask;
    EXPECT_EQ(RemoveEvent(reg, "."), S_OK);  // nothing current: nothing happens
    EXPECT_EQ(r->events.size(), 2u);
    EXPECT_EQ(RemoveEvent(reg, "missing"), S_OK);
    EXPECT_FALSE(TakeCurrentEvent(reg, false));

    // The map owns the event; currentEvent only points into it.
    r->currentEvent = r->events.at("other").get();
    char file[64], label[64];
    // In: the room in the buffer. Out: the length of the label, here 64 becoming 0.
    DWORD labelSize = sizeof(label);
    EXPECT_EQ(GetCurrentEventTexts(reg, file, sizeof(file), label, &labelSize), S_OK);
    EXPECT_STREQ(file, "three");
    EXPECT_EQ(labelSize, 0u);
    // "." names the current event. Its removal must also clear currentEvent, which would otherwise
    // dangle.
    EXPECT_EQ(RemoveEvent(reg, "."), S_OK);
    EXPECT_EQ(r->currentEvent, nullptr);
    EXPECT_EQ(r->events.count("other"), 0u);
    EXPECT_FAILED(GetCurrentEventTexts(reg, file, sizeof(file), label, &labelSize));

    r->currentEvent = r->events.at("ev").get();
    // Taking moves the pointer to takenEvent and leaves the event in the map, so removing it by
    // name has to clear takenEvent too.
    EXPECT_TRUE(TakeCurrentEvent(reg, true));
    EXPECT_EQ(r->currentEvent, nullptr);
    EXPECT_EQ(r->takenEvent, r->events.at("ev").get());
    EXPECT_EQ(RemoveEvent(reg, "ev"), S_OK);
    EXPECT_EQ(r->takenEvent, nullptr);
    EXPECT_TRUE(r->events.empty());
}

TEST_F(EventCommands, APendingEventJumpsInTheSameFrame) {
    // The values tell the paths apart: a becomes 1 if the wait falls through and 2 if the file
    // runs from its top; b alone becomes 7 if the jump lands on the label.
    Run("file main\nop 300\nop 301 \"ev\" \"other\" \"there\"\nop 305\nset $a 1\n" +
        std::string(kHalt) + "file other\nset $a 2\nthere:\nset $b 7\n" + kHalt);
    TWork_CMainAG* r = Registry();
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(Var("a"), 0);  // still waiting
    EXPECT_EQ(Var("b"), 0);
    r->currentEvent = r->events.at("ev").get();
    Frame();
    EXPECT_EQ(Var("b"), 7);
    EXPECT_EQ(Var("a"), 0);
    EXPECT_EQ(r->currentEvent, r->events.at("ev").get());  // not consumed
}

TEST_F(EventCommands, TheEndFadesThenEndsTheRegistry) {
    Run("file main\nop 300\nop 304\nset $a 1\n" + std::string(kHalt));
    ASSERT_NE(Registry(), nullptr);
    CTaskInfo* fade = adventure.commandTasks[SLOT_FADE];
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(IsFadeRunning(fade));
    // 800 ms of fade: the registry lives on and the script waits.
    g_FrameTimer = CFrameTimer();
    g_FrameTimer.Update();
    // The counts bracket the fade: at 16 ms a frame, 45 frames make 720 ms and ten more make 880
    // ms.
    for (int i = 0; i < 45; ++i) TimedFrame();
    EXPECT_NE(adventure.eventTask, nullptr);
    EXPECT_EQ(Var("a"), 0);
    // The bound makes a fade that never ends fail the test instead of hanging it.
    for (int i = 0; i < 10 && adventure.eventTask != nullptr; ++i) TimedFrame();
    EXPECT_EQ(adventure.eventTask, nullptr);
    EXPECT_FALSE(IsFadeRunning(fade));
    // Next: the scene rebuilt by the adventure (which needs the whole game), then the next
    // command.
    EXPECT_EQ(Work()->GetCommandStep(), &EventEndStep);
    EXPECT_EQ(Var("a"), 0);
}

TEST_F(EventCommands, ReadersAndCommandsWithoutARegistryChangeNothing) {
    // Without op 300 there is no registry. Each command must still let the script go on at once,
    // since a has to reach 5 within the single frame of Run, and op 304 must not start a fade.
    Run("file main\nop 301 \"ev\" \"f\" \"l\"\nop 303 \"ev\"\nop 304\nop 306 1 \"a\" \"b\"\n"
        "op 306 1 \"a\"\nop 307 \"a\" 2\nop 308 1 2\nset $a 5\n" +
        std::string(kHalt));
    EXPECT_EQ(Var("a"), 5);
    EXPECT_EQ(adventure.eventTask, nullptr);
    EXPECT_EQ(adventure.commandTasks[SLOT_FADE], nullptr);
    EXPECT_EQ(EventNothing(), 0u);
}

}  // namespace
