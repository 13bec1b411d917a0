/*
 * Runs the commands that break, pause or clear the message page. The pack's IsClickWait tells the
 * page mode: when it is true the mode is automatic, and the new line and break commands only warn
 * and pass. Otherwise TextNewLine updates the window and goes on in the same frame, while
 * TextBreak stores a CSelaWork_TextBreak and sets TextRevealWait with the caller's return step
 * behind it. TextClear does not look at the mode.
 */
#include "adventure/commands_text_break.h"

#include <cstdio>
#include <new>

#include "adventure/adventure_services.h"
#include "adventure/commands_text.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "data/bit_switch.h"
#include "data/param_ctrl.h"
#include "data/script_input.h"
#include "dialogs/system_tray.h"
#include "platform/kernel/cp932_literal.h"
#include "save/text_record.h"
#include "text/adv_text_info_pack.h"
#include "text/adv_window.h"

namespace AdvPart {

namespace {

constexpr int kBreakSkipModeToggle = 1;
constexpr DWORD kBreakTrayMask = 3;

const char* const kAutoPageWarning = KQ_CP932(
    "自動改行が有効になっているので何もせず通過します。\n※自動改行が有効になっている時は使用しない"
    "ようにしてください。");

// The warning of a page command in the automatic page mode, captioned with the command's name.
void WarnAutoPageMode(const char* name) {
    // The fixed part "script " takes 7 of the 32 bytes and the terminating zero one, which leaves
    // 24 for the name; snprintf cuts a longer one. The name "n" gives "script n".
    char caption[32];
    std::snprintf(caption, sizeof caption, "script %s", name);
    LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, caption, "%s", kAutoPageWarning);
}

// Advances the script and lets the next command run in the same frame; continueNow is set only
// when the advance succeeded.
HRESULT BreakNext(CTaskInfo* task, BYTE* continueNow) {
    const HRESULT hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return S_OK;
}

bool IsPageRead(CTWork_Scenario* work, DWORD messageIndex) {
    const CBitSwitchDynamic* flags = GetReadTextFlags();
    // Read state is kept per script name and message index. Without a flag table the page counts
    // as unread, which makes TextBreak stop skipping.
    return flags != nullptr && flags->GetBit(work->GetScriptName(), messageIndex);
}

HRESULT TextBreakEndStep(CTaskInfo* /*task*/, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    return ReportHResult(E_NOTIMPL, SOURCE_POS, REPORT_ERROR, kTextError);
}

HRESULT TextBreakEnd(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    PollScriptInput();
    const HRESULT hr = SetScenarioCommandStep(task, TextBreakEndStep, nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// The body of 80, 81 and 82: in the manual mode the page waits to be revealed, then returnStep.
HRESULT TextBreak(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow, const char* name,
                  ScriptCommandHandler returnStep) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    hr = args.Setup(kTextBreakArgumentCount);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD window = args.GetValue(0);
    const DWORD messageIndex = args.GetValue(1);
    SetSkipFlag(0);
    CAdvTextInfoPack* pack = GetAdvTextInfoPack();
    if (pack == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    const bool read = IsPageRead(work, messageIndex);

    // Returning here keeps the automatic mode's message position, tray buttons, wait icon and page
    // flag untouched.
    if (pack->IsClickWait()) {
        WarnAutoPageMode(name);
        return BreakNext(task, continueNow);
    }

    hr = pack->SetMessagePosition(messageIndex, work->GetScriptName());
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The tray and the wait icon are optional: a missing one is passed over without failing the
    // command.
    if (adv->trayTask != nullptr) SetSystemTrayButtons(adv->trayTask, kBreakTrayMask);
    if (adv->waitIconTask != nullptr) ShowTask(adv->waitIconTask);
    if (window >= 2) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    pack->SetPageFlag(true);

    // Skipping stops at unread text, and at a click.
    if (GetTrayModeToggle(kBreakSkipModeToggle) != 0 && (IsAdvanceInput() || !read))
        SetTrayModeToggle(kBreakSkipModeToggle, 0);

    // The later steps run after this call has returned, so the window and the message index are
    // kept in an object of their own.
    auto* pageBreak = new (std::nothrow) CSelaWork_TextBreak;
    if (pageBreak == nullptr)
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    pageBreak->window = window;
    pageBreak->messageIndex = messageIndex;
    // From here on the scenario work holds the object; it is not deleted in this function, even
    // when setting the step fails.
    work->SetCommandWork(pageBreak);
    // This path leaves continueNow alone, unlike BreakNext, since the command is not finished yet.
    hr = SetScenarioCommandStep(task, TextRevealWait, returnStep);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Reports the failures that TextBreak returns without a report of its own, such as that of
// GetAdventure. One that was already reported inside is reported again from here.
HRESULT TextBreakChecked(HRESULT hr) {
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

}  // namespace

// Ends the current line of a manual page and shows the result at once. The pack is changed and
// committed first, the window then receives the new part, and the shown end is moved last.
HRESULT TextNewLine(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CAdvTextInfoPack* pack = GetAdvTextInfoPack();
    if (pack == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);

    if (pack->IsClickWait()) {
        WarnAutoPageMode("n");
        return BreakNext(task, continueNow);
    }
    hr = pack->Text().NewLine();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = pack->CommitPage();
    if (FAILED(hr)) return hr;
    // The text record is optional; without one only the page start mark is left out.
    if (CTextRecord* record = GetTextRecord()) record->MarkPageStart();
    CTaskInfo* window = GetCurrentMessageWindowTask(adv);
    if (window == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // The shown record and bytes tell the window where the text it already has ends, so they must
    // still be the values from before this new line.
    hr = PutAdvWindowText(window, pack->GetMessagePosition(), pack->GetShownRecord(),
                          pack->GetShownBytes(), false, pack->Text().GetRecordCount(),
                          pack->Text().GetFirstRecord(), nullptr, nullptr, nullptr, nullptr,
                          nullptr, pack->GetDisplayMode());
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Moving the mark before the window call would hand it the new end as the starting point.
    // StoredLine and StoredColumn of the attribute commands also count from the shown position.
    pack->MarkShownEnd();
    return BreakNext(task, continueNow);
}

HRESULT TextClickWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return TextBreakChecked(TextBreak(task, work, continueNow, "", TextBreakEnd));
}

HRESULT TextClickWaitB(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return TextBreakChecked(TextBreak(task, work, continueNow, "", TextBreakEnd));
}

// The return step is the page click wait from the text command, so once the text is revealed the
// page waits as it does after a message.
HRESULT TextPageBreak(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return TextBreakChecked(TextBreak(task, work, continueNow, "", TextPageWaitResume));
}

HRESULT TextClear(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CParamCtrl3 args(work->GetParamAccess());
    hr = args.Setup(1);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD window = args.GetValue(0);

    // Window 0 names every window; n the window of index n - 1 (only index 0 exists).
    const DWORD index = window == 0 ? 0 : window - 1;
    // Window 0 clears with the all-windows value but still refreshes the window of index 0 below.
    // Window 1 gives index 0 for both, and window 2 gives index 1.
    ClearAdvTextInfoPack(window == 0 ? 0xFFFFFFFF : index);
    CTaskInfo* task0 = GetMessageWindowTask(adv, static_cast<INT>(index));
    // A missing window task is no error: the pack is cleared all the same and the script goes on.
    if (task0 != nullptr) {
        RequestAdvWindowNewPage(task0);
        // The task is tested again after the new page request, and the text is restored only while
        // it is alive.
        if (IsTaskAlive(task0)) {
            hr = RestoreAdvWindowText(task0);
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }
    return BreakNext(task, continueNow);
}

}  // namespace AdvPart
