/*
 * Holds the script at a command until the player or a child task is done. A start handler attaches
 * a work object, reads the arguments, opens a dialog or movie task and sets a wait step; that step
 * returns S_OK while the task lives and then moves to the next command through DialogNext. The
 * question step also stores the answer in rv on the way out. The click wait has no task of its own
 * and decides from the input and the tray's mode toggles each time its step runs.
 */
#include "adventure/commands_dialog.h"

#include <new>

#include "adventure/adv_menu_actions.h"
#include "adventure/adventure_services.h"
#include "adventure/dialog_text.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/handler_context.h"
#include "data/scenario_system.h"
#include "data/script_input.h"
#include "dialogs/message_dialog.h"
#include "dialogs/query_dialog.h"
#include "dialogs/system_tray.h"
#include "movie/movie_task.h"
#include "platform/kernel/cp932_literal.h"

namespace AdvPart {

namespace {

constexpr int kAutoModeToggle = 0;
constexpr int kSkipModeToggle = 1;
constexpr DWORD kWaitClickTrayButtons = 3;
constexpr DWORD kAutoSelectStyle = 16;
// Arguments 0 and 1 of the formatted message are the dialog type and the format string, so the
// inserted values start at 2.
constexpr DWORD kFormatFirstValue = 2;

HRESULT DialogFailed(HRESULT hr) {
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
}

HRESULT DialogNext(CTaskInfo* task) {
    const HRESULT hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return DialogFailed(hr);
    return S_OK;
}

// Setup has to succeed before values or strings are taken from args; the handlers here return at
// once if it fails.
HRESULT FetchArgs(CParamCtrl3& args, DWORD n) {
    const HRESULT hr = args.Setup(n);
    if (FAILED(hr)) return DialogFailed(hr);
    return S_OK;
}

// A new command work attached to the running command.
template <class W>
HRESULT AttachWork(CTWork_Scenario* work, W** out) {
    *out = new (std::nothrow) W;
    // On this failure nothing has been attached, so the command's previous work stays in place.
    if (*out == nullptr) return DialogFailed(E_OUTOFMEMORY);
    work->SetCommandWork(*out);
    return S_OK;
}

// Fetches the work again in a later step. An absent work and one of another type both give null
// from the cast, and so E_FAIL.
template <class W>
HRESULT CommandWorkOf(CTWork_Scenario* work, W** out) {
    *out = dynamic_cast<W*>(work->GetCommandWork());
    if (*out == nullptr) return DialogFailed(E_FAIL);
    return S_OK;
}

bool ClickWaitAutoToggle() {
    return GetTrayModeToggle(kAutoModeToggle) != 0;
}
bool ClickWaitSkipToggle() {
    return GetTrayModeToggle(kSkipModeToggle) != 0;
}
bool ClickWaitSkipKeyHeld() {
    return IsInputHeld(INPUT_SKIP_KEY);
}

// Called at the start and again on each pass of the wait step, because the toggles and the skip
// key can change while the script waits, and the icon is updated from their current values.
void ShowClickWait(CTWork_Adventure* adv) {
    SetWaitIconFlag(adv, true);
    SetWaitState(adv, 0);
    UpdateWaitIcon(adv, ClickWaitAutoToggle(), ClickWaitSkipToggle(), ClickWaitSkipKeyHeld());
}

// The dialog gets the addresses of dialogTask and byMouse inside the work, so the work must be
// attached before this is called and must outlive the dialog.
HRESULT OpenScriptMessage(CTaskInfo* task, CSelaWork_Dialog* dialog, const char* text, DWORD type) {
    const HRESULT hr = OpenMessageDialogEs(&dialog->dialogTask, task, SCRIPT_DIALOG_MOVE_PRIORITY,
                                           SCRIPT_DIALOG_DRAW_PRIORITY, &dialog->byMouse, text,
                                           CONFIRM_ALWAYS, type, 0);
    if (FAILED(hr)) return DialogFailed(hr);
    return S_OK;
}

// Shared by both question commands; kind alone decides whether the question may be left out.
// Argument 0 is the question, 1 and 2 are the two further texts given to the dialog.
HRESULT StartQuestion(CTaskInfo* task, CTWork_Scenario* work, DWORD kind) {
    SetSkipFlag(0);
    ClearTrayModeToggles();
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = FetchArgs(args, 3);
    if (FAILED(hr)) return hr;
    CSelaWork_Dialog* dialog = nullptr;
    hr = AttachWork(work, &dialog);
    if (FAILED(hr)) return hr;
    char text[DIALOG_TEXT_SIZE];
    ReadDialogEscapes(args.GetString(0), text, sizeof text);  // a cut text is still asked
    // The style bit follows the player's setting at the moment of asking; a change made later does
    // not reach a dialog already open.
    const DWORD style = GetGameSystemInf()->IsAutoSelectDefault() ? kAutoSelectStyle : 0;
    hr = OpenQueryDialogEs(&dialog->dialogTask, task, SCRIPT_DIALOG_MOVE_PRIORITY,
                           SCRIPT_DIALOG_DRAW_PRIORITY, &dialog->answer, &dialog->byMouse, text,
                           args.GetString(1), args.GetString(2), style, kind);
    if (FAILED(hr)) return DialogFailed(hr);
    // 1 is S_FALSE, which FAILED lets through, so it needs its own test. The wait step is set all
    // the same and puts this 0 into rv, so the script sees an ordinary answer.
    if (hr == 1) dialog->answer = 0;  // switched off: not asked
    work->SetCommandStep(&QueryDialogWaitStep, nullptr);
    return S_OK;
}

}  // namespace

// The dialog was given pointers to answer and byMouse in this object, so it is ended while those
// fields still exist.
CSelaWork_Dialog::~CSelaWork_Dialog() {
    EndTask(dialogTask);
}

CSelaWork_Movie::~CSelaWork_Movie() {
    EndTask(movieTask);
}

// ---- click wait ----

HRESULT WaitClick(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CSelaWork_Button* button = nullptr;
    hr = AttachWork(work, &button);
    if (FAILED(hr)) return hr;
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    hr = FetchArgs(args, 1);
    if (FAILED(hr)) return hr;
    button->holdPasses = args.GetValue(0) != 0;
    // Argument 0 asks for a real press, so both modes are switched off first; otherwise a mode
    // left on would pass the wait by itself. Any other value keeps the modes as they are.
    if (!button->holdPasses) {
        SetTrayModeToggle(kAutoModeToggle, 0);
        SetTrayModeToggle(kSkipModeToggle, 0);
    }
    SetSkipFlag(0);
    // Read after the block above, so the timer starts only when auto mode was on and the command
    // let it stay on.
    if (ClickWaitAutoToggle()) {
        hr = StartAutoAdvanceTimer(adv);
        if (FAILED(hr)) return hr;
    }
    SetTaskVisible(adv->waitIconTask, true);
    ShowClickWait(adv);
    work->SetCommandStep(&WaitClickStep, nullptr);
    return S_OK;
}

HRESULT WaitClickStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    // What the wait cannot find ends the program with a fatal error.
    SAdvCommandContext context;
    HRESULT hr = GetHandlerContext(task, &context);
    if (FAILED(hr)) {
        TaskExitErrorHResult(SOURCE_POS, hr);
        return hr;
    }
    CTWork_Adventure* adv = nullptr;
    hr = CastAdventureWork(context.adventure, &adv);
    if (FAILED(hr)) {
        TaskExitErrorHResult(SOURCE_POS, hr);
        return hr;
    }
    CSelaWork_Button* button = nullptr;
    hr = CheckedPtrCastNonNull(&button, work->GetCommandWork());
    if (FAILED(hr)) {
        TaskExitErrorHResult(SOURCE_POS, hr);
        return hr;
    }
    SetWaitState(adv, 0);
    if (adv->trayTask != nullptr) SetSystemTrayButtons(adv->trayTask, kWaitClickTrayButtons);
    ShowClickWait(adv);
    HRESULT handled = S_OK;
    // The tray, menu and other wait input come first; when they take the input, the tests for
    // moving on are not reached in this pass.
    if (HandleWaitInput(&handled, &context, true, &WaitClickStep, 0)) return handled;
    bool advance = IsFastForwardRequested() || ClickWaitAutoToggle() || ClickWaitSkipToggle();
    // A skip key still held from before does not pass a wait that asks for a new press.
    if (!button->holdPasses && ClickWaitSkipKeyHeld() && !IsInputPushed(INPUT_SKIP_KEY))
        advance = false;
    if (!advance) return S_OK;
    // Cleared only when the wait ends, since each earlier pass has set the flag again.
    SetWaitIconFlag(adv, false);
    return DialogNext(task);
}

