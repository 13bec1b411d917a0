// The image buffer on the headless device, the manager, and objects drawn through the task
// controller's passes: a scene compared with its reference picture, the dirty-rectangle upload,
// and the setters' refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "graphics/graphics_test_support.h"
#include "graphics/gs_copy.h"
#include "graphics/pixel_shaders.h"
#include "graphics/task_graphics.h"
#include "graphics/task_graphics_test.h"
#include "graphics/texture.h"
#include "objects/image_buffer.h"
#include "objects/object_manager.h"
#include "objects/preset_module.h"
#include "platform/kernel/thread.h"

using namespace AdvObject;
using namespace gfxtest;

namespace {

// Writes the temporary motion and counts filter calls; optionally marks a rectangle dirty in
// its update, as a moving filter would.
class ProbeModule final : public CModule {
public:
    DWORD GetParamSize() override { return 0; }
    HRESULT LoadParams(const BYTE**, DWORD*, WORD*) override { return 0; }
    HRESULT SaveParams(BYTE**, DWORD*, WORD*) override { return 0; }
    HRESULT Start() override { return 0; }
    bool Describe(char*, DWORD) override { return true; }
    BYTE GetType() override { return 201; }
    const char* GetName() override { return "probe"; }
    DWORD GetFlags() override { return 0; }
    DWORD GetDirtyRect(RECT*) override { return MODULE_DIRTY_NONE; }
    bool SetParams(const void*, DWORD) override { return true; }
    bool GetParams(void*, DWORD) override { return true; }
    bool Apply(CVTexture*, DWORD, const RECT*, const DirtyInfo* dirty) override {
        ++applies;
        lastWhole = dirty == nullptr;
        if (dirty != nullptr && dirty->rectCount > 0) lastRect = dirty->rects[0];
        return true;
    }
    bool Update(DWORD) override {
        owner->GetTempMotion().opacity = opacity;
        owner->GetTempMotion().offsetX = offsetX;
        if (markRect) {
            owner->MarkDirty(&mark);
            markRect = false;
        }
        return true;
    }
    SHORT opacity = 0;
    INT offsetX = 0;
    bool markRect = false;
    RECT mark{};
    int applies = 0;
    bool lastWhole = false;
    RECT lastRect{};
};

std::uint32_t Gradient(UINT x, UINT y) {
    const std::uint32_t r = x * 255 / 1024, g = y * 255 / 576;
    std::uint32_t c = 0xFF000000u | r << 16 | g << 8 | 0x60;
    // Numbered corners: 1, 2, 3, 4 blocks of white from the top-left clockwise.
    const UINT corner = (x < 64 ? (y < 64 ? 1 : (y >= 512 ? 4 : 0))
                                : (x >= 960 ? (y < 64 ? 2 : (y >= 512 ? 3 : 0)) : 0));
    if (corner != 0 && (x % 64) / 16 < corner && x % 16 < 10 && (y % 64) < 12) c = 0xFFFFFFFFu;
    return c;
}

// A figure outline: a filled ellipse head on a trapezoid body, transparent around.
std::uint32_t Figure(UINT x, UINT y, std::uint32_t colour) {
    const int dx = static_cast<int>(x) - 150, dy = static_cast<int>(y) - 110;
    if (dx * dx + dy * dy < 80 * 80) return 0xFF000000u | colour;
    if (y >= 200 && y < 500) {
        const int half = 60 + static_cast<int>(y - 200) / 4;
        if (std::abs(static_cast<int>(x) - 150) < half) return 0xFF000000u | (colour ^ 0x202020);
    }
    if (x < 4 || y < 4) return 0xFFFFFFFFu;  // a frame line on two edges shows the trims
    return 0;
}

class ObjectScene : public TaskGraphicsTest {
protected:
    void SetUp() override {
        TaskGraphicsTest::SetUp();
        ASSERT_EQ(manager_.Initialize(1024, 576, &controller_, &g_Graphics, 10), S_OK);
    }
    void TearDown() override {
        manager_.SetImageBuffer(nullptr);
        manager_.Terminate();
        buffer_.Release();
        TaskGraphicsTest::TearDown();
    }
    // A blank object of the given size (kind 6), its picture made on the first frame.
    CObject* Blank(DWORD id, DWORD band, DWORD priority, INT w, INT h) {
        CObject* o = manager_.CreateObject(id, priority, band, "blank");
        if (o == nullptr) return nullptr;
        o->SetSize(w, h);
        o->SetImage(6 * kImageKindStep, false);
        return o;
    }
    void Paint(CObject* o, const std::function<std::uint32_t(UINT, UINT)>& fill, bool mark = true) {
        CSTexture* t = o->GetTexture(nullptr);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(FillSystemTexture(t->GetD3DTexture(), fill));
        if (mark) o->MarkDirty(nullptr);
    }

