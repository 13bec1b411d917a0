// The wave family of scene effects: fixed ticks, waiting for the start, the background fetch,
// the wave and raster distortions with the wave's record in slot saves, the wipes to black and
// the light effects.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/global_work_table.h"
#include "core/task_services.h"
#include "effects/effect_moment.h"
#include "effects/effect_wave.h"
#include "effects/scene_object_image.h"
#include "effects_fixture.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/file_api.h"
#include "support/temp_path.h"

namespace fxtest {
namespace {

// The first background object of the tests: picture 0 at the origin.
DWORD g_objectColour = 0x00FFFFFF;
// A null page makes TestLookup fail, which is how a test says that the scene has no object.
CVTexture* g_objectPage = nullptr;
POINT g_objectPosition{0, 0};

// Answers for one object alone, type 1 with local id 1. The values are read from the globals at
// each call, so a test can change colour, position or page after the set-up and the next lookup
// sees it.
HRESULT TestLookup(DWORD type, DWORD localId, SceneObjectPicture* out) {
    if (type != 1 || localId != 1 || g_objectPage == nullptr) return E_FAIL;
    out->page = g_objectPage;
    out->rect = RECT{0, 0, 1024, 576};
    out->color = g_objectColour;
    out->position = g_objectPosition;
    return S_OK;
}

// Fixture that puts picture 0 behind the effects as their background object. The lookup and its
// globals outlive a single test, so both ends of the fixture reset them.
class WaveFamily : public EffectsTest {
public:
    void SetUp() override {
        EffectsTest::SetUp();
        g_objectColour = 0x00FFFFFF;
        // Read after the base set-up, so that pictures already belongs to this test.
        g_objectPage = pictures[0];
        g_objectPosition = POINT{0, 0};
        SetSceneObjectLookup(TestLookup);
    }
    void TearDown() override {
        SetSceneObjectLookup(nullptr);
        g_objectPage = nullptr;
        // A wave record that a test loaded but did not restore stays in this global table. If it
        // were left there, the next test's first load would be refused as a second record.
        GlobalWorkTable::Clear();
        EffectsTest::TearDown();
    }
    // Runs frames of 17 ms (one tick each).
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) Frame(17);
    }
    // Fetches the work behind slot as type W. A failed cast is reported with EXPECT, because the
    // ASSERT macros cannot be used in a function that returns a value.
    template <class W>
    W* Work() {
        W* work = nullptr;
        EXPECT_EQ(CastTaskWork<W>(slot, &work), S_OK);
        return work;
    }
};

// "" when both pictures are equal; else the first differing pixel.
std::string CompareImages(const Image& a, const Image& b) {
    // The sizes are compared first so that the loops can index both images with one pair of
    // limits. The top byte of each pixel is masked out below, so a difference in alpha alone
    // counts as equal.
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    for (UINT y = 0; y < a.height; ++y)
        for (UINT x = 0; x < a.width; ++x)
            if ((a.at(x, y) & 0xFFFFFF) != (b.at(x, y) & 0xFFFFFF))
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
    return "";
}

// A work that counts its ticks.
class CountingEffect : public TWork_IEffect {
public:
    const char* GetName() override { return "CountingEffect"; }
    void Update() override { ++ticks; }
    int ticks = 0;
};

// A tick is 17 ms here: 100 ms give 5 ticks (85 ms) and leave 15. RunTicks returns that rest, and
// the caller hands it to SetTickBase with the new start time; without this step the 15 ms would be
// lost.
TEST(WaveTicks, AFrameRunsItsWholeTicksAndCarriesTheRest) {
    CountingEffect work;
    work.SetTickBase(1000, 0);
    EXPECT_EQ(work.RunTicks(1000), 0u);  // a frame of 0 ms
    EXPECT_EQ(work.ticks, 0);
    const DWORD rest = work.RunTicks(1100);
    EXPECT_EQ(work.ticks, 5);
    EXPECT_EQ(rest, 15u);
    work.SetTickBase(1100, rest);
    EXPECT_EQ(work.RunTicks(1102), 0u);  // 15 + 2 ms make the sixth tick
    EXPECT_EQ(work.ticks, 6);
}

