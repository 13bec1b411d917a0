// The movie renderer: media types and the frame copy of the texture renderer, and CMovieRender
// building, running, looping and seeking a graph over tool-made movies on the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "../platform/dshow/movie_fixture.h"
#include "core/result_codes.h"
#include "graphics/device_info.h"
#include "graphics/graphics.h"
#include "graphics/graphics_test_support.h"
#include "graphics/movie_render.h"
#include "graphics/texture.h"
#include "movie_writer.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/path_map.h"
#include "support/wait_until.h"

namespace gfxtest {
namespace {

using dshow_test::FrameMs;
using dshow_test::TestMovies;

// The format block is built on the stack and SetFormat copies it into the media type, so the
// result stays valid after the return. A negative height passes through unchanged, which in a DIB
// header means rows stored top-down. The block is a VIDEOINFOHEADER even when formatType says
// otherwise, so a refusal then rests on the GUID alone.
CMediaType VideoType(LONG width, LONG height, const GUID& subtype, const GUID& formatType) {
    VIDEOINFOHEADER info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = 24;
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&formatType);
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    return type;
}

// Carries a pointer and a length to DoRenderSample without owning the bytes; the buffer behind it
// has to outlive the sample. The length is whatever the test claims, which lets a test pass off a
// longer buffer as a short frame.
class FakeSample final : public platform::RefCounted<IMediaSample> {
public:
    FakeSample(BYTE* data, LONG length) : data_(data), length_(length) {}
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetPointer(BYTE** buffer) override {
        *buffer = data_;
        return S_OK;
    }
    LONG GetActualDataLength() override { return length_; }

private:
    BYTE* data_;
    LONG length_;
};

// Releases a filter's construction reference at the end of a scope.
struct RendererHolder {
    RendererHolder() {
        HRESULT hr = E_FAIL;
        // The constructor reports through hr, which starts as E_FAIL so that a constructor that
        // never wrote it would fail the check.
        renderer = new CVideoTextureRenderer(&hr);
        EXPECT_EQ(hr, S_OK);
    }
    // Reference counting ends the filter's life, not delete. A copied holder would release the
    // same reference twice, so keep to one holder per renderer.
    ~RendererHolder() { renderer->Release(); }
    CVideoTextureRenderer* renderer;
};

// Reads level 0 from the top row down, four bytes a pixel, so it suits 32-bit formats. A failed
// lock gives an empty vector, which no comparison with expected pixels can match and on which
// at(0) throws.
std::vector<DWORD> TexturePixels(CSTexture* texture, UINT width, UINT height) {
    std::vector<DWORD> out;
    void* bits = nullptr;
    INT pitch = 0;
    if (FAILED(texture->LockRect(0, nullptr, 0, &bits, &pitch))) return out;
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            DWORD v = 0;
            // Rows are stepped by the pitch the lock returned, which may be larger than width * 4.
            std::memcpy(&v, static_cast<BYTE*>(bits) + y * pitch + x * 4, 4);
            out.push_back(v);
        }
    texture->UnlockRect(0);
    return out;
}

