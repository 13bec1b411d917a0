// The Direct3D 9 pixel-shader token stream: the documented layout shared by the device's
// interpreter and the assembler in tools/shader_asm.
//
// - version token: 0xFFFF0000 | major << 8 | minor (ps_1_1 = 0xFFFF0101, ps_2_0 = 0xFFFF0200);
// - instruction token: opcode in bits 0-15, opcode controls in bits 16-23, the count of the
//   tokens that follow in bits 24-27 (shader model 2.0; zero in 1.x), co-issue in bit 30, bit 31
//   clear; a comment is opcode 0xFFFE with its length in DWORDs in bits 16-30;
// - parameter token (bit 31 set): register number in bits 0-10, register type bits 3-4 in bits
//   11-12 and bits 0-2 in bits 28-30; a destination has its write mask in bits 16-19, result
//   modifiers in bits 20-23 (saturate 1) and a shift scale in bits 24-27; a source has its
//   swizzle in bits 16-23 (two bits a component, x first) and its modifier in bits 24-27;
// - def: the instruction token, a destination (constant register) and four float tokens;
// - dcl (2.0): the instruction token, a declaration token (bit 31 set; for a sampler the texture
//   type in bits 27-30, 2 = 2D) and the declared register as a destination;
// - end token 0x0000FFFF.
#pragma once

#include <cstdint>

namespace platform::d3d9::shader {

constexpr std::uint32_t kEndToken = 0x0000FFFF;
constexpr std::uint32_t kCommentOpcode = 0xFFFE;
constexpr std::uint32_t kPixelShaderVersionMask = 0xFFFF0000;
constexpr std::uint32_t Version(std::uint32_t major, std::uint32_t minor) {
    return 0xFFFF0000u | (major << 8) | minor;
}

enum Opcode : std::uint32_t {
    kNop = 0,
    kMov = 1,
    kAdd = 2,
    kSub = 3,
    kMad = 4,
    kMul = 5,
    kRcp = 6,
    kRsq = 7,
    kDp3 = 8,
    kDp4 = 9,
    kMin = 10,
    kMax = 11,
    kSlt = 12,
    kSge = 13,
    kLrp = 18,
    kFrc = 19,
    kDcl = 31,
    kAbs = 35,
    kTexKill = 65,
    kTex = 66,  // "tex" in 1.x, "texld" in 2.0
    kCnd = 80,
    kDef = 81,
    kCmp = 88,
};

enum RegisterType : std::uint32_t {
    kTemp = 0,      // r
    kInput = 1,     // v
    kConst = 2,     // c
    kTexture = 3,   // t
    kColorOut = 8,  // oC
    kDepthOut = 9,  // oDepth
    kSampler = 10,  // s
};

enum SourceModifier : std::uint32_t {
    kSrcNone = 0,
    kSrcNegate = 1,
    kSrcBias = 2,
    kSrcBiasNegate = 3,
    kSrcSign = 4,
    kSrcSignNegate = 5,
    kSrcComplement = 6,
    kSrcX2 = 7,
    kSrcX2Negate = 8,
    kSrcAbs = 11,
    kSrcAbsNegate = 12,
};

constexpr std::uint32_t kParamBit = 0x80000000u;
constexpr std::uint32_t kCoissueBit = 0x40000000u;
constexpr std::uint32_t kNoSwizzle = 0xE4;  // x y z w
constexpr std::uint32_t kResultSaturate = 1;
constexpr std::uint32_t kSamplerType2D = 2;

constexpr std::uint32_t InstructionToken(std::uint32_t opcode, std::uint32_t length,
                                         std::uint32_t controls = 0) {
    return opcode | (controls << 16) | (length << 24);
}
constexpr std::uint32_t RegisterBits(std::uint32_t type, std::uint32_t number) {
    return kParamBit | (number & 0x7FF) | ((type & 7) << 28) | ((type & 0x18) << 8);
}
constexpr std::uint32_t DestToken(std::uint32_t type, std::uint32_t number, std::uint32_t mask,
                                  std::uint32_t resultModifiers = 0, std::uint32_t shift = 0) {
    return RegisterBits(type, number) | ((mask & 15) << 16) | ((resultModifiers & 15) << 20) |
           ((shift & 15) << 24);
}
constexpr std::uint32_t SourceToken(std::uint32_t type, std::uint32_t number,
                                    std::uint32_t swizzle = kNoSwizzle,
                                    std::uint32_t modifier = kSrcNone) {
    return RegisterBits(type, number) | ((swizzle & 0xFF) << 16) | ((modifier & 15) << 24);
}
inline std::uint32_t TokenRegisterType(std::uint32_t t) {
    return ((t >> 28) & 7) | ((t >> 8) & 0x18);
}
inline std::uint32_t TokenRegisterNumber(std::uint32_t t) {
    return t & 0x7FF;
}

}  // namespace platform::d3d9::shader
