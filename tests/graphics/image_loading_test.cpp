// Pictures into textures: numbered backgrounds at once and through worker jobs, a cancelled
// job, the surface job, the PNG set job, PNG loads into existing textures, and thumbnails saved
// as PNG.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/path_utils.h"
#include "core/result_codes.h"
#include "core/task_services.h"
#include "core/worker_thread.h"
#include "data/file_utils.h"
#include "data/varc_writer.h"
#include "formats/gaf4_writer.h"
#include "graphics/gaf4_surface_job.h"
#include "graphics/gaf4_texture.h"
#include "graphics/kit_texture_loader.h"
#include "graphics/png_texture.h"
#include "graphics_test_support.h"
#include "image/gaf4_format.h"
#include "image/mosaic_area.h"
#include "image/png_loader.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/time_api.h"
#include "support/test_folder.h"
#include "support/test_folders.h"

namespace {

using kqtools::RgbaImage;

// A one-colour, fully opaque picture. rgb is 0xRRGGBB and is stored as the bytes R, G, B, A:
// 0x123456 becomes 12 34 56 FF and reads back from a texture as 0xFF123456.
RgbaImage Flat(UINT w, UINT h, DWORD rgb) {
    RgbaImage img{w, h, {}};
    for (UINT i = 0; i < w * h; ++i)
        img.rgba.insert(img.rgba.end(), {BYTE(rgb >> 16), BYTE(rgb >> 8), BYTE(rgb), 255});
    return img;
}

// Adds to the graphics object a running worker thread and a temporary data folder holding two
// small image sets, so loads can be tested both at once and queued.
class ImageLoading : public gfxtest::GraphicsTest {
protected:
    void SetUp() override {
        gfxtest::GraphicsTest::SetUp();
        // Queued loads are refused on any thread but the one recorded here, so the id must be set
        // before a test queues anything.
        SetMainThreadId(GetCurrentThreadId());
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
        // Kept because the folder is a global setting that outlives the fixture; TearDown puts it
        // back.
        savedFolder_ = GetDataFolder();
        SetDataFolder((platform::ToProgramPath(folder_.path()) + "\\").c_str());
        // Two background files: file 1's image 0 is what number 512 names.
        for (UINT file = 0; file < 2; ++file) {
            // Width tells the images of a file apart and colour tells file and image: image i is
            // 20 + i wide, and its colour is 0x100000 * (file + 1) + 0x20 * (i + 1). File 1, image
            // 0 is therefore 20 x 10 in 0x200020, and file 0, image 1 is 21 x 10 in 0x100040.
            kqtools::Gaf4File set;
            set.images.resize(2);
            for (UINT i = 0; i < 2; ++i)
                set.images[i].chunks = {kqtools::PictChunk(
                    kqtools::EncodePng(Flat(20 + i, 10, 0x100000 * (file + 1) + 0x20 * (i + 1)), 2),
                    kGaf4CodecPng)};
            char name[32];
            std::snprintf(name, sizeof name, "bg%04u.4ag", file);
            ASSERT_TRUE(kqtools::WriteGaf4(folder_ / name, set, nullptr));
        }
    }
    void TearDown() override {
        // The worker stops before the base class destroys the device, because its jobs work on
        // textures and surfaces of that device.
        g_ThreadWorker.Stop();
        SetMainThreadId(0);
        SetDataFolder(savedFolder_.c_str());
        gfxtest::GraphicsTest::TearDown();
    }
    // Asks for the job's state about once a millisecond until it is no longer pending, for 5000
    // rounds at most. 1000 means PollJob itself failed and 999 that time ran out, so a failed
    // comparison shows which it was.
    static DWORD Poll(DWORD job, DWORD* result2) {
        for (int i = 0; i < 5000; ++i) {
            DWORD state = 0;
            if (g_ThreadWorker.PollJob(job, &state, result2) != 0) return 1000;
            if (state != JOB_PENDING) return state;
            Sleep(1);
        }
        return 999;
    }
    // Reads one pixel of a 32-bit texture as 0xAARRGGBB. When the lock fails it returns 0xDEAD,
    // whose top byte is 0, so it cannot pass for one of the opaque colours the tests expect.
    static DWORD Pixel(CSTexture* t, UINT x, UINT y) {
        void* bits = nullptr;
        INT pitch = 0;
        if (FAILED(t->LockRect(0, nullptr, 0, &bits, &pitch))) return 0xDEAD;
        const DWORD v = ReadLE32(static_cast<BYTE*>(bits) + pitch * y + 4 * x);
        t->UnlockRect(0);
        return v;
    }

