// Queues: posting order, WM_QUIT, cross-thread sends, timers on the virtual clock, thread
// message queues and message boxes.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/time_api.h"
#include "support/wait_until.h"
#include "user_fixture.h"

namespace kqtest {
namespace {

// Sits in the WM_APP range, so it collides with neither system messages nor the WM_USER numbers
// used here. The lParam carries a pointer to the box's text, which works because sender and window
// share one process.
constexpr UINT kAskBox = 0x8003;

// The quit is posted second but must come out last: PostQuitMessage only marks the queue, and the
// mark turns into WM_QUIT once no posted message is left. Window and thread messages share one
// order, hence 1, 2, 3, then the quit.
TEST_F(UserTest, PostedMessagesComeInOrderAndQuitOnlyWhenTheQueueIsEmpty) {
    ASSERT_TRUE(PostMessageA(window_, WM_USER + 1, 1, 0));
    PostQuitMessage(7);
    ASSERT_TRUE(PostMessageA(window_, WM_USER + 2, 2, 0));
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 3, 3, 0));
    MSG m;
    std::vector<UINT> order;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        order.push_back(m.message);
        if (m.message == WM_QUIT) {
            EXPECT_EQ(m.wParam, 7u);
            break;
        }
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_QUIT}));
    // Taking WM_QUIT with PM_REMOVE uses up the mark, so a further peek finds nothing.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(UserTest, FilteredPeekLeavesOtherMessagesInPlace) {
    PostMessageA(window_, WM_USER + 1, 0, 0);
    // WM_USER is 0x400, so the window's message is 0x401 and this one is 0x400. It is posted
    // second but taken first, because the filter has to skip the window's message.
    PostThreadMessageA(GetCurrentThreadId(), 0x400, 5, 0);
    MSG m;
    // Thread messages only, 0x400 to 0x400.
    ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(-1), 0x400, 0x400, PM_REMOVE));
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.wParam, 5u);
    // The skipped message must still be queued for a peek without a filter.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
}

// The worker asks the main window for a message box (the program's 0x8003 route) and waits for
// the answer; the main thread answers from its loop, and also while it blocks in a kernel wait or
// polls the worker with zero-time waits.
TEST_F(UserTest, SendFromAWorkerIsAnsweredByTheMainThread) {
    // Runs on the thread that owns the window. What it stores in r becomes the return value of the
    // worker's SendMessageA, and returning false leaves the message to DefWindowProcA.
    SetHandler([](HWND w, UINT m, WPARAM, LPARAM lp, LRESULT* r) {
        if (m != kAskBox) return false;
        *r = MessageBoxA(w, reinterpret_cast<const char*>(lp), "kq", MB_YESNO | MB_ICONQUESTION);
        return true;
    });
    enum class MainWaits { kInLoop, kBlockedInKernel, kPollingInKernel };
    for (MainWaits mainWaits :
         {MainWaits::kInLoop, MainWaits::kBlockedInKernel, MainWaits::kPollingInKernel}) {
        SCOPED_TRACE(mainWaits == MainWaits::kInLoop ? "main loop"
                     : mainWaits == MainWaits::kBlockedInKernel
                         ? "main blocked in WaitForSingleObject"
                         : "main polling the worker");
        // Queued before the worker exists, so the box cannot come up unscripted. An unscripted
        // Yes/No box also answers IDNO, so the answer check below would not notice; the fixture's
        // list of unexpected boxes does.
        platform::user::headless::QueueMessageBoxAnswer(IDNO);
        std::atomic<LRESULT> answer{-1};
        std::atomic<DWORD> senderThread{0};
        std::atomic<bool> done{false};
        struct Args {
            HWND window;
            std::atomic<LRESULT>* answer;
            std::atomic<DWORD>* thread;
            std::atomic<bool>* done;
        } args{window_, &answer, &senderThread, &done};
        // CreateThread takes a plain function pointer, so the lambda captures nothing and reaches
        // the locals through args. Those live in this loop pass, which is why each branch below
        // waits for the worker to end.
        HANDLE worker = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                auto* a = static_cast<Args*>(p);
                a->thread->store(GetCurrentThreadId());
                // Blocks until the main thread has run the handler. The -1 that answer starts with
                // is no button's ID, so a send that was never answered shows up.
                a->answer->store(
                    SendMessageA(a->window, kAskBox, 0, reinterpret_cast<LPARAM>("continue?")));
                // Set before the post: in the other order the main thread could take the post,
                // still read done as false, and go back to waiting with nothing left to wake it.
                a->done->store(true);
                // Wakes a main thread that waits for messages.
                PostMessageA(a->window, WM_USER + 50, 0, 0);
                return 0;
            },
            &args, 0, nullptr);
        ASSERT_NE(worker, nullptr);
        if (mainWaits == MainWaits::kBlockedInKernel) {
            // Nothing here pumps messages, so the wait itself has to run the send. Otherwise the
            // worker would wait for this thread and this thread for the worker, forever.
            ASSERT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
        } else if (mainWaits == MainWaits::kPollingInKernel) {
            // Keeps the last result, so that a wait that fails ends the polling too and is told
            // apart from a finished worker.
            DWORD polled = WAIT_TIMEOUT;
            kqtest::WaitUntil(
                [&] { return (polled = WaitForSingleObject(worker, 0)) != WAIT_TIMEOUT; });
            ASSERT_EQ(polled, WAIT_OBJECT_0);
        } else {
            while (!done.load()) {
                Pump();
                // Read again because Pump may have answered the send and also taken the worker's
                // wake-up post; WaitMessage would then have nothing to return for.
                if (!done.load()) WaitMessage();
            }
            // done is set while the worker is still running and using args, so the thread's end
            // has to be awaited as well.
            ASSERT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
        }
        CloseHandle(worker);
        EXPECT_EQ(answer.load(), IDNO);
        // Taking the boxes empties the list, so each pass of the loop counts only its own.
        auto boxes = platform::user::headless::TakeAskedBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "continue?");
        EXPECT_EQ(boxes[0].owner, window_);
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
        // The box was shown on the window's thread, not the worker's.
        EXPECT_EQ(boxes[0].threadId, GetCurrentThreadId());
        EXPECT_NE(boxes[0].threadId, senderThread.load());
    }
}