TEST(VideoTextureRendererTest, AcceptsOnlyRgb24VideoInfoAndKeepsTheDibStride) {
    RendererHolder r;
    struct Case {
        GUID subtype;
        GUID format;
        HRESULT expected;
    } cases[] = {
        {MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, S_OK},
        {MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, E_FAIL},
        {MEDIASUBTYPE_RGB24, GUID_NULL, E_FAIL},
    };
    for (const Case& c : cases) {
        const CMediaType type = VideoType(640, 360, c.subtype, c.format);
        EXPECT_EQ(r.renderer->CheckMediaType(&type), c.expected);
    }
    // Subtype and format are the accepted pair here, so the refusal can only come from the major
    // type.
    CMediaType audio = VideoType(640, 360, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo);
    audio.SetType(&MEDIATYPE_Stream);
    EXPECT_EQ(r.renderer->CheckMediaType(&audio), E_FAIL);
    EXPECT_EQ(r.renderer->CheckMediaType(nullptr), E_POINTER);

    struct Size {
        LONG width, height, stride, absHeight;
    } sizes[] = {{640, 360, 1920, 360}, {854, 480, 2564, 480}, {3, -5, 12, 5}};
    // Rows are padded to a multiple of four bytes: 640 * 3 = 1920 already fits, 854 * 3 = 2562
    // becomes 2564, and 3 * 3 = 9 becomes 12. The height of -5 comes back as 5.
    for (const Size& s : sizes) {
        const CMediaType type = VideoType(s.width, s.height, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo);
        ASSERT_EQ(r.renderer->SetMediaType(&type), S_OK);
        EXPECT_EQ(r.renderer->GetVideoStride(), s.stride) << s.width;
        EXPECT_EQ(r.renderer->GetVideoHeight(), s.absHeight) << s.width;
    }
    // Sizes out of range are refused, the lowest height among them.
    struct Refused {
        LONG width, height;
    } refused[] = {
        {0, 360}, {640, 0}, {0x100001, 1}, {1, -0x100001}, {1, std::numeric_limits<LONG>::min()}};
    // The lowest LONG, -2147483648, has no positive counterpart in 32 bits, so taking its absolute
    // value before the range check would overflow. The values 0x100001 and -0x100001 try the bound
    // from both sides.
    for (const Refused& s : refused) {
        const CMediaType type = VideoType(s.width, s.height, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo);
        EXPECT_EQ(r.renderer->SetMediaType(&type), E_FAIL) << s.width << "x" << s.height;
    }
}

