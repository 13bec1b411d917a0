/*
 * Lets tests run the dialogs on generated data: a font, layouts and images are written to
 * temporary folders once per suite, and each test then gets a fresh device, virtual screen and
 * task controller that load them. A simulated frame advances the clock, feeds the pointer and pad
 * to the input object, and steps the controller between the virtual screen's BeginRender and
 * EndRender. Results are read back as pixels, from the virtual screen or from a real window.
 * Graphics, input and UI control are globals shared between tests, so TearDown detaches the
 * per-test objects from them, releasing tasks before the resources they use.
 */
#include "dialog_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../text/layout_fixture.h"
#include "core/frame_timer.h"
#include "core/path_utils.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "dialogs/dialog_resources.h"
#include "dialogs/message_dialog.h"
#include "dialogs/query_dialog.h"
#include "formats/gaf4_writer.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/test_device.h"
#include "graphics/texture.h"
#include "graphics/vfs.h"
#include "graphics/virtual_screen_picture.h"
#include "image/gaf4_format.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/unknown.h"
#include "platform/user/headless.h"
#include "platform/user/present.h"
#include "support/screenshot.h"
#include "support/surface_pixels.h"
#include "text/font_table.h"
#include "ui/ui_control.h"

namespace dlgtest {

namespace {

// The position in this table is the physical pad button: SetUp assigns bit i to button i, and
// Frame presses button i when bit i is held. For example 0x80 sits at index 7, so Frame(0x80) sets
// pad.held[7]. A bit absent from the table, such as 0x400, presses nothing.
constexpr DWORD kPadBits[] = {0x1,    0x2,    0x4,     0x8,     0x10,     0x20,
                              0x40,   0x80,   0x100,   0x200,   0x1000,   0x2000,
                              0x4000, 0x8000, 0x10000, 0x80000, 0x100000, 0x200000};

// Both folders are owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite,
// and valid for tests only in between.
texttest::Folder* g_fontFolder = nullptr;
std::string g_fontPath;
texttest::Folder* g_dataFolder = nullptr;

// Takes rgb as 0xRRGGBB and stores bytes in R, G, B, A order, so 0x2040C0 becomes 0x20, 0x40,
// 0xC0. The size is widened to size_t before multiplying so that it is not computed in 32 bits.
kqtools::RgbaImage Solid(UINT w, UINT h, DWORD rgb, BYTE alpha) {
    kqtools::RgbaImage img{w, h, std::vector<BYTE>(static_cast<size_t>(w) * h * 4)};
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        img.rgba[i] = static_cast<BYTE>(rgb >> 16);
        img.rgba[i + 1] = static_cast<BYTE>(rgb >> 8);
        img.rgba[i + 2] = static_cast<BYTE>(rgb);
        img.rgba[i + 3] = alpha;
    }
    return img;
}

// Image 0: a grey background block and a white border block; image 1: the four button cells in
// four colours and the check-box cells below them, darker when ticked.
kqtools::Gaf4File TestDialogImages() {
    kqtools::RgbaImage frame = Solid(128, 64, 0x404040, 255);
    // Only the right half is rewritten; x 0 to 63 keeps the opaque grey. The border is 4 pixels
    // thick (x 64 to 67 and 124 to 127, y 0 to 3 and 60 to 63) and the inside gets alpha 0.
    for (UINT y = 0; y < 64; ++y)
        for (UINT x = 64; x < 128; ++x) {
            const bool edge = x < 68 || x >= 124 || y < 4 || y >= 60;
            BYTE* p = &frame.rgba[(static_cast<size_t>(y) * 128 + x) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = edge ? 255 : 0;
        }
    kqtools::RgbaImage parts = Solid(256, 256, 0, 0);
    auto fill = [&parts](UINT x0, UINT y0, UINT w, UINT h, DWORD rgb) {
        for (UINT y = y0; y < y0 + h; ++y)
            for (UINT x = x0; x < x0 + w; ++x) {
                BYTE* p = &parts.rgba[(static_cast<size_t>(y) * 256 + x) * 4];
                p[0] = static_cast<BYTE>(rgb >> 16), p[1] = static_cast<BYTE>(rgb >> 8);
                p[2] = static_cast<BYTE>(rgb), p[3] = 255;
            }
    };
    fill(0, 0, 120, 39, 0x808080);     // disabled
    fill(120, 0, 120, 39, 0x2040C0);   // normal
    fill(0, 39, 120, 39, 0x20C040);    // focused
    fill(120, 39, 120, 39, 0xC04020);  // pressed
    // Eight rows of 15 pixels from y 80, the last covering 185 to 199: four light, then four dark.
    // TestDialogLayout computes checkOffsets with the same 80 + 15 * i, so the two must change
    // together.
    for (UINT i = 0; i < 8; ++i) fill(0, 80 + 15 * i, 223, 15, i < 4 ? 0xE0E0E0 : 0x202020);
    kqtools::Gaf4File set;
    // The order fixes the image indices in the file: the frame blocks are 0, the button and
    // check-box parts 1.
    for (const kqtools::RgbaImage* img : {&frame, &parts}) {
        kqtools::Gaf4Image image;
        image.chunks = {kqtools::PictChunk(kqtools::EncodePng(*img, 6), kGaf4CodecPng)};
        set.images.push_back(image);
    }
    return set;
}

CVTexture* g_scenePicture = nullptr;

// The result is set before anything can fail, so a missing picture or a refused BeginScene just
// leaves the frame without a backdrop. EndScene is reached only after a successful BeginScene.
TaskResult* ScenePictureDraw(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    if (g_scenePicture == nullptr || FAILED(g_Graphics.BeginScene())) return out;
    // Selects the top 576 rows of the 1024 x 1024 picture, drawn at scale 1, so picture and screen
    // coordinates agree.
    const RECT screen{0, 0, 1024, 576};
    DrawSprite(&g_Graphics, nullptr, 0, 0, g_scenePicture, &screen, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
               0xFFFFFF, 255, 0);
    g_Graphics.EndScene();
    return out;
}

}  // namespace

// Reports a held button as digital 0x80 and full analog 255, and a free one as 0 in both. Poll
// succeeds every time, so the pad never looks disconnected.
bool ScriptedPad::Poll(BYTE buttons[64], BYTE analog[64]) {
    for (int i = 0; i < 64; ++i) {
        buttons[i] = held[i] ? 0x80 : 0;
        analog[i] = held[i] ? 255 : 0;
    }
    return true;
}

kqtools::DialogLayoutDesc TestDialogLayout() {
    kqtools::DialogLayoutDesc d;
    d.sideMargin = 20;
    d.textTop = 20;
    d.lineSpace = 0;
    d.textGap = 10;
    d.bottomMargin = 12;
    d.fontHeight = 20;
    d.fontFace = kBoxFace;
    d.appearTime = 200;
    d.closeTime = 100;
    // The origins (0, 0) and (64, 0) are the grey block and the border block that TestDialogImages
    // paints in image 0.
    d.window[0] = kqtools::MakeBlockFrameForm(0, 0, 16, 32);
    d.window[1] = kqtools::MakeBlockFrameForm(64, 0, 16, 32);
    for (LONG i = 0; i < 8; ++i) d.checkOffsets[i] = POINT{0, 80 + 15 * i};
    return d;
}

void DialogTest::SetUpTestSuite() {
    g_fontFolder = new texttest::Folder;
    g_fontFolder->Write("layout.ttf", texttest::MakeLayoutFont());
    g_fontPath = g_fontFolder->Win() + "layout.ttf";
    ASSERT_EQ(AddFontResourceExA(g_fontPath.c_str(), FR_PRIVATE, nullptr), 1);
    // The dialogs' face and the choice list's fixed face 2.
    for (DWORD face : {kBoxFace, DWORD{2}}) {
        SFontEntry entry{face, "KqLayout", "", 1, 0};
        // TearDownTestSuite leaves the font table alone, so a later suite in the same process can
        // find the face already there and must not register it again.
        if (g_FontTable.Find(face) == nullptr) {
            ASSERT_EQ(g_FontTable.Register(&entry, nullptr), S_OK);
        }
    }

    g_dataFolder = new texttest::Folder;
    std::filesystem::create_directories(g_dataFolder->Linux("wnd"));
    std::string error;
    ASSERT_TRUE(kqtools::WriteDialogLayout(g_dataFolder->Linux("wnd/Dialog.rcinfo.cd3"),
                                           TestDialogLayout(), &error))
        << error;
    ASSERT_TRUE(
        kqtools::WriteGaf4(g_dataFolder->Linux("wnd/dialog.4ag"), TestDialogImages(), &error))
        << error;
    // The choice list: frame blocks of 32 x 32, status k at x 32k, layer 1 a row lower.
    kqtools::ChoiceLayoutDesc choice;
    choice.choiceWidth = 300;
    choice.choiceHeight = 40;
    choice.gap = 10;
    choice.textOffsetX = 20;
    choice.textOffsetY = 10;
    for (int layer = 0; layer < 2; ++layer) {
        // The offsets are the same for both layers, with y 0, because the layer's row is already
        // in its frame form's origin, 32 * layer.
        for (LONG s = 0; s < 4; ++s) choice.statusOffsets[layer][s] = POINT{32 * s, 0};
        choice.frames[layer] = kqtools::MakeBlockFrameForm(0, 32 * layer, 8, 16);
    }
    ASSERT_TRUE(kqtools::WriteChoiceLayout(g_dataFolder->Linux("wnd/SelectionWnd.rcinfo.cd3"),
                                           choice, &error))
        << error;
    kqtools::RgbaImage blocks = Solid(128, 64, 0x000000, 0);
    const DWORD looks[4] = {0x2040C0, 0x20C040, 0xC04020, 0x808080};
    for (UINT y = 0; y < 64; ++y)
        for (UINT x = 0; x < 128; ++x) {
            // The upper row is four solid blocks, one colour per status: x 70 falls in block 2 and
            // gets 0xC04020. The lower row is white, and only its 2-pixel borders are painted;
            // skipping the rest leaves it at alpha 0.
            const DWORD rgb = y < 32 ? looks[x / 32] : 0xFFFFFF;
            const bool border = x % 32 < 2 || x % 32 >= 30 || y % 32 < 2 || y % 32 >= 30;
            if (y >= 32 && !border) continue;
            BYTE* p = &blocks.rgba[(static_cast<size_t>(y) * 128 + x) * 4];
            p[0] = static_cast<BYTE>(rgb >> 16), p[1] = static_cast<BYTE>(rgb >> 8);
            p[2] = static_cast<BYTE>(rgb), p[3] = 255;
        }
    kqtools::Gaf4File selection;
    selection.images.resize(1);
    selection.images[0].chunks = {kqtools::PictChunk(kqtools::EncodePng(blocks, 6), kGaf4CodecPng)};
    ASSERT_TRUE(kqtools::WriteGaf4(g_dataFolder->Linux("wnd/SelectionWnd.4ag"), selection, &error))
        << error;
    // The tray: the demo's arrangement over a sheet of solid cells, row f for function f, cell c
    // in column c (four plain, four checked), the frame block at (0, 0) and the background at
    // (32, 0).
    kqtools::TrayLayoutDesc tray;
    const DWORD bits[8] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x80, 0x100, 0x40};
    for (DWORD i = 0; i < 8; ++i) tray.pairs.push_back({i, bits[i]});
    tray.position = POINT{600, 10};
    tray.backgroundInset = POINT{2, 2};
    tray.frame = RECT{0, 0, 8 * 28 + 8, 36};
    tray.hover = RECT{-20, -10, 20, 40};
    tray.frameForm = kqtools::MakeBlockFrameForm(0, 0, 8, 16);
    tray.backgroundForm = kqtools::MakeBlockFrameForm(32, 0, 8, 16);
    for (LONG f = 0; f < 8; ++f) {
        kqtools::TrayFunctionDesc& r = tray.functions[f];
        // The last two numbers are a size, not edges: function 7 starts at x 200 and is 24 wide,
        // ending at 224 inside the 232-wide frame.
        r.item = RECT{4 + 28 * f, 6, 24, 24};
        r.sprite = RECT{0, 0, 24, 24};
        for (LONG c = 0; c < 4; ++c) {
            // These offsets have to match the cell grid painted into the sheet below. Function 2's
            // checked cell 1, for instance, is at (120, 112).
            r.cells[c] = POINT{24 * c, 64 + 24 * f};
            r.checkedCells[c] = POINT{96 + 24 * c, 64 + 24 * f};
        }
        r.hasChecked = true;
    }
    std::filesystem::create_directories(g_dataFolder->Linux("kq7710"));
    ASSERT_TRUE(
        kqtools::WriteTrayLayout(g_dataFolder->Linux("kq7710/TrayWnd.rcinfo.cd3"), tray, &error))
        << error;
    kqtools::RgbaImage traySheet = Solid(256, 256, 0x000000, 0);
    for (UINT y = 0; y < 256; ++y)
        for (UINT x = 0; x < 256; ++x) {
            DWORD rgb = 0;
            BYTE a = 255;
            if (y < 32 && x < 32) {
                if (x % 32 >= 3 && x % 32 < 29 && y >= 3 && y < 29) a = 0;
                rgb = 0xFFFFFF;
            } else if (y < 32 && x < 64) {
                rgb = 0x303060;
            } else if (y >= 64 && y < 64 + 8 * 24 && x < 192) {
                // Every cell gets its own colour, so one sampled pixel tells which cell was drawn:
                // red steps by function, green by cell, and blue is 0xC0 for checked and 0x40 for
                // plain. Pixel (125, 115) gives f = 2 and c = 5, hence 0x4030C0. The largest red,
                // 7 * 0x20 = 0xE0, still fits its byte.
                const UINT f = (y - 64) / 24, c = x / 24;
                rgb = (f * 0x200000) + ((c & 3) * 0x003000) + (c >= 4 ? 0x0000C0 : 0x000040);
            } else {
                a = 0;
            }
            BYTE* p = &traySheet.rgba[(static_cast<size_t>(y) * 256 + x) * 4];
            p[0] = static_cast<BYTE>(rgb >> 16), p[1] = static_cast<BYTE>(rgb >> 8);
            p[2] = static_cast<BYTE>(rgb), p[3] = a;
        }
    kqtools::Gaf4File traySet;
    traySet.images.resize(1);
    traySet.images[0].chunks = {
        kqtools::PictChunk(kqtools::EncodePng(traySheet, 6), kGaf4CodecPng)};
    ASSERT_TRUE(kqtools::WriteGaf4(g_dataFolder->Linux("wnd/SystemTray.4ag"), traySet, &error))
        << error;
    // The menu skin: rows by state in four greys from y 0, the separator at y 100.
    kqtools::RgbaImage skin = Solid(256, 256, 0x000000, 0);
    auto band = [&skin](UINT y0, UINT h, DWORD rgb) {
        for (UINT y = y0; y < y0 + h; ++y)
            for (UINT x = 0; x < 256; ++x) {
                BYTE* p = &skin.rgba[(static_cast<size_t>(y) * 256 + x) * 4];
                p[0] = static_cast<BYTE>(rgb >> 16), p[1] = static_cast<BYTE>(rgb >> 8);
                p[2] = static_cast<BYTE>(rgb), p[3] = 255;
            }
    };
    // Five 20-line rows fill y 0 to 99, the separator takes 100 to 103 and one more band 104 to
    // 111. Everything below stays transparent.
    band(0, 20, 0x3050A0);
    band(20, 20, 0x60A0F0);
    band(40, 20, 0xF0A060);
    band(60, 20, 0x606060);
    band(80, 20, 0x909090);
    band(100, 4, 0xFFFFFF);
    band(104, 8, 0xC0C040);
    const std::vector<BYTE> png = kqtools::EncodePng(skin, 6);
    // The string is built from the iterator range because PNG data contains zero bytes, which
    // would cut short a string made from a char pointer.
    g_dataFolder->Write("wnd/MenuBase.png", std::string(png.begin(), png.end()));
}

