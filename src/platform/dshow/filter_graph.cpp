/*
 * Plays one movie: it joins a source pin to a decoder, a renderer or video window and the sound,
 * and streams frames on a thread of its own. Build sets this up once and starts the thread; Stream
 * decodes a little ahead and hands over each frame when the stream clock reaches its time. Run,
 * Stop and SetPositions talk to the thread through the state under lock_, with generation_ marking
 * a change and wake_ ending its wait. At the end the thread queues EC_COMPLETE, which GetEvent
 * passes on.
 */
#include "platform/dshow/filter_graph.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dshow/dshow.h"
#include "platform/dshow/file_source.h"
#include "platform/dshow/movie_decoder.h"
#include "platform/dshow/movie_sound.h"
#include "platform/dshow/pin.h"
#include "platform/dshow/streams.h"
#include "platform/dshow/video_window.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/com.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"

namespace platform::dshow {

namespace {

// Upper limit of decoded pictures waiting in Stream; it evens out slow decoding at the cost of
// memory for whole frames.
constexpr std::size_t kFramesAhead = 4;

// A frame handed to the renderer.
class Sample final : public platform::RefCounted<IMediaSample> {
public:
    Sample() = default;
    // The pixels are borrowed, and the graph uses one Sample for every frame, so a renderer has to
    // take what it needs before DoRenderSample returns.
    void Set(BYTE* data, LONG length) {
        data_ = data;
        length_ = length;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IMediaSample) return E_NOINTERFACE;
        *object = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT GetPointer(BYTE** buffer) override {
        if (buffer == nullptr) return E_POINTER;
        *buffer = data_;
        return S_OK;
    }
    LONG GetActualDataLength() override { return length_; }

private:
    ~Sample() override = default;
    BYTE* data_ = nullptr;
    LONG length_ = 0;
};

CMediaType VideoType(int width, int height, int bytesPerPixel) {
    VIDEOINFOHEADER info{};
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes are 15, which becomes 16.
    // Pixels of 4 bytes need no padding.
    const int stride = (width * bytesPerPixel + 3) & ~3;
    info.rcSource = RECT{0, 0, width, height};
    info.rcTarget = info.rcSource;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bytesPerPixel * 8);
    info.bmiHeader.biCompression = 0;  // BI_RGB
    info.bmiHeader.biSizeImage = static_cast<DWORD>(stride) * static_cast<DWORD>(height);
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(bytesPerPixel == 4 ? &MEDIASUBTYPE_RGB32 : &MEDIASUBTYPE_RGB24);
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    return type;
}

REFERENCE_TIME NowUnits() {
    // Microseconds to 100 ns units: 1500 becomes 15000.
    return static_cast<REFERENCE_TIME>(platform::ClockNowUs()) * 10;
}

// One object with one reference count behind seven interfaces. The program's calls run on its own
// threads while Stream runs on thread_, so the state that both change lies behind lock_.
class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEvent,
                          public IMediaSeeking,
                          public IMediaPosition,
                          public IBasicAudio,
                          public IVideoWindow {
public:
    FilterGraph()
        : wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
          events_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          sample_(new Sample()) {}

    // ---- IUnknown ----
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // Every interface base brings an IUnknown of its own, and COM identity needs the same
        // pointer each time, so IUnknown always goes through IGraphBuilder. IBasicAudio is refused
        // until a movie with sound has been built.
        if (iid == IID_IUnknown || iid == IID_IGraphBuilder)
            *object = static_cast<IGraphBuilder*>(this);
        else if (iid == IID_IMediaControl)
            *object = static_cast<IMediaControl*>(this);
        else if (iid == IID_IMediaEvent)
            *object = static_cast<IMediaEvent*>(this);
        else if (iid == IID_IMediaSeeking)
            *object = static_cast<IMediaSeeking*>(this);
        else if (iid == IID_IMediaPosition)
            *object = static_cast<IMediaPosition*>(this);
        else if (iid == IID_IVideoWindow)
            *object = static_cast<IVideoWindow*>(this);
        else if (iid == IID_IBasicAudio && sound_ != nullptr)
            *object = static_cast<IBasicAudio*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // Kept in a local because refs_ no longer exists after the delete.
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    // ---- IGraphBuilder ----
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
        (void)name;
        if (filter == nullptr) return E_POINTER;
        // This reference is released in the destructor.
        filter->AddRef();
        filters_.push_back(filter);
        // The first renderer added is the one Render uses. renderer_ has no reference of its own;
        // the one in filters_ keeps it alive.
        if (auto* r = dynamic_cast<CBaseVideoRenderer*>(filter);
            r != nullptr && renderer_ == nullptr)
            renderer_ = r;
        return S_OK;
    }

    HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** filter) override {
        if (filter == nullptr) return E_POINTER;
        *filter = nullptr;
        CAsyncReader* source = nullptr;
        const HRESULT hr = CreateFileSource(fileName, &source);
        if (FAILED(hr)) return hr;
        // Takes the graph's own reference; the one from CreateFileSource passes to the caller.
        AddFilter(source, filterName);
        *filter = source;
        return S_OK;
    }

    HRESULT Connect(IPin* output, IPin* input) override {
        Pin* out = output != nullptr ? AsPin(output) : nullptr;
        Pin* in = input != nullptr ? AsPin(input) : nullptr;
        if (out == nullptr || in == nullptr) return E_POINTER;
        // Swapped pins are refused here: the first must lead to a reader, the second to a
        // renderer.
        if (out->Reader() == nullptr || in->Renderer() == nullptr) return VFW_E_CANNOT_CONNECT;
        return Build(out, in->Renderer(), false);
    }

    HRESULT Render(IPin* output) override {
        Pin* out = output != nullptr ? AsPin(output) : nullptr;
        if (out == nullptr) return E_POINTER;
        if (out->Reader() == nullptr) return VFW_E_CANNOT_RENDER;
        // renderer_ is null when no renderer has been added yet; the frames then go to the video
        // window.
        return Build(out, renderer_, true);
    }

    HRESULT RenderFile(LPCWSTR fileName, LPCWSTR playList) override {
        if (playList != nullptr) return E_INVALIDARG;
        IBaseFilter* source = nullptr;
        HRESULT hr = AddSourceFilter(fileName, u"Source", &source);
        if (FAILED(hr)) return hr;
        IPin* pin = nullptr;
        hr = source->FindPin(u"Output", &pin);
        if (SUCCEEDED(hr)) {
            hr = Render(pin);
            pin->Release();
        }
        // Only the local reference goes; the graph holds the source through filters_.
        source->Release();
        return hr;
    }

    // ---- IMediaControl ----
    HRESULT Run() override {
        if (decoder_ == nullptr) return VFW_E_NOT_CONNECTED;
        bool complete = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Run on a running graph leaves the clock alone, so the position does not jump.
            if (!running_) {
                running_ = true;
                // From now on stream time is runBase_ plus the clock time since runStart_: with
                // held_ at 30000000, half a second later it is 35000000.
                runStart_ = NowUnits();
                runBase_ = held_;
                ++generation_;
                // A finished stream delivers no frame, so waiting for one would leave GetState
                // intermediate until the next Stop.
                cued_ = complete_;  // running once the first frame has been presented
            }
            complete = complete_;
        }
        // After the end the sound stays silent until a seek, when Stream starts it again.
        if (sound_ != nullptr && !complete) sound_->Play();
        SetEvent(wake_);
        return S_OK;
    }

    HRESULT Stop() override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (running_) {
                // Has to come before running_ is cleared, since StreamTimeLocked reads the clock
                // only while running.
                held_ = StreamTimeLocked();
                running_ = false;
                ++generation_;
                // No first frame is awaited any more, so GetState must not stay intermediate.
                cued_ = true;
            }
        }
        if (sound_ != nullptr) sound_->Pause();
        SetEvent(wake_);
        return S_OK;
    }

    // No picture is prepared for the current position; the thread shows one only after the next
    // Run.
    HRESULT StopWhenReady() override { return Stop(); }

    HRESULT GetState(LONG timeoutMs, OAFilterState* state) override {
        (void)timeoutMs;
        if (state == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> guard(lock_);
        *state = running_ ? State_Running : State_Stopped;
        // The answer comes at once, without using the time-out, so a caller that wants the first
        // frame has to ask again.
        return cued_ ? S_OK : VFW_S_STATE_INTERMEDIATE;
    }

    // ---- IMediaEvent ----
    HRESULT GetEventHandle(OAEVENT* event) override {
        // The handle is lent, not duplicated: the graph closes it in its destructor.
        if (event == nullptr) return E_POINTER;
        *event = reinterpret_cast<OAEVENT>(events_);
        return S_OK;
    }

    HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override {
        if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
        // The queue is looked at before waiting and once more after it, so a waiting event is
        // returned even with a time-out of 0.
        for (int pass = 0; pass < 2; ++pass) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (!queue_.empty()) {
                    *code = queue_.front();
                    *param1 = 0;
                    *param2 = 0;
                    queue_.pop_front();
                    // Done under lock_, as Stream queues and signals under it too; otherwise this
                    // could wipe out the signal of an event queued just now.
                    if (queue_.empty()) ResetEvent(events_);
                    return S_OK;
                }
            }
            if (pass == 1 || timeoutMs == 0) break;
            // A time-out of -1 becomes INFINITE through the cast.
            if (WaitForSingleObject(events_, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) break;
        }
        return E_ABORT;
    }

    HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override {
        (void)code;
        (void)param1;
        (void)param2;
        // GetEvent hands out zeros for both parameters, so nothing needs freeing.
        return S_OK;
    }

    // ---- IMediaSeeking ----
    HRESULT SetTimeFormat(const GUID* format) override {
        if (format == nullptr) return E_POINTER;
        // This changes only the unit used at the interface; the graph keeps its times in 100 ns
        // units.
        if (*format == TIME_FORMAT_FRAME)
            frames_ = true;
        else if (*format == TIME_FORMAT_MEDIA_TIME)
            frames_ = false;
        else
            return E_INVALIDARG;
        return S_OK;
    }

    HRESULT GetDuration(LONGLONG* duration) override {
        if (duration == nullptr) return E_POINTER;
        if (decoder_ == nullptr) return VFW_E_NOT_CONNECTED;
        *duration = frames_ ? decoder_->FrameCount() : decoder_->Duration();
        return S_OK;
    }

    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
        if (decoder_ == nullptr) return VFW_E_NOT_CONNECTED;
        if (earliest != nullptr) *earliest = 0;
        if (latest != nullptr) *latest = frames_ ? decoder_->FrameCount() : decoder_->Duration();
        return S_OK;
    }

    HRESULT GetCurrentPosition(LONGLONG* current) override {
        return GetPositions(current, nullptr);
    }

    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override {
        if (current == nullptr && stop == nullptr) return E_POINTER;
        if (decoder_ == nullptr) return VFW_E_NOT_CONNECTED;
        std::lock_guard<std::mutex> guard(lock_);
        if (current != nullptr) *current = ToFormat(StreamTimeLocked());
        if (stop != nullptr) *stop = ToFormat(stop_);
        return S_OK;
    }

    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                         DWORD stopFlags) override {
        if (decoder_ == nullptr) return VFW_E_NOT_CONNECTED;
        const DWORD cur = currentFlags & AM_SEEKING_PositioningBitsMask;
        const DWORD stp = stopFlags & AM_SEEKING_PositioningBitsMask;
        // Checked before anything changes, so a refused call leaves both positions as they were.
        if ((cur != AM_SEEKING_NoPositioning && current == nullptr) ||
            (stp != AM_SEEKING_NoPositioning && stop == nullptr))
            return E_POINTER;
        const REFERENCE_TIME duration = decoder_->Duration();
        {
            std::lock_guard<std::mutex> guard(lock_);
            // The stop goes first because a relative move of the current position starts from
            // StreamTimeLocked, which is limited by the stop just set.
            if (stp != AM_SEEKING_NoPositioning) {
                REFERENCE_TIME t = FromFormat(*stop);
                if (stp == AM_SEEKING_RelativePositioning) t += stop_;
                stop_ = std::clamp<REFERENCE_TIME>(t, 0, duration);
            }
            if (cur != AM_SEEKING_NoPositioning) {
                REFERENCE_TIME t = FromFormat(*current);
                if (cur == AM_SEEKING_RelativePositioning) t += StreamTimeLocked();
                // In media time, a relative move of -10000000 from 5000000 gives -5000000, which
                // becomes 0.
                t = std::clamp<REFERENCE_TIME>(t, 0, duration);
                // Both forms of the clock are set, so the new position holds whether the graph is
                // stopped (held_) or running (runBase_ and runStart_).
                held_ = t;
                runBase_ = t;
                runStart_ = NowUnits();
                seekTarget_ = t;
                seekPending_ = true;
                // A finished stream comes back to life here; if it was still running, it plays on
                // without another Run.
                complete_ = false;
            }
            // Raised for a new stop alone as well, so a wait for the old end breaks off and the
            // end is worked out again.
            ++generation_;
        }
        SetEvent(wake_);
        return S_OK;
    }

    // ---- IBasicAudio ----
    HRESULT put_Volume(LONG volume) override {
        if (volume < -10000 || volume > 0) return E_INVALIDARG;
        // Remembered so that Build can apply it to sound created later.
        volume_ = volume;
        if (sound_ != nullptr) sound_->SetVolume(volume);
        return S_OK;
    }
    HRESULT get_Volume(LONG* volume) override {
        if (volume == nullptr) return E_POINTER;
        *volume = volume_;
        return S_OK;
    }

    // ---- IVideoWindow ----
    HRESULT put_Owner(OAHWND owner) override {
        return window_.SetOwner(reinterpret_cast<HWND>(owner));
    }
    HRESULT put_WindowStyle(LONG style) override { return window_.SetStyle(style); }
    HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override {
        return window_.SetPosition(left, top, width, height);
    }

