// Compiled-material shaders.
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"

#include <cstring>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Enum.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"

namespace {

// The tags are compared as little-endian words, so the bytes T, E, C, H in memory load as
// 0x48434554.
constexpr u32 kTechTag = 0x48434554;  // "TECH"
constexpr u32 kPassTag = 0x53534150;  // "PASS"
constexpr u32 kShadTag = 0x44414853;  // "SHAD"
// Stands for "no technique", "no shader in the cache" and "no transform". A refused shader comes
// back as DDI_INVALID_ID instead, and BuildPasses turns that into kNone.
constexpr u32 kNone = 0xFFFFFFFF;

// The number of values that follow a mask word, since a state block stores one value per set bit.
unsigned Bits(u32 v) {
    return (unsigned)__builtin_popcount(v);
}

// Bounds-checked reading of one chunk.
struct CChunkReader {
    const u8 *p;
    u32 total;

    // Neither U32 nor U16 checks its position. A caller must first have shown, through Target or
    // the header size, that the bytes lie before total.
    u32 U32(u32 at) const { return LoadU32Le(p + at); }
    u16 U16(u32 at) const { return (u16)(p[at] | p[at + 1] << 8); }
    // The target of the offset field at pos, when count elements of size bytes fit before the
    // end (and the target itself lies before the end when count is 0 and mustStart is set).
    bool Target(u32 pos, u64 count, u32 size, u32 *out, bool mustStart = false) const {
        // The sum is widened to 64 bits so that a pos close to 0xFFFFFFFF cannot wrap round and
        // pass.
        if ((u64)pos + 4 > total)
            return false;
        // Offsets are stored signed, but a target before its own field is refused here. At relies
        // on this when it later repeats the addition without checks.
        i32 offset = (i32)U32(pos);
        if (offset < 0)
            return false;
        // An offset of 20 in the field at 12 gives position 32, and three elements of 4 bytes then
        // end at 44, so total must be at least 44. The 64-bit product matters too: 0x40000000
        // elements of 4 bytes would wrap to 0 in 32 bits.
        u64 at = (u64)pos + (u32)offset;
        u64 end = at + count * size;
        // With count 0 a target equal to total still passes, because nothing is read there, unless
        // mustStart asks for a position inside the chunk.
        if (end > total || (mustStart && at >= total))
            return false;
        *out = (u32)at;
        return true;
    }
    // A NUL-terminated name through the offset field at pos.
    bool Name(u32 pos) const {
        u32 at;
        // Asking for one byte makes at smaller than total, so memchr has at least one byte to
        // search. The search stops at total, so a name without its NUL before the end is refused.
        return Target(pos, 1, 1, &at) && memchr(p + at, 0, total - at) != nullptr;
    }
};

// A block of maskWords masks and one value per set bit: its count agrees with its masks and it
// sets only states that have a default (a state without one could never be restored).
bool BlockValid(const CChunkReader &r, u32 at, u32 count, unsigned maskWords,
                u32 (*defaultOf)(u32)) {
    // Without this the mask words themselves could lie beyond the count words that the caller has
    // checked.
    if (count < maskWords)
        return false;
    unsigned bits = 0;
    for (unsigned m = 0; m < maskWords; ++m) {
        u32 mask = r.U32(at + 4 * m);
        bits += Bits(mask);
        // States are numbered across the masks: bit 3 of the second mask is state 35.
        for (u32 bit = 0; bit < 32; ++bit)
            if ((mask >> bit & 1) && defaultOf(32 * m + bit) == NODEF)
                return false;
    }
    // Two masks with three and one bits set need a count of 6. An exact match lets later code work
    // out a block's length from its masks alone.
    return count == maskWords + bits;
}

// Record i of a table of offsets at table, with bytes of header that must fit.
bool Record(const CChunkReader &r, u32 table, u32 i, u32 bytes, u32 *out) {
    // Each table entry is an offset counted from the entry itself, hence the position table + 4 *
    // i. Once this passes, the fixed fields within the first bytes of the record can be read with
    // plain U32.
    return r.Target(table + 4 * i, 1, bytes, out);
}

// The caller must already have shown that SHAD_HEADER_BYTES fit at this position, as the size and
// count fields are read straight away.
bool ShaderValid(const CChunkReader &r, u32 at) {
    if (r.U32(at) != kShadTag)
        return false;
    // The size field leaves out the first 8 bytes of the record, so a stored size of 100 means 108
    // bytes. The sum is 64-bit because the size is still unchecked here.
    u64 end = (u64)at + 8 + r.U32(at + SHAD_SIZE);
    if (end > r.total || end < (u64)at + SHAD_HEADER_BYTES)
        return false;
    // The record's own parts stay inside the record.
    CChunkReader rec{r.p + at, (u32)(end - at)};
    // Positions in rec count from the start of the record, and its total is the record's length,
    // so a part that runs into the next record fails even though it lies inside the chunk.
    u32 tokenCount = rec.U32(SHAD_TOKEN_COUNT), constants = rec.U32(SHAD_CONSTANT_COUNT);
    u32 tokens, registers, names;
    // At least one token is required, because ShaderKind reads the first one without looking at
    // the count.
    if (!tokenCount || !rec.Target(SHAD_TOKENS, tokenCount, 4, &tokens))
        return false;
    // Without constants the register and name offsets are not looked at here; ParseRecord in the
    // cache still resolves them.
    if (!constants)
        return true;
    if (!rec.Target(SHAD_CONSTANT_REGISTERS, constants, 4, &registers) ||
        !rec.Target(SHAD_CONSTANT_NAMES, constants, 4, &names))
        return false;
    // A register word needs something in its high half: 0x0001000C passes and 0x0000000C does not.
    for (u32 i = 0; i < constants; ++i)
        if (rec.U32(registers + 4 * i) < 0x10000 || !rec.Name(names + 4 * i))
            return false;
    return true;
}

// Offset field at pos read as a position; only for data that validation has passed.
u32 At(const CChunkReader &r, u32 pos) {
    // The same addition as in Target with no check at all, so the field must have passed Target
    // before, with its table or record in range.
    return pos + (u32)(i32)r.U32(pos);
}

// The kind of shader record i, whose record has passed: its version token's high half (0xFFFF
// pixel, 0xFFFE vertex).
u32 ShaderKind(const CChunkReader &r, u32 shaderTable, u32 i) {
    // Follows two offsets, from the table entry to the record and from the record to its tokens,
    // and keeps the upper 16 bits of the first token.
    u32 at = At(r, shaderTable + 4 * i);
    return r.U32(At(r, at + SHAD_TOKENS)) >> 16;
}

// Works only after the sampler and shader tables have passed, since it follows shader records with
// the unchecked At. The caller has also shown that DX9S_PASS_BYTES fit at this position.
bool PassValid(const CChunkReader &r, u32 at, u32 samplerCount, u32 shaderCount,
               u32 shaderTable) {
    if (r.U32(at) != kPassTag)
        return false;
    u32 stateCount = r.U32(at + DX9S_PASS_STATE_COUNT), where;
    // Render states use two mask words and so cover state numbers 0 to 63. A count of 0 skips the
    // offset field, and BuildPasses likewise leaves it unread then.
    if (stateCount && (!r.Target(at + DX9S_PASS_STATES, stateCount, 4, &where) ||
                       !BlockValid(r, where, stateCount, 2, Dx9ShaderRenderStateDefaultRaw)))
        return false;
    u32 samplers = r.U32(at + DX9S_PASS_SAMPLER_COUNT);
    if (samplers > DX_SHADOW_STAGES)
        return false;
    if (samplers) {
        if (!r.Target(at + DX9S_PASS_SAMPLERS, samplers, 4, &where))
            return false;
        // These are indices into the chunk's sampler table. BuildPasses uses them without another
        // check, so one that is too large has to be caught here.
        for (u32 i = 0; i < samplers; ++i)
            if (r.U32(where + 4 * i) >= samplerCount)
                return false;
    }
    u32 ps = r.U32(at + DX9S_PASS_PIXEL_SHADER), vs = r.U32(at + DX9S_PASS_VERTEX_SHADER);
    // A pixel shader is required, so a chunk with passes but no shaders fails. The range test
    // comes first because ShaderKind may only follow entries that exist.
    if (ps >= shaderCount || ShaderKind(r, shaderTable, ps) != 0xFFFF)
        return false;
    // An index outside the table is no error for the vertex shader: it means that the pass has
    // none of its own and uses a generated one.
    if (vs < shaderCount && ShaderKind(r, shaderTable, vs) != 0xFFFE)
        return false;
    u32 texCoords = r.U32(at + DX9S_PASS_TEXCOORD_COUNT);
    if (texCoords > 7)
        return false;
    // Coordinates and transforms are parallel arrays that share one count, so both must hold
    // texCoords words.
    return !texCoords || (r.Target(at + DX9S_PASS_TEXCOORDS, texCoords, 4, &where) &&
                          r.Target(at + DX9S_PASS_TRANSFORMS, texCoords, 4, &where));
}

// Sampler states in a form that can be changed and written back as a block.
struct CSamplerStates {
    // Bit n tells whether value[n] counts; a value whose bit is clear has no meaning.
    u32 mask = 0;
    u32 value[32] = {};
    void Read(const u32 *block, u32 count) {
        if (!count)
            return;
        // Values are packed in ascending bit order: the block {0x22, a, b} gives value[1] = a and
        // value[5] = b. The walk trusts that the count agrees with the mask, which BlockValid has
        // checked.
        mask = block[0];
        const u32 *v = block + 1;
        for (u32 bit = 0; bit < 32; ++bit)
            if (mask >> bit & 1)
                value[bit] = *v++;
    }
    // False for a state that the block leaves out, even if the default of that state happens to
    // equal v.
    bool Has(u32 state, u32 v) const { return (mask >> state & 1) && value[state] == v; }
    // Replaces a value or adds a new one, so a block can come out longer than it was read. The
    // state must be below 32 for the shift.
    void Put(u32 state, u32 v) {
        mask |= 1u << state;
        value[state] = v;
    }
    // Writes at least the mask word, so an empty set becomes a block of a single 0 rather than
    // nothing.
    void Write(std::vector<u32> *out) const {
        out->push_back(mask);
        for (u32 bit = 0; bit < 32; ++bit)
            if (mask >> bit & 1)
                out->push_back(value[bit]);
    }
};

// Copies the words in host byte order, so that a pass keeps no pointer into the chunk. The range
// must have been validated.
std::vector<u32> ReadWords(const CChunkReader &r, u32 at, u32 count) {
    std::vector<u32> words(count);
    for (u32 i = 0; i < count; ++i)
        words[i] = r.U32(at + 4 * i);
    return words;
}

// One pass in the form that ApplyPass uses directly. It holds one cache reference for each shader
// id other than kNone, and ReleasePasses gives these back.
struct CBinaryPass {
    u32 cullMode;
    u32 pixelShaderId;
    u32 vertexShaderId;  // kNone: generated
    u32 vertexFlags;
    u32 passFlags;
    std::vector<u32> renderStates;
    std::vector<u32> layers;      // per sampler
    std::vector<u32> texCoords;   // per texture-coordinate word, copied from the chunk
    std::vector<u32> transforms;  // per texture-coordinate word, remapped
    // Word 0: sampler count; then the position of each sampler's block; then the blocks.
    std::vector<u32> samplerBlocks;
};

// A material's compiled shader. Dx9ShaderBinaryCreate validates the chunk, picks a technique,
// copies its passes and makes their shaders on the device; afterwards ApplyPass and GetVertexInfo
// work from the copies alone. Once creation is done, either m_technique is set and there is at
// least one pass, or it is kNone and there are none.
struct CBinaryShader : DxShader {
    CBinaryShader(DxContext *context, u32 id) : DxShader(context, id) {}
    ~CBinaryShader() override {
        // The slot is cleared so that the table keeps no pointer to a deleted object. The shader
        // cache must still exist at this point, because the passes return their references to it.
        ASSERT(m_context->shaders[m_shaderId] == this);
        m_context->shaders[m_shaderId] = nullptr;
        ReleasePasses();
    }

