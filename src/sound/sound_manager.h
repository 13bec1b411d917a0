// The sound manager and its sound objects: every music, effect and voice that the game plays is
// an object (one streamed pack member with its own volume, loop flag and modules) owned by a
// manager, updated by its own task every frame. The manager keeps the registries of kinds (how
// loud a kind is in the settings, whether it is switched off), banks (where a file id is stored)
// and module factories.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/task_work.h"
#include "sound/ogg_sound.h"
#include "sound/sound_module.h"

class CTaskController;
class CTaskInfo;

namespace AdvSound {

// Op 0: the kind's volume 0..255 for group arg; op 1: 1 when switched off; op 2: switches off
// (arg != 0) or on, returns 0.
using KindFn = DWORD (*)(DWORD op, DWORD arg);
// Opens member subId of the bank into sound; writes a short description when it is not null.
using BankOpener = HRESULT (*)(DWORD subId, COV* sound, char* description);
using MessageHandler = void (*)(const char* text, DWORD context);
class CSndManager;
// Decides what survives a restore, object by object (what 0 presets, 1 objects): returns current
// (the live one stays, the restored copy is dropped), restored (it replaces the live one) or null
// (neither survives).
using MergeFn = void* (*)(CSndManager* manager, DWORD what, void* current, void* restored,
                          void* ctx);
using ByteBuffer = std::vector<BYTE>;

constexpr DWORD kNoFile = 0xFFFFFFFFu;
constexpr DWORD kObjLoop = 0x1;
constexpr DWORD kObjRetain = 0x2;
constexpr DWORD kObjPlaying = 0x4;
// CreateObject: an existing object with a task may be returned.
constexpr DWORD kCreateReuse = 0x200;
constexpr DWORD kRegistryNameSize = 16;
constexpr DWORD kDescriptionSize = 288;  // a path of 260 and "(%u)"

struct USSysStateInterfaceInfo {
    char name[kRegistryNameSize];
    KindFn fn;
};
struct USImageBankInfo {
    char name[kRegistryNameSize];
    BankOpener fn;
};

class CSndObject : public ITaskWork {
public:
    CSndObject();
    ~CSndObject() override;
    const char* GetName() override { return "AdvSound::CSndObject"; }

    HRESULT Open();
    // 1 when the file could not be opened or started and the kind was switched off. A sound whose
    // thread is still closing it after a stop starts once that thread has ended: at once when it
    // ends within a short wait, else at the first update that finds it ended.
    HRESULT Play();
    HRESULT Stop(bool wait);
    void Close();
    HRESULT Restart();
    bool Update(DWORD elapsedMs);
    bool EndTask();

    bool SetVolume(LONG volume);
    bool ComputeVolume();
    void SetPan(LONG pan);
    void SetLoop(bool loop);
    void SetFileId(DWORD fileId);
    void SetGroup(DWORD group);
    void ResetPlayback();

    DWORD GetId() const { return id_; }
    DWORD GetKind() const { return id_ >> 24; }
    DWORD GetFileId() const { return fileId_; }
    DWORD GetGroup() const { return group_; }
    LONG GetVolume() const { return volume_; }
    LONG GetPan() const { return pan_; }
    LONG GetAttenuation() const { return attenuation_; }
    DWORD GetFlags() const { return flags_; }
    void SetFlags(DWORD flags) { flags_ = flags; }
    bool IsLooping() const { return (flags_ & kObjLoop) != 0; }
    bool IsPlaying() const { return (flags_ & kObjPlaying) != 0; }
    bool IsMuted() const;
    const std::string& GetObjectName() const { return name_; }
    const std::string& GetDescription() const { return description_; }
    CSndManager* GetManager() const { return manager_; }
    CTaskInfo* GetTask() const { return task_; }
    COV* GetSound() { return &sound_; }

    // The slot's node stands for the module itself: null when refused.
    CSndModule* AttachModule(DWORD slot, CSndModule* module);
    bool DetachModule(DWORD slot);
    CSndModule* FindModule(DWORD slot) const;
    void DetachAllModules();
    // Modules in slot order and in update order.
    const std::map<DWORD, CSndModule*>& ModulesBySlot() const { return bySlot_; }
    const std::vector<CSndModule*>& ModulesByOrder() const { return byOrder_; }

    // Saved state: an object is saved when it loops or is retained and none of its modules
    // forbids it. The record is the 'OBJC' chunk followed by the module entries.
    bool IsSaveable() const;
    DWORD RecordSize() const;
    HRESULT SaveRecord(BYTE** cursor, DWORD* remaining) const;
    HRESULT SaveModules(BYTE** cursor, DWORD* remaining) const;
    HRESULT LoadRecord(const BYTE** cursor, DWORD* remaining, DWORD* moduleCount);
    HRESULT LoadModules(const BYTE** cursor, DWORD* remaining, DWORD count);