// ---- movie ----

HRESULT PlayMovie(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = FetchArgs(args, 3);
    if (FAILED(hr)) return hr;
    const DWORD movie = args.GetValue(0);
    const bool skippable = args.GetValue(1) != 0;
    DWORD volume = args.GetValue(2);
    // The compare is unsigned, so 300 becomes 256, and a -1, which arrives as 0xFFFFFFFF, becomes
    // 256 too instead of silence.
    if (volume > static_cast<DWORD>(SCRIPT_MOVIE_VOLUME_MAX)) volume = SCRIPT_MOVIE_VOLUME_MAX;
    SetSkipFlag(0);
    ClearTrayModeToggles();
    CTWork_Adventure* adv = nullptr;
    hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    // Done before the movie task is created, so a failure here returns without a movie having
    // started.
    hr = HideMessageWindow(adv, false);
    if (FAILED(hr)) return hr;
    CSelaWork_Movie* playing = nullptr;
    hr = AttachWork(work, &playing);
    if (FAILED(hr)) return hr;
    hr = CreateMovieTask(&playing->movieTask, task, movie, static_cast<INT>(volume),
                         skippable ? 1 : 0);
    if (FAILED(hr)) return DialogFailed(hr);
    work->SetCommandStep(&MovieWaitStep, nullptr);
    return S_OK;
}

