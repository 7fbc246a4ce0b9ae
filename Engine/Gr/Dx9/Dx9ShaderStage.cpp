// Fixed-function stage shaders.
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Enum.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"

namespace {

// Turns the stage records of a material into packed device-state words, and replays those words
// when a pass is drawn. Creation asks the material for its passes one after another; each pass
// becomes a header, three per-record arrays, and masked blocks that hold only the states differing
// from their defaults. A pass that names a pixel program goes through the shader cache and keeps
// only sampler and projection state for its stages. The writer and ApplyPass share one implicit
// layout with no stored block lengths, so the two must change together. A shader counts as valid
// only once the pass marked last has been built.
struct TexOp {
    u32 op;  // 0: the device has no such operation
    // Exchanges the finished arguments A and B, complement bits included, when they are written as
    // ARG1 and ARG2.
    bool swap;
    // Argument A is complemented when its bit is clear rather than set; see BuildChannel.
    bool complementDefault;
};
const TexOp kTexOps[24] = {
    /* 0 */ {GFX_TOP_SELECTARG1, false, false},
    /* 1 */ {0, false, false},
    /* 2 */ {0, false, false},
    /* 3 */ {GFX_TOP_ADD, false, false},
    /* 4 */ {0, false, false},
    /* 5 */ {GFX_TOP_MODULATEALPHA_ADDCOLOR, false, false},
    /* 6 */ {GFX_TOP_ADDSMOOTH, false, false},
    /* 7 */ {GFX_TOP_BLENDTEXTUREALPHA, false, false},
    /* 8 */ {0, false, false},
    /* 9 */ {0, false, false},
    /* 10 */ {0, false, false},
    /* 11 */ {GFX_TOP_BLENDTEXTUREALPHAPM, false, false},
    /* 12 */ {0, false, false},
    /* 13 */ {GFX_TOP_MODULATE, false, false},
    /* 14 */ {GFX_TOP_MODULATE2X, false, false},
    /* 15 */ {GFX_TOP_MODULATE, false, true},
    /* 16 */ {GFX_TOP_SELECTARG2, false, false},
    /* 17 */ {0, false, false},
    /* 18 */ {0, false, false},
    /* 19 */ {GFX_TOP_MODULATEALPHA_ADDCOLOR, true, false},
    /* 20 */ {0, false, false},
    /* 21 */ {GFX_TOP_BLENDCURRENTALPHA, false, false},
    /* 22 */ {GFX_TOP_BLENDCURRENTALPHA, true, false},
    /* 23 */ {GFX_TOP_BUMPENVMAP, false, false},
};
constexpr i32 kOpBump = 23;
// As an alpha operation, this code makes BuildStage write the alpha operation alone, without
// argument states and without touching the alpha-test result.
constexpr i32 kOpKeepAlpha = 16;

// TEST_YES keeps alpha at or above a reference, TEST_INVERTED keeps alpha at or below the mirrored
// reference, and TEST_REF0 compares against 0. BuildFrame picks the reference.
enum AlphaTest : u8 { TEST_NONE, TEST_YES, TEST_INVERTED, TEST_REF0 };
// Zero can mark "no fixed colour" because the fixed colours below all have an alpha of 0xFF.
constexpr u32 kFogContext = 0;  // the context's fog colour
// Fog has to fade to the colour that leaves the destination unchanged under the blend: black where
// the source is added, white where it multiplies, and mid grey where source and destination
// multiply each other twice.
constexpr u32 kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kGrey = 0xFF7F7F7F;
struct FrameBlend {
    u32 src, dest;
    AlphaTest test;
    u32 fog;
};
// Indexed by the frame record's colorOp. BuildFrame checks the range before the pass is kept, and
// ApplyPass relies on that when it looks up the fog colour.
const FrameBlend kFrameBlends[24] = {
    /* 0 */ {GFX_BLEND_ONE, GFX_BLEND_ZERO, TEST_NONE, kFogContext},
    /* 1 */ {GFX_BLEND_ONE, GFX_BLEND_ZERO, TEST_YES, kFogContext},
    /* 2 */ {GFX_BLEND_ONE, GFX_BLEND_ZERO, TEST_INVERTED, kFogContext},
    /* 3 */ {GFX_BLEND_ONE, GFX_BLEND_ONE, TEST_NONE, kBlack},
    /* 4 */ {GFX_BLEND_SRCALPHA, GFX_BLEND_ONE, TEST_YES, kBlack},
    /* 5 */ {GFX_BLEND_ONE, GFX_BLEND_SRCALPHA, TEST_REF0, kBlack},
    /* 6 */ {GFX_BLEND_ONE, GFX_BLEND_INVSRCCOLOR, TEST_NONE, kBlack},
    /* 7 */ {GFX_BLEND_SRCALPHA, GFX_BLEND_INVSRCALPHA, TEST_YES, kFogContext},
    /* 8 */ {GFX_BLEND_INVSRCALPHA, GFX_BLEND_SRCALPHA, TEST_INVERTED, kFogContext},
    /* 9 */ {GFX_BLEND_SRCCOLOR, GFX_BLEND_INVSRCCOLOR, TEST_NONE, kBlack},
    /* 10 */ {GFX_BLEND_INVSRCCOLOR, GFX_BLEND_SRCCOLOR, TEST_NONE, kWhite},
    /* 11 */ {GFX_BLEND_ONE, GFX_BLEND_INVSRCALPHA, TEST_NONE, kBlack},
    /* 12 */ {GFX_BLEND_INVSRCALPHA, GFX_BLEND_ONE, TEST_YES, kBlack},
    /* 13 */ {GFX_BLEND_DESTCOLOR, GFX_BLEND_ZERO, TEST_NONE, kWhite},
    /* 14 */ {GFX_BLEND_DESTCOLOR, GFX_BLEND_SRCCOLOR, TEST_NONE, kGrey},
    /* 15 */ {GFX_BLEND_ZERO, GFX_BLEND_INVSRCCOLOR, TEST_NONE, kBlack},
    /* 16 */ {GFX_BLEND_ZERO, GFX_BLEND_ONE, TEST_NONE, kFogContext},
    /* 17 */ {GFX_BLEND_ONE, GFX_BLEND_ZERO, TEST_YES, kFogContext},
    /* 18 */ {GFX_BLEND_ONE, GFX_BLEND_ZERO, TEST_YES, kFogContext},
    /* 19 */ {GFX_BLEND_SRCALPHA, GFX_BLEND_ONE, TEST_YES, kBlack},
    /* 20 */ {GFX_BLEND_ONE, GFX_BLEND_SRCALPHA, TEST_YES, kBlack},
    /* 21 */ {GFX_BLEND_SRCALPHA, GFX_BLEND_INVSRCALPHA, TEST_YES, kFogContext},
    /* 22 */ {GFX_BLEND_INVSRCALPHA, GFX_BLEND_SRCALPHA, TEST_YES, kFogContext},
    /* 23 */ {GFX_BLEND_ZERO, GFX_BLEND_ZERO, TEST_NONE, kFogContext},
};

// Collects the states of one block before defaults are dropped.
struct BlockBuilder {
    // Left uninitialised: an entry means something only when its bit in set is on. State numbers
    // must be below 64 to fit both the array and the mask.
    u32 value[64];
    u64 set = 0;
    void Put(u32 state, u32 v) {
        value[state] = v;
        // The 64-bit one is needed because states from 32 up would shift out of a plain int.
        set |= 1ull << state;
    }
    // Appends the block without the states equal to their defaults.
    template <typename DefaultFn>
    void Write(std::vector<u32> *out, unsigned maskWords, DefaultFn defaultOf) {
        u64 mask = 0;
        // With one mask word only states 0 to 31 are looked at, so a higher state put into such a
        // block would be dropped without notice.
        for (u32 s = 0; s < 32 * maskWords; ++s)
            if ((set >> s & 1) && value[s] != defaultOf(s))
                mask |= 1ull << s;
        // The mask goes first because the reader derives the block length from its set bits. If
        // states 1 and 4 differ from their defaults, the mask is 0x12, followed by value[1] and
        // then value[4].
        out->push_back((u32)mask);
        if (maskWords == 2)
            out->push_back((u32)(mask >> 32));
        for (u32 s = 0; s < 32 * maskWords; ++s)
            if (mask >> s & 1)
                out->push_back(value[s]);
    }
};

// Float-valued states travel as raw bits in the u32 words. Copying through memcpy keeps the bits
// without breaking the aliasing rules.
u32 FloatBits(float f) {
    u32 u;
    memcpy(&u, &f, 4);
    return u;
}

// Programs make their own coordinates: a projected stage needs nothing generated, and a vertex
// program reads a stage's whole transform (the four-row form) from its constants.
enum class Coords { FIXED, PROGRAM, VERTEX_PROGRAM };
// Packs one record's coordinate source and transform form into a word. texArray 2 with a plain
// transform in a fixed pass gives 0x8002; texArray -1 without a transform gives 0x2C + 0x200 =
// 0x22C. A record without a texture gives all ones. On a bad record ok is set to false and is
// never set back to true, so one flag can serve a whole loop of calls.
u32 TexCoordWord(const GrStageDef &r, Coords coords, bool *ok) {
    const bool program = coords != Coords::FIXED;
    if (r.texture == -1)
        return 0xFFFFFFFF;
    u32 word;
    if (r.texArray >= 0 && r.texArray <= 7)
        word = (u32)r.texArray;
    else if (r.texArray == -1)
        word = 0x2C;
    else if (r.texArray == -2)
        word = 0x2B;
    else if (r.texArray == -3)
        word = 0x2028;
    else
        return *ok = false, 0xFFFFFFFF;
    bool procedural = (r.texFlags & DDI_TEXFLAG_PROCEDURAL_3D) != 0;
    // Only fixed-function passes take this branch. It needs both the procedural flag and a
    // generated source, so an ordinary coordinate set (texArray 0 to 7) fails the pass here.
    if ((r.texFlags & 0x1000) && !program) {
        // Projected coordinates need three generated components.
        if (!procedural || r.texArray >= 0)
            return *ok = false, 0xFFFFFFFF;
        word += 0x100;
    }
    // The larger form is used for procedural coordinates and for vertex programs. Sources with a
    // negative texArray and no transform get their own mark instead, while plain coordinate sets
    // without one stay as they are.
    if (r.texTransform != -1)
        word += procedural || coords == Coords::VERTEX_PROGRAM ? 0x10000 : 0x8000;
    else if (r.texArray < 0)
        word += 0x200;
    return word;
}

// The argument bits of one channel: argument A's sources in the order they are tested, its
// complement bit, argument B's two sources in order and its complement bit.
struct ChannelBits {
    std::pair<u32, u32> a[3];
    u32 aComplement;
    std::pair<u32, u32> b[2];
    u32 bComplement;
    u32 opState, arg1State, arg2State;
};
// Each alpha bit is the matching colour bit shifted left by one, such as 0x10 and 0x20 for diffuse
// in argument A. The test order of argument B differs: colour tries diffuse first, alpha tries the
// factor first.
const ChannelBits kColorBits = {
    {{0x1, GFX_TA_TEXTURE}, {0x10, GFX_TA_DIFFUSE}, {0x4, GFX_TA_TFACTOR}}, 0x40,
    {{0x400, GFX_TA_DIFFUSE}, {0x100, GFX_TA_TFACTOR}}, 0x1000,
    GFX_TSS_COLOROP, GFX_TSS_COLORARG1, GFX_TSS_COLORARG2};
const ChannelBits kAlphaBits = {
    {{0x2, GFX_TA_TEXTURE}, {0x20, GFX_TA_DIFFUSE}, {0x8, GFX_TA_TFACTOR}}, 0x80,
    {{0x200, GFX_TA_TFACTOR}, {0x800, GFX_TA_DIFFUSE}}, 0x2000,
    GFX_TSS_ALPHAOP, GFX_TSS_ALPHAARG1, GFX_TSS_ALPHAARG2};

// The first choice whose bit is set wins, so the order of the table matters when several bits are
// on. With none set, the argument reads the previous stage's result.
u32 PickArg(u32 args, const std::pair<u32, u32> *choices, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        if (args & choices[i].first)
            return choices[i].second;
    return GFX_TA_CURRENT;
}

// Operation and arguments of one channel; false when stage 0 would read "current".
bool BuildChannel(unsigned s, u32 args, const TexOp &op, const ChannelBits &bits,
                  BlockBuilder *stage) {
    u32 a = PickArg(args, bits.a, 3);
    // Only argument A is tested; argument B may still resolve to "current" in stage 0.
    if (s == 0 && a == GFX_TA_CURRENT)
        return false;  // the first stage has nothing current to read
    // The inequality acts as an exclusive or. Operation 15 has complementDefault set, so a clear
    // bit complements A and a set bit leaves it plain; for the other operations the bit means what
    // it says.
    if (((args & bits.aComplement) != 0) != op.complementDefault)
        a |= GFX_TA_COMPLEMENT;
    u32 b = PickArg(args, bits.b, 2);
    if (args & bits.bComplement)
        b |= GFX_TA_COMPLEMENT;
    stage->Put(bits.opState, op.op);
    // The swap comes after the complement flags are merged in, so each flag moves with its own
    // argument.
    stage->Put(bits.arg1State, op.swap ? b : a);
    stage->Put(bits.arg2State, op.swap ? a : b);
    return true;
}

// One instance is passed through all stages of a pass. Each stage with a real alpha operation
// overwrites alphaTest, so the last such stage decides the reference value in BuildFrame.
struct StageResult {
    bool alphaTest = false;
    bool alphaTestSet = false;
};

// Filtering and addressing of one stage's sampler.
void BuildSampler(DxContext *context, const GrStageDef &r, bool bump, BlockBuilder *sampler) {
    u32 flags = (u32)r.texFlags;
    u32 filterMode = 0;
    const DdiCallbacks *cb = DdiGetCallbacks();
    // The metric callback is optional, and a failed call may have left something in filterMode, so
    // both cases end at 0.
    if (cb->GrDeviceDdiGetMetric &&
        !cb->GrDeviceDdiGetMetric(context->deviceIndex, GR_METRIC_TEXTURE_FILTER, &filterMode))
        filterMode = 0;
    u32 caps = context->adapterInfo.caps;
    sampler->Put(GFX_SAMP_MAGFILTER, GFX_TEXF_LINEAR);
    // Anisotropy needs a request, from the stage flag or the filter metric, and a device with at
    // least the 4x capability. Bump stages stay linear. The sample count is the highest of 16, 8
    // and 4 that the capabilities report.
    if (((flags & 0x2000) || filterMode == 1) && (caps & DX_CAPS_ANISOTROPY_4) && !bump) {
        sampler->Put(GFX_SAMP_MINFILTER, GFX_TEXF_ANISOTROPIC);
        sampler->Put(GFX_SAMP_MAXANISOTROPY, (caps & DX_CAPS_ANISOTROPY_16)  ? 16
                                             : (caps & DX_CAPS_ANISOTROPY_8) ? 8
                                                                             : 4);
    } else {
        sampler->Put(GFX_SAMP_MINFILTER, GFX_TEXF_LINEAR);
    }
    // Mip filtering between levels is used only when the option, the stage or the metric asks for
    // it, and flag 0x10000 then still forces point sampling. Without a request it is always point.
    if (context->filterOption || (flags & 0x20000) || filterMode == 1)
        sampler->Put(GFX_SAMP_MIPFILTER, (flags & 0x10000) ? GFX_TEXF_POINT : GFX_TEXF_LINEAR);
    else
        sampler->Put(GFX_SAMP_MIPFILTER, GFX_TEXF_POINT);
    // Flag 0x8000 wins when both bias flags are set. The negative bias selects more detailed mip
    // levels, the positive one coarser levels.
    if (flags & 0x8000)
        sampler->Put(GFX_SAMP_MIPMAPLODBIAS, FloatBits(-0.5f));
    else if (flags & 0x4000)
        sampler->Put(GFX_SAMP_MIPMAPLODBIAS, FloatBits(0.5f));

    if (r.texture != -1) {
        if (flags & 0x80)
            sampler->Put(GFX_SAMP_ADDRESSU, GFX_TADDRESS_CLAMP);
        if (flags & 0x100)
            sampler->Put(GFX_SAMP_ADDRESSV, GFX_TADDRESS_CLAMP);
    }
}

// Builds one fixed-function stage and appends its stage block and then its sampler block. Both are
// written only after every check has passed, so a refused stage adds nothing to words.
bool BuildStage(DxContext *context, unsigned s, const GrStageDef &r, std::vector<u32> *words,
                StageResult *result) {
    u32 args = (u32)r.args;
    // Both operations index kTexOps, so the range test has to come before any lookup.
    if (r.colorOp < 0 || r.colorOp >= 24 || r.alphaOp < 0 || r.alphaOp >= 24)
        return false;
    if ((r.colorOp == kOpBump || r.alphaOp == kOpBump) &&
        (context->adapterInfo.compatFlags & COMPAT_NO_BUMP_ENV_STAGES))
        return false;
    const TexOp &colorOp = kTexOps[r.colorOp];
    if (!colorOp.op)
        return false;

    BlockBuilder stage;
    if (!BuildChannel(s, args, colorOp, kColorBits, &stage))
        return false;
    if (r.alphaOp == kOpKeepAlpha) {
        stage.Put(GFX_TSS_ALPHAOP, GFX_TOP_SELECTARG2);
    } else {
        const TexOp &alphaOp = kTexOps[r.alphaOp];
        if (!alphaOp.op || !BuildChannel(s, args, alphaOp, kAlphaBits, &stage))
            return false;
        result->alphaTest = (r.texFlags & 0x40000) != 0;
        result->alphaTestSet = true;
    }

    BlockBuilder sampler;
    BuildSampler(context, r, r.colorOp == kOpBump || r.alphaOp == kOpBump, &sampler);
    if (r.texture != -1 && (r.texFlags & 0x1000))
        stage.Put(GFX_TSS_TEXTURETRANSFORMFLAGS, GFX_TTFF_PROJECTED);
    // The default of a stage state depends on the stage number, hence the captured s. Sampler
    // defaults do not take one.
    stage.Write(words, 1, [s](u32 st) { return Dx9ShaderStageStateDefaultRaw(s, st); });
    sampler.Write(words, 1, Dx9ShaderSamplerStateDefaultRaw);
    return true;
}

// A stage of a program pass: the program combines, so only the sampler and the projection of
// its coordinates are device state.
void BuildProgramStage(DxContext *context, unsigned s, const GrStageDef &r,
                       std::vector<u32> *words) {
    BlockBuilder stage, sampler;
    BuildSampler(context, r, false, &sampler);
    if (r.texture != -1 && (r.texFlags & 0x1000))
        stage.Put(GFX_TSS_TEXTURETRANSFORMFLAGS, GFX_TTFF_PROJECTED);
    stage.Write(words, 1, [s](u32 st) { return Dx9ShaderStageStateDefaultRaw(s, st); });
    sampler.Write(words, 1, Dx9ShaderSamplerStateDefaultRaw);
}

// Turns the frame record, the last one of a pass, into render states. Its colorOp is a blend mode
// here, not a texture operation. Mode 0 leaves blending and the alpha test at their defaults.
bool BuildFrame(const GrStageDef &frame, u32 materialFlags, bool alphaTestFlag,
                std::vector<u32> *words) {
    if (frame.colorOp < 0 || frame.colorOp >= 24)
        return false;
    u32 m = (u32)frame.colorOp;
    const FrameBlend &blend = kFrameBlends[m];
    BlockBuilder rs;
    if (m != 0) {
        rs.Put(GFX_RS_ALPHABLENDENABLE, 1);
        rs.Put(GFX_RS_SRCBLEND, blend.src);
        rs.Put(GFX_RS_DESTBLEND, blend.dest);
        if (blend.test != TEST_NONE) {
            rs.Put(GFX_RS_ALPHATESTENABLE, 1);
            if (blend.test == TEST_REF0) {
                rs.Put(GFX_RS_ALPHAFUNC, GFX_CMP_GREATEREQUAL);
                rs.Put(GFX_RS_ALPHAREF, 0);
            } else {
                // The reference is 192 when the stages asked for the stronger test, 128 for modes
                // 1 and 2, and otherwise 1, which drops only fully transparent pixels. The
                // inverted test mirrors it: mode 1 keeps alpha >= 128 and mode 2 keeps alpha <=
                // 255 - 128 = 127, so the two split the range without overlap.
                u32 base = alphaTestFlag ? 0xC0 : (m == 1 || m == 2) ? 0x80 : 1;
                if (blend.test == TEST_INVERTED) {
                    rs.Put(GFX_RS_ALPHAFUNC, GFX_CMP_LESSEQUAL);
                    rs.Put(GFX_RS_ALPHAREF, 255 - base);
                } else {
                    rs.Put(GFX_RS_ALPHAFUNC, GFX_CMP_GREATEREQUAL);
                    rs.Put(GFX_RS_ALPHAREF, base);
                }
            }
        }
    }
    // Flag 0x4 wins over 0x8 when both are set; with neither, both faces are drawn.
    rs.Put(GFX_RS_CULLMODE, (materialFlags & 0x4)   ? GFX_CULL_CCW
                            : (materialFlags & 0x8) ? GFX_CULL_CW
                                                    : GFX_CULL_NONE);
    // The stencil operations act only with the stencil test on: the materials that ask for one
    // turn it on, and the block of every other pass turns it off again.
    if (materialFlags & 0x3800000)
        rs.Put(GFX_RS_STENCILENABLE, 1);
    // The first matching flag wins. 0x800000 and 0x1000000 change what a passing pixel does to the
    // stencil, while 0x2000000 changes the comparison instead.
    if (materialFlags & 0x800000)
        rs.Put(GFX_RS_STENCILPASS, GFX_STENCILOP_INCRSAT);
    else if (materialFlags & 0x1000000)
        rs.Put(GFX_RS_STENCILPASS, GFX_STENCILOP_DECRSAT);
    else if (materialFlags & 0x2000000)
        rs.Put(GFX_RS_STENCILFUNC, GFX_CMP_LESS);
    else
        rs.Put(GFX_RS_STENCILPASS, GFX_STENCILOP_REPLACE);
    if (frame.texFlags & 0x400000)
        rs.Put(GFX_RS_FILLMODE, GFX_FILL_WIREFRAME);
    // ApplyPass walks n pairs of blocks, but only n - 1 stages were built. These two empty masks
    // are the nth pair; without them it would read the render-state masks as a stage block.
    words->push_back(0);  // the terminating stage: empty stage and sampler blocks
    words->push_back(0);
    rs.Write(words, 2, Dx9ShaderRenderStateDefaultRaw);
    return true;
}

// ---- programs -----------------------------------------------------------------------------------

constexpr u32 kNone = 0xFFFFFFFF;

// Tests two ranges of built-in ids, so the answer depends on the order of the constants in their
// enum. A matrix added outside these ranges would not have its rows joined in
// Dx9ShaderStageProgramConstants.
bool IsMatrixBuiltin(u32 id) {
    return id <= SHADER_CONST_WORLD_VIEW_PROJ ||
           (id >= SHADER_CONST_TEX_TRANS0 && id < SHADER_CONST_CAMERA_POSITION);
}

// The program's code as tokens; empty when it is no whole number of tokens.
std::vector<u32> ProgramTokens(u32 size, const void *code) {
    std::vector<u32> tokens;
    // Eight bytes is the least accepted: a version token and one more. Callers can therefore read
    // tokens[0] whenever the result is not empty.
    if (!code || size < 8 || size % 4)
        return tokens;
    tokens.resize(size / 4);
    // Tokens are stored little-endian, so each is assembled by the loader instead of copying the
    // block in host order.
    for (size_t i = 0; i < tokens.size(); ++i)
        tokens[i] = LoadU32Le((const u8 *)code + 4 * i);
    return tokens;
}

// The device runs programs of the token's kind and version.
bool DeviceRuns(const DxContext *context, u32 version) {
    const DxAdapterDesc &a = context->adapterInfo;
    if (version >> 16 == 0xFFFF)
        return (a.caps & DX_CAPS_PIXEL_SHADER_11) && (version & 0xFFFF) <= (a.psVersion & 0xFFFF);
    return (a.caps & DX_CAPS_VERTEX_SHADER_11) && (version & 0xFFFF) <= (a.vsVersion & 0xFFFF);
}

// Registers one program of the graphics core with the shader cache; kNone when it cannot run.
u32 AddProgram(DxContext *context, i32 programId, bool pixel) {
    const DdiCallbacks *cb = DdiGetCallbacks();
    auto info = pixel ? cb->GrMaterialProgramDdiGetInfoA : cb->GrMaterialProgramDdiGetInfoB;
    if (!info || !context->shaderCache)
        return kNone;
    u32 size = 0, count = 0;
    const void *code = nullptr;
    const char *const *names = nullptr;
    info((u32)programId, &size, &code, &count, &names);
    std::vector<u32> tokens = ProgramTokens(size, code);
    // The emptiness test must stay first, because the other two read tokens[0]. The kind test
    // stops a pixel program from being registered through the vertex path and the reverse.
    if (tokens.empty() || (tokens[0] >> 16) != (pixel ? 0xFFFFu : 0xFFFEu) ||
        !DeviceRuns(context, tokens[0]))
        return kNone;
    std::vector<std::string> constantNames;
    std::vector<u32> registers;
    Dx9ShaderStageProgramConstants(names ? count : 0, names, &constantNames, &registers);
    // The pointers refer to characters inside constantNames, so they are gathered only once that
    // vector has stopped growing; a later push_back could move the strings.
    std::vector<const char *> pointers;
    for (const std::string &n : constantNames)
        pointers.push_back(n.c_str());
    u32 id = Dx9ShaderCacheAddProgram(context->shaderCache, tokens.data(), (u32)tokens.size(),
                                      (u32)pointers.size(), pointers.data(), registers.data());
    return id == DDI_INVALID_ID ? kNone : id;
}

// Header words of a pass, then three arrays of count words.
enum : unsigned { PASS_BLEND, PASS_FLAGS, PASS_VERTEX_COLOR, PASS_ARRAYS };

// The words of one pass; a program pass keeps only the samplers of its stages.
BOOL BuildPassWords(DxContext *context, unsigned pass, const GrStageDef *records, unsigned n,
                    u32 materialFlags, std::vector<u32> *words, bool program) {
    // A pass needs at least one stage plus the frame record, so n is the stage count plus one
    // throughout.
    if (n < 2 || n > SHADER_MAX_STAGES)
        return FALSE;
    const GrStageDef &frame = records[n - 1];
    if (!program && (frame.pixelProgram != -1 || frame.vertexProgram != -1))
        return FALSE;
    // Remembered so that a failure at any point can cut words back to the length it had on entry.
    size_t start = words->size();
    u32 passFlags = 0;
    // 0x1800020 includes the two flags that count the stencil up or down, so those passes write no
    // colour.
    if (materialFlags & 0x1800020)
        passFlags |= SHADER_PASS_NO_COLOR_WRITE;
    else if (materialFlags & 0x40)
        passFlags |= SHADER_PASS_ALPHA_WRITE_ONLY;
    bool later = pass > 0 && (materialFlags & 0x44000000);
    u32 vertexColor = 0;
    bool ok = true;
    const Coords coords = !program                   ? Coords::FIXED
                          : frame.vertexProgram != -1 ? Coords::VERTEX_PROGRAM
                                                      : Coords::PROGRAM;
    words->push_back((u32)frame.colorOp);
    // Placeholders for the flags and the vertex-colour word, which are known only after the
    // records have been walked.
    words->push_back(0);
    words->push_back(0);
    // Each of the three arrays has n entries, including one for the frame record, although readers
    // are told of n - 1. That stride is what ApplyPass uses to find the next array.
    for (unsigned i = 0; i < n; ++i)
        words->push_back(TexCoordWord(records[i], coords, &ok));
    for (unsigned i = 0; i < n; ++i)
        words->push_back((u32)records[i].texture);
    for (unsigned i = 0; i < n; ++i) {
        const GrStageDef &r = records[i];
        // A texTransform of -1 is all ones and stays so after the OR. Transform 2 with flag
        // 0x800000 becomes 0x102.
        u32 word = (u32)r.texTransform | ((r.texFlags & 0x800000) ? 0x100 : 0);
        words->push_back(word);
        // The all-ones word also has bit 0x100 set, so "no transform" must be excluded before the
        // bit is tested.
        if (word != 0xFFFFFFFF && (word & 0x100))
            passFlags |= SHADER_PASS_TRANSFORM_KIND2;
        if (r.texTransform != -1)
            passFlags |= SHADER_PASS_TEX_TRANSFORM;
        if ((r.texFlags & 0x60) || (r.args & 0x30))
            vertexColor = 1;
        // A single textured record with this flag cancels the later-pass mark for the whole pass.
        if (r.texture != -1 && (r.texFlags & 0x80000))
            later = false;
    }
    if (later)
        passFlags |= SHADER_PASS_LATER;
    StageResult result;
    for (unsigned s = 0; ok && s + 1 < n; ++s) {
        if (program)
            BuildProgramStage(context, s, records[s], words);
        else
            ok = BuildStage(context, s, records[s], words, &result);
    }
    ok = ok && BuildFrame(frame, materialFlags, result.alphaTest, words);
    if (!ok) {
        words->resize(start);
        return FALSE;
    }
    (*words)[start + PASS_FLAGS] |= passFlags;
    (*words)[start + PASS_VERTEX_COLOR] = vertexColor;
    return TRUE;
}

// The packed passes of one material plus the shader-cache programs they use. It holds references
// to cache entries and gives them back through the context, so the context's shader cache must
// still exist when it is destroyed.
struct CStageShader : DxShader {
    CStageShader(DxContext *context, u32 id) : DxShader(context, id) {
        std::fill(std::begin(m_pixelShader), std::end(m_pixelShader), kNone);
        std::fill(std::begin(m_vertexShader), std::end(m_vertexShader), kNone);
    }
    ~CStageShader() override {
        ASSERT(m_context->shaders[m_shaderId] == this);
        m_context->shaders[m_shaderId] = nullptr;
        // Covers every slot rather than m_passCount, which is still 0 when an early pass got its
        // programs and a later pass failed.
        for (unsigned p = 0; p < SHADER_MAX_PASSES; ++p)
            ReleasePrograms(p);
    }