// A modal loop that waits elsewhere (a toolkit's loop) answers sends by asking for them.
TEST_F(UserTest, ModalLoopOutsideTheQueueAnswersSends) {
    SetHandler([](HWND, UINT m, WPARAM, LPARAM lp, LRESULT* r) {
        if (m != WM_USER + 7) return false;
        *r = lp * 2;
        return true;
    });
    // Zero stands for no answer yet. That works because the handler doubles 21 to 42, which is not
    // zero.
    std::atomic<LRESULT> answer{0};
    std::thread sender([&] { answer = SendMessageA(window_, WM_USER + 7, 0, 21); });
    while (answer.load() == 0) {
        platform::user::ProcessSentMessages();
        std::this_thread::yield();
    }
    sender.join();
    EXPECT_EQ(answer.load(), 42);
}

// A window belongs to the thread that created it, so once that thread has ended nobody can run its
// procedure. The send has to give up with 0 instead of waiting.
TEST_F(UserTest, SendToAWindowWhoseThreadEndedReturnsZero) {
    // A window made by a worker that then ends without destroying it.
    std::atomic<HWND> made{nullptr};
    std::thread maker([&] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            // 99 would show that the procedure ran after all, so the 0 expected below cannot come
            // from it.
            return m == WM_USER ? 99 : DefWindowProcA(w, m, wp, lp);
        };
        wc.lpszClassName = "KqChildOfWorker";
        RegisterClassExA(&wc);
        made = CreateWindowExA(0, "KqChildOfWorker", "", WS_CHILD, 0, 0, 1, 1, window_, nullptr,
                               nullptr, nullptr);
    });
    // Joined before the send, so that the owner is certainly gone and not merely a live thread
    // that takes no messages.
    maker.join();
    ASSERT_NE(made.load(), nullptr);
    EXPECT_EQ(SendMessageA(made.load(), WM_USER, 0, 0), 0);
}

