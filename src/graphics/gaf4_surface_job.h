// The worker job that loads one GAF4 image into a system-memory surface: the texture job's twin,
// creating its surface at the picture's exact size, or writing the picture into an existing one
// at (x, y) where it fits. Nothing in the programs queues one: only its own tests reach it.
#pragma once

#include "graphics/gaf4_texture.h"
#include "graphics/surface.h"

class CThreadJob_Load4agForSSurface final : public Gaf4LoadJob<CSSurface> {
public:
    const char* GetName() override { return "CThreadJob_Load4agForSSurface"; }
};