void DialogTest::TearDownTestSuite() {
    RemoveFontResourceA(g_fontPath.c_str());
    delete g_fontFolder;
    g_fontFolder = nullptr;
    // Deleting null does nothing, so this also works when SetUpTestSuite stopped at an early
    // assertion before creating the data folder.
    delete g_dataFolder;
    g_dataFolder = nullptr;
}

std::string DialogTest::DataFolder() const {
    return g_dataFolder->Win();
}

void DialogTest::SetUp() {
    // From here time moves only when a test advances it, which makes animation lengths exact. It
    // comes before the frame timer is reset, so the timer's first reading is virtual time.
    platform::ClockUseVirtual(100000);
    SetMainThreadId(GetCurrentThreadId());
    // An exit error recorded by an earlier test would otherwise still be there when this one
    // checks GetTaskExitError.
    ClearTaskExitError();
    // displayWindow is read here, so a display test has to open its window before calling this
    // SetUp. The virtual screen and the sprite buffer below need the device this creates.
    ASSERT_EQ(gfxtest::CreateTestDevice(displayWindow), S_OK);
    g_VFSEnable = 1;
    ASSERT_EQ(g_VFS.Create(g_Graphics.GetDevice(), 1024, 576), S_OK);
    ASSERT_TRUE(CreateSpriteVertexBuffer(&g_Graphics));
    // A 1:1 mapping without offset makes the pointer positions given to MoveTo equal to virtual
    // screen pixels.
    g_ScreenMapping = ScreenMapping{0, 0, 1024, 576, 1.0, 1.0};
    SetDataFolder(DataFolder().c_str());
    // Folder and mode must be set before the layout and image loads below, which are to find the
    // suite's loose files.
    SetResourceLoadMode(RESOURCE_LOOSE_ONLY);
    ASSERT_EQ(LoadQueryDialogLayout(), 1);
    ASSERT_EQ(LoadMessageDialogLayout(), 0);
    ASSERT_EQ(RestoreDialogImages(), S_OK);

    // g_Input outlives the tests and TearDown does not remove assignments, so they are added once
    // per process. The pad is a member of the fixture, so it is attached anew for each test.
    static bool assigned = false;
    for (DWORD i = 0; !assigned && i < std::size(kPadBits); ++i)
        g_Input.AddAssignment(kPadBits[i], 1, static_cast<BYTE>(i));
    assigned = true;
    g_Input.SetDevice(0, &pad);
    ASSERT_TRUE(g_UiControl.BuildRootItem());
    adapter = new CTaskGraphicsAdapter(&g_Graphics);
    ASSERT_TRUE(controller.Init(&g_UiControlHook, adapter));
    SetTaskController(&controller);
    controller.GetRoot()->SetStep(IdleStep, nullptr);
    g_FrameTimer = CFrameTimer();
    g_FrameTimer.Update();
    CGameSystemInf* inf = GetGameSystemInf();
    inf->SetInterfaceAnimation(true);
    inf->SetAutoSelectDefault(false);
    inf->SetWindowOpacity(192);
    // Parks the pointer near the bottom right corner and runs a frame to deliver it, so a test
    // starts with a known pointer position and no move pending.
    MoveTo(1020, 570);
    Frame();
}

