// What the yes/no dialog and the message dialog share: the layout file "Dialog.rcinfo.cd3" (each
// dialog reads it into a record of its own), the two images of "dialog.4ag" in "wnd.arc", the
// built-in button frame and the open and close motion curves.
#pragma once

#include "core/frame_timer.h"
#include "core/report.h"
#include "core/task_info.h"
#include "core/task_utility.h"
#include "core/task_work.h"
#include "graphics/graphics.h"
#include "platform/kernel/win_types.h"
#include "text/poly_window.h"

class CCdReader3Factor;
class CGraphics;
class CSTexture;
class CVTexture;

struct SDialogLayout {
    LONG sideMargin;    // left and right of the content, and above the message
    LONG textTop;       // from the window's top edge to the message
    LONG lineSpace;     // extra space between lines
    LONG textGap;       // between the message and the check box or buttons
    LONG bottomMargin;  // below the buttons
    WORD fontHeight;
    DWORD fontFace;
    WORD textWordA, textWordB;   // copied into every text's attributes
    DWORD appearTime;            // ms
    DWORD closeTime;             // ms
    DWORD kept[4];               // read, used by neither dialog
    PolyFrameDef window[2];      // the window frame, layers 0 and 1
    SkinOffset checkOffsets[8];  // check-box picture shift by state
};

constexpr DWORD DIALOG_IMAGE_COUNT = 2;

// Reads record 0 of a loaded layout file into out (its window frames on image 0). A record that
// ends before its 115 words is refused with 0x8007049C and out is left as it was.
HRESULT ReadDialogLayout(const CCdReader3Factor* reader, SDialogLayout* out);
// Loads "Dialog.rcinfo.cd3" from "wnd.arc" and reads it.
HRESULT LoadDialogLayoutFile(SDialogLayout* out);

// The two images, loaded once into system textures and video textures of the same edge size.
HRESULT LoadDialogImages();
HRESULT RestoreDialogImages();
void ReleaseDialogImages();
CVTexture* GetDialogImage(DWORD i);

// The two layers of the button frame on image 1: four 120 x 39 cells (normal, focused, pressed,
// disabled) picked by status.
void BuildDialogButtonFrame(PolyFrameDef out[2], CVTexture* image);

// The window (or button) frame of a dialog: its two layers from frames[0] and frames[1].
HRESULT SetDialogFrames(CPolyWindow (&layers)[2], const PolyFrameDef* frames);

// Draws the window frame of a dialog: both layers at (x, y), width x height, each with its alpha,
// scaled about the window's centre. The frame is sampled with the default texture filter while it
// scales; the point filter is put back for what is drawn after it.
void DrawDialogWindow(CPolyWindow (&layers)[2], LONG x, LONG y, LONG width, LONG height,
                      const BYTE (&alphas)[2], float scale);

// The picture of a dialog's "do not ask again" check box: cells of width x height at (x, y) on
// texture, each of the eight looks (checked 4 + button status 0..3) shifted by its offset.
struct SDialogCheckPicture {
    CVTexture* texture = nullptr;  // null: no check box
    LONG x = 0, y = 0, width = 0, height = 0;
    SkinOffset offsets[8] = {};

    // A null texture takes the picture away; a cell larger than the texture is refused.
    HRESULT Set(CVTexture* texture, LONG x, LONG y, LONG width, LONG height,
                const SkinOffset* offsets);
    // The look of a box (checked or not, its button's status) at (atX, atY).
    void Draw(LONG atX, LONG atY, bool checked, LONG status, WORD alpha) const;
};

// The open and close curves: t ms of T.
DWORD DialogOpeningAlpha(DWORD t, DWORD T);
float DialogOpeningScale(DWORD t, DWORD T);
DWORD DialogClosingAlpha(DWORD t, DWORD T);
float DialogClosingScale(DWORD t, DWORD T);

// Open and close motions finish at once while interface animation is off or fast-forward is held.
bool IsDialogAnimationSkipped();

