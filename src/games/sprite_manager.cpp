/*
 * Keeps a scene's sprites in two maps under the same names, one to the sprite tasks and one to the
 * hit items below a root UI item. Adding a sprite makes its task and registers it; a hit item
 * carries that task as its user pointer, so a notification reaching the root's procedure leads
 * back to the sprite's voice. Restoring takes the loaded set out of the global-work table, makes
 * deferred sprites and fills in their saved state. After that, each call of
 * IsSprite7734RestorePending tries to start them, until none is pending.
 */
#include "games/sprite_manager.h"

#include <cstring>

#include "core/global_work_table.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "effects/effect_base.h"
#include "ui/ui_control.h"

namespace {

constexpr DWORD kSpriteMgMovePriority = 22;
constexpr DWORD kSpriteMgItemId = 3000;

TWork_CSprite7734Mg* MgWork(CTaskInfo* task) {
    return task != nullptr ? dynamic_cast<TWork_CSprite7734Mg*>(task->GetWork()) : nullptr;
}

// The manager's root item: the hit items tell it of presses and clicks on their sprites.
DWORD SpriteMgItemProc(DuVUR::CItem* item, DWORD message, void* param, void* form) {
    // Input is answered with 0 here and does not reach DefaultProc.
    if (message == DuVUR::UIM_INPUT) return 0;
    if (message == DuVUR::UIM_NOTIFY && param != nullptr) {
        auto* mg = item->GetUserPointer<TWork_CSprite7734Mg>();
        const auto* note = static_cast<const DuVUR::SNotify*>(param);
        TWork_CSprite7734* sprite = nullptr;
        // Only direct children count, because their user pointer is a sprite's task. The root's
        // own user pointer is the manager's work and must not be read as a CTaskInfo.
        if (mg != nullptr && note->item != nullptr && note->item->GetParent() == item)
            sprite = GetSprite7734(note->item->GetUserPointer<CTaskInfo>());
        if (sprite != nullptr) {
            switch (note->code) {
                case DuVUR::UIN_PRESSED:
                    sprite->voice.OnPress(EffectNow());
                    return 0;
                case DuVUR::UIN_FOCUS_LOST:
                    sprite->voice.OnCancel();
                    return 0;
                case DuVUR::UIN_CLICKED:
                    // Without a channel the click is still consumed, but the voice is not told of
                    // it.
                    if (mg->voiceChannel != nullptr) sprite->voice.OnClick(*mg->voiceChannel);
                    return 0;
                case DuVUR::UIN_CANCEL:
                    return 0;
                default:
                    break;
            }
        }
    }
    return DuVUR::CItem::DefaultProc(item, message, param, form);
}

// A sprite without a hit item is a normal case. The Contains test keeps an item the UI control no
// longer holds from being deleted again; the map entry goes either way.
void DeleteHitItem(TWork_CSprite7734Mg* mg, const std::string& name) {
    auto it = mg->hitItems.find(name);
    if (it == mg->hitItems.end()) return;
    if (g_UiControl.Contains(it->second)) g_UiControl.DeleteItem(it->second);
    mg->hitItems.erase(it);
}

// The map key is the name held in the sprite's work, not the argument. The lookups cut their
// argument to kNameSize - 1 characters, so names that differ only beyond that length are one name
// to them.
HRESULT AddSprite(CTaskInfo* manager, CTaskInfo** task, const char* name, CTaskInfo* parent,
                  DWORD drawPriority, bool deferred) {
    TWork_CSprite7734Mg* mg = MgWork(manager);
    if (mg == nullptr || task == nullptr || name == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    *task = nullptr;
    HRESULT hr = CreateSprite7734Task(task, manager, name, parent, drawPriority, deferred);
    if (FAILED(hr)) return hr;
    TWork_CSprite7734* sprite = GetSprite7734(*task);
    sprite->voiceChannel = mg->voiceChannel;
    // emplace leaves an existing entry untouched, so the earlier sprite keeps the name and its
    // task.
    if (!mg->sprites.emplace(sprite->name, *task).second) {
        // Two sprites of one name could never be told apart again: the new one goes. The code
        // is "already exists": an out-of-memory code would point the fatal message at a memory
        // fault that is not there.
        EndTask(*task);
        *task = nullptr;
        return ReportHResult(E_ALREADY_EXISTS, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

}  // namespace

// The maps hold plain pointers: clearing them neither ends a sprite task nor deletes an item. Only
// the root item is deleted here, and only while the UI control still holds it.
TWork_CSprite7734Mg::~TWork_CSprite7734Mg() {
    if (rootItem != nullptr && g_UiControl.Contains(rootItem)) g_UiControl.DeleteItem(rootItem);
    rootItem = nullptr;
    hitItems.clear();
    sprites.clear();
}

TWork_CSprite7734Mg* GetSprite7734Mg(CTaskInfo* manager) {
    return MgWork(manager);
}

// The work comes before the root item, whose user pointer has to carry it. Linking comes last, so
// a failure has only an unlinked task to undo.
HRESULT CreateSprite7734MgTask(CTaskInfo** slot, CTaskInfo* parent,
                               ISprite7734VoiceChannel* voice) {
    static CTaskWorkAlloc<TWork_CSprite7734Mg> alloc;
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "TWork_CSprite7734Mg");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    auto* mg = dynamic_cast<TWork_CSprite7734Mg*>(
        AttachTaskWork(task, DeleteWorkRelease, &alloc, "TWork_CSprite7734Mg"));
    DuVUR::SItemDesc desc;
    desc.id = kSpriteMgItemId;
    desc.flags = DuVUR::kItemGroupHead;
    desc.w = 1024;
    desc.h = 576;
    desc.linkUp = desc.linkDown = desc.linkLeft = desc.linkRight = DuVUR::kLinkNext;
    desc.user = reinterpret_cast<std::uintptr_t>(mg);
    DuVUR::CItem* root = mg != nullptr
                             ? g_UiControl.CreateItem(nullptr, DuVUR::kItemKindItem, &desc, nullptr)
                             : nullptr;
    // A missing work also ends here, since no item is made without one. The slot is cleared
    // because RestoreSprites7734 takes a non-null slot for a living manager.
    if (root == nullptr) {
        if (mg != nullptr) ReleaseTaskWork(task);
        ReleaseTask(task, __FILE__, __LINE__);
        if (slot != nullptr) *slot = nullptr;
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    root->SetProc(SpriteMgItemProc);
    mg->rootItem = root;
    mg->voiceChannel = voice;
    task->SetPriority(kSpriteMgMovePriority);
    task->SetStep(IdleStep, nullptr);
    LinkTask(parent, task, 1);
    return S_OK;
}

HRESULT AddSprite7734(CTaskInfo* manager, CTaskInfo** task, const char* name, CTaskInfo* parent,
                      DWORD drawPriority) {
    return AddSprite(manager, task, name, parent, drawPriority, false);
}

// The draw priority stays 0 until it is set, and a restore also leaves it at 0 for a sprite saved
// that way.
HRESULT AddSprite7734Deferred(CTaskInfo* manager, CTaskInfo** task, const char* name,
                              CTaskInfo* parent) {
    return AddSprite(manager, task, name, parent, 0, true);
}

// A null task pointer merely asks whether the name exists. A missing manager gives the same code
// as an unknown name.
HRESULT FindSprite7734(CTaskInfo* manager, CTaskInfo** task, const char* name) {
    TWork_CSprite7734Mg* mg = MgWork(manager);
    if (mg == nullptr || name == nullptr) return E_NOT_FOUND;
    auto it = mg->sprites.find(std::string(name).substr(0, TWork_CSprite7734::kNameSize - 1));
    if (it == mg->sprites.end()) return E_NOT_FOUND;
    if (task != nullptr) *task = it->second;
    return S_OK;
}

// An unknown name removes nothing but still tells whether the set is empty; a missing manager or
// name gives FALSE.
BOOL RemoveSprite7734(CTaskInfo* manager, const char* name) {
    TWork_CSprite7734Mg* mg = MgWork(manager);
    if (mg == nullptr || name == nullptr) return FALSE;
    const std::string key = std::string(name).substr(0, TWork_CSprite7734::kNameSize - 1);
    auto it = mg->sprites.find(key);
    if (it != mg->sprites.end()) {
        // Taken before the erase, which invalidates the iterator. The task ends last, when neither
        // map refers to the sprite any more.
        CTaskInfo* sprite = it->second;
        mg->sprites.erase(it);
        DeleteHitItem(mg, key);
        EndTask(sprite);
    }
    return mg->sprites.empty() ? TRUE : FALSE;
}

HRESULT CreateSprite7734Item(CTaskInfo* manager, CTaskInfo* sprite, LONG x, LONG y, LONG width,
                             LONG height, DWORD voiceNumber) {
    TWork_CSprite7734Mg* mg = MgWork(manager);
    TWork_CSprite7734* w = GetSprite7734(sprite);
    if (mg == nullptr || w == nullptr || mg->rootItem == nullptr)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // A second hit item for one sprite is refused without a report, unlike the other failures
    // here.
    if (mg->hitItems.count(w->name) != 0) return E_FAIL;
    // Items under one parent are told apart by their ids: each hit item takes a free one.
    WORD id = 1;
    while (mg->rootItem->FindChild(id) != nullptr) ++id;
    // id is now the lowest free one: with 1, 2 and 4 in use it is 3.
    DuVUR::SItemDesc desc;
    desc.id = id;
    desc.flags = DuVUR::kItemFocusable;
    desc.x = x;
    desc.y = y;
    desc.w = width;
    desc.h = height;
    desc.linkUp = DuVUR::kLinkPrevGroup;
    desc.linkDown = DuVUR::kLinkNextGroup;
    desc.linkLeft = DuVUR::kLinkPrevGroup;
    desc.linkRight = DuVUR::kLinkNextGroup;
    // SpriteMgItemProc reads this back as a CTaskInfo, so the pointer must be the task and not its
    // work.
    desc.user = reinterpret_cast<std::uintptr_t>(sprite);
    DuVUR::CItem* item =
        g_UiControl.CreateItem(mg->rootItem, DuVUR::kItemKindButton, &desc, nullptr);
    if (item == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    mg->hitItems.emplace(w->name, item);
    // Set only once the item exists, so a failure leaves the sprite's former voice number.
    w->voice.SetVoiceNumber(voiceNumber);
    return S_OK;
}

// Without a loaded set this succeeds and makes no manager. A manager already in the slot is
// reused, and then `voice` is not used. The first failure stops the rebuilding, but the sprites
// made so far stay registered.
HRESULT RestoreSprites7734(CTaskInfo** slot, CTaskInfo* parent, ISprite7734VoiceChannel* voice) {
    auto* saved = dynamic_cast<CGW_Sprite7734Mg*>(GlobalWorkTable::Find(CGW_Sprite7734Mg::kId));
    if (saved == nullptr) return S_OK;
    HRESULT hr = S_OK;
    if (slot == nullptr || *slot == nullptr) hr = CreateSprite7734MgTask(slot, parent, voice);
    for (const SSprite7734Record& r : saved->records) {
        if (FAILED(hr)) break;
        CTaskInfo* task = nullptr;
        if (FAILED(hr = AddSprite7734Deferred(*slot, &task, r.name, parent))) break;
        if (FAILED(hr = LoadSprite7734SequenceAndSheets(task, r.sequenceName))) break;
        // A sprite saved with draw priority 0 gets its sequence back but none of the values below,
        // and stays deferred.
        if (r.drawPriority < 1) continue;
        TWork_CSprite7734* w = GetSprite7734(task);
        w->drawPriority = r.drawPriority;
        w->at.x = r.x;
        w->at.y = r.y;
        w->at.originX = r.originX;
        w->at.originY = r.originY;
        w->at.scaleX = r.scaleX;
        w->at.scaleY = r.scaleY;
        w->at.rotation = r.rotation;
        w->at.shiftX = w->at.shiftY = 0.0f;
        // Undoes the cast to WORD made when saving: a stored 65535 becomes -1 again.
        w->alpha = static_cast<SHORT>(r.alpha);
        w->voice.SetVoiceNumber(r.voiceNumber);
    }
    // The set goes even when the rebuilding failed, so a second call finds nothing to restore.
    // `saved` dangles from here on.
    delete GlobalWorkTable::Erase(CGW_Sprite7734Mg::kId);
    return FAILED(hr) ? ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError) : S_OK;
}

// Does not stop at the first pending sprite: each one must get its attempt to start in every call,
// or the later ones would wait for the earlier.
BOOL IsSprite7734RestorePending(CTaskInfo* manager) {
    TWork_CSprite7734Mg* mg = MgWork(manager);
    if (mg == nullptr) return FALSE;
    BOOL pending = FALSE;
    for (auto& [name, task] : mg->sprites)
        if (StartDeferredSprite7734(task)) pending = TRUE;
    return pending;
}
