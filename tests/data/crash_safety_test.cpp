// A writer killed at any moment leaves the settings file and the global save whole: each one is
// either the content before or the content after the save that was under way.
#include <random>

#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/global_variables.h"
#include "data/key_assign_info.h"
#include "data/save_container.h"
#include "data/scenario_variable.h"
#include "data/system_inf_file.h"
#include "platform/kernel/path_map.h"
#include "support/kill_moment.h"
#include "support/save_fixture.h"

namespace save_test {
namespace {

// Two contents of the program's records, told apart by a few fields.
void UseContent(int which) {
    GetGameSystemInf()->SetTextSpeed(static_cast<DWORD>(which));
    GetGameSystemInf()->SetWindowPos(which * 10, which * 20);
    CGlobalSaveData* global = GetGlobalSaveData();
    global->Reset();
    global->SetCreated(FILETIME{1, 2});
    global->SetCgUnlocked(static_cast<DWORD>(which));
    *GetGlobalVariablePtr("clear") = static_cast<DWORD>(which);
}

TEST(CrashSafety, AKilledWriterLeavesTheOldOrTheNewFile) {
    TestFolder folder;
    SetSaveFileLocations((folder.Program() + "\\").c_str(), nullptr, nullptr);
    UseCharacters(3);
    ASSERT_EQ(GetGameSystemInf()->AllocCharacterArrays(), 0);
    ASSERT_EQ(AllocGlobalArrays(), 0);
    ASSERT_EQ(CreateGlobalVariables(20), 0);
    ASSERT_EQ(AddGlobalVariableName("clear", 0), 0);
    InitSystemInf();

    const std::string sys = platform::MapPath(GetSystemInfPath());
    const std::string global = platform::MapPath(GetGlobalSavePath());
    std::vector<BYTE> sysBytes[2], globalBytes[2];
    for (int which : {1, 0}) {
        UseContent(which);
        ASSERT_EQ(SaveSystemInf(), 0);
        ASSERT_EQ(SaveGlobalSave(), 0);
        sysBytes[which] = TestFolder::ReadFile(sys);
        globalBytes[which] = TestFolder::ReadFile(global);
    }
    ASSERT_NE(sysBytes[0], sysBytes[1]);
    ASSERT_NE(globalBytes[0], globalBytes[1]);

    std::mt19937 rng(7735);
    int seen[2][2] = {};
    for (int kill = 0; kill < 200; ++kill) {
        ASSERT_TRUE(KillWriterAtSomeMoment(
            [](int which) {
                UseContent(which);
                SaveSystemInf();
                SaveGlobalSave();
            },
            rng, 20000));
        const std::vector<BYTE> s = TestFolder::ReadFile(sys), g = TestFolder::ReadFile(global);
        const bool sysOk = s == sysBytes[0] || s == sysBytes[1];
        const bool globalOk = g == globalBytes[0] || g == globalBytes[1];
        ASSERT_TRUE(sysOk && globalOk) << "after kill " << kill;
        ++seen[0][s == sysBytes[1]];
        ++seen[1][g == globalBytes[1]];
        ASSERT_EQ(LoadSystemInf(), 0);
        ASSERT_EQ(LoadGlobalSave(), 0);
    }
    // The kills fell on both contents of both files.
    EXPECT_GT(seen[0][0], 0);
    EXPECT_GT(seen[0][1], 0);
    EXPECT_GT(seen[1][0], 0);
    EXPECT_GT(seen[1][1], 0);
}

}  // namespace
}  // namespace save_test
