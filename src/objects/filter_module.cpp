/*
 * Packs the settings records of three filter modules into saved bytes and back, and paints an
 * object's slot for the colour one. LoadParams reads the saved bytes and hands them to Decode,
 * while SaveParams lets Encode build them before writing; SetParams and GetParams exchange the
 * in-memory record instead. All four work on the one params member, which Describe prints and from
 * which the colour filter's Apply takes its fill colour. The Encode and Decode written out for
 * each record must stand before the explicit instantiations that use them.
 */
#include "objects/filter_module.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "compositing/blend_helpers.h"
#include "core/report.h"
#include "graphics/gs_copy.h"
#include "graphics/texture.h"

namespace AdvObject {

namespace {

void PutU16(BYTE* out, WORD v) {
    out[0] = static_cast<BYTE>(v);
    out[1] = static_cast<BYTE>(v >> 8);
}
// The lowest byte goes first, whatever the byte order of the machine: 0x00336699 is stored as 99
// 66 33 00.
void PutU32(BYTE* out, DWORD v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(v >> (8 * i));
}
}  // namespace

// The saved form has no padding: opacity in bytes 0 and 1, blend in byte 2. A change of layout
// must be made in Encode, Decode and the length argument together, because that length sizes the
// byte arrays in LoadParams and SaveParams.
template <>
void CModule_FilterBase<NegativeFilterParams, 3>::Encode(const NegativeFilterParams& p, BYTE* out) {
    PutU16(out, p.opacity);
    out[2] = p.blend;
}
template <>
void CModule_FilterBase<NegativeFilterParams, 3>::Decode(const BYTE* in, NegativeFilterParams* p) {
    p->opacity = ReadLE16(in);
    p->blend = in[2];
}
template <>
void CModule_FilterBase<BrightnessFilterParams, 5>::Encode(const BrightnessFilterParams& p,
                                                           BYTE* out) {
    PutU16(out, p.opacity);
    out[2] = p.blend;
    // The sign survives the cast: -5 becomes 0xFFFB, is stored as FB FF, and the int16_t cast in
    // Decode makes it -5 again.
    PutU16(out + 3, static_cast<WORD>(p.brightness));
}
template <>
void CModule_FilterBase<BrightnessFilterParams, 5>::Decode(const BYTE* in,
                                                           BrightnessFilterParams* p) {
    p->opacity = ReadLE16(in);
    p->blend = in[2];
    p->brightness = static_cast<int16_t>(ReadLE16(in + 3));
}
template <>
void CModule_FilterBase<ColorFilterParams, 7>::Encode(const ColorFilterParams& p, BYTE* out) {
    PutU16(out, p.opacity);
    out[2] = p.blend;
    PutU32(out + 3, p.color);
}
template <>
void CModule_FilterBase<ColorFilterParams, 7>::Decode(const BYTE* in, ColorFilterParams* p) {
    p->opacity = ReadLE16(in);
    p->blend = in[2];
    p->color = ReadLE32(in + 3);
}

template <typename Params, DWORD kSavedSize>
HRESULT CModule_FilterBase<Params, kSavedSize>::LoadParams(const BYTE** cursor, DWORD* remaining,
                                                           WORD* crc) {
    BYTE bytes[kSavedSize];
    if (!ReadModuleBytes(cursor, remaining, bytes, kSavedSize, crc)) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Decoding waits until the whole block has been read, so a failed load leaves params as they
    // were.
    Decode(bytes, &params);
    return 0;
}

template <typename Params, DWORD kSavedSize>
HRESULT CModule_FilterBase<Params, kSavedSize>::SaveParams(BYTE** cursor, DWORD* remaining,
                                                           WORD* crc) {
    BYTE bytes[kSavedSize];
    Encode(params, bytes);
    if (!WriteModuleBytes(cursor, remaining, bytes, kSavedSize, crc)) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

// The size is compared with the record in memory, padding included, not with the saved length:
// with usual alignment 4, 6 and 8 bytes against 3, 5 and 7. On a mismatch params keep their old
// values.
template <typename Params, DWORD kSavedSize>
bool CModule_FilterBase<Params, kSavedSize>::SetParams(const void* p, DWORD size) {
    if (p == nullptr || size != sizeof(Params)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    params = *static_cast<const Params*>(p);
    return true;
}

template <typename Params, DWORD kSavedSize>
bool CModule_FilterBase<Params, kSavedSize>::GetParams(void* p, DWORD size) {
    if (p == nullptr || size != sizeof(Params)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    *static_cast<Params*>(p) = params;
    return true;
}

// The template bodies live in a .cpp, so each record type has to be instantiated here for other
// files to link against it.
template class CModule_FilterBase<NegativeFilterParams, 3>;
template class CModule_FilterBase<BrightnessFilterParams, 5>;
template class CModule_FilterBase<ColorFilterParams, 7>;

// One function both makes and destroys: null asks for a new module, a module passed in is deleted.
// Null comes back after a deletion and also when memory runs out.
CModule* CModule_Filter_Negative::Creator(CModule* existing) {
    if (existing != nullptr) {
        delete existing;
        return nullptr;
    }
    return new (std::nothrow) CModule_Filter_Negative;
}

CModule* CModule_Filter_Color::Creator(CModule* existing) {
    if (existing != nullptr) {
        delete existing;
        return nullptr;
    }
    return new (std::nothrow) CModule_Filter_Color;
}

bool CModule_Filter_Negative::Describe(char* buffer, DWORD size) {
    if (buffer == nullptr) return false;
    // snprintf cuts the text to size, and a shortened text still counts as success.
    std::snprintf(buffer, size, "Opacity=%u, Blend=%s", static_cast<unsigned>(params.opacity),
                  compositing::GetBlendModeName(params.blend));
    return true;
}

bool CModule_Filter_Brightness::Describe(char* buffer, DWORD size) {
    if (buffer == nullptr) return false;
    std::snprintf(buffer, size, "Opacity=%u, Blend=%s, Brightness=%d",
                  static_cast<unsigned>(params.opacity),
                  compositing::GetBlendModeName(params.blend), static_cast<int>(params.brightness));
    return true;
}

bool CModule_Filter_Color::Describe(char* buffer, DWORD size) {
    if (buffer == nullptr) return false;
    // Red is the lowest byte: 0x00336699 prints as R=153, G=102, B=51.
    std::snprintf(buffer, size, "Opacity=%u, Blend=%s, R=%u, G=%u, B=%u",
                  static_cast<unsigned>(params.opacity),
                  compositing::GetBlendModeName(params.blend),
                  static_cast<unsigned>(params.color & 0xFF),
                  static_cast<unsigned>((params.color >> 8) & 0xFF),
                  static_cast<unsigned>((params.color >> 16) & 0xFF));
    return true;
}

// Fills the texture paired with the page, not the page itself. Of the settings only the colour
// takes part; opacity and blend have no effect on the fill.
bool CModule_Filter_Color::Apply(CVTexture* page, DWORD, const RECT* slot, const DirtyInfo*) {
    CSTexture* system = page != nullptr ? page->GetPair() : nullptr;
    if (system == nullptr || slot == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    const LONG size = static_cast<LONG>(system->GetSize());
    // The slot is cut to the square texture: at size 256, a slot from -10 to 300 becomes 0 to 256.
    RECT clipped = {std::max<LONG>(slot->left, 0), std::max<LONG>(slot->top, 0),
                    std::min<LONG>(slot->right, size), std::min<LONG>(slot->bottom, size)};
    // A slot wholly outside the texture leaves nothing to paint, which is no error.
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) return true;
    return GsFillTexture(system, params.color, 255, &clipped) >= 0;
}

}  // namespace AdvObject
