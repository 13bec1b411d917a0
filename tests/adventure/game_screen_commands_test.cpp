// The battle, sprite and movie-texture commands run from assembled scripts over small archives
// written here: the battle's arguments and refusals and a battle lost at its first time-up with
// "rv" written once; the sprites' draw priorities, names, hit areas and the state bit that makes
// the save carry them; the movie commands on an empty slot.
#include "adventure/commands_battle.h"
#include "adventure/commands_sprite.h"
#include "bg_commands_fixture.h"
#include "data/script_commands.h"
#include "data/varc_writer.h"
#include "effects/fade.h"
#include "formats/sequence_writer.h"
#include "games/battle_task.h"
#include "games/sprite_manager.h"
#include "ui/ui_control.h"

using namespace AdvPart;

namespace {

// Makes an opaque square of one colour. Each pixel takes four bytes, hence the step of 4; a
// 64-pixel image has 16384 bytes.
std::vector<BYTE> FlatPng(UINT size, BYTE r, BYTE g, BYTE b) {
    kqtools::RgbaImage image{size, size, std::vector<BYTE>(size * size * 4)};
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = r;
        image.rgba[i + 1] = g;
        image.rgba[i + 2] = b;
        image.rgba[i + 3] = 255;
    }
    return kqtools::EncodePng(image);
}

// One 32 x 32 piece of cat_a, offset by -16 in both directions, so the sprite's position is its
// centre. A cat at (100, 120) therefore covers the square from (84, 104), the hit area the scripts
// below add. The image name must match cat_a.png in the archive.
std::vector<BYTE> CatSequence() {
    kqtools::SequenceDesc d;
    d.images = {"cat_a"};
    d.groups = {{{1, 32, 32, 0, 0, -16, -16}}};
    d.timeline = {{100, 1}};
    d.loopEntry = 1;
    std::vector<BYTE> file;
    std::string error;
    EXPECT_TRUE(kqtools::BuildSequenceFile(kqtools::SequenceRecords(d), &file, &error)) << error;
    return file;
}

