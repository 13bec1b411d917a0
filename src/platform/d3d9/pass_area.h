// Where on its target an operation of a pass writes, and which of those pixels a draw changes
// when only the contents of a texture it samples changed: the area a pass that differs from the
// one before in a few operations has to draw again.
#pragma once

#include "platform/d3d9/pass_log.h"
#include "platform/d3d9/rect_ops.h"

namespace platform::d3d9 {

// Whether a draw writes every pixel of its target (`whole`, also the viewport's clip) with values
// that do not depend on what the target held, as a clear of the whole target does: an opaque,
// unblended rectangle of two triangles reaching every edge, without a pixel shader, culling or
// masked channels, its alpha test passed by every pixel, not sampling the target's own texture
// (`own`). Such a draw can begin a pass.
bool FillsWholeTarget(const PassOp& op, const RECT& clip, const RECT& whole, const Texture* own);

// The pixels a draw of pre-transformed vertices can write, within `clip`: false when they are not
// known (vertices that are transformed, or not finite).
bool DrawBounds(const PassOp& op, const RECT& clip, RECT* bounds);

// The pixels of a draw whose colour can depend on the texels inside `texels` of the texture
// bound to `sampler` (its only level, width x height), within the draw's bounds: false when not
// known (a pixel shader, a coordinate set that is not a scaled copy of the position, perspective,
// mirrored addressing).
bool SampledArea(const PassOp& op, UINT sampler, const RECT& texels, UINT width, UINT height,
                 RECT* area);

// The pixels that can differ between the results of `before` and `now`, two operations at the
// same place of a pass whose ops are all bounded: both bounds, or where a draw that changed only
// in the contents of its textures reads what changed. False when not known.
bool ChangedArea(const PassOp& before, const PassOp& now, RECT* area);

}  // namespace platform::d3d9