    TestFolder folder_;
    std::string savedFolder_;
};

TEST_F(ImageLoading, NumberedBackgroundsAtOnceAndQueued) {
    CSTexture now, queued;
    SIZE size{};
    // The number holds the file in the bits from 9 up and the image below them: 512 is file 1,
    // image 0, the number 1 used further down is file 0, image 1, and 3 << 9 asks for file 3. The
    // null last argument makes the load happen at once.
    ASSERT_EQ(LoadBgImageToSTexture(&now, 512, true, &size, nullptr, nullptr), S_OK);
    EXPECT_EQ(size.cx, 20);
    // The texture's side is 32 while size reports the picture's own 20 x 10, so callers need both.
    EXPECT_EQ(now.GetSize(), 32u);
    EXPECT_EQ(Pixel(&now, 3, 3), 0xFF200020u) << "image 0 of file 1";

    DWORD job = 0;
    // With a job pointer the load is queued. S_OK says only that it was accepted; texture and size
    // are looked at after Poll reports the end.
    ASSERT_EQ(LoadBgImageToSTexture(&queued, 1, true, &size, nullptr, &job), S_OK);
    DWORD r2 = 0;
    ASSERT_EQ(Poll(job, &r2), JOB_DONE);
    EXPECT_EQ(size.cx, 21);
    EXPECT_EQ(Pixel(&queued, 20, 9), 0xFF100040u) << "image 1 of file 0";

    SIZE s{};
    // Numbers count from 1 here and 0 names no picture: 2 is the picture that
    // LoadBgImageToSTexture calls 1, the one 21 wide.
    EXPECT_TRUE(GetBgImageSize(2, &s));
    EXPECT_EQ(s.cx, 21);
    EXPECT_FALSE(GetBgImageSize(0, &s));
    EXPECT_EQ(LoadBgImageToSTexture(&now, 3 << 9, true, &size, nullptr, nullptr), E_FILE_NOT_FOUND)
        << "no file 3";
}

TEST_F(ImageLoading, QueuedLoadsIntoAnExistingTextureAndCancelledJobs) {
    CSTexture target;
    ASSERT_EQ(target.Create(&g_Graphics, 32, D3DFMT_A8R8G8B8), S_OK);
    DWORD job = 0, r2 = 0;
    // 12 + 20 = 32: an exact fit is accepted queued as it is at once.
    ASSERT_EQ(Load4agFileToSTextureAsync(&target, nullptr, "bg0000.4ag", 0, false, 12, 22,
                                         D3DFMT_UNKNOWN, nullptr, 0, &job, 0),
              S_OK);
    ASSERT_EQ(Poll(job, &r2), JOB_DONE);
    // The picture's last pixel: 12 + 20 - 1 = 31 across and 22 + 10 - 1 = 31 down.
    EXPECT_EQ(Pixel(&target, 31, 31), 0xFF100020u);
    // 13 + 20 = 33 is one column too many. The call still returns S_OK, because the fit is checked
    // inside the job; the error arrives through Poll, with the code in r2.
    ASSERT_EQ(Load4agFileToSTextureAsync(&target, nullptr, "bg0000.4ag", 0, false, 13, 0,
                                         D3DFMT_UNKNOWN, nullptr, 0, &job, 0),
              S_OK);
    EXPECT_EQ(Poll(job, &r2), JOB_FAILED);
    EXPECT_EQ(static_cast<HRESULT>(r2), E_INVALIDARG);
    ASSERT_EQ(Load4agFileToSTextureAsync(&target, nullptr, "bg0000.4ag", 0, false, 0, 23,
                                         D3DFMT_UNKNOWN, nullptr, 0, &job, 0),
              S_OK);
    EXPECT_EQ(Poll(job, &r2), JOB_FAILED) << "one row below the texture";
    EXPECT_EQ(static_cast<HRESULT>(r2), E_INVALIDARG);

    // A job cancelled before it runs, creating its texture: state 2 and no texture.
    CSTexture created;
    // Built by hand so that Cancel can come before RegisterJob. Through the loading function the
    // worker might finish the job before the test could cancel it.
    auto* cancelled = new CThreadJob_Load4agForSTexture;
    cancelled->target = &created;
    cancelled->create = 1;
    const std::string path = folder_ / "bg0000.4ag";
    cancelled->file =
        CreateFileA(platform::ToProgramPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // With ownsFile set the test leaves the handle to the job and does not close it.
    cancelled->ownsFile = 1;
    std::snprintf(cancelled->fileName, sizeof cancelled->fileName, "bg0000.4ag");
    cancelled->nameKeyLength = Make4agKeyFromPath("bg0000.4ag", cancelled->nameKey);
    cancelled->Cancel();
    ASSERT_EQ(g_ThreadWorker.RegisterJob(&job, cancelled, 0), 0u);
    EXPECT_EQ(Poll(job, &r2), JOB_CANCELLED);
    // The HRESULT form of ERROR_CANCELLED, 1223 or 0x4C7.
    EXPECT_EQ(r2, 0x800704C7u);
    EXPECT_EQ(created.GetD3DTexture(), nullptr);

    // Queued loads are for the main thread only.
    SetMainThreadId(GetCurrentThreadId() + 1);
    EXPECT_EQ(Load4agFileToSTextureAsync(&target, nullptr, "bg0000.4ag", 0, true, 0, 0,
                                         D3DFMT_UNKNOWN, nullptr, 0, &job, 0),
              E_WRONG_STATE);
    SetMainThreadId(GetCurrentThreadId());
}

// The surface job: a created surface has the picture's exact size; an existing one takes the
// picture where it fits; a cancelled job releases the surface it created.
TEST_F(ImageLoading, SurfaceJobsCreateAtTheExactSizeOrWriteIntoAnExistingSurface) {
    const std::string path = folder_ / "bg0000.4ag";
    // Image 1 of file 0 is 21 x 10.
    auto makeJob = [&](CSSurface* target, bool create, INT x, INT y, SIZE* size) {
        auto* job = new CThreadJob_Load4agForSSurface;
        job->target = target;
        job->outSize = size;
        job->image = 1;
        job->create = create ? 1 : 0;
        job->x = x, job->y = y;
        job->fmt = D3DFMT_A8R8G8B8;
        job->file =
            CreateFileA(platform::ToProgramPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        job->ownsFile = 1;
        std::snprintf(job->fileName, sizeof job->fileName, "bg0000.4ag");
        job->nameKeyLength = Make4agKeyFromPath("bg0000.4ag", job->nameKey);
        return job;
    };
    // The counterpart of Pixel for surfaces. The u suffix on 0xDEADu is needed because both return
    // statements of a lambda must deduce the same type.
    auto pixel = [](CSSurface* s, UINT x, UINT y) {
        void* bits = nullptr;
        INT pitch = 0;
        if (FAILED(s->Lock(nullptr, 0, &bits, &pitch))) return 0xDEADu;
        const DWORD v = ReadLE32(static_cast<BYTE*>(bits) + pitch * y + 4 * x);
        s->Unlock();
        return v;
    };
    DWORD job = 0, r2 = 0;

    CSSurface created;
    SIZE size{};
    auto* first = makeJob(&created, true, 5, 5, &size);
    // Name and description are checked before RegisterJob; afterwards the worker may already be
    // running the job, and the test no longer touches it.
    EXPECT_STREQ(first->GetName(), "CThreadJob_Load4agForSSurface");
    char text[64];
    ASSERT_EQ(first->Describe(text, sizeof text), S_OK);
    // rfind with position 0 tests for a prefix, which leaves out the handle's value, as that
    // changes from run to run.
    EXPECT_EQ(std::string(text).rfind("file=\"bg0000.4ag\", index=1, handle=0x", 0), 0u) << text;
    EXPECT_EQ(first->Describe(nullptr, 64), E_INVALIDARG);
    EXPECT_EQ(first->Describe(text, 0), E_INVALIDARG);
    ASSERT_EQ(g_ThreadWorker.RegisterJob(&job, first, 0), 0u);
    ASSERT_EQ(Poll(job, &r2), JOB_DONE);
    EXPECT_EQ(r2, 0u);
    EXPECT_EQ(created.GetWidth(), 21u);
    EXPECT_EQ(created.GetHeight(), 10u);
    EXPECT_EQ(size.cx, 21);
    EXPECT_EQ(size.cy, 10);
    EXPECT_EQ(pixel(&created, 20, 9), 0xFF100040u) << "placed at (0, 0) whatever x and y said";

    CSSurface existing;
    ASSERT_EQ(existing.Create(&g_Graphics, 32, 16, D3DFMT_A8R8G8B8), S_OK);
    ASSERT_EQ(g_ThreadWorker.RegisterJob(&job, makeJob(&existing, false, 10, 5, nullptr), 0), 0u);
    ASSERT_EQ(Poll(job, &r2), JOB_DONE);
    // The picture covers x 10 to 30 and y 5 to 14, so (30, 14) is its last pixel and (9, 4) lies
    // just outside its first.
    EXPECT_EQ(pixel(&existing, 30, 14), 0xFF100040u);
    EXPECT_NE(pixel(&existing, 9, 4), 0xFF100040u);
    // 11 + 21 = 32 and 6 + 10 = 16: an exact fit is taken, as by the texture job; one pixel
    // more is refused.
    for (POINT at : {POINT{11, 6}, POINT{12, 0}, POINT{0, 7}}) {
        // Only the first place fits. 12 + 21 = 33 passes the width of 32, and 7 + 10 = 17 passes
        // the height of 16.
        const bool fits = at.x == 11;
        ASSERT_EQ(
            g_ThreadWorker.RegisterJob(&job, makeJob(&existing, false, at.x, at.y, nullptr), 0),
            0u);
        EXPECT_EQ(Poll(job, &r2), fits ? JOB_DONE : JOB_FAILED) << at.x << "," << at.y;
        EXPECT_EQ(static_cast<HRESULT>(r2), fits ? S_OK : E_INVALIDARG);
    }
    // Left by the exact fit; the two refused jobs after it must not have disturbed this pixel.
    EXPECT_EQ(pixel(&existing, 31, 15), 0xFF100040u);
    EXPECT_NE(existing.GetD3DSurface(), nullptr) << "a surface the job did not create stays";

    CSSurface cancelled;
    auto* stopped = makeJob(&cancelled, true, 0, 0, nullptr);
    // Cancelled before it is registered, so the outcome does not depend on how fast the worker is.
    stopped->Cancel();
    ASSERT_EQ(g_ThreadWorker.RegisterJob(&job, stopped, 0), 0u);
    EXPECT_EQ(Poll(job, &r2), JOB_CANCELLED);
    EXPECT_EQ(r2, 0x800704C7u);
    EXPECT_EQ(cancelled.GetD3DSurface(), nullptr);
}

// Writes a one-colour PNG and returns its Linux path, which OpenRead turns into a program path.
// Tests reuse a name in a loop and count on the old file being replaced.
std::string WritePng(const TestFolder& folder, const std::string& name, UINT w, UINT h, DWORD rgb) {
    const std::string path = folder / name;
    TestFolder::WriteFile(path, kqtools::EncodePng(Flat(w, h, rgb), 6));
    return path;
}

// A file named by its Linux path, opened through the program's file calls.
HANDLE OpenRead(const std::string& linuxPath) {
    return CreateFileA(platform::ToProgramPath(linuxPath).c_str(), GENERIC_READ, FILE_SHARE_READ,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(ImageLoading, PngLoadsAndTheSetJob) {
    CSTexture edge;
    ASSERT_EQ(edge.Create(&g_Graphics, 16, D3DFMT_A8R8G8B8), S_OK);
    // 16 columns just fill the texture and 17 are one too many. The size error is E_INVALID_DATA
    // here, not the E_INVALIDARG of the image set jobs.
    for (UINT side : {16u, 17u}) {
        HANDLE h = OpenRead(WritePng(folder_, "p.png", side, 4, 0x123456));
        const HRESULT hr =
            LoadPngToSTexture(&edge, nullptr, h, nullptr, D3DFMT_UNKNOWN, false, nullptr, nullptr);
        EXPECT_EQ(hr, side == 16 ? S_OK : E_INVALID_DATA) << side;
        CloseHandle(h);
    }
    // The last pixel of the 16 x 4 picture, read after the 17-wide one was refused, so it also
    // shows that the refusal left the texture alone.
    EXPECT_EQ(Pixel(&edge, 15, 3), 0xFF123456u);

    // Surfaces: a smaller picture goes to the top-left corner, a larger one is refused.
    CSSurface surface;
    ASSERT_EQ(surface.Create(&g_Graphics, 8, 8, D3DFMT_A8R8G8B8), S_OK);
    // Both pictures are 3 high, so only the width decides: 5 fits the 8 x 8 surface and 9 does
    // not.
    for (UINT side : {5u, 9u}) {
        HANDLE h = OpenRead(WritePng(folder_, "s.png", side, 3, 0x445566));
        SIZE got{};
        const HRESULT hr =
            LoadPngToSSurface(&surface, &got, h, nullptr, D3DFMT_UNKNOWN, false, nullptr, nullptr);
        CloseHandle(h);
        EXPECT_EQ(hr, side == 5 ? S_OK : E_INVALID_DATA) << side;
        if (side == 5) {
            EXPECT_EQ(got.cx, 5);
        }
    }
    void* sbits = nullptr;
    INT spitch = 0;
    ASSERT_EQ(surface.Lock(nullptr, 0, &sbits, &spitch), S_OK);
    // Row 2, column 4: the last pixel of the 5 x 3 picture placed at the top-left corner.
    EXPECT_EQ(ReadLE32(static_cast<BYTE*>(sbits) + spitch * 2 + 4 * 4), 0xFF445566u);
    surface.Unlock();

    CSTexture first, second, third;
    SIZE s1{}, s3{};
    HANDLE h1 = OpenRead(WritePng(folder_, "one.png", 5, 5, 0x010203));
    HANDLE h3 = OpenRead(WritePng(folder_, "three.png", 7, 3, 0x070809));
    // One bad file in a set fails the job as a whole but does not stop it: the entry after the
    // missing one must still be loaded.
    auto* job = new CThreadJob_LoadPngSetForSTexture;
    ASSERT_EQ(job->AddFile(h1, &first, &s1, true), S_OK);
    ASSERT_EQ(job->AddFile(h1, &second, nullptr, true), S_OK);
    ASSERT_EQ(job->AddFile(h3, &third, &s3, true), S_OK);
    EXPECT_EQ(job->AddFile(INVALID_HANDLE_VALUE, &third, nullptr, true), E_INVALIDARG);
    // Entry 1 is the one for second. It has to be changed before RegisterJob, because the worker
    // may start on the set as soon as it is registered.
    job->Entries()[1].fileName = "missing.png";  // a loose file that is not there
    DWORD id = 0, r2 = 0;
    ASSERT_EQ(g_ThreadWorker.RegisterJob(&id, job, 0), 0u);
    EXPECT_EQ(Poll(id, &r2), JOB_FAILED);
    EXPECT_EQ(r2, 0x8007049Cu);
    EXPECT_EQ(s1.cx, 5);
    EXPECT_EQ(s3.cx, 7);
    EXPECT_EQ(Pixel(&third, 6, 2), 0xFF070809u);
    EXPECT_EQ(second.GetD3DTexture(), nullptr);
    // The test opened these handles and closes them itself, and only after Poll has reported the
    // end, since the job reads through them.
    CloseHandle(h1);
    CloseHandle(h3);
}

TEST_F(ImageLoading, ThumbnailsAreOpaquePngs) {
    CSSurface surface;
    ASSERT_EQ(surface.Create(&g_Graphics, 8, 6, D3DFMT_X8R8G8B8), S_OK);
    void* bits = nullptr;
    INT pitch = 0;
    ASSERT_EQ(surface.Lock(nullptr, 0, &bits, &pitch), S_OK);
    // Red is x * 30 and blue y * 40, at most 210 and 200, so neither spills into its neighbour.
    // The top byte stays 0, although the saved picture must come out with alpha 255.
    for (UINT y = 0; y < 6; ++y)
        for (UINT x = 0; x < 8; ++x)
            WriteLE32(static_cast<BYTE*>(bits) + pitch * y + 4 * x,
                      0x00000000u | (x * 30) << 16 | y * 40);
    surface.Unlock();
    const std::string path = folder_ / "thumb.png";
    HANDLE out = CreateFileA(platform::ToProgramPath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    // Lies wholly outside the 8 x 6 surface, so there is nothing to save. The refused call must
    // also leave the file empty, because the next save goes to the same handle and has to give a
    // readable PNG.
    const RECT outside{20, 20, 30, 30};
    EXPECT_EQ(SaveSurfaceRectAsPng(out, &surface, &outside), E_INVALID_DATA);
    // Cut down to the surface this is x 2 to 7 and y 1 to 5, that is 6 x 5 = 30 pixels.
    const RECT part{2, 1, 100, 100};
    ASSERT_EQ(SaveSurfaceRectAsPng(out, &surface, &part), S_OK);
    CloseHandle(out);
    // A file that takes no bytes: the write error comes back.
    HANDLE full = OpenRead(path);
    EXPECT_EQ(SaveSurfaceRectAsPng(full, &surface, nullptr), MakeHResult(0x8007001D));
    CloseHandle(full);

    HANDLE in = OpenRead(path);
    FileReadContext ctx{in, 0};
    CPngLoader loader;
    loader.SetReadFunctions(ReadFileCallback, RewindFileCallback, 0, 0, &ctx);
    std::vector<DecodedPixel> px;
    // The lambda captures nothing; the vector reaches it through the extra argument, and each
    // decoded pixel is appended there.
    ASSERT_EQ(loader.ReadPixels(
                  [](const DecodedPixel* p, void* arg) {
                      static_cast<std::vector<DecodedPixel>*>(arg)->push_back(*p);
                  },
                  &px),
              0u);
    CloseHandle(in);
    EXPECT_EQ(loader.GetColorType(), 6u);
    ASSERT_EQ(px.size(), 6u * 5u) << "clamped to the surface";
    for (const DecodedPixel& p : px) {
        EXPECT_EQ(p.a, 255);
        // p.x and p.y count from the corner of the saved part, which was (2, 1) on the surface:
        // the first pixel has red 2 * 30 = 60 and blue 1 * 40 = 40.
        EXPECT_EQ(p.r, (p.x + 2) * 30);
        EXPECT_EQ(p.b, (p.y + 1) * 40);
    }
}

}  // namespace

namespace {

// Calls CheckLoaded about once a millisecond for up to 5000 rounds. FALSE means only that time ran
// out; it does not say why the batch is unfinished.
BOOL WaitLoaded(CTextureLoaderBase* loader) {
    for (int i = 0; i < 5000; ++i) {
        if (loader->CheckLoaded()) return TRUE;
        Sleep(1);
    }
    return FALSE;
}

TEST_F(ImageLoading, KitLoaderOfArchivePngs) {
    varc::ArchiveMember a, b, c;
    a.name = "a.png", a.data = kqtools::EncodePng(Flat(6, 4, 0x0A0B0C), 6);
    b.name = "b.png", b.data = kqtools::EncodePng(Flat(40, 3, 0x0D0E0F), 6);
    c.name = "c.png", c.data = kqtools::EncodePng(Flat(2, 2, 0x111213), 6);
    ASSERT_EQ(varc::WriteSingleArchive(folder_ / "pics.arc", {a, b, c}, nullptr), 0u);

    CVarcMulTextureLoader loader;
    ASSERT_EQ(loader.AddFile("pics.arc", "a.png", 1), S_OK);
    ASSERT_EQ(loader.AddFile("pics.arc", "b.png", 0), S_OK);
    // Holds the worker back so that the check for an unfinished batch cannot lose a race with a
    // fast load. Without the Resume below WaitLoaded would run out of time.
    g_ThreadWorker.Pause();
    ASSERT_EQ(loader.StartLoad(), S_OK);
    EXPECT_FALSE(loader.CheckLoaded()) << "the batch is still running";
    g_ThreadWorker.Resume();
    ASSERT_TRUE(WaitLoaded(&loader));
    // The pointer is read again after c.png has been added, so an entry must keep its address
    // while the loader grows.
    STextureLoadEntry* ea = loader.Get("pics.arc", "a.png");
    STextureLoadEntry* eb = loader.Get("pics.arc", "b.png");
    ASSERT_NE(ea, nullptr);
    ASSERT_NE(eb, nullptr);
    EXPECT_EQ(loader.Get("pics.arc", "A.png"), nullptr) << "names compare case-sensitively";
    EXPECT_EQ(loader.GetByIndex(2), nullptr);
    EXPECT_EQ(ea->loaded, 1);
    EXPECT_NE(ea->video, nullptr);
    EXPECT_EQ(ea->imageSize.cx, 6);
    EXPECT_EQ(eb->loaded, 1);
    EXPECT_EQ(eb->video, nullptr) << "no video texture asked";
    // The last pixel of the 40 x 3 picture. The system texture is filled even when no video
    // texture was asked for.
    EXPECT_EQ(Pixel(eb->system, 39, 2), 0xFF0D0E0Fu);

    // A later entry loads alone.
    CVTexture* first = ea->video;
    ASSERT_EQ(loader.AddFile("pics.arc", "c.png", 1), S_OK);
    ASSERT_EQ(loader.StartLoad(), S_OK);
    ASSERT_TRUE(WaitLoaded(&loader));
    EXPECT_EQ(ea->video, first);
    EXPECT_NE(loader.Get("pics.arc", "c.png")->video, nullptr);

    // A missing member drops the whole batch.
    ASSERT_EQ(loader.AddFile("pics.arc", "none.png", 1), S_OK);
    // A missing member shows up in StartLoad itself, not later through CheckLoaded. The three
    // entries loaded before go as well, so pointers such as ea must not be used from here on.
    EXPECT_LT(loader.StartLoad(), 0);
    EXPECT_EQ(loader.GetCount(), 0u);
}

TEST_F(ImageLoading, KitLoaderOfImageSetsInFolderAndArchive) {
    // Each image carries an FTAG text with a file name, which is what the lookups by name search.
    kqtools::Gaf4File set;
    set.images.resize(2);
    set.images[0].chunks = {kqtools::PictChunk(kqtools::EncodePng(Flat(8, 8, 0x336699), 2), 0),
                            kqtools::TextChunk("FTAG", "art\\first.png")};
    set.images[1].chunks = {kqtools::PictChunk(kqtools::EncodePng(Flat(9, 5, 0x996633), 2), 0),
                            kqtools::TextChunk("FTAG", "art\\second.png")};
    // The same bytes serve as a loose file and as an archive member, so both loaders below see
    // identical images.
    const std::vector<BYTE> bytes = kqtools::BuildGaf4("tagged.4ag", set);
    TestFolder::WriteFile(folder_ / "tagged.4ag", bytes);
    varc::ArchiveMember m;
    m.name = "tagged.4ag", m.data = bytes;
    ASSERT_EQ(varc::WriteSingleArchive(folder_ / "sets.arc", {m}, nullptr), 0u);

    CQor4agMTTextureLoader folder;
    ASSERT_EQ(folder.AddFile("bg0001.4ag", 1, 1), S_OK);
    // The folder part and the case of letters do not count: other\SECOND.png finds the image
    // tagged art\second.png.
    ASSERT_EQ(folder.AddFileByName("tagged.4ag", "other\\SECOND.png", 1), S_OK);
    // For a loose file the tag is looked up at once, so an unknown name fails here and adds no
    // entry; the count stays at 2.
    EXPECT_EQ(folder.AddFileByName("tagged.4ag", "third.png", 1), E_NOT_FOUND);
    EXPECT_EQ(folder.GetCount(), 2u);
    ASSERT_EQ(folder.StartLoad(), S_OK);
    ASSERT_TRUE(WaitLoaded(&folder));
    STextureLoadEntry* bg = folder.Find("bg0001.4ag", 1);
    STextureLoadEntry* named = folder.FindByName("tagged.4ag", "other\\SECOND.png");
    ASSERT_NE(bg, nullptr);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->index, 1);
    // File 1, image 1 of the fixture's sets: 0x200000 + 0x40.
    EXPECT_EQ(Pixel(bg->system, 0, 0), 0xFF200040u);
    EXPECT_NE(named->video, nullptr);
    EXPECT_EQ(named->imageSize.cx, 9);

    CQor4agMTTextureLoader archive;
    // The archive is set before anything is added, so the names that follow are members of it.
    ASSERT_EQ(archive.SetArchive("sets.arc"), S_OK);
    ASSERT_EQ(archive.AddFileByName("tagged.4ag", "second.png", 1), S_OK);
    ASSERT_EQ(archive.AddFile("tagged.4ag", 0, 0), S_OK);
    ASSERT_EQ(archive.StartLoad(), S_OK);
    ASSERT_TRUE(WaitLoaded(&archive));
    // Entries keep the order they were added in: 0 is the one asked for by name and 1 the one
    // asked for by index. The index found for a name is read only after the load.
    EXPECT_EQ(archive.GetByIndex(0)->index, 1) << "looked up inside the member";
    EXPECT_EQ(archive.GetByIndex(0)->loaded, 1);
    EXPECT_EQ(Pixel(archive.GetByIndex(1)->system, 7, 7), 0xFF336699u);
    EXPECT_EQ(archive.SetArchive(std::string(300, 'x').c_str()), E_INVALIDARG);
}

}  // namespace

namespace {

// The demo's stand-up picture: its colour, its extra alpha, its origin and its mosaic circle.
using DemoPictures = gfxtest::GraphicsTest;

// Uses the plain graphics fixture, with no worker thread, so the picture is loaded at once by
// passing a null job pointer.
TEST_F(DemoPictures, StandUpWithAlphaOriginAndMosaic) {
    const std::string saved = GetDataFolder();
    SetDataFolder((platform::ToProgramPath(kqtest::ProgramFolder() + "/data") + "\\").c_str());
    CSTexture picture;
    CEsMosaicArea mosaic;
    // The area must be created before the load, which adds the picture's mosaic shape to it.
    ASSERT_EQ(mosaic.Create(4, 1024, 1024), 0u);
    SIZE size{};
    ASSERT_EQ(LoadBustupImageToSTexture(&picture, 0, true, &size, &mosaic, nullptr), S_OK);
    EXPECT_EQ(size.cx, 300);
    EXPECT_EQ(size.cy, 500);
    ASSERT_EQ(mosaic.GetCount(), 1u);
    EXPECT_EQ(mosaic.First()->shape.a, 150);
    void* bits = nullptr;
    INT pitch = 0;
    ASSERT_EQ(picture.LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
    auto at = [&](UINT x, UINT y) {
        return ReadLE32(static_cast<BYTE*>(bits) + pitch * y + 4 * x);
    };
    EXPECT_EQ(at(2, 2) >> 24, 0u) << "outside the figure";
    // The alpha of C0 shows that the extra alpha reached the texture; the picture's colour alone
    // would not tell.
    EXPECT_EQ(at(150, 300), 0xFFC04060u) << "the figure's body";
    picture.UnlockRect(0);
    SIZE s{};
    // As with backgrounds, the size lookup counts from 1: its number 1 is the picture loaded above
    // as 0.
    EXPECT_TRUE(GetBustupImageSize(1, true, &s));
    EXPECT_EQ(s.cy, 500);
    SetDataFolder(saved.c_str());
}

}  // namespace
