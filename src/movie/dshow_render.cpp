/*
 * Plays one movie through a DirectShow filter graph whose video window is a child of the owner
 * window. Init has to store the owner and rectangle before Open, which places the video window
 * from them, and Run starts nothing until Open has set built_. A display change goes through
 * SaveState, which stops the graph and notes sound, volume and positions, and then RestoreState,
 * which builds a new graph from the kept path and seeks back. The free functions at the end
 * forward to g_DShowRender and treat null as no movie.
 */
#include "movie/dshow_render.h"

#include "core/report.h"
#include "platform/kernel/com.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/crt_file.h"

CDShowRender* g_DShowRender = nullptr;

namespace {

// Nulling the pointer lets Release run again on the same object, as happens when ReleaseMovie
// calls it and the destructor follows.
template <typename T>
void Drop(T** p) {
    if (*p != nullptr) (*p)->Release();
    *p = nullptr;
}

std::u16string WideOf(const std::string& text) {
    // The length -1 makes the count include the terminating null: "abc" gives n = 4 and the result
    // is cut to 3 characters. An empty text gives 1 and a failed conversion 0, and both return an
    // empty string.
    const int n = MultiByteToWideChar(932, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 1) return {};
    std::u16string wide(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(932, 0, text.c_str(), -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return wide;
}

}  // namespace

CDShowRender::~CDShowRender() {
    Release();
}

HRESULT CDShowRender::Init(HWND owner, const RECT* rect) {
    owner_ = owner;
    if (rect != nullptr) {
        left_ = rect->left;
        top_ = rect->top;
        width_ = rect->right - rect->left;
        height_ = rect->bottom - rect->top;
    }
    return S_OK;
}

HRESULT CDShowRender::Open(const char* path, bool withSound) {
    if (graph_ != nullptr) {
        if (IsRunning()) Stop();
        Release();
    }
    // Mode 0 tests only that the file exists, before any COM object is created.
    if (path == nullptr || _access_s(path, 0) != 0) {
        Release();
        return ReportHResult(E_FILE_NOT_FOUND, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, reinterpret_cast<void**>(&graph_));
    if (SUCCEEDED(hr))
        hr = graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_));
    if (SUCCEEDED(hr))
        hr = graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events_));
    if (SUCCEEDED(hr))
        hr = graph_->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window_));
    if (SUCCEEDED(hr))
        hr = graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking_));
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        Release();
        return hr;
    }
    // Sound is optional: the failure is reported but kept out of hr, so the movie still opens with
    // audio_ null and SetVolume then answers 1.
    if (withSound) {
        const HRESULT audio =
            graph_->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio_));
        if (FAILED(audio)) ReportDXError(SOURCE_POS, audio);
    }
    Report(SOURCE_POS, 1,
           audio_ != nullptr ? "audio interface exist." : "audio interface not found.");

    path_ = path;
    const std::u16string wide = WideOf(path_);
    hr = graph_->RenderFile(wide.c_str(), nullptr);
    // The window calls follow RenderFile because the video window needs the video renderer that
    // rendering adds to the graph.
    if (SUCCEEDED(hr)) {
        seeking_->GetAvailable(&earliest_, &latest_);
        hr = window_->put_Owner(reinterpret_cast<OAHWND>(owner_));
    }
    if (SUCCEEDED(hr)) hr = window_->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    if (SUCCEEDED(hr)) hr = window_->SetWindowPosition(left_, top_, width_, height_);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        Release();
        return hr;
    }
    built_ = TRUE;
    return S_OK;
}

HRESULT CDShowRender::Run() {
    if (!built_) return 1;
    const HRESULT hr = control_->Run();
    if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    return hr;
}

