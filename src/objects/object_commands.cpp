/*
 * Carries out the script commands that create, change, animate and delete scene objects, and
 * provides the id, background and motion helpers they build on. A handler reads its arguments
 * through Args, turns a type and local id into one global id or a range of ids, changes the
 * matching objects held by the global manager, and then moves the script on with Advance. The two
 * wait commands instead store a small record in the scenario work and install a step function,
 * which moves the script on only once the load or motion is over. Handlers are reached by command
 * number, after FillObjectCommandSlots has put them into the handler table.
 */
#include "objects/object_commands.h"

#include <cstdio>
#include <functional>
#include <new>

#include "core/report.h"
#include "core/result_codes.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/handler_context.h"
#include "data/scenario_variable.h"
#include "data/script_input.h"
#include "graphics/graphics.h"
#include "objects/filter_module.h"
#include "platform/kernel/cp932_literal.h"

namespace AdvObject {

namespace {

// One script object type. The ids from first up to, but not including, end belong to it, and flags
// holds its bits within OBJ_BAND_MASK.
struct TypeRow {
    const char* name;
    DWORD base;  // global id = local id + base
    DWORD first, end;
    DWORD flags;
    DWORD band;
};
// The row index is the type number used by scripts, so the order must not change. The ranges of
// rows 1 to 4 join without gaps: bg has global ids 1 to 10, bustup 11 to 110, filter 111 to 120
// and environment 121 to 130. For example, bustup 5 is 5 + 10 = 15. Row 0 has base 0 and a range
// that spans all the others, so type 0 addresses objects of every type by their global id.
constexpr TypeRow kTypes[] = {
    {"native", 0, 1, 0xFFFFFFF1, 0x00, 0x2000000},    {"bg", 0, 1, 11, 0x00, 0x2000000},
    {"bustup", 10, 11, 111, 0x10, 0x4000000},         {"filter", 110, 111, 121, 0x20, 0x6000000},
    {"environment", 120, 121, 131, 0x30, 0xF7000000},
};
// Must equal the number of rows in kTypes, since it is the bound checked before the table is
// indexed.
constexpr DWORD kTypeCount = 5;

CManager* Manager() {
    return &g_ObjectManager;
}

// Ends a command: steps the scenario to its next command and sets continueNow. The flag is left
// alone if the step fails, and a success code other than 0 is flattened to 0.
HRESULT Advance(CTaskInfo* task, BYTE* continueNow, DWORD argCount = 0) {
    const HRESULT hr = ScenarioNextCommand(task, nullptr, argCount);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return 0;
}

void LogMissing(DWORD type, DWORD localId) {
    LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, nullptr,
              KQ_CP932("AdvObject %u ( type=%s, id=%u ) は存在していません。"),
              MakeObjectId(type, localId), GetObjectTypeName(type), localId);
}

// Applies fn to the object named by (type, local id), or to every object of the type for local
// id 0. A missing single object is logged (when warn) and skipped. A failure of fn ends the walk.
HRESULT ForEachTarget(DWORD type, DWORD localId, bool warn,
                      const std::function<HRESULT(CObject*)>& fn) {
    // A missing object counts as success, so a script that names one still goes on. An unknown
    // type with a non-zero local id becomes kNoObjectId and is simply looked up, while with local
    // id 0 it fails at the range check.
    CManager* manager = Manager();
    if (localId != 0) {
        CObject* object = manager->FindObject(MakeObjectId(type, localId));
        if (object == nullptr) {
            if (warn) LogMissing(type, localId);
            return 0;
        }
        return fn(object);
    }
    DWORD first = 0, end = 0;
    if (!GetObjectIdRange(type, &first, &end))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // The list is circular and its head is the end mark, so an empty list ends the loop at once.
    // Type 0 with local id 0 visits every object whose id lies in 1 to 0xFFFFFFF0.
    auto& list = manager->Objects();
    auto* n = list.GetNext();
    while (n != &list) {
        // Taking the successor first only covers deletion of the current object. An fn that
        // deleted the following one would leave next dangling.
        auto* next = n->GetNext();  // fn may delete the object
        CObject* object = n->GetValue();
        if (object->GetId() >= first && object->GetId() < end) {
            const HRESULT hr = fn(object);
            if (hr < 0) return hr;
        }
        n = next;
    }
    return 0;
}

// The arguments of a command with a fixed count.
struct Args {
    explicit Args(CTWork_Scenario* work) : ctrl(work->GetParamAccess()) {}
    // Must succeed before a getter is used. Callers return its error directly because it has been
    // reported here.
    HRESULT Setup(DWORD n) {
        const HRESULT hr = ctrl.Setup(n);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    // The getters convert the same stored value by truncation, so the choice of getter decides
    // range and sign: 0xFFFF read by I16 is -1, by U16 it is 65535.
    DWORD U32(DWORD i) const { return ctrl.GetValue(i); }
    BYTE U8(DWORD i) const { return static_cast<BYTE>(ctrl.GetValue(i)); }
    WORD U16(DWORD i) const { return static_cast<WORD>(ctrl.GetValue(i)); }
    SHORT I16(DWORD i) const { return static_cast<SHORT>(ctrl.GetValue(i)); }
    LONG I32(DWORD i) const { return static_cast<LONG>(ctrl.GetValue(i)); }
    CParamCtrl3 ctrl;
};

// A command acting on its targets: n arguments, type and local id first, fn per object.
HRESULT TargetCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow, DWORD n,
                      const std::function<HRESULT(CObject*, const Args&)>& fn) {
    Args args(work);
    HRESULT hr = args.Setup(n);
    if (hr < 0) return hr;
    // The type is cut to a byte, the local id is not. An error from fn leaves without Advance, so
    // objects earlier in the list keep their change while later ones are untouched and the script
    // is not moved on.
    hr = ForEachTarget(args.U8(0), args.U32(1), true, [&](CObject* o) { return fn(o, args); });
    if (hr < 0) return hr;
    return Advance(task, continueNow);
}

// A pair setter of commands 136-138: relative adds to the current pair.
HRESULT PairCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow,
                    bool (CObject::*get)(INT*) const, bool (CObject::*set)(const INT*)) {
    // Arguments 2 to 4 are the relative flag and the pair. The unsigned values are cast back to
    // INT, so negative steps work: with a current pair of (100, 50) and relative arguments -20 and
    // 10, the new pair is (80, 60). In absolute mode the pair starts at zero and the same
    // additions give the arguments themselves.
    return TargetCommand(task, work, continueNow, 5, [&](CObject* o, const Args& a) {
        INT pair[2] = {0, 0};
        if (a.U8(2) != 0) (o->*get)(pair);
        pair[0] += static_cast<INT>(a.U32(3));
        pair[1] += static_cast<INT>(a.U32(4));
        (o->*set)(pair);
        o->MarkChanged();
        return HRESULT{0};
    });
}

