// The full-screen animation's sequencer and sound countdown, driven tick by tick, and what the
// owner learns when it has finished; then the task on the demo animations: both layouts drawn
// at three moments of a cross-fade, the end, a missing picture and a skip before loading.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../support/report_recorder.h"
#include "core/path_utils.h"
#include "core/task_info.h"
#include "core/worker_thread.h"
#include "data/varc_writer.h"
#include "effects/full_anm.h"
#include "effects_fixture.h"
#include "formats/anm_writer.h"
#include "formats/gaf4_writer.h"
#include "image/gaf4_format.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/time_api.h"
#include "support/temp_path.h"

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
    // The reduced list keeps no storage beyond its one id: the answer comes from within it.
    anm.work.def.imageIds.shrink_to_fit();
    image = 0;
    EXPECT_TRUE(IsFullAnmFinished(&task, &image));
    EXPECT_EQ(image, 513u);
    task.SetWork(nullptr);
}

}  // namespace

namespace fxtest {
namespace {

namespace fs = std::filesystem;

// The demo's image ids (bg0000.4ag): animation 1 shows images 5-8, animation 2 the
// three-picture pages 9 and 10.
constexpr DWORD kAnm1LastImage = 8;
constexpr DWORD kAnm2LastImage = 10;

std::string DemoData() {
    const char* bin = std::getenv("KQ_BIN_DIR");
    return std::string(bin != nullptr ? bin : ".") + "/data";
}

// The effects frame with the worker thread and a data folder: the demo's, or a temporary one
// holding the demo's backgrounds and animations written here.
class FullAnmTask : public EffectsTest {
public:
    void SetUp() override {
        EffectsTest::SetUp();
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
        saved = GetDataFolder();
        UseDataFolder(DemoData());
    }
    void TearDown() override {
        controller.ReleaseAll();
        g_ThreadWorker.Stop();
        SetDataFolder(saved.c_str());
        if (!temp.empty()) {
            std::error_code ignored;
            fs::remove_all(temp, ignored);
        }
        EffectsTest::TearDown();
    }
    void UseDataFolder(const std::string& linuxPath) {
        SetDataFolder((platform::ToProgramPath(linuxPath) + "\\").c_str());
    }
    // A data folder with "kq7730.bin" holding one animation and "bg0000.4ag" of two small
    // pictures, the second one broken after its header (its size reads, it does not decode).
    void WriteDataFolder(const char* name, const kqtools::AnmDefinition& anm) {
        temp = kqtest::NewTempFolder("kq_full_anm");
        ASSERT_FALSE(temp.empty());
        kqtools::RgbaImage picture{64, 36, std::vector<BYTE>(64 * 36 * 4, 0xC0)};
        const std::vector<BYTE> good = kqtools::EncodePng(picture);
        const std::vector<BYTE> broken(good.begin(), good.begin() + 48);
        kqtools::Gaf4File set;
        set.images.resize(2);
        set.images[0].chunks = {kqtools::PictChunk(good, kGaf4CodecPng)};
        set.images[1].chunks = {kqtools::PictChunk(broken, kGaf4CodecPng)};
        std::string error;
        ASSERT_TRUE(kqtools::WriteGaf4((temp / "bg0000.4ag").string(), set, &error)) << error;
        varc::ArchiveMember member;
        member.name = name;
        ASSERT_TRUE(kqtools::BuildAnm(anm, &member.data, &error)) << error;
        ASSERT_EQ(varc::WriteSingleArchive((temp / "kq7730.bin").string(), {member}, &error), 0u)
            << error;
        UseDataFolder(temp.string());
    }
    TWork_CFullAnm* Work() {
        return slot != nullptr ? dynamic_cast<TWork_CFullAnm*>(slot->GetWork()) : nullptr;
    }
    // Frames of 17 ms until done() holds; false after 3000 frames.
    template <class F>
    bool Until(F done) {
        for (int i = 0; i < 3000; ++i) {
            if (done()) return true;
            const bool loading = slot != nullptr && !slot->IsVisible();
            Frame(17);
            // While loading, lets the worker thread run; once shown, every frame is one tick.
            if (loading) Sleep(1);
        }
        return done();
    }
    // The screen at blend 0, 128 and 255 of the fade into picture `into`, quarter size, side by
    // side.
    Image FadeSheet(INT into) {
        Image sheet;
        sheet.width = 3 * 256;
        sheet.height = 144;
        sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height, 0);
        const INT blends[3] = {0, 128, 256};
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(Until([&] {
                return Work()->current == into && Work()->blend >= blends[k];
            })) << into
                << " " << blends[k];
            EXPECT_EQ(Work()->blend, blends[k]);
            const Image small = Quarter(Screen());
            for (UINT y = 0; y < small.height; ++y)
                for (UINT x = 0; x < small.width; ++x)
                    sheet.pixels[static_cast<size_t>(y) * sheet.width + k * 256 + x] =
                        small.at(x, y);
        }
        return sheet;
    }
    std::string saved;
    fs::path temp;
};

