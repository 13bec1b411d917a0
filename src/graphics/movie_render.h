// Movie playback into a texture: CMovieRender owns one filter graph for one movie and watches its
// events for the end and for looping; the graph ends in CVideoTextureRenderer, which copies every
// decoded frame into a system-memory texture on the graph's streaming thread. The movie task owns
// both and uploads the texture on the main thread when the frame number advances.
#pragma once

#include "platform/dshow/dshow.h"
#include "platform/dshow/streams.h"
#include "platform/kernel/win_types.h"

class CSTexture;

// What the movie task fills to describe one movie: five words, of which words 0, 2 and 4 are the
// folder, the container file name and the stream name (narrow code page 932 strings). The other
// words belong to the movie library.
struct MovieSource {
    const char* folder;
    DWORD_PTR word1;
    const char* container;
    DWORD_PTR word3;
    const char* stream;
};

// Services of the movie library and the start-up that the renderer calls. The movie library
// installs renderMovieSource (adds its async-reader source for the record to the graph and
// renders the source's output); the start-up sets movieType (true: the system file source opens
// "folder" "container" ":" "stream").
struct MovieRenderHooks {
    HRESULT (*renderMovieSource)(IGraphBuilder* graph, const MovieSource* source) = nullptr;
    bool movieType = false;
};
extern MovieRenderHooks g_MovieRenderHooks;

// The renderer at the end of the graph: accepts bottom-up 24-bit RGB frames and writes them into
// its target texture, which must be at least as large as the video and not paired with a video
// texture. The whole copy holds the target's own lock, so an upload that takes the same lock never
// sees half a frame.
class CVideoTextureRenderer : public CBaseVideoRenderer {
public:
    explicit CVideoTextureRenderer(HRESULT* result);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    void SetTarget(CSTexture* target) { target_ = target; }

    LONG GetVideoWidth() const { return width_; }
    LONG GetVideoHeight() const { return height_; }
    LONG GetVideoStride() const { return stride_; }

protected:
    ~CVideoTextureRenderer() override = default;

private:
    LONG width_ = 0;
    LONG height_ = 0;
    LONG stride_ = 0;
    CSTexture* target_ = nullptr;
};

// Copies a bottom-up 24-bit BGR picture (rows `stride` bytes apart) top row first into pixels
// described by GetPixelFormatInfo's five words; alpha, where the format has it, is 255. E_FAIL
// for a pixel size outside 1..4.
HRESULT CopyBottomUpRgb24(const BYTE* source, LONG width, LONG height, LONG stride, BYTE* dest,
                          INT pitch, const DWORD format[5]);

class CMovieRender {
public:
    CMovieRender() = default;
    virtual ~CMovieRender();
    CMovieRender(const CMovieRender&) = delete;
    CMovieRender& operator=(const CMovieRender&) = delete;

    // Builds the graph for one movie into `target`; a failure leaves the object empty.
    HRESULT Create(CSTexture* target, const MovieSource* source, bool withAudio);
    void Release();
    HRESULT Run();
    HRESULT Stop();
    // S_FALSE (out untouched) while the graph's state is changing.
    HRESULT IsStopped(bool* stopped);
    HRESULT GetPosition(LONGLONG* frame);
    HRESULT SeekToEnd();
    // Handles the graph's events: each end of the movie counts *playsLeft down (0 = for ever) and
    // rewinds, or sets *finished when the count reaches 0.
    HRESULT CheckEvents(BOOL* finished, UINT* playsLeft);

    bool IsCreated() const { return graph_ != nullptr; }

private:
    HRESULT AddSource(const MovieSource* source, bool withAudio);

    IGraphBuilder* graph_ = nullptr;
    IMediaControl* control_ = nullptr;
    IMediaPosition* position_ = nullptr;
    IMediaEvent* events_ = nullptr;
    IBaseFilter* renderer_ = nullptr;
    HANDLE event_ = INVALID_HANDLE_VALUE;
};
