// Shared set-up of the movie tests: tool-made movies in a temporary folder, a test renderer that
// accepts only RGB24 and checks every frame against the picture the tool drew, and an async
// reader over a member in memory.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "movie_writer.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/streams.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/com.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"
#include "support/temp_path.h"
#include "support/wait_until.h"

namespace dshow_test {

inline constexpr GUID kTestRendererClsid = {
    0x1B2C3D4E, 0x0001, 0x0002, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}};

struct Delivered {
    int number;
    std::uint64_t ms;  // clock at delivery
    bool exact;        // every pixel as drawn
};

// Accepts only 24-bit RGB in a VideoInfo block, like the game's texture renderer.
class TestRenderer final : public CBaseVideoRenderer {
public:
    explicit TestRenderer(HRESULT* hr)
        : CBaseVideoRenderer(kTestRendererClsid, "TestRenderer", nullptr, hr) {}

    HRESULT CheckMediaType(const CMediaType* type) override {
        if (type == nullptr) return E_POINTER;
        offered.push_back(type->subtype);
        if (type->formattype != FORMAT_VideoInfo || type->majortype != MEDIATYPE_Video ||
            type->subtype != MEDIASUBTYPE_RGB24)
            return E_FAIL;
        return S_OK;
    }
    HRESULT SetMediaType(const CMediaType* type) override {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->Format());
        width = info->bmiHeader.biWidth;
        height = info->bmiHeader.biHeight;
        stride = (width * 3 + 3) & ~3;
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data))) return E_FAIL;
        const int h = std::abs(height);
        if (sample->GetActualDataLength() < stride * h) return E_FAIL;
        // Top-down copy of the bottom-up rows.
        std::vector<std::uint8_t> top(static_cast<std::size_t>(stride) * h);
        for (int y = 0; y < h; ++y)
            std::memcpy(top.data() + static_cast<std::size_t>(y) * stride,
                        data + static_cast<std::size_t>(h - 1 - y) * stride, stride);
        const int n = kqtools::ReadFrameNumber(top.data(), width, h, stride, 3);
        if (n == 0 && stallFirstMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(stallFirstMs));
        std::vector<std::uint8_t> drawn(static_cast<std::size_t>(width) * h * 4);
        kqtools::DrawFrame(n, width, h, drawn.data(), width * 4);
        bool exact = true;
        for (int y = 0; y < h && exact; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* a = top.data() + static_cast<std::size_t>(y) * stride + x * 3;
                const std::uint8_t* b =
                    drawn.data() + (static_cast<std::size_t>(y) * width + x) * 4;
                if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) {
                    exact = false;
                    break;
                }
            }
        std::lock_guard<std::mutex> guard(lock);
        frames.push_back(Delivered{n, platform::ClockNowMs(), exact});
        return S_OK;
    }
    std::vector<Delivered> Take() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<Delivered> r;
        r.swap(frames);
        return r;
    }

    std::vector<GUID> offered;
    int stallFirstMs = 0;  // real time spent on frame 0
    LONG width = 0;
    LONG height = 0;
    LONG stride = 0;
    std::mutex lock;
    std::vector<Delivered> frames;
};

// An async reader over bytes in memory (the game's pack members are read this way).
class MemoryReader final : public CAsyncReader {
public:
    MemoryReader(std::vector<std::uint8_t> bytes, HRESULT* hr)
        : CAsyncReader("MemoryReader", nullptr, &stream_, hr), bytes_(std::move(bytes)) {
        stream_.Init(bytes_.data(), static_cast<LONGLONG>(bytes_.size()));
        m_mt.SetType(&MEDIATYPE_Stream);
        m_mt.SetSubtype(&GUID_NULL);
    }

private:
    CMemStream stream_;
    std::vector<std::uint8_t> bytes_;
};

