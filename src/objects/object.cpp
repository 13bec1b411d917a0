/*
 * Carries a scene object's picture from loading to the screen and runs the modules attached to it.
 * Update starts or polls the load, copies a finished picture into the object's own texture,
 * reserves a slot in the shared image buffer and lets the modules move the object. Draw then
 * uploads the changed parts into that slot, has the modules filter them, and draws from the slot's
 * page. The bits in status_ tell each stage what the earlier ones have done. The task steps at the
 * end call Update and Draw every frame and hand the object back to its manager on release.
 */
#include "objects/object.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <new>

#include "core/frame_timer.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_utility.h"
#include "core/worker_thread.h"
#include "data/job_result.h"
#include "graphics/draw_sprite.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "graphics/graphics_types.h"
#include "graphics/gs_copy.h"
#include "objects/object_manager.h"
#include "platform/kernel/cp932_literal.h"

namespace AdvObject {

namespace {

// The fixed-point conversions of the draw: 1/65536 and 2*pi/65536 as single floats.
const float kFixedOne = std::bit_cast<float>(0x37800000u);
const float kFixedTurn = std::bit_cast<float>(0x38C90FDBu);

// An image number is its kind times kImageKindStep plus an index within the kind. The top bit is a
// separate mark, which callers test for themselves.
DWORD ImageKind(DWORD image) {
    return image / kImageKindStep;
}
DWORD ImageIndex(DWORD image) {
    return image % kImageKindStep;
}
// These kinds have nothing to load: UpdateImage makes them an empty texture in the size the object
// already has.
bool IsBlankKind(DWORD kind) {
    return kind == 0 || kind == 6;
}

}  // namespace

CObject::CObject() {
    SetValue(this);
}

CObject::~CObject() {
    // The slot goes back first, so the debug check below looks at the buffer after this object has
    // let go of it.
    Release();
#ifndef NDEBUG
    // A slot must never keep a pointer into an object that is gone.
    if (CImageBuffer* buffer = Buffer();
        buffer != nullptr && buffer->HoldsPositionIn(this, this + 1))
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
#endif
    RemoveAllModules();
}

CGraphics* CObject::Graphics() const {
    return manager_ != nullptr ? manager_->GetGraphics() : nullptr;
}
CImageBuffer* CObject::Buffer() const {
    return manager_ != nullptr ? manager_->GetImageBuffer() : nullptr;
}

HRESULT CObject::Create(DWORD rectCount) {
    // A second Create starts from a clean state, so the old rectangle array is not leaked.
    Release();
    if (!dirtyArea_.Create(rectCount, rectCount)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    // A count of 0 still gets one element, so a null dirtyRects_ means that there is no array,
    // which CollectDirtyRects tests for.
    dirtyRects_ = new (std::nothrow) RECT[rectCount == 0 ? 1 : rectCount];
    if (dirtyRects_ == nullptr)
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    dirtyInfo_.rects = dirtyRects_;
    mosaic_.Create(1, 1024, 1024);
    sourceMosaic_.Create(1, 1024, 1024);
    return 0;
}

void CObject::Release() {
    // The loader was given the addresses of sourceImage_ and sourceMosaic_, so the job is
    // cancelled before the rest is torn down. Release can be repeated: the slot number and the
    // pointers are reset as they are freed. Modules and the task are left alone.
    CancelImageLoad();
    ReleaseImageSlot();
    dirtyArea_.Release();
    delete[] dirtyRects_;
    dirtyRects_ = nullptr;
    dirtyInfo_ = DirtyInfo{0, {0, 0, 0, 0}, nullptr};
    mosaic_.Release();
    sourceMosaic_.Release();
}

HRESULT CObject::CreateTask(DWORD drawPriority, DWORD movePriority, const char* name) {
    // An object has at most one task. A second call merely renames it; the priorities passed in
    // are then ignored.
    if (task_ != nullptr) {
        task_->SetName(name);
        return 0;
    }
    CTaskInfo* task = ::CreateTask(SOURCE_POS, &task_, name);
    if (task == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    task_ = task;
    // The steps below are static and get back to the object through this work pointer.
    task->SetWork(this);
    task->SetReleaseProc(&TaskRelease);
    task->SetStep(&TaskMove, nullptr);
    task->SetDrawStep(&TaskDraw, nullptr);
    task->SetPriority(movePriority);
    task->SetDrawPriority(drawPriority);
    return 0;
}

void CObject::Notify(DWORD code) {
    if (notify_ != nullptr) notify_(this, code, notifyContext_);
}

// ---- accessors ----

void CObject::SetPosition(INT x, INT y) {
    state_.x = x;
    state_.y = y;
}
bool CObject::SetPosition(const INT* pair) {
    if (pair == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    SetPosition(pair[0], pair[1]);
    return true;
}
bool CObject::GetPosition(INT* pair) const {
    if (pair == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    pair[0] = state_.x;
    pair[1] = state_.y;
    return true;
}
bool CObject::SetOrigin(const INT* pair) {
    if (pair == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    state_.originX = pair[0];
    state_.originY = pair[1];
    return true;
}
void CObject::SetOriginMode(DWORD mode) {
    // The low four bits hold the horizontal choice (0, 1, 2) and the vertical one (0, 4, 8). Mode
    // 5 is 1 + 4, the centre both ways, which GetOrigin turns into 320, 240 for a 640 by 480
    // picture.
    state_.flags = (state_.flags & ~0xFu) | (mode & 0xFu);
}
void CObject::SetOriginOffset(INT x, INT y) {
    state_.originOffsetX = x;
    state_.originOffsetY = y;
}
bool CObject::SetOriginOffset(const INT* pair) {
    if (pair == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    SetOriginOffset(pair[0], pair[1]);
    return true;
}
bool CObject::GetOriginOffset(INT* pair) const {
    if (pair == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    pair[0] = state_.originOffsetX;
    pair[1] = state_.originOffsetY;
    return true;
}
void CObject::SetScale(INT x, INT y) {
    state_.scaleX = x;
    state_.scaleY = y;
}
bool CObject::SetScale(const INT* pair) {
    if (pair == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    SetScale(pair[0], pair[1]);
    return true;
}
bool CObject::GetScale(INT* pair) const {
    if (pair == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    pair[0] = state_.scaleX;
    pair[1] = state_.scaleY;
    return true;
}
void CObject::SetOpacity(SHORT opacity) {
    // Clamped here, but Draw adds the modules' opacity and clamps the sum again.
    state_.opacity = static_cast<SHORT>(std::clamp<int>(opacity, 0, 255));
}
bool CObject::SetBlend(DWORD blend) {
    if (blend > 20) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    state_.blend = static_cast<BYTE>(blend);
    return true;
}
HRESULT CObject::SetDrawMode(DWORD mode) {
    // Bits outside the mask are refused, and so is the mask with all its bits set. S_FALSE means
    // that the mode was set already; it is not negative, so tests for failure let it pass.
    if ((mode & ~OBJ_DRAW_MODE_MASK) != 0 || mode == OBJ_DRAW_MODE_MASK) return E_INVALIDARG;
    if ((state_.flags & OBJ_DRAW_MODE_MASK) == mode) return S_FALSE;
    state_.flags = (state_.flags & ~OBJ_DRAW_MODE_MASK) | mode;
    return 0;
}
void CObject::SetEdgeTrim(bool horizontal, bool vertical) {
    SetEdgeTrimFlags((horizontal ? OBJ_TRIM_H : 0) | (vertical ? OBJ_TRIM_V : 0));
}
void CObject::SetEdgeTrimFlags(DWORD flags) {
    // Other bits in the argument are dropped, so a caller cannot disturb the origin, clip or
    // visible flags.
    state_.flags =
        (state_.flags & ~(OBJ_TRIM_H | OBJ_TRIM_V)) | (flags & (OBJ_TRIM_H | OBJ_TRIM_V));
}
void CObject::SetClipRect(const RECT& rc, bool enable) {
    // The rectangle is stored even when clipping is switched off; Draw looks at the flag before it
    // uses it.
    state_.clipLeft = rc.left;
    state_.clipTop = rc.top;
    state_.clipRight = rc.right;
    state_.clipBottom = rc.bottom;
    state_.flags = enable ? (state_.flags | OBJ_CLIP) : (state_.flags & ~OBJ_CLIP);
}
void CObject::SetVisible(bool visible) {
    state_.flags = visible ? (state_.flags | OBJ_VISIBLE) : (state_.flags & ~OBJ_VISIBLE);
    // The task keeps its own visibility, so both are set together; Restore brings the task back in
    // line from the flag.
    SetTaskVisible(task_, visible);
}
bool CObject::SetSize(INT w, INT h) {
    if (w < 0 || h < 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    state_.width = w;
    state_.height = h;
    const SIZE size{w, h};
    // The dirty area has to know the new size, because a null rectangle there stands for the whole
    // picture.
    dirtyArea_.SetSize(&size);
    return true;
}
bool CObject::SetSize(const SIZE* size) {
    if (size == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return SetSize(size->cx, size->cy);
}
bool CObject::GetOrigin(INT* pair) const {
    // The origin comes from the flags: near edge, middle, far edge, or the stored point for any
    // other value. The middle is rounded down, so a width of 101 gives 50. It follows later size
    // changes, since nothing is cached.
    if (pair == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    switch (state_.flags & OBJ_ORIGIN_H_MASK) {
        case 0:
            pair[0] = 0;
            break;
        case 1:
            pair[0] = state_.width >> 1;
            break;
        case 2:
            pair[0] = state_.width;
            break;
        default:
            pair[0] = state_.originX;
            break;
    }
    switch (state_.flags & OBJ_ORIGIN_V_MASK) {
        case 0:
            pair[1] = 0;
            break;
        case 4:
            pair[1] = state_.height >> 1;
            break;
        case 8:
            pair[1] = state_.height;
            break;
        default:
            pair[1] = state_.originY;
            break;
    }
    return true;
}
bool CObject::GetDrawOrigin(INT* pair) const {
    if (!GetOrigin(pair)) return false;
    // The stored offset is lasting, while the one in tempMotion_ holds for this frame and is built
    // anew by each Update.
    pair[0] += state_.originOffsetX + tempMotion_.originOffsetX;
    pair[1] += state_.originOffsetY + tempMotion_.originOffsetY;
    return true;
}
bool CObject::SetImage(DWORD image, bool hold) {
    // With an unchanged number the hold argument has no effect. A new number drops any load under
    // way, allows the once-per-image reports again and leaves the actual loading to the next
    // LoadImage. With hold set, CheckImageLoad keeps the loaded picture back instead of applying
    // it.
    if (image != state_.image) {
        state_.image = image;
        status_ = hold ? (status_ | OBJST_HOLD) : (status_ & ~OBJST_HOLD);
        status_ &= ~OBJST_LOADED;
        reportedNoImage_ = 0;
        reportedNotLoaded_ = 0;
        MarkDirty(nullptr);
        CancelImageLoad();
    }
    // A blank image takes its size from the object, so setting the same number again may still
    // call for a new texture. Without this bit LoadImage would see an unchanged number and do
    // nothing.
    if ((image & 0x80000000u) == 0 && IsBlankKind(ImageKind(image))) status_ |= OBJST_REAPPLY;
    return true;
}
bool CObject::SetPattern(DWORD pattern) {
    // False says that nothing changed; it is no error.
    if (pattern == state_.pattern) return false;
    state_.pattern = pattern;
    MarkDirty(nullptr);
    return true;
}
void CObject::MarkDirty(const RECT* rc) {
    // Null marks the whole picture. A rectangle goes into the manager's work list, from where
    // CollectDirtyRects moves it into this object's area. When there is no manager or the insert
    // fails, the whole picture is marked instead, so the change is not lost.
    status_ |= OBJST_DIRTY;
    if (rc == nullptr || manager_ == nullptr) {
        dirtyArea_.AddRect(nullptr);
        return;
    }
    // The key is built from the low 16 bits of the top edge: a top of 10 gives 2560.
    if (manager_->WorkRects().Insert(static_cast<LONG>((rc->top & 0xFFFF) * 256), *rc) == nullptr)
        dirtyArea_.AddRect(nullptr);
}
bool CObject::IsSaved() {
    // An object with a notify callback is not saved, nor is one with an image of kind 0. A single
    // module with MODULE_UNSAVED_OWNER also keeps its owner out of the save.
    if ((state_.flags & OBJ_NEVER_SAVED) != 0 || notify_ != nullptr) return false;
    if (state_.image < kImageKindStep) return false;
    auto* head = modulesById_.GetHead();
    for (auto* n = head->GetNext(); n != head; n = n->GetNext())
        if ((n->GetValue()->GetFlags() & MODULE_UNSAVED_OWNER) != 0) return false;
    return true;
}
HRESULT CObject::BeginRestore() {
    status_ |= OBJST_RESTORING;
    return 0;
}
void CObject::ClearMosaic() {
    mosaic_.Clear();
    sourceMosaic_.Clear();
}
bool CObject::StopTask() {
    if (task_ == nullptr) return false;
    task_->Stop();
    return true;
}
CSTexture* CObject::GetTexture(SIZE* out) {
    // The size handed out is that of the picture, which can be smaller than the square texture
    // around it.
    if (texture_.GetD3DTexture() == nullptr) return nullptr;
    if (out != nullptr)
        *out = SIZE{static_cast<LONG>(contentWidth_), static_cast<LONG>(contentHeight_)};
    return &texture_;
}

// ---- modules ----

bool CObject::AddModule(DWORD id, CModule* module) {
    // A module belongs to one object at a time, under an id that is unique within it. On refusal
    // the caller still has the module.
    if (module == nullptr || modulesById_.Find(id) != nullptr || module->owner != nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    auto* head = modulesById_.GetHead();
    for (auto* n = head->GetNext(); n != head; n = n->GetNext())
        if (n->GetValue() == module) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
    // Each insert runs only if the one before it worked, and a failure takes back those already
    // made, so the module ends up in all three lists or in none. Both orders are read here and
    // must be set before the module is added.
    auto* a = modulesById_.Insert(id, module);
    auto* b = a != nullptr ? modulesByApplyOrder_.Insert(module->applyOrder, module) : nullptr;
    auto* c = b != nullptr ? modulesByUpdateOrder_.Insert(module->updateOrder, module) : nullptr;
    if (c == nullptr) {
        if (a != nullptr) modulesById_.Erase(a);
        if (b != nullptr) modulesByApplyOrder_.Erase(b);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Set after the inserts, so a refused module keeps its old id and stays without an owner.
    module->id = id;
    module->owner = this;
    if ((module->GetFlags() & MODULE_COUNTED) != 0) ++countedModules_;
    return true;
}

CModule* CObject::FindModule(DWORD id) {
    // Null for an unknown id; RemoveModule passes that on and returns false.
    auto* node = modulesById_.Find(id);
    return node != nullptr ? node->GetValue() : nullptr;
}

namespace {
// Searches by pointer, because the order lists are keyed by apply or update order and not by
// anything that identifies the module.
CObject::ModuleList::Node* FindModuleNode(CObject::ModuleList& list, CModule* module) {
    auto* head = list.GetHead();
    for (auto* n = head->GetNext(); n != head; n = n->GetNext())
        if (n->GetValue() == module) return n;
    return nullptr;
}
}  // namespace

bool CObject::DetachModule(CModule* module) {
    // Unlinks the module without deleting it; RemoveModule does the disposal. The module is asked
    // for its area first, while it is still attached, so that the part of the picture it changed
    // is uploaded again without it.
    if (module == nullptr) return false;
    RECT rc{};
    switch (module->GetDirtyRect(&rc)) {
        case MODULE_DIRTY_RECT:
            MarkDirty(&rc);
            break;
        case MODULE_DIRTY_WHOLE:
            MarkDirty(nullptr);
            break;
        default:
            break;
    }
    // Collected at once, since the next Update clears the work list and the rectangle just added
    // would be lost with it.
    CollectDirtyRects();
    auto* byId = FindModuleNode(modulesById_, module);
    if (byId == nullptr) return false;
    modulesById_.Erase(byId);
    auto* byApply = FindModuleNode(modulesByApplyOrder_, module);
    if (byApply == nullptr) return false;
    modulesByApplyOrder_.Erase(byApply);
    // Every attached module has a node in all three lists; should the update-order node be
    // missing, the module is still detached whole rather than left pointing at this object.
    if (auto* byUpdate = FindModuleNode(modulesByUpdateOrder_, module))
        modulesByUpdateOrder_.Erase(byUpdate);
    module->owner = nullptr;
    // The flag decides here as it did in AddModule, and the test against 0 keeps the unsigned
    // count from wrapping.
    if ((module->GetFlags() & MODULE_COUNTED) != 0 && countedModules_ > 0) --countedModules_;
    return true;
}

bool CObject::RemoveModule(CModule* module) {
    // The owner test keeps one object from disposing of a module that is attached to another.
    if (module == nullptr || module->owner != this) return false;
    if (!DetachModule(module)) return false;
    module->Dispose();
    return true;
}

bool CObject::RemoveModule(DWORD id) {
    return RemoveModule(FindModule(id));
}

void CObject::RemoveAllModules() {
    // The three lists share the same modules, so two are simply emptied and the third is used to
    // dispose of each module once. The node is erased and the owner cleared before Dispose, after
    // which the module is gone. Unlike DetachModule, this marks no part of the picture dirty.
    modulesById_.Clear();
    modulesByApplyOrder_.Clear();
    while (modulesByUpdateOrder_.First() != modulesByUpdateOrder_.GetHead()) {
        auto* node = modulesByUpdateOrder_.First();
        CModule* module = node->GetValue();
        modulesByUpdateOrder_.Erase(node);
        if (module != nullptr) {
            module->owner = nullptr;
            module->Dispose();
        }
    }
    countedModules_ = 0;
    updatedModules_ = 0;
}

bool CPresetModuleSet::ApplyPreset(CVTexture* page, DWORD zero, const RECT* slot,
                                   const DirtyInfo* dirty) {
    // Runs the set's own modules over a page, slot and dirty list that the caller supplies, in
    // place of an upload into a slot of its own. The results of the single Apply calls are not
    // looked at.
    auto& list = ModulesByApplyOrder();
    auto* head = list.GetHead();
    for (auto* n = head->GetNext(); n != head; n = n->GetNext())
        n->GetValue()->Apply(page, zero, slot, dirty);
    SetStatusBits(OBJST_DIRTY, false);
    return true;
}

// ---- image cycle ----

HRESULT CObject::LoadImage() {
    // Called every frame, so it returns at once while a job is running or when the current number
    // has been handled. OBJST_REAPPLY forces another pass with the same number.
    if (HasPendingLoad()) return 0;
    if (state_.image == appliedImage_ && (status_ & OBJST_REAPPLY) == 0) return 0;
    // Noted before the load starts: a picture that fails is not asked for again each frame, but
    // only after a new number or OBJST_REAPPLY.
    appliedImage_ = state_.image;
    status_ &= ~(OBJST_REAPPLY | OBJST_SLOT_HELD);
    // An image number with the top bit set stands for no picture, so the texture goes and the
    // content size becomes 0.
    if ((state_.image & 0x80000000u) != 0) {
        texture_.Release();
        contentWidth_ = contentHeight_ = 0;
        return 0;
    }
    sourceImage_.Release();
    sourceMosaic_.Clear();
    const DWORD kind = ImageKind(state_.image);
    const DWORD index = ImageIndex(state_.image);
    HRESULT hr = 0;
    switch (kind) {
        case 0:
        case 6:
            break;
        case 1:
            hr = LoadBgImageToSTexture(&sourceImage_, index, true, &sourceSize_, &sourceMosaic_,
                                       &loadJob_);
            break;
        case 2:
            hr = LoadBustupImageToSTexture(&sourceImage_, index, true, &sourceSize_, &sourceMosaic_,
                                           &loadJob_);
            break;
        // These kinds fail here before any job is started, so loadJob_ stays as it was.
        case 3:
        case 4:
        case 5:
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_NOTIMPL;
        default:
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_INVALIDARG;
    }
    if (hr < 0) {
        // Forgets the job number, or HasPendingLoad would go on reporting a load that never
        // started.
        loadJob_ = 0xFFFFFFFFu;
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The loader may leave a job number in loadJob_, and CheckImageLoad then picks up the result.
    // With no job pending the picture is already in sourceImage_ and is applied right away.
    if (HasPendingLoad()) return 0;
    return UpdateImage();
}

HRESULT CObject::CheckImageLoad(bool wait) {
    // With wait false this is a poll that returns 0 while the job runs; Restore passes true to
    // block until the job is over. Every outcome except pending clears loadJob_, so a finished job
    // is not polled twice.
    if (HasPendingLoad()) {
        if (wait) {
            const HRESULT hr = WaitJobHResult(loadJob_);
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        // Polled here, not through PollJobHResult: a failed load gives the job's own HRESULT
        // (E_FAIL when it has none), where PollJobHResult gives E_FAIL.
        DWORD state = 0, result = 0;
        if (g_ThreadWorker.PollJob(loadJob_, &state, &result) != WORKER_OK) {
            loadJob_ = 0xFFFFFFFFu;
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_FAIL;
        }
        if (state == JOB_DONE) {
            loadJob_ = 0xFFFFFFFFu;
            // From here the picture counts as loaded but not yet applied, a state that can last
            // over several frames while it is held.
            status_ |= OBJST_LOADED;
        } else if (state == JOB_PENDING) {
            return 0;
        } else if (state == JOB_FAILED) {
            loadJob_ = 0xFFFFFFFFu;
            const HRESULT hr = static_cast<HRESULT>(result);
            return ReportHResult(hr < 0 ? hr : E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        } else {
            loadJob_ = 0xFFFFFFFFu;
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_FAIL;
        }
    }
    // A held picture stays in sourceImage_, and the object goes on showing its old one.
    if ((status_ & OBJST_HOLD) != 0) return 0;
    HRESULT hr = ApplyLoadedImage();
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

HRESULT CObject::ApplyLoadedImage() {
    // 1 means that there was nothing to apply. It is not negative, so CheckImageLoad treats it as
    // success.
    if ((status_ & OBJST_LOADED) == 0) return 1;
    return UpdateImage();
}

HRESULT CObject::UpdateImage() {
    // Turns the loaded source, or nothing for a blank kind, into the object's own texture, and
    // then gets a slot for it. Graphics may be null here, in which case the texture format falls
    // back to A8R8G8B8.
    CGraphics* g = Graphics();
    const DWORD kind = ImageKind(state_.image);
    if (!IsBlankKind(kind)) {
        if ((state_.image & 0x80000000u) != 0) {
            status_ = (status_ | OBJST_REBUILT) & ~(OBJST_HOLD | OBJST_LOADED);
            return 0;
        }
        const DWORD w = static_cast<DWORD>(sourceSize_.cx), h = static_cast<DWORD>(sourceSize_.cy);
        // The texture is square with a power-of-two side that covers the longer edge: 800 by 600
        // gives 1024. contentWidth_ and contentHeight_ keep the real 800 and 600.
        HRESULT hr = texture_.Create(g, RoundUpPow2(std::max(w, h)),
                                     g != nullptr ? g->GetTextureFormat() : D3DFMT_A8R8G8B8);
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        const RECT src{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
        hr = GsCopyTexture(texture_.GetD3DTexture(), 0, 0, sourceImage_.GetD3DTexture(), &src);
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        mosaic_.CopyFrom(&sourceMosaic_, nullptr);
        contentWidth_ = w;
        contentHeight_ = h;
        // The pixels and mosaic areas have been copied by now, so the source can go and is empty
        // for the next load.
        sourceImage_.Release();
        sourceMosaic_.Clear();
        sourceSize_ = SIZE{0, 0};
        // The object takes on the size of its picture, and the origin, the dirty area and the
        // drawn rectangle follow from it.
        if (!SetSize(static_cast<INT>(w), static_cast<INT>(h))) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_FAIL;
        }
    } else {
        sourceImage_.Release();
        sourceMosaic_.Clear();
        sourceSize_ = SIZE{0, 0};
        // Here the size goes the other way: a blank image is made as large as the object was set
        // to be.
        const DWORD w = static_cast<DWORD>(state_.width), h = static_cast<DWORD>(state_.height);
        HRESULT hr = texture_.Create(g, RoundUpPow2(std::max(w, h)),
                                     g != nullptr ? g->GetTextureFormat() : D3DFMT_A8R8G8B8);
        if (hr < 0) {
            LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x10, "CObject::UpdateImage()", "%s",
                      KQ_CP932("空のサーフェイスが作成できませんでした。"));
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        contentWidth_ = w;
        contentHeight_ = h;
    }
    // Comes after both branches because the slot is sized from contentWidth_ and contentHeight_.
    HRESULT hr = AllocImageSlot();
    if (hr < 0) return hr;
    // OBJST_REBUILT makes the next Update mark the whole picture, as the new slot does not hold
    // these pixels yet.
    status_ = (status_ | OBJST_REBUILT) & ~(OBJST_HOLD | OBJST_LOADED);
    return 0;
}

HRESULT CObject::AllocImageSlot() {
    // The old slot is returned before a new one is asked for, so an object never holds two, and
    // the freed room can serve the new request.
    ReleaseImageSlot();
    if (manager_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    HRESULT hr = 0;
    // While restoring, or with the held bit set, the position in slotPos goes to the call that
    // allocates at a place; otherwise the manager picks one and the held bit is set. LoadImage
    // clears that bit for every new pass, so a new picture outside a restore takes the second way.
    if ((status_ & (OBJST_SLOT_HELD | OBJST_RESTORING)) != 0) {
        hr = manager_->AllocImageSlotAt(contentWidth_, contentHeight_, &state_.slotPos,
                                        &state_.slot);
        if (hr >= 0) status_ &= ~OBJST_SLOT_HELD;
    } else {
        hr = manager_->AllocImageSlot(contentWidth_, contentHeight_, &state_.slotPos, &state_.slot);
        if (hr >= 0) status_ |= OBJST_SLOT_HELD;
    }
    if (hr < 0) {
        // 0xFFFF stands for no slot. ReleaseImageSlot and UploadImage both test for it, so a
        // failed object neither returns nor writes a slot it does not own.
        state_.slot = 0xFFFF;
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        if (hr == E_NO_MORE_ITEMS)
            LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x10, "AdvObject", "%s",
                      KQ_CP932("画像バッファに空きがありません。"));
    }
    return hr;
}

void CObject::ReleaseImageSlot() {
    // The number is reset even without a manager, which makes a second call harmless.
    if (state_.slot < 0xFFFF && manager_ != nullptr) manager_->ReleaseImageSlot(state_.slot);
    state_.slot = 0xFFFF;
}

void CObject::CancelImageLoad() {
    // The job number is needed for the cancel and is forgotten right after it. The source is
    // emptied even when no job was running, which also drops a picture that was loaded but still
    // held back.
    if (HasPendingLoad()) {
        g_ThreadWorker.CancelJob(loadJob_);
        g_ThreadWorker.Resume();
        loadJob_ = 0xFFFFFFFFu;
        Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
    }
    sourceImage_.Release();
    sourceMosaic_.Clear();
}

// ---- dirty areas ----

bool CObject::UpdateDirtyArea() {
    if (IsDirty() != 0) CollectDirtyRects();
    return true;
}

void CObject::CollectDirtyRects() {
    // Merges two sources into dirtyArea_: the rectangles MarkDirty left in the manager's work
    // list, and what each module reports for itself. The work list belongs to the manager and not
    // to the object; Update clears it before its modules run, so what is collected there comes
    // from this object.
    if (manager_ != nullptr) {
        auto& work = manager_->WorkRects();
        auto* head = work.GetHead();
        for (auto* n = head->GetNext(); n != head; n = n->GetNext()) {
            RECT rc = n->GetValue();
            dirtyArea_.AddRect(&rc);
        }
    }
    auto* head = modulesByUpdateOrder_.GetHead();
    for (auto* n = head->GetNext(); n != head; n = n->GetNext()) {
        CModule* module = n->GetValue();
        // Such modules are left out here and in Update's count, though DetachModule still asks
        // them for their area.
        if ((module->GetFlags() & MODULE_NO_DIRTY) != 0) continue;
        RECT rc{};
        switch (module->GetDirtyRect(&rc)) {
            case MODULE_DIRTY_RECT:
                dirtyArea_.AddRect(&rc);
                break;
            case MODULE_DIRTY_WHOLE:
                dirtyArea_.AddRect(nullptr);
                break;
            default:
                break;
        }
    }
    // A snapshot of the area for UploadImage and the modules' Apply. Without an array the count is
    // 0, which UploadImage takes as a full copy.
    dirtyInfo_.bounds = *dirtyArea_.GetBounds();
    dirtyInfo_.rectCount =
        dirtyRects_ != nullptr ? CDirtyArea::GetRects(dirtyRects_, &dirtyArea_) : 0;
    // Tells Draw that the area has been gathered for this frame; Draw clears the bit again.
    status_ |= OBJST_COLLECTED;
}

// ---- per frame ----

HRESULT CObject::Update(DWORD elapsedMs) {
    // The picture comes first, so that the modules and the work area below see its final size.
    HRESULT hr = LoadImage();
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = CheckImageLoad(false);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Modules write their motion afresh every frame on top of neutral values. The old set is kept
    // to find out below whether the object moved.
    const TempMotion before = tempMotion_;
    tempMotion_ = TempMotion{};
    if (manager_ != nullptr) {
        manager_->WorkRects().Clear();
        const SIZE size{state_.width, state_.height};
        manager_->WorkDirtyArea().SetSize(&size);
    }
    if ((status_ & OBJST_REBUILT) != 0) dirtyArea_.AddRect(nullptr);
    updatedModules_ = 0;
    auto* head = modulesByUpdateOrder_.GetHead();
    for (auto* n = head->GetNext(); n != head;) {
        // Fetched before the module runs, because a finished module is removed and its node goes
        // with it.
        auto* next = n->GetNext();
        CModule* module = n->GetValue();
        module->Update(elapsedMs);
        if ((module->GetFlags() & MODULE_NO_DIRTY) == 0) ++updatedModules_;
        if (module->IsFinished()) {
            // Removing may unlink the following node only when it is the same module's node in
            // this list, which it is not: each module has one node here.
            RemoveModule(module->id);
        }
        n = next;
    }
    // A motion that ends counts as a change too: the neutral values then differ from those of the
    // last frame.
    if (!(tempMotion_ == before)) status_ |= OBJST_CHANGED;
    UpdateDirtyArea();
    // Success with work done; TaskMove tests for negative values alone.
    return 1;
}

void CObject::UploadImage() {
    CImageBuffer* buffer = Buffer();
    // Copies the picture into its slot and lets the modules filter it there. Whenever it returns
    // early, dirtyArea_ and OBJST_REBUILT keep their contents, as they are cleared at the very
    // end.
    if (HasPendingLoad() || buffer == nullptr || state_.slot >= 0xFFFF) return;
    // Null tells both the copy below and the modules that the whole picture has changed.
    const DirtyInfo* dirty = dirtyArea_.IsWhole() ? nullptr : &dirtyInfo_;
    cellWidth_ = static_cast<WORD>(buffer->CellCount(contentWidth_));
    cellHeight_ = static_cast<WORD>(buffer->CellCount(contentHeight_));
    CVTexture* page = nullptr;
    RECT slot{};
    HRESULT hr = buffer->GetSlot(state_.slot, &page, &slot);
    if (hr < 0) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    // The slot's rectangle is cut to the picture, so the modules do not filter the unused rest of
    // its cells.
    slot.right = slot.left + static_cast<LONG>(contentWidth_);
    slot.bottom = slot.top + static_cast<LONG>(contentHeight_);
    // Pixels are written to the page's paired texture; UpdateFromSTexture brings the page itself
    // up to date once the modules are through.
    IDirect3DTexture9* pageSystem =
        page->GetPair() != nullptr ? page->GetPair()->GetD3DTexture() : nullptr;
    if (pageSystem == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    // A partly dirty picture copies only its dirty rectangles; the rest of the slot still
    // holds the last upload, filters included.
    if (dirty == nullptr || dirty->rectCount == 0) {
        const RECT all{0, 0, static_cast<LONG>(contentWidth_), static_cast<LONG>(contentHeight_)};
        if (contentWidth_ > 0 && contentHeight_ > 0)
            hr = GsCopyTexture(pageSystem, slot.left, slot.top, texture_.GetD3DTexture(), &all);
    } else {
        for (DWORD i = 0; i < dirty->rectCount && hr >= 0; ++i) {
            const RECT& rc = dirty->rects[i];
            // An empty rectangle has nothing to copy and is passed over; it does not end the loop
            // as a failed copy does.
            if (rc.right <= rc.left || rc.bottom <= rc.top) continue;
            // Rectangles are relative to the picture and are shifted by the slot's corner: with
            // the slot at 256, 128 a rectangle at 10, 20 lands at 266, 148.
            hr = GsCopyTexture(pageSystem, slot.left + rc.left, slot.top + rc.top,
                               texture_.GetD3DTexture(), &rc);
        }
    }
    if (hr < 0) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    // The filters run on pixels just copied from the unfiltered texture_, in apply order. Without
    // that fresh copy a filter would act on its own earlier result.
    auto* head = modulesByApplyOrder_.GetHead();
    for (auto* n = head->GetNext(); n != head; n = n->GetNext())
        n->GetValue()->Apply(page, 0, &slot, dirty);
    hr = page->UpdateFromSTexture(false);
    if (hr < 0) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    status_ &= ~(OBJST_DIRTY | OBJST_REBUILT);
    dirtyArea_.Clear();
    ++uploadCount_;
}

bool CObject::Draw(CGraphics* g) {
    CImageBuffer* buffer = Buffer();
    if (buffer == nullptr || g == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // From here on the stored state and the frame's motion are combined in local values; state_ is
    // not changed by drawing.
    const INT x = state_.x + tempMotion_.offsetX;
    const INT y = state_.y + tempMotion_.offsetY;
    // Both scales are percentages, so 150 with a motion scale of 50 gives 75. The product is taken
    // in 64 bits because it can exceed an INT before the division.
    const INT scaleX =
        static_cast<INT>((static_cast<std::int64_t>(state_.scaleX) * tempMotion_.scaleX) / 100);
    const INT scaleY =
        static_cast<INT>((static_cast<std::int64_t>(state_.scaleY) * tempMotion_.scaleY) / 100);
    const INT rotation = state_.rotation + tempMotion_.rotation;
    // Added as int and then clamped: 200 plus 100 ends at 255 instead of running past the range.
    const WORD opacity =
        static_cast<WORD>(std::clamp<int>(state_.opacity + tempMotion_.opacity, 0, 255));
    INT origin[2] = {0, 0};
    GetDrawOrigin(origin);
    // left and top serve the plain path, which draws from the corner. The scaled path passes x, y
    // and the origin, since it turns and scales around that point.
    INT left = x - origin[0];
    const INT top = y - origin[1];
    g->SetMipmapEnable(0, true);
    const RECT clip{state_.clipLeft, state_.clipTop, state_.clipRight, state_.clipBottom};
    const RECT* viewport = IsClipEnabled() ? &clip : nullptr;

    // No picture is an error told once per image, yet Draw still returns true and clears the dirty
    // bits below.
    if ((state_.image & 0x80000000u) != 0) {
        if (reportedNoImage_ == 0) Report(SOURCE_POS, REPORT_ERROR, kTextError);
        reportedNoImage_ = 1;
    } else {
        if (GetTexture(nullptr) == nullptr) {
            // A picture still loading is not drawn; said once per image, not every frame.
            if (reportedNotLoaded_ == 0) {
                LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x10, "AdvObject",
                          KQ_CP932("画像がロードされていません。: %s"), name_.c_str());
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
            }
            reportedNotLoaded_ = 1;
            return false;
        }
        if (IsDirty() != 0) {
            // The area was not gathered since the last draw, so there is no telling what changed.
            // The whole picture is marked and uploaded.
            if ((status_ & OBJST_COLLECTED) == 0) {
                const SIZE size{state_.width, state_.height};
                dirtyArea_.SetSize(&size);
                dirtyArea_.AddRect(nullptr);
                CollectDirtyRects();
            }
            UploadImage();
        }
        CVTexture* page = nullptr;
        RECT src{};
        // Looked up after the upload; this time src says where on the page the drawers read from.
        HRESULT hr = buffer->GetSlot(state_.slot, &page, &src);
        if (hr < 0) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
        src.right = src.left + state_.width;
        src.bottom = src.top + state_.height;
        INT topDrawn = top;
        // Trims one pixel from each side: a picture 100 wide at left 50 is read from column 1 up
        // to 99 and drawn at 51. Moving left and the origin together keeps the remaining pixels in
        // place in both the plain and the scaled path.
        if ((state_.flags & OBJ_TRIM_H) != 0 && state_.width < 1023) {
            ++src.left;
            --src.right;
            ++left;
            --origin[0];
        }
        if ((state_.flags & OBJ_TRIM_V) != 0 && state_.height < 1023) {
            ++src.top;
            --src.bottom;
            ++topDrawn;
            --origin[1];
        }
        // The drawers refuse blends 10 to 20, which the setter keeps for saved data: the object
        // stays undrawn, reported once per blend value.
        const bool drawable = state_.blend < BLEND_KIND_COUNT;
        if (!drawable && reportedBlend_ != state_.blend) {
            Report(SOURCE_POS, REPORT_ERROR, "error : blend=%u", static_cast<UINT>(state_.blend));
            reportedBlend_ = state_.blend;
        }
        IDirect3DDevice9* device = g->GetDevice();
        IDirect3DTexture9* texture = page->GetD3DTexture();
        const UINT textureSize = page->GetSize();
        // Without scale or rotation the picture is drawn at whole pixels, and the draw mode
        // selects one of the split drawers. The other path does not look at the mode.
        if (scaleX == 100 && scaleY == 100 && rotation == 0) {
            if (drawable) {
                switch (state_.flags & OBJ_DRAW_MODE_MASK) {
                    case 0x4000:
                        DrawSplitPictureVDevice(device, viewport, left, topDrawn, texture, &src,
                                                textureSize, 0, 0, 1.0f, 1.0f, 0, state_.color,
                                                opacity, state_.blend);
                        break;
                    case 0x8000:
                        DrawSplitPictureHDevice(device, viewport, left, topDrawn, texture, &src,
                                                textureSize, 0, 0, 1.0f, 1.0f, 0, state_.color,
                                                opacity, state_.blend);
                        break;
                    default:
                        DrawSpriteDevice(device, viewport, left, topDrawn, texture, &src,
                                         textureSize, 0, 0, 1.0f, 1.0f, 0, state_.color, opacity,
                                         state_.blend);
                        break;
                }
            }
            // Mosaic areas are handed to the frame even when the blend kept the picture itself
            // from being drawn.
            if (CEsMosaicArea* frame = GetFrameMosaicArea(); frame != nullptr)
                MergeMosaicAreas(frame, &mosaic_, nullptr, left, topDrawn);
        } else {
            // Percent to 16.16 fixed point and then to float: 150 becomes 98304, which is 1.5. The
            // integer division drops the remainder before the float is made.
            const float sx =
                static_cast<float>((static_cast<std::int64_t>(scaleX) * 65536) / 100) * kFixedOne;
            const float sy =
                static_cast<float>((static_cast<std::int64_t>(scaleY) * 65536) / 100) * kFixedOne;
            // Rotation counts tenths of a degree, 3600 to a turn: 900 becomes 16384, a quarter
            // turn in radians after the multiplication.
            const float angle =
                static_cast<float>((static_cast<std::int64_t>(rotation) * 65536) / 3600) *
                kFixedTurn;
            if (drawable)
                DrawSpriteDevice(device, viewport, x, y, texture, &src, textureSize,
                                 static_cast<float>(origin[0]), static_cast<float>(origin[1]), sx,
                                 sy, angle, state_.color, opacity, state_.blend);
            // Takes the same point, origin, scale and angle as the sprite, so that the areas stay
            // over the picture.
            if (CEsMosaicArea* frame = GetFrameMosaicArea(); frame != nullptr)
                MergeMosaicAreasTransformed(frame, &mosaic_, nullptr, x, y,
                                            static_cast<float>(origin[0]),
                                            static_cast<float>(origin[1]), sx, sy, angle);
        }
    }
    // OBJST_REBUILT is not cleared here; that is left to an upload that succeeded.
    status_ &= ~(OBJST_DIRTY | OBJST_COLLECTED | OBJST_CHANGED);
    return true;
}

HRESULT CObject::Restore() {
    // Stays set for the whole restore, so AllocImageSlot asks for the stored position. Each way
    // out, failures included, clears it again.
    status_ |= OBJST_RESTORING;
    SetTaskVisible(task_, IsVisible());
    // Makes LoadImage run even if the image number was handled before.
    status_ |= OBJST_REAPPLY;
    HRESULT hr = LoadImage();
    // Waits for the job, because the modules started below may need the picture and its size.
    if (hr >= 0) hr = CheckImageLoad(true);
    if (hr < 0) {
        status_ &= ~OBJST_RESTORING;
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Modules start in id order, and the first failure ends the restore.
    auto* head = modulesById_.GetHead();
    for (auto* n = head->GetNext(); n != head; n = n->GetNext()) {
        hr = n->GetValue()->Start();
        if (hr < 0) {
            status_ &= ~OBJST_RESTORING;
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }
    status_ |= OBJST_CHANGED;
    UpdateDirtyArea();
    status_ &= ~OBJST_RESTORING;
    return 0;
}

// ---- task steps ----

TaskResult* CObject::TaskMove(TaskResult* out, CTaskInfo* task) {
    CObject* self = nullptr;
    if (CastTaskWork(task, &self) < 0) return SetTaskResult(out, TASK_ERROR);
    // A failed update is passed on as a failed step, unlike a failed draw.
    const HRESULT hr = self->Update(g_FrameTimer.GetFrameTime());
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* CObject::TaskDraw(TaskResult* out, CTaskInfo* task) {
    CObject* self = nullptr;
    // Every way out of the draw step reports done, so a frame that could not be drawn is skipped
    // without an error for the task. The result of Draw is ignored for the same reason.
    if (CastTaskWork(task, &self) < 0) return SetTaskResult(out, TASK_DONE);
    CGraphics* g = self->Graphics();
    if (g == nullptr) return SetTaskResult(out, TASK_DONE);
    HRESULT hr = g->BeginScene();
    if (hr < 0) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_DONE);
    }
    g->ApplyStateBlock();
    g->ResetViewport();
    g->SetDefaultFilter(0);
    self->Draw(g);
    // Reached whatever Draw returns, so each scene that was begun is also ended.
    g->EndScene();
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* CObject::TaskRelease(TaskResult* out, CTaskInfo* task) {
    // The task's slot is the object's own task field, which goes with the object.
    task->ClearSlot();
    CObject* self = nullptr;
    if (CastTaskWork(task, &self) < 0 || self->manager_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    // The links between task and object are cut both ways before RemoveObject, as the object may
    // not outlive that call. self is not used after it.
    self->task_ = nullptr;
    task->SetWork(nullptr);
    if (!self->manager_->RemoveObject(self)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace AdvObject
