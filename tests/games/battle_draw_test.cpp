// The battle's pictures on the headless software device: the shaken red background, and the HUD
// and light of a scripted battle at the open circle, the star's lines, the spell and the ending.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/task_utility.h"
#include "effects/effects_fixture.h"
#include "formats/sequence_writer.h"
#include "games/battle_draw.h"
#include "games/sprite_sequence_draw.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "support/png_image.h"

namespace {

using kqtest::Image;

// A HUD sheet drawn in code at the cells' rectangles: the circle's ring, the spirit's disc, the
// gauge frame, strip and bar, the cursor, the marker and (in the 512 space) node and spark.
std::uint32_t HudSheet(UINT x, UINT y) {
    // The rectangles are half open: a width of 450 from 1 covers columns 1 to 450. The casts to
    // int keep the comparisons signed.
    auto inRect = [&](int rx, int ry, int w, int h) {
        return static_cast<int>(x) >= rx && static_cast<int>(x) < rx + w &&
               static_cast<int>(y) >= ry && static_cast<int>(y) < ry + h;
    };
    auto dist = [&](float cx, float cy) {
        return std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy);
    };
    // The first matching rectangle decides the texel, and a texel in none of them ends as 0, fully
    // transparent.
    if (inRect(1, 1, 450, 450)) {
        const float d = dist(226.0f, 226.0f);
        if (d > 150.0f && d < 220.0f)
            return (static_cast<int>(x) / 24 % 2) != 0 ? 0xFFFFD040u : 0xFFFF8020u;
        return 0;
    }
    if (inRect(453, 1, 520, 530)) {
        const float d = dist(713.0f, 266.0f);
        // Alpha falls with the distance from the centre: 255 in the middle, 155 at distance 100,
        // about 55 at the rim, where it drops to 0.
        return d < 200.0f ? (static_cast<std::uint32_t>(255 - d) << 24) | 0xA0E0FFu : 0;
    }
    // The inner rectangle is 4 texels smaller on each side, which leaves a white border of 4
    // around a black inside of alpha 0x40.
    if (inRect(1, 533, 750, 130)) return (inRect(5, 537, 742, 122) ? 0x40000000u : 0xFFFFFFFFu);
    if (inRect(1, 666, 620, 18)) return (x / 31 % 2) != 0 ? 0xFF304080u : 0xFF6080C0u;
    if (inRect(1, 688, 620, 18)) return 0xFF20C040u + ((x * 255 / 620) << 16);
    if (inRect(1, 453, 40, 40))
        return dist(21.0f, 473.0f) < 18.0f && dist(21.0f, 473.0f) > 12.0f ? 0xFFFFFFFFu : 0;
    // The remainders by 62 repeat one diamond over the cell: 248 / 62 = 4 columns and 124 / 62 = 2
    // rows. The sum of the two distances to (30, 30) gives the diamond shape. The unsigned
    // subtractions cannot wrap, since inRect has already passed.
    if (inRect(753, 533, 248, 124))
        return std::fabs(static_cast<float>((x - 753) % 62) - 30.0f) +
                           std::fabs(static_cast<float>((y - 533) % 62) - 30.0f) <
                       26.0f
                   ? 0xFFFF3030u
                   : 0;
    // In the 512 space these 80 texel squares are 40 wide, starting at (43, 453) and (85, 453).
    // Column 168 lies in the gap between them and so picks the right centre.
    if (inRect(86, 906, 80, 80) || inRect(170, 906, 80, 80)) {
        const float d = dist(x < 168 ? 126.0f : 210.0f, 946.0f);
        // The limit of 36 keeps the alpha positive: 255 - 36 * 7 = 3, so the conversion to
        // unsigned never sees a negative number.
        return d < 36.0f ? (static_cast<std::uint32_t>(255 - d * 7) << 24) | 0xFFFFC0u : 0;
    }
    return 0;
}

// Paints a texture by calling fill for each texel of a lockable staging texture and then copying
// that one over. It assumes four bytes per texel and returns false if creating, locking or copying
// fails.
bool FillSheet(CVTexture* texture, std::uint32_t (*fill)(UINT, UINT)) {
    CSTexture staging;
    if (FAILED(staging.Create(&g_Graphics, texture->GetSize(), D3DFMT_UNKNOWN))) return false;
    void* bits = nullptr;
    INT pitch = 0;
    if (FAILED(staging.LockRect(0, nullptr, 0, &bits, &pitch))) return false;
    for (UINT y = 0; y < texture->GetSize(); ++y)
        for (UINT x = 0; x < texture->GetSize(); ++x) {
            const std::uint32_t c = fill(x, y);
            // Rows are pitch bytes apart, which may be more than the texels need, so the row
            // offset uses pitch and only the column uses 4.
            std::memcpy(static_cast<BYTE*>(bits) + static_cast<size_t>(y) * pitch + x * 4, &c, 4);
        }
    // The lock has to end before the staging texture can serve as the source of the copy.
    staging.UnlockRect(0);
    return SUCCEEDED(texture->UpdateFrom(&staging));
}

