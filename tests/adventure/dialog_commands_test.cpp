// The click wait, movie and dialog commands run from assembled scripts by a scenario task whose
// owner is an adventure work, on the dialogs' frame (the real message and yes/no dialogs, the
// program's input object driven by a scripted pad), headless on the virtual clock.
#include <filesystem>
#include <string>
#include <vector>

#include "adventure/adventure_work.h"
#include "adventure/command_table.h"
#include "adventure/commands_dialog.h"
#include "core/input.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/global_variables.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "data/scenario_variable.h"
#include "data/script_commands.h"
#include "data/script_input.h"
#include "dialog_fixture.h"
#include "dialogs/query_dialog.h"
#include "game_script.h"
#include "movie/dshow_render.h"
#include "movie/movie_task.h"
#include "movie_writer.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/path_map.h"
#include "platform/user/user32.h"
#include "script_asm/script_assembler.h"
#include "support/report_recorder.h"
#include "support/test_folder.h"
#include "ui/ui_control.h"
#include "ui/ui_item.h"

namespace {

using AdvPart::CSelaWork_Dialog;
using AdvPart::CSelaWork_Movie;

// Fixture for one script command at a time. A test starts a script with Run, steps it with the
// inherited Frame, and follows it through two script variables: rv holds the command's result, and
// a turns 1 only when the command has let the script go on.
class DialogCommands : public dlgtest::DialogTest {
public:
    void SetUp() override {
        DialogTest::SetUp();
        // A failed ASSERT in the base leaves only the base's SetUp, so without this check the rest
        // would run on a half-built fixture.
        if (HasFatalFailure()) return;
        ScriptInputSource source;
        // The script reads its keys through these two functions, which ask g_Input at the time of
        // the call, so the keys a test hands to Frame are the ones the script sees.
        source.held = [] { return g_Input.GetHold(); };
        source.pushed = [] { return g_Input.GetPush(); };
        SetScriptInputSource(source);
        // The skip flag and the tray modes are global state and could let a wait pass at once, so
        // each test starts with them cleared.
        SetSkipFlag(0);
        ClearTrayModeToggles();
        GetLocalSceneParam()->Reset();
    }
    void TearDown() override {
        if (HasFailure())
            for (const std::string& line : log.lines) std::fprintf(stderr, "log: %s", line.c_str());
        // Tests may return with their script still running, so it is ended here, before the
        // controller's tasks and the scenario system it runs on are released.
        if (task != nullptr) EndTask(task);
        task = nullptr;
        controller.ReleaseAll();
        ReleaseScenarioSystem();
        ReleaseMovie();
        SetScriptInputSource(ScriptInputSource{});
        SetSkipFlag(0);
        ClearTrayModeToggles();
        // Restored here and not in the test, because an assertion that fails midway would
        // otherwise leave the question switched off for the tests that follow.
        GetGameSystemInf()->SetConfirmEnabled(17, true);
        ClearTaskExitError();
        DialogTest::TearDown();
    }
    // Assembles "main" (the body, then "set a 1" and a halt) into the data folder and starts it.
    void Run(const std::string& body) {
        // Both variables are declared ahead of the body, so a body may use $rv freely. The script
        // is always called "main" and replaces the one of the previous Run.
        advtest::AssembleGameScripts(
            "var rv 0x8000\nvar a 0x8001\nfile main\n" + body + advtest::kSetAAndHalt,
            platform::MapPath(DataFolder()) + "CDFiles/");
        advtest::StartGameScript(&task, &adventure);
    }
    // Needed between two Runs of one test, as Run overwrites task. One frame passes after the
    // task's end before the scenario system goes, and the log is emptied so that the next script's
    // reports are counted alone.
    void Stop() {
        EndTask(task);
        task = nullptr;
        Frame();
        ReleaseScenarioSystem();
        log.lines.clear();
    }
    bool Done() {
        DWORD* cell = GetScenarioVariable("a");
        return cell != nullptr && *cell == 1;
    }
    // Signed, unlike the stored cell. A missing variable gives -12345, which no test expects, so
    // it can't be mistaken for the answer 0.
    LONG Rv() {
        DWORD* cell = GetScenarioVariable("rv");
        return cell != nullptr ? static_cast<LONG>(*cell) : -12345;
    }
    // Null without a task or while the script's current work is of another type, as before the
    // command has run. The work belongs to the scenario task, so fetch it anew after frames have
    // passed instead of keeping the pointer.
    CSelaWork_Dialog* DialogWork() {
        CTWork_Scenario* work = nullptr;
        if (task == nullptr || FAILED(CastTaskWork(task, &work))) return nullptr;
        return dynamic_cast<CSelaWork_Dialog*>(work->GetCommandWork());
    }
    // The question's root item (id 120) and its work.
    DuVUR::CItem* QuestionRoot() {
        return g_UiControl.GetRootItem() != nullptr ? g_UiControl.GetRootItem()->FindChild(120)
                                                    : nullptr;
    }
    CTWork_QueryDialog* Question() {
        DuVUR::CItem* root = QuestionRoot();
        return root != nullptr ? root->GetUserPointer<CTWork_QueryDialog>() : nullptr;
    }
    // Frames until the question waits for its answer.
    void WaitQuestion() {
        // Phase 4 is the one in which a click counts as an answer. The limit of 40 frames turns a
        // question that never opens into a failure instead of an endless loop. The assertions
        // leave only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        for (int i = 0; i < 40 && (Question() == nullptr || Question()->GetPhase() != 4); ++i)
            Frame();
        ASSERT_NE(Question(), nullptr);
        ASSERT_EQ(Question()->GetPhase(), 4u);
    }
    // Clicks the middle of the button, 0 for yes and 1 for no. The question must be open, as
    // neither the root nor the button is checked for null.
    void ClickButton(DWORD button) {
        const DuVUR::CItem* item = QuestionRoot()->FindChild(button);
        ClickAt(item->GetX() + item->GetWidth() / 2, item->GetY() + item->GetHeight() / 2);
    }
    // Frames until a is set; the count, -1 when it was not within limit.
    int FramesUntilDone(int limit = 60, DWORD held = 0) {
        // Counts from 1, so success is always above 0 and the tests can check just that. The same
        // keys are held in every frame.
        for (int i = 1; i <= limit; ++i) {
            Frame(held);
            if (Done()) return i;
        }
        return -1;
    }