TEST(VideoTextureRendererTest, CopyConvertsBgrIntoEachFormat) {
    // One pixel (blue 0x00, green 0x80, red 0xFF) into each format.
    const BYTE source[4] = {0x00, 0x80, 0xFF, 0};
    struct Case {
        D3DFORMAT format;
        DWORD expected;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 0xFFFF8000u}, {D3DFMT_X8R8G8B8, 0x00FF8000u}, {D3DFMT_R5G6B5, 0xFC00u},
        {D3DFMT_X1R5G5B5, 0x7E00u},     {D3DFMT_A4R4G4B4, 0xFF80u},
    };
    // Channels are cut to the width of their mask. For R5G6B5, red 0xFF gives 31 << 11 = 0xF800
    // and green 0x80 gives 32 << 5 = 0x0400, together 0xFC00. For A4R4G4B4 the nibbles are F, F, 8
    // and 0. An alpha channel is filled with ones, while the unused X bits stay zero.
    for (const Case& c : cases) {
        // Element 0 is the number of bytes a pixel; the masks for red, green and blue follow, in
        // the order that rgb888 below spells out.
        DWORD format[5] = {};
        ASSERT_TRUE(GetPixelFormatInfo(c.format, format)) << c.format;
        BYTE dest[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        ASSERT_EQ(CopyBottomUpRgb24(source, 1, 1, 4, dest, 4, format), S_OK);
        // Zeroed first because a 16-bit format fills just the two low bytes, while the comparison
        // covers the whole DWORD.
        DWORD got = 0;
        std::memcpy(&got, dest, format[0]);
        EXPECT_EQ(got, c.expected) << c.format;
        // A pixel of two bytes must leave dest[2] at its 0xAA fill. With four bytes a pixel dest
        // has no spare byte to look at.
        if (format[0] < 4) {
            EXPECT_EQ(dest[format[0]], 0xAA) << "wrote past the pixel";
        }
    }
    // Three bytes a pixel: that many low bytes of the value.
    const DWORD rgb888[5] = {3, 0xFF0000, 0xFF00, 0xFF, 0};
    // The value 0xFF8000 is stored low byte first as 00 80 FF, and the fourth byte keeps its fill.
    BYTE three[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    ASSERT_EQ(CopyBottomUpRgb24(source, 1, 1, 4, three, 3, rgb888), S_OK);
    EXPECT_EQ(std::vector<BYTE>(three, three + 4), (std::vector<BYTE>{0x00, 0x80, 0xFF, 0xAA}));
    // Five bytes a pixel is refused. The eight-byte destination could hold such a pixel, so the
    // failure is about the format and not about room.
    const DWORD bad[5] = {5, 0xFF0000, 0xFF00, 0xFF, 0};
    BYTE dest[8] = {};
    EXPECT_EQ(CopyBottomUpRgb24(source, 1, 1, 4, dest, 8, bad), E_FAIL);
}

TEST(VideoTextureRendererTest, WideRowsCopyEveryPixelOnceWhateverTheWidth) {
    // Widths around the four-pixel steps of the fast path, rows flipped, the row padding unread.
    DWORD format[5] = {};
    ASSERT_TRUE(GetPixelFormatInfo(D3DFMT_X8R8G8B8, format));
    for (LONG width : {1, 4, 5, 6, 7, 9, 10, 33}) {
        // The source stride rounds up to four bytes and the destination pitch has eight bytes to
        // spare. Width 5 gives 15 bytes of pixels, a stride of 16 and a pitch of 28.
        const LONG height = 3, stride = (width * 3 + 3) & ~3, pitch = width * 4 + 8;
        std::vector<BYTE> source(static_cast<std::size_t>(stride) * height);
        // The factor 37 is odd, so the bytes run through all 256 values before repeating (11, 48,
        // 85 and on). A pixel copied from the wrong place therefore differs from the expected one.
        for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<BYTE>(i * 37 + 11);
        std::vector<BYTE> dest(static_cast<std::size_t>(pitch) * height, 0xAA);
        ASSERT_EQ(
            CopyBottomUpRgb24(source.data(), width, height, stride, dest.data(), pitch, format),
            S_OK);
        for (LONG y = 0; y < height; ++y) {
            // Destination row 0 comes from the last source row: with three rows, y = 0 reads row 2
            // and y = 2 reads row 0.
            const BYTE* s = source.data() + (height - 1 - y) * stride;
            const BYTE* d = dest.data() + y * pitch;
            for (LONG x = 0; x < width; ++x)
                ASSERT_EQ(std::vector<BYTE>(d + 4 * x, d + 4 * x + 4),
                          (std::vector<BYTE>{s[3 * x], s[3 * x + 1], s[3 * x + 2], 0}))
                    << width << ": " << x << "," << y;
            // This is the first of the eight spare pitch bytes, where a four-pixel step running
            // beyond the row's end would land.
            EXPECT_EQ(d[4 * width], 0xAA) << "wrote past the row, width " << width;
        }
    }
}

// Gives the tests a 64 x 64 target texture and puts the global movie hooks back afterwards, so a
// test may change them freely.
class MovieRenderTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        ASSERT_EQ(target_.Create(&g_Graphics, 64, D3DFMT_A8R8G8B8), S_OK);
        saved_ = g_MovieRenderHooks;
    }
    void TearDown() override {
        g_MovieRenderHooks = saved_;
        // The texture was created through g_Graphics, so it goes before the base fixture is torn
        // down.
        target_.Release();
        GraphicsTest::TearDown();
    }

    CSTexture target_;
    MovieRenderHooks saved_;
};

TEST_F(MovieRenderTest, FrameCopyFlipsRowsAndSetsAlpha) {
    RendererHolder r;
    const CMediaType type = VideoType(3, 2, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo);
    ASSERT_EQ(r.renderer->SetMediaType(&type), S_OK);
    r.renderer->SetTarget(&target_);
    // Bottom-up rows of stride 12: the first row in memory is the bottom of the picture.
    std::vector<BYTE> rows = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0,  //
                              10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0};
    FakeSample sample(rows.data(), static_cast<LONG>(rows.size()));
    ASSERT_EQ(r.renderer->DoRenderSample(&sample), S_OK);
    const std::vector<DWORD> px = TexturePixels(&target_, 3, 2);
    // The second row in memory comes out on top. Its first pixel, the bytes 10, 20, 30, is blue
    // 0x0A, green 0x14 and red 0x1E, hence 0xFF1E140A. The three padding bytes of each row appear
    // nowhere.
    EXPECT_EQ(px, (std::vector<DWORD>{0xFF1E140Au, 0xFF3C3228u, 0xFF5A5046u,  //
                                      0xFF030201u, 0xFF060504u, 0xFF090807u}));
}

