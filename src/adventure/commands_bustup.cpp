/*
 * Shows, replaces and removes stand-up pictures, at once or under a cross-fade. Bustup reads and
 * checks its records and prepares the objects; without a fade it advances immediately. With one,
 * BustupPreloadWait waits for the images and creates the cross-fade, BustupApplyStep changes the
 * objects, and BustupFadeWait advances when the transition is over. BustupClear takes a shorter
 * path of the same shape. The steps share the records in the command work and the adventure's
 * transition slot, and the cross-fade must be created before any visible object changes.
 */
#include "adventure/commands_bustup.h"

#include <cstdio>
#include <new>

#include "adventure/adventure_services.h"
#include "core/path_utils.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/system_info.h"
#include "core/task_info.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/local_scene_param.h"
#include "data/scenario_variable.h"
#include "data/script_input.h"
#include "effects/trans_mosaic.h"
#include "games/multi_screen_task.h"
#include "graphics/gaf4_texture.h"
#include "image/gaf4_query.h"
#include "objects/object_commands.h"
#include "objects/object_manager.h"
#include "platform/kernel/cp932_literal.h"

namespace AdvPart {

namespace {

using AdvObject::CObject;

constexpr BYTE kBustupType = 2;
constexpr DWORD kBustupObjectFlags = 0x210;  // the stand-up band and the replace-allowed request

AdvObject::CManager* BustupManager() {
    return &g_ObjectManager;
}

DWORD BustupId(DWORD bufferNo) {
    return AdvObject::MakeObjectId(kBustupType, bufferNo);
}

HRESULT Failed(HRESULT hr) {
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
}

HRESULT ReadBustupOrigin(DWORD imageIndex, POINT* origin) {
    char path[MAX_PATH * 2] = {};
    DWORD image = 0;
    MakeBustupName(path, &image, imageIndex);  // the query adds the data folder
    return Get4agFileImageOrigin(origin, path, image, nullptr, 0);
}

CObject* CreateBustupObject(const BustupRecord& record) {
    char name[32];
    std::snprintf(name, sizeof name, "bustup-%u", static_cast<unsigned>(record.bufferNo));
    CObject* object = BustupManager()->CreateObject(BustupId(record.bufferNo), record.priority,
                                                    kBustupObjectFlags, name);
    // Logged here, so callers only need to test for null.
    if (object == nullptr) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return object;
}

void SetBustupOrigin(CObject* object, const BustupRecord& record) {
    POINT origin{};
    const HRESULT hr = ReadBustupOrigin(record.image, &origin);
    // A picture whose origin cannot be read is still shown: the failure is logged and the object
    // keeps the origin it had.
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    const INT pair[2] = {origin.x, origin.y};
    object->SetOrigin(pair);
}

HRESULT ApplyBustupNow(CObject* object, BustupRecord& record) {
    // An object that was there before the command has not yet been given this record's priority; a
    // new one got it in PrepareBustup. The call therefore runs only when created is 0.
    if (!record.created && CreateBustupObject(record) == nullptr) return E_FAIL;
    // With keep set, the blend, opacity, colour, scale and modules set by earlier commands survive
    // the change of picture.
    if (!record.keep) ResetBustupLook(object);
    SetBustupOrigin(object, record);
    object->SetPosition(record.x, record.y);
    object->SetVisible(true);
    object->MarkChanged();
    return S_OK;
}

HRESULT ApplyBustupAfterCapture(CObject* object, BustupRecord& record) {
    if (!record.created && CreateBustupObject(record) == nullptr) return E_FAIL;
    // The image was set as deferred in PrepareBustup, so the loaded picture is taken over only
    // here, after the cross-fade has been created.
    if (record.deferred) {
        const HRESULT hr = object->ApplyLoadedImage();
        if (FAILED(hr)) return hr;
    }
    if (!record.keep) ResetBustupLook(object);
    object->SetPosition(record.x, record.y);
    SetBustupOrigin(object, record);
    object->SetVisible(true);
    object->MarkChanged();
    return S_OK;
}

// Brings one record as far as it can go before a fade. Without a fade the record is finished here:
// a hide deletes the object, a show loads the image and applies it. With a fade a show only starts
// loading, and BustupApplyStep does the rest.
HRESULT PrepareBustup(bool show, bool keep, bool deferred, BustupRecord& record) {
    if (record.bufferNo == 0 || record.bufferNo > kBustupBuffers) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, nullptr,
                  KQ_CP932("不正なバストアップバッファ番号です。: bustup-id=%u"), record.bufferNo);
        return E_INVALIDARG;
    }
    AdvObject::CManager* manager = BustupManager();
    CObject* object = manager->FindObject(BustupId(record.bufferNo));
    if (!show) {
        if (!deferred && object != nullptr) manager->DeleteObject(BustupId(record.bufferNo));
        return S_OK;
    }
    record.created = object == nullptr ? 1 : 0;
    // Keeping the look makes sense only for an object that already existed; a new one has none, so
    // the flag is dropped.
    record.keep = (object != nullptr && keep) ? 1 : 0;
    if (record.created) {
        object = CreateBustupObject(record);
        if (object == nullptr) return E_FAIL;
        ResetBustupLook(object);
        // A new object stays invisible until its picture, origin and position are set, otherwise
        // it could appear half set up.
        object->SetVisible(false);
    }
    record.deferred = deferred ? 1 : 0;
    // record.image is 0-based by now, because CheckBustupRecord has taken 1 off the script's
    // number.
    object->SetImage(kBustupImageBase + record.image, deferred);
    HRESULT hr = object->LoadImage();
    if (SUCCEEDED(hr) && !deferred) {
        hr = object->CheckImageLoad(true);
        if (SUCCEEDED(hr)) hr = ApplyBustupNow(object, record);
    }
    if (FAILED(hr)) {
        // Also removes an object that was there before the command, so after a failure the buffer
        // is empty rather than half changed.
        manager->DeleteObject(BustupId(record.bufferNo));
        return hr;
    }
    return S_OK;
}

