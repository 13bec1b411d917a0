/*
 * Carries out the scenario's background commands on the shared object manager. Each command reads
 * its arguments, deletes or creates background objects, and lets the scenario continue at once
 * through BgNext. Arguments that fail a check are logged and the scenario still advances, while a
 * failing call returns its error without advancing. Image numbers stay 1-based, with 0 for no
 * image, until SetBgImage creates the object.
 */
#include "adventure/commands_bg.h"

#include "adventure/adventure_services.h"
#include "core/report.h"
#include "data/global_save.h"
#include "data/script_input.h"
#include "games/multi_screen_task.h"
#include "graphics/gaf4_texture.h"
#include "objects/object_commands.h"
#include "platform/kernel/cp932_literal.h"

namespace AdvPart {

namespace {

constexpr DWORD kBgLast = 10;
constexpr DWORD kTypeLast = 254;
constexpr DWORD kPriorityLast = 0xFFFFFE;
constexpr BYTE kBgObjectType = 1;

AdvObject::CManager* BgManager() {
    return &g_ObjectManager;
}

// The draw priority on the screen where new layers go (the multi-screen task's active bit).
DWORD WithScreenBits(const CTWork_Adventure* adv, DWORD priority) {
    // AddScreenBits changes the value in place; priority is a by-value copy, so the caller's
    // number stays as the script gave it.
    CMultiScreenTask::AddScreenBits(adv->multiScreenTask, &priority);
    return priority;
}

HRESULT BgNext(CTaskInfo* task, BYTE* continueNow) {
    const HRESULT hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return S_OK;
}

HRESULT BgFetch(CParamCtrl3& args, DWORD n) {
    const HRESULT hr = args.Setup(n);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

bool BgImageExists(DWORD image) {
    SIZE size{};
    return GetBgImageSize(image, &size);
}

HRESULT WaitBgImage(DWORD bgNo) {
    AdvObject::CObject* object =
        BgManager()->FindObject(AdvObject::MakeObjectId(kBgObjectType, bgNo));
    // No object means the background was just deleted (image 0), so there is nothing to wait for.
    if (object == nullptr) return S_OK;
    return object->CheckImageLoad(true);
}

// The checks shared by BgImage and BgColor; each failure is logged. False: change nothing.
bool CheckBgTarget(DWORD bgNo, bool zeroAllowed, DWORD type, DWORD priority) {
    // The checks don't stop at the first failure, so one run of the command logs every wrong
    // argument.
    bool ok = true;
    // Number 0 stands for all backgrounds, which BgColor accepts and BgImage refuses.
    if ((bgNo == 0 && !zeroAllowed) || bgNo > kBgLast) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, nullptr,
                  KQ_CP932(" bg 番号が不正です。 "));
        ok = false;
    }
    if (type > kTypeLast) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, nullptr,
                  KQ_CP932("レイヤー番号が不正です。 "));
        ok = false;
    }
    // The limit applies to the script's own value; the screen bits are added only afterwards.
    if (priority > kPriorityLast) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, nullptr,
                  KQ_CP932("描画優先度が不正です。 "));
        ok = false;
    }
    return ok;
}

}  // namespace

HRESULT SetBgImage(CTaskInfo* /*task*/, DWORD bgNo, BYTE type, DWORD priority, DWORD image,
                   bool unlock) {
    if (bgNo == 0) {
        AdvObject::DeleteBgObjects(BgManager());
        return S_OK;
    }
    if (image == 0) {
        AdvObject::DeleteBgObject(BgManager(), bgNo);
        return S_OK;
    }
    // Image number 1 becomes index 0. The 0 before it makes the last argument an image index,
    // where BgColor passes 1 and a colour.
    const HRESULT hr = AdvObject::CreateBgObject(BgManager(), bgNo, type, priority, 0, image - 1);
    if (FAILED(hr)) return hr;
    // Reached only when the background was created. Image 904 (index 903) is the last that can be
    // unlocked; image 905 is shown but marks nothing as seen.
    if (unlock && image - 1 < kUnlockableCgCount) GetGlobalSaveData()->SetCgUnlocked(image - 1);
    return S_OK;
}

