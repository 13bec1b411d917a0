// Assembler of pixel-shader source (the usual ps_1_1 .. ps_1_4 and ps_2_0 assembly syntax) into
// the Direct3D 9 token stream that IDirect3DDevice9::CreatePixelShader takes.
//
// Syntax: one instruction a line; "//" and ";" start comments; the first instruction is the
// version (ps_1_1, ps.1.1, ps_2_0 ...). Instructions: def, dcl, dcl_2d, tex, texld, texkill,
// mov, add, sub, mul, mad, dp3, dp4, lrp, cmp, cnd, rcp, rsq, min, max, slt, sge, abs, frc, nop;
// "+" before an instruction co-issues it (1.x). Result modifiers: _sat, _x2, _x4, _x8, _d2, _d4,
// _d8. Registers r#, v#, c#, t#, s#, oC0; write masks (.rgb, .a, .xy ...), swizzles (.xyzw,
// .bgra, replicate .x/.r ...); source modifiers -x, 1-x, x_bias, x_bx2, x_x2, x_abs, abs(x) and
// their negations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kqtools {

// True on success; on failure `error` names the line and the fault and `tokens` is unchanged.
bool AssemblePixelShader(std::string_view source, std::vector<std::uint32_t>* tokens,
                         std::string* error);

}  // namespace kqtools