TEST_F(MovieRenderTest, FrameCopyRefusesAVideoLargerThanTheTargetOrAShortSample) {
    RendererHolder r;
    r.renderer->SetTarget(&target_);
    ASSERT_EQ(target_.FillColor(0x12345678u), S_OK);
    // Each case breaks one rule alone. At 65 x 2 the stride is 196, and the length of 392 is
    // exactly enough; 4 x 65 needs 780 and has it; 4 x 4 needs 48 and gets 47.
    struct Case {
        LONG width, height, length;
    } cases[] = {
        {65, 2, 65 * 3 * 2 + 2},  // one column too wide
        {4, 65, 12 * 65},         // one row too tall
        {4, 4, 12 * 4 - 1},       // one byte short
    };
    // Larger than any length claimed above, so a copy that went ahead would still read inside the
    // buffer and show up as a changed pixel.
    std::vector<BYTE> bytes(65 * 3 * 65 + 64, 0xEE);
    for (const Case& c : cases) {
        const CMediaType type = VideoType(c.width, c.height, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo);
        // SetMediaType accepts sizes that do not fit the target; the comparison with the texture
        // comes when a sample is rendered.
        ASSERT_EQ(r.renderer->SetMediaType(&type), S_OK);
        FakeSample sample(bytes.data(), c.length);
        ReportCollector reports;
        EXPECT_EQ(r.renderer->DoRenderSample(&sample), E_FAIL) << c.width << "x" << c.height;
        EXPECT_TRUE(reports.Contains("error"));
        // The fill colour must survive in the top left pixel, since a refused frame leaves the
        // picture that was there.
        EXPECT_EQ(TexturePixels(&target_, 1, 1).at(0), 0x12345678u);
    }
    // The next, sound frame goes through.
    const CMediaType type = VideoType(4, 4, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo);
    // The same renderer is used again, so this also shows that a refused frame leaves no lasting
    // error behind.
    ASSERT_EQ(r.renderer->SetMediaType(&type), S_OK);
    FakeSample sample(bytes.data(), 12 * 4);
    EXPECT_EQ(r.renderer->DoRenderSample(&sample), S_OK);
    EXPECT_EQ(TexturePixels(&target_, 1, 1).at(0), 0xFFEEEEEEu);
}