    // Returns the references that BuildPasses took, one for each valid id. Clearing the list makes
    // a second call harmless, which matters because the destructor calls this again after a failed
    // creation.
    void ReleasePasses() {
        for (const CBinaryPass &pass : m_passes) {
            if (pass.pixelShaderId != kNone)
                Dx9ShaderCacheReleaseShader(m_context->shaderCache, pass.pixelShaderId);
            if (pass.vertexShaderId != kNone)
                Dx9ShaderCacheReleaseShader(m_context->shaderCache, pass.vertexShaderId);
        }
        m_passes.clear();
        m_technique = kNone;
    }

    // Fills out and sets the device states for one pass. The pointers in out lead into the pass's
    // own vectors and into the cache, so they hold only as long as this object keeps its passes.
    BOOL ApplyPass(unsigned index, DxPassInfo *out) override {
        if (index >= m_passes.size())
            return FALSE;
        ASSERT(m_technique != kNone);
        const CBinaryPass &pass = m_passes[index];
        DxContext *c = m_context;
        unsigned samplers = (unsigned)pass.layers.size();
        out->samplerCount = samplers;
        out->layerWords = pass.layers.data();
        out->texTransformWords = pass.transforms.data();
        out->texCoordCount = (unsigned)pass.texCoords.size();
        out->texCoordWords = pass.texCoords.data();
        out->passFlags = pass.passFlags;

        Dx9ShaderApplyRenderStates(c, (unsigned)pass.renderStates.size(), pass.renderStates.data());
        // Comes after the render state block so that the cull mode worked out in BuildPasses wins
        // over a cull mode set in the block.
        Dx9ShaderSetRenderState(c, GFX_RS_CULLMODE, pass.cullMode);
        // Both arrays are stage state blocks, a mask followed by its values: one state makes 2
        // words, and an empty mask is 1 word.
        static const u32 kProjected[] = {1u << GFX_TSS_TEXTURETRANSFORMFLAGS, GFX_TTFF_PROJECTED};
        static const u32 kEmpty[] = {0};
        for (unsigned i = 0; i < samplers; ++i) {
            // kNone has bit 0x100 set as well, so it must be ruled out before that bit is tested.
            // Stages beyond the last coordinate word count as not projected.
            bool projected = i < pass.texCoords.size() && pass.texCoords[i] != kNone &&
                             (pass.texCoords[i] & 0x100);
            if (projected)
                Dx9ShaderApplyStageStates(c, i, 2, kProjected);
            else
                Dx9ShaderApplyStageStates(c, i, 1, kEmpty);
        }
        for (unsigned i = 0; i < samplers; ++i) {
            // The stored positions count from the start of samplerBlocks itself, and a block's
            // length follows from its mask.
            const u32 *block = pass.samplerBlocks.data() + pass.samplerBlocks[1 + i];
            Dx9ShaderApplySamplerStates(c, i, 1 + Bits(block[0]), block);
        }
        const DxConstantMap *map = nullptr;
        // DeviceTakesShaders has already made this shader, so the call finds it ready. The map
        // belongs to the cache entry, which the pass's reference keeps alive.
        IGfxPixelShader *ps = Dx9ShaderCacheGetPixelShader(c->shaderCache, &map, pass.pixelShaderId);
        Dx9ShaderSetPixelShader(c, ps);
        out->constantMap = map;
        // The flags are tested in order and the first match wins: with both 0x80 and 0x100 set the
        // fog is black, 0xFF000000. Without one of the three the context's own fog colour is used.
        if (c->fogOn) {
            u32 f = pass.passFlags;
            u32 wanted = (f & 0x80)    ? 0xFF000000
                         : (f & 0x100) ? 0xFF7F7F7F
                         : (f & 0x200) ? 0xFFFFFFFF
                                       : c->fogArgb;
            Dx9ShaderSetFogColor(c, wanted);
        }
        return TRUE;
    }
    unsigned GetPassCount() override { return (unsigned)m_passes.size(); }
    // A vertexShaderId of kNone is the same 0xFFFFFFFF that Dx9ShaderCacheGetVertexShader takes as
    // the request to generate a shader. The coordinate pointer leads into the pass and ends with
    // it.
    void GetVertexInfo(unsigned index, u32 *vertexShaderId, u32 *vertexFlags,
                       unsigned *texCoordCount, const u32 **texCoordWords) override {
        ASSERT(index < m_passes.size());
        ASSERT(m_technique != kNone);
        const CBinaryPass &pass = m_passes[index];
        *vertexShaderId = pass.vertexShaderId;
        *vertexFlags = pass.vertexFlags;
        *texCoordCount = (unsigned)pass.texCoords.size();
        *texCoordWords = pass.texCoords.data();
    }
    BOOL IsValid() override { return m_technique != kNone; }

