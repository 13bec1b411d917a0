// Every transition drawn from the old picture to the new scene at 0, 25, 50, 75 and 100 % of its
// time, against reference sheets; and the values behind the pictures that the kinds clamp and
// compute.
#include <cmath>
#include <numbers>

#include "core/frame_timer.h"
#include "effects/trans_mosaic.h"
#include "effects/trans_wipe.h"
#include "effects/trans_zoom.h"
#include "effects_fixture.h"
#include "platform/kernel/clock.h"

namespace fxtest {
namespace {

using TransitionPictures = EffectsTest;

constexpr float kPi = std::numbers::pi_v<float>;

// The name is both the key of the reference picture and the text shown on failure. It is a bare
// pointer, so its characters must live until CheckSheets has finished.
struct Sheet {
    const char* name;
    std::function<HRESULT(CTaskInfo**)> start;
};

// The sheets run one after another in the fixture's single slot, so each transition must have
// emptied it before the next one starts.
void CheckSheets(EffectsTest* test, const std::vector<Sheet>& sheets) {
    for (const Sheet& sheet : sheets) {
        CTaskInfo** slot = &test->slot;
        const Image image = test->TransitionSheet([&] { return sheet.start(slot); });
        EXPECT_EQ(CompareWithReference(sheet.name, image), "") << sheet.name;
        // The last column is the new scene alone: the transition has stopped.
        EXPECT_EQ(test->slot, nullptr) << sheet.name;
        // Columns are 256 wide, so this is pixel (100, 20) of the fifth one. At quarter size it
        // stands for screen pixel (401, 81), that is 4 * 100 + 1 and 4 * 20 + 1. Only the expected
        // colour has its alpha forced to 255, so the sheet itself must be opaque.
        EXPECT_EQ(image.at(4 * 256 + 100, 20), NewPicture(401, 81) | 0xFF000000u) << sheet.name;
    }
}

TEST_F(TransitionPictures, ZoomVariantsWithEachEasing) {
    std::vector<Sheet> sheets;
    static const char* const kEasing[] = {"linear", "pow5", "pow02"};
    for (DWORD variant = 0; variant < 4; ++variant)
        for (DWORD e = 0; e < 3; ++e) {
            // Static storage keeps the twelve strings alive and in place, because each Sheet holds
            // only the pointer from c_str().
            static std::string names[12];
            names[variant * 3 + e] = "zoom" + std::to_string(variant) + "_" + kEasing[e];
            // The low bits pick the variant and the 0x1000 and 0x2000 bits the easing: variant 2
            // with pow02 gives type 0x2002 and the name zoom2_pow02.
            const DWORD type = variant | (e == 0 ? 0u : e == 1 ? 0x1000u : 0x2000u);
            // The type is captured by value, since the call happens in CheckSheets after these
            // loops have ended.
            sheets.push_back({names[variant * 3 + e].c_str(), [type](CTaskInfo** slot) {
                                  return CreateTransZoomTask(slot, nullptr, 400, type, 1.0f,
                                                             kEffectPriority);
                              }});
        }
    CheckSheets(this, sheets);
}

TEST_F(TransitionPictures, RollFlipVariants) {
    std::vector<Sheet> sheets;
    static const char* const kNames[] = {"rollflip0", "rollflip1", "rollflip2", "rollflip3"};
    for (DWORD variant = 0; variant < 4; ++variant)
        sheets.push_back({kNames[variant], [variant](CTaskInfo** slot) {
                              return CreateTransRollFlipTask(slot, nullptr, 400, variant,
                                                             kEffectPriority);
                          }});
    CheckSheets(this, sheets);
}

TEST_F(TransitionPictures, WipesAtThreeAnglesHardAndSoft) {
    std::vector<Sheet> sheets;
    // The order must match the index a * 2 + w below: the angle changes slowest, so a = 1 and w =
    // 1 give entry 3, wipe45_w100.
    static const char* const kNames[] = {"wipe0_w0",    "wipe0_w100", "wipe45_w0",
                                         "wipe45_w100", "wipe90_w0",  "wipe90_w100"};
    const float angles[] = {0.0f, kPi / 4, kPi / 2};
    for (int a = 0; a < 3; ++a)
        for (int w = 0; w < 2; ++w) {
            const float angle = angles[a];
            const DWORD width = w == 0 ? 0 : 100;
            sheets.push_back({kNames[a * 2 + w], [angle, width](CTaskInfo** slot) {
                                  return CreateTransWipeTask(slot, nullptr, 400, angle, width,
                                                             kEffectPriority);
                              }});
        }
    CheckSheets(this, sheets);
}

// Direction 2 slides along one axis and 7 along both, so the two sheets of each slide kind cover a
// straight and a diagonal path.
TEST_F(TransitionPictures, SlidesOutAndInAndScrolls) {
    std::vector<Sheet> sheets = {
        {"slideout2",
         [](CTaskInfo** s) {
             return CreateTransSlideOutTask(s, nullptr, 400, 2, kEffectPriority);
         }},
        {"slideout7",
         [](CTaskInfo** s) {
             return CreateTransSlideOutTask(s, nullptr, 400, 7, kEffectPriority);
         }},
        {"slidein2",
         [](CTaskInfo** s) { return CreateTransSlideInTask(s, nullptr, 400, 2, kEffectPriority); }},
        {"slidein7",
         [](CTaskInfo** s) { return CreateTransSlideInTask(s, nullptr, 400, 7, kEffectPriority); }},
    };
    static const char* const kScroll[] = {"scroll0", "scroll1", "scroll2", "scroll3"};
    // The distance 0xFFFFFFFF is far beyond the screen and gets limited to its size, so these four
    // sheets show full-length scrolls.
    for (INT d = 0; d < 4; ++d)
        sheets.push_back({kScroll[d], [d](CTaskInfo** s) {
                              return CreateTransScrollTask(s, nullptr, 400, d, 0xFFFFFFFF,
                                                           kEffectPriority);
                          }});
    // A distance of 512 is below both screen dimensions, so it is used as given and shows a
    // partial scroll.
    sheets.push_back({"scroll3_512", [](CTaskInfo** s) {
                          return CreateTransScrollTask(s, nullptr, 400, 3, 512, kEffectPriority);
                      }});
    CheckSheets(this, sheets);
}

// These three kinds take no direction, variant or angle, so one sheet covers each.
TEST_F(TransitionPictures, MosaicDissolveAndCrossFade) {
    CheckSheets(
        this,
        {
            {"mosaic",
             [](CTaskInfo** s) { return CreateTransMosaicTask(s, nullptr, 400, kEffectPriority); }},
            {"dissolve",
             [](CTaskInfo** s) {
                 return CreateTransDissolveTask(s, nullptr, 400, kEffectPriority);
             }},
            {"crossfade",
             [](CTaskInfo** s) {
                 return CreateTransCrossFadeTask(s, nullptr, 400, kEffectPriority);
             }},
        });
}

// ---- the values behind the pictures ----

template <class W>
W* PictureWorkOf(CTaskInfo* task) {
    W* work = nullptr;
    EXPECT_EQ(CastTaskWork<W>(task, &work), S_OK);
    return work;
}

TEST_F(TransitionPictures, ZoomClampsItsArgumentsAndEasesAsItsTypeSays) {
    // The inputs come first, then the values expected after limiting: durations are held to 10 to
    // 30000 ms and strengths to -50 to 50. In the first row 5 becomes 10 and 70 becomes 50.
    struct Case {
        DWORD duration, type;
        float strength;
        DWORD wantDuration, wantVariant;
        float wantStrength;
        float scaleAtQuarter;  // variant 1: q = p = 0.25
    } const cases[] = {
        {5, 0x0001, 70.0f, 10, 1, 50.0f, 0.2f * 50 + 1},  // 2 ms of 10
        {400, 0x1001, -80.0f, 400, 1, -50.0f, std::pow(0.25f, 5.0f) * -50 + 1},
        {400, 0x2001, 2.0f, 400, 1, 2.0f, std::pow(0.25f, 0.2f) * 2 + 1},
        {400, 0x3001, 2.0f, 400, 1, 2.0f, 0.25f * 2 + 1},  // 0x3000 is linear
        {40000, 0x0007, 2.0f, 30000, 0, 2.0f, 0.0f},       // variant 7 runs 0
    };
    for (const Case& c : cases) {
        CTaskInfo* task = nullptr;
        ASSERT_EQ(
            CreateTransZoomTask(&task, nullptr, c.duration, c.type, c.strength, kEffectPriority),
            S_OK);
        auto* zoom = PictureWorkOf<CTWork_Trans_Zoom>(task);
        EXPECT_EQ(zoom->duration, c.wantDuration);
        EXPECT_EQ(zoom->variant, c.wantVariant);
        EXPECT_EQ(zoom->strength, c.wantStrength);
        // The expected scale is the formula of variant 1, eased progress times strength plus 1.
        // The last row ends up as variant 0 and checks only the limits.
        if (c.wantVariant == 1) {
            // The division is in whole milliseconds: 10 / 4 gives 2, hence progress 0.2 in the
            // first row, while 400 / 4 gives exactly 0.25. With type 0x2001 the eased value is
            // about 0.758, and the scale about 2.52.
            zoom->Update(task, c.wantDuration / 4);
            EXPECT_FLOAT_EQ(zoom->scale, c.scaleAtQuarter) << std::hex << c.type;
        }
        EndTask(task);
    }
    // Variant 2 at exactly half time still shows the old screen at its largest; just after, the
    // new one at the same scale.
    CTaskInfo* task = nullptr;
    ASSERT_EQ(CreateTransZoomTask(&task, nullptr, 1000, 2, 3.0f, kEffectPriority), S_OK);
    auto* zoom = PictureWorkOf<CTWork_Trans_Zoom>(task);
    // At half time the scale peaks at strength plus 1, here 3 + 1 = 4.
    zoom->Update(task, 500);
    EXPECT_EQ(zoom->alpha, 255);
    EXPECT_FLOAT_EQ(zoom->scale, 4.0f);
    // Update adds to the elapsed time, so this is 501 of 1000 ms. The alpha switches at once, but
    // the scale has only begun to fall, which is why it gets a tolerance.
    zoom->Update(task, 1);
    EXPECT_EQ(zoom->alpha, 0);
    EXPECT_NEAR(zoom->scale, 4.0f, 0.1f);
    EndTask(task);
    // A scale of 0 asks for no endless source rectangle.
    const RECT r = CenteredRect(0.0f);
    EXPECT_LT(r.left, 0);
    EXPECT_GT(r.right, 1024);
    // Scale 2 shows the middle half of the screen: 512 by 288 pixels, from x 256 to 768 and y 144
    // to 432.
    const RECT half = CenteredRect(2.0f);
    EXPECT_EQ(half.left, 256);
    EXPECT_EQ(half.bottom, 432);
}

TEST_F(TransitionPictures, RollFlipVariantTable) {
    // Even variants turn around Y and odd ones do not; the new picture turns in for 0 and 1 only.
    // Variant 7 behaves as 0, and a duration of 0 is raised to 1, which keeps the progress
    // division defined.
    struct Case {
        DWORD variant, duration;
        bool aroundY, newTurnsIn;
        DWORD wantDuration;
    } const cases[] = {{0, 0, true, true, 1},
                       {1, 400, false, true, 400},
                       {2, 400, true, false, 400},
                       {3, 400, false, false, 400},
                       {7, 400, true, true, 400}};
    for (const Case& c : cases) {
        CTaskInfo* task = nullptr;
        ASSERT_EQ(CreateTransRollFlipTask(&task, nullptr, c.duration, c.variant, kEffectPriority),
                  S_OK);
        auto* flip = PictureWorkOf<CTWork_Trans_RollFlip>(task);
        EXPECT_EQ(flip->aroundY, c.aroundY) << c.variant;
        EXPECT_EQ(flip->newTurnsIn, c.newTurnsIn) << c.variant;
        EXPECT_EQ(flip->duration, c.wantDuration);
        // The angle grows from 0 to a quarter turn. 200 of 400 ms gives pi / 4, while a duration
        // of 1 halves to 0 in whole numbers and leaves the angle at 0.
        flip->Update(task, c.wantDuration / 2);
        EXPECT_FLOAT_EQ(flip->angle, kPi / 2 *
                                         (static_cast<float>(c.wantDuration / 2) /
                                          static_cast<float>(c.wantDuration)));
        EndTask(task);
    }
}

TEST_F(TransitionPictures, WipeGeometry) {
    // ax and ay are half the screen's extent along the wipe and along its edge. They are 512 and
    // 288 at angle 0 and swap at a right angle.
    struct Case {
        float angle;
        DWORD width;
        float ax, ay, startX, startY;
    } const cases[] = {
        {0.0f, 0, 512, 288, 0.0f, 0.0f},
        {0.0f, 100, 512, 288, -100.0f, 0.0f},
        {0.0f, 5000, 512, 288, -1000.0f, 0.0f},  // width limited to 1000
        {kPi / 2, 100, 288, 512, 1024.0f, -100.0f},
    };
    for (const Case& c : cases) {
        CTaskInfo* task = nullptr;
        ASSERT_EQ(CreateTransWipeTask(&task, nullptr, 400, c.angle, c.width, kEffectPriority),
                  S_OK);
        auto* wipe = PictureWorkOf<CTWork_Trans_Wipe>(task);
        const float w = static_cast<float>(std::min<DWORD>(c.width, 1000));
        EXPECT_EQ(wipe->width, w);
        // The start lies one soft width before the screen, so the travel must include that width
        // as well: 1024 + 100 = 1124 at angle 0, and 576 + 100 = 676 at a right angle.
        EXPECT_NEAR(wipe->travel, 2 * c.ax + w, 0.01f);
        EXPECT_NEAR(wipe->edgeLength, 2 * c.ay, 0.01f);
        EXPECT_NEAR(wipe->start[0], c.startX, 0.01f) << c.angle;
        EXPECT_NEAR(wipe->start[1], c.startY, 0.01f) << c.angle;
        // The tolerance is needed because the float nearest pi / 2 has a cosine that is tiny but
        // not zero.
        EXPECT_NEAR(wipe->direction[0], std::cos(c.angle), 1e-5f);
        EXPECT_NEAR(wipe->direction[1], std::sin(c.angle), 1e-5f);
        EndTask(task);
    }
}

// Runs the task's current move step once, outside the controller, with the frame's time.
void RunMoveStep(CTaskInfo* task) {
    TaskResult result = TASK_DONE;
    task->GetStep()(&result, task);
    EXPECT_EQ(result, TASK_DONE);
}

TEST_F(TransitionPictures, SlideTargetsAndExactFinalOffsets) {
    // Directions 2 and 10 differ by 8 and share a target. Direction 7 needs both axes and 4 only
    // the vertical one.
    struct Case {
        INT direction;
        INT targetX, targetY;
    } const cases[] = {{2, 1024, 0}, {10, 1024, 0}, {7, -1024, -576}, {4, 0, 576}};
    for (const Case& c : cases) {
        CTaskInfo* task = nullptr;
        ASSERT_EQ(CreateTransSlideInTask(&task, nullptr, 300, c.direction, kEffectPriority), S_OK);
        auto* slide = PictureWorkOf<CTWork_Trans_Slide>(task);
        EXPECT_EQ(slide->targetX, c.targetX) << c.direction;
        EXPECT_EQ(slide->targetY, c.targetY) << c.direction;
        EndTask(task);
    }
    ASSERT_EQ(CreateTransSlideOutTask(&slot, nullptr, 300, 7, kEffectPriority), S_OK);
    auto* slide = PictureWorkOf<CTWork_Trans_Slide>(slot);
    // The three 16 ms frames bring the slide to its running state without counting toward its
    // time; only the 97 ms frames do, giving 291 of 300 ms.
    Frame(16);
    Frame(16);
    Frame(16);
    for (int i = 0; i < 3; ++i) Frame(97);
    // Progress is a 16.16 fixed-point fraction: 291 / 300 becomes 63569. The right shift of a
    // negative product rounds down, so X is -994 and not -993, and the test has to use the same
    // integer steps.
    const INT f = static_cast<INT>((291u << 16) / 300);
    EXPECT_EQ(slide->offsetX, (-1024 * f) >> 16);
    EXPECT_EQ(slide->offsetY, (-576 * f) >> 16);
    ASSERT_TRUE(slot->IsAlive());
    // The step that reaches the end sets the targets exactly, whatever the frame time.
    platform::ClockAdvanceMs(13);
    // The timer must take in the 13 ms before the step reads the frame time. Running the step by
    // hand rather than through Frame leaves the stopped task in the slot, so its final values can
    // still be read.
    g_FrameTimer.MarkFrameEnd();
    g_FrameTimer.Update();
    RunMoveStep(slot);
    EXPECT_FALSE(slot->IsAlive());
    // The elapsed time is 291 + 13 = 304 and is not cut back to 300; only the offsets are fixed to
    // their targets.
    EXPECT_EQ(slide->elapsed, 304u);
    EXPECT_EQ(slide->offsetX, -1024);
    EXPECT_EQ(slide->offsetY, -576);
}

TEST_F(TransitionPictures, HalfAHorizontalScrollMovesBothPicturesBy512) {
    ShowScene(0);
    Frame(16);
    // Direction 5 is taken as 1, which differs from it by 4, and the oversized distance is limited
    // to the 1024-pixel width.
    ASSERT_EQ(CreateTransScrollTask(&slot, nullptr, 200, 5, 0xFFFFFFFF, kEffectPriority), S_OK);
    auto* scroll = PictureWorkOf<CTWork_Trans_Scroll>(slot);
    EXPECT_EQ(scroll->direction, 1u);
    EXPECT_EQ(scroll->distance, 1024u);
    Frame(16);
    // The scene changes only after the transition has had a frame with scene 0, so scene 0 must
    // still appear as the old picture below.
    ShowScene(1);
    Frame(16);
    Frame(16);
    Frame(100);  // f = 32768: s = 512
    const Image screen = Screen();
    // Both pictures are shifted by the same 512 pixels: screen x 600 shows old column 600 - 512 =
    // 88, and screen x 100 shows new column 100 + 512 = 612.
    EXPECT_EQ(screen.at(600, 100) | 0xFF000000u, OldPicture(88, 100));   // old at x 512
    EXPECT_EQ(screen.at(100, 300) | 0xFF000000u, NewPicture(612, 300));  // new at x -512
    CTaskInfo* task = nullptr;
    // Direction 2 is vertical, so the limit here is the 576-pixel height.
    ASSERT_EQ(CreateTransScrollTask(&task, nullptr, 200, 2, 5000, kEffectPriority), S_OK);
    EXPECT_EQ(PictureWorkOf<CTWork_Trans_Scroll>(task)->distance, 576u);
    EndTask(task);
}

TEST_F(TransitionPictures, MosaicBlockSizesAndDissolveAndCrossFadeLevels) {
    CTaskInfo* task = nullptr;
    ASSERT_EQ(CreateTransMosaicTask(&task, nullptr, 5, kEffectPriority), S_OK);
    auto* mosaic = PictureWorkOf<CTWork_Trans_Mosaic>(task);
    // The duration of 5 is raised to 10, so each half lasts 5 ms and the two updates below land
    // exactly on the middle and the end.
    EXPECT_EQ(mosaic->duration, 10u);
    EXPECT_EQ(mosaic->half, 5u);
    // Blocks are largest, 100, at half time and back to 1 at the end, where Update also stops the
    // task.
    mosaic->Update(task, 5);
    EXPECT_EQ(mosaic->block, 100);
    mosaic->Update(task, 5);
    EXPECT_EQ(mosaic->block, 1);
    EXPECT_FALSE(task->IsAlive());
    EndTask(task);
    ASSERT_EQ(CreateTransMosaicTask(&task, nullptr, 400, kEffectPriority), S_OK);
    mosaic = PictureWorkOf<CTWork_Trans_Mosaic>(task);
    mosaic->Update(task, 100);
    EXPECT_EQ(mosaic->block, 12);  // (2 * 0.25)^3 * 100 = 12.5
    EndTask(task);

    // Dissolve of 1 ms: no first half; 255 in the first running frame, then the stop at 0.
    ASSERT_EQ(CreateTransDissolveTask(&slot, nullptr, 1, kEffectPriority), S_OK);
    auto* dissolve = PictureWorkOf<CTWork_Trans_Dissolve>(slot);
    // Half of 1 ms is 0 in whole numbers, so the first half is already over when the first running
    // frame comes.
    EXPECT_EQ(dissolve->half, 0u);
    Frame(16);
    Frame(16);
    Frame(16);
    EXPECT_EQ(dissolve->level, 255u);
    EXPECT_FALSE(dissolve->firstHalf);
    EXPECT_TRUE(slot->IsAlive());
    // Calling Update directly adds exactly the 1 ms that completes the duration, and the task
    // stays in the slot for the checks.
    dissolve->Update(slot, 1);
    EXPECT_EQ(dissolve->level, 0u);
    EXPECT_FALSE(slot->IsAlive());
    EndTask(slot);
    // This frame lets the controller drop the ended task before the slot is used again below.
    Frame(16);
    ASSERT_EQ(CreateTransDissolveTask(&task, nullptr, 400, kEffectPriority), S_OK);
    dissolve = PictureWorkOf<CTWork_Trans_Dissolve>(task);
    // 100 ms is half of the 200 ms first half, so the level is half strength, 128.
    dissolve->Update(task, 100);
    EXPECT_EQ(dissolve->level, 128u);
    dissolve->Update(task, 100);
    EXPECT_EQ(dissolve->level, 255u);  // the second half starts at full strength
    EndTask(task);

    // Cross-fade: alpha 256 draws as 255, so the first frames show the old picture exactly.
    ShowScene(0);
    Frame(16);
    ASSERT_EQ(CreateTransCrossFadeTask(&slot, nullptr, 0, kEffectPriority), S_OK);
    // A duration of 0 is raised to 1, so the progress never divides by zero.
    EXPECT_EQ(PictureWorkOf<CTWork_Trans_CrossFade>(slot)->duration, 1u);
    EndTask(slot);
    Frame(16);
    ASSERT_EQ(CreateTransCrossFadeTask(&slot, nullptr, 200, kEffectPriority), S_OK);
    auto* fade = PictureWorkOf<CTWork_Trans_CrossFade>(slot);
    Frame(16);
    ShowScene(1);
    Frame(16);
    EXPECT_EQ(Screen().at(520, 290) | 0xFF000000u, OldPicture(520, 290));
    Frame(16);
    Frame(100);
    // The level falls from 256, so 100 of 200 ms leaves exactly 128. The frames before the 100 ms
    // one added no time.
    EXPECT_EQ(fade->level, 128u);
}

}  // namespace
}  // namespace fxtest