// The table has 512 entries for a full turn and the argument is scaled by 57.8, so a turn takes
// 512 / 57.8, about 8.86, rather than 2 pi.
TEST(WaveTables, LookupsWrapAndCreationDrawsNewPhases) {
    crt_srand(7);
    InitEffectWaveTables();
    EXPECT_FLOAT_EQ(WaveCos(0.0f), 1.0f);
    // The small addition keeps rounding from truncating the index to 127.
    EXPECT_NEAR(WaveSin(128 / 57.8f + 1e-4f), 1.0f, 1e-6f);   // index 128: a quarter turn
    // The mask brings a negative index back into the table: (512 - 57) & 511 is 455, the same
    // entry as -57.
    EXPECT_EQ(WaveCos(-1.0f), cosTable[(512 - 57) & 511]);    // trunc(-57.8) = -57 wraps
    EXPECT_EQ(WaveCos(512 / 57.8f + 0.01f), WaveCos(0.01f));  // the period of ~8.86
    std::vector<float> first(&phaseGrid[0][0], &phaseGrid[0][0] + kGridRows * kGridCols);
    InitEffectWaveTables();
    std::vector<float> second(&phaseGrid[0][0], &phaseGrid[0][0] + kGridRows * kGridCols);
    // The second call continues the random sequence instead of restarting it, so the two grids
    // differ.
    EXPECT_NE(first, second);
    // The phases are the program's own random numbers: the same seed draws the same grid.
    crt_srand(7);
    InitEffectWaveTables();
    EXPECT_EQ(std::vector<float>(&phaseGrid[0][0], &phaseGrid[0][0] + kGridRows * kGridCols),
              first);
    for (float p : second) {
        EXPECT_GE(p, 0.0f);
        EXPECT_LT(p, 6.2832f);
    }
}

// The object's colour holds red in its lowest byte, the result holds blue there. 0x00332211
// therefore becomes 0xFF112233: the outer bytes change places, green stays and alpha is set to
// full.
TEST_F(WaveFamily, SceneObjectColourComesBackAsOpaqueArgb) {
    g_objectColour = 0x00332211;
    CVTexture* page = nullptr;
    RECT rect{};
    DWORD colour = 0;
    POINT position{1, 1};
    g_objectPosition = POINT{40, -8};
    ASSERT_EQ(GetSceneObjectImage(&page, &rect, 1, 1, &colour, &position), S_OK);
    EXPECT_EQ(colour, 0xFF112233u);
    EXPECT_EQ(page, pictures[0]);
    EXPECT_EQ(position.x, 40);
    EXPECT_EQ(position.y, -8);

    ReportRecorder log;
    g_objectPage = nullptr;
    // The position pointer may be null when the caller does not need it; the failure expected here
    // comes from the missing page.
    EXPECT_EQ(GetSceneObjectImage(&page, &rect, 1, 1, &colour, nullptr), E_FAIL);
    EXPECT_TRUE(log.Contains("error"));
    SetSceneObjectLookup(nullptr);  // the scene-object manager's, which holds no object here
    EXPECT_EQ(GetSceneObjectImage(&page, &rect, 1, 1, &colour, nullptr), E_FAIL);
}

// The missing background does not stop the creation of the task. It shows up when the wave first
// runs, as a failed step with a task exit error and a report in the log.
TEST_F(WaveFamily, WithoutABackgroundTheFetchFailsTheFrame) {
    g_objectPage = nullptr;
    ReportRecorder log;
    ASSERT_EQ(CreateWaveTask(&slot, sceneTask, 10, 5, 3, 3, 100, 100, kEffectPriority), S_OK);
    Frame(17);  // linked: runs from the next frame
    // The clock and the controller are driven by hand here, because the return value of this one
    // step is what the test is about.
    platform::ClockAdvanceMs(17);
    EXPECT_FALSE(controller.Step());
    EXPECT_NE(GetTaskExitError().code, 0u);
    EXPECT_TRUE(log.Contains("error"));
}