    u32 ChooseTechnique(const CChunkReader &r);
    bool BuildPasses(const CChunkReader &r, u32 materialFlags, unsigned transformCount,
                     const u32 *transforms);
    bool DeviceTakesShaders();

    std::vector<CBinaryPass> m_passes;
    // Index into the chunk's technique table, and also the sign of a usable object that IsValid
    // reads.
    u32 m_technique = kNone;
};

// Takes the first technique that the device supports and the quality setting allows. If the
// quality fits none, the last supported one is taken, so a material with nothing but an 'h'
// technique still gets it at quality 1.
u32 CBinaryShader::ChooseTechnique(const CChunkReader &r) {
    DxContext *c = m_context;
    u32 q = c->shaderQuality;
    // Quality 0 turns compiled shaders off: no technique is chosen and the object stays without
    // passes.
    if (!q)
        return kNone;
    // The minimum versions in the chunk are 16-bit, so the device's versions are cut to their low
    // half: 0xFFFF0300 becomes 0x0300.
    u32 ps = c->adapterInfo.psVersion & 0xFFFF, vs = c->adapterInfo.vsVersion & 0xFFFF;
    u32 table = At(r, DX9S_TECHNIQUE_TABLE), count = r.U32(DX9S_TECHNIQUE_COUNT);
    u32 fallback = kNone;
    for (u32 t = 0; t < count; ++t) {
        u32 at = At(r, table + 4 * t);
        if (r.U16(at + DX9S_TECH_MIN_PS) > ps || r.U16(at + DX9S_TECH_MIN_VS) > vs)
            continue;
        fallback = t;
        // The first letter alone decides. Validation has shown that the name is readable, and an
        // empty name gives 0 and counts as unknown below.
        char letter = (char)r.p[At(r, at + DX9S_TECH_NAME)];
        // At quality 2 an 'h' technique is passed over, and the first 'm' or 'l' after it is
        // taken.
        if ((letter == 'h' && q >= 3) || (letter == 'm' && q >= 2) || (letter == 'l' && q >= 1))
            return t;
        // An unknown letter is logged, but the technique is used all the same, since the device
        // supports it.
        if (letter != 'h' && letter != 'm' && letter != 'l') {
            LogMsg(LOG_TYPE_ERROR, "Invalid shader technique name for %u.", m_shaderId);
            return t;
        }
    }
    return fallback;
}

// Copies the chosen technique's passes out of the chunk and adds their shaders to the cache. On
// false some passes may already hold references, and the caller must call ReleasePasses.
bool CBinaryShader::BuildPasses(const CChunkReader &r, u32 materialFlags,
                                unsigned transformCount, const u32 *transforms) {
    DxContext *c = m_context;
    u32 tech = At(r, At(r, DX9S_TECHNIQUE_TABLE) + 4 * m_technique);
    u32 passTable = At(r, tech + DX9S_TECH_PASS_TABLE), passCount = r.U32(tech + DX9S_TECH_PASS_COUNT);
    // The offset is followed only when there are samplers, because validation does not check the
    // field otherwise. The shader table needs no such test: a validated pass has a pixel shader,
    // so the table exists whenever the loop below uses it.
    u32 samplerTable = r.U32(DX9S_SAMPLER_COUNT) ? At(r, DX9S_SAMPLER_TABLE) : 0;
    u32 shaderTable = At(r, DX9S_SHADER_TABLE);

    // Stays 0, meaning no upgrade, when the callback is missing or fails.
    u32 filterMode = 0;
    const DdiCallbacks *cb = DdiGetCallbacks();
    if (cb->GrDeviceDdiGetMetric &&
        !cb->GrDeviceDdiGetMetric(c->deviceIndex, GR_METRIC_TEXTURE_FILTER, &filterMode))
        filterMode = 0;
    u32 caps = c->adapterInfo.caps, level = 0;
    // Filter mode 1 asks for anisotropic filtering at the highest level the device reports among
    // 16, 8 and 4. If it reports none of them, level is 0 and the samplers stay as they are.
    if (filterMode == 1)
        level = (caps & DX_CAPS_ANISOTROPY_16)  ? 16
                : (caps & DX_CAPS_ANISOTROPY_8) ? 8
                : (caps & DX_CAPS_ANISOTROPY_4) ? 4
                                                : 0;

    for (u32 p = 0; p < passCount; ++p) {
        u32 at = At(r, passTable + 4 * p);
        CBinaryPass pass{};
        pass.pixelShaderId = pass.vertexShaderId = kNone;
        // The material's cull flags outrank the pass's own, in the order 0x4, 0x8, 0x10. The
        // pass's flags are consulted when none of these is set.
        if (materialFlags & 0x4)
            pass.cullMode = GFX_CULL_CCW;
        else if (materialFlags & 0x8)
            pass.cullMode = GFX_CULL_CW;
        else if (materialFlags & 0x10)
            pass.cullMode = GFX_CULL_NONE;
        else {
            u32 f = r.U32(at + DX9S_PASS_FLAGS);
            pass.cullMode = (f & 1) ? GFX_CULL_CCW : (f & 2) ? GFX_CULL_CW : GFX_CULL_NONE;
        }
        pass.passFlags = r.U32(at + DX9S_PASS_FLAGS);
        pass.vertexFlags = r.U32(at + DX9S_PASS_VERTEX_FLAGS) | ((materialFlags & 0x1000) ? 0x10 : 0);
        u32 stateCount = r.U32(at + DX9S_PASS_STATE_COUNT);
        // A pass without states still gets two empty mask words, to keep the two-mask form of a
        // render state block.
        pass.renderStates = stateCount ? ReadWords(r, At(r, at + DX9S_PASS_STATES), stateCount)
                                       : std::vector<u32>{0, 0};

        u32 texCoordCount = r.U32(at + DX9S_PASS_TEXCOORD_COUNT);
        if (texCoordCount) {
            pass.texCoords = ReadWords(r, At(r, at + DX9S_PASS_TEXCOORDS), texCoordCount);
            for (u32 w : ReadWords(r, At(r, at + DX9S_PASS_TRANSFORMS), texCoordCount)) {
                // The low byte picks one of the material's transforms and bit 0x100 is carried
                // over: with transforms[2] = 5 the word 0x102 becomes 0x105. kNone is tested by
                // itself, because its low byte 0xFF would be a valid slot if there were 256
                // transforms.
                u32 slot = w & 0xFF;
                if (w == kNone || slot >= transformCount)
                    pass.transforms.push_back(kNone);
                else
                    pass.transforms.push_back(transforms[slot] | (w & 0x100));
            }
        }

        u32 samplers = r.U32(at + DX9S_PASS_SAMPLER_COUNT);
        std::vector<u32> indices =
            samplers ? ReadWords(r, At(r, at + DX9S_PASS_SAMPLERS), samplers) : std::vector<u32>{};
        // Room for the count and the positions is made first, since the blocks are appended behind
        // them. With two samplers the first block starts at word 3; if it has three values it
        // fills words 3 to 6, and the second starts at 7.
        pass.samplerBlocks.assign(1 + samplers, 0);
        pass.samplerBlocks[0] = samplers;
        // Declared outside the loop on purpose of its effect: the first sampler that keeps its
        // filter ends the upgrade for those after it too, while earlier ones stay upgraded.
        bool upgrading = level != 0;
        for (u32 i = 0; i < samplers; ++i) {
            u32 desc = At(r, samplerTable + 4 * indices[i]);
            pass.layers.push_back(r.U32(desc + DX9S_SAMPLER_LAYER));
            u32 count = r.U32(desc + DX9S_SAMPLER_STATE_COUNT);
            CSamplerStates states;
            if (count) {
                std::vector<u32> block = ReadWords(r, At(r, desc + DX9S_SAMPLER_STATES), count);
                states.Read(block.data(), count);
            }
            if (upgrading) {
                // A sampler keeps its filter when it explicitly asks for point sampling or no
                // mipmaps, or for more anisotropy than level. States it does not set have no say,
                // so a sampler with no states at all is upgraded.
                bool keeps = states.Has(GFX_SAMP_MINFILTER, GFX_TEXF_POINT) ||
                             states.Has(GFX_SAMP_MIPFILTER, GFX_TEXF_POINT) ||
                             states.Has(GFX_SAMP_MIPFILTER, GFX_TEXF_NONE) ||
                             ((states.mask >> GFX_SAMP_MAXANISOTROPY & 1) &&
                              states.value[GFX_SAMP_MAXANISOTROPY] > level);
                if (keeps) {
                    upgrading = false;
                } else {
                    states.Put(GFX_SAMP_MINFILTER, GFX_TEXF_ANISOTROPIC);
                    states.Put(GFX_SAMP_MIPFILTER, GFX_TEXF_LINEAR);
                    states.Put(GFX_SAMP_MAXANISOTROPY, level);
                }
            }
            // The position must be taken before Write makes the vector longer.
            pass.samplerBlocks[1 + i] = (u32)pass.samplerBlocks.size();
            states.Write(&pass.samplerBlocks);
        }

        // The record holds together and lies inside the chunk (validated); the cache may still
        // refuse it, for instance when its end token is missing.
        auto add = [&](u32 index) {
            // Passes everything up to the end of the chunk; the cache takes the record's real
            // length from its size field.
            u32 rec = At(r, shaderTable + 4 * index);
            return Dx9ShaderCacheAddShader(c->shaderCache, r.p + rec, r.total - rec);
        };
        pass.pixelShaderId = add(r.U32(at + DX9S_PASS_PIXEL_SHADER));
        u32 vs = r.U32(at + DX9S_PASS_VERTEX_SHADER);
        bool ok = pass.pixelShaderId != DDI_INVALID_ID;
        // An index outside the table leaves vertexShaderId at kNone, so the vertex shader will be
        // generated. After a refused pixel shader the vertex shader is not added at all.
        if (ok && vs < r.U32(DX9S_SHADER_COUNT)) {
            pass.vertexShaderId = add(vs);
            ok = pass.vertexShaderId != DDI_INVALID_ID;
        }
        // ReleasePasses skips kNone but not DDI_INVALID_ID, so a refused id has to be replaced. A
        // pixel shader that was accepted keeps its id and is released properly.
        if (!ok) {
            if (pass.pixelShaderId == DDI_INVALID_ID)
                pass.pixelShaderId = kNone;
            if (pass.vertexShaderId == DDI_INVALID_ID)
                pass.vertexShaderId = kNone;
        }
        // The pass is stored even when it failed, because ReleasePasses finds the references to
        // return through m_passes.
        m_passes.push_back(std::move(pass));
        if (!ok)
            return false;
    }
    return true;
}

// Makes every pass's shaders on the device now, so that a program the device refuses sends the
// material to its stage form instead of failing at draw time.
bool CBinaryShader::DeviceTakesShaders() {
    for (const CBinaryPass &pass : m_passes) {
        const DxConstantMap *map;
        if (!Dx9ShaderCacheGetPixelShader(m_context->shaderCache, &map, pass.pixelShaderId))
            return false;
        // Zeros are enough for flags, format and texture coordinates: a compiled shader is cached
        // by its id alone, so a later request with other values finds this same instance.
        if (pass.vertexShaderId != kNone &&
            !Dx9ShaderCacheGetVertexShader(m_context->shaderCache, &map, pass.vertexShaderId, 0, 0,
                                           0, nullptr, m_context->skinningMatrixLimit))
            return false;
    }
    return true;
}

}  // namespace