// A slow upload holds the texture's lock; while it does, the texture does not change and shows
// one whole frame, however the streaming thread's copies fall.
TEST_F(MovieRenderTest, AnUploadHoldingTheTextureLockNeverSeesHalfAFrame) {
    CSTexture big;
    ASSERT_EQ(big.Create(&g_Graphics, 1024, D3DFMT_A8R8G8B8), S_OK);
    RendererHolder r;
    const LONG w = 1024, h = 576;
    const CMediaType type = VideoType(w, h, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo);
    ASSERT_EQ(r.renderer->SetMediaType(&type), S_OK);
    r.renderer->SetTarget(&big);
    // Each frame is a single colour, so rows taken from different frames are told apart by one
    // pixel. At 1024 pixels the stride is 3072, without padding.
    std::vector<BYTE> frames[2] = {std::vector<BYTE>(w * 3 * h, 0x11),
                                   std::vector<BYTE>(w * 3 * h, 0x77)};
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // Alternates the two frames as fast as it can until stop is set, competing with the loop below
    // for the texture's lock.
    std::thread streaming([&] {
        for (int n = 0; !stop; ++n) {
            FakeSample sample(frames[n & 1].data(), static_cast<LONG>(frames[n & 1].size()));
            r.renderer->DoRenderSample(&sample);
            ++written;
        }
    });
    auto rowStarts = [&](void* bits, INT pitch) {
        std::vector<DWORD> v;
        for (LONG y = 0; y < h; ++y) {
            DWORD p = 0;
            std::memcpy(&p, static_cast<BYTE*>(bits) + y * pitch, 4);
            v.push_back(p);
        }
        return v;
    };
    while (written < 2) std::this_thread::yield();
    // By now two copies have finished, so the texture holds a real frame and the streaming thread
    // is known to be running.
    int torn = 0, changed = 0;
    for (int i = 0; i < 40; ++i) {
        // Held over both reads and the sleep; this lock is what keeps the streaming thread out. It
        // ends with each pass, after UnlockRect, which lets new frames in between passes.
        CTexture::CAutoLock upload(&big);
        void* bits = nullptr;
        INT pitch = 0;
        ASSERT_EQ(big.LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
        const std::vector<DWORD> first = rowStarts(bits, pitch);
        // Gives the streaming thread time to write, so a copy that ignored the lock would show as
        // a difference between the two reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::vector<DWORD> second = rowStarts(bits, pitch);
        big.UnlockRect(0);
        for (DWORD p : first) torn += p != first.front();
        changed += first != second;
    }
    stop = true;
    // Joined before frames, the renderer and the texture leave scope, as the thread uses all
    // three.
    streaming.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(changed, 0);
}

// The movie library's source path in the tests: an async reader over the member bytes that
// word 1 of the record points at, rendered into the graph.
std::atomic<int> g_sourceCalls{0};
// Holds a reference of its own, so the graph can still be queried through it after the movie has
// been released. The fixture's TearDown drops it.
IGraphBuilder* g_lastGraph = nullptr;

// Stands in the renderMovieSource hook. The record's word1 is the address of a byte vector cast to
// an integer, so that vector must stay alive while the movie plays. Each step runs only if the one
// before succeeded, and the first failure is returned.
HRESULT RenderFromMemory(IGraphBuilder* graph, const MovieSource* source) {
    ++g_sourceCalls;
    const auto* bytes = reinterpret_cast<const std::vector<std::uint8_t>*>(source->word1);
    HRESULT hr = S_OK;
    auto* reader = new dshow_test::MemoryReader(*bytes, &hr);
    if (SUCCEEDED(hr)) hr = graph->AddFilter(reader, u"MovieSource");
    IPin* output = nullptr;
    if (SUCCEEDED(hr)) hr = reader->FindPin(u"Output", &output);
    if (SUCCEEDED(hr)) hr = graph->Render(output);
    if (output != nullptr) output->Release();
    // Drops the construction reference on success and failure alike; once added, the filter is
    // kept alive by the graph's own reference.
    reader->Release();
    if (SUCCEEDED(hr)) {
        // Replaces the graph of an earlier Create, so at most one is held. A failed render leaves
        // the earlier one in place.
        if (g_lastGraph != nullptr) g_lastGraph->Release();
        g_lastGraph = graph;
        graph->AddRef();
    }
    return hr;
}

// Volumes in IBasicAudio run from -10000 to 0, so 1 cannot be a real reading and marks a missing
// graph, interface or value.
LONG RecordedVolume() {
    IBasicAudio* audio = nullptr;
    if (g_lastGraph == nullptr ||
        FAILED(g_lastGraph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio))))
        return 1;
    LONG volume = 1;
    audio->get_Volume(&volume);
    audio->Release();
    return volume;
}

