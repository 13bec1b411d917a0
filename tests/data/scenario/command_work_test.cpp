// Command works, kept arguments and return steps: what a command that lasts several frames keeps,
// and when the interpreter lets go of it.
#include "scenario_fixture.h"

namespace {

int g_alive = 0;
int g_deleted = 0;

class CountedWork : public IScriptCommandWork {
public:
    CountedWork() { ++g_alive; }
    ~CountedWork() override {
        --g_alive;
        ++g_deleted;
    }
    const char* GetName() override { return "CountedWork"; }
    int frames = 0;
};

// Waits three frames with a work of its own and its two arguments kept.
HRESULT ThreeFrames(CTaskInfo*, CTWork_Scenario* work, BYTE*) {
    // The work first: storing a work lets go of kept arguments.
    work->SetCommandWork(new CountedWork);
    SParamStack* kept = nullptr;
    HRESULT hr = work->KeepParams(&kept, 2);
    if (FAILED(hr)) return hr;
    work->SetCommandValue(work->GetParamAccess()->GetParamValue(0, kept));
    work->SetCommandStep(
        [](CTaskInfo*, CTWork_Scenario* w, BYTE* continueNow) {
            auto* mine = dynamic_cast<CountedWork*>(w->GetCommandWork());
            if (mine == nullptr || w->GetKeptParams() == nullptr) return E_FAIL;
            if (++mine->frames < 3) return S_OK;
            *GetScenarioVariable("a") =
                w->GetCommandValue() + w->GetParamAccess()->GetParamValue(1, w->GetKeptParams());
            HRESULT r = w->NextCommand(nullptr, 0);
            *continueNow = 1;
            return r;
        },
        nullptr);
    return S_OK;
}

}  // namespace

TEST_F(ScenarioTest, ACommandWorkLivesForItsCommandOnly) {
    table[220] = ThreeFrames;
    Assemble(std::string("file main\nop 220 40 2\nop 220 1 1\n") + kHalt);
    Start("main");
    g_alive = g_deleted = 0;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(g_alive, 1);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Frame());
        EXPECT_EQ(Var("a"), 0);
    }
    ASSERT_TRUE(Frame());  // the waiter's third frame
    EXPECT_EQ(Var("a"), 42);
    EXPECT_EQ(g_deleted, 1);  // the advance deleted the first work; the second command has its own
    EXPECT_EQ(g_alive, 1);
    EXPECT_EQ(Work()->GetCommandValue(), 1u);
    // Releasing the task while a command waits deletes its work exactly once.
    controller.ReleaseAll();
    EXPECT_EQ(g_alive, 0);
    EXPECT_EQ(g_deleted, 2);
    ASSERT_TRUE(controller.Init(&ui, &graphics));
}

TEST_F(ScenarioTest, WorksKeptArgumentsAndReturnStepsRefuseMisuse) {
    Assemble(std::string("file main\nop 221 1 2 3\n") + kHalt);
    Start("main");
    CTWork_Scenario* work = Work();
    g_alive = g_deleted = 0;
    work->SetCommandWork(new CountedWork);
    work->SetCommandWork(new CountedWork);  // the first goes at once
    EXPECT_EQ(g_deleted, 1);
    EXPECT_STREQ(work->GetCommandWork()->GetName(), "CountedWork");
    IScriptCommandWork base;
    EXPECT_STREQ(base.GetName(), "IScriptCommandWork");
    ASSERT_EQ(work->KeepParams(nullptr, 3), S_OK);
    EXPECT_EQ(work->KeepParams(nullptr, 3), static_cast<HRESULT>(0x80070015));
    work->SetCommandWork(nullptr);
    EXPECT_EQ(work->GetKeptParams(), nullptr);
    EXPECT_EQ(g_alive, 0);

    EXPECT_EQ(work->ResumeReturnStep(), E_NO_MORE_ITEMS);
    ASSERT_EQ(SetScenarioCommandStep(task, ResumeReturnStepHandler, ScriptStd_Next), S_OK);
    BYTE continueNow = 0;
    ASSERT_EQ(work->CallHandler(task, &continueNow), S_OK);
    EXPECT_EQ(work->GetCommandStep(), ScriptStd_Next);
    EXPECT_EQ(continueNow, 0);
}