    // Resetting the ids to kNone makes a second call for the same pass harmless, as happens when a
    // failed pass is followed by destruction.
    void ReleasePrograms(unsigned p) {
        for (u32 *id : {&m_pixelShader[p], &m_vertexShader[p]}) {
            if (*id != kNone)
                Dx9ShaderCacheReleaseShader(m_context->shaderCache, *id);
            *id = kNone;
        }
    }

    // Replays one pass from its words and fills out for the caller. The pointers in out lead into
    // m_words, so they hold only while the shader lives. Vertex programs are not set here; their
    // ids are given out by GetVertexInfo.
    BOOL ApplyPass(unsigned pass, DxPassInfo *out) override {
        ASSERT(pass < m_passCount);
        unsigned n = m_stageCount[pass];
        const u32 *w = m_words.data() + m_stateOffset[pass];
        out->constantMap = nullptr;
        out->samplerCount = out->texCoordCount = n - 1;
        // With n = 3 the arrays start at words 3, 6 and 9 of the pass, and the first state block
        // follows at word 12.
        out->texCoordWords = w + PASS_ARRAYS;
        out->layerWords = w + PASS_ARRAYS + n;
        out->texTransformWords = w + PASS_ARRAYS + 2 * n;
        out->passFlags = w[PASS_FLAGS];

        DxContext *c = m_context;
        if (c->fogOn) {
            u32 fixed = kFrameBlends[w[PASS_BLEND]].fog;
            Dx9ShaderSetFogColor(c, fixed != kFogContext ? fixed : c->fogArgb);
        }
        const u32 *block = w + PASS_ARRAYS + 3 * n;
        for (unsigned s = 0; s < n; ++s) {
            // A block is its mask plus one word per set bit, so mask 0x12 makes three words. These
            // counts are the only way to reach the next block.
            unsigned count = 1 + __builtin_popcount(block[0]);
            Dx9ShaderApplyStageStates(c, s, count, block);
            block += count;
            count = 1 + __builtin_popcount(block[0]);
            Dx9ShaderApplySamplerStates(c, s, count, block);
            block += count;
        }
        // Render states have two mask words, hence the 2 and the two bit counts.
        Dx9ShaderApplyRenderStates(c, 2 + __builtin_popcount(block[0]) + __builtin_popcount(block[1]),
                                   block);
        if (m_pixelShader[pass] != kNone) {
            const DxConstantMap *map = nullptr;
            Dx9ShaderSetPixelShader(
                c, Dx9ShaderCacheGetPixelShader(c->shaderCache, &map, m_pixelShader[pass]));
            out->constantMap = map;
        } else if (c->shadow.pixelShader) {
            // A pixel shader left over from an earlier pass would override the fixed-function
            // stages just set, so it is unbound. The shadow copy avoids the call when none is
            // bound.
            Dx9ShaderSetPixelShader(c, nullptr);
        }
        return TRUE;
    }
    unsigned GetPassCount() override { return m_passCount; }
    void GetVertexInfo(unsigned pass, u32 *vertexShaderId, u32 *vertexFlags,
                       unsigned *texCoordCount, const u32 **texCoordWords) override {
        ASSERT(pass < m_passCount);
        const u32 *w = m_words.data() + m_stateOffset[pass];
        *vertexShaderId = m_vertexShader[pass];
        *vertexFlags = w[PASS_VERTEX_COLOR];
        *texCoordCount = m_stageCount[pass] - 1;
        *texCoordWords = w + PASS_ARRAYS;
    }
    // m_passCount stays 0 until the closing pass is built, so a material that failed partway is
    // invalid even though some of its passes have words.
    BOOL IsValid() override { return m_passCount != 0; }