// Plays the test movie on a virtual clock and checks after each test that threads and handles are
// back at their starting counts. Tests move time with AdvanceTo, then wait in real time for the
// streaming thread where its work may lag behind.
class MoviePlayTest : public MovieRenderTest {
protected:
    void SetUp() override {
        MovieRenderTest::SetUp();
        // Called before the counts are taken, so whatever preparing the movies leaves open belongs
        // to the baseline.
        TestMovies();
        threads_ = platform::LiveThreadCount();
        handles_ = platform::OpenHandleCount();
        platform::ClockUseVirtual(kStart);
        g_MovieRenderHooks.renderMovieSource = &RenderFromMemory;
        g_MovieRenderHooks.movieType = false;
        record_ = MovieSource{"", reinterpret_cast<DWORD_PTR>(&TestMovies().member), "", 0, ""};
    }
    void TearDown() override {
        // The movie and the extra graph reference both have to go before the counts are compared,
        // as either would keep the graph and what it owns alive.
        movie_.Release();
        if (g_lastGraph != nullptr) g_lastGraph->Release();
        g_lastGraph = nullptr;
        EXPECT_EQ(platform::LiveThreadCount(), threads_);
        EXPECT_EQ(platform::OpenHandleCount(), handles_);
        platform::ClockUseReal();
        MovieRenderTest::TearDown();
    }
    // Times are absolute, counted from kStart, not steps from the last call: 500 followed by 1000
    // moves the clock by 500 ms.
    void AdvanceTo(std::uint64_t ms) {
        platform::ClockAdvanceTo(kStart + ms);
        platform::ClockSettle();
    }
    // The frame number the texture shows, -1 when a pixel is not opaque.
    int ShownFrame() {
        const std::vector<DWORD> px = TexturePixels(&target_, 64, 48);
        for (DWORD p : px)
            if ((p >> 24) != 0xFF) return -1;
        // The pixels were gathered without gaps, so the row step is 64 * 4 = 256 bytes whatever
        // the texture's pitch. The picture fills 48 of the 64 rows.
        return kqtools::ReadFrameNumber(reinterpret_cast<const std::uint8_t*>(px.data()), 64, 48,
                                        64 * 4, 4);
    }
    // The frame the texture shows once it is `n` (or 10 s of real time passed): the streaming
    // thread may still be drawing it when settling gives up on it (a loaded machine).
    int AwaitShownFrame(int n) {
        int shown = -1;
        // The last frame read is kept even when the wait runs out, so a failing test reports which
        // frame was showing.
        kqtest::WaitUntil([&] { return (shown = ShownFrame()) == n; },
                          [] { platform::ClockSettle(); });
        return shown;
    }
    // Waits (up to 10 s of real time) until the graph has an event queued, the end of a play: the
    // streaming thread may still be on its way to the end when settling gives up on it. Polled,
    // since a timed wait of the clock's driver would move the clock.
    void AwaitGraphEvent() {
        IMediaEvent* events = nullptr;
        ASSERT_NE(g_lastGraph, nullptr);
        ASSERT_EQ(g_lastGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)),
                  S_OK);
        OAEVENT handle = 0;
        EXPECT_EQ(events->GetEventHandle(&handle), S_OK);
        kqtest::WaitUntil(
            [&] {
                // A zero timeout only looks at the handle. The event stays in the graph's queue
                // for CheckEvents, and the handle belongs to the graph, so it is not closed here.
                return WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0) == WAIT_OBJECT_0;
            },
            [] { platform::ClockSettle(); });
        events->Release();
    }
    LONGLONG Position() {
        LONGLONG frame = -1;
        EXPECT_EQ(movie_.GetPosition(&frame), S_OK);
        return frame;
    }

    static constexpr std::uint64_t kStart = 2000000;
    CMovieRender movie_;
    MovieSource record_{};
    std::size_t threads_ = 0;
    std::size_t handles_ = 0;
};

TEST_F(MoviePlayTest, CreateChecksTheTargetFirstAndFailuresLeaveTheObjectEmpty) {
    g_sourceCalls = 0;
    EXPECT_EQ(movie_.Create(nullptr, &record_, false), E_INVALIDARG);
    // A null target is turned down before the movie source is touched, so the hook was not called.
    EXPECT_EQ(g_sourceCalls, 0);
    EXPECT_EQ(platform::LiveThreadCount(), threads_);
    EXPECT_FALSE(movie_.IsCreated());

    // Without the movie library's source path the default path cannot open anything.
    g_MovieRenderHooks.renderMovieSource = nullptr;
    {
        ReportCollector reports;
        EXPECT_TRUE(FAILED(movie_.Create(&target_, &record_, false)));
        EXPECT_TRUE(reports.Contains("error"));
    }
    EXPECT_FALSE(movie_.IsCreated());

    // A stream that does not exist: the graph was made, and is gone again.
    g_MovieRenderHooks.movieType = true;
    const std::string folder = platform::ToProgramPath(TestMovies().folder.string()) + "\\";
    const MovieSource missing{folder.c_str(), 0, "nothing.pak", 0, "op01"};
    EXPECT_TRUE(FAILED(movie_.Create(&target_, &missing, true)));
    EXPECT_FALSE(movie_.IsCreated());
    // The thread count is back at its baseline without a call to Release, so the failed Create
    // cleaned up after itself.
    EXPECT_EQ(platform::LiveThreadCount(), threads_);
    EXPECT_EQ(movie_.Run(), E_NOT_READY);
}

