// The graphics object: creation, the device-thread check, lost devices and resets with the
// registered resources, temporary releases, the pixel shaders, and device enumeration.
#include <thread>

#include "core/result_codes.h"
#include "data/file_utils.h"
#include "graphics/device_info.h"
#include "graphics/draw_sprite.h"
#include "graphics/gs_copy.h"
#include "graphics/pixel_shaders.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "graphics/vfs.h"
#include "graphics_test_support.h"
#include "platform/d3d9/headless.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/unknown.h"
#include "support/shell_word.h"
#include "support/test_folder.h"
#include "support/test_folders.h"

using namespace gfxtest;
using platform::ComPtr;

namespace {

// Opaque test picture repeating every 16 pixels: red follows x, green follows y and blue follows x
// ^ y. Pattern(3, 5) is 0xFF305066; swapping x and y would exchange red and green, so a transposed
// copy shows up.
std::uint32_t Pattern(UINT x, UINT y) {
    return 0xFF000000u | ((x * 16) & 0xFF) << 16 | ((y * 16) & 0xFF) << 8 | ((x ^ y) & 0xF) * 17;
}

// Passed to both callbacks through their void pointer, to count how often a reset calls each.
struct CallbackLog {
    int lost = 0;
    int restored = 0;
};

// Direct3D 9 refuses a Reset while render targets in the default pool still exist, so the virtual
// screen has to let go of its objects here. The result tells the caller whether that worked.
bool OnLost(CGraphics*, void* p) {
    ++static_cast<CallbackLog*>(p)->lost;
    return g_VFS.ReleaseDeviceObjects() == S_OK;
}
// Builds the virtual screen again on the device, at the same 1024x576 the test created it with.
bool OnRestore(CGraphics* g, void* p) {
    ++static_cast<CallbackLog*>(p)->restored;
    return g_VFS.Create(g->GetDevice(), 1024, 576) == S_OK;
}

}  // namespace

TEST(GraphicsCreate, ArgumentsFullScreenModesAndSecondCreate) {
    ComPtr<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    EXPECT_EQ(g_Graphics.Create(d3d.Get(), 0, D3DDEVTYPE_HAL, nullptr, 0, &pp, D3DFMT_X8R8G8B8,
                                D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 0, 0, 1024, 768, true),
              E_INVALIDARG);
    EXPECT_EQ(g_Graphics.GetDevice(), nullptr);

    // A full-screen size the adapter does not list leaves no device.
    EXPECT_EQ(CreateGraphics(1, 1234, 777), E_NOT_FOUND);
    // DestroyGraphics below runs even though creation failed, so it has to cope with an object
    // that has no device.
    EXPECT_EQ(g_Graphics.GetDevice(), nullptr);
    DestroyGraphics();

    ASSERT_EQ(CreateGraphics(), S_OK);
    EXPECT_EQ(g_Graphics.GetClearColor(), 0xFF000000u);
    EXPECT_EQ(g_Graphics.GetPresentParameters().BackBufferWidth, 1024u);
    EXPECT_EQ(g_Graphics.GetPresentParameters().BackBufferHeight, 768u);
    CVTexture* t = nullptr;
    // D3DFMT_UNKNOWN asks for the default texture format, which is the A8R8G8B8 passed at
    // creation.
    ASSERT_EQ(g_Graphics.CreateTexture(&t, 64, 1, D3DFMT_UNKNOWN, false, "t"), S_OK);
    EXPECT_EQ(t->GetFormat(), D3DFMT_A8R8G8B8);
    EXPECT_EQ(g_Graphics.GetTextureCount(), 1u);
    // A second Create destroys the first device and its resources.
    ASSERT_EQ(CreateGraphics(), S_OK);
    EXPECT_EQ(g_Graphics.GetTextureCount(), 0u);
    DestroyGraphics();
}

