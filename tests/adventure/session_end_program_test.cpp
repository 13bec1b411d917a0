// The end of the user's session told to the whole program, headless, as a desktop tells it (SIGTERM
// at a logout or a shut-down, SIGHUP when the terminal goes, SIGINT from the keyboard): the game
// ends through its own shut-down and keeps what it keeps at its end, nothing waits for an answer,
// and a second signal ends it at once.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "adventure_program_fixture.h"
#include "app/exit_error.h"
#include "core/frame_texts.h"
#include "core/task_info.h"
#include "core/task_utility.h"
#include "data/bit_switch.h"
#include "data/game_system_inf.h"
#include "platform/kernel/full_disk.h"
#include "support/session_end_signal.h"
#include "text/adv_text_info_pack.h"

namespace frame_test {
namespace {

// The signal as a desktop sends it, to the whole process. Sent only while the program handles
// it: with no handler it would end this test program too.
bool SendIfHandled(int sig) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    if (now.sa_handler == SIG_DFL) return false;
    kill(getpid(), sig);
    return true;
}

// The second signal's moment: the shut-down's first step, as it tells the tasks that they go.
TaskMsgResult SecondSignalAtTheShutDown(CTaskInfo*, UINT message, TaskMsgParam) {
    if (message != TASKMSG_DESTROY) return 0;
    kill(getpid(), SIGINT);
    // The shut-down holds here: the signal has ended the process before the next step. One that
    // does not end it within ten seconds did not end it at once; the shut-down goes on and the run
    // ends with its own code.
    for (int i = 0; i < 100; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}

// Reads the story's first line as a player does: once it has been shown a while, a click. Called
// every frame: 0 while that goes on, 1 once the line is read, -1 when it did not come.
class FirstLineRead {
public:
    int Step(int frame) {
        if (clicked_ == 0) {
            CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
            if (!AdventurePlaying() || pack == nullptr || !pack->HasText())
                return frame < 900 ? 0 : -1;
            if (shown_ == 0) shown_ = frame;
            if (frame < shown_ + 60) return 0;
            hl::Focus(g_MainWindow, true);
            hl::MouseMove(500, 300, g_MainWindow);
            clicked_ = frame;
            return 0;
        }
        if (frame == clicked_ + 2) hl::MouseButton(1, true, g_MainWindow);
        if (frame == clicked_ + 3) hl::MouseButton(1, false, g_MainWindow);
        if (frame <= clicked_ + 3) return 0;
        if (GetReadTextFlags()->GetBit("main", 0)) return 1;
        return frame < clicked_ + 300 ? 0 : -1;
    }

private:
    int shown_ = 0;
    int clicked_ = 0;
};

class SessionEndProgram : public AdventureProgramTest {
protected:
    void SetUp() override {
        AdventureProgramTest::SetUp();
        // As a desktop starts its programs: none of the three ignored or handled.
        for (int sig : {SIGTERM, SIGHUP, SIGINT}) signal(sig, SIG_DFL);
    }

    // Starts the program once more and tells whether its start has the story's first line as
    // read.
    bool NextStartHasTheFirstLineRead() {
        bool read = false;
        Run({}, [&read](int frame) {
            if (frame != 1) return;
            read = GetReadTextFlags()->GetBit("main", 0);
            hl::Close(g_MainWindow);
        });
        return read;
    }

    // Runs the program in the death test's own process: SIGTERM, then SIGINT in the shut-down
    // the first began.
    void RunToASecondSignal() {
        CTaskInfo* slot = nullptr;
        Run({}, [&slot](int frame) {
            // A run the first signal did not end.
            if (frame == 300) std::exit(4);
            if (frame != 3) return;
            CTaskInfo* task = CreateTask(SOURCE_POS, &slot, "SecondSignal");
            task->SetStep(&IdleStep, nullptr);
            task->SetMessageProc(&SecondSignalAtTheShutDown);
            LinkTask(nullptr, task, 1);
            if (!SendIfHandled(SIGTERM)) std::exit(3);
        });
        std::exit(0);
    }
};

TEST_F(SessionEndProgram, EachSignalEndsTheGameThroughItsShutDownAndKeepsTheLinesRead) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        FirstLineRead read;
        int sentAt = 0;
        bool sent = false;
        const int code = Play(0, 4500, [&](int frame) {
            if (sentAt != 0) {
                // The signal ends the run at the next turn of the loop; a run that goes on is
                // closed without the question (the checks below fail).
                if (frame < sentAt + 200) return true;
                GetGameSystemInf()->SetConfirmEnabled(8, false);
                return false;
            }
            const int step = read.Step(frame);
            if (step <= 0) return step == 0;
            // The quit question is on, as a player may have it: the session's end asks nothing.
            GetGameSystemInf()->SetConfirmEnabled(8, true);
            sent = SendIfHandled(sig);
            if (!sent) GetGameSystemInf()->SetConfirmEnabled(8, false);
            sentAt = frame;
            return sent;
        });
        ASSERT_TRUE(sent) << "the program does not handle the signal";
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(LogHas("session end : signal " + std::to_string(sig)));
        EXPECT_TRUE(hl::TakeAskedBoxes().empty());
        EXPECT_TRUE(NextStartHasTheFirstLineRead());
        fs::remove_all(documents_);
        fs::create_directories(documents_);
    }
}

