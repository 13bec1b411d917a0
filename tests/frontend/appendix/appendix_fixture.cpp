/*
 * Builds a data folder of flat-coloured sheets for the appendix screens and runs those screens one
 * frame at a time. Painting and checking call the same colour functions, so the colour of a drawn
 * pixel tells a test which cell it came from. The folder is written once per suite; before each
 * test SetUp points the program at it and starts recording sounds. The sound log and the draw
 * callback are file-wide because the functions that use them are plain ones without a fixture
 * pointer, so SetUp and TearDown must reset them between tests.
 */
#include "appendix_fixture.h"

#include "core/input.h"
#include "core/task_utility.h"
#include "data/file_utils.h"
#include "graphics/graphics.h"
#include "image/gaf4_format.h"

namespace apxtest {

// Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite and null outside
// that span.
texttest::Folder* AppendixTest::data = nullptr;

namespace {

std::vector<LONG> g_sounds;

void RecordSound(LONG index) {
    g_sounds.push_back(index);
}

void (*g_drawFn)(void*) = nullptr;
void* g_drawContext = nullptr;

// The result is set first, so the early return also reports TASK_DONE. EndScene is reached only
// after a BeginScene that succeeded, which keeps the two paired.
TaskResult* FixtureDraw(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    if (g_drawFn == nullptr || FAILED(g_Graphics.BeginScene())) return out;
    g_drawFn(g_drawContext);
    g_Graphics.EndScene();
    return out;
}

}  // namespace

// The tab steps the red byte and the state the blue one, so neither can be mistaken for the other:
// tab 1 in state 2 is 0x6000C0.
DWORD TabColour(DWORD tab, DWORD state) {
    return 0x400000u + 0x200000u * tab + 0x000040u * (state + 1);
}

DWORD FrameColour(DWORD state) {
    return 0x30A030u + 0x200000u * state;
}

// Green can carry into red, but red steps by 0x30 per image, so the colours stay distinct: image
// 2, cell 15 is 0x6104A0.
DWORD ThumbColour(DWORD image, DWORD i) {
    return 0x0050A0u + 0x300000u * image + 0x000C00u * i;
}

// Page 2, plate 13 gives 0x90A8A0; fourteen plates fit in the green byte without a carry.
DWORD PlateColour(DWORD page, DWORD i) {
    return 0x1040A0u + 0x400000u * page + 0x000800u * i;
}

// Button 4 in state 3 gives 0xC020C0, the highest colour in use, with no byte overflowing.
DWORD PanelCellColour(DWORD button, DWORD state) {
    return 0x602000u + 0x180000u * button + 0x000030u * (state + 1);
}

// The halves differ only in blue, 0x10 above and 0x90 below: picture 11 is 0x944010 and 0x944090.
DWORD PictureColour(DWORD n, bool lower) {
    return 0x104010u + 0x0C0000u * n + (lower ? 0x000080u : 0u);
}

DWORD RmFrameColour(DWORD state) {
    return 0x50B050u + 0x300000u * state;
}

DWORD RmThumbColour(DWORD i) {
    return 0x3060C0u + 0x200000u * i;
}

// Adding 1 to table and state keeps every cell away from the black background; table 3 in state 3
// is 0x80C040.
DWORD CellColour(DWORD table, DWORD state) {
    return 0x200000u * (table + 1) + 0x003000u * (state + 1) + 0x40u;
}

// Cells are painted in list order over the background, so a later one covers an earlier one where
// they overlap. Every pixel comes out opaque; clear areas have to be cut afterwards.
kqtools::RgbaImage PaintCells(UINT w, UINT h, DWORD background,
                              const std::vector<ColourCell>& cells) {
    kqtools::RgbaImage img{w, h, std::vector<BYTE>(static_cast<size_t>(w) * h * 4)};
    auto paint = [&img](LONG x0, LONG y0, LONG cw, LONG ch, DWORD rgb) {
        for (LONG y = y0; y < y0 + ch; ++y)
            for (LONG x = x0; x < x0 + cw; ++x) {
                // Parts of a cell outside the image are skipped, so a cell may hang over the edge
                // without writing past the buffer.
                if (x < 0 || y < 0 || x >= static_cast<LONG>(img.width) ||
                    y >= static_cast<LONG>(img.height))
                    continue;
                BYTE* p =
                    &img.rgba[(static_cast<size_t>(y) * img.width + static_cast<size_t>(x)) * 4];
                // The bytes go in as R, G, B, A: 0x182030 becomes 18 20 30 FF.
                p[0] = static_cast<BYTE>(rgb >> 16), p[1] = static_cast<BYTE>(rgb >> 8);
                p[2] = static_cast<BYTE>(rgb), p[3] = 255;
            }
    };
    paint(0, 0, static_cast<LONG>(w), static_cast<LONG>(h), background);
    for (const ColourCell& c : cells) paint(c.x, c.y, c.w, c.h, c.rgb);
    return img;
}

// Each image becomes a single PNG chunk, and its place in the vector is its image number in the
// file.
bool WriteImages(const std::string& linuxPath, const std::vector<kqtools::RgbaImage>& images) {
    kqtools::Gaf4File set;
    for (const kqtools::RgbaImage& img : images) {
        kqtools::Gaf4Image image;
        image.chunks = {kqtools::PictChunk(kqtools::EncodePng(img, 6), kGaf4CodecPng)};
        set.images.push_back(image);
    }
    std::string error;
    return kqtools::WriteGaf4(linuxPath, set, &error);
}

void AppendixTest::SetUpTestSuite() {
    DialogTest::SetUpTestSuite();
    data = new texttest::Folder;
    std::filesystem::create_directories(data->Linux("gd"));
    // The common image: every cell of the four tables in its own colour.
    std::vector<ColourCell> cells;
    // The cells come from the program's own tables, so the painted sheet follows them when they
    // change. The order here must match the table numbers of CellColour.
    const ApxSpritePart* tables[4] = {kApxBackCells, ApxScreenButtonCells(0),
                                      ApxScreenButtonCells(1), ApxScreenButtonCells(2)};
    for (DWORD t = 0; t < 4; ++t)
        for (DWORD s = 0; s < 4; ++s) {
            const ApxSpritePart& c = tables[t][s];
            cells.push_back({c.srcX, c.srcY, c.width, c.height, CellColour(t, s)});
        }
    ASSERT_TRUE(
        WriteImages(data->Linux("gd/ApxCommon.4ag"), {PaintCells(512, 256, 0x000000, cells)}));

    // The gallery's image 0 (the adventure layout): background, three tabs, frames, "new" mark;
    // images 1 and 2 plain. Thumbnail images 0..2: sixteen cells at the adventure sources.
    std::vector<ColourCell> gallery = {{0, 0, 800, 600, kGalleryBackground}};
    // Tabs go across and states down: tab 2 in state 1 lies at (442, 676).
    for (DWORD k = 0; k < 3; ++k)
        for (DWORD s = 0; s < 3; ++s)
            gallery.push_back({static_cast<LONG>(221 * k), static_cast<LONG>(601 + 75 * s), 221, 75,
                               TabColour(k, s)});
    // Listed by state, not by place on the sheet: the normal frame is the lowest of the three.
    const RECT frames[3] = {{801, 301, 930, 401}, {801, 101, 930, 201}, {801, 201, 930, 301}};
    for (DWORD s = 0; s < 3; ++s) {
        const RECT& f = frames[s];
        // A frame: a border of 3 pixels, clear inside.
        gallery.push_back({f.left, f.top, f.right - f.left, 3, FrameColour(s)});
        gallery.push_back({f.left, f.bottom - 3, f.right - f.left, 3, FrameColour(s)});
        gallery.push_back({f.left, f.top, 3, f.bottom - f.top, FrameColour(s)});
        gallery.push_back({f.right - 3, f.top, 3, f.bottom - f.top, FrameColour(s)});
    }
    gallery.push_back({743, 607, 47, 21, kNewMarkColour});
    kqtools::RgbaImage galleryImage = PaintCells(1024, 1024, 0, gallery);
    // PaintCells makes everything opaque, so the inside is cut out here by zeroing only the alpha
    // byte. Of a 129 x 100 frame, 123 x 94 pixels become clear.
    for (DWORD s = 0; s < 3; ++s) {  // frames are clear inside
        const RECT& f = frames[s];
        for (LONG y = f.top + 3; y < f.bottom - 3; ++y)
            for (LONG x = f.left + 3; x < f.right - 3; ++x)
                galleryImage
                    .rgba[(static_cast<size_t>(y) * 1024 + static_cast<size_t>(x)) * 4 + 3] = 0;
    }
    // Image 1: the viewer's panel, its button cells (column by button, row by state), the dots
    // and the current-variation mark.
    std::vector<ColourCell> panel = {{3, 4, 248, 73, kViewerPanelColour}};
    // Each entry is x, width and height of one button's column, and the height is also the step
    // between states: button 1 in state 2 lies at (104, 117).
    const LONG panelColumns[4][3] = {{3, 59, 22}, {104, 19, 19}, {85, 19, 19}, {66, 19, 19}};
    for (DWORD b = 0; b < 4; ++b)
        for (DWORD st = 0; st < 4; ++st)
            panel.push_back({panelColumns[b][0], 79 + panelColumns[b][2] * static_cast<LONG>(st),
                             panelColumns[b][1], panelColumns[b][2], PanelCellColour(b, st)});
    // State 2 would land at 79 + 14 * 2 = 107, where the mark goes. A test of that dot state has
    // to expect kViewerMarkColour, not PanelCellColour(4, 2).
    for (DWORD st = 0; st < 4; ++st)
        if (st != 2)
            panel.push_back({124, 79 + 14 * static_cast<LONG>(st), 13, 14, PanelCellColour(4, st)});
    panel.push_back({124, 107, 13, 14, kViewerMarkColour});  // dot state 2 shares the mark
    ASSERT_TRUE(WriteImages(data->Linux("gd/ApxCg.4ag"),
                            {galleryImage, PaintCells(256, 256, 0x404040, panel),
                             PaintCells(1024, 1024, 0x404040, {})}));

    // Background pictures 0..11 (the CG numbers): an upper and a lower half of their own.
    std::vector<kqtools::RgbaImage> pictures;
    for (DWORD n = 0; n < 12; ++n)
        pictures.push_back(PaintCells(1024, 576, PictureColour(n, false),
                                      {{0, 288, 1024, 288, PictureColour(n, true)}}));
    ASSERT_TRUE(WriteImages(data->Linux("bg0000.4ag"), pictures));
    std::vector<kqtools::RgbaImage> thumbImages;
    for (DWORD n = 0; n < 3; ++n) {
        std::vector<ColourCell> thumbCells;
        // Two columns, with a step one pixel larger than the cell, so neighbours never touch: cell
        // 5 is at (125, 187).
        for (DWORD i = 0; i < 16; ++i)
            thumbCells.push_back({1 + 124 * static_cast<LONG>(i % 2),
                                  1 + 93 * static_cast<LONG>(i / 2), 123, 92, ThumbColour(n, i)});
        thumbImages.push_back(PaintCells(1024, 1024, 0, thumbCells));
    }
    ASSERT_TRUE(WriteImages(data->Linux("gd/ApxCgThumb.4ag"), thumbImages));

    // The recollection's images 0 (adventure) and 1 (quiz): background, frames (a border of 3
    // pixels, clear inside), the "new" mark and the thumbnails at both titles' sources.
    {
        std::vector<ColourCell> rm = {{0, 0, 800, 600, kRmBackgroundColour}};
        // Again in order of state, with the normal frame rightmost on the sheet.
        const RECT rmFrames[3] = {{550, 602, 733, 742}, {184, 602, 367, 742}, {367, 602, 550, 742}};
        for (DWORD st = 0; st < 3; ++st) {
            const RECT& f = rmFrames[st];
            rm.push_back({f.left, f.top, f.right - f.left, 3, RmFrameColour(st)});
            rm.push_back({f.left, f.bottom - 3, f.right - f.left, 3, RmFrameColour(st)});
            rm.push_back({f.left, f.top, 3, f.bottom - f.top, RmFrameColour(st)});
            rm.push_back({f.right - 3, f.top, 3, f.bottom - f.top, RmFrameColour(st)});
        }
        rm.push_back({743, 607, 47, 21, kRmNewMarkColour});
        // In scene order, which is not the order on the sheet: scene 2 lies to the right of scene
        // 3.
        const POINT rmThumbs[6] = {{1, 742},   {177, 742}, {529, 742},
                                   {353, 742}, {1, 874},   {177, 874}};
        for (DWORD i = 0; i < 6; ++i)
            rm.push_back({rmThumbs[i].x, rmThumbs[i].y, 176, 132, RmThumbColour(i)});
        kqtools::RgbaImage rmImage = PaintCells(1024, 1024, 0, rm);
        for (DWORD st = 0; st < 3; ++st) {
            const RECT& f = rmFrames[st];
            for (LONG y = f.top + 3; y < f.bottom - 3; ++y)
                for (LONG x = f.left + 3; x < f.right - 3; ++x)
                    rmImage.rgba[(static_cast<size_t>(y) * 1024 + static_cast<size_t>(x)) * 4 + 3] =
                        0;
        }
        // Both images are the same picture, so colours alone cannot tell a test which of the two
        // was drawn.
        ASSERT_TRUE(WriteImages(data->Linux("gd/ApxRm.4ag"), {rmImage, rmImage}));
    }

    // The music room: the sheet, and per page its title plates (written at y 700 of the sheet).
    ASSERT_TRUE(WriteImages(data->Linux("gd/ApxBgm.4ag"),
                            {PaintCells(1024, 1024, 0,
                                        {{1, 1, 800, 600, kBgmBackground},
                                         {1, 603, 350, 40, kBgmFrame},
                                         {353, 603, 348, 38, kBgmFocusedPlate},
                                         {703, 603, 39, 59, kBgmPlayingMark}})}));
    std::vector<kqtools::RgbaImage> plates;
    for (DWORD p = 0; p < 3; ++p) {
        std::vector<ColourCell> cells;
        // Seven rows of two: plate 13 starts at (351, 241) and ends at y 279, just inside the 280
        // rows.
        for (DWORD i = 0; i < 14; ++i)
            cells.push_back({1 + 350 * static_cast<LONG>(i % 2), 1 + 40 * static_cast<LONG>(i / 2),
                             348, 38, PlateColour(p, i)});
        plates.push_back(PaintCells(704, 280, 0, cells));
    }
    ASSERT_TRUE(WriteImages(data->Linux("gd/ApxBgmTitle.4ag"), plates));
}

void AppendixTest::TearDownTestSuite() {
    delete data;
    data = nullptr;
    DialogTest::TearDownTestSuite();
}

// Pad buttons bound to the logical bits 0x400 and 0x800 in SetUp; Frame presses them by the same
// numbers.
constexpr BYTE kSwitchLeftButton = 20;
constexpr BYTE kSwitchRightButton = 21;

void AppendixTest::SetUp() {
    DialogTest::SetUp();
    // g_Input outlives the single test, so the two assignments are added once per process and not
    // again for each test.
    static bool assigned = false;
    if (!assigned) {
        g_Input.AddAssignment(0x400, 1, kSwitchLeftButton);
        g_Input.AddAssignment(0x800, 1, kSwitchRightButton);
        assigned = true;
    }
    SetDataFolder(data->Win().c_str());
    g_sounds.clear();
    SetAppendixSoundHook(RecordSound);
}

void AppendixTest::TearDown() {
    // Without the hook no sound reaches the log, and with a null callback a draw task that still
    // runs draws nothing.
    SetAppendixSoundHook(nullptr);
    g_drawFn = nullptr;
    g_drawContext = nullptr;
    DialogTest::TearDown();
}

// The pad is set before the base frame runs, so the buttons count in this very frame. Both are
// rewritten on every call: a bit left out of held releases its button.
void AppendixTest::Frame(DWORD held, DWORD dt) {
    pad.held[kSwitchLeftButton] = (held & 0x400) != 0;
    pad.held[kSwitchRightButton] = (held & 0x800) != 0;
    DialogTest::Frame(held, dt);
}

std::vector<LONG> AppendixTest::TakeSounds() {
    std::vector<LONG> out;
    out.swap(g_sounds);
    return out;
}

// The context is kept as a bare pointer and must stay valid while frames are run. There is one
// callback for the whole file, so a second call also changes what an earlier draw task runs.
void AppendixTest::DrawEachFrame(void (*fn)(void*), void* context) {
    g_drawFn = fn;
    g_drawContext = context;
    CTaskInfo* task = CreateTask(SOURCE_POS, nullptr, "draw");
    ASSERT_NE(task, nullptr);
    task->SetStep(IdleStep, nullptr);
    task->SetDrawStep(FixtureDraw, nullptr);
    task->SetReleaseProc(IdleRelease);
    ShowTask(task);
    LinkTask(nullptr, task, 1);
}

}  // namespace apxtest
