// The task tree: ring order, node state, and the controller's frame (move, draw, release, root
// switch) as the rest of the program relies on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/thread.h"

namespace {

// Shared log of the traced procs below. They are plain function pointers and cannot carry a test's
// own state, so they append here. SetUp empties it, and tests clear it again to look at the frames
// that follow.
std::vector<std::string> g_trace;

TaskResult* TraceMove(TaskResult* out, CTaskInfo* task) {
    g_trace.push_back(std::string("move:") + task->GetName());
    *out = TASK_DONE;
    return out;
}
TaskResult* TraceDraw(TaskResult* out, CTaskInfo* task) {
    // The entry ends in the kind of draw pass: "draw:pic:2" comes from the thumbnail pass and
    // "draw:pic:0" from the normal one.
    g_trace.push_back(std::string("draw:") + task->GetName() + ":" +
                      std::to_string(GetDrawPassKind()));
    *out = TASK_DONE;
    return out;
}
TaskResult* TraceRelease(TaskResult* out, CTaskInfo* task) {
    g_trace.push_back(std::string("release:") + task->GetName());
    *out = TASK_DONE;
    return out;
}
// Logs the move before ending the task, so the trace shows that the step ran in the frame in which
// its task ended.
TaskResult* EndSelfStep(TaskResult* out, CTaskInfo* task) {
    g_trace.push_back(std::string("move:") + task->GetName());
    EndTask(task);
    *out = TASK_DONE;
    return out;
}

// Returns the entries that start with the prefix, in trace order. rfind with position 0 can match
// at the start of the string only, so "move:" inside a task name does not count.
std::vector<std::string> Only(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& s : g_trace)
        if (s.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
}

class TaskTree : public ::testing::Test {
protected:
    void SetUp() override {
        g_trace.clear();
        ClearTaskExitError();
        // Creating tasks, pushing roots and requesting captures are refused on any thread but the
        // registered one, so this comes before a test makes its first task.
        SetMainThreadId(GetCurrentThreadId());
        ASSERT_TRUE(controller.Init(&ui, &graphics));
        SetTaskController(&controller);
        // The root runs like any other task, and a task without a step ends the frame with an
        // error.
        controller.GetRoot()->SetStep(IdleStep, nullptr);
    }
    void TearDown() override {
        // The tasks are released while the controller is still registered and the main thread id
        // still set; both are withdrawn afterwards, so the next test starts without them.
        controller.ReleaseAll();
        SetTaskController(nullptr);
        SetMainThreadId(0);
    }

    // A created, linked task with a traced move step (and a traced draw step when drawPrio is
    // not negative).
    CTaskInfo* Make(const char* name, DWORD movePrio, long drawPrio = -1,
                    CTaskInfo* parent = nullptr, CTaskInfo** slot = nullptr) {
        // With a slot given, the new task is stored there and the slot is set back to null when
        // the task is released.
        CTaskInfo* task = CreateTask(SOURCE_POS, slot, name);
        task->SetPriority(movePrio);
        task->SetStep(TraceMove, nullptr);
        task->SetReleaseProc(TraceRelease);
        if (drawPrio >= 0) {
            // The draw step has to be set before LinkTask, because linking decides whether the
            // task enters the draw ring. A task that gets its draw step later stays out until
            // SetTaskDrawPriority is called.
            task->SetDrawPriority(static_cast<DWORD>(drawPrio));
            task->SetDrawStep(TraceDraw, nullptr);
            ShowTask(task);
        }
        LinkTask(parent, task, 1);
        return task;
    }

    // A modal root with a traced move step, pushed and in place after the frame of the push.
    CTaskInfo* PushModal() {
        CTaskInfo* modal = CreateTask(SOURCE_POS, nullptr, "modal");
        modal->SetStep(TraceMove, nullptr);
        modal->SetReleaseProc(TraceRelease);
        // Null means that no other push was waiting. A second push in the same frame would return
        // the first task instead.
        EXPECT_EQ(PushRootTask(modal), nullptr);
        EXPECT_TRUE(controller.Step());  // the push happens at the end of this frame
        return modal;
    }

    // The controller is given pointers to graphics and ui in SetUp. Members are destroyed in
    // reverse order, so declaring these two first keeps them alive longer than the controller.
    FakeGraphics graphics;
    FakeUi ui;
    CTaskController controller;
    ReportRecorder log;
};

TEST(TaskRing, InsertByPriorityKeepsAscendingOrderAndLinkOrderAmongEquals) {
    CTaskInfo owner;
    CTaskNode head(0);
    CTaskNode a(1), b(1), c(1), d(1);
    CTaskNode* nodes[] = {&a, &b, &c, &d};
    const DWORD prios[] = {5, 3, 5, 0};
    for (int i = 0; i < 4; ++i) {
        nodes[i]->SetObject(&owner);
        nodes[i]->SetPriority(prios[i]);
        head.InsertByPriority(nodes[i]);
    }
    std::vector<CTaskNode*> order;
    for (CTaskNode* n = head.GetNext(); n != &head; n = n->GetNext()) order.push_back(n);
    // Inserted as 5, 3, 5, 0, the nodes end up as d(0), b(3), a(5), c(5). a stays before c because
    // an equal priority does not stop the walk, so c goes behind it.
    EXPECT_EQ(order, (std::vector<CTaskNode*>{&d, &b, &a, &c}));
}

// The ring as a list, with the insertion the task system has always made: a walk from the head
// (the head's own priority first) to the first node of a greater priority, the node linked
// before it, or last.
struct WalkModel {
    DWORD headPrio = 0;
    std::vector<int> order;
    std::vector<DWORD> prio;