// The target of a motion command; E_INVALID_DATA after logging what is wrong.
HRESULT ResolveMotionTarget(DWORD type, DWORD localId, DWORD motionId, DWORD* globalId,
                            DWORD* moduleId) {
    // Only the first problem found is logged. Local id 0 is refused because a motion addresses a
    // single object, not a whole type. The last test catches a local id whose sum with the type's
    // base happens to be kNoObjectId. On failure the output values are not written, so callers
    // must initialise them.
    const char* problem = nullptr;
    if (localId == 0)
        problem = KQ_CP932("ID の指定が不正です。");
    else if (type >= kTypeCount)
        problem = KQ_CP932("Type の指定が不正です。");
    else if (motionId < 1 || motionId > kMotionSlots)
        problem = KQ_CP932("MotionID の指定が不正です。");
    else if (MakeObjectId(type, localId) == kNoObjectId)
        problem = KQ_CP932("Type と ID の組み合わせが不正です。");
    if (problem != nullptr) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0, nullptr, "%s", problem);
        return E_INVALID_DATA;
    }
    *globalId = MakeObjectId(type, localId);
    *moduleId = motionId + kMotionModuleBase;
    return 0;
}

// Commands 148, 149, 381: a two-frame linear motion to the frame built by fill.
HRESULT MotionCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow, DWORD n,
                      DWORD channels, const std::function<void(KeyFrame*, const Args&)>& fill) {
    PollScriptInput();
    Args args(work);
    HRESULT hr = args.Setup(n);
    if (hr < 0) return hr;
    const DWORD type = args.U32(0), localId = args.U32(1), motionId = args.U32(2);
    // A duration of 0 becomes 1, so that the second key frame still lies after the first one at
    // time 0.
    const DWORD duration = args.U32(3) == 0 ? 1 : args.U32(3);
    DWORD globalId = 0, moduleId = 0;
    hr = ResolveMotionTarget(type, localId, motionId, &globalId, &moduleId);
    // A bad target is reported but the script goes on, unlike a failed argument setup or a failed
    // motion start, which return the error without advancing.
    if (hr < 0) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return Advance(task, continueNow);
    }
    CObject* object = Manager()->FindObject(globalId);
    if (object == nullptr) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x40, nullptr,
                  KQ_CP932("id=%u (type=%u, local-id=%u) の AdvObject "
                           "は存在していません。\nスクリプトを無視します。\n"),
                  globalId, type, localId);
        return Advance(task, continueNow);
    }
    // Frame 0 stays all zero, with time 0 and no channel mode set. Only frame 1 receives the end
    // time and the target values written by fill.
    KeyFrame frames[2] = {};
    frames[1].time = static_cast<LONG>(duration);
    fill(&frames[1], args);
    // Argument 4 makes the target relative. The channel bits come from the calling command and
    // tell the motion which values of the frames it drives.
    const DWORD options = channels | (args.U32(4) != 0 ? KFM_RELATIVE : 0);
    hr = SetObjectMotion(Manager(), object, motionId, options, 2, frames);
    if (hr < 0) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x40, nullptr,
                  KQ_CP932("モーション追加/停止失敗。: id=%u (type=%u, local-id=%u)\n"), globalId,
                  type, localId);
        return hr;
    }
    return Advance(task, continueNow);
}

