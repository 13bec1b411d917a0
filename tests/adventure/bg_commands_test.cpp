// The background commands run from assembled scripts by a scenario task over the global object
// manager on the headless device: the whole background, one background as an image or a colour,
// the checks that change nothing, the seen-picture unlocks and the wait for the image.
#include "bg_commands_fixture.h"
#include "objects/filter_module.h"

namespace {

TEST_F(BgCommands, TheWholeBackgroundShowsBaseAndOverlayAndUnlocksOnlyTheBase) {
    Run("op 99 5 1 3 0x336699\nop 97 2 1 0");
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Done());
    EXPECT_FALSE(Exists(5));
    EXPECT_EQ(Image(1), 10000000);
    EXPECT_EQ(Image(2), 10000001);
    // The overlay draws over the base.
    EXPECT_EQ(g_ObjectManager.FindObject(MakeObjectId(1, 1))->State().priority, 0u);
    EXPECT_EQ(g_ObjectManager.FindObject(MakeObjectId(1, 2))->State().priority, 1u);
    EXPECT_TRUE(GetGlobalSaveData()->IsCgUnlocked(0));
    EXPECT_FALSE(GetGlobalSaveData()->IsCgUnlocked(1));
    // Waited for: both pictures are in by the end of the command's frame.
    EXPECT_EQ(g_ObjectManager.FindObject(MakeObjectId(1, 1))->GetLoadJob(), 0xFFFFFFFFu);
}

TEST_F(BgCommands, AMissingOrZeroBaseLeavesNoBackgroundEvenWithAnOverlay) {
    for (const char* base : {"0", "77"}) {
        SCOPED_TRACE(base);
        Run(std::string("op 99 3 1 3 0x336699\nop 97 2 ") + base + " 0");
        ASSERT_TRUE(Frame());
        ASSERT_TRUE(Done());
        for (DWORD n = 1; n <= 10; ++n) EXPECT_FALSE(Exists(n)) << n;
        Stop();
    }
    EXPECT_EQ(Logged(KQ_CP932("指定された画像 77 は存在していません。")), 1u);
}

TEST_F(BgCommands, BadValuesAreLoggedAndChangeNothing) {
    struct BadCase {
        const char* command;
        const char* message;
    };
    const BadCase cases[] = {
        {"op 98 0 1 3 2 0 0", KQ_CP932(" bg 番号が不正です。 ")},
        {"op 98 11 1 3 2 0 0", KQ_CP932(" bg 番号が不正です。 ")},
        {"op 98 3 255 3 2 0 0", KQ_CP932("レイヤー番号が不正です。 ")},
        {"op 98 3 1 0xFFFFFF 2 0 0", KQ_CP932("描画優先度が不正です。 ")},
        {"op 98 3 1 3 50 0 0", KQ_CP932("指定された画像 50 が存在しません。")},
        {"op 99 11 1 3 0xFF0000", KQ_CP932(" bg 番号が不正です。 ")},
        {"op 99 3 255 3 0xFF0000", KQ_CP932("レイヤー番号が不正です。 ")},
        {"op 99 3 1 0xFFFFFF 0xFF0000", KQ_CP932("描画優先度が不正です。 ")},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.command);
        log_.lines.clear();
        Run(std::string("op 98 3 1 3 1 0 0\n") + c.command);
        ASSERT_TRUE(Frame());
        ASSERT_TRUE(Done());
        EXPECT_EQ(Image(3), 10000000);
        EXPECT_EQ(Logged(c.message), 1u);
        g_ObjectManager.DestroyAllObjects();
        Stop();
    }
}

TEST_F(BgCommands, OneBackgroundIsReplacedRemovedOrColouredAndColourZeroClearsAll) {
    Run("op 98 4 1 3 2 1 0\n"    // image 2, unlocked
        "op 98 6 1 3 905 1 0\n"  // past the unlockable pictures: shown, not unlocked
        "op 99 7 1 2 0x00FF00");
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Done());
    EXPECT_EQ(Image(4), 10000001);
    EXPECT_TRUE(GetGlobalSaveData()->IsCgUnlocked(1));
    EXPECT_EQ(Image(6), 10000904);
    EXPECT_FALSE(GetGlobalSaveData()->IsCgUnlocked(904));
    CObject* seven = g_ObjectManager.FindObject(MakeObjectId(1, 7));
    ASSERT_NE(seven, nullptr);
    auto* plane = dynamic_cast<CModule_Filter_Color*>(seven->FindModule(0));
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->params.color, 0x00FF00u);
    Stop();

    Run("op 98 4 1 3 0 0 0");
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Done());
    EXPECT_FALSE(Exists(4));
    EXPECT_TRUE(Exists(6));
    Stop();

    Run("op 99 0 1 3 0");
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Done());
    for (DWORD n = 1; n <= 10; ++n) EXPECT_FALSE(Exists(n)) << n;
}

TEST_F(BgCommands, NoWaitGoesOnWhileThePictureStillLoads) {
    g_ThreadWorker.Pause();
    Run("op 98 3 1 3 4 0 1");
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Done());
    ASSERT_TRUE(Exists(3));
    EXPECT_NE(g_ObjectManager.FindObject(MakeObjectId(1, 3))->GetLoadJob(), 0xFFFFFFFFu);
    g_ThreadWorker.Resume();
}

}  // namespace