class GameScreenCommands : public BgCommands {
protected:
    void SetUp() override {
        BgCommands::SetUp();
        ASSERT_TRUE(g_UiControl.BuildRootItem());
        std::string error;
        // The archives are written before any script runs, because the commands load their
        // pictures from these files.
        std::vector<varc::ArchiveMember> battle(2);
        battle[0].name = "SP_000.png";
        battle[0].data = FlatPng(64, 40, 200, 255);
        battle[1].name = "M_SP1.png";
        battle[1].data = FlatPng(64, 255, 60, 60);
        ASSERT_EQ(varc::WriteSingleArchive(dir_ / "kq7730.bin", battle, &error), 0u) << error;
        std::vector<varc::ArchiveMember> sprites(2);
        sprites[0].name = "cat.Sprite7734.cd3";
        sprites[0].data = CatSequence();
        sprites[1].name = "cat_a.png";
        sprites[1].data = FlatPng(32, 240, 200, 30);
        ASSERT_EQ(varc::WriteSingleArchive(dir_ / "kq7734.bin", sprites, &error), 0u) << error;
    }
    // Tasks end and the controller lets go of them before the UI root from SetUp is released; the
    // base fixture goes last. The script task is stopped only if it is still there, as the refusal
    // cases end it themselves and clear task_.
    void TearDown() override {
        EndTask(adventure_.sequenceTask);
        if (task_ != nullptr) Stop();
        EndTask(adventure_.sceneEffectTask);
        EndTask(adventure_.coverTask);
        controller_.ReleaseAll();
        g_UiControl.ReleaseRootItem();
        BgCommands::TearDown();
    }
    // The screen faded out to black, as a script does before the battle.
    void FadedOut() {
        // BattleStart refuses to run without a fade in the cover slot. Filling the slot directly
        // spares the test the script's own fade-out.
        ASSERT_EQ(CreateFadeTask(&adventure_.coverTask, nullptr, 1, 0, false, 0, 40, 0x600270F),
                  S_OK);
    }
    // One frame that must end the program: the code it ended with.
    HRESULT FatalFrame() {
        // Moves the clock and the frame timer on by hand and steps the controller, whose false
        // means that the program has ended. S_OK means it is still running. Clear the exit error
        // before the run, or an older code could be returned.
        platform::ClockAdvanceMs(16);
        g_FrameTimer.MarkFrameEnd();
        g_FrameTimer.Update();
        return controller_.Step() ? S_OK : static_cast<HRESULT>(GetTaskExitError().code);
    }
    // Gives the number of the frame in which the script finished, counted from 1, or -1 if a frame
    // failed or the limit passed. Callers therefore compare with 0.
    int FramesUntilDone(int limit = 3000) {
        for (int n = 1; n <= limit; ++n) {
            if (!Frame()) return -1;
            if (Done()) return n;
            // Loading happens on a worker thread, which needs real time; the frames alone could
            // use up the limit before the files arrive.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
    static DWORD Rv() {
        DWORD* rv = GetScenarioVariable("rv");
        // 0xDEAD marks a missing variable, so it cannot be taken for the 0 of a lost battle or the
        // 7 the scripts set.
        return rv != nullptr ? *rv : 0xDEADu;
    }
    // Looks the name up under the current manager and gives null when there is no such sprite,
    // which the release test uses as its answer.
    TWork_CSprite7734* Sprite(const char* name) {
        CTaskInfo* t = nullptr;
        return SUCCEEDED(FindSprite7734(adventure_.sequenceTask, &t, name)) ? GetSprite7734(t)
                                                                            : nullptr;
    }
    // Only the top bit of the state is compared, so other bits cannot disturb the checks.
    DWORD SequenceBit() const { return static_cast<DWORD>(adventure_.sequenceState) & 0x80000000u; }
};

// Declares rv, which Rv() and the battle's result need, and sets up the background that the lost
// battle must clear.
const char kBackground[] = "var rv 0x8002\nop 98 1 1 3 1 0 0\n";

TEST(BattleTimeStep, TheGaugeEmptiesInAboutTheGivenTime) {
    const struct {
        INT ms, step;
    } cases[] = {{10000, 120}, {40000, 30}, {5, 72000}, {0, 72000}, {-100, 72000}, {25, 36000}};
    // The expected values fit 72000 shared out over frames at 60 per second: 10000 ms is 600
    // frames and gives 120. The 1.5 frames of 25 ms count as two, giving 36000. Shorter, zero and
    // negative times count as one frame, so nothing is divided by zero.
    for (const auto& c : cases) EXPECT_EQ(BattleTimeStep(c.ms), c.step) << c.ms;
}

TEST_F(GameScreenCommands, ALostBattleWritesRvOnceAndClearsTheBackgrounds) {
    // A stand-in for the tray: only its visibility is looked at.
    CTaskInfo* tray = CreateTask(SOURCE_POS, &adventure_.trayTask, "tray");
    tray->SetStep(IdleStep, nullptr);
    tray->SetReleaseProc(IdleRelease);
    LinkTask(nullptr, tray, 1);
    // Shown first, so that finding it hidden during the battle proves that the battle did it.
    ShowTask(tray);
    // The battle takes over the fade the script's fade-out left in the cover slot.
    Run(std::string(kBackground) + "set $rv 7\nFadeOut 1\nBattleStart 1 1 0 5");
    // The fade-out comes before the battle in the script, so the battle's slot is filled a few
    // frames later. The limit keeps a battle that never starts from hanging the test.
    for (int n = 0; n < 10 && adventure_.sceneEffectTask == nullptr; ++n) ASSERT_TRUE(Frame());
    ASSERT_NE(adventure_.sceneEffectTask, nullptr);
    CBattle7730* battle = GetBattle(adventure_.sceneEffectTask);
    ASSERT_NE(battle, nullptr);
    EXPECT_EQ(battle->Params().enemyHp, 1000000);
    // The 5 ms of the script empty the whole gauge in one step, so the first time-up comes at
    // once, and with one life it loses the battle.
    EXPECT_EQ(battle->Params().timeStep, 72000);
    EXPECT_EQ(Rv(), 7u);
    EXPECT_FALSE(tray->IsVisible()) << "the tray is hidden during the battle";
    bool clearedWhileRunning = false;
    int frames = 0;
    for (; frames < 3000 && !Done(); ++frames) {
        ASSERT_TRUE(Frame());
        // Looked at only while the battle still holds its slot: the backgrounds must go during the
        // battle, not as part of its ending.
        if (adventure_.sceneEffectTask != nullptr && !Exists(1)) clearedWhileRunning = true;
        // The frame just run may have ended the battle and written rv, so the old value is
        // expected only if the slot is still filled.
        if (adventure_.sceneEffectTask != nullptr) {
            EXPECT_EQ(Rv(), 7u) << "rv is written at the end only";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(Done());
    EXPECT_EQ(Rv(), 0u);
    EXPECT_TRUE(clearedWhileRunning);
    EXPECT_EQ(adventure_.sceneEffectTask, nullptr);
    EXPECT_TRUE(tray->IsVisible()) << "and back after it";
    EndTask(tray);
}

TEST_F(GameScreenCommands, BattleDefaultsAndRefusals) {
    FadedOut();
    Run(std::string(kBackground) + "BattleStart 0 1 0 10000");
    ASSERT_TRUE(Frame());
    CBattle7730* battle = GetBattle(adventure_.sceneEffectTask);
    ASSERT_NE(battle, nullptr);
    // The script passed 0 lives, which stands for the default of 4.
    EXPECT_EQ(battle->Params().lives, 4);
    EXPECT_EQ(battle->Params().enemyHp, 1000000);
    EXPECT_EQ(battle->Params().timeStep, 120);
    // The battle is a task of its own and is ended apart from the script. Its slot is then
    // emptied, as the first refusal case must fail for the missing fade and not for a running
    // effect.
    Stop();
    EndTask(adventure_.sceneEffectTask);
    adventure_.sceneEffectTask = nullptr;

    const struct {
        const char* what;
        const char* script;
        bool faded, effectRunning;
        HRESULT code;
    } cases[] = {
        {"no fade in the cover slot", "BattleStart 1 1 0 10000", false, false, E_FAIL},
        {"a scene effect running", "BattleStart 1 1 0 10000", true, true, E_FAIL},
        {"enemy 4", "BattleStart 1 4 0 10000", true, false, E_INVALIDARG},
        {"enemy -1", "BattleStart 1 -1 0 10000", true, false, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the fade of the previous case, so that only this case's own flags decide what
        // the command finds.
        EndTask(adventure_.coverTask);
        adventure_.coverTask = nullptr;
        if (c.faded) FadedOut();
        CTaskInfo* other = nullptr;
        if (c.effectRunning) {
            other = CreateTask(SOURCE_POS, &adventure_.sceneEffectTask, "other");
            other->SetStep(IdleStep, nullptr);
            other->SetReleaseProc(IdleRelease);
            LinkTask(nullptr, other, 1);
        }
        ClearTaskExitError();
        Run(c.script);
        EXPECT_EQ(FatalFrame(), c.code);
        // Covers both kinds of case: with no effect running the slot must stay null, and with one
        // running it must still hold that same task.
        EXPECT_EQ(adventure_.sceneEffectTask, other);
        ClearTaskExitError();
        EndTask(task_);
        task_ = nullptr;
        ReleaseScenarioSystem();
        EndTask(other);
        adventure_.sceneEffectTask = nullptr;
    }
}

// The millions choose the layer and the rest is the number in it: 2000150 is layer 2 with 150, or
// 0x96, in the low bits. Values below a million all give 0xF4240, whatever the number. 4999999 is
// the highest accepted value.
TEST(PackDrawPriority, LayersAndNumbers) {
    const struct {
        INT value;
        HRESULT hr;
        DWORD priority;
    } cases[] = {
        {2000150, S_OK, 0x4000096}, {64, S_OK, 0xF4240},         {0, S_OK, 0xF4240},
        {1000001, S_OK, 0x2000001}, {4999999, S_OK, 0xF70F423F}, {5000000, E_INVALIDARG, 0},
        {-1, E_INVALIDARG, 0},
    };
    for (const auto& c : cases) {
        // A new recorder for each value, so that an error reported for an earlier one cannot pass
        // the check here.
        ReportRecorder log;
        DWORD priority = 0;
        EXPECT_EQ(PackDrawPriority(c.value, &priority), c.hr) << c.value;
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(priority, c.priority) << c.value;
        } else {
            EXPECT_TRUE(log.Contains("error")) << c.value;
        }
    }
}

TEST_F(GameScreenCommands, SpritesArePlacedAtTheirLayerAndTakeTheEntryValueAsVoice) {
    // Both sprites use the sequence "cat" under names of their own. The last two numbers are the
    // scales in percent, so 150 and 50 become 1.5 and 0.5. The hit area for the unknown "nobody"
    // adds nothing and does not stop the script, which is why one hit item is expected.
    Run("SpriteCreate \"cat\" 2000150 \"cat\" 100 120 200 150 50\n"
        "SpriteCreate \"dog\" 64 \"cat\" 300 320 255 100 100\n"
        "SpriteAddHitRect kind=7 \"cat\" 84 104 32 32\n"
        "SpriteAddHitRect kind=8 \"nobody\" 0 0 32 32");
    ASSERT_GT(FramesUntilDone(), 0);
    ASSERT_NE(adventure_.sequenceTask, nullptr);
    EXPECT_EQ(SequenceBit(), 0x80000000u);
    TWork_CSprite7734* cat = Sprite("cat");
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->drawPriority, 0x4000096u);
    EXPECT_EQ(Sprite("dog")->drawPriority, 0xF4240u);
    EXPECT_EQ(cat->at.x, 100.0f);
    EXPECT_EQ(cat->at.y, 120.0f);
    EXPECT_EQ(cat->alpha, 200);
    EXPECT_FLOAT_EQ(cat->at.scaleX, 1.5f);
    EXPECT_FLOAT_EQ(cat->at.scaleY, 0.5f);
    EXPECT_EQ(cat->voice.VoiceNumber(), 7u);
    EXPECT_EQ(GetSprite7734Mg(adventure_.sequenceTask)->hitItems.size(), 1u);
}

TEST_F(GameScreenCommands, ReleasingTheLastSpriteClearsTheStateBit) {
    const struct {
        const char* script;
        DWORD bit;
        bool catLeft, dogLeft;
    } cases[] = {
        {"SpriteRelease \"nobody\"", 0x80000000u, true, true},
        {"SpriteRelease \"cat\"", 0x80000000u, false, true},
        {"SpriteRelease \"cat\"\nSpriteRelease \"dog\"", 0u, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Run(std::string("SpriteCreate \"cat\" 64 \"cat\" 100 120 255 100 100\n"
                        "SpriteCreate \"dog\" 64 \"cat\" 300 320 255 100 100\n"
                        "SpriteAddHitRect kind=7 \"cat\" 84 104 32 32\n") +
            c.script);
        ASSERT_GT(FramesUntilDone(), 0);
        EXPECT_EQ(SequenceBit(), c.bit);
        EXPECT_EQ(Sprite("cat") != nullptr, c.catLeft);
        EXPECT_EQ(Sprite("dog") != nullptr, c.dogLeft);
        // The only hit area belongs to the cat and must go with it, while releasing the dog or an
        // unknown name leaves it alone.
        EXPECT_EQ(GetSprite7734Mg(adventure_.sequenceTask)->hitItems.size(), c.catLeft ? 1u : 0u);
        EndTask(adventure_.sequenceTask);
        adventure_.sequenceTask = nullptr;
        // The state outlives the manager ended here, so it is reset by hand; otherwise the bit
        // would carry over into the next case.
        adventure_.sequenceState = 0;
        Stop();
    }
}

TEST_F(GameScreenCommands, ShowWaitsForTheSheetsAndPlacesTheSpriteOnlyThen) {
    g_ThreadWorker.Pause();  // the sheets cannot arrive yet
    Run("SpriteLoad \"cat\" \"cat\"\nSpriteShow \"cat\" 2000150 400 300 128 100 100");
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Frame());
    EXPECT_FALSE(Done());
    TWork_CSprite7734* cat = Sprite("cat");
    // The sprite exists and the state bit is set as soon as it is loaded, while priority and
    // position stay 0 until the sheets are there.
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->drawPriority, 0u);
    EXPECT_EQ(cat->at.x, 0.0f) << "placed only once the priority is taken";
    EXPECT_EQ(SequenceBit(), 0x80000000u);
    g_ThreadWorker.Resume();
    ASSERT_GT(FramesUntilDone(), 0);
    EXPECT_EQ(cat->drawPriority, 0x4000096u);
    EXPECT_EQ(cat->at.x, 400.0f);
    EXPECT_EQ(cat->alpha, 128);
    // The values are in the sprite's work already; a few more frames let the task itself become
    // visible and take the draw priority.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame());
    CTaskInfo* task = nullptr;
    ASSERT_EQ(FindSprite7734(adventure_.sequenceTask, &task, "cat"), S_OK);
    EXPECT_TRUE(task->IsVisible());
    EXPECT_EQ(task->GetDrawPriority(), 0x4000096u);
}

TEST_F(GameScreenCommands, CreateWithHitMakesTheManagerOnceAndSetsTheBitThen) {
    Run("SpriteCreateWithHit kind=5 \"cat\" \"cat\" 10 20 30 40");
    ASSERT_GT(FramesUntilDone(), 0);
    ASSERT_NE(adventure_.sequenceTask, nullptr);
    EXPECT_EQ(SequenceBit(), 0x80000000u);
    // This command has no priority argument, so the sprite gets the fixed one; the entry value
    // again becomes the voice number.
    EXPECT_EQ(Sprite("cat")->drawPriority, kSpriteWithHitPriority);
    EXPECT_EQ(Sprite("cat")->voice.VoiceNumber(), 5u);
    EndTask(adventure_.sequenceTask);
    adventure_.sequenceTask = nullptr;
    Stop();

    // With a manager already there the bit is left as it is.
    ASSERT_EQ(EnsureSpriteManager(&adventure_, nullptr), S_OK);
    CTaskInfo* manager = adventure_.sequenceTask;
    // The manager is made outside the script and the state cleared, so a set bit could only come
    // from the commands. Both must use the existing manager, which then holds two hit items.
    adventure_.sequenceState = 0;
    Run("SpriteCreateWithHit kind=5 \"cat\" \"cat\" 10 20 30 40\n"
        "SpriteCreateWithHit kind=6 \"dog\" \"cat\" 50 20 30 40");
    ASSERT_GT(FramesUntilDone(), 0);
    EXPECT_EQ(adventure_.sequenceTask, manager);
    EXPECT_EQ(SequenceBit(), 0u);
    EXPECT_EQ(GetSprite7734Mg(manager)->hitItems.size(), 2u);
}

TEST_F(GameScreenCommands, MovieCommandsOnAnEmptySlotGoOn) {
    Run("var rv 0x8002\nset $rv 7\nMovieTextureIsReady 1\n"
        "MovieTexturePlay 0 0 1 255\nMovieTextureStop 1 500 1\nMovieTextureWait 0\n"
        "MovieTextureShow 1 1\nMovieTextureWaitEnd 0 0 0");
    // Six movie commands finish within six frames, so none of the waits hangs on a slot without a
    // movie. rv was 7 before, so the 0 is the answer of MovieTextureIsReady and not a value left
    // unset.
    const int frames = FramesUntilDone(20);
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, 6);
    EXPECT_EQ(Rv(), 0u);
}

}  // namespace