// Checks samplers first, then shaders, then techniques with their passes, because a pass refers to
// the other two by index and PassValid follows those entries unchecked.
BOOL Dx9ShaderBinaryValidate(const void *chunk, u32 bytes) {
    if (!chunk || bytes < DX9S_HEADER_BYTES)
        return FALSE;
    CChunkReader r{(const u8 *)chunk, bytes};
    // The 64-bit comparison has to come first. A size of 0xFFFFFFFC gives 0x100000004 and is
    // refused there, so the 32-bit sums after it cannot wrap.
    if (r.U32(0) != DX9S_CHUNK_TAG || (u64)r.U32(DX9S_SIZE) + 8 > bytes ||
        r.U32(DX9S_SIZE) + 8 < DX9S_HEADER_BYTES)
        return FALSE;
    // From here on the chunk ends where its size field says, even if more bytes were handed in.
    r.total = r.U32(DX9S_SIZE) + 8;

    u32 samplerCount = r.U32(DX9S_SAMPLER_COUNT), samplerTable = 0;
    if (samplerCount) {
        if (!r.Target(DX9S_SAMPLER_TABLE, samplerCount, 4, &samplerTable))
            return FALSE;
        for (u32 i = 0; i < samplerCount; ++i) {
            u32 desc, block;
            if (!Record(r, samplerTable, i, DX9S_SAMPLER_BYTES, &desc))
                return FALSE;
            u32 count = r.U32(desc + DX9S_SAMPLER_STATE_COUNT);
            if (count && (!r.Target(desc + DX9S_SAMPLER_STATES, count, 4, &block) ||
                          !BlockValid(r, block, count, 1, Dx9ShaderSamplerStateDefaultRaw)))
                return FALSE;
        }
    }
    u32 shaderCount = r.U32(DX9S_SHADER_COUNT), shaderTable = 0;
    if (shaderCount) {
        if (!r.Target(DX9S_SHADER_TABLE, shaderCount, 4, &shaderTable))
            return FALSE;
        for (u32 i = 0; i < shaderCount; ++i) {
            u32 at;
            // Record has to run first: it shows that the header fits before ShaderValid reads from
            // it.
            if (!Record(r, shaderTable, i, SHAD_HEADER_BYTES, &at) || !ShaderValid(r, at))
                return FALSE;
        }
    }
    u32 techniqueCount = r.U32(DX9S_TECHNIQUE_COUNT), techniqueTable;
    // The table has to start inside the chunk even when the technique count is 0.
    if (!r.Target(DX9S_TECHNIQUE_TABLE, techniqueCount, 4, &techniqueTable, true))
        return FALSE;
    for (u32 t = 0; t < techniqueCount; ++t) {
        u32 at, passTable;
        if (!Record(r, techniqueTable, t, DX9S_TECH_BYTES, &at) || r.U32(at) != kTechTag ||
            !r.Name(at + DX9S_TECH_NAME))
            return FALSE;
        // A technique with no passes is accepted here; Dx9ShaderBinaryCreate leaves the object
        // invalid if that one is chosen.
        u32 passCount = r.U32(at + DX9S_TECH_PASS_COUNT);
        if (!r.Target(at + DX9S_TECH_PASS_TABLE, passCount, 4, &passTable))
            return FALSE;
        for (u32 p = 0; p < passCount; ++p) {
            u32 pass;
            if (!Record(r, passTable, p, DX9S_PASS_BYTES, &pass) ||
                !PassValid(r, pass, samplerCount, shaderCount, shaderTable))
                return FALSE;
        }
    }
    return TRUE;
}

