/*
 * Keeps the scene objects in a ring that is also their ownership list, builds them together with
 * their tasks, and tears both down again. Initialize has to succeed before objects can be created;
 * it sizes the shared work buffers and fills the creator table that CreateModule reads.
 * CreateObject either reuses a listed object or builds one and passes it to AttachObject, which
 * gives it a task and links it into the ring. Deletion by id, by pointer or in bulk ends in
 * DestroyObject. Presets have their own list, and image slots are forwarded to whichever buffer is
 * currently set.
 */
#include "objects/object_manager.h"

#include <cstdio>
#include <new>

#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "objects/filter_module.h"
#include "objects/keyframe_motion_module.h"
#include "objects/preset_module.h"
#include "objects/temp_motion_module.h"
#include "platform/kernel/cp932_literal.h"

// Holds no controller at construction, so IsInitialized() is false until Initialize succeeds with
// a non-null graphics.
AdvObject::CManager g_ObjectManager;

namespace AdvObject {

namespace {

constexpr DWORD kObjectMovePriority = 10;

// Each type may appear once in the table: RegisterModuleCreator refuses a repeat, and that would
// make Initialize fail.
struct CreatorRow {
    DWORD type;
    ModuleCreator fn;
};
// The module creators by type. The animation, filter and motion modules join this table as
// they are built.
constexpr CreatorRow kCreators[] = {
    {0, &CModule_Null::Creator},
    {1, &CModule_Preset::Creator},
    {100, &CModule_Filter_Negative::Creator},
    {102, &CModule_Filter_Color::Creator},
    {103, &CModule_Animation_KeyFrameMotion::Creator},
    {104, &CModule_TempMotion_Vibrate::Creator},
    {105, &CModule_TempMotion_Shake::Creator},
};

// Id 12 with the name bg gives AdvObject-12["bg"]. A longer result is cut to 1023 characters by
// snprintf.
std::string TaskName(DWORD id, const std::string& name) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "AdvObject-%u[\"%s\"]", static_cast<unsigned>(id),
                  name.c_str());
    return buffer;
}

}  // namespace

CManager::CManager() = default;

CManager::~CManager() {
    Terminate();
}

// Types already registered are refused, so a second full initialisation needs a Terminate in
// between.
HRESULT CManager::Initialize(DWORD width, DWORD height, CTaskController* controller,
                             CGraphics* graphics, DWORD rectCount) {
    // Null graphics is a valid request, not an error: the manager stays uninitialised, the other
    // arguments go unchecked and no work buffers are made.
    if (graphics == nullptr) {
        taskController_ = nullptr;
        graphics_ = nullptr;
        return 0;
    }
    if (width == 0 || height == 0 || controller == nullptr || rectCount == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (!workRects_.Reserve(rectCount)) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x10, "CManager::Initialize()", "%s",
                  KQ_CP932("作業用 dirty rects を作成できませんでした。"));
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        taskController_ = nullptr;
        graphics_ = nullptr;
        return E_FAIL;
    }
    if (!workDirtyArea_.Create(rectCount, rectCount)) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x10, "CManager::Initialize()", "%s",
                  KQ_CP932("作業用 dirty area を作成できませんでした。"));
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        taskController_ = nullptr;
        graphics_ = nullptr;
        return E_FAIL;
    }
    // Kept because AttachObject passes the same count to each object's Create.
    rectCount_ = rectCount;
    for (const CreatorRow& row : kCreators) {
        HRESULT hr = RegisterModuleCreator(row.type, row.fn);
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Set after the creators are registered, since a non-null controller is what IsInitialized()
    // tests.
    taskController_ = controller;
    graphics_ = graphics;
    imageBuffer_ = nullptr;
    return 0;
}

// Presets and objects go first, while the image buffer and controller pointers are still set, so
// teardown code that calls back into the manager can use them. The controller, graphics and image
// buffer are only forgotten, not deleted, as they belong to someone else.
void CManager::Terminate() {
    moduleCreators_.Destroy();
    DestroyAllPresets();
    DestroyAllObjects();
    workRects_.Destroy();
    workDirtyArea_.Release();
    savedState_.clear();
    rectCount_ = 0;
    taskController_ = nullptr;
    graphics_ = nullptr;
    imageBuffer_ = nullptr;
}