    // Builds pass p, asking the material again with one stage less while the device cannot
    // draw what it offers. Returns TRUE when the pass was built; *last when it closes the
    // material.
    bool BuildPass(unsigned p, bool *last) {
        if (p >= SHADER_MAX_PASSES)
            return false;  // a material with more passes than a shader holds cannot draw
        const DdiCallbacks *cb = DdiGetCallbacks();
        if (!cb->GrMaterialDdiGetPassState)
            return false;
        unsigned deviceStages = m_context->adapterInfo.maxTextureStages;
        // One more than the device's stages, to leave room for the frame record: eight stages
        // allow nine records, within SHADER_MAX_STAGES.
        m_stageCount[p] = std::min(deviceStages + 1, SHADER_MAX_STAGES);
        // An offset rather than a pointer, since m_words may move as later passes are appended.
        m_stateOffset[p] = (u32)m_words.size();
        while (m_stageCount[p] >= 2) {
            GrStageDef records[SHADER_MAX_STAGES];
            u32 materialFlags = 0;
            BOOL lastPass = FALSE;
            unsigned counts[SHADER_MAX_PASSES];
            // The callback receives the counts of all passes and writes the one it used. Working
            // on a copy keeps the stored counts untouched until the answer has been checked.
            memcpy(counts, m_stageCount, sizeof(counts));
            if (!cb->GrMaterialDdiGetPassState(m_shaderId, p, counts, records, &materialFlags,
                                               &lastPass))
                return false;
            unsigned n = counts[p];
            // Also keeps records[n - 1] inside what was asked for, before it is read as the frame
            // record.
            if (n < 2 || n > m_stageCount[p])
                return false;  // the material broke its budget
            m_stageCount[p] = n;
            const bool program = records[n - 1].pixelProgram != -1;
            const bool built =
                program ? n - 1 <= deviceStages && BuildProgramPass(p, records, n, materialFlags)
                        : Dx9ShaderStageBuildPass(m_context, p, records, n, materialFlags,
                                                  &m_words) &&
                              n - 1 <= deviceStages;
            if (built) {
                *last = lastPass != FALSE;
                if (*last)
                    m_words.shrink_to_fit();
                return true;
            }
            if (program)
                return false;  // a program takes its stages as they are: nothing to ask again
            // The count was just set to what the material used, so the next request is one below
            // that. A material answering 4 is asked again with 3, and the loop ends once fewer
            // than two records remain.
            --m_stageCount[p];
            m_words.resize(m_stateOffset[p]);
        }
        return false;
    }

