/*
 * Prepares what the appendix dialog tests run on: a data folder with a generated common image, a
 * recorder for sound indices and a task that calls a test's own drawing function. The folder is
 * made once per suite and handed to SetDataFolder before each test, while the recorder and the
 * draw callback are file-level variables that SetUp and TearDown reset. CellColour and PaintCells
 * give the cells of the four tables different colours, so a test can tell from a drawn pixel which
 * cell it came from.
 */
#include "appendix_fixture.h"

#include "core/task_utility.h"
#include "data/file_utils.h"
#include "graphics/graphics.h"
#include "image/gaf4_format.h"

namespace apxtest {

texttest::Folder* AppendixTest::data = nullptr;

namespace {

std::vector<LONG> g_sounds;

void RecordSound(LONG index) {
    g_sounds.push_back(index);
}

void (*g_drawFn)(void*) = nullptr;
void* g_drawContext = nullptr;

// The callback runs only between a successful BeginScene and its EndScene. With no callback set,
// or when BeginScene fails, the step still reports TASK_DONE.
TaskResult* FixtureDraw(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    if (g_drawFn == nullptr || FAILED(g_Graphics.BeginScene())) return out;
    g_drawFn(g_drawContext);
    g_Graphics.EndScene();
    return out;
}

}  // namespace

// Table 1, state 2 gives 0x400000 + 0x009000 + 0x40 = 0x409040. For the indices 0 to 3 the state
// part stays below one table step, so no two cells share a colour and none is black like the
// background.
DWORD CellColour(DWORD table, DWORD state) {
    return 0x200000u * (table + 1) + 0x003000u * (state + 1) + 0x40u;
}

kqtools::RgbaImage PaintCells(UINT w, UINT h, DWORD background, const std::vector<ColourCell>& cells) {
    kqtools::RgbaImage img{w, h, std::vector<BYTE>(static_cast<size_t>(w) * h * 4)};
    auto paint = [&img](LONG x0, LONG y0, LONG cw, LONG ch, DWORD rgb) {
        for (LONG y = y0; y < y0 + ch; ++y)
            for (LONG x = x0; x < x0 + cw; ++x) {
                // A cell may reach past the image; the part outside is skipped, since writing it
                // would leave the row or the buffer.
                if (x < 0 || y < 0 || x >= static_cast<LONG>(img.width) || y >= static_cast<LONG>(img.height))
                    continue;
                BYTE* p = &img.rgba[(static_cast<size_t>(y) * img.width + static_cast<size_t>(x)) * 4];
                p[0] = static_cast<BYTE>(rgb >> 16), p[1] = static_cast<BYTE>(rgb >> 8);
                p[2] = static_cast<BYTE>(rgb), p[3] = 255;
            }
    };
    paint(0, 0, static_cast<LONG>(w), static_cast<LONG>(h), background);
    for (const ColourCell& c : cells) paint(c.x, c.y, c.w, c.h, c.rgb);
    return img;
}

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
    const ApxSpritePart* tables[4] = {kApxBackCells, ApxScreenButtonCells(0), ApxScreenButtonCells(1),
                                      ApxScreenButtonCells(2)};
    for (DWORD t = 0; t < 4; ++t)
        for (DWORD s = 0; s < 4; ++s) {
            const ApxSpritePart& c = tables[t][s];
            cells.push_back({c.srcX, c.srcY, c.width, c.height, CellColour(t, s)});
        }
    ASSERT_TRUE(WriteImages(data->Linux("gd/ApxCommon.4ag"), {PaintCells(512, 256, 0x000000, cells)}));
}

void AppendixTest::TearDownTestSuite() {
    delete data;
    data = nullptr;
    DialogTest::TearDownTestSuite();
}

void AppendixTest::SetUp() {
    DialogTest::SetUp();
    SetDataFolder(data->Win().c_str());
    g_sounds.clear();
    SetAppendixSoundHook(RecordSound);
}

void AppendixTest::TearDown() {
    SetAppendixSoundHook(nullptr);
    // Cleared before the base class tears down, so a draw step still called from there finds no
    // callback and can't use the context of the finished test.
    g_drawFn = nullptr;
    g_drawContext = nullptr;
    DialogTest::TearDown();
}

std::vector<LONG> AppendixTest::TakeSounds() {
    std::vector<LONG> out;
    // The swap empties the recorder, so the next call returns just the sounds recorded after this
    // one.
    out.swap(g_sounds);
    return out;
}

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