CSelaWork_Bustup* BustupWork(CTWork_Scenario* work) {
    return dynamic_cast<CSelaWork_Bustup*>(work->GetCommandWork());
}

CTaskInfo*& TransitionSlot(CTWork_Adventure* adv) {
    return adv->commandTasks[SLOT_TRANSITION];
}

bool ScreenEffectsOn() {
    // Only bit 0 is tested; when it is clear, stand-ups change without a cross-fade.
    return (GetGameSystemInf()->GetScreenEffectFlags(false) & 1) != 0;
}

HRESULT StartCrossFade(CTWork_Adventure* adv, DWORD fadeMs) {
    return CreateTransCrossFadeTask(&TransitionSlot(adv), adv->task, fadeMs, kBustupFadePriority);
}

// True once the cross-fade is over; advance input or the skip latch cut it short.
bool CrossFadeDone(CTWork_Adventure* adv) {
    PollScriptInput();
    const bool advance = IsAdvanceInput();
    CTaskInfo*& slot = TransitionSlot(adv);
    // Only a transition that is still alive is ended, so input that arrives after its end does not
    // touch the slot or the skip flag.
    if ((advance || GetSkipFlag() != 0) && slot != nullptr && IsTaskAlive(slot)) {
        EndTask(slot);
        // An advance input also raises the skip flag, which BustupPreloadWait and BustupClear read
        // to leave out their own cross-fade. If the flag was what ended the transition, it is
        // already set.
        if (advance) SetSkipFlag(1);
    }
    // An empty slot and a dead task both count as over, so a command that never started a
    // cross-fade passes straight through.
    return slot == nullptr || !IsTaskAlive(slot);
}

