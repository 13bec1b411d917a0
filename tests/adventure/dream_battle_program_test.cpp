// The dream battle of the story's extra scene inside the whole program, headless, on the virtual
// clock. Each case calls the scene at the label just before the dream, as the slope does, with the
// screens as the shop leaves them (the shop's picture on the screen shown at the start): the
// battle is won by clicks that aim at the enemy and draw the star on the circle (twice, for its
// two hit points), or lost by waiting out its three lives; 灯's line for the outcome follows.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "adventure/adventure_part.h"
#include "adventure/adventure_task.h"
#include "adventure/commands_bg.h"
#include "adventure_program_fixture.h"
#include "app/initial_task.h"
#include "core/frame_timer.h"
#include "core/part_boot.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/call_stack.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "games/battle_enemy.h"
#include "games/battle_task.h"
#include "games/multi_screen_task.h"
#include "graphics/vfs.h"
#include "objects/object_commands.h"
#include "objects/object_manager.h"
#include "platform/kernel/cp932_literal.h"
#include "program_picture.h"
#include "save/text_record.h"
#include "support/png_image.h"
#include "support/surface_pixels.h"
#include "support/test_folders.h"

namespace frame_test {
namespace {

using AdvPart::CTWork_Adventure;

const char* const kDreamWonLine = KQ_CP932("……手紙は、ちゃんと届けるから。");
const char* const kDreamLostLine = KQ_CP932("……夢、か。");

CBattle7730* DreamBattle() {
    CTWork_Adventure* adv = ProgramAdventure();
    return adv != nullptr ? GetBattle(adv->sceneEffectTask) : nullptr;
}

// The battle plays: it has loaded and its fade-in from black is over.
bool DreamBattleInPlay() {
    CTWork_Adventure* adv = ProgramAdventure();
    return DreamBattle() != nullptr && adv->sceneEffectTask->IsVisible() &&
           !IsTaskAlive(adv->commandTasks[AdvPart::SLOT_FADE]);
}

// The number of the clock shop's picture in the demo's asset table (0 when it is not there).
DWORD ClockShopPicture() {
    std::ifstream in(std::filesystem::path(kqtest::ProgramFolder()).parent_path() / "demo_stage" /
                     "story_assets.kqs");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string keyword, name;
        DWORD number = 0;
        if (words >> keyword >> name >> number && keyword == "const" && name == "BG_CLOCKSHOP")
            return number;
    }
    return 0;
}

// True when one of the last lines of the text history holds `text`.
bool DreamLineShown(const char* text) {
    const CTextRecord* history = GetTextRecord();
    for (DWORD i = history->GetCount(), seen = 0; i > 0 && seen < 3; --i, ++seen)
        if (std::strstr(history->GetLine(i - 1)->GetText(), text) != nullptr) return true;
    return false;
}

class DreamBattleProgram : public AdventureProgramTest {
protected:
    void TearDown() override {
        SetFrameTimeOverride(0);
        AdventureProgramTest::TearDown();
    }

    // Begins a new game; once the prologue plays, the extra scene is called at its dream as the
    // slope calls it. onFrame then sees every frame until it returns false.
    void PlayDream(const std::function<bool(int)>& onFrame) {
        int playingAt = 0;
        bool called = false;
        Play(0, 5000, [&](int frame) {
            if (called) return onFrame(frame);
            if (!AdventurePlaying()) return true;
            if (playingAt == 0) playingAt = frame;
            if (frame < playingAt + 30) return true;  // the prologue's picture is in
            CTWork_Adventure* adv = ProgramAdventure();
            auto* script = dynamic_cast<CTWork_Scenario*>(adv->scenarioTask->GetWork());
            script->SetCommandStep(nullptr, nullptr);
            // The screens as the shop leaves them: the start's one shown, as it is here, with the
            // shop's picture on it, put there as the story's `bg` puts it.
            const DWORD shop = ClockShopPicture();
            EXPECT_NE(shop, 0u);
            DWORD priority = 0;
            CMultiScreenTask::AddScreenBits(adv->multiScreenTask, &priority);
            AdvObject::DeleteBgObjects(&g_ObjectManager);
            EXPECT_EQ(AdvPart::ShowBgImage(adv->scenarioTask, 1, shop, priority, false, true),
                      S_OK);
            EXPECT_EQ(ScenarioCall(adv->scenarioTask, GetLocalSceneParam(), "extra", "dream",
                                   "slope_end"),
                      S_OK);
            EXPECT_EQ(ScenarioFetchAfterJump(adv->scenarioTask), S_OK);
            hl::Focus(g_MainWindow, true);
            hl::MouseMove(100, 100, g_MainWindow);
            called = true;
            return true;
        });
    }