// Screen effects off: object waits end at once.
bool ScreenEffectsOff() {
    // Bit 0 of the flags is the switch tested here; clear means off.
    return (GetGameSystemInf()->GetScreenEffectFlags(false) & 1) == 0;
}

// Replaces the module at id by one of type: a module of that type is kept (detached and
// attached again), another is deleted, and a new one is made when needed. With reset, every
// other module of the object is deleted as well.
CModule* ReplaceObjectModule(CManager* manager, CObject* object, DWORD id, DWORD type, bool reset) {
    CModule* kept = object->FindModule(id);
    if (kept != nullptr) {
        // Detaching takes the module out of the object without deleting it, so it survives the
        // RemoveAllModules call below. The two steps must stay in this order.
        if (kept->GetType() == type)
            object->DetachModule(kept);
        else {
            object->RemoveModule(kept);
            kept = nullptr;
        }
    }
    if (reset) object->RemoveAllModules();
    if (kept == nullptr) {
        kept = manager->CreateModule(type);
        if (kept == nullptr) {
            // Without reset the null result is the only sign of failure, and SetObjectMotion logs
            // its own message for it. A module of another type that was at this id has been
            // deleted by then.
            if (reset)
                Report(SOURCE_POS, REPORT_ERROR, "module creater is not found. : type=%u", type);
            return nullptr;
        }
    }
    // Set while the module is detached, so that AddModule already sees the final order value.
    kept->applyOrder = 0;
    // Until AddModule succeeds no object owns the module, so it has to be disposed of here.
    if (!object->AddModule(id, kept)) {
        kept->Dispose();
        return nullptr;
    }
    return kept;
}

}  // namespace

// ---- object types ----

DWORD MakeObjectId(DWORD type, DWORD localId) {
    // Only the type is checked; the local id is added as it is. For example, filter 3 gives 113,
    // and type 5 gives kNoObjectId.
    return type < kTypeCount ? localId + kTypes[type].base : kNoObjectId;
}

// Gives a half-open range, to be tested as first <= id < end. On failure the outputs are left
// unwritten, so the result must be checked.
bool GetObjectIdRange(DWORD type, DWORD* first, DWORD* end) {
    if (first == nullptr || end == nullptr || type >= kTypeCount) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    *first = kTypes[type].first;
    *end = kTypes[type].end;
    return true;
}

// Returns text for an unknown type as well, so the result can go straight into a %s format.
const char* GetObjectTypeName(DWORD type) {
    return type < kTypeCount ? kTypes[type].name : "unknown";
}

// Type 0 here means "use the default", not the native row, and the default itself must be 1 to 4.
// With default 2, type 0 gives the bustup flags 0x10 and type 3 gives the filter flags 0x20. The
// error value 0 is the same as the bg flags.
DWORD GetObjectTypeFlags(BYTE type, BYTE defaultType) {
    const BYTE t = type == 0 ? defaultType : type;
    if (defaultType == 0 || defaultType >= kTypeCount || type >= kTypeCount) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    return kTypes[t].flags;
}

// Chooses the row in the same way as GetObjectTypeFlags. On bad input it falls back to the bg
// value, so the result is always one of the table's bands.
DWORD GetObjectDrawPriority(BYTE type, BYTE defaultType) {
    const BYTE t = type == 0 ? defaultType : type;
    if (defaultType == 0 || defaultType >= kTypeCount || type >= kTypeCount) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 0x2000000;
    }
    return kTypes[t].band;
}

// The mode fills bits 0 and 1 (OBJ_ORIGIN_H_MASK), while the vertical one below is shifted into
// bits 2 and 3 (OBJ_ORIGIN_V_MASK), so the two can be joined by OR: horizontal 2 with vertical 1
// gives 2 | 4 = 6. Modes above 2 turn into 0 without a report.
DWORD GetHorizontalOriginFlag(BYTE mode) {
    return mode < 3 ? mode : 0;
}
DWORD GetVerticalOriginFlag(BYTE mode) {
    return mode < 3 ? static_cast<DWORD>(mode) << 2 : 0;
}