void DeleteAllBustups() {
    for (DWORD n = 1; n <= kBustupBuffers; ++n) BustupManager()->DeleteObject(BustupId(n));
}

HRESULT BustupFadeWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CSelaWork_Bustup* w = BustupWork(work);
    if (w == nullptr) return Failed(E_BAD_CAST);
    if (!CrossFadeDone(adv)) return S_OK;
    // The number of arguments varies with the number of records, so it is passed on from the work;
    // the fixed-size commands here pass 0.
    hr = ScenarioNextCommand(task, nullptr, w->argumentCount);
    return FAILED(hr) ? Failed(hr) : S_OK;
}

HRESULT BustupApplyStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    CSelaWork_Bustup* w = BustupWork(work);
    if (w == nullptr) return Failed(E_BAD_CAST);
    for (DWORD i = 0; i < w->count; ++i) {
        BustupRecord& r = w->records[i];
        if (r.bufferNo == 0 || r.bufferNo > kBustupBuffers) continue;
        CObject* object = BustupManager()->FindObject(BustupId(r.bufferNo));
        // There is no object when PrepareBustup failed for this record, or when a hide names a
        // buffer that was already empty.
        if (object == nullptr) continue;
        if ((r.flags & kBustupShow) == 0) {
            // Hides were left out by Bustup while a fade was planned, so the old picture stayed
            // until this point.
            BustupManager()->DeleteObject(BustupId(r.bufferNo));
        } else if (FAILED(ApplyBustupAfterCapture(object, r))) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            // A picture that cannot be applied is taken away, and the remaining records are still
            // processed.
            BustupManager()->DeleteObject(BustupId(r.bufferNo));
        }
    }
    const HRESULT hr = SetScenarioCommandStep(task, BustupFadeWait, nullptr);
    return FAILED(hr) ? Failed(hr) : S_OK;
}

HRESULT BustupPreloadWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CSelaWork_Bustup* w = BustupWork(work);
    if (w == nullptr) return Failed(E_BAD_CAST);
    // Read once, so the whole step follows one decision even if the flag changes meanwhile.
    const bool latch = GetSkipFlag() != 0;
    bool loading = false;
    for (DWORD i = 0; i < w->count; ++i) {
        const BustupRecord& r = w->records[i];
        if ((r.flags & kBustupShow) == 0 || !r.deferred) continue;
        CObject* object = BustupManager()->FindObject(BustupId(r.bufferNo));
        // A load job of 0xFFFFFFFF is taken as no load pending, so such an object does not hold
        // the step back.
        if (object == nullptr || object->GetLoadJob() == 0xFFFFFFFFu) continue;
        if (latch) {
            // When skipping, the load is completed here instead of being polled over further
            // calls.
            hr = object->CheckImageLoad(true);
            if (FAILED(hr)) return Failed(hr);
        } else {
            loading = true;
        }
    }
    // One unfinished image holds back the whole command, so that all its stand-ups change under
    // the same cross-fade.
    if (loading) return S_OK;
    // If skipping or switched-off effects leave out the cross-fade, the following steps still run,
    // and BustupFadeWait finds no live transition to wait for.
    if (!latch && ScreenEffectsOn()) {
        hr = StartCrossFade(adv, w->fadeMs);
        if (FAILED(hr)) return Failed(hr);
    }
    hr = SetScenarioCommandStep(task, BustupApplyStep, nullptr);
    return FAILED(hr) ? Failed(hr) : S_OK;
}

HRESULT BustupClearWait(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    if (!CrossFadeDone(adv)) return S_OK;
    hr = ScenarioNextCommand(task, nullptr, 0);
    return FAILED(hr) ? Failed(hr) : S_OK;
}

HRESULT BustupClearStep(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    // BustupClear has created the cross-fade by now; the deletion comes one step later, so the
    // stand-ups are still present when the transition is set up.
    DeleteAllBustups();
    const HRESULT hr = SetScenarioCommandStep(task, BustupClearWait, nullptr);
    return FAILED(hr) ? Failed(hr) : S_OK;
}

