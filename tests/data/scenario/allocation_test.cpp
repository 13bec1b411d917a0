// The interpreter's command loop allocates nothing per command: this program replaces the global
// operator new and counts what the counting thread allocates while a script runs.
#include <cstdlib>
#include <new>

#include "scenario_fixture.h"

namespace {

thread_local bool t_counting = false;
thread_local long t_allocations = 0;

void* CountedAllocate(std::size_t size) {
    if (t_counting) ++t_allocations;
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return CountedAllocate(size);
}
void* operator new[](std::size_t size) {
    return CountedAllocate(size);
}
// Every form that pairs with the deletes below is replaced, so that nothing allocated by another
// operator new (the sanitizers' own, under them) comes to std::free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (t_counting) ++t_allocations;
    return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (t_counting) ++t_allocations;
    return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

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
        t_allocations = 0;
        t_counting = true;
        ScenarioMoveStep(&result, task);
        t_counting = false;
        EXPECT_EQ(result, TASK_DONE);
        EXPECT_EQ(Var("a"), rounds);
        return t_allocations;
    };
    run(1);  // the first run sets the interpreter up
    const long once = run(1);
    const long many = run(1000);  // 8000 commands more
    EXPECT_EQ(many, once);
}
