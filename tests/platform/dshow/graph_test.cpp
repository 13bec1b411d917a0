// The filter graph on the virtual clock: frames at their times with exact pixels, the end
// event, positions in frames, pause and resume, seeking, and both source paths.
#include "movie_fixture.h"

#include "platform/kernel/sync.h"
#include "support/wait_until.h"

namespace dshow_test {
namespace {

// The clock is moved to one frame's due time per step and that frame is taken before the next
// step, so an early, late or doubled frame shows up as a wrong count, number or time.
TEST_F(GraphTest, RenderFileDeliversEveryFrameAtItsTimeAsBottomUpRgb24) {
    ASSERT_EQ(graph_->RenderFile(Wide(TestMovies().withSound).c_str(), nullptr), S_OK);
    // RGB32 is offered first and refused; RGB24 is set with its DIB stride.
    ASSERT_EQ(renderer_->offered.size(), 2u);
    EXPECT_EQ(renderer_->offered[0], MEDIASUBTYPE_RGB32);
    EXPECT_EQ(renderer_->offered[1], MEDIASUBTYPE_RGB24);
    EXPECT_EQ(renderer_->width, 64);
    EXPECT_EQ(renderer_->height, 48);

    ASSERT_EQ(control_->Run(), S_OK);
    for (int n = 0; n < 30; ++n) {
        AdvanceTo(FrameMs(n));
        // Waited for: the stream thread may still be decoding it when settling gives up.
        const std::vector<Delivered> got = TakeFrames(1);
        ASSERT_EQ(got.size(), 1u) << "frame " << n;
        EXPECT_EQ(got[0].number, n);
        EXPECT_EQ(got[0].ms, kStart + FrameMs(n));
        EXPECT_TRUE(got[0].exact) << "frame " << n;
    }
    // The end comes one frame after the last one, once.
    OAEVENT handle = 0;
    ASSERT_EQ(events_->GetEventHandle(&handle), S_OK);
    // Frame 29 is due at about 967 ms and lasts about 33 ms, so the movie ends at 1000. 999 is the
    // last millisecond at which no event may be queued.
    AdvanceTo(999);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), WAIT_TIMEOUT);
    AdvanceTo(1000);
    EXPECT_TRUE(AwaitSignalled(reinterpret_cast<HANDLE>(handle)));
    EXPECT_EQ(TakeEvents(), std::vector<LONG>{EC_COMPLETE});
    // Taking the event emptied the queue, and the handle must then read unsignalled, or a caller
    // waiting on it would wake for an event already taken.
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), WAIT_TIMEOUT);
    // Two more seconds on the clock would bring out a repeated end event or a stray frame.
    AdvanceTo(3000);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_TRUE(renderer_->Take().empty());
}

TEST_F(GraphTest, FramePositionsStopResumeSeekAndRewind) {
    ASSERT_EQ(graph_->RenderFile(Wide(TestMovies().withSound).c_str(), nullptr), S_OK);
    // Positions are in 100 ns units by default. From here on the seeking calls count in frames,
    // which is why the duration reads 30 and not 10000000.
    ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    LONGLONG duration = 0, earliest = -1, latest = 0;
    ASSERT_EQ(seeking_->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 30);
    ASSERT_EQ(seeking_->GetAvailable(&earliest, &latest), S_OK);
    EXPECT_EQ(earliest, 0);
    EXPECT_EQ(latest, 30);

    // A seek lands on the exact frame (decoded forward from the key frame before it).
    LONGLONG target = 17;
    // The stop position is left alone by AM_SEEKING_NoPositioning, which is why its pointer may be
    // null.
    ASSERT_EQ(seeking_->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                     AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    // Presentation times count from Run, not from the start of the movie: after the seek frame 17
    // is due at once, not at about 567 ms.
    AdvanceTo(0);
    std::vector<Delivered> got = TakeFrames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].number, 17);
    EXPECT_TRUE(got[0].exact);
    // The clock moves about 100 ms, which makes frames 18, 19 and 20 due. These are the three
    // taken below, after the position has been asked for.
    AdvanceTo(FrameMs(20) - FrameMs(17));
    LONGLONG position = 0;
    ASSERT_EQ(seeking_->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 20);
    EXPECT_EQ(TakeFrames(3).size(), 3u);

    // Stop keeps the position; Run goes on from the next frame.
    ASSERT_EQ(control_->Stop(), S_OK);
    // Starts at -1 because State_Stopped is 0: a call that succeeded without writing the state
    // would otherwise pass.
    OAFilterState state = -1;
    ASSERT_EQ(control_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    // Time that passes while the graph is stopped must neither release frames nor move the
    // position.
    AdvanceTo(2000);
    EXPECT_TRUE(renderer_->Take().empty());
    ASSERT_EQ(seeking_->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 20);
    ASSERT_EQ(control_->Run(), S_OK);
    // Running is reached once the next frame is presented; until then the state is changing.
    ASSERT_EQ(control_->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, State_Running);
    // Run was called with the clock at 2000 and the position at frame 20, so frame 21 is due one
    // frame length later, at about 2033.
    AdvanceTo(2000 + FrameMs(21) - FrameMs(20));
    got = TakeFrames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].number, 21);
    // Marked once the renderer has returned the frame.
    kqtest::WaitUntil([&] { return control_->GetState(0, &state) == S_OK; });
    ASSERT_EQ(control_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);

    // To the end, then SetPositions(0) plays it again with a second end event.
    AdvanceTo(3000);
    EXPECT_EQ(AwaitEvents(1), std::vector<LONG>{EC_COMPLETE});
    ASSERT_EQ(seeking_->GetCurrentPosition(&position), S_OK);
    // At the end the position equals the duration, one past the last frame's number, 29.
    EXPECT_EQ(position, 30);
    // Drops what is left of the first pass, so that the 30 frames counted below belong to the
    // replay.
    renderer_->Take();
    target = 0;
    // There is no Stop or Run around this seek: a graph that has played to its end is still
    // running and starts again by itself. The replay is timed from the clock at the seek, so frame
    // 0 is stamped 3000 and the end falls at 4000.
    ASSERT_EQ(seeking_->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                     AM_SEEKING_NoPositioning),
              S_OK);
    AdvanceTo(4000);
    got = TakeFrames(30);
    ASSERT_EQ(got.size(), 30u);
    EXPECT_EQ(got.front().number, 0);
    EXPECT_EQ(got.front().ms, kStart + 3000);
    EXPECT_EQ(got.back().number, 29);
    EXPECT_EQ(AwaitEvents(1), std::vector<LONG>{EC_COMPLETE});
}