    // Does nothing when the id is not in the list, so Insert and LinkAfter can call it for linked
    // and unlinked ids alike.
    void Remove(int id) { std::erase(order, id); }
    void Insert(int id) {
        Remove(id);
        auto at = order.end();
        // The walk meets the head first. If the head's priority is already greater than the
        // node's, the walk stops there, and linking before the head of a ring means last place.
        // Otherwise, with priorities 3, 5, 5 in the list, a 4 goes before the first 5 and another
        // 5 goes to the end.
        if (headPrio <= prio[id])
            for (auto it = order.begin(); it != order.end(); ++it)
                if (prio[*it] > prio[id]) {
                    at = it;
                    break;
                }
        order.insert(at, id);
    }
    // Ignores priorities. The id is removed before the search because erasing shifts the positions
    // behind it. The anchor must be in the list and differ from id, or at + 1 would lie past the
    // end; the caller checks both.
    void LinkAfter(int anchor, int id) {
        Remove(id);
        auto at = std::find(order.begin(), order.end(), anchor);
        order.insert(at + 1, id);
    }
};

// Long rings (long enough to be indexed) filled from a table of priorities in the order the
// table gives, then changed in every way a ring can change (a node taken out, put back, destroyed
// and made anew, its priority changed in the ring, a node linked beside another by hand, the
// head's priority changed), each time against the walk.
TEST(TaskRing, InsertionsIntoLongRingsMatchTheWalkFromTheHead) {
    constexpr int kNodes = 300;
    // The ring has to stay long enough for the index even while some of the nodes are out of it.
    static_assert(kNodes > 4 * CTaskNode::kIndexedRingLength);
    struct Pattern {
        const char* name;
        DWORD (*prio)(int i);
    };
    // "seven levels" runs 0, 5, 3, 1, 6, 4, 2 and repeats, which gives many equals at each level.
    // "extremes" catches a signed comparison: read as signed, 0xFFFFFFFF is -1 and would sort
    // before 0.
    const Pattern patterns[] = {
        {"ascending", [](int i) { return DWORD(i); }},
        {"descending", [](int i) { return DWORD(kNodes - i); }},
        {"all equal", [](int) { return DWORD(7); }},
        {"seven levels", [](int i) { return DWORD(i * 5 % 7); }},
        {"scattered", [](int i) { return DWORD((i * 2654435761u) >> 7); }},
        {"extremes",
         [](int i) { return i % 3 == 0   ? 0u
                            : i % 3 == 1 ? 0xFFFFFFFFu
                                         : 0x80000000u; }},
    };
    CTaskInfo owner;
    for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        // Declared before the nodes, so that on an early continue the nodes are still destroyed
        // before their head.
        CTaskNode head(0);
        std::vector<std::unique_ptr<CTaskNode>> nodes;
        WalkModel model;
        // Reads the ring as ids and compares it with the model. The ids are looked up afresh on
        // each call because a node made anew has another address. A node that is not in the table
        // shows as -1, and the size limit ends the walk if a broken ring does not lead back to the
        // head.
        auto ringMatches = [&](const char* step, int n) {
            std::map<const CTaskNode*, int> ids;
            for (int id = 0; id < int(nodes.size()); ++id) ids[nodes[id].get()] = id;
            std::vector<int> ring;
            for (CTaskNode* node = head.GetNext(); node != &head && ring.size() <= nodes.size();
                 node = node->GetNext())
                ring.push_back(ids.count(node) != 0 ? ids[node] : -1);
            EXPECT_EQ(ring, model.order) << step << " " << n;
            return ring == model.order;
        };
        for (int i = 0; i < kNodes; ++i) {
            nodes.push_back(std::make_unique<CTaskNode>(1));
            nodes[i]->SetObject(&owner);
            nodes[i]->SetPriority(pattern.prio(i));
            model.prio.push_back(pattern.prio(i));
            head.InsertByPriority(nodes[i].get());
            model.Insert(i);
        }
        // If the ring is already wrong after filling, the random changes would only repeat that
        // failure, so the next pattern is tried.
        if (!ringMatches("filled", kNodes)) continue;

        // The fixed seed gives each pattern the same sequence of changes in every run, so a
        // reported step number can be reproduced. The shift drops the low bits, which repeat after
        // short cycles in a generator of this kind.
        std::uint32_t seed = 12345;
        auto next = [&seed](std::uint32_t bound) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % bound;
        };
        // Asks the model and not the node, so the choice of steps does not depend on the code
        // under test.
        auto linked = [&](int id) {
            return std::find(model.order.begin(), model.order.end(), id) != model.order.end();
        };
        for (int step = 0; step < 3000; ++step) {
            const int id = int(next(kNodes));
            const char* what = "";
            // Ten of the sixteen values insert, and three take a node out or replace it, so the
            // ring tends to stay long.
            switch (next(16)) {
                case 0:
                case 1:
                    what = "taken out";
                    // The id is random, so the node may be out already. Unlinking it again must
                    // change nothing, as in the model.
                    nodes[id]->Unlink();
                    model.Remove(id);
                    break;
                case 2:
                    what = "made anew";
                    // The old node may still be linked when the assignment destroys it, so its
                    // destructor has to take it out of the ring. Its replacement starts unlinked,
                    // which is why the model removes the id.
                    nodes[id] = std::make_unique<CTaskNode>(1);
                    nodes[id]->SetObject(&owner);
                    nodes[id]->SetPriority(model.prio[id]);
                    model.Remove(id);
                    break;
                case 3:
                    what = "priority changed in the ring";
                    // The node keeps its place, so the ring may stop being sorted. Later
                    // insertions must still go before the first greater priority in ring order:
                    // with 1, 9, 3 in the ring, a 5 goes before the 9, where a search that assumes
                    // sorted priorities could go wrong.
                    model.prio[id] = pattern.prio(int(next(kNodes)));
                    nodes[id]->SetPriority(model.prio[id]);
                    break;
                case 4: {
                    what = "linked by hand";
                    const int anchor = int(next(kNodes));
                    // Linking beside a node that is out of the ring would join two nodes away from
                    // the head, which the model cannot represent.
                    if (anchor == id || !linked(anchor)) break;
                    // false puts the node right behind the anchor, whatever the two priorities
                    // are. If the node was linked elsewhere in the ring, it moves.
                    nodes[anchor]->Link(nodes[id].get(), false);
                    model.LinkAfter(anchor, id);
                    break;
                }
                case 5:
                    what = "head's priority changed";
                    // Three times in four the head goes back to 0, so that most insertions walk
                    // the ring. A higher head priority sends nodes of lower priority straight to
                    // the end.
                    model.headPrio = next(4) == 0 ? pattern.prio(id) : 0;
                    head.SetPriority(model.headPrio);
                    break;
                default:
                    what = "inserted";
                    // Half of the insertions change the priority first, often while the node is
                    // still linked. The others insert it with its old priority, which moves a
                    // linked node behind its equals.
                    if (next(2) == 0) {
                        model.prio[id] = pattern.prio(int(next(kNodes)));
                        nodes[id]->SetPriority(model.prio[id]);
                    }
                    head.InsertByPriority(nodes[id].get());
                    model.Insert(id);
                    break;
            }
            // Stops at the first difference, since the ring and the model would go on differing
            // and each later step would fail too.
            if (!ringMatches(what, step)) break;
        }
        // The nodes go before the head: none of them may reach it or an index afterwards.
        nodes.clear();
        EXPECT_FALSE(head.IsLinked());
    }
}