HRESULT CManager::RegisterModuleCreator(DWORD type, ModuleCreator fn) {
    if (fn == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (moduleCreators_.Find(type) != nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    if (moduleCreators_.Insert(type, fn) == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_OUTOFMEMORY;
    }
    return 0;
}

ModuleCreator CManager::FindModuleCreator(DWORD type) {
    auto* node = moduleCreators_.Find(type);
    return node != nullptr ? node->GetValue() : nullptr;
}

// Returns null for an unregistered type, after a message box, or when the creator yields nothing.
// On success the module remembers the creator that made it.
CModule* CManager::CreateModule(DWORD type) {
    ModuleCreator fn = FindModuleCreator(type);
    if (fn == nullptr) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x10, nullptr,
                  KQ_CP932("指定されたモジュールは登録されていません。: Type=%u"),
                  static_cast<UINT>(type));
        return nullptr;
    }
    CModule* module = fn(nullptr);
    if (module == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    module->creator = fn;
    return module;
}

// Finds or builds the object with this id. A new one is returned only after it has been attached;
// an existing one is updated in place and keeps its stored name, so the name argument matters only
// for new objects.
CObject* CManager::CreateObject(DWORD id, DWORD priority, DWORD flags, const char* name) {
    if (!IsInitialized()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    if (name == nullptr) name = "unknown";
    CObject* object = FindObject(id);
    if (object == nullptr) {
        object = new (std::nothrow) CObject;
        if (object == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return nullptr;
        }
        ObjectState& s = object->State();
        s.id = id;
        object->SetObjectName(name);
        // Of the caller's flags only these bits are stored; 0x30 among them selects the draw band.
        s.flags = flags & 0x430;
        s.priority = priority;
        // Hidden while it is being attached, so it becomes visible only once its task and size are
        // in place.
        object->SetVisible(false);
        HRESULT hr = AttachObject(object);
        if (hr < 0) {
            delete object;
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            return nullptr;
        }
        object->SetVisible(true);
        object->Notify(1);
        return object;
    }
    // A taken id is an error unless the caller asks for reuse, and reuse needs an object that
    // still has its task.
    if ((flags & OBJ_REUSE) == 0 || object->GetTask() == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    ObjectState& s = object->State();
    object->GetTask()->SetName(TaskName(id, object->GetObjectName()).c_str());
    // Only the band bits are replaced; the object's other flags survive reuse.
    s.flags = (s.flags & ~OBJ_BAND_MASK) | (flags & OBJ_BAND_MASK);
    s.priority = priority;
    const DWORD drawPriority = MakeObjectDrawPriority(s.flags, priority);
    // When the helper does not apply the new priority, it is written straight to the task.
    if (!SetTaskDrawPriority(object->GetTask(), drawPriority))
        object->GetTask()->SetDrawPriority(drawPriority);
    object->SetVisible(true);
    object->Notify(1);
    return object;
}

// Linking into the ring comes after the last step that can fail, so on an error the object is not
// listed and still belongs to the caller.
HRESULT CManager::AttachObject(CObject* object) {
    if (object == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    object->SetManager(this);
    // The object is its own list node; its value must point back to itself because the ring walks
    // read the object through GetValue().
    object->SetValue(object);
    const std::string name = TaskName(object->GetId(), object->GetObjectName());
    HRESULT hr = object->Create(rectCount_);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const ObjectState& s = object->State();
    hr = object->CreateTask(MakeObjectDrawPriority(s.flags, s.priority), kObjectMovePriority,
                            name.c_str());
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (!object->SetSize(s.width, s.height)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    objects_.Insert(reinterpret_cast<UINT_PTR>(object), object);
    object->GetTask()->Show();
    ::LinkTask(nullptr, object->GetTask(), 0);
    return 0;
}

// Linear walk that ends on returning to the head node, which carries no object.
CObject* CManager::FindObject(DWORD id) {
    for (auto* n = objects_.GetNext(); n != &objects_; n = n->GetNext())
        if (n->GetValue()->GetId() == id) return n->GetValue();
    return nullptr;
}

bool CManager::DeleteObject(DWORD id) {
    CObject* object = FindObject(id);
    if (object == nullptr) return false;
    return DestroyObject(object);
}

// Compares addresses only, so a pointer that is not in the ring is never dereferenced and gives
// false.
bool CManager::RemoveObject(CObject* object) {
    for (auto* n = objects_.GetNext(); n != &objects_; n = n->GetNext())
        if (n->GetValue() == object) return DestroyObject(object);
    return false;
}

// The object is deleted here, so its pointer is invalid for the caller afterwards.
bool CManager::DestroyObject(CObject* object) {
    if (object == nullptr) return false;
    // Sent while the object still has its task.
    object->Notify(2);
    if (CTaskInfo* task = object->GetTask(); task != nullptr) {
        // The task is cut loose from the object before it is ended, because the object is deleted
        // right below and the task must not reach it later.
        task->SetReleaseProc(&IdleRelease);
        task->SetWork(nullptr);
        EndTask(task);
    }
    delete object;
    return true;
}

// Takes the first entry again each time, as the current node is destroyed; the loop ends only
// because deleting an object unlinks it from the ring.
void CManager::DestroyAllObjects() {
    while (objects_.GetNext() != &objects_) DestroyObject(objects_.GetNext()->GetValue());
}

CPresetModuleSet* CManager::FindPreset(DWORD id) {
    auto* node = presets_.Find(id);
    return node != nullptr ? node->GetValue() : nullptr;
}

// After success the manager owns the preset and DestroyAllPresets deletes it; on failure it stays
// with the caller.
HRESULT CManager::AddPreset(CPresetModuleSet* preset) {
    if (preset == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    preset->SetManager(this);
    if (presets_.Insert(preset->GetId(), preset) == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_OUTOFMEMORY;
    }
    return 0;
}

void CManager::DestroyAllPresets() {
    while (presets_.First() != presets_.GetHead()) {
        auto* node = presets_.First();
        // Read before Erase, which does away with the node.
        CPresetModuleSet* preset = node->GetValue();
        presets_.Erase(node);
        delete preset;
    }
}

// Null detaches the current buffer; any other buffer must already be created. An uninitialised
// manager accepts only null, and then does nothing.
bool CManager::SetImageBuffer(CImageBuffer* buffer) {
    if (buffer != nullptr && !buffer->IsCreated()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    if (!IsInitialized()) {
        if (buffer != nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
        return true;
    }
    imageBuffer_ = buffer;
    // Objects are marked dirty because the buffer behind their images has changed.
    for (auto* n = objects_.GetNext(); n != &objects_; n = n->GetNext())
        n->GetValue()->MarkDirty(nullptr);
    return true;
}

// Fails with E_NOT_READY until a buffer is set. Any success code from the buffer is returned as 0.
HRESULT CManager::AllocImageSlot(DWORD w, DWORD h, SlotPosition* pos, WORD* slot) {
    if (imageBuffer_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    HRESULT hr = imageBuffer_->Alloc(w, h, pos, slot);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

HRESULT CManager::AllocImageSlotAt(DWORD w, DWORD h, SlotPosition* pos, WORD* slot) {
    if (imageBuffer_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    HRESULT hr = imageBuffer_->AllocAt(w, h, pos, slot);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

// The slot number goes to the buffer set at this moment, so slots of an earlier buffer have to be
// released before SetImageBuffer swaps it.
HRESULT CManager::ReleaseImageSlot(WORD slot) {
    if (imageBuffer_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    HRESULT hr = imageBuffer_->Free(slot);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

// The band fills the high bits and the priority the low ones: band bits 0x20 pick index 2, so
// priority 5 gives 0x6000005. Priorities must stay below 0x1000000, or they would run into the
// band bits and change the order between bands.
DWORD CManager::MakeObjectDrawPriority(DWORD flags, DWORD priority) {
    static constexpr DWORD kBands[4] = {0x2000000u, 0x4000000u, 0x6000000u, 0xF7000000u};
    return kBands[(flags & OBJ_BAND_MASK) >> 4] | priority;
}

}  // namespace AdvObject
