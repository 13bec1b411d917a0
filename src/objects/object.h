// A scene object: one picture of the adventure screen (background, stand-up, filter or
// environment layer) with its own task. Its move step runs its modules and follows its image
// loads; its draw step uploads the dirty part of its picture into its image-buffer slot (after
// the modules' filters) and draws the slot as one sprite.
#pragma once

#include <string>

#include "core/link_list.h"
#include "core/task_info.h"
#include "core/task_work.h"
#include "graphics/texture.h"
#include "image/dirty_area.h"
#include "image/mosaic_area.h"
#include "objects/image_buffer.h"
#include "objects/module.h"

class CGraphics;

namespace AdvObject {

class CManager;

// Style flags.
constexpr DWORD OBJ_ORIGIN_H_MASK = 0x0003;
constexpr DWORD OBJ_ORIGIN_V_MASK = 0x000C;
constexpr DWORD OBJ_BAND_MASK = 0x0030;
constexpr DWORD OBJ_VISIBLE = 0x0100;
constexpr DWORD OBJ_REUSE = 0x0200;  // request bit of CreateObject, never stored
constexpr DWORD OBJ_NEVER_SAVED = 0x0400;
constexpr DWORD OBJ_CLIP = 0x0800;
constexpr DWORD OBJ_TRIM_H = 0x1000;
constexpr DWORD OBJ_TRIM_V = 0x2000;
constexpr DWORD OBJ_DRAW_MODE_MASK = 0xC000;

// Run-time status bits.
constexpr DWORD OBJST_DIRTY = 0x01;
constexpr DWORD OBJST_COLLECTED = 0x02;
constexpr DWORD OBJST_CHANGED = 0x04;
constexpr DWORD OBJST_REAPPLY = 0x08;
constexpr DWORD OBJST_REBUILT = 0x10;
constexpr DWORD OBJST_SLOT_HELD = 0x20;
constexpr DWORD OBJST_HOLD = 0x40;
constexpr DWORD OBJST_LOADED = 0x80;
constexpr DWORD OBJST_RESTORING = 0x100;

constexpr DWORD kNoImage = 0xFFFFFFFFu;
constexpr DWORD kImageKindStep = 10000000;

// The visible state, as the save data stores it.
struct ObjectState {
    DWORD id = 0;
    DWORD flags = 0;
    INT x = 0, y = 0;
    INT originX = 0, originY = 0;
    INT originOffsetX = 0, originOffsetY = 0;
    DWORD priority = 0;
    INT width = 0, height = 0;
    INT clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    DWORD image = kNoImage;
    DWORD pattern = 0;
    WORD slot = 0xFFFF;
    SlotPosition slotPos{0, 0, 0};
    INT scaleX = 100, scaleY = 100;
    SHORT rotation = 0;
    SHORT opacity = 255;
    BYTE blend = 0;
    DWORD color = 0xFFFFFF;
};

// Offsets, scale, rotation and opacity the modules add for one frame.
struct TempMotion {
    INT offsetX = 0, offsetY = 0;
    INT originOffsetX = 0, originOffsetY = 0;
    INT scaleX = 100, scaleY = 100;
    SHORT rotation = 0;
    SHORT opacity = 0;
    bool operator==(const TempMotion&) const = default;
};

class CObject : public CLinkListNode<UINT_PTR, CObject*>, public ITaskWork {
public:
    using NotifyFn = void (*)(CObject* object, DWORD code, void* context);
    using ModuleList = CLinkList<DWORD, CModule*>;

    CObject();
    ~CObject() override;
    const char* GetName() override { return "CObject"; }

    HRESULT Create(DWORD rectCount);
    void Release();
    HRESULT CreateTask(DWORD drawPriority, DWORD movePriority, const char* name);
    CTaskInfo* GetTask() const { return task_; }
    void SetNotify(NotifyFn fn, void* context) {
        notify_ = fn;
        notifyContext_ = context;
    }
    void Notify(DWORD code);

    // Accessors.
    DWORD GetId() const { return state_.id; }
    const std::string& GetObjectName() const { return name_; }
    void SetObjectName(const char* name) { name_ = name != nullptr ? name : "unknown"; }
    CManager* GetManager() const { return manager_; }
    void SetManager(CManager* manager) { manager_ = manager; }
    ObjectState& State() { return state_; }
    const ObjectState& State() const { return state_; }
    DWORD GetStatus() const { return status_; }

    void SetPosition(INT x, INT y);
    bool SetPosition(const INT* pair);
    bool GetPosition(INT* pair) const;
    bool SetOrigin(const INT* pair);
    void SetOriginMode(DWORD mode);
    void SetOriginOffset(INT x, INT y);
    bool SetOriginOffset(const INT* pair);
    bool GetOriginOffset(INT* pair) const;
    void SetScale(INT x, INT y);
    bool SetScale(const INT* pair);
    bool GetScale(INT* pair) const;
    void SetRotation(SHORT rotation) { state_.rotation = rotation; }
    SHORT GetRotation() const { return state_.rotation; }
    void SetOpacity(SHORT opacity);
    SHORT GetOpacity() const { return state_.opacity; }
    void SetColor(DWORD color) { state_.color = color; }
    DWORD GetColor() const { return state_.color; }
    bool SetBlend(DWORD blend);
    HRESULT SetDrawMode(DWORD mode);
    void SetEdgeTrim(bool horizontal, bool vertical);
    void SetEdgeTrimFlags(DWORD flags);
    void SetClipRect(const RECT& rc, bool enable);
    bool IsClipEnabled() const { return (state_.flags & OBJ_CLIP) != 0; }
    void SetVisible(bool visible);
    bool IsVisible() const { return (state_.flags & OBJ_VISIBLE) != 0; }
    bool SetSize(INT w, INT h);
    bool SetSize(const SIZE* size);
    bool GetOrigin(INT* pair) const;
    bool GetDrawOrigin(INT* pair) const;
    DWORD GetImage() const { return state_.image; }
    bool SetImage(DWORD image, bool hold);
    bool SetPattern(DWORD pattern);
    void MarkChanged() { status_ |= OBJST_CHANGED; }
    void MarkDirty(const RECT* rc);
    DWORD IsDirty() const { return status_ & (OBJST_DIRTY | OBJST_REBUILT); }
    bool IsSaved();
    HRESULT BeginRestore();

