/*
 * Plays sounds as objects, each the work of a hidden task whose move step calls the object's
 * update. The manager owns the objects and ends each task with its object, whichever of the two is
 * ended first. A play asks the registered kind for volume and mute, then opens the file through
 * the bank named by the top byte of its id, on the object's own streaming player. Kinds and banks
 * must therefore be registered before a play can be heard. Modules attached to an object are
 * updated with it in a fixed order.
 */
#include "sound/sound_manager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/frame_timer.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/sync.h"
#include "sound/sound_device.h"
#include "sound/system_se.h"

AdvSound::CSndManager g_SndManager;

namespace AdvSound {
namespace {

// How long a play waits for the thread of a stopped sound to close it and end, before leaving
// the start to the object's next update.
constexpr DWORD kEndingThreadWaitMs = 100;

// A failed query counts as not running, so callers need to handle only one answer.
bool ThreadRunning(COV& sound) {
    LONG state = 0;
    return SUCCEEDED(sound.GetPlayState(&state)) && state == 1;
}

// The thread runs but its sound has stopped (a stop, or the end of a sound played once): it is
// closing the sound and ending, and will start nothing again.
bool ThreadClosingSound(COV& sound) {
    return ThreadRunning(sound) && !sound.IsPlaying();
}

// Stands in whenever no handler is set. The text goes through "%s", so a percent sign in a file
// name is not taken as a format.
void DefaultMessageHandler(const char* text, DWORD /*context*/) {
    WriteLogEntry(__FILE__, __LINE__, REPORT_INFO, "%s\n", text);
    char caption[512];
    std::snprintf(caption, sizeof caption, "%s : adv sound", GetReportAppTitle());
    SendMsgBox(SOURCE_POS, nullptr, 0, caption, "%s", text);
}

// The work is null once ReleaseObject has taken it off the task, hence the test.
TaskResult* ObjectMoveStep(TaskResult* out, CTaskInfo* task) {
    auto* object = CastLikely<CSndObject>(task->GetWork());
    if (object != nullptr) object->Update(g_FrameTimer.GetFrameTime());
    return SetTaskResult(out, TASK_DONE);
}

// Runs when the task ends first, for instance after CSndObject::EndTask. ReleaseObject deletes the
// object, so nothing here may touch it afterwards.
TaskResult* ObjectReleaseStep(TaskResult* out, CTaskInfo* task) {
    auto* object = dynamic_cast<CSndObject*>(task->GetWork());
    CSndManager* manager = object != nullptr ? object->GetManager() : nullptr;
    if (manager == nullptr || !manager->ReleaseObject(object)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    task->SetWork(nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// ReleaseObject puts this in place of ObjectReleaseStep before it ends the task; otherwise the
// release step would come back for an object already being released.
TaskResult* NoRelease(TaskResult* out, CTaskInfo*) {
    return SetTaskResult(out, TASK_DONE);
}

// Copies name into a registry entry; false (reported) when it does not fit.
bool CopyRegistryName(char (&to)[kRegistryNameSize], const char* name, const char* fallback,
                      DWORD number) {
    char made[32];
    if (name == nullptr) {
        std::snprintf(made, sizeof made, fallback, number);
        name = made;
    }
    // A name of exactly kRegistryNameSize characters is refused too, because the terminating zero
    // needs a place. The copy below leaves that zero to the memset.
    if (std::strlen(name) >= kRegistryNameSize) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    std::memset(to, 0, sizeof to);
    std::memcpy(to, name, std::strlen(name));
    return true;
}

}  // namespace

// ---- objects ----

CSndObject::CSndObject() {
    // A null handler installs the default one, so Message can call handler_ without a test.
    SetMessageHandler(nullptr, 0);
    ResetPlayback();
}

CSndObject::~CSndObject() {
    // Modules go first, while the object is still whole. Close then waits for the player thread,
    // which must not outlive sound_.
    DetachAllModules();
    Close();
}

// An object without a manager counts as muted, so Play returns before it needs one to open the
// file.
bool CSndObject::IsMuted() const {
    return manager_ == nullptr || manager_->IsTypeMuted(GetKind());
}

HRESULT CSndObject::Open() {
    if (fileId_ == kNoFile)
        return ReportHResult(E_INVALID_DATA, SOURCE_POS, REPORT_ERROR, kTextError);
    if (manager_ == nullptr)
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    char description[kDescriptionSize] = {};
    HRESULT hr = manager_->OpenFile(fileId_, &sound_, IsLooping(), description);
    // Copied before the result is checked: the description is filled in on failure as well, and
    // the message below needs it.
    description_ = description;
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        Message(KQ_CP932("ファイル \"%s\" を開けませんでした。"), description_.c_str());
    }
    return hr;
}

// Returns S_OK when the sound starts, already plays, is muted or is left for a later update. A
// failed open or start returns 1, which is a success code to FAILED, so ReplayAll goes on with the
// next object.
HRESULT CSndObject::Play() {
    if (fileId_ == kNoFile)
        return ReportHResult(E_INVALID_DATA, SOURCE_POS, REPORT_ERROR, kTextError);
    // Marks the object as meant to play, even when muted, so that ReplayAll can start it later. A
    // muted loop keeps waiting for that, but a muted sound played once has no thread and its task
    // is ended by the next update.
    flags_ |= kObjPlaying;
    ComputeVolume();
    sound_.SetVolume(attenuation_);
    sound_.SetPan(pan_);
    startPending_ = false;
    if (IsMuted()) {
        if (ThreadRunning(sound_)) sound_.Stop();
        return S_OK;
    }
    // A thread still closing the stopped sound would close the new one too: the sound is opened
    // once it has ended, now when it ends soon, else at the object's next update that finds it
    // ended. The wait holds no lock that the thread takes.
    if (ThreadClosingSound(sound_) && sound_.WaitThread(kEndingThreadWaitMs) == WAIT_TIMEOUT) {
        startPending_ = true;
        return S_OK;
    }
    // The sound is already playing. It has taken the new volume and pan above and is not started
    // again from the beginning.
    if (ThreadRunning(sound_)) return S_OK;
    sound_.WaitThread(INFINITE);
    HRESULT hr = Open();
    if (SUCCEEDED(hr)) {
        // The values set above reached the player before this file was opened, so they are given
        // again before the sound starts.
        sound_.SetVolume(attenuation_);
        sound_.SetPan(pan_);
        if (sound_.Play() == 0) return S_OK;
        Message(KQ_CP932("ファイル \"%s\" の再生を開始できませんでした。"), description_.c_str());
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
    } else {
        ReportDXError(SOURCE_POS, hr);
    }
    // One failure mutes the whole kind. While its callback reports the mute, later plays of that
    // kind stop at the mute test and do not repeat the message.
    const DWORD kind = GetKind();
    Message(KQ_CP932("%s をミュートにします。"), manager_->TypeName(kind));
    manager_->SetTypeMuted(kind, true);
    return 1;
}

// Both marks are cleared before the player is asked, so no later update starts the sound again
// even if the stop fails. Without wait the thread may still be closing the sound on return, which
// is the case Play has to wait for.
HRESULT CSndObject::Stop(bool wait) {
    flags_ &= ~kObjPlaying;
    startPending_ = false;
    if (!sound_.Stop()) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (wait) sound_.WaitThread(INFINITE);
    return S_OK;
}

void CSndObject::Close() {
    Stop(true);
    sound_.Close();
}

// The loop setting reaches the player only when a file is opened, so the sound is closed here and
// the change takes effect at the next Play.
void CSndObject::SetLoop(bool loop) {
    Close();
    flags_ = loop ? (flags_ | kObjLoop) : (flags_ & ~kObjLoop);
}

// Waits for the old sound to end; the new file is opened by the next Play, not here.
void CSndObject::SetFileId(DWORD fileId) {
    Stop(true);
    fileId_ = fileId;
}

void CSndObject::SetGroup(DWORD group) {
    Stop(true);
    group_ = group;
}

// Leaves the object silent and without a file: Play fails until SetFileId is called, and the
// volume stays 0 until SetVolume. The loop flag is kept.
void CSndObject::ResetPlayback() {
    Stop(true);
    group_ = 0;
    volume_ = 0;
    pan_ = 0;
    fileId_ = kNoFile;
}

// Starts the modules in slot order, not update order, and gives up at the first that fails. Only a
// loop marked as playing is played again; if that play fails it is reported, yet the result is
// still S_OK.
HRESULT CSndObject::Restart() {
    for (auto& [slot, module] : bySlot_) {
        HRESULT hr = module->Start();
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    if (IsLooping() && IsPlaying()) {
        HRESULT hr = Play();
        if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    }
    return S_OK;
}

// Only asks the task to stop; the object itself is deleted later through ObjectReleaseStep. Update
// goes on using the object after this call and relies on that.
bool CSndObject::EndTask() {
    if (task_ == nullptr) return false;
    task_->Stop();
    return true;
}

// Ends the task of a sound that is over. A sound played once is over when its thread has gone and
// no start is pending; without the pending test, a play still waiting for the old thread would be
// lost.
bool CSndObject::Update(DWORD elapsedMs) {
    // A play that met the old thread still ending starts the sound once that thread has gone.
    if (startPending_ && !ThreadRunning(sound_)) Play();
    if (!IsPlaying() && (flags_ & kObjRetain) == 0)
        EndTask();
    else if (!IsLooping() && !startPending_ && !ThreadRunning(sound_))  // a loop needs no poll
        EndTask();
    // A finished module is removed at once; a copy of the order keeps the walk safe.
    const std::vector<CSndModule*> order = byOrder_;
    for (CSndModule* module : order) {
        if (module->owner != this) continue;
        module->Update(elapsedMs);
        if ((module->flags & kModuleFinished) != 0) DetachModule(module->slot);
    }
    return true;
}

// Scales the kind's volume by the object's, where 256 leaves it unchanged: a kind at 200 and an
// object at 128 give 200 * 128 >> 8 = 100, which is then turned into decibels. The result is kept
// for the next Play and sent at once only if the object is playing.
bool CSndObject::ComputeVolume() {
    if (manager_ == nullptr) return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    const LONG level = static_cast<LONG>(
        (manager_->TypeVolume(GetKind(), group_) * static_cast<DWORD>(volume_)) >> 8);
    attenuation_ = VolumeToDecibel(level);
    if (IsPlaying()) sound_.SetVolume(attenuation_);
    return true;
}

bool CSndObject::SetVolume(LONG volume) {
    // The range keeps the later cast to DWORD from turning a negative volume into a huge one: -5
    // becomes 0 and 300 becomes 256.
    volume_ = std::clamp<LONG>(volume, 0, 256);
    return ComputeVolume();
}

// While the object is not playing the value is only stored; Play hands it to the player.
void CSndObject::SetPan(LONG pan) {
    pan_ = pan;
    if (IsPlaying()) sound_.SetPan(pan);
}

// Fails with null if the slot is taken or the module already belongs to an object; the caller then
// still holds the module. On success the object releases it when it is detached.
CSndModule* CSndObject::AttachModule(DWORD slot, CSndModule* module) {
    if (module == nullptr || bySlot_.count(slot) != 0 || module->owner != nullptr ||
        std::find(byOrder_.begin(), byOrder_.end(), module) != byOrder_.end()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    module->slot = slot;
    bySlot_[slot] = module;
    // Modules of equal order keep the sequence in which they were attached: a new 2 put into 1, 2,
    // 2, 3 goes just before the 3.
    auto at = std::upper_bound(byOrder_.begin(), byOrder_.end(), module->order,
                               [](DWORD order, const CSndModule* m) { return order < m->order; });
    byOrder_.insert(at, module);
    module->owner = this;
    return module;
}

void CSndObject::RemoveFromOrder(CSndModule* module) {
    auto it = std::find(byOrder_.begin(), byOrder_.end(), module);
    if (it != byOrder_.end()) byOrder_.erase(it);
}

// The module is out of both lists and has no owner before it is released, so the object holds no
// pointer to it by then.
bool CSndObject::DetachModule(DWORD slot) {
    auto it = bySlot_.find(slot);
    if (it == bySlot_.end()) return false;
    CSndModule* module = it->second;
    bySlot_.erase(it);
    RemoveFromOrder(module);
    module->owner = nullptr;
    ReleaseModule(module);
    return true;
}

CSndModule* CSndObject::FindModule(DWORD slot) const {
    auto it = bySlot_.find(slot);
    return it == bySlot_.end() ? nullptr : it->second;
}

void CSndObject::DetachAllModules() {
    bySlot_.clear();
    // Both lists are emptied before the first release, so a lookup made meanwhile finds nothing.
    // The clear after the move is needed because a moved-from vector has no guaranteed content.
    const std::vector<CSndModule*> order = std::move(byOrder_);
    byOrder_.clear();
    for (CSndModule* module : order) {
        module->owner = nullptr;
        ReleaseModule(module);
    }
}

void CSndObject::SetMessageHandler(MessageHandler fn, DWORD context) {
    handler_ = fn != nullptr ? fn : DefaultMessageHandler;
    handlerContext_ = context;
}

// The text lives on this call's stack, so a handler that wants to keep it must copy it.
void CSndObject::Message(const char* fmt, ...) {
    // The text stops at 1024 characters.
    char text[2048];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, 1025, fmt, args);
    va_end(args);
    handler_(text, handlerContext_);
}

// ---- manager ----

CSndManager::~CSndManager() {
    Reset();
}

// With enable false no controller is taken and no module factory is registered. With enable true a
// null controller is refused before anything changes.
HRESULT CSndManager::Initialize(CTaskController* controller, bool enable) {
    if (!enable) {
        controller_ = nullptr;
        cursor_ = kNoCursor;
        return HoldEmptyState();
    }
    if (controller == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    static const struct {
        DWORD kind;
        ModuleFactory factory;
    } kModules[] = {{kModuleKindNull, NullModuleFactory}, {kModuleKindFade, FadeModuleFactory}};
    for (const auto& entry : kModules) RegisterModuleFactory(entry.kind, entry.factory);
    controller_ = controller;
    cursor_ = kNoCursor;
    return S_OK;
}

// The callback's first argument selects the request: 0 returns the volume for a group, 1 returns
// whether the kind is muted, and 2 sets the mute from the second argument. It is called without a
// null test later, so null is refused here. A null name gives, for example, "Type7".
bool CSndManager::RegisterType(DWORD kind, const char* name, KindFn fn) {
    if (kind >= 256 || fn == nullptr || kinds_.count(kind) != 0)
        return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    USSysStateInterfaceInfo info{};
    if (!CopyRegistryName(info.name, name, "Type%u", kind)) return false;
    info.fn = fn;
    kinds_[kind] = info;
    return true;
}

// The limit of 256 matches the eight bits OpenFile takes from the file id to choose a bank. A
// number can be registered once; a second attempt is reported and the first opener stays.
bool CSndManager::RegisterBank(DWORD bank, const char* name, BankOpener fn) {
    if (bank >= 256 || fn == nullptr || banks_.count(bank) != 0)
        return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    USImageBankInfo info{};
    if (!CopyRegistryName(info.name, name, "Bank%u", bank)) return false;
    info.fn = fn;
    banks_[bank] = info;
    return true;
}

bool CSndManager::RegisterModuleFactory(DWORD kind, ModuleFactory fn) {
    if (fn == nullptr || factories_.count(kind) != 0)
        return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    factories_[kind] = fn;
    return true;
}

CSndModule* CSndManager::CreateModule(DWORD kind) {
    auto it = factories_.find(kind);
    // Calling a factory with null asks it for a new module.
    CSndModule* module = it != factories_.end() ? it->second(nullptr) : nullptr;
    if (module == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    // A module was made, so the lookup succeeded and the iterator is valid here.
    module->factory = it->second;
    return module;
}

// Ids are unique. If the id exists, kCreateReuse returns the existing object under its old name,
// ignoring the new one; without that flag it is an error. The manager owns the returned object,
// which may also vanish when its task ends.
CSndObject* CSndManager::CreateObject(DWORD id, DWORD flags, const char* name) {
    if (!IsInitialized()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    cursor_ = kNoCursor;
    if (name == nullptr) name = "unknown";
    CSndObject* existing = FindObject(id);
    if (existing != nullptr) {
        if ((flags & kCreateReuse) != 0 && existing->task_ != nullptr) {
            char taskName[320];
            std::snprintf(taskName, sizeof taskName, "AdvSound-%u[\"%s\"]", id,
                          existing->name_.c_str());
            existing->task_->SetName(taskName);
            return existing;
        }
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    auto* object = new (std::nothrow) CSndObject;
    if (object == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    object->id_ = id;
    object->name_ = name;
    HRESULT hr = AddObject(object);
    if (FAILED(hr)) {
        // AddObject fails only before it puts the object in the list, so it can be deleted
        // directly.
        delete object;
        ReportDXError(SOURCE_POS, hr);
        return nullptr;
    }
    return object;
}

// Makes the object's task if it has none, then lists the object and links the task. Adding resets
// the cursor, which ends a walk by NextObject.
HRESULT CSndManager::AddObject(CSndObject* object) {
    if (object == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    cursor_ = kNoCursor;
    object->manager_ = this;
    char taskName[320];
    std::snprintf(taskName, sizeof taskName, "AdvSound-%u[\"%s\"]", object->id_,
                  object->name_.c_str());
    if (object->task_ == nullptr) {
        CTaskInfo* task = CreateTask(SOURCE_POS, nullptr, taskName);
        if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        task->SetWork(object);
        task->SetReleaseProc(ObjectReleaseStep);
        task->SetStep(ObjectMoveStep, nullptr);
        task->SetDrawStep(nullptr, nullptr);
        task->SetPriority(1);
        task->SetDrawPriority(0);
        task->SetResident();
        object->task_ = task;
    } else {
        object->task_->SetName(taskName);
    }
    objects_.push_back(object);
    object->task_->Hide();
    object->task_->SetResident();
    // Without a controller the object is listed but its task is not linked.
    if (controller_ != nullptr) controller_->LinkTask(nullptr, object->task_, 0);
    return S_OK;
}

// Takes only objects in the list, so null or an object already released returns false. It is
// reached both from callers and from the task's own release step; after true the pointer is dead.
bool CSndManager::ReleaseObject(CSndObject* object) {
    auto it = std::find(objects_.begin(), objects_.end(), object);
    if (object == nullptr || it == objects_.end()) return false;
    cursor_ = kNoCursor;
    if (object->task_ != nullptr) {
        // The release step and the work must be replaced before the task is ended, or ending it
        // would release the same object a second time.
        object->task_->SetReleaseProc(NoRelease);
        object->task_->SetWork(nullptr);
        ::EndTask(object->task_);
        object->task_ = nullptr;
    }
    // Looked up again because an iterator held across the end of the task would be stale if the
    // list had changed.
    objects_.erase(std::find(objects_.begin(), objects_.end(), object));
    delete object;
    return true;
}

void CSndManager::ReleaseAllObjects() {
    cursor_ = kNoCursor;
    while (!objects_.empty()) ReleaseObject(objects_.front());
}

CSndObject* CSndManager::FindObject(DWORD id) const {
    for (CSndObject* object : objects_)
        if (object->id_ == id) return object;
    return nullptr;
}

// Starts a walk that NextObject continues. Creating, adding or releasing an object resets the
// cursor, and NextObject then returns null until the walk is started anew, so a caller cannot
// release objects as it goes.
CSndObject* CSndManager::FirstObject() {
    cursor_ = 0;
    return NextObject();
}

CSndObject* CSndManager::NextObject() {
    if (cursor_ == kNoCursor || cursor_ >= objects_.size()) {
        cursor_ = kNoCursor;
        return nullptr;
    }
    return objects_[cursor_++];
}

HRESULT CSndManager::OpenFile(DWORD fileId, COV* sound, bool loop, char* description) {
    if (description != nullptr) std::strcpy(description, "???");
    if (sound == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // The player may still be streaming an earlier file; its thread has to end before the bank
    // opens another on it.
    if (ThreadRunning(*sound)) {
        sound->Stop();
        sound->WaitThread(INFINITE);
    }
    auto it = banks_.find(fileId >> 24);
    if (it == banks_.end()) return ReportHResult(E_NOT_FOUND, SOURCE_POS, REPORT_ERROR, kTextError);
    // Set before the opener runs, so that the loop choice is in place when the file is opened.
    sound->loopRequest = loop ? 1 : 0;
    HRESULT hr = it->second.fn(fileId & 0xFFFFFF, sound, description);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return hr;
}

// An unregistered kind has volume 0, so its sounds are opened but silent.
DWORD CSndManager::TypeVolume(DWORD kind, DWORD group) const {
    auto it = kinds_.find(kind);
    return it == kinds_.end() ? 0 : it->second.fn(0, group);
}

// An unregistered kind is not muted, even with sound disabled; a registered one is muted whenever
// sound is disabled, without asking its callback.
bool CSndManager::IsTypeMuted(DWORD kind) const {
    auto it = kinds_.find(kind);
    if (it == kinds_.end()) return false;
    if (!IsSoundEnabled()) return true;
    return it->second.fn(1, 0) != 0;
}

// True only when the callback answers with a positive number; zero, a negative value or an
// unregistered kind gives false.
bool CSndManager::SetTypeMuted(DWORD kind, bool muted) {
    auto it = kinds_.find(kind);
    if (it == kinds_.end()) return false;
    return static_cast<LONG>(it->second.fn(2, muted ? 1 : 0)) > 0;
}

const char* CSndManager::TypeName(DWORD kind) const {
    auto it = kinds_.find(kind);
    return it == kinds_.end() ? "not registered" : it->second.name;
}

const char* CSndManager::BankName(DWORD bank) const {
    auto it = banks_.find(bank);
    return it == banks_.end() ? "not registered" : it->second.name;
}

// Needed after a kind's volume has changed, since each object keeps its own computed attenuation.
// Stops at the first object that fails.
bool CSndManager::UpdateAllVolumes() {
    for (CSndObject* object : objects_)
        if (!object->ComputeVolume())
            return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    return true;
}

// Starts the objects marked as playing, including those that stayed silent because their kind was
// muted. It walks a copy so that a play that changes the list does not break the loop.
bool CSndManager::ReplayAll() {
    const std::vector<CSndObject*> objects = objects_;
    for (CSndObject* object : objects) {
        if (!object->IsPlaying()) continue;
        HRESULT hr = object->Play();
        if (FAILED(hr)) {
            ReportDXError(SOURCE_POS, hr);
            return false;
        }
    }
    return true;
}

CPresetModuleSet* CSndManager::FindPreset(DWORD number) const {
    auto it = presets_.find(number);
    return it == presets_.end() ? nullptr : it->second;
}

// The manager takes ownership of the set and deletes it when it is replaced, removed or reset.
HRESULT CSndManager::AddPreset(CPresetModuleSet* set) {
    if (set == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    set->manager_ = this;
    auto [it, added] = presets_.emplace(set->GetId(), set);
    if (!added) {
        // One preset per number: the newer replaces the older.
        delete it->second;
        it->second = set;
    }
    return S_OK;
}

bool CSndManager::DeletePreset(DWORD number) {
    auto it = presets_.find(number);
    if (it == presets_.end()) return false;
    delete it->second;
    presets_.erase(it);
    return true;
}

void CSndManager::DeleteAllPresets() {
    for (auto& [number, set] : presets_) delete set;
    presets_.clear();
}

// Drops presets, objects and held state but keeps the kinds, banks, factories and controller, so
// new objects can be created at once.
void CSndManager::ResetObjects() {
    DeleteAllPresets();
    ReleaseAllObjects();
    heldState_.clear();
    cursor_ = kNoCursor;
}

// Also forgets the registrations, so kinds and banks must be registered again before sounds can
// play. Clearing the factories lets Initialize register its own again without being refused as
// duplicates.
void CSndManager::Reset() {
    ResetObjects();
    kinds_.clear();
    banks_.clear();
    factories_.clear();
}

}  // namespace AdvSound