// A head that goes first leaves its members linked to each other; they still come out, are
// destroyed and go into another indexed ring safely.
TEST(TaskRing, MembersOutliveTheirIndexedHead) {
    constexpr int kNodes = 4 * CTaskNode::kIndexedRingLength;
    CTaskInfo owner;
    std::vector<std::unique_ptr<CTaskNode>> nodes;
    // Held by pointer so that it can be destroyed while its members are still alive.
    auto head = std::make_unique<CTaskNode>(0);
    for (int i = 0; i < kNodes; ++i) {
        nodes.push_back(std::make_unique<CTaskNode>(1));
        nodes.back()->SetObject(&owner);
        nodes.back()->SetPriority(DWORD(i % 5));
        head->InsertByPriority(nodes.back().get());
    }
    head.reset();
    CTaskNode other(0);
    // The even nodes are still linked to their old neighbours, so each insertion first has to take
    // the node out of what is left of the old ring.
    for (int i = 0; i < kNodes; i += 2) other.InsertByPriority(nodes[i].get());
    // Destroys nodes 1, 5, 9 and so on, which are still in the headless ring. None of them is in
    // the other ring, so that one keeps exactly half of the nodes.
    for (int i = 1; i < kNodes; i += 4) nodes[i].reset();
    std::vector<DWORD> prios;
    for (CTaskNode* n = other.GetNext(); n != &other; n = n->GetNext())
        prios.push_back(n->GetPriority());
    EXPECT_EQ(prios.size(), size_t(kNodes / 2));
    EXPECT_TRUE(std::is_sorted(prios.begin(), prios.end()));
    nodes.clear();
    EXPECT_FALSE(other.IsLinked());
}

// A null first argument moves the queued step into the current place, and the second argument
// becomes the new queued step. The pairs run Idle/Advance, Advance/Trace, Trace/null and
// null/null, so a task whose queue runs dry is left without a step.
TEST(TaskRing, SetStepTakesTheQueuedStepAndANodeWithoutStepFails) {
    ReportRecorder log;
    CTaskInfo task;
    task.SetStep(IdleStep, AdvanceStep);  // current Idle, queued Advance
    task.SetStep(nullptr, TraceMove);     // queued becomes current, Trace queued
    EXPECT_EQ(task.GetStep(), AdvanceStep);
    EXPECT_EQ(task.GetQueuedStep(), TraceMove);
    task.SetStep(nullptr, nullptr);
    EXPECT_EQ(task.GetStep(), TraceMove);
    task.SetStep(nullptr, nullptr);
    EXPECT_EQ(task.GetStep(), nullptr);

    task.SetPriority(0x42);
    // Starts as TASK_DONE, so a Run that wrote no result would fail the check.
    TaskResult result = TASK_DONE;
    task.Run(&result);
    EXPECT_EQ(result, TASK_ERROR);
    EXPECT_TRUE(log.Contains("null ptr : prio=0x00000042"));
}