    // Queued clicks (button 1 left, 3 right): down in one frame, up in the next, one frame apart.
    void QueueClick(int x, int y, int button = 1) { clicks_.push_back(Click{x, y, button}); }
    bool ClicksDone() const { return clicks_.empty() && buttonDown_ == 0; }
    void RunClicks() {
        if (buttonDown_ != 0) {
            hl::MouseButton(buttonDown_, false, g_MainWindow);
            buttonDown_ = 0;
            pause_ = 1;
            return;
        }
        if (pause_ > 0) {
            --pause_;
            return;
        }
        if (clicks_.empty()) return;
        const Click click = clicks_.front();
        clicks_.pop_front();
        hl::MouseMove(click.x, click.y, g_MainWindow);
        hl::MouseButton(click.button, true, g_MainWindow);
        buttonDown_ = click.button;
    }
    // The frames for which the enemy has stood where it stands now.
    int EnemyStill(const CBattle7730& battle) {
        const auto* enemy = dynamic_cast<const CBattleLeapingEnemy*>(battle.Enemy());
        if (enemy == nullptr) return 0;
        const POINT at{static_cast<LONG>(enemy->PosX()), static_cast<LONG>(enemy->PosY())};
        stillFor_ = at.x == enemyAt_.x && at.y == enemyAt_.y ? stillFor_ + 1 : 0;
        enemyAt_ = at;
        return stillFor_;
    }
    // A click on the middle of the enemy's body where it stands now.
    void QueueAim() { QueueClick(enemyAt_.x, enemyAt_.y - 40); }
    // A right click, which closes the circle.
    void QueueCancel() { QueueClick(enemyAt_.x, enemyAt_.y, 3); }
    // The star on the circle: every second vertex of the pentagon and back to the first.
    void QueueStar() {
        const double angles[6] = {-90, 126, -18, -162, 54, -90};
        for (double degrees : angles) {
            const double a = degrees * 3.14159265358979323846 / 180.0;
            QueueClick(512 + static_cast<int>(std::lround(200 * std::cos(a))),
                       288 + static_cast<int>(std::lround(200 * std::sin(a))));
        }
    }

private:
    struct Click {
        int x, y, button;
    };
    std::deque<Click> clicks_;
    int buttonDown_ = 0;
    int pause_ = 0;
    POINT enemyAt_{-1, -1};
    int stillFor_ = 0;
};

// The enemy hops about until a target is chosen near it; one that was already on its way lands
// elsewhere, so the circle is closed again (right click) unless the enemy stands on the target
// once it has settled.
TEST_F(DreamBattleProgram, WonByDrawingTheStarTwice) {
    enum Phase { kToBattle, kAim, kCircle, kSettle, kSpell, kNextAttempt, kToEnd, kLine, kDone };
    Phase phase = kToBattle;
    int at = 0, aims = 0, spells = 0;
    char battlePhase = '-';
    bool trayHidden = false;
    DWORD rv = 0xFFFF;
    kqtest::Image circle, spell, line;
    PlayDream([&](int frame) {
        CTWork_Adventure* adv = ProgramAdventure();
        CBattle7730* battle = DreamBattle();
        const int still = battle != nullptr ? EnemyStill(*battle) : 0;
        if (battle != nullptr) battlePhase = battle->PhaseName();
        RunClicks();
        switch (phase) {
            case kToBattle:
                if (!DreamBattleInPlay()) return true;
                trayHidden = adv->trayTask != nullptr && !adv->trayTask->IsVisible();
                at = frame, phase = kAim;
                return true;
            case kAim:
                if (battle->PhaseName() != 'A' || still < 3) return frame < at + 1200;
                QueueAim();
                ++aims;
                at = frame, phase = kCircle;
                return true;
            case kCircle:
                if (!ClicksDone() || battle->PhaseName() != 'C') return frame < at + 120;
                at = frame, phase = kSettle;
                return true;
            case kSettle:
                if (still < 40) return frame < at + 300;
                if (!battle->Enemy()->HitTest(battle->TargetX(), battle->TargetY())) {
                    QueueCancel();  // the enemy moved away: aim again
                    at = frame, phase = kAim;
                    return true;
                }
                if (spells == 0) circle = ProgramScreenPicture();
                QueueStar();
                at = frame, phase = kSpell;
                return true;
            case kSpell:
                if (!ClicksDone()) return frame < at + 120;
                EXPECT_EQ(battle->DrawStep(), EBattleDraw::Spell) << "spell " << spells;
                if (frame < at + 45) return true;
                if (spells++ == 0) spell = ProgramScreenPicture();
                at = frame, phase = spells == 1 ? kNextAttempt : kToEnd;
                return true;
            case kNextAttempt:
                // The enemy is hit once and the next attempt begins.
                if (battle->PhaseName() != 'A') return frame < at + 600;
                at = frame, phase = kAim;
                return true;
            case kToEnd:
                if (adv->sceneEffectTask != nullptr) return frame < at + 900;
                rv = *GetScenarioVariable("rv");
                at = frame, phase = kLine;
                return true;
            case kLine:
                if (!DreamLineShown(kDreamWonLine)) return frame < at + 300;
                at = frame, phase = kDone;
                return true;
            case kDone:
                if (frame < at + 90) return true;  // the line is written out
                line = ProgramScreenPicture();
                return false;
        }
        return false;
    });
    ASSERT_EQ(phase, kDone) << "stopped in phase " << phase << " after " << aims << " aims and "
                            << spells << " spells, the battle in its phase " << battlePhase;
    EXPECT_TRUE(trayHidden) << "the tray is hidden during the battle";
    EXPECT_EQ(spells, 2);
    EXPECT_EQ(rv, 1u);
    EXPECT_FALSE(DreamLineShown(kDreamLostLine));
    EXPECT_EQ(MatchesProgramReference("adventure", "dream_circle_open", circle), "");
    EXPECT_EQ(MatchesProgramReference("adventure", "dream_spell", spell), "");
    EXPECT_EQ(MatchesProgramReference("adventure", "dream_won", line), "");
}

TEST_F(DreamBattleProgram, LostByWaitingOutTheThreeLives) {
    enum Phase { kToBattle, kWaiting, kLine, kDone };
    Phase phase = kToBattle;
    int at = 0;
    DWORD rv = 0xFFFF;
    int32_t livesAtEnd = -1;
    kqtest::Image line;
    PlayDream([&](int frame) {
        CTWork_Adventure* adv = ProgramAdventure();
        switch (phase) {
            case kToBattle:
                if (!DreamBattleInPlay()) return true;
                // Frames of 100 ms, six ticks each: the three attempts of forty seconds run out in
                // some 1200 frames.
                SetFrameTimeOverride(100);
                at = frame, phase = kWaiting;
                return true;
            case kWaiting:
                if (CBattle7730* battle = DreamBattle()) livesAtEnd = battle->LivesLeft();
                if (adv->sceneEffectTask != nullptr) return frame < at + 2000;
                SetFrameTimeOverride(0);
                rv = *GetScenarioVariable("rv");
                at = frame, phase = kLine;
                return true;
            case kLine:
                if (!DreamLineShown(kDreamLostLine)) return frame < at + 300;
                at = frame, phase = kDone;
                return true;
            case kDone:
                if (frame < at + 90) return true;
                line = ProgramScreenPicture();
                return false;
        }
        return false;
    });
    ASSERT_EQ(phase, kDone) << "stopped in phase " << phase;
    EXPECT_EQ(livesAtEnd, 0);
    EXPECT_EQ(rv, 0u);
    EXPECT_FALSE(DreamLineShown(kDreamWonLine));
    EXPECT_EQ(MatchesProgramReference("adventure", "dream_lost", line), "");
}

}  // namespace
}  // namespace frame_test