// Until StartSceneEffect is called, the three tasks are alive but hidden, and the time that passes
// must not reach their works. Ten frames leave the amplitudes, phase, grid and position at zero.
TEST_F(WaveFamily, EffectsWaitingForTheStartStayHiddenAndStill) {
    CTaskInfo* wave = nullptr;
    CTaskInfo* raster = nullptr;
    CTaskInfo* light = nullptr;
    ASSERT_EQ(CreateWaveTask(&wave, sceneTask, 10, 10, 3, 3, 100, 100, kEffectPriority), S_OK);
    ASSERT_EQ(CreateRasterTask(&raster, sceneTask, kEffectPriority), S_OK);
    ASSERT_EQ(CreateMoveLightTask(&light, sceneTask, kEffectPriority), S_OK);
    Ticks(10);
    for (CTaskInfo* task : {wave, raster, light}) {
        EXPECT_FALSE(task->IsVisible()) << task->GetWork()->GetName();
        EXPECT_TRUE(task->IsAlive());
    }
    auto* w = dynamic_cast<TWork_CEffectWave*>(wave->GetWork());
    auto* r = dynamic_cast<TWork_CEffectRaster*>(raster->GetWork());
    auto* m = dynamic_cast<TWork_CEffectMoveLight*>(light->GetWork());
    EXPECT_EQ(w->ampX, 0.0f);
    EXPECT_EQ(w->phaseX, 0);
    EXPECT_EQ(w->grid[5][5].x, 0.0f);
    EXPECT_EQ(r->amp, 0.0f);
    EXPECT_EQ(m->position, 0);

    for (CTaskInfo* task : {wave, raster, light}) StartSceneEffect(task);
    // Two frames suffice to show all three effects and to move each checked value off zero.
    Ticks(2);
    for (CTaskInfo* task : {wave, raster, light}) EXPECT_TRUE(task->IsVisible());
    EXPECT_GT(w->ampX, 0.0f);
    EXPECT_GT(r->amp, 0.0f);
    EXPECT_GT(m->position, 0);
    EndSceneEffect(wave);
    EndSceneEffect(raster);
    EndSceneEffect(light);
}

// The flag reached is set as soon as one axis arrives at its target, not when both have.
// FadeOutWave clears it and sends the amplitudes back, and the flag is set again when the first of
// them gets to 0.
TEST(WaveTick, ArrivalSettlesAndFadeOutTurnsRound) {
    InitEffectWaveTables();
    struct Case {
        float targetX, targetY;
        // An axis whose target is 0 does not count as arriving. That is why {0, 0} does not settle
        // within the limit, while {-4, 0} settles at tick 14 through its x axis alone.
        int settleTick;  // 0: never within 200 ticks
    } const cases[] = {{10, 5, 17}, {0, 0, 0}, {-4, 0, 14}};
    for (const Case& c : cases) {
        TWork_CEffectWave wave;
        wave.targetAmpX = c.targetX;
        wave.targetAmpY = c.targetY;
        wave.wavelengthX = wave.wavelengthY = 100;
        int settled = 0;
        // Stops at the first tick that sets the flag. The limit of 200 lets the case without an
        // arrival end with settled still 0.
        for (int t = 1; t <= 200 && settled == 0; ++t) {
            wave.Update();
            if (wave.reached != 0) settled = t;
        }
        EXPECT_EQ(settled, c.settleTick) << c.targetX << "," << c.targetY;
    }

    TWork_CEffectWave wave;
    wave.targetAmpX = 10;
    wave.targetAmpY = 20;
    // With targets 10 and 20, forty ticks are enough for x and too few for y. The fade therefore
    // begins with one axis at rest and the other still moving.
    for (int t = 0; t < 40; ++t) wave.Update();  // x settled, y still growing
    ASSERT_EQ(wave.reached, 1u);
    const float peakX = wave.ampX;
    CTaskInfo task;
    task.SetWork(&wave);
    FadeOutWave(&task);
    EXPECT_EQ(IsWaveSettled(&task), 0u);
    wave.Update();
    EXPECT_LT(wave.ampX, peakX);  // turns round at once
    // Counts the update made just above.
    int ticks = 1;
    while (wave.reached == 0 && ticks < 200) {
        wave.Update();
        ++ticks;
    }
    EXPECT_EQ(wave.ampX, 0.0f);  // the first to arrive at 0
    EXPECT_EQ(IsWaveSettled(&task), 1u);
    // The work lives on the stack, so the task gives up its pointer before both go out of scope.
    task.SetWork(nullptr);
}

