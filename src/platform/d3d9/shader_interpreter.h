// The pixel-shader interpreter: a token stream is checked and decoded once (CreatePixelShader),
// then run for every pixel of a draw. ps_1_1 .. ps_1_4 and ps_2_0 with the arithmetic our shaders
// use: def, dcl, tex/texld, texkill, mov, add, sub, mul, mad, dp3, dp4, lrp, cmp, cnd, rcp, rsq,
// min, max, slt, sge, abs, frc; source negate, bias, sign, complement, x2 and abs modifiers and
// swizzles; destination write masks, _sat and shift scales; co-issue in 1.x.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace platform::d3d9 {

struct ShaderSource {
    std::uint8_t type = 0;
    std::uint16_t number = 0;
    std::uint8_t swizzle[4] = {0, 1, 2, 3};
    std::uint8_t modifier = 0;
};

struct ShaderInstruction {
    std::uint16_t opcode = 0;
    std::uint8_t destType = 0;
    std::uint16_t destNumber = 0;
    std::uint8_t writeMask = 15;
    bool saturate = false;
    std::int8_t shift = 0;  // result scaled by 2^shift
    float scale = 1.0f;     // 2^shift
    std::uint8_t sourceCount = 0;
    ShaderSource src[3];
};

struct ShaderProgram {
    DWORD version = 0;  // the version token
    std::vector<ShaderInstruction> code;
    std::vector<std::pair<UINT, std::array<float, 4>>> defs;  // constants from def
    std::array<std::int16_t, 224> defSlot;  // per c register: index into defs, or -1
    UINT samplerMask = 0;                   // samplers the program reads
    UINT texcoordMask = 0;                  // texture coordinate sets the program reads
    bool readsColor = false;
    std::uint16_t tempsUsed = 0;    // r registers the program names (read or written)
    std::uint8_t texturesUsed = 0;  // t registers the program names (read, written or killed on)
    // Programs that are a fixed-function stage in disguise (the texture, the texture times the
    // vertex colour, or the texture times the c register `equivalentConstant`), which the device
    // then draws through its fixed-function loops. The last is a stage only while the register
    // holds 8-bit values (k / 255 in every channel): the texture factor.
    enum class Equivalent {
        kNone,
        kTexture,
        kTextureTimesDiffuse,
        kTextureTimesConstant
    } equivalent = Equivalent::kNone;
    UINT equivalentConstant = 0;
    bool majorOne() const { return ((version >> 8) & 0xFF) == 1; }
    ShaderProgram() { defSlot.fill(-1); }
};

// Checks and decodes a token stream. At most `maxTokens` tokens are read (the end token
// included); anything malformed (unknown version or opcode, a register out of range or of a
// type the instruction cannot take, a stream without end token within the limit) gives
// D3DERR_INVALIDCALL. `tokenCount` receives the stream's length including the end token.
HRESULT DecodePixelShader(const DWORD* tokens, std::size_t maxTokens, ShaderProgram* program,
                          std::size_t* tokenCount);

// What a pixel gives the program, and the callback that samples a texture.
struct ShaderPixelInput {
    float color[2][4];            // v0, v1 (0..1)
    float texcoord[8][4];         // t0..t7
    const float (*constants)[4];  // c registers (224)
    // Samples sampler `s` at (u, v) into 0..1 RGBA.
    void (*sample)(void* context, UINT s, float u, float v, float out[4]);
    void* sampleContext;
};

// Runs the program; false when the pixel is killed (texkill). `out` is the colour output.
bool RunPixelShader(const ShaderProgram& program, const ShaderPixelInput& in, float out[4]);

}  // namespace platform::d3d9
