// One frame of the open message window on the software device (the window's frame and the name
// box's, a name and four lines of 30 characters, the page-end icon) against pixman compositing
// the same layers: the two frames and the icon as pictures, every glyph mask at the place the
// texts draw it. Target: within 1.5 times pixman.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/task_info.h"
#include "data/game_system_inf.h"
#include "data/local_scene_param.h"
#include "formats/gaf4_writer.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "graphics/vfs.h"
#include "headless_graphics.h"
#include "image/gaf4_format.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/path_map.h"
#include "support/temp_path.h"
#include "text/adv_text_info_pack.h"
#include "text/adv_window.h"
#include "text/font_table.h"
#include "text/skin_image_list.h"

namespace {

// Times one frame of the message window drawn by the window code itself, and the same layers
// composited directly by pixman. Both benchmarks build the same fixture, which makes a device, a
// font, a two-picture skin file in a temporary folder and a window holding a name and four lines,
// and raises its flag only at the very end. The first benchmark then draws that window in its
// timed loop. The second draws nothing with it: it takes the glyph masks and their places from the
// window's texts and composites them over flat pictures. Positions and sizes are shared constants,
// so a change to one side must reach the other.
const char kGothic[] = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";
constexpr POINT kAt{112, 392};
constexpr SIZE kSize{800, 160};
// The name box sits 40 above the message window, at y = 392 - 40 = 352. The skin set in Window
// gives the same offset as -40, so the two must change together.
constexpr int kNameW = 180, kNameH = 40, kNameY = kAt.y - 40;

// Calls pixel row by row from the top and unpacks each 0xAARRGGBB value into the byte order R, G,
// B, A that EncodePng is given. 0xC0182840 becomes 18 28 40 C0.
std::vector<BYTE> Rgba(UINT w, UINT h, std::uint32_t (*pixel)(UINT, UINT)) {
    std::vector<BYTE> out;
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            const std::uint32_t p = pixel(x, y);
            out.insert(out.end(), {BYTE(p >> 16), BYTE(p >> 8), BYTE(p), BYTE(p >> 24)});
        }
    return out;
}
// Makes a 32 x 32 cell with an opaque border three pixels wide (0 to 2 and 29 to 31) around a
// translucent inside of alpha 0xC0, so that drawing the frame has real blending to do.
std::uint32_t Cell(UINT x, UINT y) {
    const bool edge = x < 3 || y < 3 || x > 28 || y > 28;
    return edge ? 0xFFE0D0A0u : 0xC0182840u;
}
std::uint32_t Icon(UINT x, UINT y) {
    const int dx = int(x) - 8, dy = int(y) - 8;
    // A disc around (8, 8): the test is strict, so (14, 8) with 36 is inside and (15, 8) with 49
    // is already fully transparent.
    return dx * dx + dy * dy < 49 ? 0xFFF0C040u : 0u;
}

// Cuts the 32 x 32 cell into nine parts as 8 + 16 + 8 each way, which is why the far parts start
// at 24 and the middle ones at 8. Corners carry no sizing flag, edges wrap along their length and
// the centre stretches both ways. The caller's right and bottom decide whether the frame follows
// its window's far edges or has a fixed size.
SkinVariableLayerDef FrameLayer(SkinAnchoredValue right, SkinAnchoredValue bottom) {
    SkinVariableLayerDef v{};
    v.type = kSkinLayerVariable;
    v.left = {kAnchorBegin, 0};
    v.top = {kAnchorBegin, 0};
    v.right = right;
    v.bottom = bottom;
    v.minSize = {-1, -1};
    v.maxSize = {-1, -1};
    v.opacity = kSkinOpacityBase;
    v.frameLeft = v.frameRight = v.frameTop = v.frameBottom = 8;
    v.frameHCenter = v.frameVCenter = 16;
    v.parts[kPartTopLeft] = {0, 0, 0};
    v.parts[kPartTopRight] = {24, 0, 0};
    v.parts[kPartBottomLeft] = {0, 24, 0};
    v.parts[kPartBottomRight] = {24, 24, 0};
    v.parts[kPartTop] = {8, 0, kSizingHWrap};
    v.parts[kPartBottom] = {8, 24, kSizingHWrap};
    v.parts[kPartLeft] = {0, 8, kSizingVWrap};
    v.parts[kPartRight] = {24, 8, kSizingVWrap};
    v.parts[kPartCenter] = {8, 8, kSizingHStretch | kSizingVStretch};
    return v;
}