    CManager manager_;
    CImageBuffer buffer_;
};

}  // namespace

TEST_F(GraphicsTest, ImageBufferCreateAndSlotShapes) {
    CImageBuffer buffer;
    EXPECT_EQ(buffer.Create(&g_Graphics, 512, 2, 101), E_INVALIDARG);
    EXPECT_EQ(buffer.Create(&g_Graphics, 512, 11, 2), E_INVALIDARG);
    EXPECT_EQ(buffer.Create(&g_Graphics, 512, 3, 2), E_INVALIDARG);  // refused by the arrangement
    EXPECT_EQ(buffer.Create(nullptr, 512, 2, 2), E_INVALIDARG);
    ASSERT_EQ(buffer.Create(&g_Graphics, 512, 2, 2), S_OK);
    EXPECT_EQ(buffer.GetPageTexture(0)->GetSize(), 1024u);

    struct Shape {
        DWORD w, h;
        HRESULT result;
        LONG width, height;  // of the slot rectangle
    };
    const Shape shapes[] = {
        {600, 300, S_OK, 1024, 1024},    {400, 1024, S_OK, 512, 1024},    {0, 0, S_OK, 512, 1024},
        {1100, 100, E_INVALIDARG, 0, 0}, {512, 1500, E_INVALIDARG, 0, 0},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
        SlotPosition pos{};
        WORD slot = 0xFFFF;
        ASSERT_EQ(buffer.Alloc(s.w, s.h, &pos, &slot), s.result);
        if (s.result != S_OK) continue;
        CVTexture* page = nullptr;
        RECT rc{};
        ASSERT_EQ(buffer.GetSlot(slot, &page, &rc), S_OK);
        EXPECT_EQ(rc.right - rc.left, s.width);
        EXPECT_EQ(rc.bottom - rc.top, s.height);
        EXPECT_EQ(page, buffer.GetPageTexture(pos.page));
        EXPECT_EQ(buffer.Free(slot), S_OK);
    }
    EXPECT_EQ(buffer.Free(65535), S_OK);
    CVTexture* page = nullptr;
    RECT rc{};
    EXPECT_EQ(buffer.GetSlot(3, &page, &rc), E_NOT_FOUND);
}

TEST_F(GraphicsTest, ImageBufferMoveCarriesPositionAndPixels) {
    CImageBuffer buffer;
    ASSERT_EQ(buffer.Create(&g_Graphics, 512, 2, 3), S_OK);
    SlotPosition a{0, 0, 0}, b{1, 1, 0}, c{2, 0, 0}, d{};
    WORD sa = 0, sb = 0, sc = 0, sd = 0;
    ASSERT_EQ(buffer.AllocAt(400, 600, &a, &sa), S_OK);
    ASSERT_EQ(buffer.AllocAt(400, 600, &b, &sb), S_OK);
    ASSERT_EQ(buffer.AllocAt(1000, 600, &c, &sc), S_OK);
    // Mark the moving slot's pixels in page 1's system copy.
    ASSERT_TRUE(FillSystemTexture(
        buffer.GetPageSystemTexture(1)->GetD3DTexture(),
        [](UINT x, UINT y) { return x >= 512 ? 0xFF00FF00u + (y & 0xFF) : 0xFF000000u; }));
    ASSERT_EQ(buffer.Alloc(1000, 600, &d, &sd), S_OK);
    EXPECT_EQ(d.page, 1u);
    EXPECT_EQ(b.page, 0u);
    EXPECT_EQ(b.cellX, 1u);
    EXPECT_EQ(b.cellY, 0u);
    Image page0 = ReadTexture(buffer.GetPageSystemTexture(0)->GetD3DTexture());
    EXPECT_EQ(page0.at(600, 7), 0xFF00FF07u);
    EXPECT_EQ(page0.at(1000, 1000), 0xFF00FF00u + (1000 & 0xFF));
    // The drawn page has the moved cells too, though their owner uploaded nothing.
    EXPECT_EQ(ReadTexture(buffer.GetPageTexture(0)->GetD3DTexture()).at(600, 7), 0xFF00FF07u);

    // The pictures survive a temporary release of the video pages.
    ASSERT_EQ(buffer.RequestTempRelease(), S_OK);
    CTaskGraphicsAdapter adapter(&g_Graphics);
    adapter.UpdateVideoResources();
    ASSERT_EQ(buffer.TempRestore(), S_OK);
    adapter.UpdateVideoResources();
    EXPECT_EQ(ReadTexture(buffer.GetPageTexture(0)->GetD3DTexture()).at(600, 7), 0xFF00FF07u);
}

