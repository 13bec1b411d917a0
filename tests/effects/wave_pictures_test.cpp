// Reference pictures of the wave family, as sheets of quarter-size frames (random phases and
// rows fixed by srand): the wave and the raster at chosen ticks, each wipe to black at its
// quarter points, the light effects, the basin at ticks 100, 300, 400 and 520, and focus lines
// with the zoom blur.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "effects/basin.h"
#include "effects/effect_moment.h"
#include "effects/effect_wave.h"
#include "effects/focus_line.h"
#include "effects/scene_object_image.h"
#include "effects_fixture.h"
#include "platform/kernel/crt.h"

namespace fxtest {
namespace {

CVTexture* g_background = nullptr;

// Gives the same picture for any type and id, so these tests do not depend on which object an
// effect asks for. The position is left unset.
HRESULT Background(DWORD, DWORD, SceneObjectPicture* out) {
    out->page = g_background;
    out->rect = RECT{0, 0, 1024, 576};
    out->color = 0xFFFFFF;
    return S_OK;
}

// Fixture for the reference pictures. It supplies picture 0 as background and collects several
// moments of an effect into one sheet, so that a single comparison covers them all.
class WavePictures : public EffectsTest {
public:
    void SetUp() override {
        EffectsTest::SetUp();
        g_background = pictures[0];
        SetSceneObjectLookup(Background);
    }
    void TearDown() override {
        SetSceneObjectLookup(nullptr);
        EffectsTest::TearDown();
    }
    // Appends the current screen at quarter size to a sheet of frames in one row.
    void Put(Image* sheet, int column) {
        const Image small = Quarter(Screen());
        for (UINT y = 0; y < small.height; ++y)
            for (UINT x = 0; x < small.width; ++x)
                sheet->pixels[static_cast<size_t>(y) * sheet->width + column * 256 + x] =
                    small.at(x, y);
    }
    static Image Sheet(int columns) {
        Image sheet;
        sheet.width = 256 * columns;
        sheet.height = 144;
        sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height, 0);
        return sheet;
    }
};

// The seed is set before the wave is created, because the creation draws the random phases of the
// grid.
TEST_F(WavePictures, WaveAndRaster) {
    crt_srand(11);
    ShowScene(-1);
    Image sheet = Sheet(4);
    ASSERT_EQ(CreateWaveTask(&slot, sceneTask, 12, 6, 4, 3, 200, 150, kEffectPriority), S_OK);
    Frame(17);
    Frame(17);
    StartSceneEffect(slot);
    int column = 0;
    // Follows the wave's own phase instead of counting frames, as a frame need not bring a tick.
    // The speed is 4 per tick, so the pictures are taken at phases 40, 120 and 240.
    for (int ticks : {10, 30, 60}) {
        auto* wave = dynamic_cast<TWork_CEffectWave*>(slot->GetWork());
        while (wave->phaseX < 4 * ticks) Frame(17);
        Put(&sheet, column++);
    }
    EndSceneEffect(slot);
    Frame(17);
    ASSERT_EQ(CreateRasterTask(&slot, sceneTask, kEffectPriority), S_OK);
    Frame(17);
    Frame(17);
    StartSceneEffect(slot);
    // About half way through the raster's 100 ticks of growth.
    for (int i = 0; i < 50; ++i) Frame(17);
    Put(&sheet, column);
    EXPECT_EQ(CompareWithReference("wave_raster", sheet), "");
}

// Each run's length is measured on a second task, and the shown wipe is then stepped to a quarter,
// a half, three quarters and the whole of it.
TEST_F(WavePictures, WipesAtTheirQuarterPoints) {
    struct Kind {
        const char* name;
        HRESULT (*create)(CTaskInfo**, CTaskInfo*, DWORD);
    } const kinds[] = {{"fog", CreateFogTask},
                       {"cut", CreateCutTask},
                       {"door", CreateDoorTask},
                       {"lattice", CreateKoushiTask},
                       {"blind", CreateSudareTask}};
    ShowScene(0);
    for (const Kind& kind : kinds) {
        // Seeding inside the loop makes each wipe's picture independent of the wipes before it.
        crt_srand(5);
        Image sheet = Sheet(4);
        ASSERT_EQ(kind.create(&slot, sceneTask, 0), S_OK);
        Frame(17);
        Frame(0);  // shown, no tick
        auto* work = dynamic_cast<TWork_IEffectMoment*>(slot->GetWork());
        int total = 0;
        {
            // The run's length in ticks, on a copy of the same kind.
            CTaskInfo* probe = nullptr;
            // The probe is created without a parent and updated by hand, so measuring the length
            // does not advance the wipe on the screen.
            ASSERT_EQ(kind.create(&probe, nullptr, 0), S_OK);
            auto* p = dynamic_cast<TWork_IEffectMoment*>(probe->GetWork());
            while (p->done == 0) {
                p->Update();
                ++total;
            }
            EndTask(probe);
        }
        int done = 0;
        for (int q = 1; q <= 4; ++q) {
            // The division drops the remainder: the 13 ticks of the cut give pictures after 3, 6,
            // 9 and 13 ticks, so the last one shows the finished wipe.
            while (done < total * q / 4) {
                work->Update();
                ++done;
            }
            // A frame of 0 ms draws the new state without adding a tick of its own to those made
            // by hand.
            Frame(0);
            Put(&sheet, q - 1);
        }
        EXPECT_EQ(CompareWithReference(std::string("wipe_") + kind.name, sheet), "") << kind.name;
        EndSceneEffect(slot);
        Frame(17);
    }
}

// One column for each light effect. Every one is advanced by direct updates and drawn with frames
// of 0 ms, so the tick numbers are exact.
TEST_F(WavePictures, LightEffects) {
    ShowScene(0);
    Image sheet = Sheet(3);
    CTaskInfo* ball0 = nullptr;
    ASSERT_EQ(CreateLightBall0Task(&ball0, sceneTask, 0x00FFE0C0), S_OK);
    Frame(17);
    Frame(0);
    auto* b0 = dynamic_cast<TWork_CEffectLightBall0*>(ball0->GetWork());
    // Thirty of the ball's 103 ticks, so it is still growing.
    for (int i = 0; i < 30; ++i) b0->Update();
    Frame(0);
    Put(&sheet, 0);
    EndSceneEffect(ball0);
    Frame(17);

    ASSERT_EQ(CreateLightBall1Task(&slot, sceneTask), S_OK);
    Frame(17);
    Frame(0);
    StartLightBallGrow(slot);
    auto* b1 = dynamic_cast<TWork_CEffectLightBall1*>(slot->GetWork());
    // More than the 59 ticks that the growth takes, so the flash starts on a fully grown ball. Its
    // 25 ticks then bring the overlay to 125 of 255.
    for (int i = 0; i < 70; ++i) b1->Update();
    StartLightBallFlash(slot);
    for (int i = 0; i < 25; ++i) b1->Update();
    Frame(0);
    Put(&sheet, 1);
    EndSceneEffect(slot);
    Frame(17);

    ASSERT_EQ(CreateMoveLightTask(&slot, sceneTask, kEffectPriority), S_OK);
    Frame(17);
    StartSceneEffect(slot);
    Frame(0);
    auto* light = dynamic_cast<TWork_CEffectMoveLight*>(slot->GetWork());
    // Seven of the 17 ticks of the crossing, with the light still on its way.
    for (int i = 0; i < 7; ++i) light->Update();
    Frame(0);
    Put(&sheet, 2);
    EXPECT_EQ(CompareWithReference("lights", sheet), "");
}

TEST_F(WavePictures, BasinAtItsStages) {
    ShowScene(0);
    Image sheet = Sheet(4);
    ASSERT_EQ(CreateBasinTask(&slot, sceneTask), S_OK);
    // Drawn without its load: the second picture stands in for the sprite sheet.
    slot->SetStep(IdleStep, nullptr);
    slot->Show();
    auto* basin = dynamic_cast<TWork_CEffectBasin*>(slot->GetWork());
    STextureLoadEntry sprite;
    sprite.video = pictures[1];
    basin->sprite = &sprite;
    int tick = 0;
    int column = 0;
    for (int at : {100, 300, 400, 520}) {
        // The tick count runs on from one picture to the next: after the first at 100, the second
        // needs 200 more updates, not 300.
        while (tick < at) {
            basin->Update();
            ++tick;
        }
        Frame(0);
        Put(&sheet, column++);
    }
    EXPECT_EQ(CompareWithReference("basin", sheet), "");
    // The sprite entry is a local of this test, so the work gives up its pointer before it is
    // ended.
    basin->sprite = nullptr;
    EndSceneEffect(slot);
    Frame(17);
}

// The seed comes first because the lines are random. Their centre lies away from the middle of the
// screen (512, 288), so lines drawn around the middle by mistake would not match the reference.
TEST_F(WavePictures, FocusLinesWithBlur) {
    crt_srand(21);
    ShowScene(0);
    FocusLineParams p;
    const POINT centre{600, 250};
    ASSERT_EQ(MakeFocusLinePreset(&p, 10, &centre, 0xFFFFFF, true, false), S_OK);
    ASSERT_EQ(CreateFocusLineTask(&slot, nullptr, 0, &p, 0, kEffectPriority, true), S_OK);
    for (int i = 0; i < 12; ++i) Frame(20);
    EXPECT_EQ(CompareWithReference("focus_lines", Quarter(Screen())), "");
}

}  // namespace
}  // namespace fxtest