// Tries all ten bg ids and ignores the single results, so true only means that a manager was
// given, not that an object existed.
bool DeleteBgObjects(CManager* manager) {
    if (manager == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    for (DWORD id = 1; id <= 10; ++id) manager->DeleteObject(MakeObjectId(1, id));
    return true;
}

// Accepts local ids 1 to 10; a larger one would fall into the bustup range. The result is that of
// the manager's delete.
bool DeleteBgObject(CManager* manager, DWORD bgId) {
    if (manager == nullptr || bgId == 0 || bgId >= 11) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return manager->DeleteObject(MakeObjectId(1, bgId));
}

// Sets up a bg object from one of three sources, and mode decides how value is read: 0 takes it as
// an image index, 1 hands it to a filter module on a screen-sized object, and 2 takes it as a
// packed width and height. The band type may differ from bg, but the id is in any case a bg id.
HRESULT CreateBgObject(CManager* manager, DWORD bgId, BYTE bandType, DWORD priority, DWORD mode,
                       DWORD value) {
    if (manager == nullptr || bgId == 0 || bgId >= 11 || mode >= 3) {
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    char name[64];
    std::snprintf(name, sizeof name, "%s-%u", "bg", static_cast<unsigned>(bgId));
    CObject* object = manager->CreateObject(MakeObjectId(1, bgId), priority,
                                            GetObjectTypeFlags(bandType, 1) | OBJ_REUSE, name);
    if (object == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // OBJ_REUSE allows an object that already exists under this id, so modules left from its
    // earlier use are cleared before the new setup.
    object->RemoveAllModules();
    HRESULT hr = 0;
    if (mode == 0) {
        // Image numbers are the bank times 10000000 plus an index, so value 42 gives 10000042 in
        // bank 1. The index is used unshifted here, whereas ObjectImage subtracts 1 from the
        // script's number first.
        object->SetImage(kImageKindStep + value, false);
        object->SetBlend(0), object->SetOpacity(255), object->SetColor(0xFFFFFF);
        hr = object->LoadImage();
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    } else if (mode == 1) {
        CModule* filter = ReplaceObjectModule(manager, object, 0, 102, true);
        if (filter == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        object->SetImage(6 * kImageKindStep, false);
        object->SetBlend(0);
        object->SetSize(static_cast<INT>(CGraphics::GetScreenWidth()),
                        static_cast<INT>(CGraphics::GetScreenHeight()));
        object->SetOpacity(255), object->SetColor(0xFFFFFF);
        hr = object->LoadImage();
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // LoadParams reads a byte stream, so value is laid out low byte first in the last four
        // bytes: 0x00112233 becomes 33 22 11 00. The parameters have to be loaded before Start is
        // called.
        const BYTE saved[7] = {0xFF,
                               0x00,
                               0x00,
                               static_cast<BYTE>(value),
                               static_cast<BYTE>(value >> 8),
                               static_cast<BYTE>(value >> 16),
                               static_cast<BYTE>(value >> 24)};
        const BYTE* cursor = saved;
        DWORD remaining = sizeof saved;
        filter->LoadParams(&cursor, &remaining, nullptr);
        hr = filter->Start();
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    } else {
        // The low word of value is the width and the high word the height: 0x02D00500 gives 1280
        // by 720.
        object->SetImage(0, false);
        object->SetSize(static_cast<INT>(value & 0xFFFF), static_cast<INT>(value >> 16));
        object->SetBlend(0), object->SetOpacity(255), object->SetColor(0xFFFFFF);
        hr = object->LoadImage();
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Runs for all three modes, after the image, the size and any module are in place.
    object->UpdateDirtyArea();
    return 0;
}

// Starts, replaces or removes a key frame motion. Motion id 0 removes the modules of all motion
// slots, whatever the options say; ids 1 to kMotionSlots address one slot each. If the top bit of
// options is set, the rest is an operation number instead of channel flags, and the frames are not
// used.
HRESULT SetObjectMotion(CManager* manager, CObject* object, DWORD motionId, DWORD options,
                        WORD frameCount, const KeyFrame* frames) {
    if (manager == nullptr || object == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (motionId == 0) {
        for (DWORD id = kMotionModuleBase + 1; id <= kMotionModuleBase + kMotionSlots; ++id)
            object->RemoveModule(id);
        return 0;
    }
    if (motionId > kMotionSlots)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD moduleId = motionId + kMotionModuleBase;
    CModule* current = object->FindModule(moduleId);
    // A running motion in the slot is finished before it is replaced or removed. A module of
    // another type is left unfinished, because only type 103 is a motion.
    if (current != nullptr && current->GetType() == 103) current->Finish();
    // 0x80000001 removes the slot's module and 0x80000002 is refused with E_NOTIMPL. Other
    // operation numbers only have the effect of the Finish above and return success.
    if ((options & 0x80000000u) != 0) {
        const DWORD op = options & 0x7FFFFFFF;
        if (op == 1) object->RemoveModule(moduleId);
        if (op == 2) {
            LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x10, nullptr, "%s",
                      KQ_CP932("priset オプションは現在未サポートです。\n"));
            return E_NOTIMPL;
        }
        return 0;
    }
    // Called without reset, so the object's other modules, including motions in other slots, keep
    // running. A type 103 module already in this slot is reused with new parameters.
    CModule* module = ReplaceObjectModule(manager, object, moduleId, 103, false);
    if (module == nullptr) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x10, nullptr, "%s",
                  KQ_CP932("モジュールの作成に失敗しました。\n"));
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The type number alone does not prove the class, so the cast is checked before
    // motion-specific calls are made.
    auto* motion = dynamic_cast<CModule_Animation_KeyFrameMotion*>(module);
    if (motion == nullptr) return ReportHResult(E_BAD_CAST, SOURCE_POS, REPORT_ERROR, kTextError);
    KeyFrameMotionParams params{};
    params.frameCount = frameCount;
    // KFM_STARTED is stripped so that callers cannot pass it in; the motion is started by the
    // Start call below, once its parameters are set.
    params.options = options & ~KFM_STARTED;
    params.frames = const_cast<KeyFrame*>(frames);
    if (!motion->SetKeyFrameParams(&params))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    const HRESULT hr = motion->Start();
    if (hr < 0) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x10, nullptr, "%s",
                  KQ_CP932("モジュール初期化に失敗しました。\n"));
        return hr;
    }
    return 0;
}

// ---- commands ----

HRESULT ObjectCreate(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    Args a(work);
    // The arguments are, in order: type, local id, band type, priority, x, y, width, height,
    // blend, opacity, colour and visibility. The band type is separate from the type, so an object
    // can use the id of one type and the band flags of another; 0 selects the bustup flags.
    HRESULT hr = a.Setup(12);
    if (hr < 0) return hr;
    const BYTE type = a.U8(0);
    const DWORD localId = a.U32(1);
    if (localId == 0) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0, nullptr, "%s",
                  KQ_CP932("id=0 を指定してオブジェクトを作成することはできません。\n"));
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    char name[64];
    std::snprintf(name, sizeof name, "%s-%u", GetObjectTypeName(type),
                  static_cast<unsigned>(localId));
    CObject* o = Manager()->CreateObject(MakeObjectId(type, localId), a.U32(3),
                                         GetObjectTypeFlags(a.U8(2), 2) | OBJ_REUSE, name);
    if (o == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    o->RemoveAllModules();
    // The object starts without a picture, and the size comes from the arguments. Position is read
    // as signed 16-bit so that it can be negative, the size as unsigned.
    o->SetImage(kNoImage, false);
    o->SetSize(a.U16(6), a.U16(7));
    o->SetPosition(a.I16(4), a.I16(5));
    o->SetBlend(a.U8(8));
    o->SetOpacity(a.I16(9));
    o->SetColor(a.U32(10));
    o->SetVisible(a.U8(11) != 0);
    hr = o->LoadImage();
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return Advance(task, continueNow);
}

HRESULT ObjectDelete(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    Args a(work);
    HRESULT hr = a.Setup(2);
    if (hr < 0) return hr;
    const BYTE type = a.U8(0);
    const DWORD localId = a.U32(1);
    // Missing objects are skipped without a log entry, so a script may delete an object that is
    // not there.
    hr = ForEachTarget(type, localId, false, [&](CObject* o) {
        // The id is saved first because the object must not be read once DeleteObject has run.
        const DWORD id = o->GetId();
        if (!Manager()->DeleteObject(id)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x10, "script ObjectDelete",
                      KQ_CP932("オブジェクト %u( %u, %u ) の削除に失敗しました。"), id, type,
                      localId);
        }
        // A failed delete is reported but still counts as success, so the walk goes on to the
        // other objects of the type.
        return HRESULT{0};
    });
    if (hr < 0) return hr;
    return Advance(task, continueNow);
}

HRESULT ObjectShow(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return TargetCommand(task, work, continueNow, 3, [](CObject* o, const Args& a) {
        // Waits for a pending image load before the visibility changes, even when the object is
        // being hidden. A load error ends the command with the visibility unchanged.
        const HRESULT hr = o->CheckImageLoad(true);
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        o->SetVisible(a.U8(2) != 0);
        return HRESULT{0};
    });
}

HRESULT ObjectOrigin(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    Args a(work);
    HRESULT hr = a.Setup(4);
    if (hr < 0) return hr;
    const BYTE h = a.U8(2), v = a.U8(3);
    // Checked here because the flag helpers would silently turn a bad mode into 0.
    if (h >= 3 || v >= 3) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = ForEachTarget(a.U8(0), a.U32(1), true, [&](CObject* o) {
        o->SetOriginMode(GetHorizontalOriginFlag(h) | GetVerticalOriginFlag(v));
        o->MarkChanged();
        return HRESULT{0};
    });
    if (hr < 0) return hr;
    return Advance(task, continueNow);
}

HRESULT ObjectOriginOffset(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return PairCommand(task, work, continueNow, &CObject::GetOriginOffset,
                       &CObject::SetOriginOffset);
}
HRESULT ObjectMove(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    // SetPosition is overloaded; the parameter type of PairCommand selects the version that takes
    // a pair.
    return PairCommand(task, work, continueNow, &CObject::GetPosition, &CObject::SetPosition);
}
HRESULT ObjectScale(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return PairCommand(task, work, continueNow, &CObject::GetScale, &CObject::SetScale);
}

HRESULT ObjectRotate(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return TargetCommand(task, work, continueNow, 4, [](CObject* o, const Args& a) {
        INT value = static_cast<INT>(a.U32(3));
        if (a.U8(2) != 0) value += o->GetRotation();
        // The remainder is taken on the INT before narrowing, so the stored angle stays within
        // -3599 to 3599 and fits a SHORT. It keeps its sign: 3500 + 200 gives 100, and -3650 gives
        // -50.
        o->SetRotation(static_cast<SHORT>(value % 3600));
        o->MarkChanged();
        return HRESULT{0};
    });
}

HRESULT ObjectOpacity(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    Args a(work);
    HRESULT hr = a.Setup(4);
    if (hr < 0) return hr;
    // Mode 0 sets the opacity and mode 1 adds to it. Only mode 0 rejects negative values, since a
    // negative step is how mode 1 fades out.
    const BYTE mode = a.U8(2);
    SHORT value = a.I16(3);
    if (mode != 0 && mode != 1) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0, "script ObjectOpacity", "%s",
                  KQ_CP932("値の指定方法が不正です。"));
        return Advance(task, continueNow);
    }
    if (mode == 0 && value < 0) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0, "script ObjectOpacity", "%s",
                  KQ_CP932("不透明度の指定が不正です。"));
        value = 0;
    }
    // The upper limit holds for both modes. A value of exactly 256 passes without a message and is
    // brought down to 255 by the clamp below.
    if (value > 256) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0, "script ObjectOpacity", "%s",
                  KQ_CP932("不透明度の指定が不正です。"));
        value = 256;
    }
    hr = ForEachTarget(a.U8(0), a.U32(1), true, [&](CObject* o) {
        // The sum is clamped per object, as each has its own opacity: 200 + 100 ends at 255, and
        // 50 - 80 at 0.
        const SHORT next = mode == 0 ? value : static_cast<SHORT>(o->GetOpacity() + value);
        o->SetOpacity(static_cast<SHORT>(next < 0 ? 0 : (next > 255 ? 255 : next)));
        o->MarkChanged();
        return HRESULT{0};
    });
    if (hr < 0) return hr;
    return Advance(task, continueNow);
}