TEST(TaskNode, StopClearsEveryBitAndTreeRefusesCycles) {
    CTaskInfo a, b, c;
    a.Show();
    a.SuspendMove();
    a.SetResident();
    a.Stop();
    EXPECT_EQ(a.GetState(), 0u);
    // Stop left the state at zero, and Show alone makes the task alive and visible again. The
    // paused and resident bits do not come back with it.
    a.Show();
    EXPECT_TRUE(a.IsAlive() && a.IsVisible());
    EXPECT_FALSE(a.IsPaused() || a.IsResident());

    ASSERT_TRUE(a.AddChild(&b));
    ASSERT_TRUE(b.AddChild(&c));
    EXPECT_FALSE(c.AddChild(&a));  // a is c's grandparent
    EXPECT_FALSE(a.AddChild(&a));
    EXPECT_FALSE(a.AddChild(&c));  // c already has a parent
    // c is a grandchild of a, so it is found by the deep search and not when the flag is false.
    EXPECT_TRUE(a.HasDescendant(&c, true));
    EXPECT_FALSE(a.HasDescendant(&c, false));
    EXPECT_TRUE(c.IsDescendantOf(&a));

    EXPECT_STREQ(a.GetName(), "");
    a.SetName("x");
    EXPECT_STREQ(a.GetName(), "x");
    // A null name reads back as an empty string and not as null, so code that builds a std::string
    // from GetName, like the trace procs here, needs no check.
    a.SetName(nullptr);
    EXPECT_STREQ(a.GetName(), "");
}

TEST_F(TaskTree, MovePassRunsByMovePriorityFromTheFrameAfterLinking) {
    Make("p5a", 5);
    Make("p3", 3);
    Make("p5b", 5);
    CTaskInfo* parent = Make("p0", 0);
    Make("child9", 9, -1, parent);
    Make("child1", 1, -1, parent);

    ASSERT_TRUE(controller.Step());
    EXPECT_TRUE(Only("move:").empty());  // linked this frame: nothing moves yet
    EXPECT_EQ(controller.GetNewSkipped(), 6u);

    ASSERT_TRUE(controller.Step());
    // The move priority orders siblings only. p0 comes first and its children follow it at once,
    // so child9 with priority 9 moves before p3 with priority 3.
    EXPECT_EQ(Only("move:"), (std::vector<std::string>{"move:p0", "move:child1", "move:child9",
                                                       "move:p3", "move:p5a", "move:p5b"}));
    EXPECT_EQ(controller.GetNewSkipped(), 0u);
}

TEST_F(TaskTree, DrawPassRunsVisibleTasksByDrawPriorityInTheirFirstFrame) {
    Make("a", 0, 30);
    Make("b", 1, 10);
    CTaskInfo* hidden = Make("c", 2, 20);
    HideTask(hidden);
    CTaskInfo* late = Make("late", 3);
    late->SetDrawStep(TraceDraw, nullptr);  // after linking: never enters the draw ring
    ShowTask(late);

    ASSERT_TRUE(controller.Step());
    // Drawing does not wait a frame as moving does. The draw ring also ignores the move order: b
    // with draw priority 10 comes before a with 30, although a moves first.
    EXPECT_EQ(Only("draw:"), (std::vector<std::string>{"draw:b:0", "draw:a:0"}));

    g_trace.clear();
    ShowTask(hidden);
    // This call puts late into the draw ring, at 15 between b (10) and c (20). The hidden task had
    // its place in the ring all along and only had to be shown.
    ASSERT_TRUE(SetTaskDrawPriority(late, 15));
    ASSERT_TRUE(controller.Step());
    EXPECT_EQ(Only("draw:"),
              (std::vector<std::string>{"draw:b:0", "draw:late:0", "draw:c:0", "draw:a:0"}));
}

TEST_F(TaskTree, EndingAParentReleasesItsSubtreeChildrenFirstInTheSameFrame) {
    CTaskInfo* slot = nullptr;
    CTaskInfo* parent = Make("parent", 0, -1, nullptr, &slot);
    CTaskInfo* child = Make("child", 0, -1, parent);
    Make("grandchild", 0, -1, child);
    Make("sibling", 1);
    ASSERT_TRUE(controller.Step());
    ASSERT_EQ(slot, parent);

    // Set after the first frame, when the parent is no longer new, so this step runs in the very
    // next one.
    parent->SetStep(EndSelfStep, nullptr);
    g_trace.clear();
    ASSERT_TRUE(controller.Step());
    EXPECT_EQ(slot, nullptr);
    // The parent ended itself: its children no longer move in this frame.
    EXPECT_EQ(g_trace,
              (std::vector<std::string>{"move:parent", "move:sibling", "release:grandchild",
                                        "release:child", "release:parent"}));
}