// Returns an object in each case and puts it into the table at once. A failure shows through
// IsValid, not through a null result.
DxShader *Dx9ShaderBinaryCreate(DxContext *context, u32 materialId) {
    auto *shader = new CBinaryShader(context, materialId);
    ASSERT(materialId < context->shaders.Count());
    context->shaders[materialId] = shader;

    const DdiCallbacks *cb = DdiGetCallbacks();
    u32 materialFlags = 0;
    unsigned transformCount = 0;
    const u32 *transforms = nullptr;
    // Without the callback, flags and transform count keep their zeros, and the object is returned
    // without passes.
    const u8 *chunk = cb->GrMaterialDdiGetBinaryShader
                          ? (const u8 *)cb->GrMaterialDdiGetBinaryShader(
                                materialId, DX9S_CHUNK_TAG, &materialFlags, &transformCount,
                                &transforms)
                          : nullptr;
    if (!chunk)
        return shader;
    // The graphics core hands over whole chunks: the size field tells what is there.
    u32 bytes = LoadU32Le(chunk + DX9S_SIZE) + 8;
    if (!Dx9ShaderBinaryValidate(chunk, bytes)) {
        LogMsg(LOG_TYPE_ERROR, "Invalid shader data for %u.", materialId);
        return shader;
    }
    CChunkReader r{chunk, bytes};
    // Must be set before BuildPasses, which finds the technique through m_technique.
    shader->m_technique = shader->ChooseTechnique(r);
    if (shader->m_technique == kNone)
        return shader;
    if (!shader->BuildPasses(r, materialFlags, transformCount, transforms)) {
        LogMsg(LOG_TYPE_ERROR, "Invalid shader data for %u.", materialId);
        // Drops the references of the passes built so far and sets m_technique back to kNone, so
        // that IsValid reports the failure.
        shader->ReleasePasses();
        return shader;
    }
    if (!shader->DeviceTakesShaders()) {
        LogMsg(LOG_TYPE_ERROR, "The device refused a compiled shader of %u.", materialId);
        shader->ReleasePasses();
        return shader;
    }
    // The chosen technique had no passes. Setting kNone keeps the rule that a valid object has at
    // least one.
    if (shader->m_passes.empty()) {
        shader->m_technique = kNone;
        return shader;
    }
    // Reached only with a complete object; the early returns above leave the material unmarked.
    if (cb->GrIdMarkDirty)
        cb->GrIdMarkDirty(context->deviceIndex, DDI_ID_SHADER, materialId);
    return shader;
}