HRESULT ObjectColor(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return TargetCommand(task, work, continueNow, 3, [](CObject* o, const Args& a) {
        o->SetColor(a.U32(2));
        o->MarkChanged();
        return HRESULT{0};
    });
}

HRESULT ObjectBlend(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return TargetCommand(task, work, continueNow, 3, [](CObject* o, const Args& a) {
        // A refused blend value ends the walk with an error, and the script is not moved on.
        if (!o->SetBlend(a.U8(2)))
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        o->MarkChanged();
        return HRESULT{0};
    });
}

HRESULT ObjectImage(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    Args a(work);
    HRESULT hr = a.Setup(5);
    if (hr < 0) return hr;
    const BYTE bank = a.U8(2);
    DWORD index = a.U32(3);
    // Scripts count the images of banks 1 and 2 from 1, while image numbers count from 0. Bank 2
    // with index 5 therefore becomes 20000004. Index 0 has to be refused first, because
    // subtracting 1 from it would wrap around.
    if (bank == 1 || bank == 2) {
        if (index == 0) {
            LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x10, "script ObjectImage", "%s",
                      KQ_CP932("画像バンク「bg」と「bustup」は画像インデックスに 0 "
                               "を指定することはできません。"));
            return Advance(task, continueNow);
        }
        index -= 1;
    }
    hr = ForEachTarget(a.U8(0), a.U32(1), true, [&](CObject* o) {
        // A load still pending belongs to the previous image, so it is cancelled before the image
        // number changes and a new load begins.
        o->CancelImageLoad();
        o->SetImage(bank * kImageKindStep + index, false);
        o->SetPattern(a.U8(4));
        const HRESULT loaded = o->LoadImage();
        if (loaded < 0) return ReportHResult(loaded, SOURCE_POS, REPORT_ERROR, kTextError);
        o->MarkChanged();
        return HRESULT{0};
    });
    if (hr < 0) return hr;
    return Advance(task, continueNow);
}

