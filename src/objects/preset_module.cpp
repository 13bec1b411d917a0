/*
 * Lets an object borrow the modules of a shared preset: the module stores just an id and asks the
 * owner's manager for the preset set behind it. Start, Apply and Update each refresh the cached
 * pointer, while the flags, dirty area and description are answered from that cache. A preset that
 * cannot be found is a normal state, in which nothing is drawn and no error is returned.
 */
#include "objects/preset_module.h"

#include <cstdio>
#include <new>

#include "core/report.h"
#include "core/result_codes.h"
#include "objects/object.h"
#include "objects/object_manager.h"

namespace AdvObject {

// Serves as both factory and destructor: null asks for a new module, anything else is deleted and
// null comes back. A null result for a null argument therefore means that memory ran out.
CModule* CModule_Preset::Creator(CModule* existing) {
    if (existing != nullptr) {
        delete existing;
        return nullptr;
    }
    return new (std::nothrow) CModule_Preset;
}

CModule* CModule_Null::Creator(CModule* existing) {
    if (existing != nullptr) {
        delete existing;
        return nullptr;
    }
    return new (std::nothrow) CModule_Null;
}

// Looking up by id each time lets Apply and Update notice a preset that was removed or replaced,
// for instance when ReadState rebuilds them all.
CPresetModuleSet* CModule_Preset::Lookup() {
    CManager* manager = owner != nullptr ? owner->GetManager() : nullptr;
    return manager != nullptr ? manager->FindPreset(presetId) : nullptr;
}

// Loads the id alone. The preset itself is resolved later, so it need not exist yet.
HRESULT CModule_Preset::LoadParams(const BYTE** cursor, DWORD* remaining, WORD* crc) {
    if (!ReadModuleU32(cursor, remaining, &presetId, crc)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    return 0;
}

HRESULT CModule_Preset::SaveParams(BYTE** cursor, DWORD* remaining, WORD* crc) {
    if (!WriteModuleU32(cursor, remaining, presetId, crc)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    return 0;
}

HRESULT CModule_Preset::Start() {
    if (owner == nullptr || owner->GetManager() == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    // The result may be null without failing the start; a later Update or Apply can still find the
    // preset.
    preset_ = owner->GetManager()->FindPreset(presetId);
    owner->MarkDirty(nullptr);
    return 0;
}

bool CModule_Preset::Describe(char* buffer, DWORD size) {
    if (buffer == nullptr) return false;
    std::snprintf(buffer, size, "Preset=%u(%s)", static_cast<unsigned>(presetId),
                  preset_ != nullptr ? "exist" : "not found");
    return true;
}

// Combines the flags of the preset's modules: MODULE_NO_DIRTY needs all of them, MODULE_COUNTED
// needs one. A first module with just MODULE_NO_DIRTY and a second with just MODULE_COUNTED give
// MODULE_COUNTED. An empty set gives MODULE_NO_DIRTY, like an absent preset.
DWORD CModule_Preset::GetFlags() {
    if (preset_ == nullptr) return MODULE_NO_DIRTY;
    bool allNoDirty = true;
    bool anyCounted = false;
    auto& list = preset_->ModulesById();
    auto* head = list.GetHead();
    for (auto* n = head->GetNext(); n != head; n = n->GetNext()) {
        const DWORD flags = n->GetValue()->GetFlags();
        if ((flags & MODULE_NO_DIRTY) == 0) allNoDirty = false;
        if ((flags & MODULE_COUNTED) != 0) anyCounted = true;
    }
    return (allNoDirty ? MODULE_NO_DIRTY : 0) | (anyCounted ? MODULE_COUNTED : 0);
}

// The rectangle is never filled in, since the answer is either the whole picture or nothing.
DWORD CModule_Preset::GetDirtyRect(RECT*) {
    return preset_ != nullptr ? MODULE_DIRTY_WHOLE : MODULE_DIRTY_NONE;
}

bool CModule_Preset::SetParams(const void* params, DWORD size) {
    if (params == nullptr || size != 4) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // The cached preset_ still belongs to the old id until the next Start, Apply or Update.
    presetId = *static_cast<const DWORD*>(params);
    return true;
}

bool CModule_Preset::GetParams(void* params, DWORD size) {
    if (params == nullptr || size != 4) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    *static_cast<DWORD*>(params) = presetId;
    return true;
}

bool CModule_Preset::Apply(CVTexture* page, DWORD zero, const RECT* slot, const DirtyInfo* dirty) {
    if (owner == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    preset_ = Lookup();
    if (preset_ != nullptr) preset_->ApplyPreset(page, zero, slot, dirty);
    return true;
}

bool CModule_Preset::Update(DWORD) {
    if (owner == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Remembered before the lookup overwrites it: a preset that has just vanished must mark the
    // owner dirty once so its effect is removed. On the next Update had is false and the owner is
    // left alone.
    const bool had = preset_ != nullptr;
    preset_ = Lookup();
    const bool dirty = preset_ != nullptr ? preset_->IsPresetDirty() : had;
    if (dirty) owner->MarkDirty(nullptr);
    return true;
}

}  // namespace AdvObject
