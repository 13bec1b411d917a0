/*
 * Lets one of two ranges of draw priorities render into an off-screen picture and fades that
 * picture in over the frame on request. Three extra draw nodes do the drawing: two bracket the
 * captured range and open and close the off-screen render, and the third lays the picture over the
 * finished frame. CreateMultiScreenTask builds the picture and links the task, whose first step
 * then places the nodes. StartCrossFade only sets a length and a step; the fade steps then raise
 * the picture's opacity each move and finally hand the capture to the other range. The steps and
 * the draw nodes share their state through the task's fields.
 */
#include "games/multi_screen_task.h"

#include <new>

#include "core/crc.h"
#include "core/frame_timer.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "graphics/vertex2d.h"
#include "platform/kernel/thread.h"

namespace {

CMultiScreenTask* MultiScreenOwner(CTaskInfo* task) {
    CMultiScreenTask* t = CMultiScreenTask::From(task);
    if (t == nullptr) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return t;
}

TaskResult* MultiScreenEmptyDraw(TaskResult* out, CTaskInfo*) {
    return SetTaskResult(out, TASK_DONE);
}

// A capture node stands in front of every node of its own priority, so that a layer at exactly
// a range's low end is captured and one at exactly its end is not, whichever was linked first.
void PlaceCaptureNodeFirst(CTaskNode* node) {
    // The walk goes back past the neighbours of equal priority and ends at the first node of
    // another priority, or at node itself when the whole ring has one priority; in that case node
    // stays where it is.
    CTaskNode* stop = node->GetPrev();
    while (stop != node && stop->GetPriority() == node->GetPriority()) stop = stop->GetPrev();
    // Nothing is relinked when node already follows stop directly, since it is then the first of
    // its priority.
    if (stop != node && stop->GetNext() != node) stop->Link(node, false);
}

TaskResult* MultiScreenBeginCapture(TaskResult* out, CTaskInfo* task) {
    CMultiScreenTask* t = MultiScreenOwner(task);
    if (t == nullptr) return SetTaskResult(out, TASK_DONE);
    if (FAILED(t->screen.BeginRender())) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    // Marks the capture as open, so that a device loss between the two capture nodes makes
    // MultiScreenLost end the render before it frees the picture.
    t->capturing = 1;
    CDrawScope scope(&g_Graphics);
    if (FAILED(scope.Begin2D())) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_DONE);
    }
    IDirect3DDevice9* device = scope.GetDevice();
    device->SetTexture(0, nullptr);
    // An opaque black quad over the whole picture wipes what the previous frame left there before
    // the captured layers draw.
    CVertexNT2D black(0xFF000000, 0, 0, MULTI_SCREEN_WIDTH, MULTI_SCREEN_HEIGHT);
    black.SetRenderState(nullptr);
    // Blending goes off after the quad's own state setup, so that the black replaces the old
    // pixels, and the stage takes colour and alpha from the vertices because no texture is bound.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    if (FAILED(black.Draw(nullptr))) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* MultiScreenEndCapture(TaskResult* out, CTaskInfo* task) {
    CMultiScreenTask* t = MultiScreenOwner(task);
    if (t == nullptr) return SetTaskResult(out, TASK_DONE);
    if (FAILED(t->screen.EndRender())) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    t->capturing = 0;
    return SetTaskResult(out, TASK_DONE);
}

