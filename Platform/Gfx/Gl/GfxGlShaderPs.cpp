// The fragment shader of a texture-stage state key: the stages run in order on `cur` (the
// diffuse colour at first), each stage's result clamped to [0, 1]; then the specular add, the
// alpha test on the 8-bit alpha and the fog mix.
#include <string.h>

#include "Platform/Gfx/Gl/GfxGlShader.h"

namespace {

// Builds the GLSL text for one stage argument as a vec4 expression. Modifiers are applied in a
// fixed order, alpha replicate first and complement second, so an argument carrying both reads as
// 1 - alpha in every component. Each modifier wraps its operand, so Op can paste the text beside
// an operator without further brackets.
std::string Arg(u32 arg, int stage) {
    std::string v;
    switch (arg & GFX_TA_SELECTMASK) {
        case GFX_TA_DIFFUSE: v = "vy_oD0"; break;
        case GFX_TA_CURRENT: v = "cur"; break;
        case GFX_TA_TEXTURE: v = "tex" + std::to_string(stage); break;
        case GFX_TA_TFACTOR: v = "vy_tfactor"; break;
        case GFX_TA_SPECULAR: v = "vy_oD1"; break;
        default: v = "vec4(0.0)"; break;  // the temporary and per-stage constants are not kept
    }
    if (arg & GFX_TA_ALPHAREPLICATE)
        v = "vec4(" + v + ".a)";
    if (arg & GFX_TA_COMPLEMENT)
        v = "(1.0 - " + v + ")";
    return v;
}

// The operation on a1 and a2 (vec4 expressions), or "" for one not drawn.
std::string Op(u32 op, const std::string &a1, const std::string &a2, int stage) {
    // The blends pass a2 first and a1 second to mix, so a factor of 1 gives a1 and a factor of 0
    // gives a2. The returned text has no outer brackets; the caller adds them before taking .rgb
    // or .a. The bump operation has no case here because the caller handles it beforehand.
    const std::string tex = "tex" + std::to_string(stage);
    switch (op) {
        case GFX_TOP_SELECTARG1: return a1;
        case GFX_TOP_SELECTARG2: return a2;
        case GFX_TOP_MODULATE: return a1 + " * " + a2;
        case GFX_TOP_MODULATE2X: return "2.0 * " + a1 + " * " + a2;
        case GFX_TOP_MODULATE4X: return "4.0 * " + a1 + " * " + a2;
        case GFX_TOP_ADD: return a1 + " + " + a2;
        case GFX_TOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
        case GFX_TOP_SUBTRACT: return a1 + " - " + a2;
        case GFX_TOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
        case GFX_TOP_BLENDDIFFUSEALPHA:
            return "mix(" + a2 + ", " + a1 + ", vy_oD0.a)";
        case GFX_TOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + tex + ".a)";
        case GFX_TOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", vy_tfactor.a)";
        case GFX_TOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
        case GFX_TOP_BLENDTEXTUREALPHAPM:
            return a1 + " + " + a2 + " * (1.0 - " + tex + ".a)";
        case GFX_TOP_MODULATEALPHA_ADDCOLOR:
            return a1 + " + vec4(" + a1 + ".a) * " + a2;
        case GFX_TOP_MODULATECOLOR_ADDALPHA:
            return a1 + " * " + a2 + " + vec4(" + a1 + ".a)";
        default: return "";
    }
}

// The text refers to a and r, the two uints that GlPixelTail declares around it, so those names
// must stay in step. A value outside the listed ones passes every pixel.
const char *Compare(u32 func) {
    switch (func) {
        case GFX_CMP_NEVER: return "false";
        case GFX_CMP_LESS: return "a < r";
        case GFX_CMP_EQUAL: return "a == r";
        case GFX_CMP_LESSEQUAL: return "a <= r";
        case GFX_CMP_GREATER: return "a > r";
        case GFX_CMP_NOTEQUAL: return "a != r";
        case GFX_CMP_GREATEREQUAL: return "a >= r";
        default: return "true";
    }
}

}  // namespace

// Bytewise equality takes in the pad bytes as well, so a key has to be zeroed before it is filled
// or equal states compare as different.
bool GlPixelKey::operator==(const GlPixelKey &o) const {
    return memcmp(this, &o, sizeof(*this)) == 0;
}

