// The scene-object manager: owns every scene object of the adventure screen, gives each its
// task, draw priority and name, keeps the module creators by type and the preset module sets,
// and hands out slots of the shared image buffer. It has no task of its own: each object runs
// in its own task.
#pragma once

#include <vector>

#include "core/link_list.h"
#include "image/dirty_area.h"
#include "objects/image_buffer.h"
#include "objects/module.h"
#include "objects/object.h"
#include "platform/kernel/win_types.h"

class CTaskController;
class CGraphics;

namespace AdvObject {

using ByteVector = std::vector<BYTE>;

// Sizes of the save data's parts.
constexpr DWORD kStateHeaderSize = 10;    // 'AdPr' / 'AdvO': tag, count, CRC
constexpr DWORD kObjectRecordSize = 137;  // 'OBJC'
constexpr DWORD kModuleHeaderSize = 7;    // 'OMod': tag, type, CRC
constexpr DWORD kFirstUnsavedModuleType = 106;

class CManager {
public:
    CManager();
    virtual ~CManager();
    CManager(const CManager&) = delete;
    CManager& operator=(const CManager&) = delete;

    HRESULT Initialize(DWORD width, DWORD height, CTaskController* controller, CGraphics* graphics,
                       DWORD rectCount);
    void Terminate();
    bool IsInitialized() const { return taskController_ != nullptr; }

    HRESULT RegisterModuleCreator(DWORD type, ModuleCreator fn);
    ModuleCreator FindModuleCreator(DWORD type);
    CModule* CreateModule(DWORD type);

    CObject* CreateObject(DWORD id, DWORD priority, DWORD flags, const char* name);
    HRESULT AttachObject(CObject* object);
    CObject* FindObject(DWORD id);
    bool DeleteObject(DWORD id);
    bool RemoveObject(CObject* object);
    bool DestroyObject(CObject* object);
    void DestroyAllObjects();
    DWORD GetObjectCount() { return objects_.Count(); }

    CPresetModuleSet* FindPreset(DWORD id);
    HRESULT AddPreset(CPresetModuleSet* preset);
    void DestroyAllPresets();

    bool SetImageBuffer(CImageBuffer* buffer);
    CImageBuffer* GetImageBuffer() const { return imageBuffer_; }
    HRESULT AllocImageSlot(DWORD w, DWORD h, SlotPosition* pos, WORD* slot);
    // The slot at the position pos holds; pos is kept as the slot's position record.
    HRESULT AllocImageSlotAt(DWORD w, DWORD h, SlotPosition* pos, WORD* slot);
    HRESULT ReleaseImageSlot(WORD slot);

    static DWORD MakeObjectDrawPriority(DWORD flags, DWORD priority);

    // State data: presets and objects with their modules. An uninitialised manager is storage:
    // it only keeps savedState.
    HRESULT WriteState(ByteVector* out);
    HRESULT ReadState(const ByteVector* in);
    // The 'AdvM' section of a slot file at the file's position.
    HRESULT SaveToFile(HANDLE file);
    HRESULT LoadFromFile(HANDLE file);
    HRESULT CopyState(CManager* other);
    HRESULT ClearSavedState();
    HRESULT RestoreAllObjects();
    const ByteVector& SavedState() const { return savedState_; }
    // The objects in list order (the script commands walk it).
    CLinkListNode<UINT_PTR, CObject*>& Objects() { return objects_; }

    CTaskController* GetTaskController() const { return taskController_; }
    CGraphics* GetGraphics() const { return graphics_; }
    // The shared work list of dirty rectangles (keyed by (top & 0xFFFF) * 256) and work area.
    CLinkList<LONG, RECT>& WorkRects() { return workRects_; }
    CDirtyArea& WorkDirtyArea() { return workDirtyArea_; }
    DWORD GetRectCount() const { return rectCount_; }

private:
    CTaskController* taskController_ = nullptr;
    CGraphics* graphics_ = nullptr;
    CLinkListNode<UINT_PTR, CObject*> objects_;
    CLinkList<DWORD, ModuleCreator> moduleCreators_;
    CImageBuffer* imageBuffer_ = nullptr;
    CLinkList<DWORD, CPresetModuleSet*> presets_;
    CLinkList<LONG, RECT> workRects_;
    CDirtyArea workDirtyArea_;
    DWORD rectCount_ = 0;
    ByteVector savedState_;
};

}  // namespace AdvObject

extern AdvObject::CManager g_ObjectManager;
