/*
 * Runs a script choice in three steps that share one CSelaWork_Dest attached to the scenario work.
 * StartChoice copies and checks the lines, ChoiceOpen opens the list task over them, and
 * ChoiceWait polls until that task has ended, then saves and stores the pick in rv. The list gets
 * pointers to the lines, the glyph buffer and the result inside the work, so the work has to stay
 * attached while the list lives.
 */
#include "adventure/commands_choice.h"

#include <new>

#include "adventure/adv_menu_actions.h"
#include "adventure/adventure_services.h"
#include "core/input.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/system_info.h"
#include "data/handler_context.h"
#include "data/param_ctrl.h"
#include "data/scenario_system.h"
#include "data/script_input.h"
#include "dialogs/system_tray.h"
#include "graphics/graphics.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/crt.h"
#include "save/auto_save.h"

namespace AdvPart {

namespace {

constexpr int kChoiceAutoModeToggle = 0;
constexpr int kChoiceSkipModeToggle = 1;
// Bits 0 and 1 of the tray's button mask, set when a choice starts and again once its list has
// ended.
constexpr DWORD kChoiceTrayMask = 3;
constexpr DWORD kChoiceGlyphPage = 256;
constexpr DWORD kChoiceMovePriority = 15;
constexpr DWORD kChoiceDrawPriority = 0xF7000005;
constexpr DWORD kChoiceSituation = 1;

const char* const kBadChoiceText = KQ_CP932("選択肢のテキストが不正です。");
const char* const kBadCondition = KQ_CP932("条件の値が不正です。 usage=%u");

// dynamic_cast gives null both for an absent work and for one of another type, so both cases end
// as E_BAD_CAST.
HRESULT ChoiceWork(CTWork_Scenario* work, CSelaWork_Dest** out) {
    *out = dynamic_cast<CSelaWork_Dest*>(work->GetCommandWork());
    if (*out == nullptr) return ReportHResult(E_BAD_CAST, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// The tray task is optional: without one the buttons are left alone and the choice goes on.
void SetChoiceTray(CTWork_Adventure* adv) {
    if (adv->trayTask != nullptr) SetSystemTrayButtons(adv->trayTask, kChoiceTrayMask);
}

HRESULT ChoiceOpen(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CSelaWork_Dest* dest = nullptr;
    hr = ChoiceWork(work, &dest);
    if (FAILED(hr)) return hr;

    // The work owns the glyph buffer because the list gets only a bare pointer to it; a local
    // buffer would be gone before the first ChoiceWait.
    dest->glyphs.reset(new (std::nothrow) CTextFieldCharTextureBuffer);
    if (dest->glyphs == nullptr)
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD page = kChoiceGlyphPage;
    hr = dest->glyphs->Create(&g_Graphics, 1, &page);
    if (FAILED(hr)) return hr;

    hr = OpenChoiceList(&adv->commandTasks[SLOT_CHOICE], adv->task, kChoiceMovePriority,
                        kChoiceDrawPriority, dest->count, dest->choices, dest->glyphs.get(),
                        &dest->result, adv->trayTask);
    if (FAILED(hr)) return hr;
    // The window is hidden only after the list has opened, so a failed open returns with the
    // window as it was.
    hr = HideMessageWindow(adv, true);
    if (FAILED(hr)) return hr;
    SetWaitIconFlag(adv, false);
    SetWaitState(adv, 0);
    UpdateWaitIcon(adv, GetTrayModeToggle(kChoiceAutoModeToggle) != 0,
                   GetTrayModeToggle(kChoiceSkipModeToggle) != 0,
                   g_Input.IsHold(INPUT_SKIP_KEY) != 0);
    return SetScenarioCommandStep(task, ChoiceWait, nullptr);
}

}  // namespace

HRESULT ChoiceWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    SAdvCommandContext context;
    HRESULT hr = GetHandlerContext(task, &context);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    CTWork_Adventure* adv = nullptr;
    hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CSelaWork_Dest* dest = nullptr;
    hr = ChoiceWork(work, &dest);
    if (FAILED(hr)) return hr;

    CTaskInfo* list = adv->commandTasks[SLOT_CHOICE];
    if (list != nullptr && IsTaskAlive(list)) {
        // The player may use the tray and the menu while the list waits for the pick.
        if (!IsChoiceListBusy(list)) {
            HRESULT handled = S_OK;
            // True means the input was taken up there, and its own result is returned in place of
            // the plain S_OK of waiting.
            if (HandleWaitInput(&handled, &context, true, ChoiceWait, 0)) return handled;
        }
        return S_OK;
    }

    // The save runs while rv does not yet hold this pick. If it fails, rv stays unchanged and the
    // next command is not reached.
    hr = AutoSave(kChoiceSituation);
    if (FAILED(hr)) return hr;
    SetChoiceTray(adv);
    // The list counts lines from 0 and the script from 1: picking the third line leaves result 2
    // and gives rv 3.
    DWORD* rv = GetScenarioVariable("rv");
    if (rv == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    *rv = static_cast<DWORD>(dest->result) + 1;
    SetWaitIconFlag(adv, false);
    return ScenarioNextCommand(task, nullptr, dest->argumentCount);
}

namespace {

// The common start of both commands; pairs selects the SelectIf form.
HRESULT StartChoice(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow, bool pairs) {
    SAdvCommandContext context;
    HRESULT hr = GetHandlerContext(task, &context);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    CTWork_Adventure* adv = nullptr;
    hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    PollScriptInput();
    SetSkipFlag(0);
    ReleaseModesAtChoice();

    auto* dest = new (std::nothrow) CSelaWork_Dest;
    if (dest == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    // Attached before the arguments are read, so the error returns below need not delete it.
    work->SetCommandWork(dest);

    CParamAccess3* params = work->GetParamAccess();
    const DWORD argumentCount = params->GetCursor().GetEntryWord(1);
    // SelectIf takes text and condition in turn: 6 arguments give 3 lines, with texts at 0, 2, 4
    // and conditions at 1, 3, 5.
    const DWORD count = pairs ? argumentCount / 2 : argumentCount;
    // Must come before the loop, which writes into the CHOICE_MAX entries of choices.
    if (count > CHOICE_MAX) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    CParamCtrl3 args(params);
    hr = args.Setup(argumentCount);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);

    bool bad = false;
    for (DWORD i = 0; i < count; ++i) {
        const char* text = args.GetString(pairs ? 2 * i : i);
        // The limit counts the terminating zero: 224 bytes fit, while 225 are cut and mark the
        // line as bad. A null text becomes an empty line.
        const HRESULT copied =
            StringCchCopyA(dest->choices[i].text, kChoiceTextLimit, text != nullptr ? text : "");
        if (FAILED(copied)) {
            if (pairs)
                Report(SOURCE_POS, REPORT_WARNING, kBadChoiceText);
            else
                ReportHResult(copied, SOURCE_POS, REPORT_WARNING, kBadChoiceText);
            bad = true;
        }
        if (!pairs) continue;
        const DWORD condition = args.GetValue(2 * i + 1);
        // The compare is unsigned: 0 to 2 pass, and a -1 arrives as 0xFFFFFFFF and is refused as
        // well.
        if (condition > kChoiceConditionLast) {
            Report(SOURCE_POS, REPORT_WARNING, kBadCondition, static_cast<unsigned>(condition));
            bad = true;
        }
        dest->choices[i].state = condition;
    }
    // The loop only sets a flag, so each bad line gets its warning before the command fails as a
    // whole.
    if (bad) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);

    // Keeps the raw number, not the halved one, because ChoiceWait passes it to
    // ScenarioNextCommand.
    dest->argumentCount = argumentCount;
    dest->count = count;
    SetChoiceTray(adv);
    hr = SetScenarioCommandStep(task, ChoiceOpen, nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return S_OK;
}

}  // namespace

HRESULT Select(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return StartChoice(task, work, continueNow, false);
}

HRESULT SelectIf(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return StartChoice(task, work, continueNow, true);
}

HRESULT SelectReserved(CTaskInfo*, CTWork_Scenario*, BYTE*) {
    return E_NOTIMPL;
}

}  // namespace AdvPart