HRESULT ObjectPattern(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return TargetCommand(task, work, continueNow, 3, [](CObject* o, const Args& a) {
        o->SetPattern(a.U8(2));
        o->MarkChanged();
        return HRESULT{0};
    });
}

HRESULT ObjectImageLoadWait(CTaskInfo*, CTWork_Scenario* work, BYTE* continueNow) {
    Args a(work);
    HRESULT hr = a.Setup(3);
    if (hr < 0) return hr;
    const BYTE type = a.U8(0);
    const DWORD localId = a.U32(1);
    // Only logs. The step then finds no object that is loading and moves the script on at once.
    if (localId != 0 && Manager()->FindObject(MakeObjectId(type, localId)) == nullptr)
        LogMissing(type, localId);
    auto* wait = new (std::nothrow) CSelaWork_ObjectImageLoadWait;
    if (wait == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    wait->type = type, wait->localId = localId, wait->wait = a.U8(2);
    work->SetCommandWork(wait);
    // The handler does not call Advance: the command stays current, and the step decides when it
    // is over.
    work->SetCommandStep(ObjectImageLoadWaitStep, nullptr);
    *continueNow = 1;
    return 0;
}

HRESULT ObjectImageLoadWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    auto* wait = dynamic_cast<CSelaWork_ObjectImageLoadWait*>(work->GetCommandWork());
    if (wait == nullptr) return ReportHResult(E_BAD_CAST, SOURCE_POS, REPORT_ERROR, kTextError);
    // Either the command's own argument or an active skip turns the poll into a blocking wait.
    const bool block = wait->wait != 0 || GetSkipFlag() != 0;
    bool loading = false;
    const HRESULT hr = ForEachTarget(wait->type, wait->localId, false, [&](CObject* o) {
        const HRESULT checked = o->CheckImageLoad(block);
        if (checked < 0) return ReportHResult(checked, SOURCE_POS, REPORT_ERROR, kTextError);
        // 0xFFFFFFFF means no load job. With local id 0, one object that is still loading is
        // enough to hold the script.
        if (o->GetLoadJob() != 0xFFFFFFFFu) loading = true;
        return HRESULT{0};
    });
    if (hr < 0) return hr;
    // Returns without advancing, so the step stays installed for another check.
    if (loading) return 0;
    return Advance(task, continueNow);
}