TEST_F(ObjectScene, ManagerCreateReuseAndRefusals) {
    EXPECT_EQ(CManager::MakeObjectDrawPriority(0x30, 5), 0xF7000005u);
    EXPECT_EQ(CManager::MakeObjectDrawPriority(0x10, 0), 0x4000000u);
    EXPECT_EQ(CManager::MakeObjectDrawPriority(0x20, 3), 0x6000003u);
    EXPECT_EQ(CManager::MakeObjectDrawPriority(0x00, 1), 0x2000001u);

    CObject* o = manager_.CreateObject(0x20001, 4, 0x10 | 0x400 | 0x200 | 0x3, "bustup1");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->State().flags, 0x10u | 0x400u | OBJ_VISIBLE);
    EXPECT_STREQ(o->GetTask()->GetName(), "AdvObject-131073[\"bustup1\"]");
    EXPECT_EQ(o->GetTask()->GetDrawPriority(), 0x4000004u);
    EXPECT_EQ(manager_.CreateObject(0x20001, 5, 0x20, "other"), nullptr);
    CObject* again = manager_.CreateObject(0x20001, 6, 0x220, "other");
    EXPECT_EQ(again, o);
    EXPECT_EQ(o->GetObjectName(), "bustup1");
    EXPECT_EQ(o->State().flags & OBJ_BAND_MASK, 0x20u);
    EXPECT_EQ(o->GetTask()->GetDrawPriority(), 0x6000006u);
    EXPECT_EQ(manager_.GetObjectCount(), 1u);

    EXPECT_FALSE(manager_.DeleteObject(0x999));
    EXPECT_EQ(manager_.GetObjectCount(), 1u);
    CModule* null = manager_.CreateModule(0);
    ASSERT_NE(null, nullptr);
    EXPECT_STREQ(null->GetName(), "null");
    null->Dispose();                                 // back through the creator it recorded
    EXPECT_EQ(manager_.CreateModule(101), nullptr);  // not registered

    // Image-buffer cases.
    CImageBuffer unmade;
    EXPECT_FALSE(manager_.SetImageBuffer(&unmade));
    SlotPosition pos{};
    WORD slot = 0;
    EXPECT_EQ(manager_.AllocImageSlot(10, 10, &pos, &slot), E_NOT_READY);
    EXPECT_EQ(manager_.ReleaseImageSlot(0), E_NOT_READY);
    ASSERT_EQ(buffer_.Create(&g_Graphics, 512, 2, 2), S_OK);
    EXPECT_TRUE(manager_.SetImageBuffer(&buffer_));
    EXPECT_TRUE(manager_.SetImageBuffer(nullptr));

    // A second Initialize fails at the first creator; null graphics only uninitialises.
    EXPECT_EQ(manager_.Initialize(1024, 576, &controller_, &g_Graphics, 10), E_FAIL);
    EXPECT_EQ(manager_.Initialize(0, 576, &controller_, &g_Graphics, 10), E_INVALIDARG);
    EXPECT_EQ(manager_.Initialize(1024, 576, &controller_, nullptr, 10), S_OK);
    EXPECT_FALSE(manager_.IsInitialized());
    EXPECT_EQ(manager_.FindObject(0x20001), o);
    EXPECT_NE(manager_.FindModuleCreator(1), nullptr);
    EXPECT_EQ(manager_.CreateObject(7, 0, 0, nullptr), nullptr);
    EXPECT_TRUE(manager_.SetImageBuffer(nullptr));
    EXPECT_FALSE(manager_.SetImageBuffer(&buffer_));
    EXPECT_TRUE(manager_.DeleteObject(0x20001));
    EXPECT_EQ(manager_.GetObjectCount(), 0u);
}