TEST_F(GraphTest, InRealTimeFramesLateByMoreThanAFrameAreDropped) {
    platform::ClockUseReal();
    ASSERT_EQ(graph_->RenderFile(Wide(TestMovies().withSound).c_str(), nullptr), S_OK);
    renderer_->stallFirstMs = 150;
    ASSERT_EQ(control_->Run(), S_OK);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Blocks for up to five seconds until playback is over, so the frames taken afterwards cover
    // the whole run.
    ASSERT_EQ(events_->GetEvent(&code, &p1, &p2, 5000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    const std::vector<Delivered> got = renderer_->Take();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].number, 0);
    // Frames 1 and 2 were due 33 and 67 ms in, more than a frame before frame 0 was done.
    EXPECT_GT(got[1].number, 2);
    // Dropping may leave gaps in the numbers but must not repeat or reorder frames.
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i].number, got[i - 1].number);
}

TEST_F(GraphTest, SeekToTheLastFramesEndsAtTheStopPosition) {
    ASSERT_EQ(graph_->RenderFile(Wide(TestMovies().withSound).c_str(), nullptr), S_OK);
    ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    // The stop position is where playback ends, not a frame to show: 28 to 29 spans one frame, and
    // the end event follows it.
    LONGLONG current = 28, stop = 29;
    ASSERT_EQ(seeking_->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                     AM_SEEKING_AbsolutePositioning),
              S_OK);
    LONGLONG c = 0, s = 0;
    ASSERT_EQ(seeking_->GetPositions(&c, &s), S_OK);
    EXPECT_EQ(c, 28);
    EXPECT_EQ(s, 29);
    ASSERT_EQ(control_->Run(), S_OK);
    AdvanceTo(100);
    const std::vector<Delivered> got = TakeFrames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].number, 28);
    EXPECT_EQ(AwaitEvents(1), std::vector<LONG>{EC_COMPLETE});
}