TEST_F(UserTest, TimerFiresOnTheVirtualClockWithoutDoubling) {
    const std::uint64_t start = platform::ClockNowMs();
    ASSERT_EQ(SetTimer(window_, 1, 100, nullptr), 1u);
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    // Waiting with nothing else to do moves the virtual clock to the timer.
    ASSERT_TRUE(WaitMessage());
    // The fixture starts the virtual clock at 1000, and a wait moves it exactly to the next due
    // time and no further.
    EXPECT_EQ(platform::ClockNowMs(), start + 100);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(m.wParam, 1u);
    DispatchMessageA(&m);
    EXPECT_EQ(Recorded().Take(WM_TIMER).size(), 1u);
    // A loop that was away for a second sees the timer once, not ten times.
    platform::ClockAdvanceMs(1000);
    int timers = 0;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) timers += m.message == WM_TIMER;
    EXPECT_EQ(timers, 1);
    ASSERT_TRUE(KillTimer(window_, 1));
    platform::ClockAdvanceMs(1000);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    // The first call removed the timer, so a second one finds nothing to kill.
    EXPECT_FALSE(KillTimer(window_, 1));
}

TEST_F(UserTest, TimerProcedureRunsOnDispatch) {
    // Static because a timer procedure is a plain function pointer and its lambda cannot capture.
    // Set to zero again below because the value outlives one run of the test.
    static int calls = 0;
    calls = 0;
    // Without a window the ID passed in is ignored and a new one is returned; KillTimer needs that
    // one.
    UINT_PTR id = SetTimer(nullptr, 0, 16, [](HWND, UINT message, UINT_PTR, DWORD) {
        if (message == WM_TIMER) ++calls;
    });
    ASSERT_NE(id, 0u);
    WaitMessage();
    Pump();
    EXPECT_EQ(calls, 1);
    KillTimer(nullptr, id);
}