TEST_F(ObjectScene, SettersAndRefusals) {
    CObject* o = Blank(1, 0, 0, 100, 50);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->SetDrawMode(0xC000), E_INVALIDARG);
    EXPECT_EQ(o->SetDrawMode(0x4001), E_INVALIDARG);
    EXPECT_EQ(o->SetDrawMode(0), S_FALSE);
    EXPECT_EQ(o->SetDrawMode(0x8000), S_OK);
    EXPECT_EQ(o->SetDrawMode(0x8000), S_FALSE);
    o->SetOpacity(-5);
    EXPECT_EQ(o->GetOpacity(), 0);
    o->SetOpacity(300);
    EXPECT_EQ(o->GetOpacity(), 255);
    EXPECT_TRUE(o->SetBlend(20));
    EXPECT_FALSE(o->SetBlend(21));
    EXPECT_EQ(o->State().blend, 20);
    EXPECT_FALSE(o->SetSize(-1, 5));
    EXPECT_EQ(o->State().width, 100);
    EXPECT_FALSE(o->SetPosition(static_cast<const INT*>(nullptr)));

    struct OriginCase {
        DWORD mode;
        INT x, y;
    };
    const OriginCase origins[] = {
        {0x0, 0, 0}, {0x1 | 0x4, 50, 25}, {0x2 | 0x8, 100, 50}, {0x3 | 0xC, 7, 9}};
    const INT custom[2] = {7, 9};
    o->SetOrigin(custom);
    for (const OriginCase& c : origins) {
        o->SetOriginMode(c.mode);
        INT got[2];
        ASSERT_TRUE(o->GetOrigin(got));
        EXPECT_EQ(got[0], c.x) << c.mode;
        EXPECT_EQ(got[1], c.y) << c.mode;
    }
    // Saved or not by image kind and flags.
    o->SetImage(0 * kImageKindStep + 3, false);
    EXPECT_FALSE(o->IsSaved());
    o->SetImage(6 * kImageKindStep, false);
    EXPECT_TRUE(o->IsSaved());
}

TEST_F(ObjectScene, SceneInFourBands) {
    ASSERT_EQ(buffer_.Create(&g_Graphics, 512, 2, 3), S_OK);
    ASSERT_TRUE(manager_.SetImageBuffer(&buffer_));
    CObject* bg = Blank(0x10001, 0x00, 0, 1024, 576);
    CObject* a = Blank(0x20001, 0x10, 2, 300, 500);
    CObject* b = Blank(0x20002, 0x10, 1, 300, 500);
    CObject* filter = Blank(0x30001, 0x20, 0, 400, 300);
    CObject* env = Blank(0x40001, 0x30, 0, 200, 100);
    CObject* none = manager_.CreateObject(0x40002, 1, 0x30, "none");  // no image: never drawn
    ASSERT_TRUE(bg && a && b && filter && env && none);
    // New tasks join the passes on the frame after they are linked.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(controller_.Step());
    Paint(bg, Gradient);
    Paint(a, [](UINT x, UINT y) { return Figure(x, y, 0xD04040); });
    Paint(b, [](UINT x, UINT y) { return Figure(x, y, 0x4060D0); });
    Paint(filter, [](UINT, UINT) { return 0xFF3050A0u; });
    Paint(env, [](UINT x, UINT y) { return (x / 20 + y / 20) % 2 ? 0xFFF0F0F0u : 0xFF202020u; });

    // Stand-up a: centred at the bottom, 80 %, turned 15 degrees, drawn above b (higher priority).
    a->SetOriginMode(0x1 | 0x8);
    a->SetPosition(380, 560);
    a->SetScale(80, 80);
    a->SetRotation(150);
    // Stand-up b: tinted, half transparent through its module's temporary opacity, trimmed
    // at the left and right, clipped to the left half of the screen.
    b->SetPosition(330, 60);
    b->SetColor(0x80FFFF);
    b->SetOpacity(250);
    b->SetEdgeTrim(true, false);
    b->SetClipRect(RECT{0, 0, 512, 576}, true);
    ProbeModule probe;
    probe.opacity = -120;
    ASSERT_TRUE(b->AddModule(1, &probe));
    // The filter plane: added, at 128. (The split drawers of draw modes 0x4000 and 0x8000
    // lay out whole-screen pictures; the draw-variant table covers them.)
    filter->SetPosition(560, 140);
    filter->SetOpacity(128);
    ASSERT_TRUE(filter->SetBlend(1));
    // The environment layer: a chequer at the top right, over everything, its origin at its
    // own right edge.
    env->SetOriginMode(0x2);
    env->SetPosition(1000, 20);

    ReportCollector reports;
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(controller_.Step());
    const Image shot = ReadBackBuffer();
    EXPECT_EQ(CompareWithReference("objects_scene", shot), "");
    // The object without an image was reported on its first frame, and is not every frame.
    EXPECT_FALSE(reports.Contains("object.cpp"));
    b->DetachModule(&probe);
}