TEST_F(GraphTest, AsyncReaderOverAMemberGivesTheSameFrames) {
    HRESULT hr = E_FAIL;
    auto* reader = new MemoryReader(TestMovies().member, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(graph_->AddFilter(reader, nullptr), S_OK);
    ASSERT_EQ(graph_->Render(reader->GetPin(0)), S_OK);
    // Gives up the test's own reference. The graph took one in AddFilter, which keeps the reader
    // alive while it plays.
    reader->Release();
    ASSERT_EQ(control_->Run(), S_OK);
    // One jump makes the whole movie due. On the virtual clock the frames are still delivered in
    // full, where real time would drop the late ones. Their times are not compared here.
    AdvanceTo(1000);
    const std::vector<Delivered> got = TakeFrames(30);
    ASSERT_EQ(got.size(), 30u);
    for (int n = 0; n < 30; ++n) {
        EXPECT_EQ(got[n].number, n);
        EXPECT_TRUE(got[n].exact);
    }
    EXPECT_EQ(AwaitEvents(1), std::vector<LONG>{EC_COMPLETE});
}

TEST_F(GraphTest, DamagedMembersFailTheBuildWithAnError) {
    const std::vector<std::uint8_t>& good = TestMovies().member;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 40)});
    std::vector<std::uint8_t> zeroed = good;
    // The length is capped so that a member shorter than 4 KiB is not written past its end.
    std::fill(zeroed.begin(), zeroed.begin() + std::min<std::size_t>(zeroed.size(), 4096), 0);
    cases.push_back({"first 4 KiB zeroed", zeroed});
    cases.push_back({"text", std::vector<std::uint8_t>(1000, 'A')});
    for (const Case& c : cases) {
        // A fresh graph for each case keeps filters left by a failed build out of the next one.
        IGraphBuilder* graph = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&graph)),
                  S_OK);
        HRESULT hr = E_FAIL;
        auto* reader = new MemoryReader(c.bytes, &hr);
        ASSERT_EQ(graph->AddFilter(reader, nullptr), S_OK);
        // The reader's own result is not checked above. What counts is that the damage surfaces as
        // a failed Render.
        EXPECT_TRUE(FAILED(graph->Render(reader->GetPin(0)))) << c.what;
        reader->Release();
        graph->Release();
    }
}

TEST_F(GraphTest, StreamSidecarConnectsWithoutSoundAndRendersWithIt) {
    const std::filesystem::path pack = TestMovies().folder / "bi0000.bin";
    std::string error;
    // The pack must exist before the sidecar is written beside it. It is given no movies itself,
    // so the frames below come from the stream named after the colon.
    ASSERT_TRUE(kqtools::WriteMoviePack(pack.string(), {}, &error)) << error;
    ASSERT_TRUE(kqtools::WriteSidecar(pack.string(), "op01", TestMovies().member, &error)) << error;
    const std::u16string name = Wide(pack.string() + ":op01");

    IBaseFilter* source = nullptr;
    ASSERT_EQ(graph_->AddSourceFilter(name.c_str(), u"SOURCE", &source), S_OK);
    IPin* out = nullptr;
    IPin* in = nullptr;
    ASSERT_EQ(source->FindPin(u"Output", &out), S_OK);
    EXPECT_EQ(source->FindPin(u"In", &in), VFW_E_NOT_FOUND);
    ASSERT_EQ(renderer_->FindPin(u"In", &in), S_OK);
    // Connect joins just these two pins and builds no branch for the sound, so the graph has no
    // IBasicAudio to give. Render, used on the second graph below, builds both.
    ASSERT_EQ(graph_->Connect(out, in), S_OK);
    IBasicAudio* audio = nullptr;
    EXPECT_EQ(graph_->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio)),
              E_NOINTERFACE);
    ASSERT_EQ(control_->Run(), S_OK);
    AdvanceTo(100);
    // Frames 0 to 3 are due at 0, 33, 67 and 100 ms.
    EXPECT_EQ(TakeFrames(4).size(), 4u);
    in->Release();
    out->Release();
    source->Release();

    // A second graph renders the same stream with its sound.
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    ASSERT_EQ(graph->AddSourceFilter(name.c_str(), u"SOURCE", &source), S_OK);
    ASSERT_EQ(source->FindPin(u"Output", &out), S_OK);
    ASSERT_EQ(graph->Render(out), S_OK);
    ASSERT_EQ(graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio)), S_OK);
    LONG volume = 1;
    EXPECT_EQ(audio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, 0);
    // Volume runs from -10000 (silence) to 0 (full), in hundredths of a decibel, so 1 is just out
    // of range.
    EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
    audio->Release();
    out->Release();
    source->Release();
    graph->Release();

    // A missing stream is an error of the open.
    EXPECT_TRUE(
        FAILED(graph_->AddSourceFilter(Wide(pack.string() + ":op02").c_str(), u"SOURCE", &source)));
}

TEST_F(GraphTest, EventsAndPositionsBeforeAnythingIsRendered) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(events_->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    // An empty queue gives E_ABORT both to a poll and to a wait that runs out.
    EXPECT_EQ(events_->GetEvent(&code, &p1, &p2, 50), E_ABORT);
    LONGLONG position = 0;
    EXPECT_EQ(seeking_->GetCurrentPosition(&position), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(control_->Run(), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(
        graph_->RenderFile(Wide((TestMovies().folder / "kq0099.bin").string()).c_str(), nullptr),
        HRESULT_FROM_WIN32(2));
}

}  // namespace
}  // namespace dshow_test