// With a wavelength of 0 a grid point is moved by its own phase alone. The points lie 32 pixels
// apart, so column 3 with amplitude 4 and phase 0 would come to 96 + 4 * 1 = 100.
TEST(WaveTick, AZeroWavelengthHasNoTravellingTerm) {
    InitEffectWaveTables();
    TWork_CEffectWave wave;
    // The amplitudes start at their targets, so the tick leaves them at 4 and the expected values
    // below can use that number directly.
    wave.ampX = wave.ampY = 4;
    wave.targetAmpX = wave.targetAmpY = 4;
    wave.wavelengthX = 0;
    wave.wavelengthY = 0;
    wave.Update();
    for (int r = 0; r < kGridRows; ++r)
        for (int c = 0; c < kGridCols; ++c) {
            EXPECT_FLOAT_EQ(wave.grid[r][c].x, 32.0f * c + 4 * WaveCos(phaseGrid[r][c]));
            EXPECT_FLOAT_EQ(wave.grid[r][c].y, 32.0f * r + 4 * WaveSin(phaseGrid[r][c]));
        }
}

// The raster needs 100 ticks to reach amplitude 10. FadeOutRaster clears the settled state, which
// allows the same question to be asked again on the way down to 0.
TEST(RasterTick, SettlesAtTenAndAgainAtZeroAfterTheFade) {
    InitEffectWaveTables();
    TWork_CEffectRaster raster;
    CTaskInfo task;
    task.SetWork(&raster);
    int t = 0;
    // The limit turns an effect that does not settle into a failed count instead of an endless
    // loop.
    while (IsRasterSettled(&task) == 0 && t < 500) {
        raster.Update();
        ++t;
    }
    EXPECT_EQ(t, 100);
    EXPECT_EQ(raster.amp, 10.0f);
    FadeOutRaster(&task);
    t = 0;
    while (IsRasterSettled(&task) == 0 && t < 500) {
        raster.Update();
        ++t;
    }
    // One tick of tolerance allows for float rounding on the way down. The amplitude itself is
    // compared exactly, so it has to end on 0 and not merely near it.
    EXPECT_NEAR(t, 100, 1);
    EXPECT_EQ(raster.amp, 0.0f);
    // With no amplitude left, the grid rows are back at their even spacing of 32 pixels.
    for (int r = 0; r < kGridRows; ++r) EXPECT_EQ(raster.grid[r][3].y, 32.0f * r);
    task.SetWork(nullptr);
}

// The reference is the screen with the plain scene picture. That picture is then taken away, so an
// equal screen can only be the background drawn by the distortion itself.
TEST_F(WaveFamily, AtAmplitudeZeroTheDistortionsDrawTheBackgroundUnchanged) {
    ShowScene(0);
    Frame(17);
    const Image plain = Screen();
    ShowScene(-1);
    for (bool wave : {true, false}) {
        // The wave gets target amplitudes of 0, although its speeds and wavelengths are not 0. The
        // raster has no such parameters; it is compared after at most two of its hundred ticks of
        // growth.
        if (wave)
            ASSERT_EQ(CreateWaveTask(&slot, sceneTask, 0, 0, 5, 7, 100, 100, kEffectPriority),
                      S_OK);
        else
            ASSERT_EQ(CreateRasterTask(&slot, sceneTask, kEffectPriority), S_OK);
        Frame(17);
        Frame(17);
        StartSceneEffect(slot);
        Frame(17);
        Frame(17);
        ASSERT_TRUE(slot->IsVisible());
        EXPECT_EQ(CompareImages(plain, Screen()), "") << (wave ? "wave" : "raster");
        EndSceneEffect(slot);
        // Gives the ended effect a frame to leave before the next one uses the same slot.
        Frame(17);
    }
}

// ---- the wave's record ----