HRESULT MovieWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    CSelaWork_Movie* playing = nullptr;
    const HRESULT hr = CommandWorkOf(work, &playing);
    if (FAILED(hr)) return hr;
    // The movie's end is seen only by its task no longer being alive; a skipped movie and one
    // played to its end continue the same way.
    if (IsTaskAlive(playing->movieTask)) return S_OK;
    return DialogNext(task);
}

// ---- message dialogs ----

HRESULT MessageDialog(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    SetSkipFlag(0);
    ClearTrayModeToggles();
    CSelaWork_Dialog* dialog = nullptr;
    HRESULT hr = AttachWork(work, &dialog);
    if (FAILED(hr)) return hr;
    CParamCtrl3 args(work->GetParamAccess());
    hr = FetchArgs(args, 1);
    if (FAILED(hr)) return hr;
    char text[DIALOG_TEXT_SIZE];
    ReadDialogEscapes(args.GetString(0), text, sizeof text);  // a cut text is shown as it is
    hr = OpenScriptMessage(task, dialog, text, 0);
    if (FAILED(hr)) return hr;
    work->SetCommandStep(&MessageDialogWaitStep, nullptr);
    return S_OK;
}

HRESULT MessageDialogFormat(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    SetSkipFlag(0);
    ClearTrayModeToggles();
    CSelaWork_Dialog* dialog = nullptr;
    HRESULT hr = AttachWork(work, &dialog);
    if (FAILED(hr)) return hr;
    CCdReader31& cursor = work->GetParamAccess()->GetCursor();
    const DWORD argumentCount = cursor.GetEntryWord(1);
    // Bit i tells whether inserted value i is a number. The bits count from the first inserted
    // value, not from argument 0.
    const DWORD kinds = cursor.GetIndexWord(1);
    CParamCtrl3 args(work->GetParamAccess());
    hr = FetchArgs(args, argumentCount);
    if (FAILED(hr)) return hr;
    DWORD type = args.GetValue(0);
    // Types 0 to 4 pass. A larger one is shown to the user as an error, and the message still
    // appears with type 0.
    if (type > SCRIPT_DIALOG_TYPE_LAST) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 16, nullptr,
                  KQ_CP932("第１引数の値が不正です。"));
        type = 0;
    }
    // The test keeps the unsigned subtraction from wrapping: 5 arguments give 3 values, while 1
    // gives 0 and not 0xFFFFFFFF.
    DWORD count = argumentCount > kFormatFirstValue ? argumentCount - kFormatFirstValue : 0;
    // values has a fixed size, so surplus arguments are reported and dropped while the message is
    // still shown.
    if (count > DIALOG_FORMAT_VALUES) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        count = DIALOG_FORMAT_VALUES;
    }
    DialogFormatValue values[DIALOG_FORMAT_VALUES];
    for (DWORD i = 0; i < count; ++i) {
        // With kinds 5, binary 101, values 0 and 2 are numbers and value 1 is a string, which are
        // arguments 2, 4 and 3.
        values[i].isNumber = (kinds >> i & 1) != 0;
        if (values[i].isNumber)
            values[i].number = args.GetValue(kFormatFirstValue + i);
        else
            values[i].text = args.GetString(kFormatFirstValue + i);
    }
    char format[DIALOG_TEXT_SIZE];
    char text[DIALOG_TEXT_SIZE];
    // Failures are reported; what was built so far is shown.
    ReadDialogEscapes(args.GetString(1), format, sizeof format);
    // Escapes were resolved in the format alone, before the values go in, so the inserted strings
    // do not pass through ReadDialogEscapes here.
    FormatDialogText(format, values, count, text, sizeof text);
    hr = OpenScriptMessage(task, dialog, text, type);
    if (FAILED(hr)) return hr;
    work->SetCommandStep(&MessageDialogWaitStep, nullptr);
    return S_OK;
}

// Serves both message commands. Nothing is handed back to the script, so rv keeps its value.
HRESULT MessageDialogWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    CSelaWork_Dialog* dialog = nullptr;
    const HRESULT hr = CommandWorkOf(work, &dialog);
    if (FAILED(hr)) return hr;
    if (IsTaskAlive(dialog->dialogTask)) return S_OK;
    return DialogNext(task);
}

// ---- questions ----

HRESULT QueryDialog(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    return StartQuestion(task, work, CONFIRM_ALWAYS);
}

// Differs from QueryDialog only in the kind, which lets the open call return without asking; rv is
// then 0.
HRESULT QueryDialogConfirm(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    return StartQuestion(task, work, CONFIRM_SCRIPT_QUESTION);
}

HRESULT QueryDialogWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    CSelaWork_Dialog* dialog = nullptr;
    const HRESULT hr = CommandWorkOf(work, &dialog);
    if (FAILED(hr)) return hr;
    if (IsTaskAlive(dialog->dialogTask)) return S_OK;
    // Written only after the dialog has ended, because answer may still change until then. The
    // value goes over as it is, without the 1 that the choice commands add.
    DWORD* rv = GetScenarioVariable("rv");
    if (rv == nullptr) return DialogFailed(E_FAIL);
    *rv = static_cast<DWORD>(dialog->answer);
    return DialogNext(task);
}

}  // namespace AdvPart
