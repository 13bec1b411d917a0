// The game's command table: its shape against the standard and object fill functions, the empty
// numbers, the shared handlers, the stand-ins of commands not built yet, and the table at work in
// the interpreter with scripts that name commands by their mnemonics.
#include <algorithm>
#include <set>
#include <utility>

#include "adventure/command_names.h"
#include "adventure/command_table.h"
#include "objects/object_commands.h"
#include "scenario/scenario_fixture.h"

namespace {

// The numbers without a command, as ranges.
const std::pair<DWORD, DWORD> kEmptyRanges[] = {{147, 147}, {175, 267}, {272, 285},
                                                {287, 292}, {296, 305}, {307, 312},
                                                {314, 316}, {318, 330}, {332, 333}};

bool IsEmptyId(DWORD id) {
    for (const auto& [lo, hi] : kEmptyRanges)
        if (id >= lo && id <= hi) return true;
    return false;
}

class CommandTableTest : public ScenarioTest {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        std::copy(GetCommandTable(), GetCommandTable() + GetCommandCount(), table);
    }
};

}  // namespace

TEST(CommandTable, HoldsTheStandardAndObjectCommandsAtTheirSlotsAndNothingInTheGaps) {
    ASSERT_EQ(GetCommandCount(), 410u);
    const ScriptCommandHandler* t = GetCommandTable();

    ScriptCommandHandler fill[SCRIPT_COMMAND_COUNT] = {};
    FillStandardCommandSlots(fill, SCRIPT_COMMAND_COUNT);
    AdvObject::FillObjectCommandSlots(fill, SCRIPT_COMMAND_COUNT);
    DWORD filled = 0;
    for (DWORD id = 0; id < SCRIPT_COMMAND_COUNT; ++id) {
        if (fill[id] != nullptr) {
            EXPECT_EQ(t[id], fill[id]) << "id " << id;
        }
        EXPECT_EQ(t[id] == nullptr, IsEmptyId(id)) << "id " << id;
        // Every filled number outside the standard and object slots has a name.
        if (fill[id] == nullptr && t[id] != nullptr) {
            EXPECT_NE(FindAdvCommandName(id), nullptr) << "id " << id;
        }
        filled += t[id] != nullptr;
    }
    EXPECT_EQ(filled, 262u);
    EXPECT_NE(t[409], nullptr);

    // Shared handlers.
    EXPECT_EQ(t[1], t[60]);
    EXPECT_EQ(t[338], t[373]);
    EXPECT_NE(t[1], t[338]);
    for (DWORD id : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 11u}) EXPECT_EQ(t[id], t[2]) << id;
    for (DWORD id = 14; id <= 22; ++id) EXPECT_EQ(t[id], t[id + 10]) << id;
}

TEST(CommandTable, EveryCommandNotBuiltYetFailsNamingItself) {
    // The numbers whose handlers are built: scene title and value, sound, backgrounds,
    // configuration, stand-ups, staff roll, replay, restore points, clear flags, text and choices.
    std::set<WORD> built = {1,   60,  55,  56,  57,  58,  59,  100, 101, 105, 106, 107, 114,
                            121, 122, 146, 151, 152, 153, 166, 168, 169, 170, 171, 286, 313,
                            317, 403, 404, 405, 406};
    // Fades, script values and extra CGs.
    for (WORD id : {336, 337, 338, 339, 367, 368, 369, 371, 372, 373}) built.insert(id);
    // Transitions and scene fade-outs (127, 129 and 131 are refused as not available).
    for (WORD id = 124; id <= 131; ++id) built.insert(id);
    // Click wait, movie and dialogs.
    for (WORD id : {104, 172, 294, 295, 306, 331}) built.insert(id);
    // Place selection.
    for (WORD id : {389, 402}) built.insert(id);
    // The quiz.
    for (WORD id : {173, 174}) built.insert(id);
    for (WORD id = 85; id <= 99; ++id) built.insert(id);
    // The message window, text attributes, page lines, breaks and clears.
    for (WORD id = 61; id <= 84; ++id) built.insert(id);
    built.insert(340);
    // Screen effects.
    for (WORD id : {108, 109, 110, 111, 112, 113, 115, 116, 117, 118, 119, 120, 123, 268, 269, 270, 271})
        built.insert(id);
    // Scene effects, full-screen animation and scroll.
    for (WORD id = 342; id <= 364; ++id) built.insert(id);
    built.insert(370);
    for (WORD id = 154; id <= 165; ++id) built.insert(id);  // the 3D object
    for (WORD id = 398; id <= 401; ++id) built.insert(id);  // the multi-screen cross-fade
    for (WORD id : {334, 335, 374, 375, 376, 377, 378, 379, 382, 383, 384, 385}) built.insert(id);  // sounds, suspend
    // The battle, sprites and movie textures.
    for (WORD id : {341, 386, 387, 388, 390, 391, 392, 393, 394, 395, 396, 397, 408, 409})
        built.insert(id);
    const ScriptCommandHandler* t = GetCommandTable();
    std::set<ScriptCommandHandler> distinct;
    for (const AdvCommandName& c : kAdvCommandNames) {
        if (c.object || built.count(c.id) != 0) continue;
        ReportRecorder log;
        BYTE continueNow = 0;
        EXPECT_EQ(t[c.id](nullptr, nullptr, &continueNow), E_NOTIMPL) << c.name;
        EXPECT_TRUE(log.Contains(std::string(c.name) + " is not built")) << c.name;
        distinct.insert(t[c.id]);
    }
    // One stand-in per name.
    EXPECT_EQ(distinct.size(), kAdvCommandNameCount - 20 - built.size());
}

TEST_F(CommandTableTest, ACommandNotBuiltOrAnEmptyNumberEndsTheProgram) {
    const struct {
        const char* statement;
        const char* logged;
    } cases[] = {
        {"ClearSavePrompt 1", "ClearSavePrompt is not built"},
        {"op 293 1", "SaveScreen is not built"},
        {"op 147", "ID=147"},
        {"op 410", "ID=410"},
    };
    for (const auto& c : cases) {
        log.lines.clear();
        Assemble(std::string("file main\nset $a 1\n") + c.statement + "\nset $a 2\n" + kHalt);
        ClearTaskExitError();
        Start("main");
        EXPECT_FALSE(Frame()) << c.statement;
        EXPECT_EQ(Var("a"), 1) << c.statement;
        EXPECT_NE(GetTaskExitError().code, 0u) << c.statement;
        EXPECT_TRUE(log.Contains(c.logged)) << c.statement;
        controller.ReleaseAll();
        ReleaseScenarioSystem();
        ASSERT_TRUE(controller.Init(&ui, &graphics));
        controller.GetRoot()->SetStep(IdleStep, nullptr);
    }
}