    // Null installs the default handler (log and message box).
    void SetMessageHandler(MessageHandler fn, DWORD context);
    void Message(const char* fmt, ...);

    DWORD restoreMark = 0;

private:
    friend class CSndManager;
    void RemoveFromOrder(CSndModule* module);

    std::string name_ = "unknown";
    CSndManager* manager_ = nullptr;
    std::map<DWORD, CSndModule*> bySlot_;
    std::vector<CSndModule*> byOrder_;
    CTaskInfo* task_ = nullptr;
    DWORD id_ = 0;
    DWORD flags_ = 0;
    bool startPending_ = false;  // played while the old thread still closed the sound
    DWORD fileId_ = kNoFile;
    DWORD group_ = 0;
    LONG volume_ = 0;
    LONG pan_ = 0;
    COV sound_;
    LONG attenuation_ = 0;
    MessageHandler handler_ = nullptr;
    DWORD handlerContext_ = 0;
    std::string description_ = "???";
};

// A sound object that only holds modules, kept in the manager's preset list under its id.
class CPresetModuleSet : public CSndObject {};

class CSndManager {
public:
    CSndManager() = default;
    CSndManager(const CSndManager&) = delete;
    CSndManager& operator=(const CSndManager&) = delete;
    virtual ~CSndManager();

    HRESULT Initialize(CTaskController* controller, bool enable);
    bool IsInitialized() const { return controller_ != nullptr; }

    bool RegisterType(DWORD kind, const char* name, KindFn fn);
    bool RegisterBank(DWORD bank, const char* name, BankOpener fn);
    bool RegisterModuleFactory(DWORD kind, ModuleFactory fn);
    CSndModule* CreateModule(DWORD kind);

    CSndObject* CreateObject(DWORD id, DWORD flags, const char* name);
    HRESULT AddObject(CSndObject* object);
    bool ReleaseObject(CSndObject* object);
    void ReleaseAllObjects();
    CSndObject* FindObject(DWORD id) const;
    CSndObject* FirstObject();
    CSndObject* NextObject();
    // The objects in list order (a walk that leaves the manager's cursor alone).
    const std::vector<CSndObject*>& Objects() const { return objects_; }
    DWORD ObjectCount() const { return static_cast<DWORD>(objects_.size()); }

    HRESULT OpenFile(DWORD fileId, COV* sound, bool loop, char* description);

    DWORD TypeVolume(DWORD kind, DWORD group) const;
    bool IsTypeMuted(DWORD kind) const;
    bool SetTypeMuted(DWORD kind, bool muted);
    const char* TypeName(DWORD kind) const;
    const char* BankName(DWORD bank) const;

    bool UpdateAllVolumes();
    bool ReplayAll();

    CPresetModuleSet* FindPreset(DWORD number) const;
    HRESULT AddPreset(CPresetModuleSet* set);
    bool DeletePreset(DWORD number);
    void DeleteAllPresets();

    void ResetObjects();
    void Reset();

    // Saved state (the 'AdvM' chunk around a blob of presets and saveable objects). A manager
    // that is not initialised only holds a state as bytes.
    HRESULT BuildStateBlob(ByteBuffer* out);
    HRESULT RestoreFromBlob(const ByteBuffer* blob, MergeFn merge, void* ctx);
    // this is the destination.
    HRESULT CopyState(CSndManager* source, MergeFn merge, void* ctx);
    HRESULT HoldEmptyState();
    HRESULT SaveState(HANDLE file);
    HRESULT LoadState(HANDLE file, MergeFn merge, void* ctx);
    // Restarts every object after a restore and lets its task move again.
    HRESULT ResumeAll();
    const ByteBuffer& HeldState() const { return heldState_; }

private:
    static constexpr size_t kNoCursor = static_cast<size_t>(-1);

    HRESULT RestorePresets(const BYTE** cursor, DWORD* remaining, MergeFn merge, void* ctx);
    HRESULT RestoreObjects(const BYTE** cursor, DWORD* remaining, MergeFn merge, void* ctx);

    CTaskController* controller_ = nullptr;
    std::vector<CSndObject*> objects_;
    std::map<DWORD, ModuleFactory> factories_;
    std::map<DWORD, USImageBankInfo> banks_;
    std::map<DWORD, USSysStateInterfaceInfo> kinds_;
    std::vector<BYTE> heldState_;  // the serialised state while not initialised
    std::map<DWORD, CPresetModuleSet*> presets_;
    size_t cursor_ = kNoCursor;
};

}  // namespace AdvSound

// The live manager of the game.
extern AdvSound::CSndManager g_SndManager;
