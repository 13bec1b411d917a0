/*
 * Binds pixel routines to blend modes and pixel sizes at compile time, so that choosing a routine
 * at run time takes two array lookups and one indirect call. Templates are instantiated per mode
 * and pixel layout into rows of five function pointers, and the public tables hold pointers to
 * those rows, so several modes can share one row. The Normal rows of the layer and affine groups
 * go through small wrappers that decide per call between a copy and a blend. All of it is constant
 * data with no state and no set-up call. The header must stay included here: the tables are const,
 * and without its extern declarations they would have internal linkage and other units could not
 * link to them.
 */
#include "compositing/blend_tables.h"

#include "compositing/affine_blend.h"
#include "compositing/alpha_map_blend.h"
#include "compositing/blend_helpers.h"
#include "compositing/colour_blend.h"
#include "compositing/layer_blend.h"

namespace compositing {

namespace {

// ---- Normal entries with their copy fast paths ----

template <LayerEntry Member>
void LayerNormalEntry(const LayerBlendParams* p) {
    // With no per-pixel alpha and full opacity, Normal takes nothing from the backdrop's colour,
    // so the blend reduces to a copy. Both conditions are needed: an alpha plane can vary the
    // weight from pixel to pixel, and opacity 255 still leaves a share for the backdrop. The test
    // runs once per call, not per pixel, and p must not be null.
    if (!p->srcAlpha && p->opacity == kOpaque) {
        CopyLayerRect(p);
    } else {
        Member(p);
    }
}

// Affine counterpart of the layer wrapper. The copy routine is a template argument here because
// the affine copies are separate functions per pixel size, while CopyLayerRect serves several
// sizes. Member and Copy must therefore suit the same row slot, or an opaque draw would walk
// pixels of a different size than a translucent one.
template <AffineEntry Member, AffineEntry Copy>
void AffineNormalEntry(const AffineBlendParams* p, const RECT* rect, std::int64_t startX,
                       std::int64_t startY, const AffineSteps* steps) {
    if (!p->srcAlpha && p->opacity == kOpaque) {
        // Rectangle, start position and steps are passed on unchanged, so the copy and the blend
        // cover the same area from the same source position.
        Copy(p, rect, startX, startY, steps);
    } else {
        Member(p, rect, startX, startY, steps);
    }
}

// Fills slots that have no blend with a callable function instead of a null pointer, so a caller
// can call through these rows for 0 or 1 byte per pixel without testing the entry first.
constexpr LayerEntry kLayerNop = BlendNop<const LayerBlendParams*>;
constexpr ColourEntry kColourNop = BlendNop<const ColourBlendParams*>;
constexpr AffineEntry kAffineNop =
    BlendNop<const AffineBlendParams*, const RECT*, std::int64_t, std::int64_t, const AffineSteps*>;

// ---- Layer rows ----

template <BlendMode M, BlendMode M16 = M>
constexpr BlendRow<LayerEntry> kLayerRow = {{kLayerNop, kLayerNop, LayerBlend<M16, Masked16>,
                                             LayerBlend<M, Bytes24>, LayerBlend<M, Bytes24>}};

// The 3 and 4 byte slots hold the same Bytes24 instantiation, so the layout tag cannot tell the
// pixel size apart. The size has to come from the parameter block, and p->bpp must agree with the
// index used to pick the entry.
constexpr BlendRow<LayerEntry> kLayerNormal = {
    {kLayerNop, kLayerNop, LayerNormalEntry<LayerBlend<kBlendNormal, Masked16>>,
     LayerNormalEntry<LayerBlend<kBlendNormal, Bytes24>>,
     LayerNormalEntry<LayerBlend<kBlendNormal, Bytes24>>}};
// Unlike the plain row, 3 and 4 bytes get separate instantiations, Bytes24 and Bytes32. The 2 byte
// slot is the same function as in the plain row, and the opaque shortcut still comes first, so an
// opaque layer without alpha reaches CopyLayerRect from either row.
constexpr BlendRow<LayerEntry> kLayerNormalMmx = {
    {kLayerNop, kLayerNop, LayerNormalEntry<LayerBlend<kBlendNormal, Masked16>>,
     LayerNormalEntry<LayerBlendMmx<kBlendNormal, Bytes24>>,
     LayerNormalEntry<LayerBlendMmx<kBlendNormal, Bytes32>>}};
// There is no separate mode parameter for 2 bytes as in kLayerRow; a mode that needs a substitute
// there, as VividLight does, cannot be expressed with this row.
template <BlendMode M>
constexpr BlendRow<LayerEntry> kLayerMmx = {{kLayerNop, kLayerNop, LayerBlend<M, Masked16>,
                                             LayerBlendMmx<M, Bytes24>, LayerBlendMmx<M, Bytes32>}};
// Copy goes straight to CopyLayerRect without looking at srcAlpha or opacity, so at opacity 128 it
// still copies where Normal would blend. It also has a real entry for 1 byte per pixel, which the
// blend rows leave as a no-op.
constexpr BlendRow<LayerEntry> kLayerCopy = {
    {kLayerNop, CopyLayerRect, CopyLayerRect, CopyLayerRect, CopyLayerRect}};

// ---- Colour rows ----

template <BlendMode M, BlendMode M16 = M>
constexpr BlendRow<ColourEntry> kColourRow = {{kColourNop, kColourNop, ColourBlend<M16, Masked16>,
                                               ColourBlend<M, Bytes24>, ColourBlend<M, Bytes24>}};

// ---- Affine rows ----

template <BlendMode M, BlendMode M16 = M>
constexpr BlendRow<AffineEntry> kAffineRow = {
    {kAffineNop, kAffineNop, AffineBlendLoop<M16, Masked16>, AffineBlendLoop<M, Bytes24>,
     AffineBlendLoop<M, Bytes24>}};
// Each copy walk is paired with the blend of its slot: the 16-bit walk with Masked16, and the 24
// walk with Bytes24 for both 3 and 4 bytes.
constexpr BlendRow<AffineEntry> kAffineNormal = {
    {kAffineNop, kAffineNop,
     AffineNormalEntry<AffineBlendLoop<kBlendNormal, Masked16>, AffineCopyWalk16>,
     AffineNormalEntry<AffineBlendLoop<kBlendNormal, Bytes24>, AffineCopyWalk24>,
     AffineNormalEntry<AffineBlendLoop<kBlendNormal, Bytes24>, AffineCopyWalk24>}};
// The affine group has no separate MMX loop template: the same AffineBlendLoop is instantiated
// with packed layout tags, which select the variant. The copy walks are those of the plain row, so
// opaque draws without alpha run the same code in both.
constexpr BlendRow<AffineEntry> kAffineNormalMmx = {
    {kAffineNop, kAffineNop,
     AffineNormalEntry<AffineBlendLoop<kBlendNormal, Masked16>, AffineCopyWalk16>,
     AffineNormalEntry<AffineBlendLoop<kBlendNormal, PackedBytes24>, AffineCopyWalk24>,
     AffineNormalEntry<AffineBlendLoop<kBlendNormal, PackedBytes32>, AffineCopyWalk24>}};
template <BlendMode M>
constexpr BlendRow<AffineEntry> kAffineMmx = {{kAffineNop, kAffineNop, AffineBlendLoop<M, Masked16>,
                                               AffineBlendLoop<M, PackedBytes24>,
                                               AffineBlendLoop<M, PackedBytes32>}};
// The 8-bit walk is reachable through this row alone; Normal at 1 byte per pixel is a no-op even
// when opaque.
constexpr BlendRow<AffineEntry> kAffineCopy = {
    {kAffineNop, AffineCopyWalk8, AffineCopyWalk16, AffineCopyWalk24, AffineCopyWalk24}};

// ---- Alpha-mapped rows ----

template <BlendMode M>
constexpr BlendRow<AlphaMapEntry> kAlphaMapRow = {{nullptr, nullptr, AlphaMapBlend<M, Masked16>,
                                                   AlphaMapBlend<M, Bytes24>,
                                                   AlphaMapBlend<M, Bytes24>}};

}  // namespace

// Slots 10, 12..15 and 20 (modes without operations of their own) composite as Normal through
// the plain Normal row; VividLight at 2 bytes per pixel runs Lighten's member.
const BlendRow<LayerEntry>* const LayerBlendTable[kBlendSlotCount] = {
    &kLayerNormal,                                // 0 Normal
    &kLayerRow<kBlendAdd>,                        // 1 Add
    &kLayerRow<kBlendMultiply>,                   // 2 Multiply
    &kLayerRow<kBlendScreen>,                     // 3 Screen
    &kLayerRow<kBlendSignedAdd>,                  // 4 SignedAdd
    &kLayerCopy,                                  // 5 Copy
    &kLayerRow<kBlendDissolve>,                   // 6 dissolve
    &kLayerRow<kBlendSubtract>,                   // 7 Subtract
    &kLayerRow<kBlendOverlay>,                    // 8 Overlay
    &kLayerRow<kBlendHardLight>,                  // 9 HardLight
    &kLayerNormal,                                // 10 SoftLight
    &kLayerRow<kBlendVividLight, kBlendLighten>,  // 11 VividLight
    &kLayerNormal,                                // 12 LinearLight
    &kLayerNormal,                                // 13 PinLight
    &kLayerNormal,                                // 14 ColorDodge
    &kLayerNormal,                                // 15 ColorBurn
    &kLayerRow<kBlendDarken>,                     // 16 Darken
    &kLayerRow<kBlendLighten>,                    // 17 Lighten
    &kLayerRow<kBlendDifference>,                 // 18 Difference
    &kLayerRow<kBlendExclusion>,                  // 19 Exclusion
    &kLayerNormal,                                // 20
};

// Differs from the plain table in slots 0, 1 and 4 alone, and there just for 3 and 4 bytes. For
// example, slot 1 with 4 bytes gives LayerBlendMmx<kBlendAdd, Bytes32>, while slot 1 with 2 bytes
// gives the plain LayerBlend<kBlendAdd, Masked16>. Slots that fall back to Normal use the plain
// row, not the MMX one. Nothing here tests the processor, so the choice between the two tables
// lies with the caller.
const BlendRow<LayerEntry>* const LayerBlendTableMmx[kBlendSlotCount] = {
    &kLayerNormalMmx,                             // 0
    &kLayerMmx<kBlendAdd>,                        // 1
    &kLayerRow<kBlendMultiply>,                   // 2 (as plain)
    &kLayerRow<kBlendScreen>,                     // 3 (as plain)
    &kLayerMmx<kBlendSignedAdd>,                  // 4
    &kLayerCopy,                                  // 5 (as plain)
    &kLayerRow<kBlendDissolve>,                   // 6 (as plain)
    &kLayerRow<kBlendSubtract>,                   // 7 (as plain)
    &kLayerRow<kBlendOverlay>,                    // 8 (as plain)
    &kLayerRow<kBlendHardLight>,                  // 9 (as plain)
    &kLayerNormal,                                // 10 (as plain)
    &kLayerRow<kBlendVividLight, kBlendLighten>,  // 11 (as plain)
    &kLayerNormal,                                // 12 (as plain)
    &kLayerNormal,                                // 13 (as plain)
    &kLayerNormal,                                // 14 (as plain)
    &kLayerNormal,                                // 15 (as plain)
    &kLayerRow<kBlendDarken>,                     // 16 (as plain)
    &kLayerRow<kBlendLighten>,                    // 17 (as plain)
    &kLayerRow<kBlendDifference>,                 // 18 (as plain)
    &kLayerRow<kBlendExclusion>,                  // 19 (as plain)
    &kLayerNormal,                                // 20 (as plain)
};

// Normal has no wrapper in this group, so even an opaque colour goes through ColourBlend. Slot 5
// shares the Normal row, which makes Copy a no-op at 1 byte per pixel here, unlike in the layer
// and affine tables.
const BlendRow<ColourEntry>* const ColourBlendTable[kBlendSlotCount] = {
    &kColourRow<kBlendNormal>,                     // 0 Normal
    &kColourRow<kBlendAdd>,                        // 1 Add
    &kColourRow<kBlendMultiply>,                   // 2 Multiply
    &kColourRow<kBlendScreen>,                     // 3 Screen
    &kColourRow<kBlendSignedAdd>,                  // 4 SignedAdd
    &kColourRow<kBlendNormal>,                     // 5 Copy: no copy path here
    &kColourRow<kBlendDissolve>,                   // 6 dissolve
    &kColourRow<kBlendSubtract>,                   // 7 Subtract
    &kColourRow<kBlendOverlay>,                    // 8 Overlay
    &kColourRow<kBlendHardLight>,                  // 9 HardLight
    &kColourRow<kBlendNormal>,                     // 10 SoftLight
    &kColourRow<kBlendVividLight, kBlendLighten>,  // 11 VividLight
    &kColourRow<kBlendNormal>,                     // 12 LinearLight
    &kColourRow<kBlendNormal>,                     // 13 PinLight
    &kColourRow<kBlendNormal>,                     // 14 ColorDodge
    &kColourRow<kBlendNormal>,                     // 15 ColorBurn
    &kColourRow<kBlendDarken>,                     // 16 Darken
    &kColourRow<kBlendLighten>,                    // 17 Lighten
    &kColourRow<kBlendDifference>,                 // 18 Difference
    &kColourRow<kBlendExclusion>,                  // 19 Exclusion
    &kColourRow<kBlendNormal>,                     // 20
};

// Must keep the slot order of the BlendMode values, since the position is the sole link between a
// mode and its row. Slot 11 with 2 bytes gives AffineBlendLoop<kBlendLighten, Masked16>, and with
// 3 bytes the VividLight loop.
const BlendRow<AffineEntry>* const AffineBlendTable[kBlendSlotCount] = {
    &kAffineNormal,                                // 0 Normal
    &kAffineRow<kBlendAdd>,                        // 1 Add
    &kAffineRow<kBlendMultiply>,                   // 2 Multiply
    &kAffineRow<kBlendScreen>,                     // 3 Screen
    &kAffineRow<kBlendSignedAdd>,                  // 4 SignedAdd
    &kAffineCopy,                                  // 5 Copy
    &kAffineRow<kBlendDissolve>,                   // 6 dissolve
    &kAffineRow<kBlendSubtract>,                   // 7 Subtract
    &kAffineRow<kBlendOverlay>,                    // 8 Overlay
    &kAffineRow<kBlendHardLight>,                  // 9 HardLight
    &kAffineNormal,                                // 10 SoftLight
    &kAffineRow<kBlendVividLight, kBlendLighten>,  // 11 VividLight
    &kAffineNormal,                                // 12 LinearLight
    &kAffineNormal,                                // 13 PinLight
    &kAffineNormal,                                // 14 ColorDodge
    &kAffineNormal,                                // 15 ColorBurn
    &kAffineRow<kBlendDarken>,                     // 16 Darken
    &kAffineRow<kBlendLighten>,                    // 17 Lighten
    &kAffineRow<kBlendDifference>,                 // 18 Difference
    &kAffineRow<kBlendExclusion>,                  // 19 Exclusion
    &kAffineNormal,                                // 20
};

// Slots 0, 1 and 4 hold the packed rows; the others point to the very rows of the plain table, so
// a change to one of those rows affects both tables.
const BlendRow<AffineEntry>* const AffineBlendTableMmx[kBlendSlotCount] = {
    &kAffineNormalMmx,                             // 0
    &kAffineMmx<kBlendAdd>,                        // 1
    &kAffineRow<kBlendMultiply>,                   // 2 (as plain)
    &kAffineRow<kBlendScreen>,                     // 3 (as plain)
    &kAffineMmx<kBlendSignedAdd>,                  // 4
    &kAffineCopy,                                  // 5 (as plain)
    &kAffineRow<kBlendDissolve>,                   // 6 (as plain)
    &kAffineRow<kBlendSubtract>,                   // 7 (as plain)
    &kAffineRow<kBlendOverlay>,                    // 8 (as plain)
    &kAffineRow<kBlendHardLight>,                  // 9 (as plain)
    &kAffineNormal,                                // 10 (as plain)
    &kAffineRow<kBlendVividLight, kBlendLighten>,  // 11 (as plain)
    &kAffineNormal,                                // 12 (as plain)
    &kAffineNormal,                                // 13 (as plain)
    &kAffineNormal,                                // 14 (as plain)
    &kAffineNormal,                                // 15 (as plain)
    &kAffineRow<kBlendDarken>,                     // 16 (as plain)
    &kAffineRow<kBlendLighten>,                    // 17 (as plain)
    &kAffineRow<kBlendDifference>,                 // 18 (as plain)
    &kAffineRow<kBlendExclusion>,                  // 19 (as plain)
    &kAffineNormal,                                // 20 (as plain)
};

// Holds four modes, not 21, so the mode must be checked to be 0..3 before indexing; SignedAdd (4)
// would already read past the end. The entry must also be checked, or the pixel size limited to
// 2..4, because the first two slots are null instead of no-ops. Normal has no copy shortcut here:
// the separate alpha map argument goes to AlphaMapBlend whatever the opacity.
const BlendRow<AlphaMapEntry>* const AlphaMapBlendTable[4] = {
    &kAlphaMapRow<kBlendNormal>,
    &kAlphaMapRow<kBlendAdd>,
    &kAlphaMapRow<kBlendMultiply>,
    &kAlphaMapRow<kBlendScreen>,
};

}  // namespace compositing