    ReportRecorder log;
    AdvPart::CTWork_Adventure adventure;
    CTaskInfo* task = nullptr;
};

TEST_F(DialogCommands, AQuestionPutsItsAnswerInRv) {
    for (const DWORD button : {0u, 1u}) {
        SCOPED_TRACE(button == 0 ? "yes" : "no");
        // rv starts at 7, which neither answer gives: finding 7 while the question is open proves
        // that nothing is written before the click. Yes is button 0 but gives 1, and no is button
        // 1 but gives 0.
        Run(std::string("set $rv 7\nQueryDialog \"") + KQ_CP932("手紙を読んでみる？") + "\" \"" +
            KQ_CP932("読む") + "\" \"" + KQ_CP932("やめておく") + "\"");
        ASSERT_NO_FATAL_FAILURE(WaitQuestion());
        EXPECT_EQ(Rv(), 7);
        ClickButton(button);
        EXPECT_GT(FramesUntilDone(), 0);
        EXPECT_EQ(Rv(), button == 0 ? 1 : 0);
        Stop();
    }
}

TEST_F(DialogCommands, TheConfirmedQuestionIsSkippedWhenSwitchedOff) {
    ASSERT_TRUE(GetGameSystemInf()->SetConfirmEnabled(17, false));
    Run("set $rv 7\nQueryDialogConfirm \"Q\" \"Y\" \"N\"");
    // This frame runs both the assignment and the command, so rv is 7 while the command's work
    // exists without a dialog task.
    Frame();
    EXPECT_EQ(Rv(), 7);
    EXPECT_EQ(DialogWork()->dialogTask, nullptr);  // nothing shown
    Frame();                                       // the wait sees no dialog: rv = 0
    EXPECT_EQ(Rv(), 0);
    Frame();
    EXPECT_TRUE(Done());
    Stop();
    // Switched on, it is asked.
    ASSERT_TRUE(GetGameSystemInf()->SetConfirmEnabled(17, true));
    Run("QueryDialogConfirm \"Q\" \"Y\" \"N\"");
    ASSERT_NO_FATAL_FAILURE(WaitQuestion());
    ClickButton(0);
    EXPECT_GT(FramesUntilDone(), 0);
    EXPECT_EQ(Rv(), 1);
}

TEST_F(DialogCommands, WithoutRvTheQuestionEndsTheProgram) {
    // Run can't serve here because it declares rv. The script and its variable database are built
    // by hand with only a, and both are on disk before the scenario system starts.
    kqtools::ScriptAssembler assembler;
    std::string error;
    ASSERT_TRUE(assembler.AddSource("var a 0x8001\nfile main\nQueryDialog \"Q\" \"Y\" \"N\"\n", "t",
                                    &error));
    std::vector<kqtools::AssembledScript> scripts;
    ASSERT_TRUE(assembler.Finish(&scripts, &error));
    const std::string cd = platform::MapPath(DataFolder()) + "CDFiles/";
    TestFolder::WriteFile(cd + "main.cd3", scripts[0].bytes);
    TestFolder::WriteFile(cd + GetVariableDatabaseName(),
                          kqtools::BuildVariableDatabase(assembler.Variables()));
    ASSERT_EQ(InitScenarioSystem(), S_OK);
    ASSERT_EQ(CreateScenarioTask(&task, nullptr, 100, GetGlobalVariables(), GetLocalVariables(),
                                 SCENARIO_LOCAL_BOUNDARY, GetCommandTable(), GetCommandCount(),
                                 ScriptStd_Next, nullptr, &adventure),
              S_OK);
    ASSERT_EQ(ScenarioJumpToFilePosition(task, "main", 0), S_OK);
    ASSERT_EQ(ScenarioFetchAfterJump(task), S_OK);
    task->SetNew(false);
    ASSERT_NO_FATAL_FAILURE(WaitQuestion());
    ClickButton(0);
    bool ended = false;
    for (int i = 0; i < 40 && !ended; ++i) {
        // A frame written out step by step, since the result of Step is what is tested: false
        // means that the program ends. The clock moves first so that the timer and the input see
        // 16 ms gone by.
        platform::ClockAdvanceMs(16);
        g_FrameTimer.MarkFrameEnd();
        g_FrameTimer.Update();
        g_Input.Update(true, false, 16);
        ended = !controller.Step();
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(GetTaskExitError().code, static_cast<DWORD>(E_FAIL));
}

TEST_F(DialogCommands, MessageDialogsWaitUntilClosed) {
    // Every case must still open its dialog and wait, also those that report an error: a bad
    // format or an overlong text costs part of the text, not the program. The 1100 letters exceed
    // the 1024-byte text buffer and so give one error.
    const struct {
        std::string statement;
        size_t errors;    // "error" reports
        size_t typeLogs;  // the type message
    } cases[] = {
        {"MessageDialog \"A\\\\nB\"", 0, 0},
        {"MessageDialogFormat 0 \"%d-%s\" 5 \"x\"", 0, 0},
        {"MessageDialogFormat 5 \"plain\"", 0, 1},
        {"MessageDialogFormat 0 \"%n\" 1", 1, 0},
        {"MessageDialogFormat 0 \"%d\"" +
             [] {
                 std::string v;
                 for (int i = 0; i < 33; ++i) v += " 1";
                 return v;
             }(),
         1, 0},  // 33 values: cut to 32
        {"MessageDialog \"" + std::string(1100, 'w') + "\"", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement.substr(0, 60));
        Run(c.statement);
        // The work is null until the command has run, so that is tested before its dialog task is
        // read.
        for (int i = 0;
             i < 40 && (DialogWork() == nullptr || !IsTaskAlive(DialogWork()->dialogTask)); ++i)
            Frame();
        // Thirty frames without input show that the dialog doesn't close by itself.
        for (int i = 0; i < 30; ++i) Frame();  // open, and waiting
        EXPECT_FALSE(Done());
        size_t errors = 0, typeLogs = 0;
        for (const std::string& line : log.lines) {
            // Only reports that name a source under src/adventure/ count, so an error from another
            // module doesn't change the number.
            errors += line.find("src/adventure/") != std::string::npos &&
                      line.find("error") != std::string::npos;
            typeLogs += line.find(KQ_CP932("第１引数の値が不正です。")) != std::string::npos;
        }
        EXPECT_EQ(errors, c.errors) << (log.lines.empty() ? "" : log.lines[0]);
        EXPECT_EQ(typeLogs, c.typeLogs);
        Frame(0x80);  // decide closes it
        EXPECT_GT(FramesUntilDone(), 0);
        Stop();
    }
}

TEST_F(DialogCommands, TheWorkEndsItsDialogWhenTheScriptMovesOn) {
    Run("MessageDialog \"A\"");
    for (int i = 0; i < 5; ++i) Frame();
    CSelaWork_Dialog* dialog = DialogWork();
    ASSERT_NE(dialog, nullptr);
    // Copied out before the work is removed, since dialog must not be read after
    // SetCommandWork(nullptr).
    CTaskInfo* box = dialog->dialogTask;
    ASSERT_TRUE(IsTaskAlive(box));
    CTWork_Scenario* work = nullptr;
    ASSERT_EQ(CastTaskWork(task, &work), S_OK);
    work->SetCommandWork(nullptr);  // what the interpreter does when the script moves on
    EXPECT_FALSE(IsTaskAlive(box));
}

TEST_F(DialogCommands, WaitClickAndTheHeldSkipKey) {
    // WaitClick 1 passes while the key is held.
    Run("WaitClick 1");
    Frame(0x1000);
    Frame(0x1000);
    Frame(0x1000);
    EXPECT_TRUE(Done());
    EXPECT_EQ(adventure.forceWaitIcon, 0);
    Stop();

    // WaitClick 0: the key held from before does not pass; a new press does.
    Frame(0x1000);
    Run("WaitClick 0");
    for (int i = 0; i < 10; ++i) Frame(0x1000);
    EXPECT_FALSE(Done());
    EXPECT_EQ(adventure.forceWaitIcon, 1);
    // The frame without keys is what makes the next one a new press; held straight through, the
    // key would never count as pushed.
    Frame();
    Frame(0x1000);  // pressed anew
    Frame();
    Frame();
    EXPECT_TRUE(Done());
    Stop();

    // A click passes.
    Run("WaitClick 0");
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_FALSE(Done());
    Frame(0x80);
    Frame();
    Frame();
    EXPECT_TRUE(Done());
    Stop();

    // WaitClick 0 switches the skip mode off; WaitClick 1 keeps it and passes.
    SetTrayModeToggle(1, 1);
    Run("WaitClick 0");
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_FALSE(Done());
    EXPECT_EQ(GetTrayModeToggle(1), 0);
    Stop();
    // Set again because the WaitClick 0 before has cleared it.
    SetTrayModeToggle(1, 1);
    Run("WaitClick 1");
    Frame();
    Frame();
    Frame();
    EXPECT_TRUE(Done());
}

// A click wait that finds another command's work in place of its own ends the program with the
// checked cast's code, reported where the wait runs.
TEST_F(DialogCommands, AWaitClickWithoutItsWorkEndsTheProgram) {
    Run("WaitClick 0");
    // Brings the script into its wait with the right work in place, so the exchange below hits the
    // waiting step and not the command's start.
    for (int i = 0; i < 3; ++i) Frame();
    ASSERT_FALSE(Done());
    CTWork_Scenario* work = nullptr;
    ASSERT_EQ(CastTaskWork(task, &work), S_OK);
    // The scenario work takes over the new object, so the test doesn't delete it.
    work->SetCommandWork(new CSelaWork_Dialog);
    log.lines.clear();
    bool ended = false;
    for (int i = 0; i < 5 && !ended; ++i) {
        platform::ClockAdvanceMs(16);
        g_FrameTimer.MarkFrameEnd();
        g_FrameTimer.Update();
        g_Input.Update(true, false, 16);
        ended = !controller.Step();
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(GetTaskExitError().code, 0x80040204u);
    bool fromTheWait = false;
    for (const std::string& line : log.lines)
        fromTheWait |= line.find("src/adventure/commands_dialog.cpp") != std::string::npos &&
                       line.find("ExitErrorReprot") != std::string::npos;
    EXPECT_TRUE(fromTheWait) << (log.lines.empty() ? "" : log.lines[0]);
}

LRESULT CALLBACK MovieOwnerProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(wnd, msg, wp, lp);
}

TEST_F(DialogCommands, AMovieAtFullVolumeAndTheWaitForItsEnd) {
    // The player shows the movie in the main window.
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MovieOwnerProc;
    wc.lpszClassName = "ScriptMovieOwner";
    RegisterClassExA(&wc);
    HWND owner = CreateWindowExA(0, wc.lpszClassName, "movie", WS_OVERLAPPEDWINDOW, 0, 0, 1024, 576,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    SetReportMainWindow(owner);
    // A guard object, so that a failed ASSERT further down cleans up too. The main window is unset
    // before it is destroyed, leaving no dead handle behind.
    struct WindowGone {
        HWND w;
        ~WindowGone() {
            SetReportMainWindow(nullptr);
            DestroyWindow(w);
        }
    } gone{owner};
    std::string error;
    ASSERT_TRUE(kqtools::WriteMovie(platform::MapPath(DataFolder()) + "kq0001.bin",
                                    kqtools::MovieLayout{}, &error))
        << error;
    // Movie 1 is the kq0001.bin written above, 0 makes it unskippable, and the volume of 300
    // reaches the movie task as 256.
    Run("PlayMovie 1 0 300");
    Frame();
    CTWork_Scenario* work = nullptr;
    ASSERT_EQ(CastTaskWork(task, &work), S_OK);
    auto* movie = dynamic_cast<CSelaWork_Movie*>(work->GetCommandWork());
    ASSERT_NE(movie, nullptr);
    CTWork_Movie* playing = nullptr;
    ASSERT_EQ(CastTaskWork(movie->movieTask, &playing), S_OK);
    EXPECT_EQ(playing->volume, 256);
    EXPECT_EQ(playing->movieNumber, 1u);
    EXPECT_EQ(playing->skippable, 0);
    int frames = 0;
    // At 33 ms a frame the movie's one second takes about 30 frames. The check for at least 25
    // leaves some slack but catches a wait that ends early, and the limit of 200 stops one that
    // never ends.
    while (!Done() && frames < 200) {
        Frame(0, 33);
        ++frames;
    }
    EXPECT_TRUE(Done());
    EXPECT_GE(frames, 25);  // 30 frames at 30 per second
    Stop();

    // The work ends a movie still playing when the script moves on.
    Run("PlayMovie 1 1 100");
    Frame();
    Frame();
    // Stop ended the first script's task, so work and movie are stale and must be fetched again
    // from the new one.
    ASSERT_EQ(CastTaskWork(task, &work), S_OK);
    movie = dynamic_cast<CSelaWork_Movie*>(work->GetCommandWork());
    ASSERT_NE(movie, nullptr);
    CTaskInfo* t = movie->movieTask;
    ASSERT_TRUE(IsTaskAlive(t));
    work->SetCommandWork(nullptr);
    EXPECT_FALSE(IsTaskAlive(t));
}

}  // namespace
