/*
 * Builds a DirectShow filter graph for a movie and turns each RGB24 sample that reaches its end
 * into pixels of a system texture. Create works in a fixed order: the renderer with its target,
 * then the source through AddSource, then the control, position and event interfaces, so Run and
 * CheckEvents need a successful Create first. While pins connect, CheckMediaType filters the
 * offered formats and SetMediaType stores the picture size, which DoRenderSample later uses to
 * bound the copy done by CopyBottomUpRgb24. The shared g_MovieRenderHooks decides how AddSource
 * opens the movie.
 */
#include "graphics/movie_render.h"

#include <cstring>
#include <new>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "compositing/blend_helpers.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "graphics/device_info.h"
#include "graphics/graphics_types.h"
#include "graphics/texture.h"
#include "platform/kernel/com.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/debug_output.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/sync.h"

// Must be filled before the first Create: with the defaults, movieType is false and the callback
// is null, so AddSource fails with E_FAIL.
MovieRenderHooks g_MovieRenderHooks;

namespace {

constexpr GUID kVideoTextureRendererClsid = {
    0x6A3F0C21, 0x5B7E, 0x4D12, {0x9C, 0x41, 0x2E, 0x8D, 0x77, 0x10, 0xB4, 0x5A}};
// IBasicAudio volumes are hundredths of a decibel, from -10000 (silence) to 0 (full volume).
constexpr LONG kSilence = -10000;
constexpr std::size_t kMaxMovieName = 260;  // characters, the terminating NUL included

// Appends a code page 932 string to a wide one.
void AppendWide(std::u16string* out, const char* text) {
    // The length -1 makes the count include the terminating NUL: "abc" gives 4 and an empty string
    // gives 1. A failed conversion gives 0, so the test below appends nothing in either case.
    const int n = MultiByteToWideChar(932, 0, text, -1, nullptr, 0);
    if (n <= 1) return;
    std::u16string wide(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(932, 0, text, -1, wide.data(), n);
    // Drops the converted NUL, which would otherwise sit inside the joined name and end it early
    // for c_str() readers.
    wide.resize(static_cast<std::size_t>(n - 1));
    *out += wide;
}

// Drops an interface pointer's reference and clears it.
template <typename T>
void ReleaseInterface(T** p) {
    if (*p != nullptr) (*p)->Release();
    *p = nullptr;
}

// The temporaries of one Create, released on every way out.
struct CreateTemporaries {
    IBaseFilter* source = nullptr;
    IPin* output = nullptr;
    IPin* input = nullptr;
    IBasicAudio* audio = nullptr;
    // The graph keeps its own reference to a source filter it has added, so releasing these does
    // not take the finished chain apart.
    ~CreateTemporaries() {
        ReleaseInterface(&audio);
        ReleaseInterface(&input);
        ReleaseInterface(&output);
        ReleaseInterface(&source);
    }
};

}  // namespace

// ---- CVideoTextureRenderer ----

CVideoTextureRenderer::CVideoTextureRenderer(HRESULT* result)
    : CBaseVideoRenderer(kVideoTextureRendererClsid, "VideoTextureRenderer", nullptr, result) {}

HRESULT CVideoTextureRenderer::CheckMediaType(const CMediaType* type) {
    if (type == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_POINTER;
    }
    // A refusal is a normal outcome while pins negotiate, so it is returned without a report.
    // Since only RGB24 with a VIDEOINFOHEADER passes, any other format needs a decoder or
    // converter upstream.
    if (*type->FormatType() != FORMAT_VideoInfo || *type->Type() != MEDIATYPE_Video ||
        *type->Subtype() != MEDIASUBTYPE_RGB24)
        return E_FAIL;
    return S_OK;
}

HRESULT CVideoTextureRenderer::SetMediaType(const CMediaType* type) {
    if (type == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_POINTER;
    }
    // The format comes from the movie file: a header shorter than VIDEOINFOHEADER, or a size
    // whose rows would overflow the stride and the copy, is refused rather than read.
    if (type->Format() == nullptr || type->FormatLength() < sizeof(VIDEOINFOHEADER)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    VIDEOINFOHEADER info;
    // Copied out because the format block is only a byte buffer with no promised alignment for the
    // structure.
    std::memcpy(&info, type->Format(), sizeof info);
    const LONG width = info.bmiHeader.biWidth;
    // A top-down picture has a negative height; its size taken wide enough for the lowest one.
    const long long rawHeight = info.bmiHeader.biHeight;
    const long long height = rawHeight < 0 ? -rawHeight : rawHeight;
    if (width <= 0 || width > 0x100000 || height <= 0 || height > 0x100000) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    // The members change only after every check has passed, so a refused type leaves the previous
    // size in place.
    width_ = width;
    height_ = static_cast<LONG>(height);
    // Rows are padded to a multiple of four bytes: width 5 gives 15 + 3 = 18, rounded down to 16.
    // The width limit of 0x100000 keeps width * 3 within a LONG.
    stride_ = (width * 3 + 3) & ~3;
    return S_OK;
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The processor is asked once; the static keeps the answer for later frames.
bool HasByteShuffle() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// Expands 24-bit pixels to 32 bits four at a time with a byte shuffle, reading 16 bytes for
// each 12 used, so it stops while 16 bytes remain; returns the pixels done.
__attribute__((target("ssse3"))) LONG ExpandRowShuffled(const BYTE* s, BYTE* d, LONG width,
                                                        DWORD alpha) {
    // An index of -1 makes the shuffle write a zero byte, leaving the fourth byte of each pixel
    // free for the alpha that is ORed in.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i fill = _mm_set1_epi32(static_cast<int>(alpha));
    LONG x = 0;
    // Six remaining pixels are 18 bytes, enough for the 16-byte load, while five are only 15. For
    // width 10 the loop runs at x = 0 and x = 4 and returns 8, leaving two pixels to the caller's
    // loops.
    for (; (x + 6) <= width; x += 4, s += 12, d += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                         _mm_or_si128(_mm_shuffle_epi8(in, spread), fill));
    }
    return x;
}
#else
bool HasByteShuffle() {
    return false;
}
// Returning 0 tells the caller that no pixel was done, so its portable loops convert the whole
// row.
LONG ExpandRowShuffled(const BYTE*, BYTE*, LONG, DWORD) {
    return 0;
}
#endif

}  // namespace

HRESULT CopyBottomUpRgb24(const BYTE* source, LONG width, LONG height, LONG stride, BYTE* dest,
                          INT pitch, const DWORD format[5]) {
    // format holds the bytes per pixel, then the red, green, blue and alpha masks; a zero mask
    // means the target lacks that channel.
    const DWORD bytes = format[0];
    if (bytes < 1 || bytes > 4) return E_FAIL;
    // Red, green, blue, alpha: the source byte's loss and the target's shift, or absent.
    struct Channel {
        bool present;
        BYTE loss;
        BYTE shift;
    } channels[4];
    // For a 5-6-5 target the losses are 3, 2, 3 and the shifts 11, 5, 0. Absent channels keep
    // zeros and are skipped when pixels are built.
    for (int c = 0; c < 4; ++c) {
        channels[c].present = format[1 + c] != 0;
        channels[c].loss = 0;
        channels[c].shift = 0;
        if (channels[c].present)
            compositing::GetChannelMaskInfo(format[1 + c], bytes, &channels[c].loss,
                                            &channels[c].shift, nullptr);
    }
    // Full alpha is computed once, already in target position: a four-bit mask of 0xF000 has loss
    // 4 and shift 12, giving 0xF << 12 = 0xF000. Without an alpha mask it is 0 and the OR changes
    // nothing.
    const DWORD alpha = channels[3].present ? (0xFFu >> channels[3].loss) << channels[3].shift : 0;
    // Starts at the last stored row, which is the top of the picture, and steps back. With three
    // rows of stride 16 the offsets are 32, 16, 0. The cast widens the product before it can
    // overflow a LONG.
    const BYTE* row = source + static_cast<std::ptrdiff_t>(height - 1) * stride;
    if (bytes == 4 && format[1] == 0xFF0000u && format[2] == 0xFF00u && format[3] == 0xFFu) {
        // The common texture layouts (A8R8G8B8, X8R8G8B8): bytes in place, alpha added.
        const bool shuffle = HasByteShuffle();
        for (LONG y = 0; y < height; ++y, row -= stride, dest += pitch) {
            const BYTE* s = row;
            BYTE* d = dest;
            // The three loops share x: the shuffle does the bulk, the word loop takes groups of
            // four it left, and the last loop finishes single pixels. Width 5 goes 0, then 4, then
            // 1.
            LONG x = shuffle ? ExpandRowShuffled(s, d, width, alpha) : 0;
            s += 3 * x;
            d += 4 * x;
            // Four pixels from three words at a time.
            for (; x + 4 <= width; x += 4, s += 12, d += 16) {
                DWORD w[3];
                std::memcpy(w, s, 12);
                // Relies on little-endian words. Source bytes 1 to 12 load as 0x04030201,
                // 0x08070605 and 0x0C0B0A09, and the four pixels become 0x030201, 0x060504,
                // 0x090807 and 0x0C0B0A, each with alpha added. The last needs no mask because its
                // shift already clears the top byte.
                const DWORD v[4] = {
                    (w[0] & 0xFFFFFFu) | alpha, (((w[0] >> 24) | (w[1] << 8)) & 0xFFFFFFu) | alpha,
                    (((w[1] >> 16) | (w[2] << 16)) & 0xFFFFFFu) | alpha, (w[2] >> 8) | alpha};
                std::memcpy(d, v, 16);
            }
            for (; x < width; ++x, s += 3, d += 4) {
                const DWORD v = static_cast<DWORD>(s[0]) | static_cast<DWORD>(s[1]) << 8 |
                                static_cast<DWORD>(s[2]) << 16 | alpha;
                std::memcpy(d, &v, 4);
            }
        }
        return S_OK;
    }
    for (LONG y = 0; y < height; ++y, row -= stride, dest += pitch) {
        const BYTE* s = row;
        BYTE* d = dest;
        for (LONG x = 0; x < width; ++x, s += 3, d += bytes) {
            DWORD v = alpha;
            // The source stores blue first, so the bytes are reversed here to match the red,
            // green, blue order of channels.
            const BYTE rgb[3] = {s[2], s[1], s[0]};
            // Each byte loses its low bits and moves into place. On a 5-6-5 target, red 255, green
            // 128, blue 0 gives 31 << 11 | 32 << 5 = 0xFC00.
            for (int c = 0; c < 3; ++c)
                if (channels[c].present)
                    v |= static_cast<DWORD>(rgb[c] >> channels[c].loss) << channels[c].shift;
            if (bytes == 4) {
                std::memcpy(d, &v, 4);
            } else if (bytes == 2) {
                const WORD w = static_cast<WORD>(v);
                std::memcpy(d, &w, 2);
            } else {
                // Handles one-byte and three-byte pixels, lowest byte first, so nothing past the
                // pixel is written.
                for (DWORD b = 0; b < bytes; ++b) d[b] = static_cast<BYTE>(v >> (8 * b));
            }
        }
    }
    return S_OK;
}

HRESULT CVideoTextureRenderer::DoRenderSample(IMediaSample* sample) {
    if (sample == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_POINTER;
    }
    BYTE* data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // The target is a plain pointer set by SetTarget, so a sample without a target is refused
    // before the texture is touched.
    if (target_ == nullptr || data == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    // The layout is looked up for each sample, so the copy follows the target's current format and
    // an unsupported one fails before locking.
    DWORD format[5] = {};
    if (!GetPixelFormatInfo(target_->GetFormat(), format)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    // A video larger than the texture, or a sample shorter than the picture, would take the copy
    // past the end of one or the other.
    if (static_cast<UINT>(width_) > target_->GetSize() ||
        static_cast<UINT>(height_) > target_->GetSize() ||
        static_cast<LONGLONG>(sample->GetActualDataLength()) <
            static_cast<LONGLONG>(stride_) * height_) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    // The texture's own lock is held from lock to unlock, so the upload sees whole frames only.
    CTexture::CAutoLock guard(target_);
    // Only the video's own rectangle is locked; a larger texture keeps its remaining pixels.
    const RECT area{0, 0, width_, height_};
    void* bits = nullptr;
    INT pitch = 0;
    hr = target_->LockRect(0, &area, 0, &bits, &pitch);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    const HRESULT copied =
        CopyBottomUpRgb24(data, width_, height_, stride_, static_cast<BYTE*>(bits), pitch, format);
    // Unlocked before the copy's result is examined, so a failed conversion cannot leave the
    // texture locked.
    target_->UnlockRect(0);
    if (FAILED(copied)) return ReportDXError(SOURCE_POS, copied);
    return S_OK;
}

// ---- CMovieRender ----

CMovieRender::~CMovieRender() {
    Release();
}

void CMovieRender::Release() {
    // Stopping comes first so that the graph is no longer streaming samples into the renderer
    // while its interfaces are let go.
    if (control_ != nullptr) control_->Stop();
    if (event_ != INVALID_HANDLE_VALUE) {
        // This handle is the duplicate made by Run, so closing it leaves the graph's own event
        // alone.
        CloseHandle(event_);
        event_ = INVALID_HANDLE_VALUE;
    }
    ReleaseInterface(&control_);
    ReleaseInterface(&events_);
    ReleaseInterface(&position_);
    ReleaseInterface(&graph_);
    // The renderer has a reference of its own here besides the graph's, so this pointer stays
    // valid until now. All members end up null, which makes a second Release harmless.
    ReleaseInterface(&renderer_);
}

HRESULT CMovieRender::Create(CSTexture* target, const MovieSource* source, bool withAudio) {
    if (target == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (source == nullptr) return ReportHResult(E_POINTER, SOURCE_POS, REPORT_ERROR, kTextError);
    // Lets one object be reused: an earlier movie is stopped and dropped before the new graph is
    // made.
    Release();

    HRESULT hr =
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                         IID_IGraphBuilder, reinterpret_cast<void**>(&graph_));
    if (FAILED(hr)) {
        graph_ = nullptr;
        return ReportDXError(SOURCE_POS, hr);
    }

    // The renderer's constructor reports through hr, so it is preset to success and tested after
    // the null check.
    hr = S_OK;
    auto* renderer = new (std::nothrow) CVideoTextureRenderer(&hr);
    if (renderer == nullptr) {
        ReportDXError(SOURCE_POS, E_OUTOFMEMORY);
        Release();
        return E_FAIL;
    }
    renderer_ = renderer;  // the construction's reference
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        Release();
        return hr;
    }
    // Only the pointer is stored, so the caller must keep the texture alive for as long as the
    // graph can deliver samples.
    renderer->SetTarget(target);

    // The renderer has to be in the graph before AddSource, whose rendering and pin connection
    // look for it there.
    hr = graph_->AddFilter(renderer_, u"TextureRenderer-");
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        Release();
        return hr;
    }
    // AddSource reports its own failures, so only the clean-up is done here.
    hr = AddSource(source, withAudio);
    if (FAILED(hr)) {
        Release();
        return hr;
    }

    if (FAILED(
            hr = graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_))) ||
        FAILED(hr = graph_->QueryInterface(IID_IMediaPosition,
                                           reinterpret_cast<void**>(&position_))) ||
        FAILED(hr = graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events_)))) {
        ReportDXError(SOURCE_POS, hr);
        Release();
        return hr;
    }
    // Seeking by frame is optional: a failure here does not fail Create. When it is accepted,
    // GetPosition and SeekToEnd work in frame numbers.
    IMediaSeeking* seeking = nullptr;
    if (SUCCEEDED(graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
        seeking->SetTimeFormat(&TIME_FORMAT_FRAME);  // else positions stay in the graph's unit
        seeking->Release();
    }
    return S_OK;
}