// Writes one text record: the byte count as four little-endian bytes, then the text without a
// terminator. The six-byte name gives 06 00 00 00 and its bytes; a line of 30 two-byte characters
// starts with 3C 00 00 00.
void AppendRecord(std::vector<BYTE>* out, const std::string& text) {
    const DWORD n = static_cast<DWORD>(text.size());
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>(n >> (8 * i)));
    out->insert(out->end(), text.begin(), text.end());
}

// Owns everything both benchmarks need. A failed step returns from the constructor with ok still
// false, so the object exists and its destructor still runs; callers must test ok before using it.
struct Window {
    bool ok = false;
    std::filesystem::path folder;
    AdvWindow::CSkinImageList images;
    AdvWindow::CSkinInfo skin;
    SkinWaitIconDef icons[kWaitIconKindCount] = {};
    CAdvTextInfoPack pack;
    CTaskInfo task;
    CTWork_AdvWindow window;
    CVTexture* icon = nullptr;

    Window() {
        if (!kqbench::CreateHeadlessGraphics()) return;
        if (FAILED(g_VFS.Create(g_Graphics.GetDevice(), 1024, 576))) return;
        SFontEntry entry{0, {}, "", 128, 1};
        // std::end takes in the array's closing zero, so the face name is copied with its
        // terminator.
        std::copy(std::begin(kGothic), std::end(kGothic), entry.face);
        // The font table is global and the destructor leaves it alone, so a later Window in the
        // same process finds face 0 already there and must not register it again.
        if (g_FontTable.Find(0) == nullptr && FAILED(g_FontTable.Register(&entry, nullptr))) return;
        GetGameSystemInf()->SetTextSpeed(0);
        GetGameSystemInf()->SetWindowOpacity(255);
        GetLocalSceneParam()->Reset();
        // The skin's pictures: a frame cell and the icon.
        folder = kqtest::NewTempFolder("kq_window_bench");
        kqtools::Gaf4File set;
        set.images.resize(2);
        // The order matters: picture 0 is the frame cell and picture 1 the icon, which is fetched
        // below by that index.
        set.images[0].chunks = {
            kqtools::PictChunk(kqtools::EncodePng({32, 32, Rgba(32, 32, Cell)}), kGaf4CodecPng)};
        set.images[1].chunks = {
            kqtools::PictChunk(kqtools::EncodePng({16, 16, Rgba(16, 16, Icon)}), kGaf4CodecPng)};
        std::string error;
        if (!kqtools::WriteGaf4((folder / "skin.4ag").string(), set, &error)) return;
        HANDLE file = CreateFileA(platform::ToProgramPath((folder / "skin.4ag").string()).c_str(),
                                  GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        // The result is kept and tested only after CloseHandle, so the file is closed whether or
        // not the load worked.
        const HRESULT loaded = images.Load(&g_Graphics, file, "skin.4ag", nullptr, nullptr);
        CloseHandle(file);
        if (FAILED(loaded)) return;
        SkinTextLayout t{};
        t.areaLeft = 28, t.areaTop = 24, t.areaRight = 28, t.areaBottom = 20;
        t.textFontSize = 24;
        t.textFontWeight = 400;
        t.lineSpace = 8;
        t.charAlign = kCharAlignStart;
        skin.GetMessageWindow()->SetTextLayout(&t);
        // The name's layout starts from the message's values: left, top and font size change,
        // while the right and bottom margins, weight, line space and alignment carry over.
        t.areaLeft = 14, t.areaTop = 8, t.textFontSize = 22;
        skin.GetNameWindow()->SetTextLayout(&t);
        SkinVariableLayerDef frame = FrameLayer({kAnchorEnd, 0}, {kAnchorEnd, 0});
        skin.GetMessageWindow()->AddLayer(&frame);
        frame = FrameLayer({kAnchorBegin, kNameW}, {kAnchorBegin, kNameH});
        skin.GetNameWindow()->AddLayer(&frame);
        const UINT sizes[2] = {32, 16};
        const SAdvWindowDesc desc{10, 10, 2, sizes, nullptr, 0, 0, 8, &pack};
        // The window calls below are handed only the task, so the window has to be attached to it
        // as its work first.
        task.SetWork(&window);
        if (FAILED(window.Setup(&task, &desc))) return;
        const SAdvWindowSkinSet skinSet{skin.GetMessageWindow(),
                                        skin.GetNameWindow(),
                                        {kAnchorBegin, 0},
                                        {kAnchorBegin, -40},
                                        0,
                                        0,
                                        120,
                                        kNameW,
                                        kNameH,
                                        icons,
                                        icons,
                                        &images};
        if (FAILED(SetAdvWindowSkin(&task, 1, &skinSet)) ||
            FAILED(SetAdvWindowRect(&task, &kAt, &kSize)) || FAILED(ShowAdvWindow(&task, false)))
            return;
        // Five records in all, the name and then the four lines; the count of 5 given to
        // PutAdvWindowText must agree with what is appended here.
        std::vector<BYTE> records;
        AppendRecord(&records, "\x88\xC4\x93\xE0\x96\xF0");  // the name
        for (int l = 0; l < 4; ++l) {
            std::string line;
            for (int i = 0; i < 30; ++i) {
                const int code = l % 2 == 0 ? 0x82A0 + (i + l * 7) % 80 : 0x889F + i * 3 + l * 11;
                // Lead byte first, then trail byte, as a two-byte CP932 character is stored.
                line += static_cast<char>(code >> 8);
                line += static_cast<char>(code & 0xFF);
            }
            AppendRecord(&records, line);
        }
        if (FAILED(PutAdvWindowText(&task, 1, 0, 0, true, 5, records.data(), nullptr, nullptr,
                                    nullptr, nullptr, nullptr, 0)))
            return;
        if (FAILED(g_Graphics.CreateTexture(&icon, 16, 1, D3DFMT_A8R8G8B8, false, "icon"))) return;
        CSTexture* iconPicture = nullptr;
        if (FAILED(images.GetImage(1, &iconPicture)) || FAILED(icon->UpdateFrom(iconPicture)))
            return;
        // Reached only when every step above succeeded.
        ok = true;
    }
    ~Window() {
        // Releases in reverse order of dependence: the window and its tie to the task, then the
        // skin's pictures, then the virtual screen's device objects, and the graphics device last,
        // since the others were made with it.
        window.Reset();
        task.SetWork(nullptr);
        images.Release();
        g_VFS.ReleaseDeviceObjects();
        g_Graphics.Destroy();
        std::error_code ignored;
        // The error_code form does not throw, which matters in a destructor; after an early
        // failure folder may still be empty.
        std::filesystem::remove_all(folder, ignored);
    }
    // Draws one complete frame. The render and scene brackets nest, so the scene ends before the
    // render does. The icon is drawn after the window to lie on top of it, at the same 860, 500
    // the pixman side uses.
    void Draw() {
        g_VFS.BeginRender();
        g_Graphics.BeginScene();
        g_Graphics.ApplyStateBlock();
        window.Draw(&g_Graphics);
        const RECT src{0, 0, 16, 16};
        DrawSprite(&g_Graphics, nullptr, 860, 500, icon, &src, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                   0x00FFFFFF, 255, BLEND_NORMAL);
        g_Graphics.EndScene();
        g_VFS.EndRender();
    }
};

void BM_MessageWindowFrame(benchmark::State& state) {
    // Built before the loop, so the set-up is not timed.
    Window w;
    if (!w.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) w.Draw();
}
BENCHMARK(BM_MessageWindowFrame)->Unit(benchmark::kMicrosecond);

// pixman: the two frames and the icon composited OVER as pictures of their size, and every body
// mask of both texts through a solid colour at its place.
void BM_MessageWindowPixmanFloor(benchmark::State& state) {
    // Needed here only for its laid-out texts. It must outlive the masks below, which point into
    // its glyph planes.
    Window w;
    if (!w.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    // With null bits pixman allocates the pixels and frees them with the image. A 32-bit format
    // has no row padding, so one run over width * height fills it.
    auto picture = [](int width, int height, std::uint32_t argb) {
        auto* image = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, nullptr, 0);
        auto* bits = pixman_image_get_data(image);
        for (int i = 0; i < width * height; ++i) bits[i] = argb;
        return image;
    };
    pixman_image_t* body = picture(kSize.cx, kSize.cy, 0xC0182840u);
    pixman_image_t* name = picture(kNameW, kNameH, 0xC0182840u);
    pixman_image_t* icon = picture(16, 16, 0xFFF0C040u);
    struct Mask {
        pixman_image_t* image;
        int x, y;
    };
    std::vector<Mask> masks;
    for (const CAdvText* text : {&w.window.GetMessageText(), &w.window.GetNameText()}) {
        // Field() is not const while the window hands out const texts, hence the cast; the field
        // is only read.
        CTextField& field = const_cast<CAdvText*>(text)->Field();
        for (const auto& c : field.Chars()) {
            const CTextCharaAlpha& plane = c->GetBodyPlane();
            // Glyphs with nothing to draw are left out. The null test also matters because pixman
            // would allocate a buffer of its own for null bits.
            if (c->slot.layers.body.w <= 0 || plane.GetFirstLine() == nullptr) continue;
            // Wraps the glyph's own memory without copying. The pitch is in bytes and pixman needs
            // it to be a multiple of 4. The place adds up the field's origin, the character's
            // offset and the body layer's offset within the glyph.
            masks.push_back({pixman_image_create_bits(PIXMAN_a8, static_cast<int>(plane.GetWidth()),
                                                      static_cast<int>(plane.GetHeight()),
                                                      reinterpret_cast<uint32_t*>(
                                                          const_cast<BYTE*>(plane.GetFirstLine())),
                                                      plane.GetPitch()),
                             field.GetX() + c->x + c->slot.layers.body.x,
                             field.GetY() + c->y + c->slot.layers.body.y});
        }
    }
    // This buffer stays the property of the vector and must outlive dst. It is not cleared between
    // iterations, so each one blends over the last result; the number of pixels visited stays the
    // same.
    std::vector<uint32_t> screen(1024 * 576, 0xFF204060);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, 1024, 576, screen.data(), 1024 * 4);
    pixman_color_t white{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    pixman_image_t* colour = pixman_image_create_solid_fill(&white);
    for (auto _ : state) {
        // Back to front: message frame, name frame, glyphs, icon.
        pixman_image_composite32(PIXMAN_OP_OVER, body, nullptr, dst, 0, 0, 0, 0, kAt.x, kAt.y,
                                 kSize.cx, kSize.cy);
        pixman_image_composite32(PIXMAN_OP_OVER, name, nullptr, dst, 0, 0, 0, 0, kAt.x, kNameY,
                                 kNameW, kNameH);
        for (const Mask& m : masks)
            pixman_image_composite32(PIXMAN_OP_OVER, colour, m.image, dst, 0, 0, 0, 0, m.x, m.y,
                                     pixman_image_get_width(m.image),
                                     pixman_image_get_height(m.image));
        pixman_image_composite32(PIXMAN_OP_OVER, icon, nullptr, dst, 0, 0, 0, 0, 860, 500, 16, 16);
        benchmark::DoNotOptimize(screen.data());
    }
    // Reports how many glyphs were composited, to judge the time against.
    state.counters["masks"] = static_cast<double>(masks.size());
    // Unref frees only the image headers here, as the pixels belong to the window's glyphs.
    for (const Mask& m : masks) pixman_image_unref(m.image);
    for (pixman_image_t* i : {body, name, icon, colour, dst}) pixman_image_unref(i);
}
BENCHMARK(BM_MessageWindowPixmanFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