TEST_F(MoviePlayTest, OwnSourcePathPlaysIntoTheTextureAndSilencesTheSoundWithoutAudio) {
    for (bool withAudio : {false, true}) {
        ASSERT_EQ(movie_.Create(&target_, &record_, withAudio), S_OK);
        // DirectShow counts volume in hundredths of a decibel: 0 is full volume and -10000 is
        // silence.
        EXPECT_EQ(RecordedVolume(), withAudio ? 0 : -10000);
        ASSERT_EQ(movie_.Run(), S_OK);
        AdvanceTo(FrameMs(7));
        EXPECT_EQ(AwaitShownFrame(7), 7);
        EXPECT_EQ(Position(), 7);
        movie_.Release();
        EXPECT_FALSE(movie_.IsCreated());
        // Time passes the movie's end at 1000 ms after the release, while g_lastGraph still holds
        // the graph.
        AdvanceTo(1000);
        // Sets the clock back to kStart, so the times of the next pass count from the start again.
        platform::ClockUseVirtual(kStart);
    }
}

TEST_F(MoviePlayTest, NamedStreamPathOpensTheSidecarWithAndWithoutAudio) {
    g_MovieRenderHooks.movieType = true;
    const std::string folder = platform::ToProgramPath(TestMovies().folder.string()) + "\\";
    std::string error;
    ASSERT_TRUE(kqtools::WriteSidecar((TestMovies().folder / "movie.pak").string(), "op01",
                                      TestMovies().member, &error))
        << error;
    // The record carries no pointer to bytes (word1 is 0), so the frames have to come from the
    // sidecar written above, found by folder, file and stream name.
    const MovieSource named{folder.c_str(), 0, "movie.pak", 0, "op01"};
    for (bool withAudio : {false, true}) {
        ASSERT_EQ(movie_.Create(&target_, &named, withAudio), S_OK) << withAudio;
        ASSERT_EQ(movie_.Run(), S_OK);
        AdvanceTo(FrameMs(4));
        EXPECT_EQ(AwaitShownFrame(4), 4);
        movie_.Release();
        platform::ClockUseVirtual(kStart);
    }
}

TEST_F(MoviePlayTest, EndsCountPlaysDownAndRewindUntilTheLast) {
    ASSERT_EQ(movie_.Create(&target_, &record_, false), S_OK);
    ASSERT_EQ(movie_.Run(), S_OK);
    BOOL finished = FALSE;
    UINT playsLeft = 2;
    AdvanceTo(500);
    // Halfway through no end has been reached, so the count is left alone. The movie has 30 frames
    // in 1000 ms, which puts 500 ms at frame 15.
    EXPECT_EQ(movie_.CheckEvents(&finished, &playsLeft), S_OK);
    EXPECT_EQ(playsLeft, 2u);
    EXPECT_EQ(Position(), 15);

    AdvanceTo(1000);  // the first end: rewound, one play left
    AwaitGraphEvent();
    EXPECT_EQ(movie_.CheckEvents(&finished, &playsLeft), S_OK);
    EXPECT_FALSE(finished);
    EXPECT_EQ(playsLeft, 1u);
    AdvanceTo(1000 + FrameMs(3));
    // Frame 3 at 1000 ms plus three frames shows that CheckEvents itself rewound the movie and the
    // second play began at the first one's end.
    EXPECT_EQ(Position(), 3);
    EXPECT_EQ(AwaitShownFrame(3), 3);

    AdvanceTo(2000);  // the second end: finished, no rewind
    AwaitGraphEvent();
    EXPECT_EQ(movie_.CheckEvents(&finished, &playsLeft), S_OK);
    EXPECT_TRUE(finished);
    EXPECT_EQ(playsLeft, 0u);
    AdvanceTo(2500);
    // A rewind at 2000 would put the position at 15 by now. It rests at 30, the end, while the
    // picture is frame 29, the last when counting from zero.
    EXPECT_EQ(Position(), 30);
    EXPECT_EQ(AwaitShownFrame(29), 29);
}