HRESULT CMovieRender::AddSource(const MovieSource* source, bool withAudio) {
    CreateTemporaries temp;
    HRESULT hr = S_OK;
    if (!g_MovieRenderHooks.movieType) {
        if (g_MovieRenderHooks.renderMovieSource == nullptr)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        // The record goes to the callback unexamined; the null checks on its strings apply only to
        // the file source path below.
        hr = g_MovieRenderHooks.renderMovieSource(graph_, source);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
        // The volume is set after rendering, once an audio renderer can exist. Failing to silence
        // the sound is reported but does not stop the movie.
        if (!withAudio) {
            if (FAILED(
                    graph_->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&temp.audio))))
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
            else
                temp.audio->put_Volume(kSilence);
        }
        return S_OK;
    }

    if (source->folder == nullptr || source->container == nullptr || source->stream == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    std::u16string name;
    AppendWide(&name, source->folder);
    AppendWide(&name, source->container);
    name += u':';
    AppendWide(&name, source->stream);
    // Longer names are cut to 259 characters, leaving room for the NUL within kMaxMovieName.
    if (name.size() > kMaxMovieName - 1) name.resize(kMaxMovieName - 1);

    hr = graph_->AddSourceFilter(name.c_str(), u"SOURCE", &temp.source);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // With an "Output" pin there are two routes: without audio it is joined straight to the
    // renderer's "In" pin, so no sound branch is built; with audio, Render lets the graph complete
    // the chain itself.
    if (SUCCEEDED(temp.source->FindPin(u"Output", &temp.output))) {
        if (!withAudio) {
            hr = renderer_->FindPin(u"In", &temp.input);
            if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
            hr = graph_->Connect(temp.output, temp.input);
            if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
        } else {
            hr = graph_->Render(temp.output);
            if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
        }
        return S_OK;
    }
    // Cleared so that the destructor of temp does not release a pointer from a failed FindPin.
    temp.output = nullptr;
    hr = graph_->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&temp.audio));
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // Without that pin the graph builds everything from the name, sound included, so silence is
    // reached through the volume instead of by leaving audio out.
    hr = graph_->RenderFile(name.c_str(), nullptr);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    temp.audio->put_Volume(withAudio ? 0 : kSilence);
    return S_OK;
}

