// Mode tables of the compositor: a caller picks a group (layer, colour, affine, alpha-mapped),
// indexes its table by blend mode (21 slots) and the row by bytes per pixel (0..4), and calls
// the entry with the group's arguments.
//
// Nothing in the programs composites through them yet: only the tests and the benchmark reach them.
#pragma once

#include <cstdint>

#include "compositing/blend_types.h"

namespace compositing {

using LayerEntry = void (*)(const LayerBlendParams*);
using ColourEntry = void (*)(const ColourBlendParams*);
using AffineEntry = void (*)(const AffineBlendParams*, const RECT*, std::int64_t, std::int64_t,
                             const AffineSteps*);
using AlphaMapEntry = void (*)(const LayerBlendParams*, const BYTE*);

// Five entries indexed by bytes per pixel 0..4.
template <typename Entry>
struct BlendRow {
    Entry entry[5];
};

extern const BlendRow<LayerEntry>* const LayerBlendTable[kBlendSlotCount];
extern const BlendRow<LayerEntry>* const LayerBlendTableMmx[kBlendSlotCount];
extern const BlendRow<ColourEntry>* const ColourBlendTable[kBlendSlotCount];
extern const BlendRow<AffineEntry>* const AffineBlendTable[kBlendSlotCount];
extern const BlendRow<AffineEntry>* const AffineBlendTableMmx[kBlendSlotCount];
// Normal, Add, Multiply, Screen; bpp 0 and 1 hold no function.
extern const BlendRow<AlphaMapEntry>* const AlphaMapBlendTable[4];

}  // namespace compositing