class WaveRecord : public WaveFamily {
public:
    void SetUp() override {
        WaveFamily::SetUp();
        path = kqtest::NewTempFile("kq_wave_record");
        ASSERT_FALSE(path.empty());
    }
    void TearDown() override {
        std::remove(path.c_str());
        WaveFamily::TearDown();
    }
    // The share mode is 0, so the handle is exclusive; the tests close it before the file is
    // opened again. The disposition decides between a fresh file for saving and the existing one
    // for loading.
    HANDLE Open(DWORD disposition) {
        return CreateFileA(platform::ToProgramPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    std::vector<BYTE> Bytes() {
        std::vector<BYTE> bytes;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<BYTE>(c));
            std::fclose(f);
        }
        return bytes;
    }
    void Put(const std::vector<BYTE>& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // The handle is closed whatever the load returns, so a test can load several times, also after
    // a failure.
    HRESULT Load() {
        HANDLE h = Open(OPEN_EXISTING);
        const HRESULT hr = LoadWaveState(h);
        CloseHandle(h);
        return hr;
    }
    std::string path;
};

// A save keeps the wave's parameters, not its momentary state. LoadWaveState puts the record into
// the global table, and RestoreWaveTask takes it out again to build the new task, which starts
// from amplitude 0 and phase 0.
TEST_F(WaveRecord, SavedWaveComesBackGrowingFromZeroTowardItsTargets) {
    ASSERT_EQ(CreateWaveTask(&slot, sceneTask, 12, 6, 3, -4, 90, 0, 0x2000064), S_OK);
    StartSceneEffect(slot);
    // Saves in the middle of the growth, so that the amplitude of 0 after the restore shows that
    // the current amplitude was not carried over.
    Ticks(8);
    HANDLE h = Open(CREATE_ALWAYS);
    ASSERT_EQ(SaveWaveState(h, slot), S_OK);
    CloseHandle(h);
    const std::vector<BYTE> bytes = Bytes();
    // 44 bytes of data and 2 of checksum.
    ASSERT_EQ(bytes.size(), 46u);
    EXPECT_EQ(bytes[0], 0x64);  // draw priority first, little-endian
    EXPECT_EQ(bytes[3], 0x02);
    const WORD crc = CalcCRC16(bytes.data(), 44, nullptr);
    // The checksum is stored with its high byte first, unlike the little-endian numbers before it,
    // and covers the 44 bytes in front of it.
    EXPECT_EQ(bytes[44], crc >> 8);
    EXPECT_EQ(bytes[45], crc & 0xFF);
    EndSceneEffect(slot);
    Frame(17);

    ASSERT_EQ(Load(), S_OK);
    {
        ReportRecorder log;
        EXPECT_EQ(Load(), E_OUTOFMEMORY);  // one record at a time
    }
    ASSERT_EQ(RestoreWaveTask(&slot, sceneTask), S_OK);
    auto* wave = Work<TWork_CEffectWave>();
    EXPECT_EQ(wave->targetAmpX, 12.0f);
    EXPECT_EQ(wave->targetAmpY, 6.0f);
    EXPECT_EQ(wave->speedY, -4);
    EXPECT_EQ(wave->wavelengthX, 90);
    EXPECT_EQ(wave->drawPriority, 0x2000064u);
    EXPECT_EQ(wave->ampX, 0.0f);
    EXPECT_EQ(wave->phaseX, 0);
    // The restore has used up the record, so a second restore has nothing to build from and fails.
    EXPECT_EQ(GlobalWorkTable::Find(CGW_EffectWave::kKind), nullptr);
    ReportRecorder log;
    EXPECT_EQ(RestoreWaveTask(&slot, sceneTask), E_FAIL);
}

// A flipped bit, a truncated file and a handle without write access each have to come back as a
// failed HRESULT.
TEST_F(WaveRecord, DamagedOrShortRecordsFailWithoutThrowing) {
    ASSERT_EQ(CreateWaveTask(&slot, sceneTask, 12, 6, 3, 4, 90, 90, 7), S_OK);
    HANDLE h = Open(CREATE_ALWAYS);
    ASSERT_EQ(SaveWaveState(h, slot), S_OK);
    CloseHandle(h);
    std::vector<BYTE> bytes = Bytes();

    ReportRecorder log;
    // Changes one bit inside the checksummed bytes, so the file keeps its length but no longer
    // matches its checksum.
    bytes[20] ^= 0x01;
    Put(bytes);
    EXPECT_EQ(Load(), E_BAD_RECORD);
    EXPECT_NE(GlobalWorkTable::Find(CGW_EffectWave::kKind), nullptr);  // left registered
    // Erase hands the record to the caller, who deletes it. With the record still registered, the
    // next load would fail with E_OUTOFMEMORY and the test of the short file would pass for the
    // wrong reason.
    delete GlobalWorkTable::Erase(CGW_EffectWave::kKind);

    bytes.resize(30);
    Put(bytes);
    const HRESULT hr = Load();
    EXPECT_TRUE(FAILED(hr));
    // The short file has to fail in reading, before its checksum can be judged, and so must not
    // give the code for a damaged record.
    EXPECT_NE(hr, E_BAD_RECORD);
    EXPECT_TRUE(log.Contains("error : param="));

    h = CreateFileA(platform::ToProgramPath(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_TRUE(FAILED(SaveWaveState(h, slot)));  // a read-only handle refuses the write
    CloseHandle(h);
}

// ---- wipes to black ----

struct WipeKind {
    const char* name;
    HRESULT (*create)(CTaskInfo**, CTaskInfo*, DWORD);
    // The second speed roughly halves the run but not always exactly: 13 ticks become 7, and 130
    // become 66.
    int ticks[2];  // run length at speed index 0 and 1
};
const WipeKind kWipes[] = {
    {"fog", CreateFogTask, {288, 144}},     {"cut", CreateCutTask, {13, 7}},
    {"door", CreateDoorTask, {128, 64}},    {"lattice", CreateKoushiTask, {256, 128}},
    {"blind", CreateSudareTask, {130, 66}},
};

// Each wipe is checked twice: its length by calling Update directly, and its final picture through
// real frames.
TEST_F(WaveFamily, WipesRunTheirLengthsAndEndBlack) {
    ShowScene(0);
    for (const WipeKind& kind : kWipes) {
        for (DWORD index : {0u, 1u, 5u}) {  // any index but 0 takes the second speed
            // No frame runs between the creation and the end of the count, so the ticks come from
            // the loop alone.
            ASSERT_EQ(kind.create(&slot, sceneTask, index), S_OK);
            auto* work = dynamic_cast<TWork_IEffectMoment*>(slot->GetWork());
            int ticks = 0;
            while (work->done == 0 && ticks < 400) {
                work->Update();
                ++ticks;
            }
            EXPECT_EQ(ticks, kind.ticks[index == 0 ? 0 : 1]) << kind.name << " " << index;
            const DWORD end = work->progress;
            // An update after the end must leave progress where it is; otherwise the finished
            // picture would go on changing.
            work->Update();
            EXPECT_EQ(work->progress, end) << kind.name;
            EndSceneEffect(slot);
            Frame(17);
        }
        // The end picture through the task's own frames: black, and it stays black.
        ASSERT_EQ(kind.create(&slot, sceneTask, 1), S_OK);
        int frames = 0;
        // A frame of 100 ms holds at least 5 ticks, so the longest of these runs, 144 ticks, fits
        // well within the limit of 100 frames.
        while (IsMomentEffectDone(slot) == 0 && frames < 100) {
            Frame(100);
            ++frames;
        }
        // Looks at two frames, since a wipe that vanished after its end would still pass on the
        // first.
        for (int i = 0; i < 2; ++i) {
            Frame(100);
            const Image screen = Screen();
            int lit = 0;
            for (UINT y = 0; y < screen.height; ++y)
                for (UINT x = 0; x < screen.width; ++x)
                    if ((screen.at(x, y) & 0xFFFFFF) != 0) ++lit;
            EXPECT_EQ(lit, 0) << kind.name;
        }
        EndSceneEffect(slot);
        Frame(17);
    }
}

TEST(WipeTick, CutStopsAtFiftyAndLatticeBarsFillInTurn) {
    TWork_CEffectCut cut;
    cut.SetSpeed(0);
    for (int i = 0; i < 13; ++i) cut.Update();
    EXPECT_EQ(cut.progress, 50u);
    EXPECT_EQ(cut.done, 1u);
    cut.Update();
    EXPECT_EQ(cut.progress, 50u);

    // The rows fit bars 32 pixels wide that grow leftwards from their right edge. Bar k is drawn
    // once p exceeds 32 * k, with left = 32 * k + 32 - (p - 32 * k) / 32 in whole numbers. For p =
    // 1024 and k = 1 that is 64 - 992 / 32 = 33; bar 31 is full at p = 2016.
    struct Bar {
        DWORD p;
        int k;
        bool drawn;
        int left;
    } const bars[] = {
        {0, 0, false, 0},    {31, 0, true, 32},      {64, 0, true, 30},     {1024, 0, true, 0},
        {1024, 1, true, 33}, {1024, 31, true, 1023}, {2016, 31, true, 992}, {900, 31, false, 0},
    };
    for (const Bar& b : bars) {
        int left = -1;
        int right = -1;
        EXPECT_EQ(KoushiBar(b.p, b.k, &left, &right), b.drawn) << b.p << " " << b.k;
        if (b.drawn) {
            EXPECT_EQ(left, b.left) << b.p << " " << b.k;
            EXPECT_EQ(right, 32 * b.k + 32);
        }
    }
}

// ---- light effects ----

TEST_F(WaveFamily, LightBallZeroGrowsOpaqueToItsEnd) {
    ASSERT_EQ(CreateLightBall0Task(&slot, sceneTask, 0x00123456), S_OK);
    auto* ball = Work<TWork_CEffectLightBall0>();
    EXPECT_EQ(ball->colour, 0xFF123456u);
    // A second work, outside any task, gives the exact count: 5 per tick, 103 ticks, 515. The one
    // in the slot is advanced by the frames.
    TWork_CEffectLightBall0 counted;
    int ticks = 0;
    while (counted.done == 0 && ticks < 200) {
        counted.Update();
        ++ticks;
    }
    EXPECT_EQ(ticks, 103);
    EXPECT_EQ(counted.progress, 515u);
    int frames = 0;
    while (IsMomentEffectDone(slot) == 0 && frames < 40) {
        Frame(100);
        ++frames;
    }
    EXPECT_EQ(Screen().at(512, 288) & 0xFFFFFF, 0x123456u);
}

// The state is a member function pointer that Update runs: idle, growing, flashing or finished.
// The two Start calls change it from outside through the task.
TEST(LightBallTick, GrowFlashAndFlashDuringGrowth) {
    TWork_CEffectLightBall1 ball;
    CTaskInfo task;
    task.SetWork(&ball);
    for (int i = 0; i < 10; ++i) ball.Update();
    EXPECT_EQ(ball.progress, 0u);  // idle until told
    StartLightBallGrow(&task);
    int ticks = 0;
    while (ball.state != &TWork_CEffectLightBall1::Finished) {
        ball.Update();
        ++ticks;
    }
    // Growth adds 2 per tick, so 59 ticks give 118.
    EXPECT_EQ(ticks, 59);
    EXPECT_EQ(ball.progress, 118u);
    ball.Update();
    EXPECT_EQ(ball.done, 1u);
    StartLightBallFlash(&task);
    // A new flash makes the finished ball busy again, so done has to be cleared until the flash is
    // over.
    EXPECT_EQ(ball.done, 0u);
    ticks = 0;
    while (ball.state != &TWork_CEffectLightBall1::Finished) {
        ball.Update();
        ++ticks;
    }
    // The overlay gains 5 per tick and is fully opaque at 255 after 51.
    EXPECT_EQ(ticks, 51);
    EXPECT_EQ(ball.overlayAlpha, 255);

    TWork_CEffectLightBall1 second;
    task.SetWork(&second);
    StartLightBallGrow(&task);
    for (int i = 0; i < 10; ++i) second.Update();
    // Flashing may begin before the growth is over. Ten ticks have brought progress to 20, and
    // twenty ticks of flash then bring the overlay to 100 without adding to progress.
    StartLightBallFlash(&task);
    for (int i = 0; i < 20; ++i) second.Update();
    EXPECT_EQ(second.progress, 20u);  // stopped growing where it was
    EXPECT_EQ(second.overlayAlpha, 100);
    // This second work was declared after the task and is destroyed before it, so the task must
    // not keep the pointer.
    task.SetWork(nullptr);
}

TEST_F(WaveFamily, MovingLightCrossesInSeventeenTicksAndEndsItself) {
    ShowScene(-1);
    ASSERT_EQ(CreateMoveLightTask(&slot, sceneTask, kEffectPriority), S_OK);
    auto* light = Work<TWork_CEffectMoveLight>();
    Frame(17);
    StartSceneEffect(slot);
    Frame(0);  // the start frame: drawn at position 0
    const Image first = Screen();
    // Only the halos reach into the screen: the widest (1.3) to x = 1224 - 260.
    int leftmost = 1024;
    for (UINT x = 0; x < 1024; ++x)
        if ((first.at(x, 270) & 0xFFFFFF) != 0) {
            leftmost = static_cast<int>(x);
            break;
        }
    EXPECT_NEAR(leftmost, 964, 1);
    int ticks = 0;
    while (light->finished == 0 && ticks < 40) {
        Frame(17);
        ++ticks;
    }
    EXPECT_EQ(ticks, 17);
    EXPECT_EQ(light->position, 1624);
    // The work goes away with its task, so light must not be used after this frame.
    Frame(17);  // the next move step ends it before it is drawn again
    EXPECT_EQ(slot, nullptr);
}

}  // namespace
}  // namespace fxtest
