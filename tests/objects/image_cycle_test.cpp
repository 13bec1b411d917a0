// Objects with bank pictures loaded on the worker thread: a new image while a load is pending,
// the restore that waits and takes the recorded slot, and the draw variants (blends the drawers
// refuse, edge trims, the alternative drawers).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/path_utils.h"
#include "core/report.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "core/worker_thread.h"
#include "formats/gaf4_writer.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics_test_support.h"
#include "graphics/pixel_shaders.h"
#include "graphics/task_graphics.h"
#include "graphics/task_graphics_test.h"
#include "image/gaf4_format.h"
#include "objects/object_manager.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/thread.h"
#include "support/test_folder.h"
#include "support/test_folders.h"

using namespace AdvObject;
using namespace gfxtest;

namespace {

// Writes small picture banks into a temporary data folder and takes scene objects through loading,
// cancelling, restoring and drawing. An object's Update queues a job for the worker thread, and
// CheckImageLoad(true) sees the load through, after which the picture can be read from the
// object's texture. The worker, the data folder and the graphics are shared by the whole program,
// so the BankObjects fixture sets them up for each test and puts them back afterwards. Pausing the
// worker is how a test keeps a load pending.
kqtools::RgbaImage Flat(UINT w, UINT h, DWORD rgb) {
    kqtools::RgbaImage img{w, h, {}};
    for (UINT i = 0; i < w * h; ++i)
        img.rgba.insert(img.rgba.end(), {BYTE(rgb >> 16), BYTE(rgb >> 8), BYTE(rgb), 255});
    return img;
}

// Reads the whole texture back for one pixel. The result has alpha on top, so a Flat colour of
// 0xC03020 comes back as 0xFFC03020.
DWORD PixelOf(CSTexture* t, UINT x, UINT y) {
    const Image img = ReadTexture(t->GetD3DTexture());
    return img.at(x, y);
}

class BankObjects : public TaskGraphicsTest {
protected:
    void SetUp() override {
        TaskGraphicsTest::SetUp();
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
        // Kept so that TearDown can restore the folder, whichever one a test sets in between.
        savedFolder_ = GetDataFolder();
        SetDataFolder((platform::ToProgramPath(folder_.path()) + "\\").c_str());
        // Background file 0: images 0 and 1 in two colours; stand-up file 0: one image.
        kqtools::Gaf4File bg;
        // Image numbers select from these banks: 1 * kImageKindStep + n is image n of bg0000.4ag,
        // and 2 * kImageKindStep + n is image n of bu0000.4ag. The sizes and colours all differ,
        // so a test can tell which picture it got.
        bg.images.resize(2);
        bg.images[0].chunks = {
            kqtools::PictChunk(kqtools::EncodePng(Flat(200, 100, 0x20A040), 2), kGaf4CodecPng)};
        bg.images[1].chunks = {
            kqtools::PictChunk(kqtools::EncodePng(Flat(300, 120, 0xC03020), 2), kGaf4CodecPng)};
        ASSERT_TRUE(kqtools::WriteGaf4(folder_ / "bg0000.4ag", bg, nullptr));
        kqtools::Gaf4File bu;
        bu.images.resize(1);
        bu.images[0].chunks = {
            kqtools::PictChunk(kqtools::EncodePng(Flat(100, 700, 0x3040D0), 2), kGaf4CodecPng)};
        ASSERT_TRUE(kqtools::WriteGaf4(folder_ / "bu0000.4ag", bu, nullptr));

        ASSERT_EQ(manager_.Initialize(1024, 576, &controller_, &g_Graphics, 10), S_OK);
        ASSERT_EQ(buffer_.Create(&g_Graphics, 512, 2, 2), S_OK);
        ASSERT_TRUE(manager_.SetImageBuffer(&buffer_));
    }
    // The manager lets go of the buffer before the buffer is released, and the worker stops only
    // after the objects and tasks that may still have a job with it are gone.
    void TearDown() override {
        manager_.SetImageBuffer(nullptr);
        manager_.Terminate();
        buffer_.Release();
        ReleaseTasks();
        g_ThreadWorker.Stop();
        SetDataFolder(savedFolder_.c_str());
        TaskGraphicsTest::TearDown();
    }

    TestFolder folder_;
    std::string savedFolder_;
    CManager manager_;
    CImageBuffer buffer_;
};

}  // namespace