TEST_F(GraphicsTest, OtherThreadsAreRefusedDrawingButMayCreateResources) {
    // Each result starts as the opposite of what is expected, so a call that did not run would
    // fail its check.
    HRESULT clear = S_OK, present = S_OK, begin = S_OK, create = E_FAIL;
    CVTexture* t = nullptr;
    std::thread other([&] {
        clear = g_Graphics.Clear();
        present = g_Graphics.Present(nullptr, nullptr, nullptr, nullptr);
        begin = g_Graphics.BeginScene();
        create = g_Graphics.CreateTexture(&t, 32, 1, D3DFMT_UNKNOWN, false, "worker");
    });
    // Joining first makes the worker's writes visible here and keeps the assertions on the main
    // thread.
    other.join();
    EXPECT_EQ(clear, E_WRONG_STATE);
    EXPECT_EQ(present, E_WRONG_STATE);
    EXPECT_EQ(begin, E_WRONG_STATE);
    EXPECT_EQ(create, S_OK);
    EXPECT_TRUE(g_Graphics.ReleaseTexture(t));
    EXPECT_FALSE(g_Graphics.ReleaseTexture(nullptr));
    EXPECT_FALSE(g_Graphics.ReleaseTexture(t));  // no longer registered
    EXPECT_FALSE(g_Graphics.ReleaseSurface(nullptr));
    // The same call succeeds on the device's own thread, so the refusal depended on the thread and
    // not on the state of the device.
    EXPECT_EQ(g_Graphics.Clear(), S_OK);
}