    // The pass's programs in the shader cache, made on the device now so that one the device
    // refuses fails the pass instead of the draw.
    bool BuildProgramPass(unsigned p, const GrStageDef *records, unsigned n, u32 materialFlags) {
        const GrStageDef &frame = records[n - 1];
        // Both ids are stored before anything is checked, so that ReleasePrograms can give back
        // whichever of them was obtained if the pass fails.
        m_pixelShader[p] = AddProgram(m_context, frame.pixelProgram, true);
        if (frame.vertexProgram != -1)
            m_vertexShader[p] = AddProgram(m_context, frame.vertexProgram, false);
        DxShaderCache *cache = m_context->shaderCache;
        const DxConstantMap *map;
        // The order matters. The id tests stop the chain before the cache is asked for a missing
        // program, and also when there is no cache at all, since AddProgram then returns kNone.
        // The words are built last, after the device has accepted the programs.
        bool ok = m_pixelShader[p] != kNone &&
                  (frame.vertexProgram == -1 || m_vertexShader[p] != kNone) &&
                  Dx9ShaderCacheGetPixelShader(cache, &map, m_pixelShader[p]) &&
                  (m_vertexShader[p] == kNone ||
                   Dx9ShaderCacheGetVertexShader(cache, &map, m_vertexShader[p], 0, 0, 0, nullptr,
                                                 m_context->skinningMatrixLimit)) &&
                  BuildPassWords(m_context, p, records, n, materialFlags, &m_words, true);
        if (!ok) {
            ReleasePrograms(p);
            m_words.resize(m_stateOffset[p]);
        }
        return ok;
    }