TEST_F(TaskTree, PushSuspendsTheOldRootWithItsStateAndPopResumesIt) {
    CTaskInfo* a = Make("a", 0, 5);
    // a is paused before the push, to tell the pause a task already had from the suspension that
    // the push brings.
    a->SuspendMove();
    CTaskInfo* b = Make("b", 1, 6);
    CTaskInfo* resident = Make("resident", 2, 7);
    resident->SetResident();
    ASSERT_TRUE(controller.Step());

    CTaskInfo* modal = PushModal();
    EXPECT_EQ(controller.GetRoot(), modal);
    EXPECT_EQ(controller.GetDepth(), 1u);
    EXPECT_EQ(ui.layers, 1);
    // A null parent means the current root, which is now the modal task. That is why inner is
    // released together with it below.
    Make("inner", 0);

    g_trace.clear();
    // Two frames are needed: inner is new in the first and moves only in the second.
    ASSERT_TRUE(controller.Step());
    ASSERT_TRUE(controller.Step());
    // Only the modal root's tree and the resident task run; a and b are suspended.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"move:modal", "move:resident", "draw:resident:0",
                                                 "move:modal", "move:inner", "move:resident",
                                                 "draw:resident:0"}));

    // The next frame does everything at once: it releases the modal root's subtree, children
    // first, and makes the default root current again.
    EndTask(modal);
    g_trace.clear();
    ASSERT_TRUE(controller.Step());
    EXPECT_EQ(controller.GetRoot(), controller.GetDefaultRoot());
    EXPECT_EQ(controller.GetDepth(), 0u);
    EXPECT_EQ(ui.layers, 0);
    EXPECT_EQ(Only("release:"), (std::vector<std::string>{"release:inner", "release:modal"}));
    EXPECT_TRUE(a->IsPaused() && a->IsVisible());  // state kept while suspended

    g_trace.clear();
    // a is paused as it was before the push, so it neither moves nor draws, although its visible
    // bit is set.
    ASSERT_TRUE(controller.Step());
    EXPECT_EQ(g_trace,
              (std::vector<std::string>{"move:b", "move:resident", "draw:b:0", "draw:resident:0"}));
    EXPECT_TRUE(IsTaskAlive(b));
}

// The new marks are cleared over the current root's tree only: a task linked under a suspended
// root keeps its mark until that root is back, then moves from the frame after.
TEST_F(TaskTree, ATaskLinkedUnderASuspendedRootMovesOnceItsRootIsBack) {
    CTaskInfo* a = Make("a", 0);
    ASSERT_TRUE(controller.Step());
    CTaskInfo* modal = PushModal();
    ASSERT_TRUE(controller.Step());
    CTaskInfo* late = Make("late", 1, -1, a);
    ASSERT_TRUE(controller.Step());
    ASSERT_TRUE(controller.Step());
    EXPECT_TRUE(late->IsNew());
    EndTask(modal);
    ASSERT_TRUE(controller.Step());  // the pop happens at the end of this frame
    EXPECT_FALSE(late->IsNew());
    g_trace.clear();
    ASSERT_TRUE(controller.Step());
    EXPECT_EQ(Only("move:"), (std::vector<std::string>{"move:a", "move:late"}));
}

TEST_F(TaskTree, SecondPushInOneFrameReturnsTheFirst) {
    CTaskInfo* first = CreateTask(SOURCE_POS, nullptr, "first");
    CTaskInfo* second = CreateTask(SOURCE_POS, nullptr, "second");
    EXPECT_EQ(PushRootTask(first), nullptr);
    // The later push wins. The task it replaces comes back as the result, and the caller owns it
    // again.
    EXPECT_EQ(PushRootTask(second), first);
    delete first;  // returned to its caller, never linked
    second->SetStep(IdleStep, nullptr);
    ASSERT_TRUE(controller.Step());
    EXPECT_EQ(controller.GetRoot(), second);
}

TEST_F(TaskTree, TheProgramEndsWhenTheLastRootEnds) {
    Make("a", 0);
    ASSERT_TRUE(controller.Step());
    EndTask(controller.GetRoot());
    // False by itself does not tell a normal end from a failure; the kind of the exit error does.
    EXPECT_FALSE(controller.Step());
    EXPECT_EQ(GetTaskExitError().kind, 0u);  // a normal end, no exit error
}

// Counts the runs of the two steps below, so each test sets it to zero before its first frame.
int g_runs = 0;
// TASK_AGAIN asks the controller to run the step once more within the same frame, so without a
// limit this step would hold the frame for good.
TaskResult* Forever(TaskResult* out, CTaskInfo*) {
    ++g_runs;
    *out = TASK_AGAIN;
    return out;
}
// The third run stops the task and still answers TASK_AGAIN. The controller therefore has to look
// at the task's state before it repeats a step, and not only at the result.
TaskResult* ThreeThenStop(TaskResult* out, CTaskInfo* task) {
    if (++g_runs == 3) task->Stop();
    *out = TASK_AGAIN;
    return out;
}