// The checks of one record; each failure is logged. False when the record is refused.
bool CheckBustupRecord(DWORD i, BustupRecord& r) {
    bool ok = true;
    if (r.bufferNo == 0 || r.bufferNo > kBustupBuffers) {
        LogMsgBox(
            SOURCE_POS, GetReportMainWindow(), 0x30, nullptr,
            KQ_CP932("第 %u バストアップのバッファ番号の指定が間違っています。\nバッファ番号は 1 "
                     "～ %u の範囲で指定してください。"),
            i + 1, kBustupBuffers);
        ok = false;
    }
    // A hide needs nothing but a buffer number; its image is neither checked nor converted.
    if ((r.flags & kBustupShow) == 0) return ok;
    if (r.image == 0) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, nullptr,
                  KQ_CP932("第 %u バストアップの画像番号の指定が間違っています。\nバッファ番号は 1 "
                           "以上の範囲で指定してください。"),
                  i + 1);
        return false;
    }
    SIZE size{};
    // Asked with the script's 1-based number, which is also the one the messages print, so this
    // must come before the subtraction below.
    if (!GetBustupImageSize(r.image, true, &size)) {
        LogMsgBox(
            SOURCE_POS, GetReportMainWindow(), 0x30, nullptr,
            KQ_CP932(
                "第 %u バストアップの画像番号 %u の画像が存在していないか、破損しています。\n"),
            i + 1, r.image);
        return false;
    }
    if (size.cx > static_cast<LONG>(kBustupImageMax) ||
        size.cy > static_cast<LONG>(kBustupImageMax)) {
        LogMsgBox(
            SOURCE_POS, GetReportMainWindow(), 0x30, nullptr,
            KQ_CP932(
                "第 %u バストアップの画像番号 %u の画像のサイズが %u を超えています。\nw=%u, h=%u"),
            i + 1, r.image, kBustupImageMax, static_cast<DWORD>(size.cx),
            static_cast<DWORD>(size.cy));
        return false;
    }
    // Turns the number into a 0-based index in place: 5 becomes 4. The check must therefore run
    // exactly once for each record, or the picture shifts by one.
    r.image -= 1;
    return ok;
}

}  // namespace

void ResetBustupLook(CObject* object) {
    object->RemoveAllModules();
    object->SetBlend(0);
    object->SetOpacity(255);
    object->SetColor(0xFFFFFF);
    object->SetScale(100, 100);
    object->SetOriginOffset(0, 0);
    // ObjectBustupMode sets this same origin mode and trim flags on objects that did not come
    // through Bustup.
    object->SetOriginMode(0xF);
    object->SetEdgeTrimFlags(AdvObject::OBJ_TRIM_H | AdvObject::OBJ_TRIM_V);
}

HRESULT ReadBustupArguments(CParamAccess3* access, CSelaWork_Bustup* out) {
    // The entry carries a count of all arguments and a count of records. One fade time and six
    // values per record must add up: two records need 13 arguments.
    const DWORD argumentCount = access->GetEntryWord(1);
    const DWORD count = access->GetCursor().GetIndexWord(1);
    // The argument count must match the records before anything is read.
    if (count > kBustupRecordsMax || argumentCount != 6 * count + 1) return E_FAIL;
    CParamCtrl3 args(access);
    const HRESULT hr = args.Setup(argumentCount);
    if (FAILED(hr)) return hr;
    out->fadeMs = args.GetValue(0);
    // Too long a fade is shortened to the limit and logged; the command itself goes on.
    if (out->fadeMs > kBustupFadeLimit) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        out->fadeMs = kBustupFadeLimit;
    }
    for (DWORD i = 0; i < count; ++i) {
        BustupRecord& r = out->records[i];
        // Argument 0 is the fade time, so record 0 uses arguments 1 to 6 and record 1 starts at 7.
        const DWORD base = 1 + 6 * i;
        r.flags = args.GetValue(base);
        r.bufferNo = args.GetValue(base + 1);
        r.image = args.GetValue(base + 2);
        r.priority = args.GetValue(base + 3);
        // The signed cast lets the script place a stand-up at negative coordinates.
        r.x = static_cast<LONG>(args.GetValue(base + 4));
        r.y = static_cast<LONG>(args.GetValue(base + 5));
    }
    out->argumentCount = argumentCount;
    out->count = count;
    return S_OK;
}