    unsigned m_passCount = 0;
    u32 m_pixelShader[SHADER_MAX_PASSES];  // shader cache ids, or kNone
    u32 m_vertexShader[SHADER_MAX_PASSES];
    // Records per pass, so one more than the texture stages; zero for passes not yet tried.
    unsigned m_stageCount[SHADER_MAX_PASSES] = {};
    u32 m_stateOffset[SHADER_MAX_PASSES] = {};
    // The passes lie one after another here, each starting at its m_stateOffset.
    std::vector<u32> m_words;
};

}  // namespace

// Entry point for fixed-function passes: records that name a program are refused. The words are
// appended to what the vector already holds, and on FALSE it is back at its former length.
BOOL Dx9ShaderStageBuildPass(DxContext *context, unsigned pass, const GrStageDef *records,
                             unsigned n, u32 materialFlags, std::vector<u32> *words) {
    return BuildPassWords(context, pass, records, n, materialFlags, words, false);
}

// Always returns a shader and enters it in the context's table, even when the material cannot be
// drawn; callers find that out through IsValid. The destructor clears the table entry.
DxShader *Dx9ShaderStageCreate(DxContext *context, u32 materialId) {
    auto *shader = new CStageShader(context, materialId);
    context->shaders[materialId] = shader;
    // The loop has no bound of its own: BuildPass refuses pass SHADER_MAX_PASSES, which ends it
    // for a material that never reports a last pass.
    for (unsigned p = 0;; ++p) {
        bool last = false;
        if (!shader->BuildPass(p, &last))
            break;
        if (last) {
            shader->m_passCount = p + 1;
            break;
        }
    }
    const DdiCallbacks *cb = DdiGetCallbacks();
    if (cb->GrIdMarkDirty)
        cb->GrIdMarkDirty(context->deviceIndex, DDI_ID_SHADER, materialId);
    return shader;
}