void CDShowRender::Stop() {
    // The loop below makes at most 2000 / 25 = 80 polls, each waiting up to 25 ms for the state.
    if (control_ == nullptr) return;
    control_->StopWhenReady();
    // The graph stops on its own threads; a graph that never reports stopped is given up on
    // after a bounded wait instead of holding the main thread for ever.
    for (DWORD waited = 0; waited < kStopWaitMs; waited += kStateTimeoutMs) {
        OAFilterState state = State_Running;
        const HRESULT hr = control_->GetState(kStateTimeoutMs, &state);
        if (SUCCEEDED(hr) && hr != S_FALSE && state == State_Stopped) return;
    }
    Report(SOURCE_POS, REPORT_ERROR, "movie did not stop");
}

BOOL CDShowRender::IsRunning() {
    if (control_ == nullptr) return FALSE;
    // Starting from State_Stopped makes a GetState call that fills nothing in count as not
    // running. A paused graph counts as running.
    OAFilterState state = State_Stopped;
    control_->GetState(kStateTimeoutMs, &state);
    return state != State_Stopped;
}

// Takes one event per call with a zero timeout, so it does not block; an empty queue makes
// GetEvent fail and gives FALSE. Events other than EC_COMPLETE are consumed too, so callers have
// to keep polling.
BOOL CDShowRender::PollFinished() {
    if (events_ == nullptr) return TRUE;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (FAILED(events_->GetEvent(&code, &p1, &p2, 0))) return FALSE;
    events_->FreeEventParams(code, p1, p2);
    return code == EC_COMPLETE;
}

HRESULT CDShowRender::SetVolume(LONG attenuation) {
    if (audio_ == nullptr) return 1;
    const HRESULT hr = audio_->put_Volume(attenuation);
    if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    return hr;
}

// Does not stop the graph; Open and ReleaseMovie do that first when it runs. The path, rectangle
// and saved state survive for a later Open.
void CDShowRender::Release() {
    Drop(&audio_);
    Drop(&window_);
    Drop(&events_);
    Drop(&control_);
    Drop(&seeking_);
    Drop(&graph_);
    built_ = FALSE;
}

void CDShowRender::SaveState() {
    if (!built_) return;
    // Stopping first keeps the position from moving on while it is read. The graph stays built.
    Stop();
    savedSound_ = audio_ != nullptr ? 1 : 0;
    savedVolume_ = 0;
    if (audio_ != nullptr) audio_->get_Volume(&savedVolume_);
    seeking_->GetPositions(&savedCurrent_, &savedStop_);
}

HRESULT CDShowRender::RestoreState(const RECT* rect) {
    if (!built_) return S_OK;
    // Passing the current owner back changes only the rectangle, which Open then applies to the
    // new window.
    if (rect != nullptr) Init(owner_, rect);
    // Open assigns path_ from its argument, so it gets a separate copy.
    const std::string path = path_;
    HRESULT hr = Open(path.c_str(), savedSound_ != 0);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    LONGLONG current = savedCurrent_, stop = savedStop_;
    seeking_->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                           AM_SEEKING_AbsolutePositioning);
    SetVolume(savedVolume_);
    return Run();
}

// --- the process-wide player ---

void ReleaseMovie() {
    if (g_DShowRender == nullptr) return;
    if (g_DShowRender->IsRunning()) g_DShowRender->Stop();
    g_DShowRender->Release();
    delete g_DShowRender;
    g_DShowRender = nullptr;
}

// Stops the graph instead of pausing it, but keeps it built so that ResumeMovie can run it again.
void PauseMovie() {
    if (g_DShowRender != nullptr && g_DShowRender->IsRunning()) g_DShowRender->Stop();
}

void ResumeMovie() {
    if (g_DShowRender != nullptr && !g_DShowRender->IsRunning()) g_DShowRender->Run();
}

BOOL IsMoviePlaying() {
    return g_DShowRender != nullptr && g_DShowRender->IsRunning();
}

void SaveMovieState() {
    if (g_DShowRender != nullptr) g_DShowRender->SaveState();
}

void RestoreMovieState(const RECT* rect) {
    if (g_DShowRender != nullptr) g_DShowRender->RestoreState(rect);
}