void DialogTest::TearDown() {
    // Tasks go first: the scene task draws g_scenePicture, and the controller was initialised with
    // the adapter deleted below. The device is destroyed only after the textures, images and
    // buffers made on it are released.
    controller.ReleaseAll();
    if (g_scenePicture != nullptr) g_Graphics.ReleaseTexture(g_scenePicture);
    g_scenePicture = nullptr;
    SetTaskController(nullptr);
    delete adapter;
    adapter = nullptr;
    g_UiControl.ReleaseRootItem();
    g_Input.SetDevice(0, nullptr);
    ReleaseDialogImages();
    ReleaseSpriteVertexBuffer();
    g_VFS.ReleaseDeviceObjects();
    g_Graphics.Destroy();
    g_Graphics.SetDeviceCallbacks(nullptr, nullptr, nullptr);
    SetResourceLoadMode(RESOURCE_ARCHIVE_ONLY);
    SetMainThreadId(0);
    platform::ClockUseReal();
}

void DialogTest::ShowScenePicture(std::uint32_t even, std::uint32_t odd, bool ramp) {
    // One scene picture per test, since the single global would otherwise lose the first texture.
    // A failed ASSERT returns only from this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(g_scenePicture, nullptr);
    ASSERT_EQ(g_Graphics.CreateTexture(&g_scenePicture, 1024, 1, D3DFMT_UNKNOWN, false, ""), S_OK);
    // The pixels are written into a lockable staging texture and then copied over; it must be
    // unlocked before UpdateFrom reads it.
    CSTexture staging;
    ASSERT_EQ(staging.Create(&g_Graphics, 1024, D3DFMT_UNKNOWN), S_OK);
    void* bits = nullptr;
    INT pitch = 0;
    ASSERT_EQ(staging.LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
    for (UINT y = 0; y < 1024; ++y) {
        // Goes from 0 at the top to 254 at y 575; the mask wraps it only in rows below the drawn
        // part. The ramp is ORed into the band's own green: at y 288 it is 0x7F, so a 0x2060C0
        // band becomes 0x207FC0.
        const std::uint32_t green = ramp ? ((y * 255 / 576) & 0xFF) << 8 : 0;
        // The pitch counts bytes and may exceed the row's pixels, so the row start is found
        // through a BYTE pointer before indexing 32-bit pixels.
        for (UINT x = 0; x < 1024; ++x)
            reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(bits) + y * pitch)[x] =
                0xFF000000u | ((x / 128) % 2 ? odd : even) | green;
    }
    staging.UnlockRect(0);
    ASSERT_EQ(g_scenePicture->UpdateFrom(&staging), S_OK);
    CTaskInfo* scene = CreateTask(SOURCE_POS, nullptr, "scene");
    scene->SetStep(IdleStep, nullptr);
    scene->SetDrawStep(ScenePictureDraw, nullptr);
    scene->SetReleaseProc(IdleRelease);
    ShowTask(scene);
    LinkTask(nullptr, scene, 1);
}

