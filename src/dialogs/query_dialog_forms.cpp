// The two ways screens open the yes/no dialog: embedded as a child task, and pushed as the pending
// root over a picture of the screen.
#include <string>

#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "dialogs/interrupt_bg.h"
#include "dialogs/query_dialog.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "platform/kernel/cp932_literal.h"

namespace {

const char* const kTextFormYes = KQ_CP932("はい");
const char* const kTextFormNo = KQ_CP932("いいえ");
constexpr DWORD kDialogRootId = 120;
constexpr DWORD kConfirmAlways = 20;
constexpr DWORD kConfirmLastOptional = 17;

// Both ways of opening ask this before they create a task. They then return 1, which counts as a
// success code, and leave *answer unwritten, so the caller has to compare with 1 and supply the
// answer itself.
bool IsConfirmSwitchedOff(DWORD kind) {
    return !GetGameSystemInf()->IsConfirmEnabled(kind);
}

// ---- embedded ----

class CTWork_QueryDialogEs : public ITaskWork {
public:
    // The dialog writes the tick through a pointer to checkValue in this object, so it must end
    // before the object goes.
    ~CTWork_QueryDialogEs() override {
        if (dialog != nullptr) EndTask(dialog);
    }
    const char* GetName() override { return "CTWork_QueryDialogEs"; }

