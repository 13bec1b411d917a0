// The full-screen movie player: one filter graph whose video window is a child of the main window.
#pragma once

#include <string>

#include "platform/dshow/dshow.h"
#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

class CDShowRender {
public:
    CDShowRender() = default;
    ~CDShowRender();
    CDShowRender(const CDShowRender&) = delete;
    CDShowRender& operator=(const CDShowRender&) = delete;

    // Stores the owner window and the video rectangle (owner client coordinates); always 0.
    HRESULT Init(HWND owner, const RECT* rect);
    // Builds the graph for the file; withSound asks for the audio interface.
    HRESULT Open(const char* path, bool withSound);
    // 1 without a graph.
    HRESULT Run();
    // Stops when ready and waits for the stopped state at most kStopWaitMs, then goes on.
    void Stop();
    BOOL IsRunning();
    // TRUE without a graph, or when the one event taken is the end of the movie.
    BOOL PollFinished();
    // Hundredths of a decibel; 1 without an audio interface.
    HRESULT SetVolume(LONG attenuation);
    void Release();
    // Stops and remembers the sound, the volume and the positions.
    void SaveState();
    // Rebuilds the graph, moves the video to rect (when given), seeks back and runs.
    HRESULT RestoreState(const RECT* rect);

    bool HasAudio() const { return audio_ != nullptr; }
    bool IsBuilt() const { return built_ != 0; }
    RECT VideoRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
    IMediaSeeking* Seeking() const { return seeking_; }

    static constexpr DWORD kStopWaitMs = 2000;
    static constexpr LONG kStateTimeoutMs = 25;

private:
    HWND owner_ = nullptr;
    LONG left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    std::string path_;
    BOOL built_ = FALSE;
    IGraphBuilder* graph_ = nullptr;
    IMediaControl* control_ = nullptr;
    IMediaEvent* events_ = nullptr;
    IMediaSeeking* seeking_ = nullptr;
    IVideoWindow* window_ = nullptr;
    IBasicAudio* audio_ = nullptr;
    LONGLONG earliest_ = 0, latest_ = 0;
    LONGLONG savedCurrent_ = 0, savedStop_ = 0;
    BYTE savedSound_ = 0;
    LONG savedVolume_ = 0;
};

// The process-wide player of the movie task (null while no movie task runs).
extern CDShowRender* g_DShowRender;

// Stops and destroys the player when it exists.
void ReleaseMovie();
// Called by the window procedure when the application is deactivated and activated again.
void PauseMovie();
void ResumeMovie();
// TRUE while the player exists and runs; the frame routine does not present then.
BOOL IsMoviePlaying();
// Around a change of the display: the movie resumes at its saved frame in the new rectangle.
void SaveMovieState();
void RestoreMovieState(const RECT* rect);