// The worker's queue as the program uses it: made by a peek, woken by posts, ended by WM_QUIT.
TEST(ThreadQueueTest, FifoAndNoQueueGives1444) {
    struct Shared {
        HANDLE ready;
        std::vector<std::pair<UINT, WPARAM>> got;
    } shared;
    shared.ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    // Created suspended, so the first post is certain to reach a thread that exists but has no
    // queue yet.
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* s = static_cast<Shared*>(p);
            MSG m;
            // Takes nothing; the call is there to create the queue. The event is set only
            // afterwards, so posts made once it is signalled cannot fail for lack of a queue.
            PeekMessageA(&m, nullptr, 0x400, 0x400, PM_NOREMOVE);
            SetEvent(s->ready);
            for (;;) {
                while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                    // The quit's wParam becomes the thread's exit code, 3 in this test.
                    if (m.message == WM_QUIT) return static_cast<DWORD>(m.wParam);
                    s->got.emplace_back(m.message, m.wParam);
                }
                WaitMessage();
            }
        },
        &shared, CREATE_SUSPENDED, &id);
    ASSERT_NE(worker, nullptr);
    // No queue before the thread's first peek.
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageA(id, 0x8001, 0, 0));
    // This error is the 1444 in the test's name.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    ResumeThread(worker);
    ASSERT_EQ(WaitForSingleObject(shared.ready, INFINITE), WAIT_OBJECT_0);
    for (WPARAM i = 1; i <= 5; ++i) ASSERT_TRUE(PostThreadMessageA(id, 0x8001, i, 0));
    ASSERT_TRUE(PostThreadMessageA(id, WM_QUIT, 3, 0));
    ASSERT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(worker, &code);
    EXPECT_EQ(code, 3u);
    // The worker fills the vector without a lock, so it is read only after the thread has ended.
    ASSERT_EQ(shared.got.size(), 5u);
    for (WPARAM i = 0; i < 5; ++i) {
        EXPECT_EQ(shared.got[i].first, 0x8001u);
        EXPECT_EQ(shared.got[i].second, i + 1);
    }
    // The queue went with the thread.
    EXPECT_FALSE(PostThreadMessageA(id, 0x8001, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    EXPECT_FALSE(PostThreadMessageA(0x7FFFFFF0, 0x8001, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    CloseHandle(worker);
    CloseHandle(shared.ready);
}

// How often the calling process's thread `tid` has given up the processor of its own accord.
long VoluntarySwitches(long tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The match must be at the start of the line, or the nonvoluntary count would fit as well.
        // The label is 24 characters long, and stol skips the blank after it.
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
    // Reached when the thread has no status file or the line is absent; the caller checks for it.
    return -1;
}

TEST_F(UserTest, ThreadWaitingForMessagesSleepsUntilOneComes) {
    struct Shared {
        HANDLE ready;
        // The kernel's thread ID, which the path under /proc needs, not the one CreateThread
        // returns.
        std::atomic<long> tid{0};
        std::atomic<WPARAM> got{0};
    } shared;
    shared.ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* s = static_cast<Shared*>(p);
            MSG m;
            PeekMessageA(&m, nullptr, 0x400, 0x400, PM_NOREMOVE);
            s->tid.store(static_cast<long>(syscall(SYS_gettid)));
            SetEvent(s->ready);
            while (GetMessageA(&m, nullptr, 0, 0)) s->got.store(m.wParam);
            return 0;
        },
        &shared, 0, &id);
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(WaitForSingleObject(shared.ready, INFINITE), WAIT_OBJECT_0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into its wait
    const long before = VoluntarySwitches(shared.tid.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const long after = VoluntarySwitches(shared.tid.load());
    ASSERT_GE(before, 0);
    // Woken every 20 ms, it would have given up the processor some twenty times.
    EXPECT_LE(after - before, 4);
    ASSERT_TRUE(PostThreadMessageA(id, 0x8001, 42, 0));
    ASSERT_TRUE(PostThreadMessageA(id, WM_QUIT, 0, 0));
    ASSERT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(shared.got.load(), 42u);
    CloseHandle(worker);
    CloseHandle(shared.ready);
}

TEST_F(UserTest, GetMessageWaitsForAPostFromAnotherThread) {
    // Read here because inside the lambda it would name the posting thread.
    const DWORD self = GetCurrentThreadId();
    std::thread poster([self] { PostThreadMessageA(self, WM_USER + 9, 9, 0); });
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 9));
    poster.join();
    PostQuitMessage(0);
    // FALSE marks the quit, whereas a failed call would give -1.
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
}

TEST_F(UserTest, MessageBoxAnswersFromTheScriptAndReportsUnexpectedOnes) {
    const char* const text = KQ_CP932("ゲームを終了します。");
    platform::user::headless::QueueMessageBoxAnswer(IDYES);
    EXPECT_EQ(MessageBoxA(window_, text, "t", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDYES);
    auto boxes = platform::user::headless::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].textUtf8, "ゲームを終了します。");
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_TRUE(boxes[0].expected);
    EXPECT_EQ(boxes[0].type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));

    // Nobody expected this one: the test hears of it, and the box says No.
    std::vector<platform::user::headless::AskedBox> unexpected;
    // Replaces the fixture's handler, so these boxes are collected here and do not fail the test
    // in TearDown.
    platform::user::headless::OnUnexpectedBox(
        [&](const platform::user::headless::AskedBox& b) { unexpected.push_back(b); });
    EXPECT_EQ(MessageBoxA(nullptr, "surprise", nullptr, MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "surprise", nullptr, MB_OK), IDOK);
    ASSERT_EQ(unexpected.size(), 2u);
    EXPECT_FALSE(unexpected[0].expected);
    // 0x0F is no valid set of buttons, so the call fails with 0 before any box is asked.
    EXPECT_EQ(MessageBoxA(nullptr, "bad", nullptr, 0x0F), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    platform::user::headless::TakeAskedBoxes();
}

TEST(MessageBoxDeathTest, UnexpectedBoxWithoutHandlerEndsTheRun) {
    ASSERT_TRUE(platform::user::headless::UseHeadless());
    platform::user::headless::OnUnexpectedBox(nullptr);
    // This style starts the program anew and runs the test again up to the death statement, so the
    // two calls above take effect in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the process has threads of its own
    EXPECT_DEATH(MessageBoxA(nullptr, "nobody expects this", "kq", MB_OK),
                 "unexpected message box: \\[kq\\] nobody expects this");
}

}  // namespace
}  // namespace kqtest
