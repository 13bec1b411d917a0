// Sound modules: small behaviours attached to a sound object in numbered slots (the volume fade,
// the do-nothing module and the preset reference), updated every frame, saved with the object.
#pragma once

#include "platform/kernel/win_types.h"

namespace AdvSound {

class CSndObject;
class CSndModule;

// Called with null: a new module of the factory's kind (null when memory runs out). Called with
// a module: deletes it and returns null.
using ModuleFactory = CSndModule* (*)(CSndModule* module);

constexpr DWORD kModuleFinished = 0x10;
constexpr DWORD kModuleKindNull = 0;
constexpr DWORD kModuleKindPreset = 1;
constexpr DWORD kModuleKindFade = 100;

class CSndModule {
public:
    CSndModule() = default;
    CSndModule(const CSndModule&) = delete;
    CSndModule& operator=(const CSndModule&) = delete;
    virtual ~CSndModule() = default;

    // Bytes reserved for the module's own parameters in a saved state.
    virtual DWORD SaveSize() = 0;
    virtual HRESULT Load(const BYTE** cursor, DWORD* remaining, WORD* crc) = 0;
    virtual HRESULT Save(BYTE** cursor, DWORD* remaining, WORD* crc) = 0;
    virtual HRESULT Start() = 0;
    virtual bool Describe(char* buffer, DWORD size) = 0;
    virtual BYTE Kind() = 0;
    virtual const char* Name() = 0;
    // Bit 0: an object carrying this module is not written into a saved state.
    virtual DWORD Flags() = 0;
    virtual bool IsBusy() = 0;
    virtual bool Update(DWORD elapsedMs);

    // The 'Modl' chunk: slot, order and the parameters, with its CRC.
    HRESULT SaveState(BYTE** cursor, DWORD* remaining);
    HRESULT LoadState(const BYTE** cursor, DWORD* remaining);

    DWORD flags = 0;
    DWORD slot = 0;
    DWORD order = 0;
    ModuleFactory factory = nullptr;
    CSndObject* owner = nullptr;
};

class CSndModule_Null : public CSndModule {
public:
    DWORD SaveSize() override { return 0; }
    HRESULT Load(const BYTE**, DWORD*, WORD*) override { return S_OK; }
    HRESULT Save(BYTE**, DWORD*, WORD*) override { return S_OK; }
    HRESULT Start() override { return S_OK; }
    bool Describe(char* buffer, DWORD size) override;
    BYTE Kind() override { return kModuleKindNull; }
    const char* Name() override { return "null"; }
    DWORD Flags() override { return 0; }
    bool IsBusy() override { return false; }
    bool Update(DWORD) override { return true; }
};

// Moves the owner's volume from begin to end over time milliseconds; fade flag bit 0 stops the
// owner at the end.
class CSndModule_FX_Fade : public CSndModule {
public:
    // Reserves 12 bytes although it writes 16; the state writer's per-module reserve covers the
    // difference.
    DWORD SaveSize() override { return 12; }
    HRESULT Load(const BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT Save(BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT Start() override;
    bool Describe(char* buffer, DWORD size) override;
    BYTE Kind() override { return kModuleKindFade; }
    const char* Name() override { return "FX_Fade"; }
    DWORD Flags() override { return fadeFlags & 1; }
    bool IsBusy() override { return progress < time; }
    bool Update(DWORD elapsedMs) override;

    LONG begin = 0;
    LONG end = 0;
    DWORD time = 0;
    DWORD fadeFlags = 0;
    DWORD progress = 0;
};

class CPresetModuleSet;

// Refers to a preset module set of the owner's manager by number. No factory is registered for
// its kind, so a saved one cannot be restored.
class CSndModule_Preset : public CSndModule {
public:
    DWORD SaveSize() override { return 4; }
    HRESULT Load(const BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT Save(BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT Start() override;
    bool Describe(char* buffer, DWORD size) override;
    BYTE Kind() override { return kModuleKindPreset; }
    const char* Name() override { return "PresetModule"; }
    DWORD Flags() override { return 0; }
    bool IsBusy() override { return false; }
    bool Update(DWORD elapsedMs) override;

    DWORD presetNumber = 0;
    CPresetModuleSet* preset = nullptr;
};

CSndModule* NullModuleFactory(CSndModule* module);
CSndModule* FadeModuleFactory(CSndModule* module);
// Deletes the module through the factory that made it; one without factory is left alone.
void ReleaseModule(CSndModule* module);

}  // namespace AdvSound