HRESULT ObjectMotionMove(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    // The target comes from arguments 5 and 6 as signed values; arguments 0 to 4 are shared by all
    // motion commands and read by MotionCommand.
    return MotionCommand(task, work, continueNow, 7, KFM_POSITION, [](KeyFrame* f, const Args& a) {
        f->positionMode = 2;
        f->x = a.I32(5), f->y = a.I32(6);
    });
}

HRESULT ObjectMotionFade(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return MotionCommand(task, work, continueNow, 6, KFM_OPACITY, [](KeyFrame* f, const Args& a) {
        f->opacityMode = 2;
        f->opacity = a.I16(5);
    });
}

HRESULT ObjectMotionTransform(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return MotionCommand(task, work, continueNow, 9, KFM_SCALE | KFM_ROTATION | KFM_OPACITY,
                         [](KeyFrame* f, const Args& a) {
                             // Drives three channels with one motion, so scale, rotation and
                             // opacity share one duration and the one relative flag.
                             f->scaleMode = f->rotationMode = f->opacityMode = 2;
                             f->scaleX = a.I32(5), f->scaleY = a.I32(6), f->rotation = a.I32(7);
                             f->opacity = a.I16(8);
                         });
}

HRESULT ObjectMoveWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    Args a(work);
    HRESULT hr = a.Setup(4);
    if (hr < 0) return hr;
    DWORD globalId = kNoObjectId, moduleId = 0;
    hr = ResolveMotionTarget(a.U32(0), a.U32(1), a.U32(2), &globalId, &moduleId);
    // A bad target is reported but does not stop the script: the lookups below are skipped and the
    // command ends through the null module test.
    if (hr < 0) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    CObject* object = hr >= 0 ? Manager()->FindObject(globalId) : nullptr;
    CModule* module = object != nullptr ? object->FindModule(moduleId) : nullptr;
    auto* wait = new (std::nothrow) CSelaWork_ObjectMoveWait;
    if (wait == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    wait->globalId = globalId, wait->moduleId = moduleId, wait->clickable = a.U32(3) != 0;
    work->SetCommandWork(wait);
    // Without a module in the slot there is nothing to wait for, so the step is never installed.
    if (module == nullptr) return Advance(task, continueNow);
    work->SetCommandStep(ObjectMoveWaitStep, nullptr);
    *continueNow = IsSkipRequested() || ScreenEffectsOff() ? 1 : 0;
    return 0;
}

