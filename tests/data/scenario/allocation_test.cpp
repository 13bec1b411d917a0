// The interpreter's command loop allocates nothing per command: this program's operator new
// (failing_allocation.h) counts what the counting thread allocates while a script runs.
#include <cstdlib>
#include <new>

#include "scenario_fixture.h"
#include "support/failing_allocation.h"

namespace {

// Arithmetic, a compare with a variable operand and jumps, $b times round, then a wait.
const char kCountedLoop[] =
    "file main\n"
    "set $a 0\n"
    "loop:\n"
    "add $c 3\nmul $c 5\nsub $c $a\nxor $c 0x55\nand $c 0xFFFF\nadd $a 1\n"
    "bge $a $b jump done\n"
    "jump loop\n"
    "done:\nwait 0x7FFFFFFF\njump done\n";

}  // namespace

TEST_F(ScenarioTest, CommandsAllocateNothingOnceTheInterpreterRuns) {
    Assemble(kCountedLoop);
    Start("main");
    // One frame of the loop run `rounds` times; the allocations of the whole frame.
    auto run = [&](LONG rounds) {
        *GetScenarioVariable("b") = static_cast<DWORD>(rounds);
        EXPECT_EQ(ScenarioJumpToFilePosition(task, "main", 0), S_OK);
        EXPECT_EQ(ScenarioFetchAfterJump(task), S_OK);
        TaskResult result = TASK_ERROR;
        failing_allocation::StartCounting();
        ScenarioMoveStep(&result, task);
        const long allocations = failing_allocation::StopCounting();
        EXPECT_EQ(result, TASK_DONE);
        EXPECT_EQ(Var("a"), rounds);
        return allocations;
    };
    run(1);  // the first run sets the interpreter up
    const long once = run(1);
    const long many = run(1000);  // 8000 commands more
    EXPECT_EQ(many, once);
}