HRESULT CMovieRender::Run() {
    if (control_ == nullptr)
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    // The graph owns the handle it returns and callers must not close it, hence the duplicate. It
    // is made once and kept across later runs. If this fails, event_ stays invalid and CheckEvents
    // reads the queue without waiting.
    if (event_ == INVALID_HANDLE_VALUE) {
        OAEVENT handle = 0;
        if (SUCCEEDED(events_->GetEventHandle(&handle))) {
            HANDLE copy = nullptr;
            if (DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(handle),
                                GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
                event_ = copy;
        }
    }
    // Run can also succeed with S_FALSE while the graph is still starting, and that value is
    // passed on, so test with SUCCEEDED instead of comparing with S_OK.
    const HRESULT hr = control_->Run();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

HRESULT CMovieRender::Stop() {
    if (control_ == nullptr)
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    const HRESULT hr = control_->Stop();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

HRESULT CMovieRender::IsStopped(bool* stopped) {
    if (control_ == nullptr || stopped == nullptr)
        return ReportHResult(control_ == nullptr ? E_NOT_READY : E_POINTER, SOURCE_POS,
                             REPORT_ERROR, kTextError);
    OAFilterState state = State_Stopped;
    // A zero timeout keeps the caller from blocking. During a transition GetState returns a
    // success code other than S_OK, which the test below turns into S_FALSE.
    const HRESULT hr = control_->GetState(0, &state);
    if (FAILED(hr)) return hr;
    if (hr != S_OK) return S_FALSE;
    *stopped = state == State_Stopped;
    return S_OK;
}

HRESULT CMovieRender::GetPosition(LONGLONG* frame) {
    if (graph_ == nullptr || frame == nullptr)
        return ReportHResult(graph_ == nullptr ? E_NOT_READY : E_POINTER, SOURCE_POS, REPORT_ERROR,
                             kTextError);
    IMediaSeeking* seeking = nullptr;
    HRESULT hr = graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    if (FAILED(hr)) return hr;
    hr = seeking->GetCurrentPosition(frame);
    seeking->Release();
    return hr;
}

HRESULT CMovieRender::SeekToEnd() {
    if (graph_ == nullptr) return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    IMediaSeeking* seeking = nullptr;
    HRESULT hr = graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    if (FAILED(hr)) return hr;
    LONGLONG duration = 0;
    hr = seeking->GetDuration(&duration);
    if (SUCCEEDED(hr)) {
        // Plays just the tail: a duration of 100 frames seeks to 98 and stops at 99. The stop
        // position is changed too, and the rewind in CheckEvents does not restore it.
        LONGLONG current = duration - 2;
        LONGLONG stop = duration - 1;
        hr = seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                   AM_SEEKING_AbsolutePositioning);
    }
    seeking->Release();
    return hr;
}

// *finished is only ever set here, never cleared, so the caller has to start it at FALSE.
HRESULT CMovieRender::CheckEvents(BOOL* finished, UINT* playsLeft) {
    if (events_ == nullptr || finished == nullptr || playsLeft == nullptr)
        return ReportHResult(events_ == nullptr ? E_NOT_READY : E_POINTER, SOURCE_POS, REPORT_ERROR,
                             kTextError);
    if (event_ != INVALID_HANDLE_VALUE) {
        // A zero wait makes this a poll; with no event queued, both outputs stay as they were.
        const DWORD wait = WaitForSingleObject(event_, 0);
        if (wait == WAIT_TIMEOUT) return S_OK;
        if (wait != WAIT_OBJECT_0) return E_FAIL;
    }
    // Drains the whole queue in one call; E_ABORT is what GetEvent returns once nothing is left
    // within the zero timeout.
    for (;;) {
        LONG code = 0;
        LONG_PTR param1 = 0, param2 = 0;
        HRESULT hr = events_->GetEvent(&code, &param1, &param2, 0);
        if (hr == E_ABORT) return S_OK;
        if (FAILED(hr)) return hr;
        // Parameters can carry resources owned by the event, so they are freed for each event,
        // including those ignored below.
        events_->FreeEventParams(code, param1, param2);
        if (code != EC_COMPLETE) continue;
        OutputDebugStringA("Complete!\n");
        // With *playsLeft at 2, the first end leaves 1 and rewinds, and the second leaves 0 and
        // sets *finished. A count that starts at 0 is never decremented, so each end rewinds.
        if (*playsLeft != 0) {
            --*playsLeft;
            if (*playsLeft == 0) *finished = TRUE;
        }
        if (!*finished) {
            IMediaSeeking* seeking = nullptr;
            hr = graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
            if (FAILED(hr)) return hr;
            LONGLONG start = 0;
            // The graph keeps running after EC_COMPLETE, so moving the current position to 0 is
            // enough to play again without another Run; the stop position is left alone.
            hr = seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                       AM_SEEKING_NoPositioning);
            seeking->Release();
            if (FAILED(hr)) return hr;
        }
    }
}