TEST_F(MoviePlayTest, ZeroPlaysLoopsForEverAndSeekToEndBringsTheNextEnd) {
    ASSERT_EQ(movie_.Create(&target_, &record_, false), S_OK);
    ASSERT_EQ(movie_.Run(), S_OK);
    BOOL finished = FALSE;
    UINT playsLeft = 0;
    for (int end = 1; end <= 3; ++end) {
        AdvanceTo(1000 * end);
        AwaitGraphEvent();
        // A count of zero on entry means no limit: it stays zero, finished stays false and the
        // movie is rewound. The call is needed at each end, as it does the rewinding.
        EXPECT_EQ(movie_.CheckEvents(&finished, &playsLeft), S_OK);
        EXPECT_FALSE(finished);
        EXPECT_EQ(playsLeft, 0u);
    }
    AdvanceTo(3000 + FrameMs(5));
    EXPECT_EQ(Position(), 5);

    // Skipping: the end arrives within two frames.
    ASSERT_EQ(movie_.SeekToEnd(), S_OK);
    // Turns the endless loop into a last play: the next end takes the count from 1 to 0 and
    // reports finished.
    playsLeft = 1;
    AdvanceTo(3000 + FrameMs(5) + FrameMs(2));
    AwaitGraphEvent();
    EXPECT_EQ(movie_.CheckEvents(&finished, &playsLeft), S_OK);
    EXPECT_TRUE(finished);
    EXPECT_EQ(playsLeft, 0u);
}

TEST_F(MoviePlayTest, IsStoppedWaitsForTheFirstFrameAndRunDuplicatesTheEventHandleOnce) {
    ASSERT_EQ(movie_.Create(&target_, &record_, false), S_OK);
    bool stopped = false;
    ASSERT_EQ(movie_.IsStopped(&stopped), S_OK);
    EXPECT_TRUE(stopped);
    // Counted after Create, so the difference checked below is what Run adds.
    const std::size_t handles = platform::OpenHandleCount();
    {
        // The upload holds the texture: the first frame cannot be presented yet.
        CTexture::CAutoLock upload(&target_);
        ASSERT_EQ(movie_.Run(), S_OK);
        EXPECT_EQ(platform::OpenHandleCount(), handles + 1);
        stopped = true;
        // Run has returned, but the change to running is not complete until a first frame is
        // presented. S_FALSE reports that, and the output is to be ignored.
        EXPECT_EQ(movie_.IsStopped(&stopped), S_FALSE);
        EXPECT_TRUE(stopped);  // untouched
    }
    // Presented once the streaming thread gets the texture (waited for: settling may give up on
    // the thread on a loaded machine).
    HRESULT state = S_FALSE;
    platform::ClockSettle();
    kqtest::WaitUntil([&] { return (state = movie_.IsStopped(&stopped)) != S_FALSE; },
                      [] { platform::ClockSettle(); });
    ASSERT_EQ(state, S_OK);
    EXPECT_FALSE(stopped);
    ASSERT_EQ(movie_.Stop(), S_OK);
    ASSERT_EQ(movie_.IsStopped(&stopped), S_OK);
    EXPECT_TRUE(stopped);
    ASSERT_EQ(movie_.Run(), S_OK);
    // The second Run reuses the duplicate made by the first, so the count has not grown again.
    EXPECT_EQ(platform::OpenHandleCount(), handles + 1);
    movie_.Release();  // closes the duplicate (the test's source path still holds the graph)
    EXPECT_EQ(platform::OpenHandleCount(), handles);
}

}  // namespace
}  // namespace gfxtest
