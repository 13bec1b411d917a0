// Movies inside the game picture: each movie is decoded into a texture and drawn over the virtual
// screen like a layer, with its own draw priority, alpha, fades, looping and an optional second
// draw at another priority. A movie texture is a task class of its own that runs two small step
// chains side by side in its move step: playback (open, start, frame upload, end) and display
// (show, fades, stop). Save thumbnails show a chosen background in place of the moving picture.
#pragma once

#include <memory>

#include "core/task_info.h"
#include "core/task_work.h"
#include "graphics/texture.h"
#include "image/mosaic_area.h"
#include "movie/movie_texture_record.h"
#include "platform/d3d9/d3d9.h"
#include "platform/kernel/win_types.h"

class CGraphics;
class CMovieRender;

// The play state of one movie texture.
class TWork_CMovieTexture : public ITaskWork {
public:
    static constexpr DWORD kOpened = 0x00000001;
    static constexpr DWORD kPlayRequested = 0x00000002;
    static constexpr DWORD kPlaying = 0x00000004;
    static constexpr DWORD kStopRequested = 0x00000008;
    static constexpr DWORD kFading = 0x00000010;
    static constexpr DWORD kEnded = 0x10000000;
    static constexpr DWORD kExtraDraw = 0x20000000;
    static constexpr DWORD kShowLastFrame = 0x40000000;
    static constexpr DWORD kLoop = 0x80000000;

    TWork_CMovieTexture();
    ~TWork_CMovieTexture() override;
    const char* GetName() override { return "TWork_CMovieTexture"; }

    // Graphics object, name (at most 24 characters), the shader, thumbnail background number.
    HRESULT InitPlayState(CGraphics* graphics, const char* name, INT thumbnailBgNo);

    DWORD flags = 0;
    CGraphics* graphics = nullptr;
    std::unique_ptr<CMovieRender> render;
    CVTexture* video = nullptr;  // drawn on screen; owned through the graphics object
    CSTexture frame;             // the renderer writes every decoded frame here
    LONGLONG lastShown = -1;
    char name[kMovieTextureNameMax + 1] = {};
    INT thumbnailBgNo = 0;  // n > 0: background n - 1 stands in for the movie in thumbnails
    INT endFlag = 0;
    INT playCount = 1;  // 0 loops for ever
    INT fadeLength = 0;
    struct Fade {
        INT length, start, from, to;
    } fade{0, 0, 0, 0};
    INT alpha = 0;
    BYTE targetAlpha = 255;
    IDirect3DPixelShader9* shader = nullptr;
};

class CMovieTextureTask : public CTaskInfo {
public:
    CMovieTextureTask();
    ~CMovieTextureTask() override;

    // Moves the nodes added since the last frame into the running ring by priority, then runs
    // the running ring. "Stop" is remembered and the pass goes on; an error ends it at once.
    TaskResult* RunSubSteps(TaskResult* out);
    // Runs the nodes queued since the last frame where they are, in the order they were queued,
    // without moving them into the running ring; the results as RunSubSteps gives them. Nothing
    // in the programs calls it.
    TaskResult* RunAddedInPlace(TaskResult* out);
    TaskResult* ExtraOperation(TaskResult* out) override { return RunSubSteps(out); }

    // Gives the node a step (and the step after it) and queues it for the next pass.
    void Queue(CTaskNode* node, CTaskNode::StepFn step, CTaskNode::StepFn next = nullptr);
    static bool IsIdle(const CTaskNode* node) { return !node->IsLinked(); }

    CTaskNode added{0};      // nodes queued since the last frame
    CTaskNode running{0};    // running nodes by priority
    CTaskNode playback{1};   // open, start, frame update, end
    CTaskNode display{1};    // show, fades, stop
    CTaskNode extraDraw{1};  // the movie drawn a second time at its own priority
    CEsMosaicArea mosaic;    // mosaic areas of the thumbnail image
    TWork_CMovieTexture play;
    CVTexture* thumbVideo = nullptr;
    CSTexture thumbSystem;

private:
    // One pass over the nodes of the ring as they stand when it starts.
    TaskResult* RunRing(CTaskNode* head, TaskResult* out);
};

// Creates (or reuses) the task in *slot under the anchor task's parent and queues the open.
HRESULT CreateMovieTextureTask(CTaskInfo** slot, CTaskInfo* anchorTask, const char* name,
                               DWORD drawPriority, BOOL extraDraw, DWORD extraDrawPriority,
                               INT thumbnailBgNo);
// -1 not opened; 0 already requested or playing; 1 started.
int PlayMovieTexture(CTaskInfo* task, DWORD fadeInMs, BOOL loop, DWORD alpha);
// -1 not playing; 0 a stop was requested already; 1 stopping (faded out with a time).
int StopMovieTexture(CTaskInfo* task, DWORD fadeOutMs);
HRESULT IsMovieTextureFinished(CTaskInfo* task, BOOL* finished);
BOOL ReleaseMovieTextureIfEnded(CTaskInfo* task);
BOOL IsMovieTextureOpened(CTaskInfo* task);
// Whether the task was given a thumbnail background (its number positive); FALSE for no task.
// None of the movie-texture commands asks it, so nothing calls it yet.
BOOL MovieTextureTask_HasThumbnailImage(CTaskInfo* task);
// True once the movie plays and a decoded frame has been uploaded; false for no task.
bool MovieTextureTask_HasFrames(CTaskInfo* task);
// The extra draw comes with the task's creation and is put back when the movie is shown again;
// no movie-texture command adds or removes it, so nothing calls the removal.
void AddMovieTextureExtraDraw(CTaskInfo* task, DWORD priority);
void RemoveMovieTextureExtraDraw(CTaskInfo* task);

// The save block of both slots from the live tasks: the count of existing tasks, then "m" and
// the fields for each existing one that is not stopping, "M" for the others.
HRESULT SaveMovieTextures(CTaskInfo* const* tasks, int count, HANDLE file);
// After a load: the loaded slots with a name are created again under the anchor's parent.
HRESULT RecreateMovieTextures(CTaskInfo** slots, CTaskInfo* anchorTask);
// TRUE while a loaded record waits for any existing task to open.
BOOL MovieTexturesPending(CTaskInfo* const* tasks, int count);
// Starts the re-created movies as they were saved (a looping one plays again, a finished one shows
// its last frame) and drops the loaded record.
void RestartMovieTextures(CTaskInfo* const* tasks, int count);