private:
    ~FilterGraph() {
        // Without a successful Build there is no thread to end.
        if (thread_ != nullptr) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                quit_ = true;
                ++generation_;
            }
            SetEvent(wake_);
            // The thread uses the graph through a bare pointer, so nothing may be freed before it
            // has ended. For the same reason the last Release must not come from that thread,
            // which would wait for itself.
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
        }
        sound_.reset();
        // The decoder was opened over the source's pin, so it goes before the source is released.
        decoder_.reset();
        if (source_ != nullptr) source_->Release();
        for (IBaseFilter* f : filters_) f->Release();
        sample_->Release();
        CloseHandle(wake_);
        CloseHandle(events_);
    }

    // Under lock_.
    REFERENCE_TIME EndTimeLocked() const { return std::min(stop_, decoder_->Duration()); }
    REFERENCE_TIME StreamTimeLocked() const {
        const REFERENCE_TIME t = running_ ? runBase_ + (NowUnits() - runStart_) : held_;
        // The limit keeps the reported position from running past the stop while the clock goes
        // on. It reads decoder_, so callers must know that a movie has been built.
        return std::clamp<REFERENCE_TIME>(t, 0, EndTimeLocked());
    }
    LONGLONG ToFormat(REFERENCE_TIME t) const {
        return frames_ ? std::max<LONGLONG>(decoder_->FrameAt(t), 0) : t;
    }
    REFERENCE_TIME FromFormat(LONGLONG v) const { return frames_ ? decoder_->TimeOfFrame(v) : v; }

    HRESULT Build(Pin* output, CBaseVideoRenderer* renderer, bool withSound) {
        // A graph plays one source in its lifetime; a failed attempt that returns before decoder_
        // is set can be repeated.
        if (decoder_ != nullptr) return VFW_E_ALREADY_CONNECTED;
        std::unique_ptr<MovieSound> sound;
        if (withSound) sound = std::make_unique<MovieSound>();
        std::unique_ptr<MovieDecoder> decoder;
        HRESULT hr = MovieDecoder::Open(output, sound != nullptr ? sound->Rate() : 0, &decoder);
        if (FAILED(hr)) return hr;
        // The video window gets 4-byte pixels.
        int bytes = 4;
        if (renderer != nullptr) {
            bytes = 0;
            // 32 bits are offered first and 24 only when those are refused. A renderer that
            // accepts a type in the check but fails to set it ends the attempt.
            for (int candidate : {4, 3}) {
                const CMediaType type = VideoType(decoder->Width(), decoder->Height(), candidate);
                if (renderer->CheckMediaType(&type) == S_OK) {
                    hr = renderer->SetMediaType(&type);
                    if (FAILED(hr)) return hr;
                    bytes = candidate;
                    break;
                }
            }
            if (bytes == 0) return VFW_E_CANNOT_CONNECT;
        }
        decoder->SetOutputBytesPerPixel(bytes);
        // A movie without a sound track leaves sound_ null, which also makes QueryInterface refuse
        // IBasicAudio.
        if (sound != nullptr && !decoder->HasSound()) sound.reset();
        if (sound != nullptr) {
            MovieSound* s = sound.get();
            // The bare pointer stays valid when the unique_ptr is moved into sound_ below, because
            // the object itself does not move.
            decoder->SetSoundSink([s](const std::int16_t* samples, std::uint32_t frames,
                                      std::int64_t first) { s->Write(samples, frames, first); });
            s->SetVolume(volume_);
        }
        renderTo_ = renderer;
        // Keeps the source filter, and with it the pin, alive for the decoder.
        output->Owner()->AddRef();
        source_ = output->Owner();
        output->connected = true;
        {
            std::lock_guard<std::mutex> guard(lock_);
            decoder_ = std::move(decoder);
            sound_ = std::move(sound);
            stop_ = decoder_->Duration();
        }
        // Started last, because Stream reads decoder_, sound_ and renderTo_ without the lock and
        // relies on their staying the same from here on.
        thread_ = CreateThread(nullptr, 0, &FilterGraph::ThreadMain, this, 0, nullptr);
        if (thread_ == nullptr) return E_OUTOFMEMORY;
        return S_OK;
    }

    static DWORD ThreadMain(LPVOID self) {
        static_cast<FilterGraph*>(self)->Stream();
        return 0;
    }

    // Waits until the graph clock reaches `time`; false when a command came first (the caller
    // looks at the state again).
    bool WaitUntil(REFERENCE_TIME time, std::uint64_t generation) {
        for (;;) {
            REFERENCE_TIME left = 0;
            {
                std::lock_guard<std::mutex> guard(lock_);
                // After a change of generation the time waited for may no longer be right, so the
                // caller has to start from fresh state.
                if (generation != generation_ || !running_) return false;
                const REFERENCE_TIME now = running_ ? runBase_ + (NowUnits() - runStart_) : held_;
                if (now >= time) return true;
                left = time - now;
            }
            // Rounded up to whole milliseconds: 15000 units give 2. Rounding down would turn the
            // last part into waits of 0 and a busy loop. After any wake the time is checked again.
            WaitForSingleObject(wake_, static_cast<DWORD>((left + 9999) / 10000));
        }
    }

    // Runs on thread_. Each turn copies the state under lock_ and then does one thing: a seek, an
    // idle wait, a frame or the end. Every continue leads back to a fresh copy, which is how
    // commands take effect.
    void Stream() {
        std::deque<VideoFrame> frames;
        // Used frames are kept here so that the decoder can fill their buffers again.
        std::vector<VideoFrame> spare;
        bool ended = false;
        for (;;) {
            std::uint64_t generation = 0;
            bool seek = false;
            REFERENCE_TIME target = 0;
            bool running = false;
            bool complete = false;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (quit_) return;
                generation = generation_;
                seek = seekPending_;
                target = seekTarget_;
                // Cleared in the same locked step that reads the target, so a seek arriving later
                // is seen on the next turn. Of several seeks made before this, the last one
                // counts.
                seekPending_ = false;
                running = running_;
                complete = complete_;
            }
            if (seek) {
                // Frames decoded ahead belong to the old position and must not be shown.
                for (VideoFrame& f : frames) spare.push_back(std::move(f));
                frames.clear();
                // A failed seek counts as out of frames, so a running graph still reaches its end
                // and reports it.
                ended = FAILED(decoder_->Seek(target));
                if (sound_ != nullptr) {
                    // Time to sample frames: at a rate of 44100, a target of 5000000 gives 22050.
                    // Dividing first would give 0.
                    sound_->Reset(target * sound_->Rate() / 10000000);
                    if (running) sound_->Play();  // a rewind after the end sounds again
                }
                continue;
            }
            if (!running || complete) {
                // wake_ stays set until a wait takes it, so a command given since the state was
                // copied is not missed.
                WaitForSingleObject(wake_, INFINITE);
                continue;
            }
            while (frames.size() < kFramesAhead && !ended) {
                VideoFrame f;
                if (!spare.empty()) {
                    f = std::move(spare.back());
                    spare.pop_back();
                }
                // A result of 0 or below ends decoding; frames already queued are still shown.
                // ended stays set until a seek, so WriteEnd is called once.
                if (decoder_->Next(&f) <= 0) {
                    ended = true;
                    if (sound_ != nullptr) sound_->WriteEnd();
                    break;
                }
                frames.push_back(std::move(f));
            }
            REFERENCE_TIME end = 0;
            {
                std::lock_guard<std::mutex> guard(lock_);
                // Read anew on each turn, since SetPositions can move the stop.
                end = EndTimeLocked();
            }
            // A frame timed exactly at the end is not shown.
            if (!frames.empty() && frames.front().time < end) {
                VideoFrame& f = frames.front();
                // When a command breaks the wait, the frame stays at the front of the queue, so
                // after Stop and Run it is still the next one.
                if (!WaitUntil(f.time - kTimeTolerance, generation)) continue;
                // A frame more than a frame late is skipped, except the one a Run waits for:
                // a slow start shows its first picture late rather than not at all.
                bool late = false;
                // On a virtual clock no frame counts as late.
                if (!platform::ClockIsVirtual()) {
                    std::lock_guard<std::mutex> guard(lock_);
                    late = cued_ && StreamTimeLocked() - f.time > decoder_->FrameTime();
                }
                // Called without lock_, which is not recursive: a renderer that calls back into
                // the graph would otherwise block itself.
                if (!late) Deliver(f);
                // f refers to the front element, so its contents must be moved out before
                // pop_front destroys it.
                spare.push_back(std::move(f));
                frames.pop_front();
                MarkCued(generation);
                continue;
            }
            // Past the stop position or out of frames: the stream has ended.
            if (!WaitUntil(end, generation)) continue;
            {
                std::lock_guard<std::mutex> guard(lock_);
                // A command may have come between the wait and this lock; without the second check
                // a fresh seek would be marked complete at once.
                if (generation != generation_) continue;
                // running_ stays true; this flag alone makes the thread idle until a seek clears
                // it.
                complete_ = true;
                cued_ = true;
                queue_.push_back(EC_COMPLETE);
                SetEvent(events_);
            }
            if (sound_ != nullptr) sound_->Pause();
        }
    }

    void MarkCued(std::uint64_t generation) {
        std::lock_guard<std::mutex> guard(lock_);
        // If Stop and Run came while a frame was being delivered, that frame does not count as the
        // first one of the new run.
        if (generation == generation_) cued_ = true;
    }

    void Deliver(VideoFrame& f) {
        const int stride = decoder_->Stride();
        if (renderTo_ != nullptr) {
            sample_->Set(f.pixels.data(), static_cast<LONG>(f.pixels.size()));
            renderTo_->DoRenderSample(sample_);
        } else {
            window_.Deliver(f.pixels.data(), decoder_->Width(), decoder_->Height(), stride);
        }
    }

    // Starts at 1 for the creator, which CreateFilterGraph gives up again.
    std::atomic<ULONG> refs_{1};
    HANDLE wake_;    // auto-reset: a command for the streaming thread
    HANDLE events_;  // manual-reset: set while events wait
    Sample* sample_;
    std::vector<IBaseFilter*> filters_;
    CBaseVideoRenderer* renderer_ = nullptr;  // the program's renderer in the graph
    CBaseVideoRenderer* renderTo_ = nullptr;  // where frames go (null: the video window)
    IBaseFilter* source_ = nullptr;
    std::unique_ptr<MovieDecoder> decoder_;
    std::unique_ptr<MovieSound> sound_;
    VideoWindow window_;
    HANDLE thread_ = nullptr;
    bool frames_ = false;
    LONG volume_ = 0;

    std::mutex lock_;  // guards what follows
    bool running_ = false;
    bool cued_ = true;  // false from Run until the first frame is presented (or the end reached)
    bool quit_ = false;
    bool complete_ = false;
    bool seekPending_ = false;
    REFERENCE_TIME seekTarget_ = 0;
    REFERENCE_TIME held_ = 0;      // stream time while stopped
    REFERENCE_TIME runBase_ = 0;   // stream time at runStart_
    REFERENCE_TIME runStart_ = 0;  // kernel clock at Run
    REFERENCE_TIME stop_ = 0;
    // Compared only for equality; a different value tells the thread that its copy of the state is
    // out of date.
    std::uint64_t generation_ = 0;
    std::deque<LONG> queue_;
};

HRESULT CreateFilterGraph(REFIID iid, void** object) {
    auto* graph = new FilterGraph();
    const HRESULT hr = graph->QueryInterface(iid, object);
    // On success the reference from QueryInterface remains for the caller; on failure this one was
    // the last and the graph is deleted.
    graph->Release();
    return hr;
}

}  // namespace

namespace detail {
bool RegisterFilterGraphClass() {
    // The header calls this during static initialisation; the local static registers the class
    // once and later calls just return true.
    static const bool done = [] {
        platform::RegisterComClass(CLSID_FilterGraph, &CreateFilterGraph);
        return true;
    }();
    return done;
}
}  // namespace detail

}  // namespace platform::dshow
