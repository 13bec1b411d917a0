// The game's command table: its shape against the standard and object fill functions, the empty
// numbers, the shared handlers, a handler for every named command, and the table at work in
// the interpreter with scripts that name commands by their mnemonics.
#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "adventure/command_names.h"
#include "adventure/command_table.h"
#include "data/scenario/scenario_fixture.h"
#include "objects/object_commands.h"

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

TEST(CommandTable, EveryNamedCommandHasItsHandler) {
    const ScriptCommandHandler* t = GetCommandTable();
    std::map<std::string, ScriptCommandHandler> byName;
    for (const AdvCommandName& c : kAdvCommandNames) {
        EXPECT_NE(t[c.id], nullptr) << c.name << " (" << c.id << ")";
        // Numbers that share a name share the handler.
        const auto [it, added] = byName.emplace(c.name, t[c.id]);
        if (!added) {
            EXPECT_EQ(it->second, t[c.id]) << c.name << " (" << c.id << ")";
        }
    }
}

TEST_F(CommandTableTest, AnEmptyNumberEndsTheProgram) {
    for (const char* statement : {"op 147", "op 200", "op 410"}) {
        log.lines.clear();
        Assemble(std::string("file main\nset $a 1\n") + statement + "\nset $a 2\n" + kHalt);
        ClearTaskExitError();
        Start("main");
        EXPECT_FALSE(Frame()) << statement;
        EXPECT_EQ(Var("a"), 1) << statement;
        EXPECT_NE(GetTaskExitError().code, 0u) << statement;
        EXPECT_TRUE(log.Contains(std::string("ID=") + (statement + 3))) << statement;
        controller.ReleaseAll();
        ReleaseScenarioSystem();
        ASSERT_TRUE(controller.Init(&ui, &graphics));
        controller.GetRoot()->SetStep(IdleStep, nullptr);
    }
}
