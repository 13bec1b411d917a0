// The full-screen animation's sequencer and sound countdown, driven tick by tick, and what the
// owner learns when it has finished.
#include <gtest/gtest.h>

#include "../support/report_recorder.h"
#include "core/task_info.h"
#include "effects/full_anm.h"

namespace {

// Distinct stand-ins for the loaded pictures (the sequencer only hands them on).
alignas(8) char g_pictures[4][8];

struct Anm {
    explicit Anm(FullAnmDefinition d) {
        work.def = std::move(d);
        work.SetLayout(work.def.layout);
        for (std::size_t i = 0; i < work.def.imageIds.size(); ++i) {
            entries[i].video = reinterpret_cast<CVTexture*>(g_pictures[i]);
            work.textures.push_back(&entries[i]);
        }
    }
    // Ticks until the sequencer moves past the first picture.
    int TicksToSecondPicture() {
        for (int t = 1; t < 1000; ++t) {
            work.Update();
            if (work.current == 1) return t;
        }
        return -1;
    }
    TWork_CFullAnm work;
    STextureLoadEntry entries[4];
};

FullAnmDefinition TwoPictures(DWORD hold, DWORD step) {
    FullAnmDefinition d;
    d.imageIds = {1, 2};
    d.frames = {{0, hold, step}, {1, 1, 256}};
    return d;
}

TEST(FullAnmSequencer, EachPictureFadesInByItsStepThenHolds) {
    struct Case {
        DWORD hold, step;
        int ticks;  // the start tick, the fade, then the hold
    };
    for (const Case& c : {Case{0, 256, 3}, Case{1, 256, 3}, Case{1, 300, 3}, Case{2, 256, 4},
                          Case{1, 1, 258}, Case{1, 128, 4}}) {
        SCOPED_TRACE(testing::Message() << "hold " << c.hold << " step " << c.step);
        Anm anm(TwoPictures(c.hold, c.step));
        EXPECT_EQ(anm.TicksToSecondPicture(), c.ticks);
        EXPECT_EQ(anm.work.shown, reinterpret_cast<CVTexture*>(g_pictures[0]));
        EXPECT_EQ(anm.work.incoming, reinterpret_cast<CVTexture*>(g_pictures[1]));
        EXPECT_EQ(anm.work.blend, 0);
    }
}

TEST(FullAnmSequencer, TheLastPictureStaysAndMarksTheEnd) {
    Anm anm(TwoPictures(1, 256));
    for (int t = 0; t < 4; ++t) anm.work.Update();  // the second picture starts in tick 3
    EXPECT_EQ(anm.work.flags & TWork_CFullAnm::kFinished, 0u);
    anm.work.Update();
    EXPECT_NE(anm.work.flags & TWork_CFullAnm::kFinished, 0u);
    EXPECT_EQ(anm.work.current, 2);
    EXPECT_EQ(anm.work.shown, reinterpret_cast<CVTexture*>(g_pictures[1]));
}

TEST(FullAnmSequencer, TheSoundPlaysAfterItsDelayOrNotAtAll) {
    struct Case {
        DWORD number, delay;
        int tick;  // when the countdown is over; 0: no countdown
    };
    for (const Case& c : {Case{0, 5, 0}, Case{14, 0, 1}, Case{14, 1, 1}, Case{14, 30, 30}}) {
        SCOPED_TRACE(testing::Message() << "number " << c.number << " delay " << c.delay);
        FullAnmDefinition d = TwoPictures(100, 256);
        d.seNumber = c.number;
        d.seDelay = c.delay;
        Anm anm(std::move(d));
        ReportRecorder log;  // no sound device here: the failed play is reported and ignored
        if (c.tick == 0) {
            EXPECT_TRUE(anm.work.seState == &TWork_CFullAnm::SeDone);
            continue;
        }
        for (int t = 1; t < c.tick; ++t) anm.work.Update();
        EXPECT_TRUE(anm.work.seState == &TWork_CFullAnm::SeCountdown);
        anm.work.Update();
        EXPECT_TRUE(anm.work.seState == &TWork_CFullAnm::SeDone);
    }
}

TEST(FullAnmSequencer, ASkipFinishesAtTheNextTickWithTheLastPicturesImage) {
    FullAnmDefinition d;
    d.layout = 1;
    d.imageIds = {512, 513};
    d.frames = {{0, 1, 16}, {5, 1, 16}};  // frame 5: image 1, sub-picture 2
    Anm anm(std::move(d));
    EXPECT_EQ(anm.work.framesPerImage, 3);
    anm.work.Update();
    CTaskInfo task;
    task.SetWork(&anm.work);
    DWORD image = 0;
    EXPECT_FALSE(IsFullAnmFinished(&task, &image));
    RequestFullAnmSkip(&task);
    anm.work.Update();
    EXPECT_TRUE(anm.work.frameState == &TWork_CFullAnm::FrameDone);
    EXPECT_TRUE(IsFullAnmFinished(&task, &image));
    EXPECT_EQ(image, 513u);
    anm.work.SkipToLastImage();
    EXPECT_EQ(anm.work.def.imageIds, (std::vector<DWORD>{513}));
    task.SetWork(nullptr);
}

}  // namespace