TEST_F(BankObjects, NewImageDuringALoadCancelsIt) {
    CObject* o = manager_.CreateObject(0x10001, 0, 0, "bg");
    ASSERT_NE(o, nullptr);
    o->SetImage(1 * kImageKindStep + 0, false);
    // The worker takes no job while paused, so the load stays pending.
    g_ThreadWorker.Pause();
    // 1 means that a load is under way; the job number is then something other than 0xFFFFFFFF,
    // the value for no job.
    ASSERT_EQ(o->Update(0), 1);
    const DWORD first = o->GetLoadJob();
    ASSERT_NE(first, 0xFFFFFFFFu);
    ReportCollector reports;
    o->SetImage(1 * kImageKindStep + 1, false);
    EXPECT_EQ(o->GetLoadJob(), 0xFFFFFFFFu);
    EXPECT_TRUE(reports.Contains("cancel"));
    // Cancelling leaves the worker running, so the test has to pause it again before the next
    // Update.
    EXPECT_FALSE(g_ThreadWorker.IsPaused());
    DWORD state = 0;
    EXPECT_NE(g_ThreadWorker.PollJob(first, &state, nullptr), 0u) << "the job is gone";

    g_ThreadWorker.Pause();
    ASSERT_EQ(o->Update(0), 1);
    ASSERT_NE(o->GetLoadJob(), 0xFFFFFFFFu) << "the next update starts the new load";
    // A paused worker takes no job, so it must run again before the load can be waited for.
    g_ThreadWorker.Resume();
    ASSERT_EQ(o->CheckImageLoad(true), S_OK);
    SIZE size{};
    CSTexture* t = o->GetTexture(&size);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(size.cx, 300);
    // The object took its width from the loaded picture; the test never set a size.
    EXPECT_EQ(o->State().width, 300);
    EXPECT_EQ(PixelOf(t, 5, 5), 0xFFC03020u);
    EXPECT_NE(o->State().slot, 0xFFFF);

    // Kinds that are not built, and numbers past the last kind, fail the update.
    o->SetImage(3 * kImageKindStep, false);
    EXPECT_EQ(o->Update(0), E_NOTIMPL);
    o->SetImage(7 * kImageKindStep, false);
    EXPECT_EQ(o->Update(0), E_INVALIDARG);
}

TEST_F(BankObjects, RestoreWaitsAndTakesTheRecordedSlot) {
    CObject* stand = manager_.CreateObject(0x20001, 0, 0x10, "bustup");
    ASSERT_NE(stand, nullptr);
    // As read from save data: the picture and where its slot was.
    stand->State().image = 2 * kImageKindStep + 0;
    // Page 1, cell column 1, cell row 0.
    stand->State().slotPos = SlotPosition{1, 1, 0};
    // Restore returns with the picture in place: no Update or CheckImageLoad is needed, and no job
    // is left over.
    ASSERT_EQ(stand->Restore(), S_OK);
    EXPECT_EQ(stand->GetLoadJob(), 0xFFFFFFFFu);
    SIZE size{};
    CSTexture* t = stand->GetTexture(&size);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(size.cy, 700);
    // Row 650 of 700 shows that the tall picture arrived down to its lower end.
    EXPECT_EQ(PixelOf(t, 50, 650), 0xFF3040D0u);
    // The buffer held nothing else, so landing on page 1, column 1 shows that the recorded
    // position was used.
    EXPECT_EQ(stand->State().slotPos.page, 1u);
    EXPECT_EQ(stand->State().slotPos.cellX, 1u);
    EXPECT_EQ(stand->GetStatus() & OBJST_RESTORING, 0u);

    // A second object restored onto the same cells collides.
    CObject* other = manager_.CreateObject(0x20002, 0, 0x10, "bustup2");
    other->State().image = 2 * kImageKindStep + 0;
    other->State().slotPos = SlotPosition{1, 1, 0};
    // A taken position is refused; the object is not quietly given another one.
    EXPECT_EQ(other->Restore(), E_OBJECT_ALREADY_EXISTS);
}