TEST_F(TaskTree, AStepRepeatingWithoutEndIsCutAt3000Runs) {
    CTaskInfo* spin = CreateTask(SOURCE_POS, nullptr, "spin");
    g_runs = 0;
    spin->SetStep(Forever, nullptr);
    LinkTask(nullptr, spin, 1);
    // The task is new in this frame and is skipped, so all 3000 runs fall in the second frame.
    ASSERT_TRUE(controller.Step());

    EXPECT_FALSE(controller.Step());
    EXPECT_EQ(g_runs, 3000);
    EXPECT_EQ(GetTaskExitError().kind, 1u);
    // "...Count=%u\nName=\"%s\"\nContinue=%u\n" after the message text in code page 932.
    EXPECT_TRUE(log.Contains(KQ_CP932("過剰")));
    EXPECT_TRUE(log.Contains("Name=\"spin\"\nContinue=3000\n"));
}

TEST_F(TaskTree, AStepThatStopsItsTaskWhileAskingToRunAgainEndsNormally) {
    CTaskInfo* task = CreateTask(SOURCE_POS, nullptr, "three");
    g_runs = 0;
    task->SetStep(ThreeThenStop, nullptr);
    LinkTask(nullptr, task, 1);
    ASSERT_TRUE(controller.Step());
    EXPECT_TRUE(controller.Step());
    EXPECT_EQ(GetTaskExitError().kind, 0u);
}

// Steps give their result twice over: they write it through out and return out itself. The helper
// keeps the one-line steps below to that form.
TaskResult* Result(TaskResult* out, TaskResult value) {
    *out = value;
    return out;
}
TaskResult* StopStep(TaskResult* out, CTaskInfo*) {
    return Result(out, TASK_STOP);
}
TaskResult* ErrorStep(TaskResult* out, CTaskInfo*) {
    return Result(out, TASK_ERROR);
}

TEST_F(TaskTree, StepResultsStopAndErrorEndTheFrame) {
    struct Case {
        TaskStepFn step;
        // Both results make Step return false, but TASK_STOP is a normal end with kind 0, while
        // TASK_ERROR leaves kind 15. A task without a step counts as an error.
        UINT exitKind;
    } cases[] = {{StopStep, 0}, {ErrorStep, 15}, {nullptr, 15}};
    for (const Case& c : cases) {
        // An exit error that is already set is not replaced by a later one, so each case has to
        // start with a cleared record.
        ClearTaskExitError();
        CTaskInfo* task = CreateTask(SOURCE_POS, nullptr, "t");
        task->SetStep(c.step, nullptr);
        LinkTask(nullptr, task, 1);
        ASSERT_TRUE(controller.Step());
        EXPECT_FALSE(controller.Step());
        EXPECT_EQ(GetTaskExitError().kind, c.exitKind);
        // The failed task is ended, and one more frame gets it out of the tree, so the next case
        // starts with the root alone.
        EndTask(task);
        task->SetStep(IdleStep, nullptr);
        ASSERT_TRUE(controller.Step());
    }
}

UINT g_failLine = 0;
TaskResult* OutOfMemoryStep(TaskResult* out, CTaskInfo*) {
    // The + 1 points at the SOURCE_POS on the line that follows. The two statements must stay on
    // adjacent lines, or the log check in the test below looks for the wrong number.
    g_failLine = __LINE__ + 1;
    return FailTaskStep(out, SOURCE_POS, E_OUTOFMEMORY);
}

TEST_F(TaskTree, AStepThatFailsWithAnHResultEndsTheProgramWithThatHResult) {
    // Hides the fixture's member of the same name, so the checks below read this recorder.
    ReportRecorder log;
    CTaskInfo* task = CreateTask(SOURCE_POS, nullptr, "failing");
    task->SetStep(OutOfMemoryStep, nullptr);
    LinkTask(nullptr, task, 1);
    ASSERT_TRUE(controller.Step());
    EXPECT_FALSE(controller.Step());
    // The step's own exit error is kept: the controller's "a step failed" does not replace it.
    const TaskExitErrorRecord error = GetTaskExitError();
    EXPECT_EQ(error.kind, TASK_EXIT_KIND_FROM_HRESULT);
    EXPECT_EQ(error.type, 3u);
    EXPECT_EQ(error.code, static_cast<UINT>(E_OUTOFMEMORY));
    // The log names the failing step's line, not a line of the task system.
    EXPECT_TRUE(log.Contains("tests/core/task_tree_test.cpp(" + std::to_string(g_failLine) + ")"));
    EndTask(task);
    task->SetStep(IdleStep, nullptr);
    ASSERT_TRUE(controller.Step());
}

TEST_F(TaskTree, CapturesAreOneShotAndThumbnailsDrawAnExtraPassFirst) {
    Make("pic", 0, 1);
    // Invented addresses and not real objects. The test only compares them, so nothing may read
    // through them.
    auto* texture = reinterpret_cast<CVTexture*>(0x1000);
    auto* surface = reinterpret_cast<CSSurface*>(0x2000);
    ASSERT_EQ(RequestScreenCapture(texture), S_OK);
    ASSERT_EQ(RequestScreenCapture(texture), S_OK);  // queued once
    ASSERT_EQ(controller.RequestThumbnail(surface, nullptr), S_OK);
    ASSERT_TRUE(controller.Step());
    EXPECT_EQ(graphics.textureCopies, std::vector<CVTexture*>{texture});
    EXPECT_EQ(graphics.surfaceCopies, std::vector<CSSurface*>{surface});
    // The thumbnail pass (kind 2) draws the whole ring before the normal pass (kind 0), so pic is
    // drawn twice in this frame.
    EXPECT_EQ(Only("draw:"), (std::vector<std::string>{"draw:pic:2", "draw:pic:0"}));

    g_trace.clear();
    ASSERT_TRUE(controller.Step());
    EXPECT_EQ(graphics.textureCopies.size(), 1u);
    EXPECT_EQ(Only("draw:"), std::vector<std::string>{"draw:pic:0"});
    // The request was served in the first frame, and cancelling it afterwards still returns 1.
    EXPECT_EQ(controller.CancelCapture(texture), 1u);
}

