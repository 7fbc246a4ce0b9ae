/*
 * Turns Direct3D-style device calls into OpenGL draws. The setters record state in one CGlPipeline
 * and raise dirty flags, while sampler parameters go to GL at once. Each draw call first checks
 * its arguments, then runs Prepare, which picks vertex and fragment sources, finds or links their
 * program, and sends just the state whose flag is up. Programs are found by source ids first and
 * by full source text second, so a new object with old text links nothing new. Init must come
 * before the other calls that reach GL, and Neutral hands the context over to other GL code and
 * makes the next Prepare bind everything again.
 */
#include "Platform/Gfx/Gl/GfxGlDraw.h"

#include <math.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GfxGlConventions.h"
#include "Platform/Gfx/Gl/GfxGlResources.h"
#include "Platform/Gfx/Gl/GfxGlShader.h"

namespace {

// Stream numbers double as the binding indices of the vertex array object, so BindInputs sets up
// this many bindings.
constexpr u32 kStreams = 16;
// 4 << 20 is 4194304 bytes, the starting size; DrawPrimitiveUP enlarges the buffer when a single
// draw needs more.
constexpr GLsizeiptr kStreamBytes = 4 << 20;

// Every shader source gets an id of its own, so a program is looked up only when one changes.
u64 NextSourceId() {
    static u64 s_next = 0;
    // Counting starts at 1, which leaves 0 free to mean "no source chosen" in programVs, programFs
    // and fsId.
    return ++s_next;
}

// Folds the text in byte by byte with an xor and a multiply. A collision does no harm, because
// Link compares the full sources of the entries under a hash.
u64 Hash(const std::string &s) {
    u64 h = 1469598103934665603ull;
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// Some states carry a float's bits in an integer. Copying the bytes reinterprets them, where a
// cast would convert the number: 0x3F800000 gives 1.0, not 1065353216.0.
float AsFloat(u32 bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Unpacks alpha, red, green, blue from the top byte down into RGBA order, each scaled to 0..1:
// 0x80FF0000 becomes 1, 0, 0 and 128 / 255, about 0.502.
void Argb(u32 c, float out[4]) {
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = (c >> 24) / 255.0f;
}

// ---------------------------------------------------------------------------------------------
// Declarations: the attribute format of each element, checked once at creation.
struct GlAttrib {
    // The offset counts from the start of a vertex in its stream; the stream's own offset is added
    // by the buffer binding.
    u32 stream, offset;
    GLint size;
    GLenum type;
    GLboolean normalised;
    int location;
};

// Fills in size, type and normalised and leaves the rest of the attribute alone. A false return
// means the type has no GL format here, and MakeDecl then refuses the whole declaration.
bool AttribFormat(u8 type, GlAttrib *a) {
    switch (type) {
        case GFX_DECLTYPE_FLOAT1: case GFX_DECLTYPE_FLOAT2: case GFX_DECLTYPE_FLOAT3:
        case GFX_DECLTYPE_FLOAT4:
            // Relies on the four float types being consecutive, so the distance from FLOAT1 plus
            // one is the component count: FLOAT3 gives 3.
            a->size = type - GFX_DECLTYPE_FLOAT1 + 1, a->type = GL_FLOAT, a->normalised = GL_FALSE;
            return true;
        case GFX_DECLTYPE_D3DCOLOR:  // an ARGB word: B, G, R, A in memory
            // GL takes GL_BGRA in place of a component count, which swaps red and blue on fetch.
            // It allows this for unsigned bytes only when they are normalised.
            a->size = GL_BGRA, a->type = GL_UNSIGNED_BYTE, a->normalised = GL_TRUE;
            return true;
        case GFX_DECLTYPE_UBYTE4:
        case GFX_DECLTYPE_UBYTE4N:
            a->size = 4, a->type = GL_UNSIGNED_BYTE;
            a->normalised = type == GFX_DECLTYPE_UBYTE4N ? GL_TRUE : GL_FALSE;
            return true;
        case GFX_DECLTYPE_SHORT2: case GFX_DECLTYPE_SHORT4:
            a->size = type == GFX_DECLTYPE_SHORT2 ? 2 : 4, a->type = GL_SHORT, a->normalised = GL_FALSE;
            return true;
        case GFX_DECLTYPE_FLOAT16_2: case GFX_DECLTYPE_FLOAT16_4:
            a->size = type == GFX_DECLTYPE_FLOAT16_2 ? 2 : 4, a->type = GL_HALF_FLOAT;
            a->normalised = GL_FALSE;
            return true;
        default:
            return false;
    }
}

// The table is indexed by the type's value, so its order must follow the type constants.
// FvfElements uses the sizes to place each element after the one before.
u32 DeclTypeBytes(u8 type) {
    static const u8 kBytes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4};
    return type < sizeof(kBytes) ? kBytes[type] : type == GFX_DECLTYPE_FLOAT16_2 ? 4 : 8;
}

// Holds a vertex layout already converted for BindInputs, along with the fixed-function vertex
// source that fits it. The private destructor leaves Release as the way to destroy one.
class CGlDecl : public TGlObject<IGfxVertexDeclaration> {
public:
    std::vector<GlAttrib> m_attribs;
    u32 m_mask = 0;  // locations in use
    // Set when an element has the POSITIONT usage; the fixed-function source is generated
    // differently for it.
    bool m_positionT = false;
    std::string m_ffSource;  // the fixed-function vertex stage, made on first use
    // Taken at creation, although the source is written only when a draw needs it. Two
    // declarations with equal source text have different ids but still share one program, since
    // Link compares the text.
    u64 m_ffId = NextSourceId();

private:
    ~CGlDecl() override = default;
};

// Builds a declaration from elements; NULL when one cannot be drawn.
CGlDecl *MakeDecl(const GfxVertexElement *elements, std::string *why) {
    auto *d = new CGlDecl;
    // The list ends at an element whose stream is 0xFF; that element itself is not converted.
    for (u32 i = 0; elements[i].Stream != 0xFF; ++i) {
        // Bounds the walk, so a list without its end marker is refused after 64 elements instead
        // of being read on without limit.
        if (i >= 64) {
            *why = "no end marker";
            d->Release();
            return nullptr;
        }
        const GfxVertexElement &e = elements[i];
        // Size, type and normalised start at zero and are filled by AttribFormat in the test
        // below. A negative location means the usage has no shader input.
        GlAttrib a{e.Stream, e.Offset, 0, 0, 0, GlAttribLocation(e.Usage, e.UsageIndex)};
        // The order of the tests matters: the location is known not to be negative before it is
        // used as a shift count. The last test refuses two elements that land on one location, as
        // the second would overwrite the first.
        if (e.Stream >= kStreams || e.Method != GFX_DECLMETHOD_DEFAULT || a.location < 0 ||
            !AttribFormat(e.Type, &a) || (d->m_mask & (1u << a.location))) {
            *why = "element " + std::to_string(i) + " (usage " + std::to_string(e.Usage) +
                   ", type " + std::to_string(e.Type) + ")";
            d->Release();
            return nullptr;
        }
        if (e.Usage == GFX_DECLUSAGE_POSITIONT)
            d->m_positionT = true;
        // A location of 3 sets bit 8. BindInputs switches off the locations whose bit is clear,
        // and the fixed-function source is generated from the same mask.
        d->m_mask |= 1u << a.location;
        d->m_attribs.push_back(a);
    }
    return d;
}

// The elements of a vertex format word, in the layout of its bits.
bool FvfElements(u32 fvf, std::vector<GfxVertexElement> *out) {
    // Elements are packed without gaps in stream 0. Three position floats, a normal and one
    // two-float coordinate set land at 0, 12 and 24, making a 32-byte vertex.
    u16 offset = 0;
    // Appends at the running offset and then moves it on, so the order of the calls below is the
    // order of the fields in memory.
    auto add = [&](u8 type, u8 usage, u8 index) {
        out->push_back({0, offset, type, GFX_DECLMETHOD_DEFAULT, usage, index});
        offset = (u16)(offset + DeclTypeBytes(type));
    };
    u32 pos = fvf & GFX_FVF_POSITION_MASK;
    switch (pos) {
        case GFX_FVF_XYZ: add(GFX_DECLTYPE_FLOAT3, GFX_DECLUSAGE_POSITION, 0); break;
        case GFX_FVF_XYZRHW: add(GFX_DECLTYPE_FLOAT4, GFX_DECLUSAGE_POSITIONT, 0); break;
        case GFX_FVF_XYZW: add(GFX_DECLTYPE_FLOAT4, GFX_DECLUSAGE_POSITION, 0); break;
        case GFX_FVF_XYZB1: case GFX_FVF_XYZB2: case GFX_FVF_XYZB3: case GFX_FVF_XYZB4:
        case GFX_FVF_XYZB5: {
            add(GFX_DECLTYPE_FLOAT3, GFX_DECLUSAGE_POSITION, 0);
            // The blended position formats are two apart, so XYZB3 gives 4 / 2 + 1 = 3 extra
            // values after the position.
            u32 betas = (pos - GFX_FVF_XYZB1) / 2 + 1;
            bool indices = fvf & (GFX_FVF_LASTBETA_UBYTE4 | GFX_FVF_LASTBETA_D3DCOLOR);
            // When a last-beta flag is set, the final value holds packed bone indices instead of a
            // weight. XYZB3 then has two weights and one index word; XYZB1 has no weight, and its
            // weight element is left out.
            u32 weights = betas - (indices ? 1 : 0);
            if (weights)
                add((u8)(GFX_DECLTYPE_FLOAT1 + weights - 1), GFX_DECLUSAGE_BLENDWEIGHT, 0);
            if (indices)
                add(fvf & GFX_FVF_LASTBETA_D3DCOLOR ? GFX_DECLTYPE_D3DCOLOR : GFX_DECLTYPE_UBYTE4,
                    GFX_DECLUSAGE_BLENDINDICES, 0);
            break;
        }
        default:
            return false;
    }
    if (fvf & GFX_FVF_NORMAL)
        add(GFX_DECLTYPE_FLOAT3, GFX_DECLUSAGE_NORMAL, 0);
    // No element is emitted, but the four bytes are still stepped over, so a diffuse colour after
    // a three-float position and a point size is read at 16.
    if (fvf & GFX_FVF_PSIZE)
        offset += 4;  // point sizes are not drawn
    if (fvf & GFX_FVF_DIFFUSE)
        add(GFX_DECLTYPE_D3DCOLOR, GFX_DECLUSAGE_COLOR, 0);
    if (fvf & GFX_FVF_SPECULAR)
        add(GFX_DECLTYPE_D3DCOLOR, GFX_DECLUSAGE_COLOR, 1);
    // The number of coordinate sets sits in a field of its own; more than eight makes the format
    // undrawable.
    u32 sets = (fvf & GFX_FVF_TEXCOUNT_MASK) >> GFX_FVF_TEXCOUNT_SHIFT;
    if (sets > 8)
        return false;
    for (u32 i = 0; i < sets; ++i) {
        static const u8 kSizes[] = {GFX_DECLTYPE_FLOAT2, GFX_DECLTYPE_FLOAT3, GFX_DECLTYPE_FLOAT4,
                                    GFX_DECLTYPE_FLOAT1};
        // Each set has two bits from bit 16 upwards that select its width. Zero means two floats,
        // so a format that leaves these bits clear gets plain 2D coordinates.
        add(kSizes[(fvf >> (16 + 2 * i)) & 3], GFX_DECLUSAGE_TEXCOORD, (u8)i);
    }
    // MakeDecl walks to this marker, so the list must end with it.
    out->push_back(GFX_DECL_END);
    return true;
}

// Carries GLSL translated once by CreateVertexShader. The text does not change afterwards, so a
// single id stands for it for the object's whole life.
class CGlVertexShader : public TGlObject<IGfxVertexShader> {
public:
    std::string m_source;
    u64 m_id = NextSourceId();

private:
    ~CGlVertexShader() override = default;
};

// A pixel program: its tokens, checked at creation, and one fragment shader per environment met.
class CGlPixelShader : public TGlObject<IGfxPixelShader> {
public:
    // One translation of the program for one environment, with its own id so that Prepare can tell
    // variants apart without comparing text.
    struct Variant {
        GlPsEnv env;
        std::string source;
        u64 id;
    };
    std::vector<u32> m_tokens;
    // Held by pointer because the pipeline's fsSource points into a variant's string; the variants
    // must stay put when the vector grows.
    std::vector<std::unique_ptr<Variant>> m_variants;

    // The fragment shader for env; NULL with *why when GL's limits refuse it.
    const Variant *For(const GlPsEnv &env, std::string *why) {
        for (const auto &v : m_variants)
            if (v->env == env)
                return v.get();
        auto v = std::make_unique<Variant>();
        v->env = env;
        // The id is used up even when the translation below fails; gaps in the numbering do not
        // matter.
        v->id = NextSourceId();
        // A failed translation adds nothing to the list, so the same environment is tried again
        // the next time it is asked for.
        if (!GlPsTranslate(m_tokens.data(), m_tokens.size(), env, &v->source, why))
            return nullptr;
        m_variants.push_back(std::move(v));
        return m_variants.back().get();
    }

private:
    ~CGlPixelShader() override = default;
};

// Points a slot at an object and moves the reference counts along with it. A null object just
// empties the slot.
template <class T>
void Hold(T **slot, T *object) {
    // The new reference is taken before the old one is dropped, so storing the object already held
    // cannot destroy it in between.
    if (object)
        object->AddRef();
    if (*slot)
        (*slot)->Release();
    *slot = object;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
class CGlPipeline {
public:
    // Null before Init and after Free; Neutral and Free test it and do nothing then.
    GlFuncs *gl = nullptr;
    GLuint vao = 0, constBuffer = 0, stateBuffer = 0, streamBuffer = 0;
    GLuint samplers[GL_MAX_STAGES] = {};
    // streamUsed is the next free byte of the stream buffer. It returns to 0 whenever
    // DrawPrimitiveUP gives the buffer new storage.
    GLsizeiptr streamSize = kStreamBytes, streamUsed = 0;

    // Raw values as the caller set them. They are translated to GL only in ApplyGlState,
    // StateFromRs or the shader keys.
    u32 rs[GFX_RS_COUNT] = {};
    u32 tss[GL_MAX_STAGES][GFX_TSS_COUNT] = {};
    // The kind takes part in choosing the fragment shader. Kind 2 is bound as a cube map, the rest
    // as 2D.
    u32 textureKind[GL_MAX_STAGES] = {};
    // Remembered because GL joins the minification and mip filters into one parameter, so a change
    // to either needs the other's current value.
    u32 minFilter[GL_MAX_STAGES] = {}, mipFilter[GL_MAX_STAGES] = {}, anisotropy[GL_MAX_STAGES] = {};
    // Bound textures and buffers are kept by GL name: holding them would keep the device alive
    // through their own reference on it.
    GLuint textures[GL_MAX_STAGES] = {};
    GfxRect scissor{};
    u32 depthFormat = GFX_FMT_D24S8;
    // Row-major matrices for row vectors: a point is multiplied from the left, and a translation
    // sits in elements 12 to 14.
    float world[16], view[16], proj[16];

    IGfxVertexDeclaration *decl = nullptr;  // current, set by SetVertexDeclaration or SetFVF
    // One declaration per vertex format word, with a reference held by the map. A null entry marks
    // a format already found undrawable.
    std::unordered_map<u32, CGlDecl *> fvfDecls;
    struct Stream {
        GLuint name = 0;
        u32 offset = 0, stride = 0;
    } streams[kStreams];
    GLuint indexName = 0;
    // Size of the bound index buffer, against which DrawIndexedPrimitive checks its range; 0 when
    // none is bound.
    u32 indexBytes = 0;
    CGlVertexShader *vs = nullptr;
    CGlPixelShader *ps = nullptr;
    float clipPlanes[8][4] = {};  // as the caller gave them

    float constants[GL_VS_MAX_CONSTS][4] = {};
    // Half-open, constLo up to but not including constHi; the range is clean when constLo is not
    // below constHi. It starts as the whole array, so the first draw uploads everything.
    u32 constLo = 0, constHi = GL_VS_MAX_CONSTS;  // the dirty range
    // The copy in memory of the uniform block. Prepare uploads it whole when stateDirty is set.
    GlStateBlock state{};
    float psConstants[GL_PS_MAX_CONSTS][4] = {};
    bool psConstDirty = true;
    GLuint psConstBuffer = 0;
    // Each flag has one consumer. stateDirty uploads the uniform block, glStateDirty runs
    // ApplyGlState, pixelDirty chooses the fragment source again and inputDirty runs BindInputs.
    bool stateDirty = true, glStateDirty = true, pixelDirty = true, inputDirty = true;
    // Raised by Neutral: the program, vertex array, uniform buffers, samplers and textures must be
    // bound again.
    bool bindingsDirty = true;

    GlPixelKey pixelKey{};
    struct Fragment {
        GlPixelKey key;
        std::string source;
        u64 id;
    };
    // Points into fsCache, whose entries therefore must not move while this is in use.
    const Fragment *fs = nullptr;
    // The fragment shader drawn with: the stages' (fs) or the pixel program's.
    const std::string *fsSource = nullptr;
    u64 fsId = 0;
    std::vector<Fragment> fsCache;
    // Keeps both texts, so a hash match can be confirmed before the program is reused.
    struct Program {
        std::string vs, fs;
        GLuint name;
    };
    std::unordered_map<u64, std::vector<Program>> programs;
    // Ids of the sources behind the current program. Prepare skips the lookup entirely while both
    // still match.
    u64 programVs = 0, programFs = 0;
    // The programs of source pairs already met, by their ids: switching back costs no hashing.
    std::unordered_map<u64, GLuint> byIds;
    GLuint program = 0;
    u32 links = 0;
    u32 throttle = 0;

    bool Init(GlFuncs *funcs) {
        gl = funcs;
        gl->CreateVertexArrays(1, &vao);
        gl->CreateBuffers(1, &constBuffer);
        gl->NamedBufferData(constBuffer, sizeof(constants), nullptr, GL_DYNAMIC_DRAW);
        gl->CreateBuffers(1, &psConstBuffer);
        gl->NamedBufferData(psConstBuffer, sizeof(psConstants), nullptr, GL_DYNAMIC_DRAW);
        gl->CreateBuffers(1, &stateBuffer);
        gl->NamedBufferData(stateBuffer, sizeof(GlStateBlock), nullptr, GL_DYNAMIC_DRAW);
        gl->CreateBuffers(1, &streamBuffer);
        gl->NamedBufferData(streamBuffer, streamSize, nullptr, GL_STREAM_DRAW);
        // Reserved up front so that adding an entry does not reallocate and move the one fs points
        // at.
        fsCache.reserve(256);
        gl->CreateSamplers(GL_MAX_STAGES, samplers);
        // The sampler objects must exist by now, because Defaults writes parameters into them.
        Defaults();
        return gl->GetError() == GL_NO_ERROR;
    }

    // Every state back to the device's defaults, and nothing bound (a reset does this).
    void Reset() {
        // Zero is the default of the states that Defaults does not name, so the arrays have to be
        // cleared before it runs.
        memset(rs, 0, sizeof(rs));
        memset(tss, 0, sizeof(tss));
        memset(textures, 0, sizeof(textures));
        memset(textureKind, 0, sizeof(textureKind));
        for (Stream &st : streams)
            st = Stream{};
        indexName = 0, indexBytes = 0;
        Hold<IGfxVertexDeclaration>(&decl, nullptr);
        Hold(&vs, (CGlVertexShader *)nullptr);
        Hold(&ps, (CGlPixelShader *)nullptr);
        memset(constants, 0, sizeof(constants));
        memset(psConstants, 0, sizeof(psConstants));
        memset(clipPlanes, 0, sizeof(clipPlanes));
        psConstDirty = true;
        // Marks the whole range dirty, so the zeros also replace what the GL buffer still holds.
        constLo = 0, constHi = GL_VS_MAX_CONSTS;
        scissor = GfxRect{};
        Defaults();
        Neutral();
        // fsSource may still point into the pixel shader released above; pixelDirty makes
        // FragmentSource choose again before it is read.
        pixelDirty = inputDirty = true;
    }

    // Drops the references and GL objects while the context still exists. A second call returns at
    // once, since gl is null by then.
    void Free() {
        if (!gl)
            return;
        // Null entries stand for refused formats and have nothing to release.
        for (auto &[fvf, d] : fvfDecls)
            if (d)
                d->Release();
        fvfDecls.clear();
        Hold<IGfxVertexDeclaration>(&decl, nullptr);
        Hold(&vs, (CGlVertexShader *)nullptr);
        Hold(&ps, (CGlPixelShader *)nullptr);
        for (auto &[hash, list] : programs)
            for (Program &p : list)
                gl->DeleteProgram(p.name);
        programs.clear();
        // GL only marks a program for deletion while it is in use; letting go of it here lets the
        // deletion take effect.
        gl->UseProgram(0);
        gl->BindVertexArray(0);
        gl->DeleteVertexArrays(1, &vao);
        GLuint buffers[] = {constBuffer, stateBuffer, streamBuffer, psConstBuffer};
        gl->DeleteBuffers(4, buffers);
        gl->DeleteSamplers(GL_MAX_STAGES, samplers);
        gl = nullptr;
    }

    // Writes the nonzero defaults over arrays that are already zero, both at Init and in Reset,
    // and then rebuilds the values derived from them.
    void Defaults() {
        // Samplers: point filtering without mip levels, wrapping.
        for (u32 i = 0; i < GL_MAX_STAGES; ++i) {
            minFilter[i] = GFX_TEXF_POINT, mipFilter[i] = GFX_TEXF_NONE, anisotropy[i] = 1;
            gl->SamplerParameteri(samplers[i], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl->SamplerParameteri(samplers[i], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
                gl->SamplerParameteri(samplers[i], wrap, GL_REPEAT);
            gl->SamplerParameterf(samplers[i], GL_TEXTURE_MAX_ANISOTROPY, 1.0f);
            gl->SamplerParameterf(samplers[i], GL_TEXTURE_LOD_BIAS, 0.0f);
            gl->SamplerParameterf(samplers[i], GL_TEXTURE_MIN_LOD, -1000.0f);
            const float black[4] = {0, 0, 0, 0};
            gl->SamplerParameterfv(samplers[i], GL_TEXTURE_BORDER_COLOR, black);
        }
        static const std::pair<u32, u32> kRs[] = {
            {GFX_RS_ZENABLE, 1}, {GFX_RS_FILLMODE, GFX_FILL_SOLID}, {GFX_RS_ZWRITEENABLE, 1},
            {GFX_RS_SRCBLEND, GFX_BLEND_ONE}, {GFX_RS_DESTBLEND, GFX_BLEND_ZERO},
            {GFX_RS_CULLMODE, GFX_CULL_CCW}, {GFX_RS_ZFUNC, GFX_CMP_LESSEQUAL},
            {GFX_RS_ALPHAFUNC, GFX_CMP_ALWAYS}, {GFX_RS_STENCILFAIL, GFX_STENCILOP_KEEP},
            {GFX_RS_STENCILZFAIL, GFX_STENCILOP_KEEP}, {GFX_RS_STENCILPASS, GFX_STENCILOP_KEEP},
            {GFX_RS_STENCILFUNC, GFX_CMP_ALWAYS}, {GFX_RS_STENCILMASK, ~0u},
            {GFX_RS_STENCILWRITEMASK, ~0u}, {GFX_RS_TEXTUREFACTOR, ~0u},
            {GFX_RS_CCW_STENCILFAIL, GFX_STENCILOP_KEEP},
            {GFX_RS_CCW_STENCILZFAIL, GFX_STENCILOP_KEEP},
            {GFX_RS_CCW_STENCILPASS, GFX_STENCILOP_KEEP}, {GFX_RS_CCW_STENCILFUNC, GFX_CMP_ALWAYS},
            {GFX_RS_COLORWRITEENABLE, 0xF}, {GFX_RS_BLENDOP, GFX_BLENDOP_ADD},
            {GFX_RS_MULTISAMPLEANTIALIAS, 1}, {GFX_RS_SRCBLENDALPHA, GFX_BLEND_ONE},
            {GFX_RS_DESTBLENDALPHA, GFX_BLEND_ZERO}, {GFX_RS_BLENDOPALPHA, GFX_BLENDOP_ADD},
            {GFX_RS_BLENDFACTOR, ~0u}, {GFX_RS_LIGHTING, 1}, {GFX_RS_CLIPPING, 1},
        };
        for (auto [s, v] : kRs)
            rs[s] = v;
        for (u32 i = 0; i < GL_MAX_STAGES; ++i) {
            u32 *t = tss[i];
            // Stage 0 alone is active at first: it modulates the texture with the incoming colour,
            // and the rest are disabled.
            t[GFX_TSS_COLOROP] = i ? GFX_TOP_DISABLE : GFX_TOP_MODULATE;
            t[GFX_TSS_ALPHAOP] = i ? GFX_TOP_DISABLE : GFX_TOP_SELECTARG1;
            t[GFX_TSS_COLORARG1] = t[GFX_TSS_ALPHAARG1] = GFX_TA_TEXTURE;
            t[GFX_TSS_COLORARG2] = t[GFX_TSS_ALPHAARG2] = GFX_TA_CURRENT;
            t[GFX_TSS_TEXCOORDINDEX] = i;
        }
        for (float *m : {world, view, proj})
            for (int k = 0; k < 16; ++k)
                m[k] = k % 5 == 0 ? 1.0f : 0.0f;
        StateFromRs();
        UpdateFfMatrix();
    }

    // Rebuilds the part of the uniform block that comes from render and stage states. It only
    // marks the block dirty, so several changes between two draws cost one upload.
    void StateFromRs() {
        Argb(rs[GFX_RS_TEXTUREFACTOR], state.tfactor);
        Argb(rs[GFX_RS_FOGCOLOR], state.fogColor);
        // Kept on the 0..255 scale instead of being divided down to 0..1.
        state.alphaRef[0] = (float)(rs[GFX_RS_ALPHAREF] & 0xFF);
        // The low eight bits, one per plane, travel as a single float: planes 0 and 2 enabled give
        // 5.0.
        state.clipEnable[0] = (float)(rs[GFX_RS_CLIPPLANEENABLE] & 0xFF);
        for (u32 i = 0; i < GL_MAX_STAGES; ++i) {
            // Depends on the four bump matrix states being numbered one after another.
            for (u32 k = 0; k < 4; ++k)
                state.bump[i][k] = AsFloat(tss[i][GFX_TSS_BUMPENVMAT00 + k]);
            state.bumpLum[i][0] = AsFloat(tss[i][GFX_TSS_BUMPENVLSCALE]);
            state.bumpLum[i][1] = AsFloat(tss[i][GFX_TSS_BUMPENVLOFFSET]);
        }
        stateDirty = true;
    }

    // Combines the three matrices for the fixed-function vertex stage as world * view *
    // projection, the order that row vectors need.
    void UpdateFfMatrix() {
        float wv[16];
        // The output must not overlap an input, as elements are written while the inputs are still
        // being read; hence the separate wv.
        auto mul = [](const float *a, const float *b, float *out) {
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    out[r * 4 + c] = a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] +
                                     a[r * 4 + 2] * b[8 + c] + a[r * 4 + 3] * b[12 + c];
        };
        mul(world, view, wv);
        // Rows of the device's matrix are the columns GLSL reads: v * M as M^T * v.
        mul(wv, proj, state.ffMatrix);
        // The object-space planes depend on the world matrix, so they are rebuilt along with it.
        UpdateClipPlanes();
    }

    // Planes in world space meet object-space positions moved by the world matrix:
    // dot(p * W, plane) = dot(p, W * plane).
    void UpdateClipPlanes() {
        // Both forms are kept in the block, the planes as given and the planes carried into object
        // space.
        memcpy(state.clipPlanes, clipPlanes, sizeof(clipPlanes));
        // With a world matrix that only moves x by 5, the plane (1, 0, 0, 0) becomes (1, 0, 0, 5).
        // The object point x = -5, which lands on world x = 0, then gives 0 as it should.
        for (u32 i = 0; i < 8; ++i)
            for (u32 r = 0; r < 4; ++r)
                state.clipPlanesObj[i][r] = world[r * 4] * clipPlanes[i][0] +
                                            world[r * 4 + 1] * clipPlanes[i][1] +
                                            world[r * 4 + 2] * clipPlanes[i][2] +
                                            world[r * 4 + 3] * clipPlanes[i][3];
        stateDirty = true;
    }

    // ---- GL state from render states.
    static GLenum Blend(u32 b) {
        // GFX_BLEND_ONE has no case of its own and shares the default with values not listed.
        switch (b) {
            case GFX_BLEND_ZERO: return GL_ZERO;
            case GFX_BLEND_SRCCOLOR: return GL_SRC_COLOR;
            case GFX_BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
            case GFX_BLEND_SRCALPHA: return GL_SRC_ALPHA;
            case GFX_BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
            case GFX_BLEND_DESTALPHA: return GL_DST_ALPHA;
            case GFX_BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
            case GFX_BLEND_DESTCOLOR: return GL_DST_COLOR;
            case GFX_BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
            case GFX_BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
            case GFX_BLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
            case GFX_BLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
            default: return GL_ONE;
        }
    }
    static GLenum BlendOp(u32 op) {
        switch (op) {
            case GFX_BLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
            case GFX_BLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
            case GFX_BLENDOP_MIN: return GL_MIN;
            case GFX_BLENDOP_MAX: return GL_MAX;
            default: return GL_FUNC_ADD;
        }
    }
    // Both enumerations list the eight comparisons in the same order, so the distance from "never"
    // carries over: three past GFX_CMP_NEVER is GL_LEQUAL. Values outside the range, including 0,
    // always pass.
    static GLenum Compare(u32 f) {
        return f >= GFX_CMP_NEVER && f <= GFX_CMP_ALWAYS ? GL_NEVER + (f - GFX_CMP_NEVER) : GL_ALWAYS;
    }
    // The saturating operations map to GL's clamping ones and the plain ones to the wrapping ones;
    // the names on the two sides read the other way round.
    static GLenum StencilOp(u32 op) {
        switch (op) {
            case GFX_STENCILOP_ZERO: return GL_ZERO;
            case GFX_STENCILOP_REPLACE: return GL_REPLACE;
            case GFX_STENCILOP_INCRSAT: return GL_INCR;
            case GFX_STENCILOP_DECRSAT: return GL_DECR;
            case GFX_STENCILOP_INVERT: return GL_INVERT;
            case GFX_STENCILOP_INCR: return GL_INCR_WRAP;
            case GFX_STENCILOP_DECR: return GL_DECR_WRAP;
            default: return GL_KEEP;
        }
    }
    void Toggle(GLenum cap, bool on) {
        if (on)
            gl->Enable(cap);
        else
            gl->Disable(cap);
    }

    // Sends the complete fixed state each time it runs, with no comparison per state; glStateDirty
    // keeps draws with unchanged state from paying for it.
    void ApplyGlState() {
        Toggle(GL_DEPTH_TEST, rs[GFX_RS_ZENABLE] != 0);
        gl->DepthFunc(Compare(rs[GFX_RS_ZFUNC]));
        gl->DepthMask(rs[GFX_RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
        Toggle(GL_BLEND, rs[GFX_RS_ALPHABLENDENABLE] != 0);
        // Without separate alpha blending the alpha channel follows the colour factors and
        // operation, and the stored alpha states are ignored.
        const bool separate = rs[GFX_RS_SEPARATEALPHABLENDENABLE] != 0;
        gl->BlendFuncSeparate(Blend(rs[GFX_RS_SRCBLEND]), Blend(rs[GFX_RS_DESTBLEND]),
                              Blend(rs[separate ? GFX_RS_SRCBLENDALPHA : GFX_RS_SRCBLEND]),
                              Blend(rs[separate ? GFX_RS_DESTBLENDALPHA : GFX_RS_DESTBLEND]));
        gl->BlendEquationSeparate(BlendOp(rs[GFX_RS_BLENDOP]),
                                  BlendOp(rs[separate ? GFX_RS_BLENDOPALPHA : GFX_RS_BLENDOP]));
        float factor[4];
        Argb(rs[GFX_RS_BLENDFACTOR], factor);
        gl->BlendColor(factor[0], factor[1], factor[2], factor[3]);
        // Under the upper-left origin GL counts the device's clockwise triangles as back faces.
        gl->FrontFace(GL_CCW);
        const u32 cull = rs[GFX_RS_CULLMODE];
        Toggle(GL_CULL_FACE, cull == GFX_CULL_CW || cull == GFX_CULL_CCW);
        // Counter-clockwise triangles are GL's front faces here, so culling them means culling
        // GL_FRONT. When culling is off this value has no effect.
        gl->CullFace(cull == GFX_CULL_CCW ? GL_FRONT : GL_BACK);
        const u32 fill = rs[GFX_RS_FILLMODE];
        gl->PolygonMode(GL_FRONT_AND_BACK, fill == GFX_FILL_POINT       ? GL_POINT
                                           : fill == GFX_FILL_WIREFRAME ? GL_LINE
                                                                        : GL_FILL);
        const u32 mask = rs[GFX_RS_COLORWRITEENABLE];
        // Bits 0 to 3 of the mask are red, green, blue and alpha.
        gl->ColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE,
                      mask & 4 ? GL_TRUE : GL_FALSE, mask & 8 ? GL_TRUE : GL_FALSE);
        // Depth bias is in units of the depth buffer's resolution.
        const float bias = AsFloat(rs[GFX_RS_DEPTHBIAS]);
        const float slope = AsFloat(rs[GFX_RS_SLOPESCALEDEPTHBIAS]);
        const bool offset = bias != 0.0f || slope != 0.0f;
        // GL has one switch per polygon mode, so all three are set and the bias also holds for
        // wireframe and point fill.
        for (GLenum cap : {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT})
            Toggle(cap, offset);
        // GL multiplies its units by the smallest depth step, so the bias is scaled up by the
        // number of steps. A bias of 0.0001 becomes 6.5536 units at 16 bits and about 1677.7 for
        // the other formats.
        gl->PolygonOffset(slope, bias * (depthFormat == GFX_FMT_D16 ? 65536.0f : 16777216.0f));
        // Stencil: the plain states serve clockwise faces (GL's back faces), and counter-clockwise
        // ones too unless two-sided stencil is on.
        Toggle(GL_STENCIL_TEST, rs[GFX_RS_STENCILENABLE] != 0);
        const bool twoSided = rs[GFX_RS_TWOSIDEDSTENCILMODE] != 0;
        const GLint ref = (GLint)rs[GFX_RS_STENCILREF];
        const GLuint readMask = rs[GFX_RS_STENCILMASK];
        // With two-sided stencil off, one call covers both faces. The counter-clockwise states are
        // then not read at all.
        gl->StencilFuncSeparate(twoSided ? GL_BACK : GL_FRONT_AND_BACK,
                                Compare(rs[GFX_RS_STENCILFUNC]), ref, readMask);
        gl->StencilOpSeparate(twoSided ? GL_BACK : GL_FRONT_AND_BACK,
                              StencilOp(rs[GFX_RS_STENCILFAIL]), StencilOp(rs[GFX_RS_STENCILZFAIL]),
                              StencilOp(rs[GFX_RS_STENCILPASS]));
        if (twoSided) {
            gl->StencilFuncSeparate(GL_FRONT, Compare(rs[GFX_RS_CCW_STENCILFUNC]), ref, readMask);
            gl->StencilOpSeparate(GL_FRONT, StencilOp(rs[GFX_RS_CCW_STENCILFAIL]),
                                  StencilOp(rs[GFX_RS_CCW_STENCILZFAIL]),
                                  StencilOp(rs[GFX_RS_CCW_STENCILPASS]));
        }
        gl->StencilMaskSeparate(GL_FRONT_AND_BACK, rs[GFX_RS_STENCILWRITEMASK]);
        Toggle(GL_SCISSOR_TEST, rs[GFX_RS_SCISSORTESTENABLE] != 0);
        // GL wants a width and height. SetScissorRect refuses inverted rectangles, so neither
        // difference is negative; left 10 and right 110 give 100.
        gl->Scissor(scissor.left, scissor.top, scissor.right - scissor.left,
                    scissor.bottom - scissor.top);
        Toggle(GL_MULTISAMPLE, rs[GFX_RS_MULTISAMPLEANTIALIAS] != 0);
        // Each enable bit controls one clip distance: a value of 5 switches on distances 0 and 2.
        for (u32 i = 0; i < 8; ++i)
            Toggle(GL_CLIP_DISTANCE0 + i, (rs[GFX_RS_CLIPPLANEENABLE] >> i) & 1);
        glStateDirty = false;
    }

    // Puts the context into a plain state for GL code outside this pipeline. The recorded states
    // are untouched; only what GL currently has is changed.
    void Neutral() {
        if (!gl)
            return;
        for (GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_STENCIL_TEST, GL_SCISSOR_TEST,
                           GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE,
                           GL_POLYGON_OFFSET_POINT})
            gl->Disable(cap);
        for (u32 i = 0; i < 8; ++i)
            gl->Disable(GL_CLIP_DISTANCE0 + i);
        gl->PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        // The colour and depth masks limit clears as well as draws, so both are opened fully.
        gl->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl->DepthMask(GL_TRUE);
        // Without a sampler object bound, a texture unit uses the texture's own parameters again.
        for (u32 i = 0; i < GL_MAX_STAGES; ++i)
            gl->BindSampler(i, 0);
        gl->UseProgram(0);
        gl->BindVertexArray(0);
        program = 0;
        // No source has id 0, so the next Prepare is bound to look its program up again.
        programVs = programFs = 0;
        // Raised last, so the next Prepare undoes everything above.
        glStateDirty = bindingsDirty = true;
    }

    // ---- Programs.
    // The fragment shader of the pixel program for the current states; false when it has none.
    bool ProgramSource() {
        // Zeroed first, so fields that are not set below compare equal between two environments.
        GlPsEnv env{};
        for (u32 n = 0; n < GL_MAX_STAGES; ++n) {
            env.texType[n] = (u8)textureKind[n];
            // Without a vertex program the stage's coordinate index picks the set.
            env.coordIndex[n] = (u8)(vs ? n : tss[n][GFX_TSS_TEXCOORDINDEX] & 7);
            if (tss[n][GFX_TSS_TEXTURETRANSFORMFLAGS] & GFX_TTFF_PROJECTED)
                env.projectedMask |= (u8)(1u << n);
        }
        // 0 stands for no alpha test. An enabled test that always passes is folded into it below,
        // so both cases share one variant.
        env.alphaFunc = rs[GFX_RS_ALPHATESTENABLE] ? (u8)rs[GFX_RS_ALPHAFUNC] : 0;
        if (env.alphaFunc == GFX_CMP_ALWAYS)
            env.alphaFunc = 0;
        env.fog = rs[GFX_RS_FOGENABLE] != 0;
        std::string why;
        const CGlPixelShader::Variant *v = ps->For(env, &why);
        if (!v) {
            // pixelDirty stays set on this path, so later draws ask again; the throttle in Log
            // limits the messages.
            Log(why.c_str());
            return false;
        }
        // The pointer is good while the pixel shader is held; replacing the shader raises
        // pixelDirty, which forces a new choice.
        fsSource = &v->source;
        fsId = v->id;
        pixelDirty = false;
        return true;
    }

    // The fragment shader of the current states; false when there is none to draw with.
    bool FragmentSource() {
        // Changed states are the only reason to choose again, which makes this the usual path of
        // consecutive draws.
        if (!pixelDirty && fsSource)
            return true;
        // A pixel program takes precedence over the texture stages, whose operations are then
        // ignored.
        if (ps)
            return ProgramSource();
        const Fragment *f = PixelSource();
        fsSource = f ? &f->source : nullptr;
        fsId = f ? f->id : 0;
        return f != nullptr;
    }

    // Builds a key from the texture stages and looks for a shader made for an equal one: first the
    // current shader, then the cache, and finally a newly generated source.
    const Fragment *PixelSource() {
        if (!pixelDirty && fs)
            return fs;
        GlPixelKey key{};
        u32 n = 0;
        // Stops at the first disabled stage, as the ones after it have no effect. Their key
        // entries stay zero, so leftover settings there do not create extra shaders.
        for (; n < GL_MAX_STAGES && tss[n][GFX_TSS_COLOROP] != GFX_TOP_DISABLE; ++n) {
            const u32 *t = tss[n];
            GlStageKey &st = key.stages[n];
            st.colorOp = (u8)t[GFX_TSS_COLOROP];
            st.colorArg1 = (u8)t[GFX_TSS_COLORARG1];
            st.colorArg2 = (u8)t[GFX_TSS_COLORARG2];
            st.alphaOp = (u8)t[GFX_TSS_ALPHAOP];
            st.alphaArg1 = (u8)t[GFX_TSS_ALPHAARG1];
            st.alphaArg2 = (u8)t[GFX_TSS_ALPHAARG2];
            st.texType = (u8)textureKind[n];
            // Only the low three bits name a coordinate set; the higher bits are dropped.
            st.coordIndex = (u8)(t[GFX_TSS_TEXCOORDINDEX] & 7);
            st.projected = (t[GFX_TSS_TEXTURETRANSFORMFLAGS] & GFX_TTFF_PROJECTED) != 0;
        }
        key.stageCount = (u8)n;
        key.alphaFunc = rs[GFX_RS_ALPHATESTENABLE] ? (u8)rs[GFX_RS_ALPHAFUNC] : 0;
        if (key.alphaFunc == GFX_CMP_ALWAYS)
            key.alphaFunc = 0;
        key.fog = rs[GFX_RS_FOGENABLE] != 0;
        key.specular = rs[GFX_RS_SPECULARENABLE] != 0;
        pixelDirty = false;
        // A state changed and then changed back between draws ends here with the shader already in
        // use.
        if (fs && key == fs->key)
            return fs;
        for (const Fragment &f : fsCache)
            if (f.key == key)
                return fs = &f;
        std::string src, why;
        if (!GlPixelShaderSource(key, &src, &why)) {
            Log(why.c_str());
            pixelDirty = true;  // asked again at the next draw
            return fs = nullptr;
        }
        // Entries must not move while fs points at one: a full cache starts again.
        if (fsCache.size() == fsCache.capacity())
            fsCache.clear();
        // A source generated again after the cache was emptied gets a new id, yet Link still finds
        // its program by text, so nothing is linked twice.
        fsCache.push_back({key, std::move(src), NextSourceId()});
        return fs = &fsCache.back();
    }

    // Falls silent after 32 messages, because a refused draw is likely to repeat every frame.
    // Nothing resets the count.
    void Log(const char *why) {
        if (throttle < 32) {
            ++throttle;
            LogMsg(LOG_TYPE_ERROR, "GL draw refused: %s", why);
        }
    }

    // Returns 0 after logging GL's message, truncated to the local buffer; otherwise the caller
    // owns the shader and must delete it.
    GLuint Compile(GLenum type, const std::string &src) {
        GLuint s = gl->CreateShader(type);
        const char *text = src.c_str();
        // With null lengths GL reads the text up to its terminating zero.
        gl->ShaderSource(s, 1, &text, nullptr);
        gl->CompileShader(s);
        GLint ok = 0;
        gl->GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char info[1024] = {};
            gl->GetShaderInfoLog(s, sizeof(info), nullptr, info);
            LogMsg(LOG_TYPE_ERROR, "GL shader not compiled: %s", info);
            gl->DeleteShader(s);
            return 0;
        }
        return s;
    }

    // The linked program of two sources, from the cache or linked now; 0 when GL refuses it.
    GLuint Link(const std::string &vsSrc, const std::string &fsSrc) {
        // One half is multiplied so that the two hashes do not play interchangeable parts in the
        // key.
        const u64 key = Hash(vsSrc) * 31 + Hash(fsSrc);
        // Creates an empty list for a new key. The reference stays valid to the end, since nothing
        // else is inserted into the map meanwhile.
        std::vector<Program> &list = programs[key];
        for (Program &p : list)
            if (p.vs == vsSrc && p.fs == fsSrc)
                return p.name;
        GLuint v = Compile(GL_VERTEX_SHADER, vsSrc);
        // The fragment shader is not compiled when the vertex shader has already failed.
        GLuint f = v ? Compile(GL_FRAGMENT_SHADER, fsSrc) : 0;
        GLuint prog = 0;
        if (v && f) {
            prog = gl->CreateProgram();
            gl->AttachShader(prog, v);
            gl->AttachShader(prog, f);
            gl->LinkProgram(prog);
            GLint ok = 0;
            gl->GetProgramiv(prog, GL_LINK_STATUS, &ok);
            if (!ok) {
                char info[1024] = {};
                gl->GetProgramInfoLog(prog, sizeof(info), nullptr, info);
                LogMsg(LOG_TYPE_ERROR, "GL program not linked: %s", info);
                gl->DeleteProgram(prog);
                prog = 0;
            }
        }
        // A shader attached to a linked program is only marked here and goes away with the
        // program, so both can be dropped at once.
        if (v)
            gl->DeleteShader(v);
        if (f)
            gl->DeleteShader(f);
        // Failures are not remembered, so the same pair is compiled again when it is next asked
        // for.
        if (prog) {
            ++links;
            list.push_back({vsSrc, fsSrc, prog});
        }
        return prog;
    }

    // ---- Drawing.
    void BindInputs() {
        // The cast needs no check: SetVertexDeclaration lets in nothing but CGlDecl, and Prepare
        // has already ruled out null.
        auto *d = static_cast<CGlDecl *>(decl);
        // The vertex array keeps its enabled attributes between declarations, so locations the new
        // one lacks must be switched off.
        for (u32 loc = 0; loc < GL_ATTRIB_COUNT; ++loc)
            if (!(d->m_mask & (1u << loc)))
                gl->DisableVertexArrayAttrib(vao, loc);
        for (const GlAttrib &a : d->m_attribs) {
            // A component is fetched from the stream's offset plus the vertex number times the
            // stride plus this offset.
            gl->VertexArrayAttribFormat(vao, (GLuint)a.location, a.size, a.type, a.normalised,
                                        a.offset);
            gl->VertexArrayAttribBinding(vao, (GLuint)a.location, a.stream);
            gl->EnableVertexArrayAttrib(vao, (GLuint)a.location);
        }
        // All bindings are written, including empty ones, so no buffer from an earlier setup stays
        // attached.
        for (u32 s = 0; s < kStreams; ++s)
            gl->VertexArrayVertexBuffer(vao, s, streams[s].name, streams[s].offset,
                                        (GLsizei)streams[s].stride);
        // The index buffer binding is part of the vertex array object too, which is why SetIndices
        // raises inputDirty.
        gl->VertexArrayElementBuffer(vao, indexName);
        inputDirty = false;
    }

    // Brings GL in line with the recorded state before a draw. Sources and program come first
    // because they can fail; on failure the remaining dirty flags stay up and their work waits for
    // a draw that succeeds.
    bool Prepare() {
        if (!decl) {
            Log("no vertex format");
            return false;
        }
        auto *d = static_cast<CGlDecl *>(decl);
        const std::string *vsSrc;
        u64 vsId;
        if (vs) {
            vsSrc = &vs->m_source, vsId = vs->m_id;
        } else {
            // Generated once per declaration and kept, as it depends only on the declaration's own
            // fields.
            if (d->m_ffSource.empty())
                d->m_ffSource = GlVsFixedFunction(d->m_positionT, d->m_mask);
            vsSrc = &d->m_ffSource, vsId = d->m_ffId;
        }
        if (!FragmentSource())
            return false;
        if (vsId != programVs || fsId != programFs) {
            // The vertex id fills the upper half and the fragment id the lower: ids 3 and 5 give
            // 0x300000005. Pairs stay distinct while ids fit in 32 bits.
            const u64 pair = vsId << 32 ^ fsId;
            auto known = byIds.find(pair);
            GLuint p = known != byIds.end() ? known->second : Link(*vsSrc, *fsSource);
            if (!p) {
                Log("program not linked");
                return false;
            }
            byIds[pair] = p;
            programVs = vsId;
            programFs = fsId;
            // Different ids can lead to the same program when their texts are equal, and GL is
            // then left alone.
            if (p != program || bindingsDirty) {
                gl->UseProgram(p);
                program = p;
            }
        }
        // Binding points 0, 1 and 2 are the vertex constants, the state block and the pixel
        // constants; the shader sources must use the same numbers.
        if (bindingsDirty) {
            gl->UseProgram(program);
            gl->BindVertexArray(vao);
            gl->BindBufferBase(GL_UNIFORM_BUFFER, 0, constBuffer);
            gl->BindBufferBase(GL_UNIFORM_BUFFER, 1, stateBuffer);
            gl->BindBufferBase(GL_UNIFORM_BUFFER, 2, psConstBuffer);
            for (u32 i = 0; i < GL_MAX_STAGES; ++i) {
                gl->BindSampler(i, samplers[i]);
                // Presentation may have used the units for its own textures.
                if (textures[i]) {
                    gl->ActiveTexture(GL_TEXTURE0 + i);
                    gl->BindTexture(textureKind[i] == 2 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D,
                                    textures[i]);
                }
            }
            // Leaves unit 0 active, whichever unit was bound last.
            gl->ActiveTexture(GL_TEXTURE0);
            bindingsDirty = false;
        }
        if (glStateDirty)
            ApplyGlState();
        // Each constant is four floats, 16 bytes. Writing constants 4 and 5 after a clean draw
        // gives the range 4 to 6, uploaded as 32 bytes at offset 64.
        if (constLo < constHi) {
            gl->NamedBufferSubData(constBuffer, constLo * 16, (constHi - constLo) * 16,
                                   constants[constLo]);
            // An inverted range means clean and lets the next write set both ends through min and
            // max.
            constLo = GL_VS_MAX_CONSTS;
            constHi = 0;
        }
        if (psConstDirty) {
            gl->NamedBufferSubData(psConstBuffer, 0, sizeof(psConstants), psConstants);
            psConstDirty = false;
        }
        if (stateDirty) {
            gl->NamedBufferSubData(stateBuffer, 0, sizeof(state), &state);
            stateDirty = false;
        }
        if (inputDirty)
            BindInputs();
        return true;
    }
};

// ---------------------------------------------------------------------------------------------
namespace {

// GL's primitive and vertex count for a draw; false for an unknown type.
bool Primitive(u32 type, u32 count, GLenum *mode, GLsizei *vertices) {
    // Computed in 64 bits, because three times a large 32-bit count would wrap and slip past the
    // limit below.
    u64 n;
    switch (type) {
        case GFX_PT_POINTLIST: *mode = GL_POINTS, n = count; break;
        case GFX_PT_LINELIST: *mode = GL_LINES, n = 2ull * count; break;
        case GFX_PT_LINESTRIP: *mode = GL_LINE_STRIP, n = count + 1ull; break;
        case GFX_PT_TRIANGLELIST: *mode = GL_TRIANGLES, n = 3ull * count; break;
        // Every triangle of a strip after the first adds one vertex: 4 triangles need 6 vertices,
        // against 12 in a list.
        case GFX_PT_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP, n = count + 2ull; break;
        case GFX_PT_TRIANGLEFAN: *mode = GL_TRIANGLE_FAN, n = count + 2ull; break;
        default: return false;
    }
    // Empty draws are refused along with those whose vertex count does not fit GL's signed type.
    if (!count || n > 0x7FFFFFFF)
        return false;
    *vertices = (GLsizei)n;
    return true;
}

}  // namespace

CGlDraw::CGlDraw() : m_p(new CGlPipeline) {}
// The pipeline has no destructor of its own that deletes GL objects, so Free has to be called
// while the context is still current.
CGlDraw::~CGlDraw() = default;

bool CGlDraw::Init(GlFuncs *gl) {
    return m_p->Init(gl);
}

void CGlDraw::Free() {
    m_p->Free();
}

void CGlDraw::Neutral() {
    m_p->Neutral();
}

void CGlDraw::Reset() {
    m_p->Reset();
}

// Only records the viewport for the shaders' uniform block; no GL viewport is set here.
void CGlDraw::SetViewport(const GfxViewport &v) {
    float *adjust = m_p->state.posAdjust, *vp = m_p->state.viewport;
    // Half a pixel right and down, less the tie nudge down: clip offsets of 2 * pixels / size.
    adjust[0] = v.Width ? 1.0f / (float)v.Width : 0.0f;
    // Clip space spans 2 units over the height, hence the factor 2, and its y axis points up,
    // hence the minus sign. A height of zero gives no offset instead of a division by zero.
    adjust[1] = v.Height ? -2.0f * (0.5f - kGfxGlTieNudge) / (float)v.Height : 0.0f;
    vp[0] = (float)v.X, vp[1] = (float)v.Y, vp[2] = (float)v.Width, vp[3] = (float)v.Height;
    m_p->stateDirty = true;
}

// The format matters here only for the depth bias scale, which ApplyGlState computes.
void CGlDraw::SetDepthFormat(u32 format) {
    if (format != m_p->depthFormat) {
        m_p->depthFormat = format;
        m_p->glStateDirty = true;
    }
}

// Stores the value and raises just the flags of whatever reads it. Setting the value already held
// costs nothing.
u32 CGlDraw::SetRenderState(u32 s, u32 value) {
    if (s >= GFX_RS_COUNT)
        return GFX_OK;  // a state no draw reads
    CGlPipeline &p = *m_p;
    if (p.rs[s] == value)
        return GFX_OK;
    p.rs[s] = value;
    switch (s) {
        // These are part of the fragment shader's text, so a change may call for a different
        // shader.
        case GFX_RS_ALPHATESTENABLE: case GFX_RS_ALPHAFUNC: case GFX_RS_FOGENABLE:
        case GFX_RS_SPECULARENABLE:
            p.pixelDirty = true;
            break;
        // These reach the shaders as uniform values, so changing them needs an upload but no new
        // program.
        case GFX_RS_TEXTUREFACTOR: case GFX_RS_FOGCOLOR: case GFX_RS_ALPHAREF:
            p.StateFromRs();
            break;
        // Read in two places: the mask in the uniform block and GL's clip distance switches.
        case GFX_RS_CLIPPLANEENABLE:
            p.StateFromRs();
            p.glStateDirty = true;
            break;
        default:
            p.glStateDirty = true;
            break;
    }
    return GFX_OK;
}

// Writes straight to the unit's sampler object. No flag is needed, since GL reads a bound
// sampler's parameters at each draw.
u32 CGlDraw::SetSamplerState(u32 sampler, u32 type, u32 value) {
    if (sampler >= GL_MAX_STAGES || type >= GFX_SAMP_COUNT)
        return GFX_OK;  // samplers of no texture unit here
    CGlPipeline &p = *m_p;
    GlFuncs &gl = *p.gl;
    const GLuint s = p.samplers[sampler];
    switch (type) {
        case GFX_SAMP_ADDRESSU: case GFX_SAMP_ADDRESSV: case GFX_SAMP_ADDRESSW: {
            static const GLenum kWrap[] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
            GLenum mode = value == GFX_TADDRESS_MIRROR       ? GL_MIRRORED_REPEAT
                          : value == GFX_TADDRESS_CLAMP      ? GL_CLAMP_TO_EDGE
                          : value == GFX_TADDRESS_BORDER     ? GL_CLAMP_TO_BORDER
                          : value == GFX_TADDRESS_MIRRORONCE ? GL_MIRROR_CLAMP_TO_EDGE
                                                             : GL_REPEAT;
            // Relies on the three address states being consecutive and in the order U, V, W.
            gl.SamplerParameteri(s, kWrap[type - GFX_SAMP_ADDRESSU], (GLint)mode);
            break;
        }
        case GFX_SAMP_BORDERCOLOR: {
            float c[4];
            Argb(value, c);
            gl.SamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, c);
            break;
        }
        case GFX_SAMP_MAGFILTER:
            // Magnification has no anisotropic mode in GL, so everything but point filtering
            // becomes linear.
            gl.SamplerParameteri(s, GL_TEXTURE_MAG_FILTER,
                                 value == GFX_TEXF_POINT ? GL_NEAREST : GL_LINEAR);
            break;
        case GFX_SAMP_MINFILTER: case GFX_SAMP_MIPFILTER: {
            // One of the two is updated and the GL filter is then built from both. Linear
            // minification with no mip filter gives GL_LINEAR; a point mip filter set later turns
            // it into GL_LINEAR_MIPMAP_NEAREST.
            u32 &minF = p.minFilter[sampler], &mipF = p.mipFilter[sampler];
            (type == GFX_SAMP_MINFILTER ? minF : mipF) = value;
            const bool linear = minF != GFX_TEXF_POINT;
            GLenum f = mipF == GFX_TEXF_NONE ? (linear ? GL_LINEAR : GL_NEAREST)
                       : mipF == GFX_TEXF_POINT
                           ? (linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                           : (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
            gl.SamplerParameteri(s, GL_TEXTURE_MIN_FILTER, (GLint)f);
            // Anisotropy applies only while the minification filter asks for it; a value of 1
            // switches it off.
            gl.SamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY,
                                 minF == GFX_TEXF_ANISOTROPIC ? (float)p.anisotropy[sampler] : 1.0f);
            break;
        }
        case GFX_SAMP_MAXANISOTROPY:
            // GL accepts no anisotropy below 1, so 0 is raised. The value is remembered even when
            // the current filter does not use it.
            p.anisotropy[sampler] = value ? value : 1;
            if (p.minFilter[sampler] == GFX_TEXF_ANISOTROPIC)
                gl.SamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY, (float)p.anisotropy[sampler]);
            break;
        case GFX_SAMP_MIPMAPLODBIAS:
            gl.SamplerParameterf(s, GL_TEXTURE_LOD_BIAS, AsFloat(value));
            break;
        case GFX_SAMP_MAXMIPLEVEL:
            // Names the most detailed level allowed, which in GL is a lower bound on the level of
            // detail: 2 keeps levels 0 and 1 from being sampled.
            gl.SamplerParameterf(s, GL_TEXTURE_MIN_LOD, (float)value);
            break;
        default:
            break;
    }
    return GFX_OK;
}

// A stage or type out of range is an error here, unlike in SetSamplerState, which accepts and
// ignores it.
u32 CGlDraw::SetTextureStageState(u32 stage, u32 type, u32 value) {
    if (stage >= GL_MAX_STAGES || type >= GFX_TSS_COUNT)
        return GFX_ERR_INVALIDCALL;
    CGlPipeline &p = *m_p;
    if (p.tss[stage][type] == value)
        return GFX_OK;
    p.tss[stage][type] = value;
    if (type >= GFX_TSS_BUMPENVMAT00 && type <= GFX_TSS_BUMPENVMAT11)
        p.StateFromRs();
    else
        p.pixelDirty = true;
    return GFX_OK;
}

// Records the texture name for the rebinding that Prepare does after Neutral; it binds nothing
// itself. The stage must be below GL_MAX_STAGES, as it indexes the arrays directly.
void CGlDraw::NoteTexture(u32 stage, IGfxBaseTexture *texture, u32 kind) {
    CGlPipeline &p = *m_p;
    p.textures[stage] = texture ? GfxGlTextureName(texture) : 0;
    // Two textures of the same kind use the same shader, so only a change of kind raises
    // pixelDirty.
    if (p.textureKind[stage] != kind) {
        p.textureKind[stage] = kind;
        p.pixelDirty = true;
    }
}

u32 CGlDraw::SetTransform(u32 s, const float matrix[16]) {
    CGlPipeline &p = *m_p;
    float *m = s == GFX_TS_WORLD ? p.world : s == GFX_TS_VIEW ? p.view
             : s == GFX_TS_PROJECTION ? p.proj : nullptr;
    if (!m)
        return GFX_OK;  // texture transforms belong to the programs' constants
    memcpy(m, matrix, 16 * sizeof(float));
    p.UpdateFfMatrix();
    return GFX_OK;
}

u32 CGlDraw::SetScissorRect(const GfxRect &rect) {
    // An empty rectangle with equal edges is allowed; only inverted ones are refused.
    if (rect.left > rect.right || rect.top > rect.bottom)
        return GFX_ERR_INVALIDCALL;
    m_p->scissor = rect;
    m_p->glStateDirty = true;
    return GFX_OK;
}

// Converts each format word to a declaration once and then goes through SetVertexDeclaration, so
// draws see no difference between the two ways of setting a layout.
u32 CGlDraw::SetFVF(u32 fvf) {
    CGlPipeline &p = *m_p;
    auto it = p.fvfDecls.find(fvf);
    if (it == p.fvfDecls.end()) {
        std::vector<GfxVertexElement> elements;
        std::string why;
        CGlDecl *d = FvfElements(fvf, &elements) ? MakeDecl(elements.data(), &why) : nullptr;
        // Setting a format that cannot be drawn is no error (the back end checks every set);
        // drawing with it is. It is remembered, so it is logged once.
        if (!d)
            LogMsg(LOG_TYPE_ERROR, "Vertex format 0x%X cannot be drawn", fvf);
        // The map keeps its own reference, so the declaration survives when another one becomes
        // current.
        it = p.fvfDecls.emplace(fvf, d).first;
    }
    // For an undrawable format this sets a null declaration, and Prepare refuses the draws that
    // follow.
    return SetVertexDeclaration(it->second);
}

u32 CGlDraw::CreateVertexDeclaration(IGfxDevice *, const GfxVertexElement *elements,
                                     IGfxVertexDeclaration **decl) {
    *decl = nullptr;
    if (!elements)
        return GFX_ERR_INVALIDCALL;
    std::string why;
    CGlDecl *d = MakeDecl(elements, &why);
    if (!d) {
        LogMsg(LOG_TYPE_ERROR, "Vertex declaration refused: %s", why.c_str());
        return GFX_ERR_INVALIDCALL;
    }
    *decl = d;
    return GFX_OK;
}

// Null is accepted and leaves nothing to draw with. An object of another class is refused, because
// Prepare and BindInputs cast without checking.
u32 CGlDraw::SetVertexDeclaration(IGfxVertexDeclaration *decl) {
    if (decl && !dynamic_cast<CGlDecl *>(decl))
        return GFX_ERR_INVALIDCALL;
    CGlPipeline &p = *m_p;
    if (decl != p.decl) {
        Hold(&p.decl, decl);
        p.inputDirty = true;
    }
    return GFX_OK;
}

u32 CGlDraw::SetStreamSource(u32 stream, IGfxVertexBuffer *buffer, u32 offset, u32 stride) {
    // 2048 is the largest stride that GL requires every implementation to support.
    if (stream >= kStreams || stride > 2048)
        return GFX_ERR_INVALIDCALL;
    GLuint name = buffer ? GfxGlBufferName(buffer) : 0;
    // A buffer without a GL name cannot be bound, so it is refused instead of being taken for "no
    // buffer".
    if (buffer && !name)
        return GFX_ERR_INVALIDCALL;
    CGlPipeline::Stream &s = m_p->streams[stream];
    if (s.name != name || s.offset != offset || s.stride != stride) {
        s.name = name, s.offset = offset, s.stride = stride;
        m_p->inputDirty = true;
    }
    return GFX_OK;
}

u32 CGlDraw::SetIndices(IGfxIndexBuffer *buffer) {
    GLuint name = buffer ? GfxGlBufferName(buffer) : 0;
    if (buffer && !name)
        return GFX_ERR_INVALIDCALL;
    // Stays zero without a buffer, which sets indexBytes to 0 as well.
    GfxBufferDesc desc{};
    if (buffer)
        buffer->GetDesc(&desc);
    // Updated even when the name is unchanged, so the range check goes by the size just reported.
    m_p->indexBytes = desc.Size;
    if (m_p->indexName != name) {
        m_p->indexName = name;
        m_p->inputDirty = true;
    }
    return GFX_OK;
}

// Translates the tokens to GLSL right away, so bad programs are refused here. GL itself compiles
// the text in Link, at the first draw that needs it.
u32 CGlDraw::CreateVertexShader(IGfxDevice *, const u32 *tokens, u32 tokenCount,
                                IGfxVertexShader **shader) {
    *shader = nullptr;
    GlVsProgram program;
    std::string why;
    if (!GlVsTranslate(tokens, tokenCount, &program, &why)) {
        LogMsg(LOG_TYPE_ERROR, "Vertex shader refused: %s", why.c_str());
        return GFX_ERR_INVALIDCALL;
    }
    auto *s = new CGlVertexShader;
    s->m_source = std::move(program.source);
    *shader = s;
    return GFX_OK;
}

u32 CGlDraw::SetVertexShader(IGfxVertexShader *shader) {
    auto *s = static_cast<CGlVertexShader *>(shader);
    // The result of the cast above is used only after this check has confirmed the class.
    if (shader && !dynamic_cast<CGlVertexShader *>(shader))
        return GFX_ERR_INVALIDCALL;
    if (s != m_p->vs) {
        Hold(&m_p->vs, s);
        m_p->pixelDirty = true;  // the coordinate sets a pixel program reads follow it
    }
    return GFX_OK;
}

u32 CGlDraw::CreatePixelShader(const u32 *tokens, u32 tokenCount, IGfxPixelShader **shader) {
    *shader = nullptr;
    std::string source, why;
    // Translating for the default environment is only a check, and its text is thrown away. The
    // variants that are drawn with are made from the stored tokens once the states are known.
    if (!tokens || !GlPsTranslate(tokens, tokenCount, GlPsEnvDefault(), &source, &why)) {
        LogMsg(LOG_TYPE_ERROR, "Pixel shader refused: %s", tokens ? why.c_str() : "no tokens");
        return GFX_ERR_INVALIDCALL;
    }
    auto *s = new CGlPixelShader;
    // The translation stopped at the end token within these.
    s->m_tokens.assign(tokens, tokens + std::min<size_t>(tokenCount, GL_PS_MAX_TOKENS));
    *shader = s;
    return GFX_OK;
}

u32 CGlDraw::SetPixelShader(IGfxPixelShader *shader) {
    if (shader && !dynamic_cast<CGlPixelShader *>(shader))
        return GFX_ERR_INVALIDCALL;
    CGlPipeline &p = *m_p;
    if (shader != p.ps) {
        Hold(&p.ps, static_cast<CGlPixelShader *>(shader));
        // Needed for null as well: the fragment source then comes from the texture stages again.
        p.pixelDirty = true;
    }
    return GFX_OK;
}

u32 CGlDraw::SetPixelShaderConstantF(u32 start, const float *data, u32 count4) {
    CGlPipeline &p = *m_p;
    // Subtracting from the limit avoids start + count4, which could wrap around; the test on start
    // before it keeps the subtraction from going below zero.
    if (!data || start > GL_PS_MAX_CONSTS || count4 > GL_PS_MAX_CONSTS - start)
        return GFX_ERR_INVALIDCALL;
    memcpy(p.psConstants[start], data, (size_t)count4 * 16);
    // A call with no constants leaves the flag as it was. Any other marks the whole array, as no
    // range is tracked for pixel constants.
    p.psConstDirty = p.psConstDirty || count4;
    return GFX_OK;
}

u32 CGlDraw::SetClipPlane(u32 index, const float plane[4]) {
    CGlPipeline &p = *m_p;
    if (index >= 8 || !plane)
        return GFX_ERR_INVALIDCALL;
    memcpy(p.clipPlanes[index], plane, 16);
    // Sets stateDirty as well, so the new plane reaches the shaders at the next draw.
    p.UpdateClipPlanes();
    return GFX_OK;
}

u32 CGlDraw::SetVertexShaderConstantF(u32 start, const float *data, u32 count4) {
    CGlPipeline &p = *m_p;
    if (!data || start > GL_VS_MAX_CONSTS || count4 > GL_VS_MAX_CONSTS - start)
        return GFX_ERR_INVALIDCALL;
    // Returns before the range is touched. Otherwise an empty write at 10 followed by a real one
    // at 200 would upload everything from 10 on.
    if (!count4)
        return GFX_OK;
    memcpy(p.constants[start], data, (size_t)count4 * 16);
    // One range covers all writes since the last upload: constants 4 and 100 give 4 to 101,
    // including the unchanged ones between.
    p.constLo = std::min(p.constLo, start);
    p.constHi = std::max(p.constHi, start + count4);
    return GFX_OK;
}

u32 CGlDraw::DrawPrimitive(u32 type, u32 startVertex, u32 primitiveCount) {
    GLenum mode;
    GLsizei count;
    // The start is limited too, because GL takes it as a signed 32-bit number.
    if (!Primitive(type, primitiveCount, &mode, &count) || startVertex > 0x7FFFFFFF)
        return GFX_ERR_INVALIDCALL;
    if (!m_p->Prepare())
        return GFX_ERR_INVALIDCALL;
    m_p->gl->DrawArrays(mode, (GLint)startVertex, count);
    return GFX_OK;
}

// The two unnamed arguments are not needed by GL's call and are ignored.
u32 CGlDraw::DrawIndexedPrimitive(u32 type, int baseVertex, u32, u32, u32 startIndex,
                                  u32 primitiveCount) {
    GLenum mode;
    GLsizei count;
    if (!Primitive(type, primitiveCount, &mode, &count) || !m_p->indexName)
        return GFX_ERR_INVALIDCALL;
    // Indices are 16 bits wide, so 600 bytes hold 300 of them. Two listed triangles starting at
    // 294 just fit, and at 295 they are refused. The 64-bit sum cannot wrap.
    if ((u64)startIndex + (u64)count > m_p->indexBytes / 2)
        return GFX_ERR_INVALIDCALL;
    if (!m_p->Prepare())
        return GFX_ERR_INVALIDCALL;
    // With an index buffer bound, GL reads the pointer argument as a byte offset, hence two bytes
    // per index.
    m_p->gl->DrawElementsBaseVertex(mode, count, GL_UNSIGNED_SHORT,
                                    reinterpret_cast<const void *>((uintptr_t)startIndex * 2),
                                    baseVertex);
    return GFX_OK;
}

// Draws from the caller's memory by copying it into the stream buffer and pointing stream 0 there
// for one draw. The caller's stream 0 binding is lost, even when Prepare refuses.
u32 CGlDraw::DrawPrimitiveUP(u32 type, u32 primitiveCount, const void *vertices, u32 stride) {
    GLenum mode;
    GLsizei count;
    if (!Primitive(type, primitiveCount, &mode, &count) || !vertices || !stride ||
        stride > 2048)
        return GFX_ERR_INVALIDCALL;
    CGlPipeline &p = *m_p;
    GlFuncs &gl = *p.gl;
    const GLsizeiptr bytes = (GLsizeiptr)count * stride;
    // The stream buffer is written front to back and orphaned when full, so a draw never waits
    // for one still reading it.
    if (bytes > p.streamSize) {
        // The larger size is kept for later draws.
        p.streamSize = bytes;
        gl.NamedBufferData(p.streamBuffer, p.streamSize, nullptr, GL_STREAM_DRAW);
        p.streamUsed = 0;
    } else if (p.streamUsed + bytes > p.streamSize) {
        gl.NamedBufferData(p.streamBuffer, p.streamSize, nullptr, GL_STREAM_DRAW);
        p.streamUsed = 0;
    }
    const GLintptr at = p.streamUsed;
    // Unsynchronised mapping skips GL's wait. It works because the range lies past everything
    // written since the buffer last got new storage, so no pending draw reads it.
    void *dst = gl.MapNamedBufferRange(p.streamBuffer, at, bytes,
                                       GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT |
                                           GL_MAP_INVALIDATE_RANGE_BIT);
    // Nothing has been changed yet at this point: the write position and stream 0 are as before.
    if (!dst)
        return GFX_ERR_DRIVERINTERNALERROR;
    memcpy(dst, vertices, (size_t)bytes);
    gl.UnmapNamedBuffer(p.streamBuffer);
    // Rounds up to a multiple of 16: 100 bytes written at 0 make the next draw start at 112. If
    // this passes the end, the next call finds no room and starts over.
    p.streamUsed = (at + bytes + 15) & ~(GLintptr)15;
    // Stream 0 points at the data for this draw and is empty afterwards.
    CGlPipeline::Stream &s0 = p.streams[0];
    s0.name = p.streamBuffer, s0.offset = (u32)at, s0.stride = stride;
    p.inputDirty = true;
    const bool ok = p.Prepare();
    // The stream's offset already points at the copied data, so the first vertex is 0.
    if (ok)
        gl.DrawArrays(mode, 0, count);
    s0.name = 0, s0.offset = 0, s0.stride = 0;
    // The vertex array still refers to the stream buffer, so the next draw has to bind its inputs
    // again.
    p.inputDirty = true;
    return ok ? GFX_OK : GFX_ERR_INVALIDCALL;
}

// Counts programs actually linked; pairs found in a cache do not add to it.
u32 CGlDraw::LinkCount() const {
    return m_p->links;
}
