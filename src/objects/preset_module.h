// The preset module (type 1): applies the modules of a preset module set that the manager keeps
// by id to the owner's picture. The null module (type 0): no parameters, does nothing.
#pragma once

#include "objects/module.h"

namespace AdvObject {

class CPresetModuleSet;

// The preset set stays with the manager; this module neither copies nor deletes it, so several
// owners can refer to the same one.
class CModule_Preset final : public CModule {
public:
    static CModule* Creator(CModule* existing);

    // Must equal the bytes that SaveParams writes and LoadParams reads, here the one DWORD id.
    DWORD GetParamSize() override { return 4; }
    HRESULT LoadParams(const BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT SaveParams(BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT Start() override;
    bool Describe(char* buffer, DWORD size) override;
    // CObject::WriteModules stores this number and ReadModules creates the module from it, so
    // changing it breaks existing saves.
    BYTE GetType() override { return 1; }
    const char* GetName() override { return "PresetModule"; }
    DWORD GetFlags() override;
    DWORD GetDirtyRect(RECT* out) override;
    bool SetParams(const void* params, DWORD size) override;
    bool GetParams(void* params, DWORD size) override;
    bool Apply(CVTexture* page, DWORD zero, const RECT* slot, const DirtyInfo* dirty) override;
    bool Update(DWORD elapsedMs) override;
    bool IsWaiting() override { return false; }
    bool Finish() override { return true; }

    DWORD presetId = 0;

private:
    CPresetModuleSet* Lookup();
    // A cache that is not owned and not saved; null means not looked up yet or not found.
    CPresetModuleSet* preset_ = nullptr;
};

// Has no state of its own and overrides neither Apply nor Update, so the base class versions run.
class CModule_Null final : public CModule {
public:
    static CModule* Creator(CModule* existing);

    // With no parameters, loading and saving leave cursor and CRC untouched.
    DWORD GetParamSize() override { return 0; }
    HRESULT LoadParams(const BYTE**, DWORD*, WORD*) override { return 0; }
    HRESULT SaveParams(BYTE**, DWORD*, WORD*) override { return 0; }
    HRESULT Start() override { return 0; }
    bool Describe(char*, DWORD) override { return true; }
    BYTE GetType() override { return 0; }
    const char* GetName() override { return "null"; }
    // Because MODULE_NO_DIRTY is not set, a null module inside a preset clears that flag for the
    // whole CModule_Preset.
    DWORD GetFlags() override { return 0; }
    DWORD GetDirtyRect(RECT*) override { return MODULE_DIRTY_NONE; }
    bool SetParams(const void*, DWORD) override { return true; }
    bool GetParams(void*, DWORD) override { return true; }
    bool IsWaiting() override { return false; }
    bool Finish() override { return true; }
};

}  // namespace AdvObject
