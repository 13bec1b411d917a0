// The pixel shaders of the sprite drawing, loaded once after the device is created from the
// compiled members of the archive "sh.bin" and kept until shut-down. Shaders belong to no memory
// pool: they survive a device reset.
#pragma once

#include "platform/d3d9/d3d9.h"

constexpr int PIXEL_SHADER_COUNT = 5;
// Entries 1..5: "TextureStd_2_0.pso", "grayscale.pso", "sepia_1_1.pso", "ChromaStd_2_0.pso",
// "negpos_1_1.pso" (index 0 of the array is entry 1).
extern IDirect3DPixelShader9* g_PixelShader[PIXEL_SHADER_COUNT];
extern const char* const kPixelShaderFiles[PIXEL_SHADER_COUNT];

// Opens member `name` of "sh.bin", reads it whole and creates the shader from it; the member's
// length bounds the token stream. Every failure is reported ("error" with its HRESULT) and
// returned.
HRESULT LoadPixelShader(IDirect3DDevice9* device, IDirect3DPixelShader9** out, const char* name);
HRESULT LoadPixelShaders(IDirect3DDevice9* device);
void ReleasePixelShaders();