// Runs one whole loss cycle: create and fill resources, lose the device, force a restore, then
// check callbacks, contents, shaders and flags. Only the paired texture has a system-memory copy
// from which its picture can return.
TEST_F(GraphicsTest, LostDeviceIsResetAndResourcesComeBack) {
    CallbackLog log;
    g_Graphics.SetDeviceCallbacks(OnLost, OnRestore, &log);
    ASSERT_EQ(g_VFS.Create(g_Graphics.GetDevice(), 1024, 576), S_OK);
    ASSERT_EQ(LoadPixelShaders(g_Graphics.GetDevice()), S_OK);
    // Remember the pointers, so that the later comparison shows the same shader objects and not
    // reloaded ones.
    IDirect3DPixelShader9* shaders[PIXEL_SHADER_COUNT];
    for (int i = 0; i < PIXEL_SHADER_COUNT; ++i) shaders[i] = g_PixelShader[i];

    // A paired texture, an unpaired one drawn into, a render-target surface.
    CVTexture* paired = nullptr;
    CVTexture* unpaired = nullptr;
    CVSurface* surface = nullptr;
    ASSERT_EQ(g_Graphics.CreateTexture(&paired, 64, 1, D3DFMT_UNKNOWN, false, "paired"), S_OK);
    ASSERT_EQ(g_Graphics.CreateSurface(&surface, 32, 32, D3DFMT_A8R8G8B8, true, true, "s"), S_OK);
    ASSERT_EQ(g_Graphics.CreateTexture(&unpaired, 32, 1, D3DFMT_UNKNOWN, true, "rt"), S_OK);
    CSTexture twin;
    ASSERT_EQ(twin.Create(&g_Graphics, 64, D3DFMT_UNKNOWN), S_OK);
    ASSERT_TRUE(FillSystemTexture(twin.GetD3DTexture(), Pattern));
    // Attaching only links the two; the upload comes with UpdateFromSTexture.
    ASSERT_EQ(paired->AttachSTexture(&twin), S_OK);
    ASSERT_EQ(paired->UpdateFromSTexture(true), S_OK);
    // Colours other than transparent black, so that the contents lost in the reset can be noticed
    // afterwards.
    ASSERT_EQ(unpaired->FillColor(0xFF336699u), S_OK);
    ASSERT_EQ(surface->Fill(0xFF00FF00u), S_OK);
    const Image before = ReadTexture(paired->GetD3DTexture());
    // Makes sure the reference image really holds the pattern; otherwise two blank images would
    // compare equal later.
    EXPECT_EQ(before.at(3, 5), Pattern(3, 5));

    platform::d3d9::LoseDevice(g_Graphics.GetDevice(), 1);
    EXPECT_EQ(g_Graphics.TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_TRUE(g_Graphics.IsDeviceLost());
    // S_OK does not mean the device came back: the callback count below is still 0.
    EXPECT_EQ(g_Graphics.RestoreLostDevice(false), S_OK);  // windowed, not forced: nothing
    EXPECT_EQ(log.lost, 0);
    ASSERT_EQ(g_Graphics.RestoreLostDevice(true), S_OK);
    EXPECT_FALSE(g_Graphics.IsDeviceLost());
    EXPECT_TRUE(g_Graphics.IsDeviceReset());
    EXPECT_EQ(log.lost, 1);
    EXPECT_EQ(log.restored, 1);
    // The texture exists only because OnRestore created it again after OnLost had released it.
    EXPECT_TRUE(g_VFS.HasTexture());

    // The paired texture shows its twin again; the others are transparent black.
    const Image after = ReadTexture(paired->GetD3DTexture());
    // The test calls no upload after the reset, so the picture came back through the attached twin
    // during the restore.
    EXPECT_EQ(after.pixels, before.pixels);
    EXPECT_EQ(ReadTexture(unpaired->GetD3DTexture()).at(7, 7), 0x00000000u);
    EXPECT_EQ(ReadSurface(surface->GetD3DSurface()).at(7, 7), 0x00000000u);
    // Shaders survive the reset untouched and still draw.
    for (int i = 0; i < PIXEL_SHADER_COUNT; ++i) EXPECT_EQ(g_PixelShader[i], shaders[i]);
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    // DrawSprite draws into the target currently set on the device, and the scene has to be opened
    // and closed around it.
    device->SetRenderTarget(0, surface->GetD3DSurface());
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    EXPECT_EQ(DrawSprite(&g_Graphics, nullptr, 0, 0, paired, nullptr, 0, 0, 1, 1, 0, 0xFFFFFF, 255,
                         BLEND_GRAYSCALE_PS),
              S_OK);
    device->EndScene();
    // Pattern(10, 10) is 0xFFA0A000, whose blue differs from red and green; the greyscale shader
    // has to make the three equal.
    const std::uint32_t grey = ReadSurface(surface->GetD3DSurface()).at(10, 10);
    EXPECT_EQ((grey >> 16) & 0xFF, grey & 0xFF);
    EXPECT_EQ((grey >> 8) & 0xFF, grey & 0xFF);
    // The flag stays set after a reset until it is cleared explicitly, so code that polls it later
    // still learns of the reset.
    g_Graphics.ClearDeviceResetFlag();
    EXPECT_FALSE(g_Graphics.IsDeviceReset());
}

TEST_F(GraphicsTest, ResetGivesUpAfterTenLostAttemptsAndTriesAgainLater) {
    // With 1000 the device stays lost for more attempts than one ResetDevice call makes, so the
    // call has to give up by itself.
    platform::d3d9::LoseDevice(g_Graphics.GetDevice(), 1000);
    // Taken as a baseline, because the counter is compared as a difference: exactly ten Reset
    // calls belong to the attempt below.
    const UINT calls = platform::d3d9::ResetCallCount(g_Graphics.GetDevice());
    EXPECT_EQ(g_Graphics.ResetDevice(0, true), D3DERR_DEVICELOST);
    EXPECT_EQ(platform::d3d9::ResetCallCount(g_Graphics.GetDevice()) - calls, 10u);
    // The resetting state must be left on the failure path as well, not only after success.
    EXPECT_EQ(g_Graphics.GetStateFlags() & CGraphics::STATE_RESETTING, 0u);
    EXPECT_EQ(g_Graphics.ResetDevice(2, true), E_INVALIDARG);
}

TEST_F(GraphicsTest, TemporaryReleaseAndRestore) {
    CVTexture* t = nullptr;
    ASSERT_EQ(g_Graphics.CreateTexture(&t, 32, 1, D3DFMT_UNKNOWN, false, "temp"), S_OK);
    CSTexture twin;
    ASSERT_EQ(twin.Create(&g_Graphics, 32, D3DFMT_UNKNOWN), S_OK);
    ASSERT_TRUE(FillSystemTexture(twin.GetD3DTexture(), Pattern));
    ASSERT_EQ(t->AttachSTexture(&twin), S_OK);
    EXPECT_EQ(t->TempRestore(), S_OK);  // not released: nothing to do
    // A request only marks the texture; ProcessTempReleases does the release. Asking twice before
    // that is harmless and returns S_OK, while asking for a texture already released returns
    // S_FALSE.
    EXPECT_EQ(t->RequestTempRelease(), S_OK);
    EXPECT_EQ(t->RequestTempRelease(), S_OK);
    EXPECT_TRUE(g_Graphics.IsTempReleasePending());
    ASSERT_EQ(g_Graphics.ProcessTempReleases(), S_OK);
    EXPECT_FALSE(g_Graphics.IsTempReleasePending());
    EXPECT_TRUE(t->IsTempReleased());
    // Only the Direct3D texture is gone. The CVTexture object, its registration and its twin
    // remain, which is what TempRestore needs.
    EXPECT_EQ(t->GetD3DTexture(), nullptr);
    EXPECT_EQ(t->RequestTempRelease(), S_FALSE);

    // The batch keeps its quads while its texture is away.
    CGsSprite batch;
    ASSERT_EQ(batch.Create(4), S_OK);
    batch.SetTexture(t);
    ASSERT_EQ(batch.AddSprite(0, 0, nullptr, 255), S_OK);
    // Drawing is refused instead of running without a texture, and the refusal must not empty the
    // batch.
    EXPECT_EQ(batch.DrawDevice(g_Graphics.GetDevice(), nullptr), E_WRONG_STATE);
    EXPECT_EQ(batch.GetCount(), 1u);

    // A reset leaves it released; restoring brings the twin's picture back.
    platform::d3d9::LoseDevice(g_Graphics.GetDevice(), 0);
    // The restore must not recreate a texture that was released on request; only TempRestore does
    // that.
    ASSERT_EQ(g_Graphics.RestoreLostDevice(true), S_OK);
    EXPECT_TRUE(t->IsTempReleased());
    ASSERT_EQ(t->TempRestore(), S_OK);
    // Pattern(9, 4) is 0xFF9040DD. The video texture had no upload call in this test, so the
    // picture can only come from the twin.
    EXPECT_EQ(ReadTexture(t->GetD3DTexture()).at(9, 4), Pattern(9, 4));
}

TEST_F(GraphicsTest, PairingRulesAndMipLevels) {
    CVTexture* t = nullptr;
    // A level count of 0 asks Direct3D for the full mip chain: 32, 16, 8, 4, 2, 1.
    ASSERT_EQ(g_Graphics.CreateTexture(&t, 32, 0, D3DFMT_UNKNOWN, false, "mips"), S_OK);
    // A 64-pixel twin is larger than the 32-pixel texture and is refused, as is one of matching
    // size in another format. The 16-pixel one equals level 1 of the chain, 32 >> 1, and is
    // accepted.
    CSTexture wide, other, fits;
    ASSERT_EQ(wide.Create(&g_Graphics, 64, D3DFMT_UNKNOWN), S_OK);
    ASSERT_EQ(other.Create(&g_Graphics, 32, D3DFMT_X8R8G8B8), S_OK);
    ASSERT_EQ(fits.Create(&g_Graphics, 16, D3DFMT_UNKNOWN), S_OK);
    EXPECT_EQ(t->AttachSTexture(&wide), E_INVALID_DATA);
    EXPECT_EQ(t->AttachSTexture(&other), E_INVALID_DATA);
    EXPECT_EQ(t->UpdateFromSTexture(true), S_FALSE);  // no pair
    ASSERT_EQ(t->AttachSTexture(&fits), S_OK);
    // The link runs both ways, so releasing either side has to clear the pointer held by the
    // other; the next two lines check the twin's side.
    EXPECT_EQ(fits.GetPair(), t);
    fits.Release();  // a released twin leaves the video texture unpaired, not dangling
    EXPECT_EQ(t->GetPair(), nullptr);

    // Locking refuses null outputs; an outstanding lock blocks uploads.
    void* bits = nullptr;
    INT pitch = 0;
    EXPECT_EQ(wide.LockRect(0, nullptr, 0, nullptr, &pitch), E_INVALIDARG);
    // A released system texture can be created again, but the pairing does not return by itself
    // and has to be attached anew.
    ASSERT_EQ(fits.Create(&g_Graphics, 16, D3DFMT_UNKNOWN), S_OK);
    ASSERT_EQ(t->AttachSTexture(&fits), S_OK);
    ASSERT_EQ(fits.LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
    // S_FALSE means nothing was uploaded, the same answer as without a pair. Once UnlockRect has
    // run, the same call succeeds.
    EXPECT_EQ(t->UpdateFromSTexture(true), S_FALSE);
    fits.UnlockRect(0);
    EXPECT_EQ(t->UpdateFromSTexture(true), S_OK);
}

TEST(PixelShaders, LoadFailureReleasesTheTableAndNamesTheIndex) {
    // A data folder whose loose "sh" folder lacks the third shader.
    ASSERT_EQ(CreateGraphics(), S_OK);
    ASSERT_EQ(LoadPixelShaders(g_Graphics.GetDevice()), S_OK);
    for (auto* s : g_PixelShader) EXPECT_NE(s, nullptr);
    ReleasePixelShaders();
    // The second call meets a table that is already null and must leave it so.
    ReleasePixelShaders();
    for (auto* s : g_PixelShader) EXPECT_EQ(s, nullptr);

    TestFolder folder;
    std::filesystem::create_directories(folder / "sh");
    // Unpacks the real shaders into "all". Copying just two of them into "sh" then makes the load
    // fail at the third entry after two successes.
    ASSERT_EQ(std::system((kqtest::ShellWord(kqtest::ProgramFolder() + "/arc_tool") + " extract " +
                           kqtest::ShellWord(kqtest::ProgramFolder() + "/data/sh.bin") + " " +
                           kqtest::ShellWord(folder / "all") + " >/dev/null")
                              .c_str()),
              0);
    for (const char* name : {"TextureStd_2_0.pso", "grayscale.pso"})
        std::filesystem::copy_file(folder / (std::string("all/") + name),
                                   folder / (std::string("sh/") + name));
    // The folder is set with its trailing backslash.
    SetDataFolder((folder.Program() + "\\").c_str());
    {
        ReportCollector reports;
        EXPECT_LT(LoadPixelShaders(g_Graphics.GetDevice()), 0);
        // The reported parameter is the zero-based table index, so 2 names the third shader.
        EXPECT_TRUE(reports.Contains("error : param=0x00000002, (0n2)"));
    }
    // The two shaders loaded before the failure must be released too; the table is either complete
    // or empty.
    for (auto* s : g_PixelShader) EXPECT_EQ(s, nullptr);
    DestroyGraphics();
}

TEST(PixelShaders, BrokenMembersAreRefusedWithinTheirLengthAndReported) {
    // Members of a loose "sh" folder; each must fail, be reported with its code and leave no
    // shader. The version token without an end token must not be read past (the sanitizer build
    // sees the read).
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;  // empty: the member is missing
        // 0 accepts any failure code; the loop then only demands that the result is negative.
        HRESULT expected;
    };
    const Case cases[] = {
        {"version token only", {0x00, 0x02, 0xFF, 0xFF}, D3DERR_INVALIDCALL},
        {"instruction cut short",
         {0x00, 0x02, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x02, 0x00, 0x08, 0x0F, 0x80},
         D3DERR_INVALIDCALL},
        {"not whole tokens", {0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}, D3DERR_INVALIDCALL},
        {"missing", {}, 0},
    };
    ASSERT_EQ(CreateGraphics(), S_OK);
    // Copied into a string so that the folder can be put back at the end, after SetDataFolder has
    // replaced it.
    const std::string data = std::string(GetDataFolder());
    TestFolder folder;
    ASSERT_TRUE(std::filesystem::create_directories(folder / "sh"));
    SetDataFolder((folder.Program() + "\\").c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string member = folder / "sh/TextureStd_2_0.pso";
        // Every case uses the same file name, so the member of the previous case has to go;
        // otherwise the "missing" case would find it.
        std::remove(member.c_str());
        if (!c.bytes.empty()) {
            std::FILE* f = std::fopen(member.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
            std::fclose(f);
        }
        ReportCollector reports;
        IDirect3DPixelShader9* shader = nullptr;
        const HRESULT hr = LoadPixelShader(g_Graphics.GetDevice(), &shader, "TextureStd_2_0.pso");
        EXPECT_LT(hr, 0);
        if (c.expected != 0) {
            EXPECT_EQ(hr, c.expected);
        }
        EXPECT_EQ(shader, nullptr);
        char line[64];
        // The line is built from the code actually returned, so the report is checked even for the
        // case without a fixed code.
        std::snprintf(line, sizeof line, "hr=0x%08X : error", static_cast<unsigned>(hr));
        EXPECT_TRUE(reports.Contains(line)) << line;
    }
    SetDataFolder(data.c_str());
    DestroyGraphics();
}

TEST(DeviceInfo, EnumerationNamesAndFilters) {
    ComPtr<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    CDeviceInfoList list;
    ASSERT_EQ(
        list.Enumerate(d3d.Get(), 0, 0, D3DPS_VERSION(2, 0), D3DVS_VERSION(1, 1), nullptr, nullptr),
        S_OK);
    ASSERT_GE(list.GetCount(), 1u);
    CDeviceInfo* info = list.GetDeviceInfo(0);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->IsHalUsable());
    EXPECT_TRUE(info->IsPixelShaderSupported(D3DDEVTYPE_HAL));
    EXPECT_FALSE(info->IsPixelShaderSupported(D3DDEVTYPE_SW));
    // Valid indexes end at count - 1; the count itself gives null.
    EXPECT_EQ(list.GetDeviceInfo(list.GetCount()), nullptr);
    const UINT modes = info->GetModeInfoCount(D3DDEVTYPE_HAL);
    EXPECT_EQ(modes, info->GetModeInfoCount(D3DDEVTYPE_REF));
    for (UINT i = 0; i < modes; ++i) {
        // Compares every pair of formats once, to show that no mode lists a format twice.
        CDeviceModeInfo* m = info->GetModeInfo(D3DDEVTYPE_HAL, i);
        for (UINT a = 0; a < m->GetFormatCount(); ++a)
            for (UINT b = a + 1; b < m->GetFormatCount(); ++b)
                EXPECT_NE(m->GetFormat(a), m->GetFormat(b));
    }
    // The search compares the GUID's value and returns the list's own entry, not a copy; an
    // identifier not in the list gives null.
    EXPECT_EQ(list.FindByIdentifier(&info->GetIdentifier().DeviceIdentifier), info);
    GUID none{};
    none.Data1 = 0xDEADBEEF;
    EXPECT_EQ(list.FindByIdentifier(&none), nullptr);
    // A callback that refuses every device leaves the list empty.
    list.Enumerate(
        d3d.Get(), 0, 0, 0, 0, [](const D3DCAPS9*, void*) { return false; }, nullptr);
    EXPECT_EQ(list.GetCount(), 0u);

    CDeviceModeInfo mode;
    // AddFormat returns the index of the format. A duplicate gets its existing index, here 0, and
    // the count stays 2.
    EXPECT_EQ(mode.AddFormat(D3DFMT_A8R8G8B8), 0);
    EXPECT_EQ(mode.AddFormat(D3DFMT_A4R4G4B4), 1);
    EXPECT_EQ(mode.AddFormat(D3DFMT_A8R8G8B8), 0);
    EXPECT_EQ(mode.GetFormatCount(), 2u);

    EXPECT_STREQ(GetFormatName(D3DFMT_R5G6B5), "16 bit (R5G6B5)");
    EXPECT_STREQ(GetFormatName(D3DFMT_A1R5G5B5), "unknown");
    EXPECT_STREQ(GetPoolName(D3DPOOL_SYSTEMMEM), "SystemMem");
    EXPECT_STREQ(GetDeviceTypeName(D3DDEVTYPE_SW), "SW");
    EXPECT_STREQ(GetFilterName(7), "unknown");
    // The expected name is Japanese text in code page 932, so the literal is converted before the
    // byte comparison.
    EXPECT_STREQ(GetFilterName(0), KQ_CP932("なし"));
    // From index 2 on the filters are anisotropic and need a maximum of 2^(index - 1): 2 for index
    // 2, 32 for index 6, so 16 is not enough there. Index 1 also needs a linear minification bit,
    // and indexes outside 0 to 6 fail whatever the caps say.
    const DWORD aniso = D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC;
    const struct {
        int index;
        DWORD caps, maxAniso;
        bool expected;
    } filters[] = {
        {0, D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT, 1, true},
        {1, D3DPTFILTERCAPS_MAGFLINEAR, 1, false},
        {2, aniso, 1, false},
        {2, aniso, 2, true},
        {6, aniso, 16, false},
        {6, aniso, 32, true},
        {7, 0xFFFFFFFFu, 64, false},
        {-1, 0xFFFFFFFFu, 64, false},
    };
    for (const auto& f : filters)
        EXPECT_EQ(IsFilterSupported(f.index, f.caps, f.maxAniso), f.expected) << f.index;

    // The nines show that a refused format overwrites the output with zero instead of leaving old
    // values. For A4R4G4B4 the last element is the alpha mask, the top four bits.
    DWORD out[5] = {9, 9, 9, 9, 9};
    EXPECT_FALSE(GetPixelFormatInfo(D3DFMT_A1R5G5B5, out));
    EXPECT_EQ(out[0], 0u);
    EXPECT_TRUE(GetPixelFormatInfo(D3DFMT_A4R4G4B4, out));
    EXPECT_EQ(out[4], 0xF000u);
    // Zero rounds up to 1 and an exact power stays as it is. Above 0x80000000 no further power of
    // two fits in 32 bits, so the result saturates at 0xFFFFFFFF.
    EXPECT_EQ(RoundUpPow2(0), 1u);
    EXPECT_EQ(RoundUpPow2(600), 1024u);
    EXPECT_EQ(RoundUpPow2(1024), 1024u);
    EXPECT_EQ(RoundUpPow2(0x80000001u), 0xFFFFFFFFu);
}