HRESULT ObjectMoveWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    auto* wait = dynamic_cast<CSelaWork_ObjectMoveWait*>(work->GetCommandWork());
    if (wait == nullptr) return ReportHResult(E_BAD_CAST, SOURCE_POS, REPORT_ERROR, kTextError);
    // Object and module are looked up by id on each call, since either may have been deleted
    // between two steps. A missing one ends the wait.
    CObject* object = Manager()->FindObject(wait->globalId);
    CModule* module = object != nullptr ? object->FindModule(wait->moduleId) : nullptr;
    bool finishNow = GetSkipFlag() != 0 || ScreenEffectsOff();
    // Player input can cut the motion short only if the command allowed it; the skip flag and
    // switched-off screen effects do so in either case.
    if (wait->clickable != 0) {
        const bool advance = IsAdvanceInput();
        if (advance || IsSkipRequested()) finishNow = true;
        if (advance) SetSkipFlag(1);
    }
    if (module != nullptr && module->IsWaiting() && !finishNow) return 0;
    // Finish is also called on a motion that has ended by itself. The skip flag is cleared only
    // after it, so the flag does not carry over into the next command.
    if (module != nullptr) module->Finish();
    SetSkipFlag(0);
    return Advance(task, continueNow);
}

HRESULT ObjectDrawMode(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    Args a(work);
    // The argument count is read from the command entry rather than fixed, so all arguments
    // present are set up.
    HRESULT hr = a.Setup(work->GetParamAccess()->GetEntryWord(1));
    if (hr < 0) return hr;
    const DWORD localId = a.U32(1);
    // Local id 0 does not mean the whole type here: it selects nothing, and the command passes
    // without effect, as it does for a missing object.
    CObject* o = localId != 0 ? Manager()->FindObject(MakeObjectId(a.U32(0), localId)) : nullptr;
    if (o != nullptr) {
        // Modes 0 to 2 map onto the two bits of OBJ_DRAW_MODE_MASK; a larger mode counts as 0.
        static constexpr DWORD kModes[3] = {0, 0x4000, 0x8000};
        const DWORD mode = a.U32(2) < 3 ? a.U32(2) : 0;
        o->SetDrawMode(kModes[mode]);
        o->MarkChanged();
    }
    *continueNow = 1;
    return Advance(task, continueNow);
}

HRESULT ObjectMosaicClear(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    SAdvCommandContext context;
    HRESULT hr = GetHandlerContext(task, &context);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD n = work->GetParamAccess()->GetEntryWord(1);
    Args a(work);
    // With no arguments there is no target, so only the script is moved on.
    if (n > 0) {
        hr = a.Setup(n);
        if (hr < 0) return hr;
        CObject* o = Manager()->FindObject(MakeObjectId(a.U32(0), a.U32(1)));
        if (o != nullptr) o->ClearMosaic();
    }
    // Unlike the other handlers, this one passes its argument count on to ScenarioNextCommand.
    return Advance(task, continueNow, n);
}

void FillObjectCommandSlots(ScriptCommandHandler* table, DWORD count) {
    const struct {
        DWORD slot;
        ScriptCommandHandler fn;
    } rows[] = {
        {132, ObjectCreate},          {133, ObjectDelete},        {134, ObjectShow},
        {135, ObjectOrigin},          {136, ObjectOriginOffset},  {137, ObjectMove},
        {138, ObjectScale},           {139, ObjectRotate},        {140, ObjectOpacity},
        {141, ObjectColor},           {142, ObjectBlend},         {143, ObjectImage},
        {144, ObjectPattern},         {145, ObjectImageLoadWait}, {148, ObjectMotionMove},
        {149, ObjectMotionFade},      {150, ObjectMoveWait},      {380, ObjectDrawMode},
        {381, ObjectMotionTransform}, {407, ObjectMosaicClear},
    };
    // A null table is ignored. Rows at or beyond count are dropped, so a table needs at least 408
    // entries to receive them all, and slots not named in rows keep their content.
    if (table == nullptr) return;
    for (const auto& row : rows)
        if (row.slot < count) table[row.slot] = row.fn;
}

}  // namespace AdvObject
