// The scene-effect work classes: each answers its own name, is made by its factory and is found
// by the checked cast of its own class (and refused by another's).
#include <gtest/gtest.h>

#include <memory>

#include "../support/report_recorder.h"
#include "core/result_codes.h"
#include "core/task_utility.h"
#include "effects/anime_effect.h"
#include "effects/basin.h"
#include "effects/candle.h"
#include "effects/cherry.h"
#include "effects/effect_moment.h"
#include "effects/effect_wave.h"
#include "effects/focus_line.h"
#include "effects/full_anm.h"
#include "effects/lamp.h"
#include "effects/leaf.h"
#include "effects/leaf_with.h"
#include "effects/pentagram.h"
#include "effects/rain.h"
#include "effects/scroll.h"
#include "effects/snake.h"
#include "effects/snow.h"
#include "effects/spark.h"

namespace {

// Takes one work class through creation, its name and the checked cast. The string passed in must
// match the class's own name exactly, as it is also looked for in the error report.
template <class W>
void CheckWorkClass(const char* name) {
    // The same lines run for every class, so the trace is what tells which one a failure belongs
    // to.
    SCOPED_TRACE(name);
    CTaskWorkAlloc<W> alloc;
    std::unique_ptr<ITaskWork> work(alloc.Create());
    // A fatal failure returns from this helper only, so the caller still goes on to check the
    // remaining classes.
    ASSERT_NE(work, nullptr);
    EXPECT_STREQ(work->GetName(), name);
    CTaskInfo task;
    task.SetWork(work.get());
    W* own = nullptr;
    EXPECT_EQ(CastTaskWork<W>(&task, &own), S_OK);
    // The checked cast must give the same pointer as the language's own dynamic_cast, not merely
    // report success.
    EXPECT_EQ(own, dynamic_cast<W*>(work.get()));
    CTWork_FocusLine* other = nullptr;
    // The focus line class serves as the foreign type, so it skips this part itself: its cast
    // would rightly succeed. The test is an ordinary if, so the body is compiled for every W.
    if (!std::is_same_v<W, CTWork_FocusLine>) {
        ReportRecorder log;
        EXPECT_EQ(CastTaskWork<CTWork_FocusLine>(&task, &other), E_BAD_CAST);
        // The report has to name the class the task really holds, not the one that was asked for.
        EXPECT_TRUE(log.Contains(std::string("bad cast : from \"") + name));
    }
    // The unique_ptr owns the work object, so the task lets go of it before both leave scope.
    task.SetWork(nullptr);
}

// A new work class needs its own line here, since nothing gathers the classes by itself. The two
// records at the end are checked for their fixed ids, 4 and 5, as well as their names.
TEST(EffectRoster, EveryClassAnswersItsNameAndCastsToItself) {
    CheckWorkClass<TWork_CEffectWave>("TWork_CEffectWave");
    CheckWorkClass<TWork_CEffectRaster>("TWork_CEffectRaster");
    CheckWorkClass<TWork_CEffectFog>("TWork_CEffectFog");
    CheckWorkClass<TWork_CEffectCut>("TWork_CEffectCut");
    CheckWorkClass<TWork_CEffectDoor>("TWork_CEffectDoor");
    CheckWorkClass<TWork_CEffectKoushi>("TWork_CEffectKoushi");
    CheckWorkClass<TWork_CEffectSudare>("TWork_CEffectSudare");
    CheckWorkClass<TWork_CEffectLightBall0>("TWork_CEffectLightBall0");
    CheckWorkClass<TWork_CEffectLightBall1>("TWork_CEffectLightBall1");
    CheckWorkClass<TWork_CEffectMoveLight>("TWork_CEffectMoveLight");
    CheckWorkClass<TWork_CEffectBasin>("TWork_CEffectBasin");
    CheckWorkClass<CTWork_FocusLine>("CTWork_FocusLine");
    CheckWorkClass<TWork_CEffectSnow>("TWork_CEffectSnow");
    CheckWorkClass<TWork_CEffectRain>("TWork_CEffectRain");
    CheckWorkClass<TWork_CFullAnm>("TWork_CFullAnm");
    CheckWorkClass<TWork_CEffectScroll>("TWork_CEffectScroll");
    CheckWorkClass<TWork_CEffectPentagram>("TWork_CEffectPentagram");
    CheckWorkClass<TWork_CEffectLeaf>("TWork_CEffectLeaf");
    CheckWorkClass<TWork_CEffectLeafWith>("TWork_CEffectLeafWith");
    CheckWorkClass<TWork_CEffectCherry>("TWork_CEffectCherry");
    CheckWorkClass<TWork_CEffectCandle>("TWork_CEffectCandle");
    CheckWorkClass<TWork_CEffectSpark>("TWork_CEffectSpark");
    CheckWorkClass<TWork_CEffectLamp>("TWork_CEffectLamp");
    CheckWorkClass<TWork_CEffectAnime>("TWork_CEffectAnime");
    CheckWorkClass<TWork_CEffectSnake>("TWork_CEffectSnake");
    CGW_EffectWave record;
    EXPECT_EQ(record.GetId(), 4u);
    EXPECT_STREQ(record.GetName(), "CGW_EffectWave");
    CGW_EffectAnime anime;
    EXPECT_EQ(anime.GetId(), 5u);
    EXPECT_STREQ(anime.GetName(), "CGW_EffectAnime");
}

// Pins the values that a default-constructed factor starts with; leaf and petal differ in both
// speed and base angle.
TEST(EffectRoster, FactorsCarryTheirSpeedAndBaseAngle) {
    CLeafFactor leaf;
    EXPECT_EQ(leaf.speed, 8u);
    EXPECT_EQ(leaf.baseAngle, 120u);
    CCherryFactor petal;
    EXPECT_EQ(petal.speed, 4u);
    EXPECT_EQ(petal.baseAngle, 110u);
}

}  // namespace