HRESULT ShowBgImage(CTaskInfo* task, DWORD bgNo, DWORD image, DWORD priority, bool unlock,
                    bool wait) {
    // Fixes the layer type to 1. Image 0 works here too: the background is deleted and the wait
    // then finds no object.
    HRESULT hr = SetBgImage(task, bgNo, kBgObjectType, priority, image, unlock);
    if (FAILED(hr)) {
        Report(SOURCE_POS, REPORT_ERROR, "error : param=0x%08X, (0n%d)", image, image);
        return hr;
    }
    if (wait) {
        hr = WaitBgImage(bgNo);
        if (FAILED(hr)) {
            Report(SOURCE_POS, REPORT_ERROR, "error : param=0x%08X, (0n%d)", image, image);
            return hr;
        }
    }
    return S_OK;
}

HRESULT Bg(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = BgFetch(args, 3);
    if (FAILED(hr)) return hr;
    const DWORD overlay = args.GetValue(0);
    DWORD base = args.GetValue(1);
    // Removes all backgrounds, also those above 2 that BgImage or BgColor may have made, so a base
    // of 0 simply clears the scene.
    AdvObject::DeleteBgObjects(BgManager());
    if (base != 0 && !BgImageExists(base)) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, "script bg",
                  KQ_CP932("指定された画像 %u は存在していません。"), base);
        // A missing base is treated like base 0: the scene stays cleared, the overlay is not shown
        // either, and the scenario goes on.
        base = 0;
    }
    if (base != 0) {
        CTWork_Adventure* adv = nullptr;
        hr = GetAdventure(task, nullptr, &adv);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // The base is background 1 at priority 0 and the overlay background 2 at priority 1; only
        // the base is unlocked as seen. Both are waited for, so the command does not advance with
        // an image still loading.
        hr = ShowBgImage(task, 1, base, WithScreenBits(adv, 0), true, true);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        hr = ShowBgImage(task, 2, overlay, WithScreenBits(adv, 1), false, true);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return BgNext(task, continueNow);
}

HRESULT BgImage(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = BgFetch(args, 6);
    if (FAILED(hr)) return hr;
    const DWORD bgNo = args.GetValue(0), type = args.GetValue(1), priority = args.GetValue(2);
    const DWORD image = args.GetValue(3);
    const bool unlock = args.GetValue(4) != 0, noWait = args.GetValue(5) != 0;
    bool ok = CheckBgTarget(bgNo, false, type, priority);
    // Image 0 is the request to delete the background, so it needs no existing picture.
    if (image != 0 && !BgImageExists(image)) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, nullptr,
                  KQ_CP932("指定された画像 %u が存在しません。"), image);
        ok = false;
    }
    // A refused command changes no background but still falls through to BgNext.
    if (ok) {
        CTWork_Adventure* adv = nullptr;
        hr = GetAdventure(task, nullptr, &adv);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // The cast to BYTE loses nothing, because CheckBgTarget has already limited the type to
        // 254.
        hr = SetBgImage(task, bgNo, static_cast<BYTE>(type), WithScreenBits(adv, priority), image,
                        unlock);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        if (!noWait) {
            hr = WaitBgImage(bgNo);
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }
    return BgNext(task, continueNow);
}

HRESULT BgColor(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = BgFetch(args, 4);
    if (FAILED(hr)) return hr;
    const DWORD bgNo = args.GetValue(0), type = args.GetValue(1), priority = args.GetValue(2);
    if (CheckBgTarget(bgNo, true, type, priority)) {
        if (bgNo == 0) {
            AdvObject::DeleteBgObjects(BgManager());
        } else {
            CTWork_Adventure* adv = nullptr;
            hr = GetAdventure(task, nullptr, &adv);
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            // The fourth script argument is passed on unchanged as the plane's colour, so there is
            // no image to check, unlock or wait for.
            hr = AdvObject::CreateBgObject(BgManager(), bgNo, static_cast<BYTE>(type),
                                           WithScreenBits(adv, priority), 1, args.GetValue(3));
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }
    return BgNext(task, continueNow);
}

}  // namespace AdvPart
