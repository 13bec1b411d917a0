// A draw's key: the blend, the alpha test and the stage forms the specialised loops take, worked
// out once when the rasteriser is made for a draw; and the tests that let a rectangle over the
// whole target become a fill.
#include "platform/d3d9/raster/setup.h"

namespace platform::d3d9::raster {

BlendKind ClassifyBlend(const DrawSetup& s) {
    if (!s.blend) return BlendKind::kNone;
    DWORD sf = s.srcBlend, df = s.dstBlend, op = s.blendOp;
    if (sf == D3DBLEND_ONE && df == D3DBLEND_ZERO && op == D3DBLENDOP_ADD) return BlendKind::kNone;
    if (sf == D3DBLEND_SRCALPHA && df == D3DBLEND_INVSRCALPHA && op == D3DBLENDOP_ADD)
        return BlendKind::kNormal;
    if (sf == D3DBLEND_SRCALPHA && df == D3DBLEND_ONE && op == D3DBLENDOP_ADD)
        return BlendKind::kAdd;
    if (sf == D3DBLEND_SRCALPHA && df == D3DBLEND_ONE && op == D3DBLENDOP_REVSUBTRACT)
        return BlendKind::kSub;
    // Source times target, from either side (Mul255 is symmetric; the alpha is sa times da too).
    if (((sf == D3DBLEND_DESTCOLOR && df == D3DBLEND_ZERO) ||
         (sf == D3DBLEND_ZERO && df == D3DBLEND_SRCCOLOR)) &&
        op == D3DBLENDOP_ADD)
        return BlendKind::kMulti;
    return BlendKind::kGeneral;
}

bool AlphaThreshold(const DrawSetup& s, std::uint32_t* threshold) {
    if (!s.alphaTest) {
        *threshold = 0;
        return true;
    }
    switch (s.alphaFunc) {
        case D3DCMP_ALWAYS:
            *threshold = 0;
            return true;
        case D3DCMP_NEVER:
            *threshold = 257;
            return true;
        case D3DCMP_GREATEREQUAL:
            *threshold = s.alphaRef;
            return true;
        case D3DCMP_GREATER:
            *threshold = s.alphaRef + 1;
            return true;
        // "Not clear" (reference 0), the sprites' test, is "at least 1".
        case D3DCMP_NOTEQUAL:
            if (s.alphaRef != 0) return false;
            *threshold = 1;
            return true;
        default:
            return false;
    }
}

namespace {

// A stage-0 operation of the form texture x constant (or the texture alone): where the constant
// comes from, or -1.
int TextureTimesConstantSource(DWORD op, DWORD a1, DWORD a2) {
    auto source = [](DWORD arg) {
        switch (arg) {
            case D3DTA_DIFFUSE:
            case D3DTA_CURRENT:
                return static_cast<int>(drawkey::kDiffuse);
            case D3DTA_TFACTOR:
                return static_cast<int>(drawkey::kFactor);
            default:
                return -1;
        }
    };
    if (op == D3DTOP_SELECTARG1 && a1 == D3DTA_TEXTURE) return drawkey::kWhite;
    if (op == D3DTOP_SELECTARG2 && a2 == D3DTA_TEXTURE) return drawkey::kWhite;
    if (op == D3DTOP_MODULATE) {
        if (a1 == D3DTA_TEXTURE) return source(a2);
        if (a2 == D3DTA_TEXTURE) return source(a1);
    }
    return -1;
}

// A stage-0 colour operation that selects the diffuse colour or the texture factor as it
// stands: where that constant comes from, or -1.
int ConstantColorSource(DWORD op, DWORD a1, DWORD a2) {
    DWORD arg = op == D3DTOP_SELECTARG1 ? a1 : op == D3DTOP_SELECTARG2 ? a2 : D3DTA_TEXTURE;
    switch (arg) {
        case D3DTA_DIFFUSE:
        case D3DTA_CURRENT:
            return drawkey::kDiffuse;
        case D3DTA_TFACTOR:
            return drawkey::kFactor;
        default:
            return -1;
    }
}

// A stage-0 alpha operation that ignores the texture: where its constant comes from (alpha off
// keeps the current alpha, which on stage 0 is the diffuse one), or -1.
int ConstantAlphaSource(DWORD op, DWORD a1, DWORD a2) {
    if (op == D3DTOP_DISABLE) return drawkey::kDiffuse;
    DWORD arg = op == D3DTOP_SELECTARG1 ? a1 : op == D3DTOP_SELECTARG2 ? a2 : D3DTA_TEXTURE;
    switch (arg) {
        case D3DTA_DIFFUSE:
        case D3DTA_CURRENT:
            return drawkey::kDiffuse;
        case D3DTA_TFACTOR:
            return drawkey::kFactor;
        default:
            return -1;
    }
}

}  // namespace

std::uint32_t MakeDrawKey(const DrawSetup& s) {
    BlendKind blend = ClassifyBlend(s);
    std::uint32_t threshold = 0;
    bool targetFast =
        s.target &&
        (s.target->format() == D3DFMT_A8R8G8B8 || s.target->format() == D3DFMT_X8R8G8B8) &&
        s.colorWriteMask == 0xF;
    if (s.shader || blend == BlendKind::kGeneral || !targetFast || !AlphaThreshold(s, &threshold) ||
        s.stages[1].colorOp != D3DTOP_DISABLE)
        return drawkey::Pack(blend, 0, drawkey::kGeneral, 0, 0);
    const StageSetup& st = s.stages[0];
    if (st.colorOp == D3DTOP_DISABLE || !StageUsesTexture(st))
        return drawkey::Pack(blend, threshold, drawkey::kSolid, 0, 0);
    int color = TextureTimesConstantSource(st.colorOp, st.colorArg1, st.colorArg2);
    int alpha = st.alphaOp == D3DTOP_DISABLE
                    ? -1
                    : TextureTimesConstantSource(st.alphaOp, st.alphaArg1, st.alphaArg2);
    unsigned form = drawkey::kTexture;
    if (color < 0 && alpha < 0 && st.colorOp == D3DTOP_BLENDTEXTUREALPHA &&
        st.colorArg1 == D3DTA_TEXTURE) {
        // The texture's colour toward a constant by its own alpha, under a constant alpha (the
        // sprites' dark mode: toward black): texels tinted, then taken as opaque.
        color = ConstantColorSource(D3DTOP_SELECTARG1, st.colorArg2, 0);
        alpha = ConstantAlphaSource(st.alphaOp, st.alphaArg1, st.alphaArg2);
        if (color < 0 || alpha < 0) return drawkey::Pack(blend, 0, drawkey::kGeneral, 0, 0);
        return drawkey::Pack(blend, threshold, drawkey::kTintedTexture,
                             static_cast<unsigned>(color), static_cast<unsigned>(alpha));
    }
    if (color < 0 && alpha >= 0) {
        // A constant colour (glyphs and labels tinted by the texture factor) over the texture's
        // alpha: the texture form on texels whose colour is white.
        color = ConstantColorSource(st.colorOp, st.colorArg1, st.colorArg2);
        form = drawkey::kMaskTexture;
    }
    if (alpha < 0) {
        // The alpha of a constant alone is that constant times an opaque texel.
        alpha = ConstantAlphaSource(st.alphaOp, st.alphaArg1, st.alphaArg2);
        form = drawkey::kOpaqueTexture;
    }
    if (color < 0 || alpha < 0) return drawkey::Pack(blend, 0, drawkey::kGeneral, 0, 0);
    return drawkey::Pack(blend, threshold, form, static_cast<unsigned>(color),
                         static_cast<unsigned>(alpha));
}

bool StagePassesDiffuse(const DrawSetup& s) {
    const StageSetup& st = s.stages[0];
    if (st.colorOp == D3DTOP_DISABLE) return true;
    auto diffuse = [](DWORD op, DWORD a1, DWORD a2) {
        return (op == D3DTOP_SELECTARG1 && a1 == D3DTA_DIFFUSE) ||
               (op == D3DTOP_SELECTARG2 && a2 == D3DTA_DIFFUSE);
    };
    return diffuse(st.colorOp, st.colorArg1, st.colorArg2) &&
           (st.alphaOp == D3DTOP_DISABLE || diffuse(st.alphaOp, st.alphaArg1, st.alphaArg2));
}

bool CoversWithoutReading(const DrawSetup& s, bool alphaTestPasses) {
    if (ClassifyBlend(s) != BlendKind::kNone || s.colorWriteMask != 0xF || s.shader) return false;
    return !s.alphaTest || s.alphaFunc == D3DCMP_ALWAYS || alphaTestPasses;
}

bool CoversTarget(const DrawSetup& s, std::int64_t left, std::int64_t top, std::int64_t right,
                  std::int64_t bottom) {
    const Surface& t = *s.target;
    const auto w = static_cast<LONG>(t.width()), h = static_cast<LONG>(t.height());
    if (s.clip.left != 0 || s.clip.top != 0 || s.clip.right != w || s.clip.bottom != h)
        return false;
    if (CeilDiv(left, kSub) > 0 || CeilDiv(top, kSub) > 0 || CeilDiv(right, kSub) < w ||
        CeilDiv(bottom, kSub) < h)
        return false;
    for (const SamplerSetup& sm : s.samplers)
        if (sm.texture && t.container() == sm.texture) return false;
    return true;
}

DWORD StageOneOp(const DrawSetup& s) {
    const StageSetup& st = s.stages[1];
    if (s.shader || st.colorOp == D3DTOP_DISABLE || s.stages[0].colorOp == D3DTOP_DISABLE) return 0;
    const bool keepsAlpha = st.alphaOp == D3DTOP_DISABLE ||
                            (st.alphaOp == D3DTOP_SELECTARG1 && st.alphaArg1 == D3DTA_CURRENT) ||
                            (st.alphaOp == D3DTOP_SELECTARG2 && st.alphaArg2 == D3DTA_CURRENT);
    if (!keepsAlpha) return 0;
    DWORD op = st.colorOp;
    switch (op) {
        case D3DTOP_SELECTARG1:
        case D3DTOP_SELECTARG2:
        case D3DTOP_MODULATE:
        case D3DTOP_MODULATE2X:
        case D3DTOP_MODULATE4X:
        case D3DTOP_ADD:
            break;
        default:
            return 0;
    }
    if (st.colorArg1 == D3DTA_TEXTURE && st.colorArg2 == D3DTA_CURRENT) return op;
    if (st.colorArg1 == D3DTA_CURRENT && st.colorArg2 == D3DTA_TEXTURE) {
        if (op == D3DTOP_SELECTARG1) return D3DTOP_SELECTARG2;
        if (op == D3DTOP_SELECTARG2) return D3DTOP_SELECTARG1;
        return op;
    }
    return 0;
}

std::uint32_t StageZeroKey(const DrawSetup& s, DWORD stage1Op, std::uint32_t key) {
    if (!stage1Op) return key;
    DrawSetup first = s;
    first.stages[1].colorOp = D3DTOP_DISABLE;
    return MakeDrawKey(first);
}

}  // namespace platform::d3d9::raster