    // The save record: an 'OBJC' record of the state and the name, then one 'OMod' block per
    // module in id order.
    HRESULT WriteRecord(BYTE** cursor, DWORD* remaining);
    HRESULT ReadRecord(const BYTE** cursor, DWORD* remaining, DWORD* moduleCount);
    HRESULT WriteModules(BYTE** cursor, DWORD* remaining);
    HRESULT ReadModules(const BYTE** cursor, DWORD* remaining, DWORD count);
    DWORD GetSavedSize();
    TempMotion& GetTempMotion() { return tempMotion_; }
    void ClearMosaic();
    bool StopTask();
    CSTexture* GetTexture(SIZE* out);
    CEsMosaicArea* GetMosaic() { return &mosaic_; }
    DWORD GetUploadCount() const { return uploadCount_; }
    DWORD GetLoadJob() const { return loadJob_; }
    DWORD GetCountedModules() const { return countedModules_; }
    DWORD GetUpdatedModules() const { return updatedModules_; }
    const DirtyInfo& GetDirtyInfo() const { return dirtyInfo_; }

    // Modules.
    bool AddModule(DWORD id, CModule* module);
    CModule* FindModule(DWORD id);
    bool DetachModule(CModule* module);
    bool RemoveModule(CModule* module);
    bool RemoveModule(DWORD id);
    void RemoveAllModules();
    ModuleList& ModulesById() { return modulesById_; }
    ModuleList& ModulesByUpdateOrder() { return modulesByUpdateOrder_; }
    ModuleList& ModulesByApplyOrder() { return modulesByApplyOrder_; }

    // The image cycle and the per-frame work.
    HRESULT LoadImage();
    HRESULT CheckImageLoad(bool wait);
    HRESULT ApplyLoadedImage();
    void CancelImageLoad();
    bool UpdateDirtyArea();
    void CollectDirtyRects();
    HRESULT Restore();
    HRESULT Update(DWORD elapsedMs);
    bool Draw(CGraphics* g);

    static TaskResult* TaskMove(TaskResult* out, CTaskInfo* task);
    static TaskResult* TaskDraw(TaskResult* out, CTaskInfo* task);
    static TaskResult* TaskRelease(TaskResult* out, CTaskInfo* task);

protected:
    // Status bits of a preset set, which lives outside any task.
    void SetStatusBits(DWORD bits, bool on) { status_ = on ? (status_ | bits) : (status_ & ~bits); }

private:
    HRESULT UpdateImage();
    HRESULT AllocImageSlot();
    void ReleaseImageSlot();
    void UploadImage();
    CGraphics* Graphics() const;
    CImageBuffer* Buffer() const;
    bool HasPendingLoad() const { return loadJob_ != 0xFFFFFFFFu; }

    CManager* manager_ = nullptr;
    std::string name_;
    ModuleList modulesById_;
    ModuleList modulesByUpdateOrder_;
    ModuleList modulesByApplyOrder_;
    DWORD status_ = OBJST_REAPPLY;
    DWORD appliedImage_ = kNoImage;
    CSTexture texture_;
    DWORD contentWidth_ = 0, contentHeight_ = 0;
    CSTexture sourceImage_;
    SIZE sourceSize_{0, 0};
    WORD cellWidth_ = 0, cellHeight_ = 0;
    CTaskInfo* task_ = nullptr;
    ObjectState state_;
    DWORD countedModules_ = 0;
    DWORD updatedModules_ = 0;
    CDirtyArea dirtyArea_;
    DirtyInfo dirtyInfo_{0, {0, 0, 0, 0}, nullptr};
    RECT* dirtyRects_ = nullptr;
    TempMotion tempMotion_;
    NotifyFn notify_ = nullptr;
    void* notifyContext_ = nullptr;
    DWORD loadJob_ = 0xFFFFFFFFu;
    CEsMosaicArea mosaic_;
    CEsMosaicArea sourceMosaic_;
    DWORD uploadCount_ = 0;
    // Reports of a frame-by-frame condition are given once until the condition changes.
    DWORD reportedNoImage_ = 0;
    DWORD reportedNotLoaded_ = 0;
    INT reportedBlend_ = -1;
};

// A preset module set: an object that is never attached or drawn and only carries modules,
// applied to the pictures of objects whose preset module names it.
class CPresetModuleSet : public CObject {
public:
    bool ApplyPreset(CVTexture* page, DWORD zero, const RECT* slot, const DirtyInfo* dirty);
    bool IsPresetDirty() const { return (GetStatus() & (OBJST_DIRTY | OBJST_REBUILT)) != 0; }
};

}  // namespace AdvObject