TEST_F(FullAnmTask, OnePicturePerImageFadesOverTheLastAndEndsOnIt) {
    ShowScene(0);
    ReportRecorder log;  // no sound device: the sound after 30 ticks is reported and ignored
    ASSERT_EQ(CreateFullAnm(&slot, sceneTask, 1, kEffectPriority), S_OK);
    ASSERT_TRUE(Until([&] { return slot->IsVisible(); }));
    ASSERT_EQ(Work()->textures.size(), 4u);
    EXPECT_EQ(CompareWithReference("full_anm_layout0", FadeSheet(1)), "");
    DWORD image = 0;
    EXPECT_FALSE(IsFullAnmFinished(slot, &image));
    ASSERT_TRUE(Until([&] { return (Work()->flags & TWork_CFullAnm::kFinished) != 0; }));
    // The last picture stays, opaque, over the whole screen.
    Frame(17);
    const Image last = Screen();
    EXPECT_EQ(last.at(3, 3) | 0xFF000000u, 0xFF2A2018u)
        << "the album page round the last photograph";
    EXPECT_TRUE(IsFullAnmFinished(slot, &image));
    EXPECT_EQ(image, kAnm1LastImage);
    Frame(17);
    EXPECT_EQ(slot, nullptr) << "stopped and released";
}

TEST_F(FullAnmTask, ThreePicturesPerImageTheThirdInTwoHalves) {
    ShowScene(0);
    ASSERT_EQ(CreateFullAnm(&slot, sceneTask, 2, kEffectPriority), S_OK);
    ASSERT_TRUE(Until([&] { return slot->IsVisible(); }));
    ASSERT_EQ(Work()->framesPerImage, 3);
    ASSERT_EQ(Work()->textures.size(), 2u);
    // Picture 6 is frame 5: the second page's third picture, its halves side by side.
    EXPECT_EQ(CompareWithReference("full_anm_layout1", FadeSheet(5)), "");
    const Image screen = Screen();
    for (UINT y : {100u, 300u, 500u}) {
        SCOPED_TRACE(y);
        // Both halves bring their outer edge of the picture's white frame; the seam between
        // them lies inside the picture.
        EXPECT_EQ(screen.at(2, y) | 0xFF000000u, 0xFFFFFFFFu);
        EXPECT_EQ(screen.at(1021, y) | 0xFF000000u, 0xFFFFFFFFu);
        EXPECT_NE(screen.at(511, y) | 0xFF000000u, 0xFFFFFFFFu);
        EXPECT_NE(screen.at(513, y) | 0xFF000000u, 0xFFFFFFFFu);
    }
    ASSERT_TRUE(Until([&] { return (Work()->flags & TWork_CFullAnm::kFinished) != 0; }));
    DWORD image = 0;
    EXPECT_TRUE(IsFullAnmFinished(slot, &image));
    EXPECT_EQ(image, kAnm2LastImage);
}

TEST_F(FullAnmTask, AMissingPictureIsWarnedOnceAndOnlyTheLastImageIsLoaded) {
    kqtools::AnmDefinition anm;
    anm.imageIds = {2, 1};  // the broken picture, then the good one
    anm.pictures = {{0, 10, 16}, {1, 10, 16}};
    WriteDataFolder("Anm003.cd3", anm);
    ReportRecorder log;
    ASSERT_EQ(CreateFullAnm(&slot, sceneTask, 3, kEffectPriority), S_OK);
    ASSERT_TRUE(Until([&] { return (Work()->flags & TWork_CFullAnm::kFinished) != 0; }));
    EXPECT_FALSE(slot->IsVisible());
    EXPECT_EQ(Work()->def.imageIds, (std::vector<DWORD>{1}));
    ASSERT_EQ(Work()->textures.size(), 1u);
    EXPECT_NE(Work()->textures[0], nullptr);
    int warnings = 0;
    for (const std::string& line : log.lines)
        if (line.find(KQ_CP932("画像の読み込みに失敗しました。")) != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(log.Contains("ID=3"));
    DWORD image = 0;
    EXPECT_TRUE(IsFullAnmFinished(slot, &image));
    EXPECT_EQ(image, 1u);
}

TEST_F(FullAnmTask, ASkipBeforeLoadingLoadsOneImageAndNeverShows) {
    ASSERT_EQ(CreateFullAnm(&slot, sceneTask, 2, kEffectPriority), S_OK);
    RequestFullAnmSkip(slot);
    bool shown = false;
    ASSERT_TRUE(Until([&] {
        shown = shown || slot->IsVisible();
        return (Work()->flags & TWork_CFullAnm::kFinished) != 0;
    }));
    EXPECT_FALSE(shown);
    EXPECT_EQ(Work()->def.imageIds, (std::vector<DWORD>{kAnm2LastImage}));
    EXPECT_EQ(Work()->textures.size(), 1u);
    DWORD image = 0;
    EXPECT_TRUE(IsFullAnmFinished(slot, &image));
    EXPECT_EQ(image, kAnm2LastImage);
}

}  // namespace
}  // namespace fxtest