void DialogTest::PresentToWindow(const std::string& shotName, WindowPicture* out) {
    g_Graphics.Clear();
    // Point filtering copies source colours without blending, so window pixels can be compared
    // exactly with the virtual screen.
    ASSERT_EQ(g_VFS.Draw(0, 0, 1024, 768, D3DTEXF_POINT, D3DTEXF_POINT), S_OK);
    // Present can succeed with codes other than S_OK, so any non-negative result passes.
    ASSERT_GE(g_Graphics.Present(nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(
        platform::user::ReadWindowPixels(displayWindow, &out->pixels, &out->width, &out->height));
    const std::string shot = kqtest::ShotFolder() + "/" + shotName;
    // EXPECT rather than ASSERT: *out is already filled, so a failed screenshot is reported but
    // the caller can still check pixels.
    EXPECT_TRUE(platform::user::SaveWindowScreenshot(displayWindow, shot.c_str()));
}

// The clock moves first so that timer, input and tasks all see the same new time. The pad state
// must be filled before g_Input.Update, which polls it.
void DialogTest::Frame(DWORD held, DWORD dt) {
    platform::ClockAdvanceMs(dt);
    g_FrameTimer.MarkFrameEnd();
    g_FrameTimer.Update();
    g_Input.UpdateIdleTime();
    // 0xFFFFFFFF means no move is pending; the position is used once and then cleared, so the
    // pointer stays put in later frames. It is packed with y in the high word: (1020, 570) is
    // 0x023A03FC.
    if (pointer_ != 0xFFFFFFFFu) g_Input.SetMousePosition(pointer_);
    pointer_ = 0xFFFFFFFFu;
    for (DWORD i = 0; i < std::size(kPadBits); ++i) pad.held[i] = (held & kPadBits[i]) != 0;
    g_Input.Update(true, false, dt);
    g_VFS.BeginRender();
    // A false result means the program would end, which fails the test here; a test expecting that
    // has to step the controller itself, as FrozenBackground does.
    ASSERT_TRUE(controller.Step());
    g_VFS.EndRender();
}

// Takes three frames, 48 ms of virtual time: the pointer arrives with the button up, then the
// press, then the release, so controls see the hover before the press and a complete click on
// return.
void DialogTest::ClickAt(LONG x, LONG y, DWORD button) {
    MoveTo(x, y);
    Frame();
    Frame(button);
    Frame();
}

// Reads the virtual screen rather than the window, so it works without a displayWindow and without
// PresentToWindow.
kqtest::Image DialogTest::Screen() {
    return gfxtest::VirtualScreenPicture();
}

std::string CompareWithReference(const std::string& name, const kqtest::Image& image, int tolerance,
                                 const std::string& folder) {
    return kqtest::CompareWithReferencePng(folder, name, image, {tolerance});
}

}  // namespace dlgtest
