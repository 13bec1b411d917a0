/*
 * Writes one folder of synthetic pictures and tones per suite, then starts the sound, picture and
 * worker services afresh around each test. The colour functions are used both to paint the
 * pictures and by tests to state what they expect, so a sampled pixel tells which piece was drawn
 * and in which look. SetUpTestSuite must come first, because SetUp points the data and sound
 * folders at what it wrote. During a test, Frame feeds the input and gathers the requested sounds,
 * which TakeSounds hands over.
 */
#include "extras_fixture.h"

#include <filesystem>
#include <fstream>

#include "../../sound/sound_fixture.h"
#include "core/game_res.h"
#include "core/input.h"
#include "core/worker_thread.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/script_input.h"
#include "effects/trans_manager.h"
#include "formats/sound_pack_writer.h"
#include "frontend/extras/extra_cg_info.h"
#include "frontend/extras/extra_common.h"
#include "image/gaf4_format.h"
#include "sound/sound_device.h"
#include "sound/sound_kinds.h"
#include "sound/sound_manager.h"
#include "sound/sound_stack.h"
#include "sound/system_se.h"
#include "sound/voice_ducking.h"
#include "ui/ui_control.h"

namespace extratest {

texttest::Folder* ExtrasTest::data = nullptr;
LONG ExtrasTest::wheel = 0;

namespace {

using kqtools::RgbaImage;

// Sounds requested since the last TakeSounds, in frame order. It is global to the file, so SetUp
// clears it to keep one test's sounds out of the next.
std::vector<LONG> g_sounds;

LONG FixtureWheel() {
    return ExtrasTest::wheel;
}

// Indexes into pad.held. SetUp assigns them to the logical bits 0x20000 and 0x40000, and Frame
// presses them from those same bits.
constexpr BYTE kNextGroupButton = 22;
constexpr BYTE kPrevGroupButton = 23;
constexpr int kRate = 22050;

RgbaImage Blank(UINT w, UINT h) {
    return RgbaImage{w, h, std::vector<BYTE>(static_cast<size_t>(w) * h * 4, 0)};
}

// Fills w by h pixels from (x0, y0), replacing what was there, alpha included, with no blending.
// Pixels outside the image are skipped, so a box may overhang an edge.
void Box(RgbaImage* img, LONG x0, LONG y0, LONG w, LONG h, DWORD rgb, BYTE a = 255) {
    for (LONG y = y0; y < y0 + h; ++y)
        for (LONG x = x0; x < x0 + w; ++x) {
            if (x < 0 || y < 0 || x >= static_cast<LONG>(img->width) ||
                y >= static_cast<LONG>(img->height))
                continue;
            // Rows are stored one after another at four bytes a pixel: in a 512-wide image, (1, 1)
            // starts at byte (512 + 1) * 4 = 2052.
            BYTE* p =
                &img->rgba[(static_cast<size_t>(y) * img->width + static_cast<size_t>(x)) * 4];
            p[0] = static_cast<BYTE>(rgb >> 16), p[1] = static_cast<BYTE>(rgb >> 8);
            p[2] = static_cast<BYTE>(rgb), p[3] = a;
        }
}

// Draws a border three pixels thick inside the rectangle and leaves the middle as it was: a 132 x
// 76 frame keeps an untouched 126 x 70 hole.
void Frame3(RgbaImage* img, LONG x, LONG y, LONG w, LONG h, DWORD rgb) {
    Box(img, x, y, w, 3, rgb);
    Box(img, x, y + h - 3, w, 3, rgb);
    Box(img, x, y, 3, h, rgb);
    Box(img, x + w - 3, y, 3, h, rgb);
}

// Stores each image as one PNG chunk. The order of the vector is the order in the set, so callers
// must list pictures in the order the screens number them. The error text is dropped and just
// success or failure is returned.
bool WriteSet(const std::string& path, const std::vector<RgbaImage>& images) {
    kqtools::Gaf4File set;
    for (const RgbaImage& img : images)
        set.images.emplace_back().chunks = {
            kqtools::PictChunk(kqtools::EncodePng(img, 6), kGaf4CodecPng)};
    std::string error;
    return kqtools::WriteGaf4(path, set, &error);
}

void WritePack(const std::string& path, const std::vector<kqtools::SoundPackMember>& members) {
    std::ofstream out(path, std::ios::binary);
    const std::vector<std::uint8_t> b = kqtools::BuildSoundPack(members);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

kqtools::CgEntryDesc Entry(LONG sheet, LONG cell, std::vector<kqtools::CgVariationDesc> v,
                           LONG voice = 0) {
    kqtools::CgEntryDesc e;
    e.sheet = sheet;
    e.cell = cell;
    e.voice = voice;
    e.variations = std::move(v);
    return e;
}

}  // namespace

// The tab sets the red byte and the look the blue one, so the two never mix: tab 1, look 2 gives
// 0x1008C0.
DWORD TabColour(DWORD tab, DWORD look) {
    return 0x100000u * tab + 0x000040u * (look + 1) + 0x000800u;
}
DWORD CategoryColour(DWORD button, DWORD look) {
    return 0x200000u * button + 0x004000u * (look + 1) + 0x10u;
}
// The sheet goes to red and the cell to blue: sheet 1, cell 15 gives 0x408080. Sixteen cells reach
// just 0x80 in blue, so they don't carry into green.
DWORD ThumbColour(DWORD sheet, DWORD cell) {
    return 0x008000u + 0x400000u * sheet + 0x000008u * (cell + 1);
}
DWORD PageColour(DWORD page, DWORD look) {
    return 0x000080u + 0x100000u * page + 0x002000u * (look + 1);
}
DWORD ListThumbColour(DWORD k) {
    return 0x40A000u + 0x000004u * k;
}
// Each look moves 0x30 from green to red: 0x00FF00, 0x30CF00, 0x609F00.
DWORD TrackFrameColour(DWORD look) {
    return 0x00FF00u - 0x003000u * look + 0x300000u * look;
}
DWORD MarkerColour(DWORD look) {
    return 0x8000F0u + 0x001800u * look;
}
// Background 3 has no single colour, since its halves use kPairTop and kPairBottom; it gives 0, as
// does a number above 4.
DWORD BackgroundColour(DWORD n) {
    static const DWORD colours[5] = {0, 0xC02020, 0x20C020, 0, 0x808020};
    return n < 5 ? colours[n] : 0;
}

kqtools::CgInfoDesc GalleryInfo() {
    kqtools::CgInfoDesc d;
    d.layout = {2, 128, 72, 1, 1, 4, 4, 300, 80, 20, 30, 4, 3};
    kqtools::CgCategoryDesc first;
    first.entries = {Entry(0, 0, {{0, 1}, {0, 2}}, 100004), Entry(-1, -1, {{1, 3}}),
                     Entry(-1, -1, {{0, 4}})};
    // With the three above this makes 13 entries, one more than the 4 x 3 grid holds, so the
    // category needs a second page.
    for (int i = 0; i < 10; ++i) first.entries.push_back(Entry(-1, -1, {{0, 4}}));
    kqtools::CgCategoryDesc second;
    second.entries = {Entry(1, 0, {{0, 2}})};
    d.categories = {first, second};
    return d;
}

void ExtrasTest::SetUpTestSuite() {
    DialogTest::SetUpTestSuite();
    data = new texttest::Folder;
    std::filesystem::create_directories(data->Linux("gd"));
    // The tabs.
    RgbaImage common = Blank(512, 256);
    // Each look's column is 140 wide with a two-pixel gap, hence steps of 142; rows of 47 step by
    // 49 in the same way.
    const LONG lookX[3] = {1, 143, 285};
    for (DWORD t = 1; t <= 5; ++t)
        for (DWORD l = 0; l < 3; ++l)
            Box(&common, lookX[l], 1 + 49 * static_cast<LONG>(t - 1), 140, 47, TabColour(t, l));
    ASSERT_TRUE(WriteSet(data->Linux("gd/ExtraCommon.4ag"), {common}));

    // The gallery's image 0 and its two sheets.
    RgbaImage gallery = Blank(1024, 1024);
    // The top 576 rows are the full-screen background; the pieces drawn below it are cut out
    // separately.
    Box(&gallery, 0, 0, 1024, 576, kGalleryBackground);
    Box(&gallery, 127, 867, 132, 76, kLockedCell);
    Frame3(&gallery, 261, 867, 132, 76, kFocusFrame);
    const LONG pageY[3] = {867, 899, 931};
    for (DWORD p = 1; p <= 9; ++p)
        for (DWORD l = 0; l < 3; ++l)
            Box(&gallery, 550 + 24 * static_cast<LONG>(p - 1), pageY[l], 22, 30, PageColour(p, l));
    // Three touching pieces, 25, 4 and 25 wide, in different colours so that the ends and the
    // middle can be told apart.
    Box(&gallery, 676, 816, 25, 38, 0x112233);
    Box(&gallery, 701, 816, 4, 38, 0x223344);
    Box(&gallery, 705, 816, 25, 38, 0x332211);
    for (DWORD l = 0; l < 4; ++l)
        Box(&gallery, 676 + 22 * static_cast<LONG>(l), 795, 20, 19, MarkerColour(l));
    // Four buttons of unequal width, two pixels apart (703 + 20 + 2 = 725), with three looks
    // stacked 24 rows apart in lighter and lighter grey.
    const LONG buttonX[4] = {703, 725, 747, 782}, buttonW[4] = {20, 20, 33, 18};
    for (int b = 0; b < 4; ++b)
        for (LONG s = 0; s < 3; ++s)
            Box(&gallery, buttonX[b], 699 + 24 * s, buttonW[b], 22,
                0x404040 + 0x202020 * static_cast<DWORD>(s));
    RgbaImage sheet0 = Blank(1024, 1024), sheet1 = Blank(1024, 1024);
    // Cells run left to right, then down, with two-pixel gaps: cell 5 is column 1, row 1, at (131,
    // 75).
    for (DWORD s = 0; s < 16; ++s) {
        const LONG x = 1 + 130 * static_cast<LONG>(s % 4), y = 1 + 74 * static_cast<LONG>(s / 4);
        Box(&sheet0, x, y, 128, 72, ThumbColour(0, s));
        Box(&sheet1, x, y, 128, 72, ThumbColour(1, s));
    }
    // The category buttons share the second sheet with its thumbnails, which end at row 295, well
    // above the first button at 371.
    const LONG categoryX[3] = {1, 208, 415};
    for (DWORD i = 1; i <= 5; ++i)
        for (DWORD l = 0; l < 3; ++l)
            Box(&sheet1, categoryX[l], 371 + 93 * static_cast<LONG>(i - 1), 205, 91,
                CategoryColour(i, l));
    ASSERT_TRUE(WriteSet(data->Linux("gd/ExtraCG.4ag"), {gallery, sheet0, sheet1}));

    // The two lists.
    RgbaImage list = Blank(1024, 1024);
    Box(&list, 0, 0, 1024, 576, kListBackground);
    // Seven to a row, counted from 1: k = 8 starts the second row at (1, 652). The third row ends
    // at 798, just above the locked cell at 800.
    for (DWORD k = 1; k <= 21; ++k)
        Box(&list, 1 + 130 * static_cast<LONG>((k - 1) % 7),
            578 + 74 * static_cast<LONG>((k - 1) / 7), 128, 72, ListThumbColour(k));
    Box(&list, 131, 800, 128, 72, kListLocked);
    Frame3(&list, 261, 800, 132, 76, kFocusFrame);
    // Both lists get the same picture, so colours alone can't tell the memory screen from the
    // movie screen.
    ASSERT_TRUE(WriteSet(data->Linux("gd/ExtraMemory.4ag"), {list, Blank(16, 16)}));
    ASSERT_TRUE(WriteSet(data->Linux("gd/ExtraMovie.4ag"), {list, Blank(16, 16)}));

    // The music room.
    RgbaImage room = Blank(1024, 1024);
    Box(&room, 0, 0, 1024, 576, kBgmBackground);
    for (DWORD l = 0; l < 3; ++l)
        Box(&room, 1 + 252 * static_cast<LONG>(l), 578, 250, 36, TrackFrameColour(l));
    RgbaImage titles = Blank(512, 512);
    // Ten titles to a column: k = 13 lands in the second column at (251, 109).
    for (LONG k = 0; k < 20; ++k)
        Box(&titles, 1 + 250 * (k / 10), 1 + 36 * (k % 10), 248, 34, kBgmTitle);
    ASSERT_TRUE(WriteSet(data->Linux("gd/ExtraBGM.4ag"), {room, titles}));

    // Backgrounds 1-4.
    RgbaImage b1 = Blank(1024, 576), b2 = Blank(1024, 576), b4 = Blank(1024, 576),
              pair = Blank(1024, 1024);
    Box(&b1, 0, 0, 1024, 576, BackgroundColour(1));
    Box(&b2, 0, 0, 1024, 576, BackgroundColour(2));
    Box(&b4, 0, 0, 1024, 576, BackgroundColour(4));
    // These RECTs hold x, y, width and height, not edges: right and bottom are passed to Box as
    // sizes.
    for (const auto& r : {RECT{1, 1, 400, 600}, RECT{1, 603, 400, 420}, RECT{805, 1, 200, 180},
                          RECT{805, 183, 200, 180}})
        Box(&pair, r.left, r.top, r.right, r.bottom, kPairTop);
    for (const auto& r : {RECT{403, 1, 400, 600}, RECT{403, 603, 400, 420},
                          RECT{805, 365, 200, 180}, RECT{805, 547, 200, 180}})
        Box(&pair, r.left, r.top, r.right, r.bottom, kPairBottom);
    // The pair must stay third, since the position in the set matches the background's number.
    ASSERT_TRUE(WriteSet(data->Linux("bg0000.4ag"), {b1, b2, pair, b4}));

    // BGM 1-24 (half a second each, looping) and voices 1-4.
    std::vector<kqtools::SoundPackMember> bgm;
    // Each number gets its own tone value, from 220 for the first to 680 for the last, in steps of
    // 20. The voices below use 650 to 800 in steps of 50, which match none of these.
    for (int n = 1; n <= 24; ++n)
        bgm.push_back(sound_test::ToneMember(kRate / 2, kRate, 2, 200.0 + 20 * n));
    WritePack(data->Linux("BM0000.bin"), bgm);
    std::vector<kqtools::SoundPackMember> voices;
    for (int n = 1; n <= 4; ++n)
        voices.push_back(sound_test::ToneMember(kRate, kRate, 2, 600.0 + 50 * n));
    WritePack(data->Linux("BV0000"), voices);
}

void ExtrasTest::TearDownTestSuite() {
    delete data;
    data = nullptr;
    DialogTest::TearDownTestSuite();
}

void ExtrasTest::SetUp() {
    DialogTest::SetUp();
    // The assignments are made once per process because g_Input outlives each test; without the
    // flag every SetUp would add them again.
    static bool assigned = false;
    if (!assigned) {
        g_Input.AddAssignment(0x20000, 1, kNextGroupButton);
        g_Input.AddAssignment(0x40000, 1, kPrevGroupButton);
        assigned = true;
    }
    SetDataFolder(data->Win().c_str());
    SetSoundDiscFolder(data->Win().c_str());
    g_sounds.clear();
    // The result is thrown away: this drops a request left from before, which the first Frame
    // would otherwise record as its own.
    TakeSystemSeRequest();
    wheel = 0;
    // The main window's wheel, as the device start hands it to the UI control.
    g_UiControlHook.SetWheelSource(&FixtureWheel, [] { return DWORD{3}; });
    // Script input reads the same g_Input and wheel as the UI control, so one Frame drives both
    // alike.
    SetScriptInputSource(ScriptInputSource{[] { return g_Input.GetHold(); },
                                           [] { return g_Input.GetPush(); },
                                           [] { return static_cast<int>(ExtrasTest::wheel); }});
    // Static, so the entries outlive SetUp; TearDown takes the table away again.
    static CharacterEntry characters[3] = {
        {"a", 1, 1, 1, 0, 0}, {"b", 1, 1, 1, 0, 0}, {"c", 1, 1, 1, 0, 0}};
    SetCharacterTable(characters, 3);
    const DWORD percent[7] = {100, 100, 100, 100, 100, 100, 100};
    SetSettingsConfigDefaults(0x3F, percent, 1000);
    ASSERT_EQ(GetGameSystemInf()->AllocCharacterArrays(), S_OK);
    GetGameSystemInf()->ResetToDefaults(0, 0);
    GetGameSystemInf()->SetInterfaceAnimation(true);
    GetGlobalSaveData()->Reset();
    platform::dsound::SetBackendChoice(platform::dsound::Backend::Auto);
    ASSERT_TRUE(StartSoundDevice(sound_test::FakeWindow()));
    ASSERT_EQ(g_SndManager.Initialize(&controller, true), S_OK);
    ASSERT_TRUE(AdvSound::RegisterSoundKinds(&g_SndManager));
    ASSERT_TRUE(AdvSound::RegisterSoundBanks(&g_SndManager));
    ASSERT_EQ(InitVoiceDucking(), S_OK);
    ASSERT_EQ(g_SoundStack.Initialize(&g_SndManager), S_OK);
    ASSERT_TRUE(SUCCEEDED(InitTransManager()));
    ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
    const std::vector<BYTE> info = kqtools::BuildCgInfo(GalleryInfo());
    ASSERT_EQ(LoadCgInfoFromMemory(info.data(), static_cast<DWORD>(info.size())), S_OK);
}

// Undoes SetUp. The tasks go first, while the worker, the sound manager and the CG information
// they may use still exist; the sound device stops after the stack and the manager are emptied.
void ExtrasTest::TearDown() {
    controller.ReleaseAll();
    g_ThreadWorker.Stop();
    TermTransManager();
    ReleaseCgInfo();
    g_SoundStack.Clear();
    g_SndManager.Reset();
    // The manager was given this fixture's controller, so it is initialized again with null before
    // the fixture goes away.
    g_SndManager.Initialize(nullptr, false);
    StopSoundDevice();
    GetGameSystemInf()->ReleaseCharacterArrays();
    SetCharacterTable(nullptr, 0);
    GetGlobalSaveData()->Reset();
    TakeSystemSeRequest();
    g_UiControlHook.SetWheelSource(nullptr, nullptr);
    SetScriptInputSource(ScriptInputSource{});
    SetSoundDiscFolder("");
    g_MouseMode = 0;
    DialogTest::TearDown();
}

// The two extra buttons and the pointer mode are set before the base frame so that it runs with
// them.
void ExtrasTest::Frame(DWORD held, DWORD dt) {
    pad.held[kNextGroupButton] = (held & 0x20000) != 0;
    pad.held[kPrevGroupButton] = (held & 0x40000) != 0;
    g_MouseMode = pointerMode_ ? 1 : 0;
    DialogTest::Frame(held, dt);
    // Notches last for one frame; a test that wants more scrolling must call SetWheel again.
    wheel = 0;
    // What the frame's end plays: the sound the screen requested in this frame.
    if (const LONG se = TakeSystemSeRequest(); se >= 0) g_sounds.push_back(se);
}

// Swapping with an empty vector hands over the list and clears it, so each sound is returned once.
std::vector<LONG> ExtrasTest::TakeSounds() {
    std::vector<LONG> out;
    out.swap(g_sounds);
    return out;
}

// The mask drops the alpha byte, so the result compares directly with the 0xRRGGBB colours.
DWORD ExtrasTest::At(const kqtest::Image& img, int x, int y) const {
    return img.at(static_cast<UINT>(x), static_cast<UINT>(y)) & 0xFFFFFF;
}

}  // namespace extratest