// Maps a program's constant names, whose index is the register number, to built-in names and
// packed register words. If X is a built-in matrix and names 4 to 7 are XT0 to XT3, the result is
// the single name X with the word 4 | 4 << 16 = 0x40004.
void Dx9ShaderStageProgramConstants(u32 count, const char *const *names,
                                    std::vector<std::string> *outNames,
                                    std::vector<u32> *outRegisters) {
    static const char *const kAliases[][2] = {
        {"grCamera", "grCameraPosition"},
        {"grFogColor", "grHazeColor"},
        {"grConstColor", "grModelColor"},
    };
    outNames->clear();
    outRegisters->clear();
    for (u32 i = 0; i < count; ++i) {
        std::string name = names[i] ? names[i] : "";
        // Null and empty names are unused registers. They give no output, but i still advances, so
        // later names keep their register numbers.
        if (name.empty())
            continue;
        for (const auto &alias : kAliases)
            if (name == alias[0])
                name = alias[1];
        // Rows of a built-in matrix from "T0" on, on consecutive registers.
        u32 rows = 1;
        // The length test guarantees a non-empty base. A name ending in T0 whose base is not a
        // built-in matrix is kept whole, as one register.
        if (name.size() > 2 && name.compare(name.size() - 2, 2, "T0") == 0) {
            std::string base = name.substr(0, name.size() - 2);
            if (IsMatrixBuiltin(Dx9ShaderFindBuiltinConstant(base.c_str()))) {
                // Stops at four rows, at the end of the list, at a null name or at the first name
                // out of sequence, so a matrix may be declared with fewer rows.
                while (rows < 4 && i + rows < count && names[i + rows] &&
                       base + "T" + std::to_string(rows) == names[i + rows])
                    ++rows;
                name = base;
            }
        }
        outNames->push_back(name);
        // First register in the low 16 bits, row count above them.
        outRegisters->push_back(i | rows << 16);
        // The loop adds one itself, so only the extra rows are skipped here.
        i += rows - 1;
    }
}