    CTaskInfo* dialog = nullptr;
    int* answer = nullptr;
    BYTE* byMouse = nullptr;
    // Written by the dialog when the player toggles the check box, read by QueryEsWait once the
    // dialog has ended.
    int checkValue = 0;
    DWORD kind = kConfirmAlways;
    DWORD style = 0;
    DWORD drawPriority = 0;
    std::string message, yes, no;
};

CTaskWorkAlloc<CTWork_QueryDialogEs> g_queryEsAlloc;

// What both forms hand to the dialog; fields of null use the dialog's own text fields.
HRESULT OpenFormDialog(CTaskInfo** slot, CTaskInfo* parent, DWORD drawPriority, int* answer,
                       BYTE* byMouse, const std::string* texts, DWORD style, DWORD kind,
                       int* checkValue, CTextField* const* fields) {
    // Zeroed first, because InitQueryDialogDesc sets only the frames and the picture.
    SQueryDialogDesc d{};
    InitQueryDialogDesc(&d);
    d.anchorX = 512;
    d.anchorY = 288;
    d.alignment = 1;
    d.message = texts[0].c_str();
    d.yesCaption = texts[1].c_str();
    d.noCaption = texts[2].c_str();
    for (int i = 0; i < 3; ++i) d.textFields[i] = fields != nullptr ? fields[i] : nullptr;
    // The page size selects whose fields are used: 0 takes the three passed in, 256 makes the
    // dialog create its own.
    d.glyphPageSize = fields != nullptr ? 0 : 256;
    d.movePriority = 10;
    d.drawPriority = drawPriority;
    d.rootItemId = kDialogRootId;
    d.answer = answer;
    d.byMouse = byMouse;
    d.style = style;
    // Kinds 0 to 17 pass the check value on. For a kind such as 20 it is null, and the dialog
    // leaves out the check box and the height for it.
    d.checkValue = kind <= kConfirmLastOptional ? checkValue : nullptr;
    return CreateQueryDialogTask(slot, parent, &d);
}

TaskResult* QueryEsWait(TaskResult* out, CTaskInfo* task);

// Opens the dialog from the task's first step, so the dialog can be made a child of this task and
// point into its work. The step is then replaced by QueryEsWait, which keeps this from running
// twice.
TaskResult* QueryEsFirst(TaskResult* out, CTaskInfo* task) {
    CTWork_QueryDialogEs* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_QueryDialogEs>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    w->checkValue = 0;
    const std::string texts[3] = {w->message, w->yes, w->no};
    hr = OpenFormDialog(&w->dialog, task, w->drawPriority, w->answer, w->byMouse, texts, w->style,
                        w->kind, &w->checkValue, nullptr);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(QueryEsWait, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Runs until the dialog task is gone, which is after its closing phase and not at the moment of
// the answer. The tick is applied whatever the answer was, even after no or a cancel. Without a
// check box, checkValue is still 0.
TaskResult* QueryEsWait(TaskResult* out, CTaskInfo* task) {
    CTWork_QueryDialogEs* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_QueryDialogEs>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    if (!IsTaskAlive(w->dialog)) {
        ApplyConfirmDontAsk(w->kind, w->checkValue != 0);
        task->Stop();
    }
    return SetTaskResult(out, TASK_DONE);
}

// ---- interrupting ----

class CTaskWork_QueryDialogInter : public ITaskWork {
public:
    // Users go before what they use. The dialog draws with the fields and the background task
    // draws the texture, so both tasks end first. A capture still outstanding for the texture is
    // cancelled before the texture is released, and the fields go before their glyph pages.
    ~CTaskWork_QueryDialogInter() override {
        if (dialog != nullptr) EndTask(dialog);
        if (backgroundTask != nullptr) EndTask(backgroundTask);
        if (background != nullptr) {
            CancelScreenCapture(background);
            g_Graphics.ReleaseTexture(background);
        }
        for (CTextField& f : fields) f.Release();
        pages.Release();
    }
    const char* GetName() override { return "CTWork_QueryDialogInter"; }

    int checkValue = 0;
    DWORD kind = kConfirmAlways;
    std::string message, yes, no;
    // The glyph pages outlive the fields that draw from them.
    CTextFieldCharTextureBuffer pages;
    CTextField fields[3];
    CTaskInfo* dialog = nullptr;
    CSTexture capture;                // the picture of the screen, kept for a device reset
    CVTexture* background = nullptr;  // paired with it, drawn under the dialog
    CTaskInfo* backgroundTask = nullptr;
    int* answer = nullptr;
    BYTE* byMouse = nullptr;
    DWORD style = 0;
};

CTaskWorkAlloc<CTaskWork_QueryDialogInter> g_queryInterAlloc;

TaskResult* QueryInterWait(TaskResult* out, CTaskInfo* task);
TaskResult* QueryInterEnd(TaskResult* out, CTaskInfo* task);

// Creates the fields, then the background, then the dialog above it. A failure at any point skips
// the remaining creation and fails the step; whatever exists by then is released by the work's
// destructor.
TaskResult* QueryInterFirst(TaskResult* out, CTaskInfo* task) {
    CTaskWork_QueryDialogInter* w = nullptr;
    HRESULT hr = CastTaskWork<CTaskWork_QueryDialogInter>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    const DWORD pageSize = 512;
    // One glyph page of size 512 serves all three fields.
    hr = w->pages.Create(&g_Graphics, 1, &pageSize);
    for (int i = 0; SUCCEEDED(hr) && i < 3; ++i) {
        hr = w->fields[i].Create(&g_Graphics, nullptr, nullptr, 0);
        if (SUCCEEDED(hr)) hr = w->pages.AddField(&w->fields[i]);
    }
    if (SUCCEEDED(hr)) hr = CreateInterruptBgTask(&w->backgroundTask, task, w->background);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // Passing fields makes the dialog borrow them and create none of its own, so they have to
    // outlive it. The destructor sees to that by ending the dialog first.
    CTextField* fields[3] = {&w->fields[0], &w->fields[1], &w->fields[2]};
    const std::string texts[3] = {w->message, w->yes, w->no};
    hr = OpenFormDialog(&w->dialog, task, 0x200000A, w->answer, w->byMouse, texts, w->style,
                        w->kind, &w->checkValue, fields);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(QueryInterWait, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Waits for the dialog like QueryEsWait, but ends in two stages: the finished dialog is ended
// here, and the task itself stops in the next step.
TaskResult* QueryInterWait(TaskResult* out, CTaskInfo* task) {
    CTaskWork_QueryDialogInter* w = nullptr;
    HRESULT hr = CastTaskWork<CTaskWork_QueryDialogInter>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    if (!IsTaskAlive(w->dialog)) {
        ApplyConfirmDontAsk(w->kind, w->checkValue != 0);
        if (w->dialog != nullptr) EndTaskKeepSlot(w->dialog);
        task->SetStep(QueryInterEnd, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

// Stopping has a step of its own, so the background task is still there when the dialog has just
// been taken down.
TaskResult* QueryInterEnd(TaskResult* out, CTaskInfo* task) {
    task->Stop();
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

// Only prepares the task; the dialog itself appears when QueryEsFirst runs. answer and byMouse are
// kept as pointers and must stay valid until the task ends.
HRESULT OpenQueryDialogEs(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                          DWORD drawPriority, int* answer, BYTE* byMouse, const char* message,
                          const char* yesCaption, const char* noCaption, DWORD style, DWORD kind) {
    if (answer == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (IsConfirmSwitchedOff(kind)) return 1;
    CTaskInfo* task = nullptr;
    auto* w = CreateDialogFormTask(slot, &g_queryEsAlloc, "CTWork_QueryDialogEs", &task);
    if (w == nullptr) return E_FAIL;
    w->answer = answer;
    w->byMouse = byMouse;
    w->kind = kind;
    w->style = style;
    w->drawPriority = drawPriority;
    // The texts are copied, because the dialog is opened in a later step, when the caller's
    // strings may be gone. A null message becomes an empty one here, whereas OpenQueryDialog
    // rejects it.
    w->message = message != nullptr ? message : "";
    w->yes = yesCaption != nullptr ? yesCaption : kTextFormYes;
    w->no = noCaption != nullptr ? noCaption : kTextFormNo;
    task->SetPriority(movePriority);
    task->SetDrawPriority(drawPriority);
    task->SetStep(QueryEsFirst, nullptr);
    // Linked last, when priorities and first step are already set.
    LinkTask(parent, task, 1);
    return S_OK;
}

// The caller receives no task slot and learns the outcome only through *answer and *byMouse, so
// both must stay valid while the dialog is up.
HRESULT OpenQueryDialog(DWORD, int* answer, BYTE* byMouse, const char* message,
                        const char* yesCaption, const char* noCaption, DWORD style, DWORD kind) {
    CTaskController* controller = GetTaskController();
    // There is room for one pending root only. This is tested before the player's setting, so the
    // call fails while another root is pending even for a switched-off kind.
    if (controller == nullptr || controller->GetPendingRoot() != nullptr)
        return ReportHResult(E_STILL_PENDING, SOURCE_POS, REPORT_ERROR, kTextError);
    if (IsConfirmSwitchedOff(kind)) return 1;
    if (message == nullptr || answer == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CTaskInfo* task = nullptr;
    auto* w = CreateDialogFormTask(nullptr, &g_queryInterAlloc, "CTWork_QueryDialogInter", &task);
    if (w == nullptr) return E_FAIL;
    w->message = message;
    w->yes = yesCaption != nullptr ? yesCaption : kTextFormYes;
    w->no = noCaption != nullptr ? noCaption : kTextFormNo;
    w->kind = kind;
    w->answer = answer;
    w->byMouse = byMouse;
    w->style = style;
    task->SetPriority(0);
    task->SetDrawPriority(0);
    task->SetStep(QueryInterFirst, nullptr);
    // The picture's texture and its copy are stored in the work, where QueryInterFirst picks up
    // the texture for the background task and the destructor releases it.
    return PushDialogOverScreen(task, nullptr, &w->background, &w->capture);
}