HRESULT Bustup(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    auto* w = new (std::nothrow) CSelaWork_Bustup();
    if (w == nullptr) return Failed(E_OUTOFMEMORY);
    // Handed to the scenario before the arguments are read, so the error returns below have no
    // work to delete.
    work->SetCommandWork(w);
    hr = ReadBustupArguments(work->GetParamAccess(), w);
    if (FAILED(hr)) return Failed(hr);
    bool ok = true;
    // Every record is checked before any object is touched: one bad record refuses the whole
    // command, and all bad ones are logged in the same run.
    for (DWORD i = 0; i < w->count; ++i)
        if (!CheckBustupRecord(i, w->records[i])) ok = false;
    if (!ok) return Failed(E_FAIL);
    const DWORD argumentCount = w->argumentCount;
    const DWORD count = w->count;
    // Stand-ups go to the screen where new layers are placed.
    for (DWORD i = 0; i < count; ++i)
        CMultiScreenTask::AddScreenBits(adv->multiScreenTask, &w->records[i].priority);
    if (w->fadeMs > 0) {
        // A running transition or fade, or a skip request, sets the fade time to 0. The stand-ups
        // still change, only at once. A live transition also occupies the slot that StartCrossFade
        // would use.
        CTaskInfo* transition = adv->commandTasks[SLOT_TRANSITION];
        CTaskInfo* fade = adv->commandTasks[SLOT_FADE];
        if (transition != nullptr && IsTaskAlive(transition)) {
            LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, nullptr,
                      KQ_CP932("既にトランジションが動作中の為、フェードを行いません。"));
            w->fadeMs = 0;
        } else if (fade != nullptr && IsTaskAlive(fade)) {
            LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, nullptr,
                      KQ_CP932("既にフェードが動作中の為、フェードを行いません。"));
            w->fadeMs = 0;
        } else if (IsSkipRequested()) {
            w->fadeMs = 0;
        }
    }
    for (DWORD i = 0; i < count; ++i) {
        BustupRecord& r = w->records[i];
        const bool show = (r.flags & kBustupShow) != 0;
        // Under a fade a hide waits for BustupApplyStep; deleting now would remove the picture
        // before the cross-fade exists.
        if (!show && w->fadeMs != 0) continue;
        hr = PrepareBustup(show, (r.flags & kBustupKeepLook) != 0, w->fadeMs > 0, r);
        // A failed record is only logged and the others continue; it leaves no object behind, and
        // the later steps pass over it.
        if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Without a fade PrepareBustup has already finished every record, so no further step is
    // needed.
    if (w->fadeMs == 0) {
        hr = ScenarioNextCommand(task, nullptr, argumentCount);
        if (FAILED(hr)) return Failed(hr);
        *continueNow = 1;
        return S_OK;
    }
    hr = SetScenarioCommandStep(task, BustupPreloadWait, nullptr);
    return FAILED(hr) ? Failed(hr) : S_OK;
}