TEST_F(ObjectScene, DirtyRectangleIsAllThatIsFilteredAndUploaded) {
    ASSERT_EQ(buffer_.Create(&g_Graphics, 512, 2, 2), S_OK);
    ASSERT_TRUE(manager_.SetImageBuffer(&buffer_));
    CObject* o = Blank(5, 0x10, 0, 256, 256);
    ASSERT_NE(o, nullptr);
    ProbeModule probe;
    ASSERT_TRUE(o->AddModule(1, &probe));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(controller_.Step());
    Paint(o, [](UINT, UINT) { return 0xFF101010u; });
    ASSERT_TRUE(controller_.Step());
    const int before = probe.applies;
    EXPECT_TRUE(probe.lastWhole);
    const DWORD uploads = o->GetUploadCount();

    // A steady frame uploads nothing.
    ASSERT_TRUE(controller_.Step());
    EXPECT_EQ(probe.applies, before);
    EXPECT_EQ(o->GetUploadCount(), uploads);

    // New pixels everywhere, but only a small rectangle reported dirty.
    Paint(
        o, [](UINT, UINT) { return 0xFFF0F0F0u; }, false);
    probe.mark = RECT{16, 32, 48, 40};
    probe.markRect = true;
    ASSERT_TRUE(controller_.Step());
    EXPECT_EQ(probe.applies, before + 1);
    EXPECT_FALSE(probe.lastWhole);
    EXPECT_EQ(probe.lastRect.left, 16);
    EXPECT_EQ(probe.lastRect.bottom, 40);
    EXPECT_EQ(o->GetUploadCount(), uploads + 1);
    const SlotPosition pos = o->State().slotPos;
    const Image page = ReadTexture(buffer_.GetPageTexture(pos.page)->GetD3DTexture());
    const UINT ox = pos.cellX * 512u, oy = pos.cellY * 512u;
    EXPECT_EQ(page.at(ox + 20, oy + 35), 0xFFF0F0F0u);
    EXPECT_EQ(page.at(ox + 60, oy + 35), 0xFF101010u);
    EXPECT_EQ(page.at(ox + 20, oy + 100), 0xFF101010u);
    o->DetachModule(&probe);
}

TEST_F(ObjectScene, PresetSetDeletionMarksThePictureOnce) {
    ASSERT_EQ(buffer_.Create(&g_Graphics, 512, 2, 2), S_OK);
    ASSERT_TRUE(manager_.SetImageBuffer(&buffer_));
    auto* set = new CPresetModuleSet;
    set->State().id = 9;
    ASSERT_EQ(manager_.AddPreset(set), S_OK);
    CObject* o = Blank(5, 0x10, 0, 64, 64);
    CModule* module = manager_.CreateModule(1);
    ASSERT_NE(module, nullptr);
    const DWORD id = 9;
    ASSERT_TRUE(module->SetParams(&id, 4));
    ASSERT_TRUE(o->AddModule(1, module));
    ASSERT_EQ(module->Start(), S_OK);
    char text[64];
    module->Describe(text, sizeof text);
    EXPECT_STREQ(text, "Preset=9(exist)");
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(controller_.Step());
    const DWORD uploads = o->GetUploadCount();
    ASSERT_TRUE(controller_.Step());
    EXPECT_EQ(o->GetUploadCount(), uploads);

    manager_.DestroyAllPresets();
    ASSERT_TRUE(controller_.Step());
    EXPECT_EQ(o->GetUploadCount(), uploads + 1);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(controller_.Step());
    EXPECT_EQ(o->GetUploadCount(), uploads + 1);
    module->Describe(text, sizeof text);
    EXPECT_STREQ(text, "Preset=9(not found)");
}

TEST_F(ObjectScene, TasksEndedElsewhereTakeTheirObjects) {
    ASSERT_EQ(buffer_.Create(&g_Graphics, 512, 2, 2), S_OK);
    ASSERT_TRUE(manager_.SetImageBuffer(&buffer_));
    CObject* stopped = Blank(1, 0x10, 0, 64, 64);
    CObject* kept = Blank(2, 0x10, 0, 64, 64);
    ASSERT_TRUE(stopped && kept);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(controller_.Step());
    const WORD slot = stopped->State().slot;
    ASSERT_NE(slot, 0xFFFF);
    // A motion module stops its owner's task: the controller's release takes the object and
    // hands its slot back.
    ASSERT_TRUE(stopped->StopTask());
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(controller_.Step());
    EXPECT_EQ(manager_.FindObject(1), nullptr);
    EXPECT_EQ(manager_.GetObjectCount(), 1u);
    CVTexture* page = nullptr;
    RECT rc{};
    EXPECT_EQ(buffer_.GetSlot(slot, &page, &rc), E_NOT_FOUND);
    // The controller going first releases the remaining objects through their tasks.
    controller_.ReleaseAll();
    EXPECT_EQ(manager_.GetObjectCount(), 0u);
}
