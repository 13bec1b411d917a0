// Memory that runs out in a turn of the message loop, in the whole program, headless: a frame's
// step, or the look at the queue as it takes the window system's events, ends the game with the
// error box ("out of memory"), never without a word.
#include <new>
#include <string>

#include "app/main_window.h"
#include "core/task_info.h"
#include "core/task_utility.h"
#include "frame_fixture.h"
#include "platform/user/msgbox.h"
#include "support/failing_allocation.h"

namespace frame_test {
namespace {

TaskResult* OutOfMemoryStep(TaskResult*, CTaskInfo*) {
    throw std::bad_alloc();
}

// Runs out of memory once, and the first allocation after it (the error box's) fails too: the
// loop shows the box when memory is there again, as the frames that follow would not fail.
bool g_thrownOnce = false;

TaskResult* OutOfMemoryOnceWithTheBoxStep(TaskResult* result, CTaskInfo*) {
    if (g_thrownOnce) return SetTaskResult(result, TASK_DONE);
    g_thrownOnce = true;
    failing_allocation::FailNth(1);
    throw std::bad_alloc();
}

TEST_F(FrameProgram, MemoryThatRunsOutInATurnOfTheLoopEndsTheGameWithTheErrorBox) {
    CTaskInfo* slot = nullptr;
    struct Case {
        const char* name;
        std::function<void()> arm;
    } const cases[] = {
        {"a frame's step",
         [&slot] {
             CTaskInfo* task = CreateTask(SOURCE_POS, &slot, "OutOfMemory");
             task->SetStep(&OutOfMemoryStep, nullptr);
             LinkTask(nullptr, task, 1);
         }},
        {"a frame's step, and the error box at first",
         [&slot] {
             g_thrownOnce = false;
             CTaskInfo* task = CreateTask(SOURCE_POS, &slot, "OutOfMemoryOnce");
             task->SetStep(&OutOfMemoryOnceWithTheBoxStep, nullptr);
             LinkTask(nullptr, task, 1);
         }},
        // The pointer's move waits as an event of the window system: the next look at the queue
        // takes it, and the first allocation of this thread from here on is that look's.
        {"the look at the queue",
         [] {
             hl::MouseMove(100, 100, g_MainWindow);
             failing_allocation::FailNth(1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool closedByTest = false;
        const int code = Run({}, [&c, &closedByTest](int frame) {
            if (frame == 3) c.arm();
            // A run the failure did not end is closed (the checks below fail).
            if (frame == 300) {
                closedByTest = true;
                hl::Close(g_MainWindow);
            }
        });
        failing_allocation::Disarm();
        EXPECT_FALSE(closedByTest) << "the game went on after memory ran out";
        EXPECT_EQ(code, 1);
        const std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].textUtf8.find("[ hr8007000e ]"), std::string::npos) << boxes[0].textUtf8;
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
        unexpected_.clear();
    }
}

}  // namespace
}  // namespace frame_test