// One frame of the opening (or closing) motion of length ms: *time advanced by ms (to the end at
// once while the animation is skipped) and *alpha and *scale set for it; true once it has ended.
bool StepDialogOpening(DWORD* time, DWORD ms, DWORD length, DWORD* alpha, float* scale);
bool StepDialogClosing(DWORD* time, DWORD ms, DWORD length, DWORD* alpha, float* scale);

// The task steps of a dialog work W: the move step runs W::RunPhase with the frame time clamped
// to clampMs, the draw step W::Draw inside a scene; a failure ends the program with an exit error.
template <class W, DWORD clampMs>
TaskResult* DialogMoveStep(TaskResult* out, CTaskInfo* task) {
    W* work = nullptr;
    HRESULT hr = CastTaskWork<W>(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    DWORD t = g_FrameTimer.GetFrameTime();
    if (t > clampMs) t = clampMs;
    hr = work->RunPhase(t);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}
template <class W>
TaskResult* DialogDrawStep(TaskResult* out, CTaskInfo* task) {
    W* work = nullptr;
    HRESULT hr = CastTaskWork<W>(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    if (FAILED(g_Graphics.BeginScene())) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_DONE);
    }
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    work->Draw();
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

// Creates a task in *slot (slot may be null) with a work W attached under its class name, neither
// linked nor stepped yet: the task of a dialog or of one of its forms. Null (reported, the slot
// cleared) when the task or the work cannot be made.
template <class W>
W* CreateDialogFormTask(CTaskInfo** slot, CTaskWorkAlloc<W>* alloc, const char* className,
                        CTaskInfo** task) {
    CTaskInfo* t = CreateTask(SOURCE_POS, slot, "");
    if (t == nullptr) {
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    if (AttachTaskWork(t, DeleteWorkRelease, alloc, className) == nullptr) {
        ReleaseTask(t, __FILE__, __LINE__);
        if (slot != nullptr) *slot = nullptr;
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    W* work = nullptr;
    if (FAILED(CastTaskWork<W>(t, &work))) {
        ReleaseTask(t, __FILE__, __LINE__);
        if (slot != nullptr) *slot = nullptr;
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    *task = t;
    return work;
}

// Creates the task of a dialog work W in *slot: the work attached under its class name, the
// priorities and the dialog steps set, linked under parent. Null (reported, the slot cleared) when
// the task or the work cannot be made.
template <class W, DWORD clampMs>
W* CreateDialogTask(CTaskInfo** slot, CTaskInfo* parent, CTaskWorkAlloc<W>* alloc,
                    const char* className, DWORD movePriority, DWORD drawPriority,
                    CTaskInfo** task) {
    W* work = CreateDialogFormTask(slot, alloc, className, task);
    if (work == nullptr) return nullptr;
    CTaskInfo* t = *task;
    t->SetPriority(movePriority);
    t->SetDrawPriority(drawPriority);
    t->SetStep(DialogMoveStep<W, clampMs>, nullptr);
    t->SetDrawStep(DialogDrawStep<W>, nullptr);
    LinkTask(parent, t, 1);
    return work;
}

// Pushes the task of an interrupting dialog form as the pending root, shown, and asks for a
// picture of the screen for the dialog to stand on: into capture, a system texture, and through
// it into a new *background paired with it (so the picture comes back after a device reset).
// When the picture cannot be had, the previous pending root is put back, the task released (the
// slot cleared) and the error reported and returned: the caller, told that the dialog failed,
// waits for no answer, so nothing of the dialog may stay behind to give one.
HRESULT PushDialogOverScreen(CTaskInfo* task, CTaskInfo** slot, CVTexture** background,
                             CSTexture* capture);

// The arrow's input bit (up 0x8, down 0x10, left 0x20, right 0x40) of a key move of the item tree;
// 0 for the other walks.
DWORD NavigationInputBit(DWORD direction);