HRESULT BustupClear(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CParamCtrl3 args(work->GetParamAccess());
    hr = args.Setup(1);
    if (FAILED(hr)) return Failed(hr);
    DWORD fadeMs = args.GetValue(0);
    if (fadeMs > kBustupFadeLimit) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        fadeMs = kBustupFadeLimit;
    }
    CTaskInfo* transition = TransitionSlot(adv);
    // Two transitions cannot share the slot, so while one is running the stand-ups are cleared
    // without a fade.
    if (fadeMs > 0 && transition != nullptr && IsTaskAlive(transition)) {
        fadeMs = 0;
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, nullptr,
                  KQ_CP932("既にトランジションが動作中の為、フェードを行いません。"));
    }
    // Any one of these conditions is enough to clear at once and let the scenario continue in the
    // same call.
    if (fadeMs == 0 || GetSkipFlag() != 0 || !ScreenEffectsOn()) {
        DeleteAllBustups();
        hr = ScenarioNextCommand(task, nullptr, 0);
        if (FAILED(hr)) return Failed(hr);
        *continueNow = 1;
        return S_OK;
    }
    // Created before the stand-ups are deleted; BustupClearStep does that next, and
    // BustupClearWait waits for the end.
    hr = StartCrossFade(adv, fadeMs);
    if (FAILED(hr)) return Failed(hr);
    hr = SetScenarioCommandStep(task, BustupClearStep, nullptr);
    return FAILED(hr) ? Failed(hr) : S_OK;
}

HRESULT ObjectBustupMode(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = args.Setup(2);
    if (FAILED(hr)) return Failed(hr);
    const DWORD type = args.GetValue(0), localId = args.GetValue(1);
    const DWORD id = AdvObject::MakeObjectId(type, localId);
    CObject* object = BustupManager()->FindObject(id);
    // Local ID 0 is logged, while an ID without an object is passed over silently. Both still
    // advance the scenario.
    if (localId == 0) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, "script ObjectBustupMode",
                  KQ_CP932("ID に 0 を指定することはできません。"));
    } else if (object != nullptr) {
        const DWORD code = object->GetImage();
        // The image code holds a kind in front of a seven-digit index: 20000012 gives kind 2 and
        // index 12. Kind 2 is the one whose files ReadBustupOrigin can be asked about.
        const DWORD kind = code / 10000000, index = code % 10000000;
        if (kind == 2) {
            object->SetOriginMode(0xF);
            POINT origin{};
            hr = ReadBustupOrigin(index, &origin);
            // An image without origin data is told apart from other failures, so the log names the
            // picture; in both cases the object keeps its old origin.
            if (hr == E_BAD_RECORD) {
                LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, nullptr,
                          KQ_CP932("画像に原点情報が添付されていないようです。: index=%u"), index);
            } else if (FAILED(hr)) {
                ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            } else {
                const INT pair[2] = {origin.x, origin.y};
                object->SetOrigin(pair);
                object->SetEdgeTrimFlags(AdvObject::OBJ_TRIM_H | AdvObject::OBJ_TRIM_V);
                object->MarkChanged();
            }
        } else {
            LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, "script ObjectBustupMode",
                      KQ_CP932("オブジェクト %u( %u, %u ) の画像はバストアップ用ではありません。"),
                      id, type, localId);
        }
    }
    hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return Failed(hr);
    *continueNow = 1;
    return S_OK;
}

DWORD BustupSceneValue(DWORD first, DWORD second) {
    // Packs two settings of 0 to 2 into four bits, the first in bits 0 and 1, the second in bits 2
    // and 3. Values above 2 count as 0: (1, 2) gives 1 | 8 = 9, and (3, 1) gives 4.
    const DWORD low = first < 3 ? first : 0;
    const DWORD high = second < 3 ? second << 2 : 0;
    return low | high;
}

HRESULT BustupSceneMode(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CParamCtrl3 args(work->GetParamAccess());
    hr = args.Setup(2);
    if (FAILED(hr)) return Failed(hr);
    // Both settings go into the scene parameters as one value, so each call replaces the two
    // together.
    GetLocalSceneParam()->SetSmallValue(BustupSceneValue(args.GetValue(0), args.GetValue(1)));
    hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return Failed(hr);
    *continueNow = 1;
    return S_OK;
}

}  // namespace AdvPart