// The fourth enemy's sheet: its three targets (cells in the 512 space) in three colours.
std::uint32_t TargetSheet(UINT x, UINT y) {
    // The sheet is 1024 wide but the cells are given in the 512 space, so each cell texel covers 2
    // by 2 sheet texels.
    const int cx = static_cast<int>(x) / 2, cy = static_cast<int>(y) / 2;
    auto in = [&](int rx, int ry, int w, int h) {
        return cx >= rx && cx < rx + w && cy >= ry && cy < ry + h;
    };
    if (in(145, 1, 87, 218)) return 0xFF40C0A0u;
    // Stripes 20 cell rows high make a shifted or wrongly scaled middle target visible in the
    // picture.
    if (in(1, 1, 142, 431)) return (cy / 20 % 2) != 0 ? 0xFFC04080u : 0xFFE060A0u;
    if (in(234, 1, 80, 280)) return 0xFFA0A020u;
    return 0;
}

// The first enemy's sheet: five figures in a row (each its own colour), their shadows below
// as translucent dark ovals, and the small shadow of the figure in the air.
std::uint32_t FigureSheet(UINT x, UINT y) {
    if (y < 160 && x < 600) {
        // Each figure is an ellipse with half axes 30 and 70 around (60, 70) of its 120 wide
        // column. The red part tells the five apart: 0x30 for the first, up to 0x30 + 0x30 * 4 =
        // 0xF0, which still fits its byte.
        const float dx = static_cast<float>(x % 120) - 60.0f, dy = static_cast<float>(y) - 70.0f;
        if (dx * dx / 900.0f + dy * dy / 4900.0f < 1.0f)
            return 0xFF000000u | (0x30u + 0x30u * (x / 120)) << 16 | 0x8060u;
        return 0;
    }
    if (y >= 320 && y < 640 && x < 360) {
        const float dx = static_cast<float>(x % 120) - 60.0f;
        // The rows from 320 to 639 hold two rows of three shadows, 160 apart; each oval has half
        // axes 40 and 10, centred 110 below the top of its cell.
        const float dy = static_cast<float>((y - 320) % 160) - 110.0f;
        return dx * dx / 1600.0f + dy * dy / 100.0f < 1.0f ? 0xC0000000u : 0;
    }
    return 0;
}

// A battle takes an output for its sounds; this one drops them, as only the pictures matter here.
class DrawSounds : public IBattleOutput {
public:
    void PlaySoundEffect(int32_t) override {}
};

// Sprites of a sequence drawn over the background.
struct SpriteScene {
    const CSequence7734* sequence = nullptr;
    CTexture* sheets[5] = {};
    struct One {
        DWORD group;
        SSprite7734Placement at;
        // Not const in use: drawing takes its address and may write a clamped value back, which
        // the sprite test reads.
        SHORT alpha;
    };
    std::vector<One> sprites;
};

// What the draw step shows. With a battle set, tint and shake come from it and the three fields
// here are ignored. The pointers are borrowed, so a test must clear them before the objects behind
// them go away.
struct BattleScene {
    CVTexture* picture = nullptr;
    CVTexture* sheet = nullptr;
    CBattle7730* battle = nullptr;
    int32_t tint = 255, shakeX = 0, shakeY = 0;
    SpriteScene* sprites = nullptr;
    CTexture* enemyTextures[3] = {};
};
// Global because the draw step is registered without data of its own and has no other way to the
// scene.
BattleScene g_battleScene;

