// The full-screen animation and scroll commands over the demo's animations and pictures: what the
// scene keeps at the end (the background, the other objects), the skip key cutting them short
// with the same end, and a scroll refused while another scene effect runs.
#include "adventure/commands_full_anm.h"
#include "effect_commands_fixture.h"

using namespace AdvPart;

namespace {

// The demo's animation 1 ends on picture 8; the scene has backgrounds 1 and 2 (pictures 1 and 2).
constexpr long long kPicture1 = 10000000, kPicture2 = 10000001, kAnimationEnd = 10000007;
const char kScene[] = "op 98 1 1 3 1 0 0\nop 98 2 1 3 2 0 0\n";

class FullAnmCommands : public EffectCommands {
protected:
    // A stand-up (object 11) and a filter object (111) beside the backgrounds.
    void PlaceObjects() {
        ASSERT_NE(g_ObjectManager.CreateObject(11, 0x4000000, 0, "bustup"), nullptr);
        ASSERT_NE(g_ObjectManager.CreateObject(111, 0x6000000, 0, "filter"), nullptr);
    }
    static bool Has(DWORD id) { return g_ObjectManager.FindObject(id) != nullptr; }
};

TEST_F(FullAnmCommands, TheEndKeepsWhatTheFlagsSayAndShowsTheLastPictureOtherwise) {
    struct Case {
        const char* command;
        long long background1;
        bool background2, standUp;
    };
    const Case cases[] = {
        {"FullAnimation 1 0 0", kAnimationEnd, false, false},
        {"FullAnimation 1 1 0", kPicture1, true, false},
        {"FullAnimation 1 0 1", kAnimationEnd, false, true},
        {"FullAnimation 1 1 1", kPicture1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        PlaceObjects();
        Run(std::string(kScene) + c.command);
        ASSERT_TRUE(Frame());
        auto* handler = dynamic_cast<CSelaFeFullAnmHandler*>(
            task_->GetWork() != nullptr
                ? static_cast<CTWork_Scenario*>(task_->GetWork())->GetCommandWork()
                : nullptr);
        ASSERT_NE(handler, nullptr);
        ASSERT_NE(handler->animation, nullptr);
        EXPECT_EQ(handler->animation->GetDrawPriority(), OnScreen(kFullAnmDrawPriority));
        EXPECT_GT(FramesUntilDone(), 10);
        EXPECT_EQ(Image(1), c.background1);
        EXPECT_EQ(Exists(2), c.background2);
        EXPECT_EQ(Has(11), c.standUp);
        EXPECT_TRUE(Has(111)) << "only objects 11..110 go";
        g_ObjectManager.DestroyAllObjects();
        Stop();
    }
}

TEST_F(FullAnmCommands, TheSkipKeyEndsTheAnimationEarlyWithTheSameEnd) {
    Run(std::string(kScene) + "FullAnimation 1 0 0");
    const int full = FramesUntilDone();
    g_ObjectManager.DestroyAllObjects();
    Stop();

    Run(std::string(kScene) + "FullAnimation 1 0 0");
    int frames = 0;
    while (!Done() && frames < 600) {
        ASSERT_TRUE(FrameWith(INPUT_SKIP_KEY, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++frames;
    }
    EXPECT_LT(frames, full / 2);
    EXPECT_EQ(Image(1), kAnimationEnd);
    EXPECT_FALSE(Exists(2));
}

TEST_F(FullAnmCommands, TheScrollLeavesItsPictureAsBackgroundOneUnlessAnEffectRuns) {
    Run(std::string(kScene) + "ScrollEffect 1 300 1 3");
    const int frames = FramesUntilDone();
    EXPECT_GE(frames, 300 / 16);
    EXPECT_EQ(Image(1), kPicture1 + 2);
    EXPECT_EQ(Image(2), kPicture2) << "the other backgrounds stay";
    EXPECT_EQ(adventure_.sceneEffectId, 0u);
    Stop();

    Run(std::string(kScene) + "WeatherStart kind=1\nScrollEffect 1 300 1 3");
    EXPECT_EQ(FramesUntilDone(3), 2) << "the scroll is skipped at once";
    EXPECT_EQ(Image(1), kPicture1);
    EXPECT_STREQ(SceneEffect()->GetWork()->GetName(), "TWork_CEffectRain");
}

}  // namespace
