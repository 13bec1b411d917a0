/*
 * Implements the modules that a sound object carries and the factories that make and delete them.
 * Load fills in a module's parameters, Start readies it and Update then drives it, with owner as
 * its way to the sound. The fade writes volumes into the owner, while the preset module only keeps
 * a pointer looked up by number.
 */
#include "sound/sound_module.h"

#include <cstdio>
#include <new>

#include "core/report.h"
#include "core/result_codes.h"
#include "data/file_utils.h"
#include "sound/sound_manager.h"

namespace AdvSound {
namespace {

template <class T>
CSndModule* MakeOrDelete(CSndModule* module) {
    if (module != nullptr) {
        delete module;
        return nullptr;
    }
    return new (std::nothrow) T;
}

}  // namespace

bool CSndModule::Update(DWORD) {
    return true;
}

bool CSndModule_Null::Describe(char* buffer, DWORD) {
    if (buffer == nullptr) return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    return true;
}

// ---- fade ----

HRESULT CSndModule_FX_Fade::Load(const BYTE** cursor, DWORD* remaining, WORD* crc) {
    // Save lists the same fields in the same order; a change in one has to be made in the other,
    // or saved fades read back wrong.
    FieldRef fields[] = {{&begin, 4}, {&end, 4}, {&time, 4}, {&fadeFlags, 4}};
    if (!UnpackFields(fields, 4, cursor, remaining, crc))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CSndModule_FX_Fade::Save(BYTE** cursor, DWORD* remaining, WORD* crc) {
    FieldRef fields[] = {{&begin, 4}, {&end, 4}, {&time, 4}, {&fadeFlags, 4}};
    if (!PackFields(fields, 4, cursor, remaining, crc))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Starting again replays the fade from the beginning, and the owner jumps to begin at once, before
// the first update.
HRESULT CSndModule_FX_Fade::Start() {
    if (owner == nullptr) return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    progress = 0;
    flags = 0;
    owner->SetVolume(begin);
    return S_OK;
}

bool CSndModule_FX_Fade::Describe(char* buffer, DWORD size) {
    if (buffer == nullptr) return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    std::snprintf(buffer, size, "Begin=%d, End=%d, Time=%u, Progress=%u", begin, end, time,
                  progress);
    return true;
}

bool CSndModule_FX_Fade::Update(DWORD elapsedMs) {
    if (owner == nullptr) return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    const DWORD p = progress + elapsedMs;
    // A time of 0 never passes this test, so the division below cannot meet a zero divisor.
    if (p < time) {
        progress = p;
        // From 256 to 0 over 1000 ms, reaching 250 ms gives ratio 64000 / 1000 = 64 and volume 256
        // + (64 * -256 >> 8) = 192.
        const DWORD ratio = (p << 8) / time;
        const LONG volume = begin + ((static_cast<LONG>(ratio) * (end - begin)) >> 8);
        owner->SetVolume(volume);
    } else {
        // The ratio stays below 256, so the steps can stop short of end; the exact value is set
        // here.
        owner->SetVolume(end);
        flags |= kModuleFinished;
        if ((fadeFlags & 1) != 0) owner->Stop(false);
    }
    return true;
}

// ---- preset ----

HRESULT CSndModule_Preset::Load(const BYTE** cursor, DWORD* remaining, WORD* crc) {
    FieldRef fields[] = {{&presetNumber, 4}};
    if (!UnpackFields(fields, 1, cursor, remaining, crc))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CSndModule_Preset::Save(BYTE** cursor, DWORD* remaining, WORD* crc) {
    FieldRef fields[] = {{&presetNumber, 4}};
    if (!PackFields(fields, 1, cursor, remaining, crc))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CSndModule_Preset::Start() {
    if (owner == nullptr || owner->GetManager() == nullptr)
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    preset = owner->GetManager()->FindPreset(presetNumber);
    return S_OK;
}

bool CSndModule_Preset::Describe(char* buffer, DWORD size) {
    if (buffer == nullptr) return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    std::snprintf(buffer, size, "Preset=%u(%s)", presetNumber,
                  preset != nullptr ? "exist" : "not found");
    return true;
}

bool CSndModule_Preset::Update(DWORD) {
    if (owner == nullptr || owner->GetManager() == nullptr)
        return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    // Looked up again on every update, so preset follows the manager when a set is added or
    // deleted after Start.
    preset = owner->GetManager()->FindPreset(presetNumber);
    return true;
}

// ---- factories ----

CSndModule* NullModuleFactory(CSndModule* module) {
    return MakeOrDelete<CSndModule_Null>(module);
}

CSndModule* FadeModuleFactory(CSndModule* module) {
    return MakeOrDelete<CSndModule_FX_Fade>(module);
}

void ReleaseModule(CSndModule* module) {
    if (module == nullptr || module->factory == nullptr) return;
    ModuleFactory factory = module->factory;
    // The factory deletes the module, so nothing may touch it after the call below.
    module->factory = nullptr;
    factory(module);
}

}  // namespace AdvSound