// Draws back to front: background, enemy, HUD, light, then sprites. It only reads the battle; the
// tests advance it through RunFrame, so drawing a frame does not move the battle on.
TaskResult* DrawBattleScene(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    const BattleScene& s = g_battleScene;
    const int32_t tint = s.battle != nullptr ? s.battle->BgTint() : s.tint;
    const int32_t sx = s.battle != nullptr ? s.battle->BgShakeX() : s.shakeX;
    const int32_t sy = s.battle != nullptr ? s.battle->BgShakeY() : s.shakeY;
    DrawBattleBg(&g_Graphics, s.picture, tint, sx, sy);
    // The first enemy sheet acts as the switch: with none set, a battle is drawn without its
    // enemy.
    if (s.battle != nullptr && s.battle->Enemy() != nullptr && s.enemyTextures[0] != nullptr)
        DrawBattleEnemy(&g_Graphics, s.enemyTextures, *s.battle->Enemy());
    if (s.battle != nullptr) {
        DrawBattleHud(&g_Graphics, s.sheet, *s.battle);
        DrawBattleLight(&g_Graphics, s.sheet, s.battle->Light());
    }
    if (s.sprites != nullptr) {
        // The scope covers the whole sprite loop, and a failed Begin2D leaves the sprites out
        // without failing the draw step.
        CDrawScope scope(&g_Graphics);
        if (SUCCEEDED(scope.Begin2D()))
            for (SpriteScene::One& one : s.sprites->sprites) {
                // one is a reference into the scene, so a changed alpha lands in the test's own
                // vector.
                ApplySprite7734Alpha(scope.GetDevice(), &one.alpha);
                DrawSprite7734Cells(scope.GetDevice(), s.sprites->sheets, *s.sprites->sequence,
                                    one.group, one.at);
            }
    }
    return out;
}

class BattleDrawTest : public fxtest::EffectsTest {
public:
    void SetUp() override {
        EffectsTest::SetUp();
        ShowScene(-1);
        ASSERT_EQ(g_Graphics.CreateTexture(&sheet, 1024, 1, D3DFMT_UNKNOWN, false, ""), S_OK);
        ASSERT_TRUE(FillSheet(sheet, HudSheet));
        // The members not listed take their defaults: tint 255, no shake, no sprites and no enemy
        // sheets.
        g_battleScene = BattleScene{pictures[0], sheet, nullptr};
        CTaskInfo* task = CreateTask(SOURCE_POS, nullptr, "battle");
        // The task's own step is idle; the task exists for its draw step, which runs at the
        // background's priority.
        task->SetStep(IdleStep, nullptr);
        task->SetDrawStep(DrawBattleScene, nullptr);
        task->SetDrawPriority(kBattleBgPriority);
        task->SetReleaseProc(IdleRelease);
        ShowTask(task);
        LinkTask(nullptr, task, 1);
    }
    void TearDown() override {
        // The scene is emptied before the sheet is released, so no later draw can reach a released
        // texture.
        g_battleScene = BattleScene{};
        if (sheet != nullptr) sheet->Release();
        EffectsTest::TearDown();
    }
    std::string Check(const std::string& name) {
        Frame(17);
        return kqtest::CompareWithReferencePng("games", name, fxtest::Quarter(Screen()), {3});
    }
    Image Full() {
        Frame(17);
        return Screen();
    }

    CVTexture* sheet = nullptr;
};

TEST_F(BattleDrawTest, ShakenBackgroundAndRedTint) {
    g_battleScene.shakeX = -7;
    const Image shaken = Full();
    // The picture without shake is taken second. The static image outlives the lambda, which makes
    // the returned reference valid for the loop below.
    const Image& ref = [&]() -> const Image& {
        static Image still;
        g_battleScene.shakeX = 0;
        still = Full();
        return still;
    }();
    // The picture moves 7 left; the right-most 7 columns repeat the picture's own last columns.
    for (UINT y : {10u, 300u, 570u}) {
        // With a shake of -7, column 100 shows what stood at 107. Columns 1017 to 1023 have no
        // source 7 further right, so 1020 is compared with itself.
        EXPECT_EQ(shaken.at(100, y) & 0xFFFFFF, ref.at(107, y) & 0xFFFFFF);
        EXPECT_EQ(shaken.at(1020, y) & 0xFFFFFF, ref.at(1020, y) & 0xFFFFFF);
    }
    g_battleScene.shakeX = -7;
    g_battleScene.tint = 0;
    const Image red = Full();
    // Tint 0 must remove green and blue everywhere; the mask 0x00FFFF leaves just those two. The
    // steps of 37 and 41 sample the whole screen without reading every pixel.
    for (UINT y = 0; y < 576; y += 37)
        for (UINT x = 0; x < 1024; x += 41) EXPECT_EQ(red.at(x, y) & 0x00FFFF, 0u) << x << "," << y;
    EXPECT_EQ(Check("battle_bg_shake_tint0"), "");
}