TEST_F(TaskTree, ALostDeviceIsResetAndTheFrameDrawnAgain) {
    platform::ClockUseVirtual(0);
    Make("pic", 0, 1);
    graphics.lostChecks = 1;
    graphics.stillLost = 2;  // two more checks after the first reset
    ASSERT_TRUE(controller.Step());
    // One reset for the first loss and one for each of the two checks that still find the device
    // lost. The marks are cleared once, after the last of them.
    EXPECT_EQ(graphics.resets, 3);
    EXPECT_EQ(graphics.resetMarksCleared, 1);
    EXPECT_EQ(Only("draw:").size(), 2u);
    platform::ClockUseReal();
}

TEST_F(TaskTree, OtherThreadsAreRefused) {
    // No second thread is started: registering a different id makes the running thread count as a
    // foreign one.
    SetMainThreadId(GetCurrentThreadId() + 1000);
    EXPECT_EQ(RequestScreenCapture(reinterpret_cast<CVTexture*>(0x1000)), E_WRONG_STATE);
    EXPECT_EQ(CreateTask(SOURCE_POS, nullptr, "x"), nullptr);
    EXPECT_EQ(PushRootTask(nullptr), nullptr);
    EXPECT_TRUE(log.Contains("error"));
    // Restored before TearDown, which releases the tasks on this thread.
    SetMainThreadId(GetCurrentThreadId());
}

TaskMsgResult RecordMessage(CTaskInfo* task, UINT message, TaskMsgParam) {
    g_trace.push_back(std::string("msg") + std::to_string(message) + ":" + task->GetName());
    return 0;
}
bool RecordLost(CTaskInfo* task) {
    g_trace.push_back(std::string("lost:") + task->GetName());
    return true;
}

TEST_F(TaskTree, BroadcastIsPostOrderAndTheDeviceWalkPreOrder) {
    CTaskInfo* p = Make("p", 0);
    CTaskInfo* c = Make("c", 0, -1, p);
    CTaskInfo* q = Make("q", 1);
    for (CTaskInfo* t : {p, c, q}) {
        t->SetMessageProc(RecordMessage);
        t->SetLostProc(RecordLost);
    }
    // The root gets a lost proc but no message proc, so it can appear in the device walk only.
    controller.GetRoot()->SetLostProc(RecordLost);
    g_trace.clear();
    EXPECT_EQ(controller.Broadcast(TASKMSG_SETTINGS, 0), S_OK);
    EXPECT_TRUE(controller.DeviceLost());
    // The broadcast reaches c before its parent p, the device walk p before c. The default root is
    // told of the loss both first and last, so its lost proc has to bear a second call.
    EXPECT_EQ(g_trace,
              (std::vector<std::string>{"msg7:c", "msg7:p", "msg7:q", "lost:DefaultRootTask",
                                        "lost:p", "lost:c", "lost:q", "lost:DefaultRootTask"}));
}

TEST_F(TaskTree, SlotsAndReleaseOfACreatedTask) {
    CTaskInfo* slots[2] = {nullptr, nullptr};
    CTaskInfo* t = CreateTaskInSlot(SOURCE_POS, slots, 1, "one");
    EXPECT_EQ(slots[1], t);
    // The slot is taken, so no second task is made: the same one comes back under the new name.
    EXPECT_EQ(CreateTaskInSlot(SOURCE_POS, slots, 1, "renamed"), t);
    EXPECT_STREQ(t->GetName(), "renamed");

    // Not linked: freed at once, slot cleared.
    ReleaseTask(t, "file.cpp", 7);
    EXPECT_EQ(slots[1], nullptr);

    // Linked: logged, ended, released by the controller at the end of the frame.
    CTaskInfo* linked = Make("linked", 0, -1, nullptr, &slots[0]);
    // The slot is emptied during this call, while the task itself and its release proc wait for
    // the next frame.
    ReleaseTask(linked, "file.cpp", 9);
    EXPECT_TRUE(log.Contains("file.cpp(9)"));
    EXPECT_EQ(slots[0], nullptr);
    ASSERT_TRUE(controller.Step());
    EXPECT_EQ(Only("release:"), std::vector<std::string>{"release:linked"});
}