// The session ends while the window's quit question (Alt+F4) waits for its answer: the question
// closes at once with いいえ, and the game ends through its shut-down as at any session's end,
// keeping the line read.
TEST_F(SessionEndProgram, TheQuitQuestionOpenAtTheSessionsEndClosesAndTheGameEnds) {
    FirstLineRead read;
    std::optional<kqtest::SessionEndWhenOpen> end;
    int askedAt = 0;
    const int code = Play(0, 4500, [&](int frame) {
        if (askedAt != 0) {
            // The question opens at the next turn of the loop and the signal ends the run; a run
            // that goes on is closed without the question (the checks below fail).
            if (frame < askedAt + 200) return true;
            GetGameSystemInf()->SetConfirmEnabled(8, false);
            return false;
        }
        const int step = read.Step(frame);
        if (step <= 0) return step == 0;
        GetGameSystemInf()->SetConfirmEnabled(8, true);
        hl::QueueMessageBoxKeptOpen();
        end.emplace([] { return hl::WaitForOpenBox(0); }, [] { hl::AnswerOpenBox(IDYES); });
        hl::Close(g_MainWindow);
        askedAt = frame;
        return true;
    });
    ASSERT_TRUE(end.has_value()) << "the first line was not read";
    end->Ended();
    const bool sent = end->Sent(), freed = end->Released();
    end.reset();
    ASSERT_TRUE(sent) << "the question did not open, or the program does not handle the signal";
    EXPECT_FALSE(freed) << "the session's end left the question open";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(LogHas("session end : signal " + std::to_string(SIGTERM)));
    const std::vector<hl::AskedBox> asked = hl::TakeAskedBoxes();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, kTextQuitConfirm);
    EXPECT_EQ(asked[0].answer, IDNO);
    EXPECT_TRUE(NextStartHasTheFirstLineRead());
}

// A write that fails at this shut-down is logged and asks nothing, and so is a fatal message that
// waits for the exit: a logout does not wait for a box nobody answers.
TEST_F(SessionEndProgram, WhatFailsAtThisShutDownIsLoggedNotAsked) {
    struct Case {
        const char* name;
        void (*before)(const fs::path& saveFolder);
        int code;
        std::vector<std::string> logged;
    } const cases[] = {
        {"the settings and the global save cannot be written",
         [](const fs::path& saveFolder) { platform::SimulateFullDisk(saveFolder.string()); },
         0,
         {kTextSettingsWriteRetry, kTextGlobalWriteRetry}},
        {"a fatal message waits for the exit",
         [](const fs::path&) { ExitErrorReprot(SOURCE_POS, 1, 3, 0x80004005); },
         1,
         {"[ hr80004005 ]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool sent = false;
        const int code = Run({}, [&](int frame) {
            if (frame == 3) {
                c.before(SaveFolder());
                sent = SendIfHandled(SIGTERM);
                if (!sent) hl::Close(g_MainWindow);
            }
            // A run the signal did not end is closed.
            if (frame == 300) hl::Close(g_MainWindow);
        });
        platform::SimulateFullDisk("");
        ClearExitError();
        ASSERT_TRUE(sent) << "the program does not handle the signal";
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(LogHas("session end : signal " + std::to_string(SIGTERM)));
        for (const std::string& text : c.logged) EXPECT_TRUE(LogHas(text)) << Utf8(text.c_str());
        for (const hl::AskedBox& box : hl::TakeAskedBoxes()) ADD_FAILURE() << box.textUtf8;
        fs::remove_all(documents_);
        fs::create_directories(documents_);
    }
}

TEST_F(SessionEndProgram, ASecondSignalInTheShutDownEndsTheGameAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the game runs in a process of its own
    // The child's folders (its documents, its runtime folder) are made in this test's folder,
    // which goes with this test: the child ends by the signal, past any tear-down.
    const fs::path childTemp = root_ / "child";
    fs::create_directories(childTemp);
    const char* tmpdir = getenv("TMPDIR");
    const std::string before = tmpdir != nullptr ? tmpdir : "";
    setenv("TMPDIR", childTemp.c_str(), 1);
    // Killed by the second signal (SIGINT), not by the first (SIGTERM), and not ended by the
    // shut-down's own end.
    EXPECT_EXIT(RunToASecondSignal(), ::testing::KilledBySignal(SIGINT), "");
    if (tmpdir != nullptr)
        setenv("TMPDIR", before.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

}  // namespace
}  // namespace frame_test