bool GlPixelShaderSource(const GlPixelKey &key, std::string *source, std::string *error) {
    std::string s = "#version 450\n";
    s += GlStateBlockSource();
    s += "in vec4 vy_oD0;\nin vec4 vy_oD1;\nin vec4 vy_oT[8];\nin float vy_oFog;\n"
         "layout(location = 0) out vec4 vy_out;\n";
    // Samplers are declared for textured stages alone, with the stage number as the binding.
    for (int i = 0; i < key.stageCount; ++i) {
        const GlStageKey &st = key.stages[i];
        if (st.texType)
            s += "layout(binding = " + std::to_string(i) + ") uniform " +
                 (st.texType == 2 ? "samplerCube" : "sampler2D") + " vy_s" + std::to_string(i) +
                 ";\n";
    }
    s += "void main() {\n"
         "    vec4 cur = vy_oD0;\n"
         "    vec2 bump = vec2(0.0);\n";
    // Control passes from stage to stage through two shader variables, cur and bump. A 2-D lookup
    // adds bump after any projective divide; a cube lookup ignores it.
    for (int i = 0; i < key.stageCount; ++i) {
        const GlStageKey &st = key.stages[i];
        const std::string n = std::to_string(i);
        const std::string tc = "vy_oT[" + std::to_string(st.coordIndex & 7) + "]";
        // A stage without a texture reads opaque white.
        if (st.texType == 2)
            s += "    vec4 tex" + n + " = texture(vy_s" + n + ", " + tc + ".xyz);\n";
        else if (st.texType == 1)
            s += "    vec4 tex" + n + " = texture(vy_s" + n + ", " +
                 (st.projected ? tc + ".xy / " + tc + ".w" : tc + ".xy") + " + bump);\n";
        else
            s += "    vec4 tex" + n + " = vec4(1.0);\n";
        // Cleared after this stage's lookup and before it may be set again, so an offset reaches
        // the immediately following stage and no further.
        s += "    bump = vec2(0.0);\n";
        if (st.colorOp == GFX_TOP_BUMPENVMAP || st.alphaOp == GFX_TOP_BUMPENVMAP) {
            // The next stage's coordinates move by the bump matrix times this texel's (du, dv).
            s += "    bump = vec2(vy_bump[" + n + "].x * tex" + n + ".r + vy_bump[" + n +
                 "].z * tex" + n + ".g, vy_bump[" + n + "].y * tex" + n + ".r + vy_bump[" + n +
                 "].w * tex" + n + ".g);\n";
        }
        // These defaults carry the previous result through: a bump stage leaves its channel alone,
        // and a disabled alpha operation keeps the alpha while the colour still changes.
        std::string rgb = "cur.rgb", a = "cur.a";
        if (st.colorOp != GFX_TOP_BUMPENVMAP) {
            std::string e = Op(st.colorOp, Arg(st.colorArg1, i), Arg(st.colorArg2, i), i);
            if (e.empty()) {
                *error = "texture operation " + std::to_string(st.colorOp) + " not drawn";
                // Returning here leaves *source as the caller had it, since it is assigned after
                // the last stage.
                return false;
            }
            rgb = "(" + e + ").rgb";
        }
        if (st.alphaOp != GFX_TOP_BUMPENVMAP && st.alphaOp != GFX_TOP_DISABLE) {
            std::string e = Op(st.alphaOp, Arg(st.alphaArg1, i), Arg(st.alphaArg2, i), i);
            if (e.empty()) {
                *error = "texture operation " + std::to_string(st.alphaOp) + " not drawn";
                return false;
            }
            a = "(" + e + ").a";
        }
        // Colour and alpha go into one assignment, so both expressions read the cur of the
        // previous stage even where the alpha operation uses colour inputs.
        s += "    cur = clamp(vec4(" + rgb + ", " + a + "), 0.0, 1.0);\n";
    }
    if (key.specular)
        s += "    cur.rgb = min(cur.rgb + vy_oD1.rgb, 1.0);\n";
    s += GlPixelTail(key.alphaFunc, key.fog != 0);
    s += "    vy_out = cur;\n}\n";
    *source = s;
    return true;
}

// Expects a vec4 named cur in scope. Alpha is rounded to the nearest of 256 steps before comparing
// as integers: 0.5 gives floor(127.5 + 0.5) = 128, which passes a greater-or-equal test against
// 128. The braces keep a and r local to the test.
std::string GlPixelTail(u8 alphaFunc, bool fog) {
    std::string s;
    if (alphaFunc) {
        s += "    {\n"
             "        uint a = uint(floor(clamp(cur.a, 0.0, 1.0) * 255.0 + 0.5));\n"
             "        uint r = uint(vy_alphaRef.x);\n"
             "        if (!(" + std::string(Compare(alphaFunc)) + ")) discard;\n"
             "    }\n";
    }
    // A fog factor of 1 keeps the colour and 0 replaces it with the fog colour; alpha is left as
    // it was tested.
    if (fog)
        s += "    cur.rgb = mix(vy_fogColor.rgb, cur.rgb, clamp(vy_oFog, 0.0, 1.0));\n";
    return s;
}