// The typed creation: a new task of the class in its slot, the slot's task when it is one, a
// task of another class refused, and nothing made on another thread.
class TypedTask : public CTaskInfo {};
TEST_F(TaskTree, TypedCreationInASlot) {
    CTaskInfo* slots[2] = {nullptr, nullptr};
    TypedTask* t = nullptr;
    ASSERT_EQ(CreateTaskInSlotT(&t, slots, 1, "typed"), S_OK);
    EXPECT_EQ(slots[1], t);
    EXPECT_EQ(t->GetSlot(), &slots[1]);
    EXPECT_STREQ(t->GetName(), "typed");
    TypedTask* again = nullptr;
    EXPECT_EQ(CreateTaskInSlotT(&again, slots, 1, "other"), S_OK);
    EXPECT_EQ(again, t);

    slots[0] = CreateTaskInSlot(SOURCE_POS, slots, 0, "plain");
    TypedTask* wrong = nullptr;
    // The slot holds a plain CTaskInfo, so the cast to TypedTask fails. The task stays in its slot
    // and the out pointer stays null.
    EXPECT_EQ(CreateTaskInSlotT(&wrong, slots, 0, ""), E_BAD_CAST);
    EXPECT_EQ(wrong, nullptr);

    TypedTask* unslotted = nullptr;
    ASSERT_EQ(CreateTaskInSlotT(&unslotted, nullptr, 0, ""), S_OK);
    EXPECT_EQ(unslotted->GetSlot(), nullptr);

    SetMainThreadId(GetCurrentThreadId() + 1);
    TypedTask* elsewhere = nullptr;
    EXPECT_EQ(CreateTaskInSlotT(&elsewhere, nullptr, 0, ""), E_FAIL);
    EXPECT_EQ(elsewhere, nullptr);
    SetMainThreadId(GetCurrentThreadId());

    // None of the three was linked, so each is freed during its call and no frame has to run.
    ReleaseTask(unslotted, "file.cpp", 1);
    ReleaseTask(slots[0], "file.cpp", 2);
    ReleaseTask(t, "file.cpp", 3);
}

TEST_F(TaskTree, BroadcastsToTopLevelTasksCarryTheirParameters) {
    std::vector<TaskMsgParam> params;
    // The message proc is a function pointer, and a lambda that captures cannot become one. A
    // static variable needs no capture, so the lambda reaches this test's vector through it.
    static std::vector<TaskMsgParam>* sink;
    sink = &params;
    CTaskInfo* t = Make("t", 0);
    t->SetMessageProc([](CTaskInfo*, UINT, TaskMsgParam p) -> TaskMsgResult {
        sink->push_back(p);
        return 0;
    });
    BroadcastSaveLoadMessage(0, 0);
    BroadcastSaveLoadMessage(1, 1);
    BroadcastModalMessage(0);
    // One parameter for each call, in order: (0, 0) sends 3, (1, 1) sends 0, and the modal message
    // with 0 sends 1.
    EXPECT_EQ(params, (std::vector<TaskMsgParam>{3, 0, 1}));
    EXPECT_FALSE(SetActivePartId(8));
    EXPECT_FALSE(SetActivePartId(-1));
    EXPECT_TRUE(SetActivePartId(4));
}

TEST(TaskControllerStart, StepBeforeInitAndInitWithoutItsObjectsFail) {
    ReportRecorder log;
    // The exit error lives outside the controller and this test has no fixture to reset it, so it
    // is cleared here and again at the end.
    ClearTaskExitError();
    CTaskController controller;
    EXPECT_FALSE(controller.Step());
    EXPECT_EQ(GetTaskExitError().code, 0x80040203u);
    EXPECT_EQ(controller.SendRequest(1), E_WRONG_STATE);
    FakeGraphics graphics;
    EXPECT_FALSE(controller.Init(nullptr, &graphics));
    ClearTaskExitError();
}

TaskMsgResult AnswerRequest(CTaskInfo*, UINT message, TaskMsgParam param) {
    if (message != TASKMSG_REQUEST) return 0;
    // For a request the parameter carries the address of a TaskRequestRecord, so the message kind
    // is checked before the cast. Value 5 is turned down, to show that the answer reaches the
    // caller of SendRequest.
    const auto* record = reinterpret_cast<const TaskRequestRecord*>(param);
    return record->value == 5 ? static_cast<TaskMsgResult>(E_ABORT) : 0;
}

TEST_F(TaskTree, RequestsGoToTheDefaultRootAndRelinkingMovesATask) {
    controller.GetRoot()->SetMessageProc(AnswerRequest);
    // AnswerRequest would return 0 for the value 0, so this refusal comes from SendRequest itself.
    EXPECT_EQ(controller.SendRequest(0), E_INVALIDARG);
    EXPECT_EQ(controller.SendRequest(4), S_OK);
    EXPECT_EQ(controller.SendRequest(5), E_ABORT);

    CTaskInfo* a = Make("a", 0);
    CTaskInfo* b = Make("b", 1);
    ASSERT_TRUE(controller.Step());
    LinkTask(a, b, 1);  // moves b under a, new again
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_TRUE(b->IsNew());
    g_trace.clear();
    // b is new again after the relink and sits out this frame. In the next one it moves as a
    // child, right after a.
    ASSERT_TRUE(controller.Step());
    EXPECT_EQ(Only("move:"), std::vector<std::string>{"move:a"});
    g_trace.clear();
    ASSERT_TRUE(controller.Step());
    EXPECT_EQ(Only("move:"), (std::vector<std::string>{"move:a", "move:b"}));
}

}  // namespace