// The tool's movies, written once for the test program.
struct Movies {
    std::filesystem::path folder;
    std::string withSound;             // 64 x 48, 30 fps, 30 frames, a tone
    std::vector<std::uint8_t> member;  // the same movie as bytes
    ~Movies() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

inline const Movies& TestMovies() {
    static const Movies movies = [] {
        Movies m;
        m.folder = kqtest::NewTempFolder("kq_dshow");
        m.withSound = (m.folder / "kq0012.bin").string();
        kqtools::MovieLayout layout;
        std::string error;
        if (!kqtools::WriteMovie(m.withSound, layout, &error)) ADD_FAILURE() << error;
        if (!kqtools::MovieBytes((m.folder / "member.tmp").string(), layout, &m.member, &error))
            ADD_FAILURE() << error;
        return m;
    }();
    return movies;
}

// A Linux path (UTF-8) as the wide calls take it.
inline std::u16string Wide(const std::string& s) {
    return platform::Utf8ToUtf16(s);
}

// Time of frame n of a 30 fps movie in a container that keeps milliseconds.
inline std::uint64_t FrameMs(int n) {
    return static_cast<std::uint64_t>((n * 1000 + 15) / 30);
}

class GraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        threads_ = platform::LiveThreadCount();
        platform::ClockUseVirtual(kStart);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&graph_)),
                  S_OK);
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)),
                  S_OK);
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events_)),
                  S_OK);
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking_)),
                  S_OK);
        HRESULT hr = E_FAIL;
        renderer_ = new TestRenderer(&hr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(graph_->AddFilter(renderer_, u"TextureRenderer-"), S_OK);
    }
    void TearDown() override {
        if (control_ != nullptr) control_->Release();
        if (events_ != nullptr) events_->Release();
        if (seeking_ != nullptr) seeking_->Release();
        if (graph_ != nullptr) graph_->Release();
        if (renderer_ != nullptr) renderer_->Release();
        // Releasing the graph joined its streaming thread.
        EXPECT_EQ(platform::LiveThreadCount(), threads_);
        platform::ClockUseReal();
    }
    // Moves the clock to `ms` after the start and lets the streaming thread catch up.
    void AdvanceTo(std::uint64_t ms) {
        platform::ClockAdvanceTo(kStart + ms);
        platform::ClockSettle();
    }
    // Moves the clock to `ms` after the start a frame at a time, each step once the renderer has
    // the frame due there (while the movie runs). The streaming thread decodes the next frames,
    // and hands their sound to the mixer, before it delivers one: so the clock never passes a
    // time whose sound is still being decoded, however late the thread gets a processor.
    void PlayTo(std::uint64_t ms) {
        for (;;) {
            AwaitDueFrame();
            std::uint64_t step = kStart + ms;
            if (const int next = DueFrame() + 1; Running() && next < kqtools::MovieLayout{}.frames)
                step = std::min(step, platform::ClockNowMs() + (FrameMs(next) - PositionMs()));
            if (platform::ClockNowMs() >= step) break;
            AdvanceTo(step - kStart);
        }
    }
    // The frames delivered, once there are `count` of them (or 10 s of real time passed): the
    // stream threads may still be decoding frames already due when settling gives up on them (a
    // slow machine, a sanitizer build).
    std::vector<Delivered> TakeFrames(std::size_t count) {
        std::vector<Delivered> got;
        kqtest::WaitUntil(
            [&] {
                for (const Delivered& d : renderer_->Take()) got.push_back(d);
                return got.size() >= count;
            },
            [] { platform::ClockSettle(); });
        platform::ClockSettle();  // what follows the last frame (the end of the stream)
        return got;
    }
    bool Running() {
        OAFilterState state = State_Stopped;
        return SUCCEEDED(control_->GetState(0, &state)) && state == State_Running;
    }
    std::uint64_t PositionMs() {
        LONGLONG position = 0;
        EXPECT_EQ(seeking_->GetCurrentPosition(&position), S_OK);
        return static_cast<std::uint64_t>(position / 10000);
    }
    // The last frame whose time the stream's position has reached.
    int DueFrame() {
        const std::uint64_t position = PositionMs();
        int n = 0;
        while (n + 1 < kqtools::MovieLayout{}.frames && FrameMs(n + 1) <= position) ++n;
        return n;
    }
    // While the movie runs, waits (up to 10 s of real time) until the renderer's last frame is
    // the one due. Frames come in order, one at each step of PlayTo, and again from the first
    // after a rewind.
    void AwaitDueFrame() {
        if (!Running()) return;
        const int due = DueFrame();
        const bool delivered = kqtest::WaitUntil(
            [&] {
                for (const Delivered& d : renderer_->Take()) lastFrame_ = d.number;
                return lastFrame_ == due;
            },
            [] { platform::ClockSettle(); });
        if (!delivered)
            ADD_FAILURE() << "frame " << due << " not delivered; the last was " << lastFrame_;
    }
    // Waits (up to 10 s of real time) until `event` is signalled. Polled: a timed wait of the
    // clock's driver would move the clock.
    bool AwaitSignalled(HANDLE event) {
        return kqtest::WaitUntil([&] { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; },
                                 [] { platform::ClockSettle(); });
    }
    // The events queued, once there are `count` of them (or 10 s of real time passed): the
    // streaming thread may still be on its way to the end when settling gives up on it.
    std::vector<LONG> AwaitEvents(std::size_t count) {
        OAEVENT handle = 0;
        EXPECT_EQ(events_->GetEventHandle(&handle), S_OK);
        std::vector<LONG> codes;
        while (codes.size() < count && AwaitSignalled(reinterpret_cast<HANDLE>(handle)))
            for (LONG code : TakeEvents()) codes.push_back(code);
        return codes;
    }
    std::vector<LONG> TakeEvents() {
        std::vector<LONG> codes;
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (events_->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            codes.push_back(code);
            events_->FreeEventParams(code, p1, p2);
        }
        return codes;
    }

    static constexpr std::uint64_t kStart = 1000000;
    IGraphBuilder* graph_ = nullptr;
    IMediaControl* control_ = nullptr;
    IMediaEvent* events_ = nullptr;
    IMediaSeeking* seeking_ = nullptr;
    TestRenderer* renderer_ = nullptr;
    std::size_t threads_ = 0;
    int lastFrame_ = -1;  // the renderer's last frame seen by AwaitDueFrame
};

}  // namespace dshow_test