TEST_F(BattleDrawTest, ScriptedBattleSteps) {
    int32_t result = 0;
    DrawSounds sounds;
    // The enemy number counts from 0, so 3 is the fourth enemy; the first value is the lives and
    // the fourth the time step.
    CBattle7730 battle(SBattleParams{4, 3, 1, 40, 3}, &result, &sounds);
    ASSERT_EQ(battle.Setup(), S_OK);
    CVTexture* targets = nullptr;
    ASSERT_EQ(g_Graphics.CreateTexture(&targets, 1024, 1, D3DFMT_UNKNOWN, false, ""), S_OK);
    ASSERT_TRUE(FillSheet(targets, TargetSheet));
    g_battleScene.enemyTextures[0] = targets;
    g_battleScene.battle = &battle;
    battle.Start(SBattleInput{300, 300, 0, 0});
    // The same bits go into both button fields, and a call with 0 releases the button again.
    auto frame = [&](int32_t x, int32_t y, uint32_t press) {
        battle.RunFrame(SBattleInput{x, y, press, press}, 1);
    };
    // Aim at the fourth enemy's middle target, then let the circle open halfway and fully.
    frame(480, 300, kBattleMouse1);
    // The press and these seven make eight frames. Ten more bring the count to eighteen, past the
    // sixteen the picture is named after. Check draws but adds no battle frame.
    for (int i = 0; i < 7; ++i) frame(480, 300, 0);
    EXPECT_EQ(Check("battle_circle_frame8"), "");
    for (int i = 0; i < 10; ++i) frame(480, 300, 0);
    EXPECT_EQ(Check("battle_circle_frame16"), "");
    // Three nodes of the star, the rubber band to the cursor.
    const double angles[6] = {-90, 126, -18, -162, 54, -90};
    // The angles step round a circle of radius 200 about the screen's centre (512, 288), in
    // drawing order of the star. The second, 126 degrees, gives cos -0.588 and sin 0.809, so the
    // point (394, 450); y grows downwards, so -90 is the top.
    for (int n = 0; n < 3; ++n) {
        const double a = angles[n] * 3.14159265358979323846 / 180.0;
        const int32_t x = 512 + static_cast<int32_t>(std::lround(200 * std::cos(a)));
        const int32_t y = 288 + static_cast<int32_t>(std::lround(200 * std::sin(a)));
        frame(x, y, kBattleMouse1);
        // The frame without a button separates the presses, so each node gets a press of its own.
        frame(x, y, 0);
    }
    // The cursor moves on without a press: the count stays at three, and the line from the last
    // node follows the cursor.
    frame(700, 420, 0);
    ASSERT_EQ(battle.Light().GetNodeCount(), 3);
    EXPECT_EQ(Check("battle_star_lines"), "");
    // The sixth angle equals the first, so the last press lands on the starting node and closes
    // the star, which puts the battle into phase F.
    for (int n = 3; n < 6; ++n) {
        const double a = angles[n] * 3.14159265358979323846 / 180.0;
        const int32_t x = 512 + static_cast<int32_t>(std::lround(200 * std::cos(a)));
        const int32_t y = 288 + static_cast<int32_t>(std::lround(200 * std::sin(a)));
        frame(x, y, kBattleMouse1);
        frame(x, y, 0);
    }
    ASSERT_EQ(battle.PhaseName(), 'F');
    for (int i = 0; i < 45; ++i) frame(400, 400, 0);
    EXPECT_EQ(Check("battle_spell"), "");
    // The gauge at half time, with no overlay left.
    for (int i = 0; i < 200 && battle.PhaseName() != 'A'; ++i) frame(400, 400, 0);
    // The loop above may also stop at its limit of 200, so the phase is checked before the time
    // loop, which has no limit of its own.
    ASSERT_EQ(battle.PhaseName(), 'A');
    while (battle.TimeLeft() > kBattleFullTime / 2) frame(400, 400, 0);
    EXPECT_EQ(Check("battle_gauge_half"), "");
    // Lose the rest: the ending's grey overlay.
    for (int i = 0; i < 20000 && !battle.IsFinished(); ++i) frame(400, 400, 0);
    ASSERT_TRUE(battle.IsFinished());
    EXPECT_EQ(Check("battle_ending_white"), "");
    // battle is a local object, so the scene must let go of it here; TearDown would come after its
    // destruction.
    g_battleScene.battle = nullptr;
    g_battleScene.enemyTextures[0] = nullptr;
    targets->Release();
}