// Draws the picture at its own size, so no filtering is needed; its opacity is whatever the fade
// steps last put into textureFactor.
TaskResult* MultiScreenDrawOverlay(TaskResult* out, CTaskInfo* task) {
    CMultiScreenTask* t = MultiScreenOwner(task);
    if (t == nullptr) return SetTaskResult(out, TASK_DONE);
    if (FAILED(t->screen.Draw(0, 0, MULTI_SCREEN_WIDTH, MULTI_SCREEN_HEIGHT, D3DTEXF_NONE,
                              D3DTEXF_NONE)))
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* MultiScreenFadeRun(TaskResult* out, CTaskInfo* task) {
    CMultiScreenTask* t = MultiScreenOwner(task);
    if (t == nullptr) return SetTaskResult(out, TASK_DONE);
    // A local copy, because fadeDuration is cleared below on the last move while the division
    // still needs the length.
    const DWORD duration = t->fadeDuration;
    // The unsigned difference stays right when the timer wraps past zero.
    DWORD elapsed = g_FrameTimer.GetTotalTime() - t->fadeStart;
    if (elapsed >= duration) {
        // Zero is what IsCrossFadeIdle takes for a finished fade.
        t->fadeDuration = 0;
        // Holds the last alpha at exactly 255, however late the move comes.
        elapsed = duration;
        t->SetStep(nullptr, nullptr);
        t->overlay.SetStep(nullptr, nullptr);
        // The roles change only at full opacity: the range just faded in is now drawn straight to
        // the screen, and the other one is captured.
        t->SetCaptureRange(t->captureA == 0 ? 1 : 0);
    }
    // The product is taken in 64 bits because elapsed * 255 passes 32 bits after 16843009 ms. With
    // 500 of 1000 ms gone, the result is 127.
    const DWORD alpha = static_cast<DWORD>(static_cast<ULONGLONG>(elapsed) * 255 / duration);
    t->screen.textureFactor = (alpha << 24) | 0xFFFFFF;
    return SetTaskResult(out, TASK_DONE);
}

// The clock is read here, in the task's own move, and not in StartCrossFade, so time spent waiting
// for that move does not shorten the fade.
TaskResult* MultiScreenFadeStart(TaskResult* out, CTaskInfo* task) {
    CMultiScreenTask* t = MultiScreenOwner(task);
    if (t == nullptr) return SetTaskResult(out, TASK_DONE);
    t->fadeStart = g_FrameTimer.GetTotalTime();
    // Opacity starts at zero, so the overlay shows nothing until the run step raises it.
    t->screen.textureFactor = 0x00FFFFFF;
    t->SetStep(MultiScreenFadeRun, IdleStep);
    t->overlay.SetStep(MultiScreenDrawOverlay, MultiScreenEmptyDraw);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* MultiScreenFirstMove(TaskResult* out, CTaskInfo* task) {
    CMultiScreenTask* t = MultiScreenOwner(task);
    if (t == nullptr) return SetTaskResult(out, TASK_DONE);
    ShowTask(t);
    t->captureBegin.SetStep(MultiScreenBeginCapture, nullptr);
    t->captureEnd.SetStep(MultiScreenEndCapture, nullptr);
    // captureA may already hold a loaded value by now, as LoadMultiScreenState only stores it
    // while the nodes are unlinked.
    t->SetCaptureRange(t->captureA);
    t->overlay.SetStep(MultiScreenEmptyDraw, nullptr);
    // This priority lies past the end of range A, the higher range, so the capture is closed by
    // the time the picture is drawn.
    AddTaskDrawNode(&t->overlay, MULTI_SCREEN_OVERLAY_PRIORITY);
    t->SetStep(IdleStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// The nodes are members of the task and must leave the draw list before its memory goes. From is
// used here so that a task of another type passes without a report.
TaskResult* MultiScreenRelease(TaskResult* out, CTaskInfo* task) {
    if (CMultiScreenTask* t = CMultiScreenTask::From(task)) {
        t->overlay.Unlink();
        t->captureEnd.Unlink();
        t->captureBegin.Unlink();
    }
    return SetTaskResult(out, TASK_DONE);
}

bool MultiScreenLost(CTaskInfo* task) {
    CMultiScreenTask* t = MultiScreenOwner(task);
    if (t == nullptr) return true;
    // An open capture is ended first, because the render target must not be released while it is
    // still being drawn to. MultiScreenRestore makes the picture anew.
    if (t->capturing != 0) {
        t->capturing = 0;
        t->screen.EndRender();
    }
    t->screen.ReleaseDeviceObjects();
    return true;
}

bool MultiScreenRestore(CTaskInfo* task) {
    CMultiScreenTask* t = MultiScreenOwner(task);
    if (t == nullptr) return false;
    if (FAILED(t->screen.Create(g_Graphics.GetDevice(), MULTI_SCREEN_WIDTH, MULTI_SCREEN_HEIGHT))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return true;
}

HRESULT ReportMultiScreenRecord(HRESULT hr) {
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextErrorParam, hr, hr);
}

}  // namespace

// ---- the off-screen picture ----

void CMultiScreen::ApplyTextureStageStates(IDirect3DDevice9* device) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Colour comes from the picture and alpha from the texture factor alone, so the alpha that the
    // layers left in the picture has no effect. A factor of 0x7FFFFFFF mixes picture and frame
    // about half and half.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, textureFactor);
}

// ---- the task ----

CMultiScreenTask::CMultiScreenTask() {
    // Ties the nodes to this task, which the draw steps need to reach the shared state through
    // MultiScreenOwner.
    for (CTaskNode* n : {&captureBegin, &captureEnd, &overlay}) n->SetObject(this);
}

CMultiScreenTask::~CMultiScreenTask() {
    overlay.Unlink();
    captureEnd.Unlink();
    captureBegin.Unlink();
}

// Gives null for a null task as well as for one of another type.
CMultiScreenTask* CMultiScreenTask::From(CTaskInfo* task) {
    return dynamic_cast<CMultiScreenTask*>(task);
}

DWORD CMultiScreenTask::ActiveIndex() const {
    // currentScreen is relative to the capture: 0 names the range shown directly, nonzero the
    // captured one. With captureA 1 and currentScreen 0 the result is 1, range B; when a fade sets
    // captureA to 0, the same toggle gives range A.
    return captureA != 0 ? (currentScreen == 0 ? 1 : 0) : (currentScreen != 0 ? 1 : 0);
}

// Each node takes its priority first and is then moved ahead of its equals. With a = 0 the end
// node stands at 0x8000000, before layers at the low end of range A, so those still go to the
// screen.
void CMultiScreenTask::SetCaptureRange(DWORD a) {
    captureA = a;
    AddTaskDrawNode(&captureBegin, a != 0 ? MULTI_SCREEN_A_LOW : MULTI_SCREEN_B_LOW);
    PlaceCaptureNodeFirst(&captureBegin);
    AddTaskDrawNode(&captureEnd, a != 0 ? MULTI_SCREEN_A_END : MULTI_SCREEN_B_END);
    PlaceCaptureNodeFirst(&captureEnd);
}

void CMultiScreenTask::SwapScreens(CTaskInfo* task) {
    if (CMultiScreenTask* t = MultiScreenOwner(task)) t->currentScreen = t->currentScreen == 0;
}

// The caller passes a priority without a screen bit: 0x20 becomes 0x8000020 on range A and
// 0x1000020 on range B.
void CMultiScreenTask::AddScreenBits(CTaskInfo* task, DWORD* priority) {
    CMultiScreenTask* t = MultiScreenOwner(task);
    if (t == nullptr || priority == nullptr) return;
    *priority |= t->ActiveIndex() == 0 ? MULTI_SCREEN_A_LOW : MULTI_SCREEN_B_LOW;
}

bool CMultiScreenTask::IsIdOnScreen(CTaskInfo* task, DWORD priority) {
    CMultiScreenTask* t = MultiScreenOwner(task);
    if (t == nullptr) return false;
    // The subtraction is unsigned, so one comparison checks both ends: 0x7FFFFFF wraps to
    // 0xFFFFFFFF and fails, and the end value 0x11000010 gives exactly the range's length and
    // fails too.
    if (t->ActiveIndex() == 0)
        return priority - MULTI_SCREEN_A_LOW < MULTI_SCREEN_A_END - MULTI_SCREEN_A_LOW;
    return priority - MULTI_SCREEN_B_LOW < MULTI_SCREEN_B_END - MULTI_SCREEN_B_LOW;
}

// Must run on the main thread with a slot that holds null. The slot is written only after the
// picture exists, so a failure leaves it null.
HRESULT CreateMultiScreenTask(CTaskInfo** slot, CTaskInfo* parent) {
    if (slot == nullptr || *slot != nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (GetMainThreadId() != GetCurrentThreadId())
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    CMultiScreenTask* task = new (std::nothrow) CMultiScreenTask;
    if (task == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    task->SetName("");
    task->SetReleaseProc(MultiScreenRelease);
    task->SetLostProc(MultiScreenLost);
    task->SetRestoreProc(MultiScreenRestore);
    const HRESULT hr =
        task->screen.Create(g_Graphics.GetDevice(), MULTI_SCREEN_WIDTH, MULTI_SCREEN_HEIGHT);
    if (FAILED(hr)) {
        // The task is not linked under the parent yet, so it has to be released here.
        ReleaseTask(task, __FILE__, __LINE__);
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    *slot = task;
    task->SetSlot(slot, 0);
    task->SetPriority(0);
    task->SetStep(MultiScreenFirstMove, nullptr);
    task->SetDrawPriority(1);
    task->SetDrawStep(MultiScreenEmptyDraw, nullptr);
    LinkTask(parent, task, 1);
    return S_OK;
}

// Range B ends where range A begins, so one wrapped comparison from B's low to A's end covers
// both.
bool IsMultiScreenId(DWORD priority) {
    return priority - MULTI_SCREEN_B_LOW < MULTI_SCREEN_A_END - MULTI_SCREEN_B_LOW;
}

void ForceScreenABits(DWORD* priority) {
    if (priority != nullptr) *priority = (*priority & 0xFFFFFF) | MULTI_SCREEN_A_LOW;
}

// The length is stored at once, so IsCrossFadeIdle is false from this call on, before the first
// fade step runs. A call during a fade starts it over from zero opacity.
void StartCrossFade(CTaskInfo* task, DWORD durationMs) {
    CMultiScreenTask* t = MultiScreenOwner(task);
    if (t == nullptr) return;
    // The fade divides by its length: a fade of no time takes the shortest one.
    t->fadeDuration = durationMs != 0 ? durationMs : 1;
    t->SetStep(MultiScreenFadeStart, nullptr);
}

// A task that is not a multi-screen task counts as idle, so code waiting for the fade does not
// wait forever.
bool IsCrossFadeIdle(CTaskInfo* task) {
    CMultiScreenTask* t = MultiScreenOwner(task);
    return t == nullptr || t->fadeDuration == 0;
}

HRESULT SaveMultiScreenState(CTaskInfo* task, HANDLE file) {
    CMultiScreenTask* t = MultiScreenOwner(task);
    if (t == nullptr) return E_INVALIDARG;
    // Reduced to 0 or 1, so the record does not depend on which nonzero value captureA holds.
    const BYTE captured = t->captureA != 0 ? 1 : 0;
    CAttachFileCRC out(file);
    try {
        out.Write(&captured, 1);
        out.WriteCRC();
    } catch (long thrown) {
        // The file helper's errors arrive as thrown long values, the type behind HRESULT; they are
        // reported and returned so that none leaves this function.
        return ReportMultiScreenRecord(static_cast<HRESULT>(thrown));
    }
    return S_OK;
}

HRESULT LoadMultiScreenState(CTaskInfo* task, HANDLE file) {
    CMultiScreenTask* t = MultiScreenOwner(task);
    if (t == nullptr) return E_INVALIDARG;
    BYTE captured = 0;
    CAttachFileCRC in(file);
    try {
        in.Read(&captured, 1);
        if (!in.ReadCRC()) return ReportMultiScreenRecord(E_BAD_RECORD);
    } catch (long thrown) {
        return ReportMultiScreenRecord(static_cast<HRESULT>(thrown));
    }
    // A task already running moves its capture nodes at once; a new one places them at its
    // first step.
    if (t->captureBegin.IsLinked())
        t->SetCaptureRange(captured != 0 ? 1 : 0);
    else
        t->captureA = captured != 0 ? 1 : 0;
    return S_OK;
}