TEST_F(BankObjects, DrawVariants) {
    struct Variant {
        const char* what;
        DWORD blend, drawMode, trim;
        INT width;
        // Expected colour at the picture's first column, an inner pixel and its last column
        // (kAny: not looked at; the split drawers lay out their own pieces of the page).
        DWORD left, inner, right;
    };
    // kNone is the opaque black of a pixel nobody drew. kAny is no possible pixel here, as its
    // alpha is 0, and it is honoured in the right column only.
    const DWORD kRed = 0xFFE04030u, kNone = 0xFF000000u, kAny = 1;
    // Trim flag 0x1000 blanks the first and last column: at width 64 those are 0 and 63, while
    // column 10 stays red. At width 1023 the same flag changes nothing. Blend 12 is accepted by
    // SetBlend, yet all three probes stay black.
    const Variant variants[] = {
        {"plain", 0, 0, 0, 64, kRed, kRed, kRed},
        {"vertical split drawer", 0, 0x4000, 0, 64, kRed, kRed, kAny},
        {"horizontal split drawer", 0, 0x8000, 0, 64, kRed, kRed, kAny},
        {"blend 12 kept but not drawn", 12, 0, 0, 64, kNone, kNone, kNone},
        {"edge columns trimmed", 0, 0, 0x1000, 64, kNone, kRed, kNone},
        {"no trim at width 1023", 0, 0, 0x1000, 1023, kRed, kRed, kRed},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.what);
        CObject* o = manager_.CreateObject(1, 0, 0, "variant");
        ASSERT_NE(o, nullptr);
        o->SetSize(v.width, 32);
        o->SetImage(6 * kImageKindStep, false);
        o->SetPosition(0, 200);
        ASSERT_TRUE(o->SetBlend(v.blend));
        o->SetDrawMode(v.drawMode);
        o->SetEdgeTrimFlags(v.trim);
        // The object needs steps before it has a texture to fill.
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(controller_.Step());
        ASSERT_TRUE(FillSystemTexture(o->GetTexture(nullptr)->GetD3DTexture(),
                                      [](UINT, UINT) { return 0xFFE04030u; }));
        o->MarkDirty(nullptr);
        // This step draws the new pixels into the back buffer that is read next.
        ASSERT_TRUE(controller_.Step());
        const Image shot = ReadBackBuffer();
        // Row 210 lies inside the object, which covers rows 200 to 231.
        EXPECT_EQ(shot.at(0, 210), v.left);
        EXPECT_EQ(shot.at(10, 210), v.inner);
        if (v.right != kAny) {
            EXPECT_EQ(shot.at(static_cast<UINT>(v.width) - 1, 210), v.right);
        }
        // Each variant creates object 1 again, so the old one is deleted and a step is run before
        // the next pass.
        ASSERT_TRUE(manager_.DeleteObject(1));
        ASSERT_TRUE(controller_.Step());
    }
}

TEST_F(BankObjects, DemoStandUpsAsObjects) {
    // Replaces the fixture's folder with the program's own data; TearDown still restores the
    // folder saved in SetUp.
    SetDataFolder((platform::ToProgramPath(kqtest::ProgramFolder() + "/data") + "\\").c_str());
    struct Demo {
        DWORD image;
        LONG width, height;
    };
    const Demo demos[] = {{2 * kImageKindStep + 0, 300, 500}, {2 * kImageKindStep + 1, 320, 560}};
    // The ids run on from here, so the second demo is 0x20002, the one looked up below.
    DWORD id = 0x20001;
    for (const Demo& d : demos) {
        CObject* o = manager_.CreateObject(id++, 0, 0x10, "demo");
        ASSERT_NE(o, nullptr);
        o->SetImage(d.image, false);
        ASSERT_EQ(o->Update(0), 1);
        ASSERT_EQ(o->CheckImageLoad(true), S_OK);
        SIZE size{};
        CSTexture* t = o->GetTexture(&size);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(size.cx, d.width);
        EXPECT_EQ(size.cy, d.height);
    }
    // The outline figure's corner marks: one at the top-left, three at the bottom-right.
    const Image outline =
        ReadTexture(manager_.FindObject(0x20002)->GetTexture(nullptr)->GetD3DTexture());
    // The top-left mark covers row 5 but has ended by row 9. The last probe lies 16 columns from
    // the right edge and 11 rows from the bottom of the 320 x 560 picture.
    EXPECT_EQ(outline.at(8, 5), 0xFFFFFFFFu);
    EXPECT_NE(outline.at(8, 9), 0xFFFFFFFFu);
    EXPECT_EQ(outline.at(304, 549), 0xFFFFFFFFu);
}