// The draw steps the scripted battle above passes without a picture: the circle closing after a
// cancel among the star's nodes, the time-up overlay, and the overlay alone once the battle is
// lost.
TEST_F(BattleDrawTest, CircleClosingTimeUpAndClosingOverlay) {
    CVTexture* targets = nullptr;
    ASSERT_EQ(g_Graphics.CreateTexture(&targets, 1024, 1, D3DFMT_UNKNOWN, false, ""), S_OK);
    ASSERT_TRUE(FillSheet(targets, TargetSheet));
    // Each case names its reference picture, the battle's settings, the draw step it must end in,
    // and a function that drives it there. The lambdas capture nothing, so they convert to plain
    // function pointers.
    const struct {
        const char* picture;
        int32_t lives, timeStep;
        EBattleDraw step;
        void (*drive)(CBattle7730& battle);
    } cases[] = {
        {"battle_circle_closing", 4, 40, EBattleDraw::CircleOnly,
         [](CBattle7730& b) {
             // Opens the circle and gives it 20 frames, then sets two nodes, the star's top and
             // its lower right point. The second button cancels, and six more frames stop partway
             // through the closing.
             b.RunFrame(SBattleInput{480, 300, kBattleMouse1, kBattleMouse1}, 1);
             for (int i = 0; i < 20; ++i) b.RunFrame(SBattleInput{480, 300, 0, 0}, 1);
             for (const SBattleInput node :
                  {SBattleInput{512, 88, kBattleMouse1, kBattleMouse1},
                   SBattleInput{630, 450, kBattleMouse1, kBattleMouse1}}) {
                 b.RunFrame(node, 1);
                 b.RunFrame(SBattleInput{node.mouseX, node.mouseY, 0, 0}, 1);
             }
             b.RunFrame(SBattleInput{600, 400, kBattleMouse2, kBattleMouse2}, 1);
             for (int i = 0; i < 6; ++i) b.RunFrame(SBattleInput{600, 400, 0, 0}, 1);
         }},
        {"battle_time_up", 4, 7200, EBattleDraw::TimeUp,
         [](CBattle7730& b) {
             // A time step of 7200 is 180 times the 40 of the first case, so the time runs out
             // within few frames. The 20 frames after it let the overlay develop.
             for (int i = 0; i < 100 && b.DrawStep() != EBattleDraw::TimeUp; ++i)
                 b.RunFrame(SBattleInput{300, 300, 0, 0}, 1);
             for (int i = 0; i < 20; ++i) b.RunFrame(SBattleInput{300, 300, 0, 0}, 1);
         }},
        {"battle_overlay_only", 1, 7200, EBattleDraw::OverlayOnly,
         [](CBattle7730& b) {
             // With a single life the first time-up already loses the battle, which leads to the
             // step where the overlay stands alone.
             for (int i = 0; i < 2000 && b.DrawStep() != EBattleDraw::OverlayOnly; ++i)
                 b.RunFrame(SBattleInput{300, 300, 0, 0}, 1);
             for (int i = 0; i < 30; ++i) b.RunFrame(SBattleInput{300, 300, 0, 0}, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        // Each case gets a fresh battle, so no state passes from one to the next; the sheet is
        // shared by all three.
        int32_t result = 0;
        DrawSounds sounds;
        CBattle7730 battle(SBattleParams{c.lives, 3, 1, c.timeStep, 3}, &result, &sounds);
        ASSERT_EQ(battle.Setup(), S_OK);
        g_battleScene.enemyTextures[0] = targets;
        g_battleScene.battle = &battle;
        battle.Start(SBattleInput{300, 300, 0, 0});
        c.drive(battle);
        // Checking the step before the picture tells a battle in the wrong state from a wrong
        // drawing of the right one.
        EXPECT_EQ(battle.DrawStep(), c.step);
        EXPECT_EQ(Check(c.picture), "");
        g_battleScene.battle = nullptr;
    }
    g_battleScene.enemyTextures[0] = nullptr;
    targets->Release();
}

TEST_F(BattleDrawTest, FirstEnemyWithItsShadow) {
    int32_t result = 0;
    DrawSounds sounds;
    CBattle7730 battle(SBattleParams{4, 0, 3, 40, 5}, &result, &sounds);
    ASSERT_EQ(battle.Setup(), S_OK);
    CVTexture* figures = nullptr;
    ASSERT_EQ(g_Graphics.CreateTexture(&figures, 1024, 1, D3DFMT_UNKNOWN, false, ""), S_OK);
    ASSERT_TRUE(FillSheet(figures, FigureSheet));
    g_battleScene.enemyTextures[0] = figures;
    g_battleScene.battle = &battle;
    battle.Start(SBattleInput{300, 300, 0, 0});
    // 40 frames without a press let the enemy move on from its start before the picture is taken.
    for (int i = 0; i < 40; ++i) battle.RunFrame(SBattleInput{300, 300, 0, 0}, 1);
    EXPECT_EQ(Check("battle_enemy1"), "");
    g_battleScene.battle = nullptr;
    g_battleScene.enemyTextures[0] = nullptr;
    figures->Release();
}

// A cat sheet: an orange disc with a darker stripe on transparent texels.
std::uint32_t CatSheet(UINT x, UINT y) {
    const float d =
        std::hypot(static_cast<float>(x % 64) - 32.0f, static_cast<float>(y % 64) - 32.0f);
    // The sheet repeats a 64 texel tile; the disc's radius of 28 leaves the tile's corners
    // transparent, which the alpha test depends on.
    if (d >= 28.0f) return 0;
    // The stripe covers rows 24 to 31 of a tile, so row 32, which the test samples, is plain
    // orange.
    return (y % 64) / 8 == 3 ? 0xFF803010u : 0xFFF0A040u;
}

TEST_F(BattleDrawTest, SequenceSpritesInBothAlphaModes) {
    kqtools::SequenceDesc d;
    d.images = {"cat_a"};
    // One group of two cells, both from image 1, counted from 1 like the group. The first cell
    // hangs at (-32, -64) from the sprite's point, the second at (0, -40), so they overlap only to
    // the right of that point.
    d.groups = {{{1, 64, 64, 0, 0, -32, -64}, {1, 64, 64, 64, 0, 0, -40}}};
    d.timeline = {{100, 1}};
    std::vector<BYTE> file;
    std::string error;
    ASSERT_TRUE(kqtools::BuildSequenceFile(kqtools::SequenceRecords(d), &file, &error));
    CSequence7734 seq;
    ASSERT_EQ(seq.LoadFromMemory(file.data(), static_cast<DWORD>(file.size()), "cat"), S_OK);
    CVTexture* cat = nullptr;
    ASSERT_EQ(g_Graphics.CreateTexture(&cat, 256, 1, D3DFMT_UNKNOWN, false, ""), S_OK);
    ASSERT_TRUE(FillSheet(cat, CatSheet));
    SpriteScene scene;
    scene.sequence = &seq;
    scene.sheets[0] = cat;
    SSprite7734Placement at;
    at.x = 200;
    at.y = 300;
    // push_back copies the placement, so at can be reused; scale and rotation must be set back by
    // hand for the third sprite.
    scene.sprites.push_back({1, at, 300});
    at.x = 500;
    at.scaleX = at.scaleY = 2.0f;
    at.rotation = 0.3f;
    scene.sprites.push_back({1, at, 128});
    at.x = 800;
    at.scaleX = at.scaleY = 1.0f;
    at.rotation = 0.0f;
    // A negative alpha selects the dark mode. -300 goes past full strength like 300 does, but it
    // is kept as it is, while 300 is stored back as 255.
    scene.sprites.push_back({1, at, -300});
    g_battleScene.sprites = &scene;
    const Image shot = Full();
    EXPECT_EQ(scene.sprites[0].alpha, 255);  // stored back clamped
    EXPECT_EQ(scene.sprites[2].alpha, -300);
    // Dark mode: the cell's transparent corner is black at full alpha, its disc keeps its colour.
    EXPECT_EQ(shot.at(800 - 32 + 1, 300 - 64 + 1) & 0xFFFFFF, 0u);
    // The sprite's first cell starts at (768, 236), so this reads its texel (22, 32), inside the
    // disc. Column 790 lies left of 800, where the second cell begins.
    EXPECT_EQ(shot.at(790, 300 - 32) & 0xFFFFFF, 0xF0A040u);
    // Normal mode: the transparent corner shows the background.
    EXPECT_NE(shot.at(200 - 32 + 1, 300 - 64 + 1) & 0xFFFFFF, 0u);
    EXPECT_EQ(shot.at(190, 300 - 32) & 0xFFFFFF, 0xF0A040u);
    EXPECT_EQ(Check("sequence_sprites"), "");
    // scene and seq are local, so the global must drop them before the test returns.
    g_battleScene.sprites = nullptr;
    cat->Release();
}

}  // namespace
