// Colour-filter modules: settings for the look of an object's picture. The colour filter paints
// the object's image-buffer slot with one colour (a plain colour plane); the negative and
// brightness filters keep, save and describe their settings but leave the picture as it is.
#pragma once

#include <cstdint>

#include "objects/module.h"

namespace AdvObject {

struct NegativeFilterParams {
    WORD opacity;
    BYTE blend;
};
struct BrightnessFilterParams {
    WORD opacity;
    BYTE blend;
    int16_t brightness;
};
struct ColorFilterParams {
    WORD opacity;
    BYTE blend;
    DWORD color;  // 0x00BBGGRR
};

// The operations the three filters share; Params is the module's parameter record and
// kSavedSize the length of its saved form.
template <typename Params, DWORD kSavedSize>
class CModule_FilterBase : public CModule {
public:
    DWORD GetParamSize() override { return kSavedSize; }
    HRESULT LoadParams(const BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT SaveParams(BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT Start() override { return 0; }
    DWORD GetFlags() override { return MODULE_NO_DIRTY; }
    DWORD GetDirtyRect(RECT*) override { return MODULE_DIRTY_WHOLE; }
    bool SetParams(const void* params, DWORD size) override;
    bool GetParams(void* params, DWORD size) override;
    bool Update(DWORD) override { return true; }

    Params params{};

protected:
    static void Encode(const Params& p, BYTE* out);
    static void Decode(const BYTE* in, Params* p);
};

class CModule_Filter_Negative final : public CModule_FilterBase<NegativeFilterParams, 3> {
public:
    static CModule* Creator(CModule* existing);
    bool Describe(char* buffer, DWORD size) override;
    BYTE GetType() override { return 100; }
    const char* GetName() override { return "Filter-Negative"; }
};

class CModule_Filter_Brightness final : public CModule_FilterBase<BrightnessFilterParams, 5> {
public:
    bool Describe(char* buffer, DWORD size) override;
    BYTE GetType() override { return 101; }
    const char* GetName() override { return "Filter-Brightness"; }
};

class CModule_Filter_Color final : public CModule_FilterBase<ColorFilterParams, 7> {
public:
    static CModule* Creator(CModule* existing);
    bool Describe(char* buffer, DWORD size) override;
    BYTE GetType() override { return 102; }
    const char* GetName() override { return "Filter-Color"; }
    bool Apply(CVTexture* page, DWORD zero, const RECT* slot, const DirtyInfo* dirty) override;
};

}  // namespace AdvObject
