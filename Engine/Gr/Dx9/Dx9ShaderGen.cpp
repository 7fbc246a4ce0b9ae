// The vertex-shader generator. Every derived value is computed the first time an output needs
// it, into its own temporary, and reused for the rest of the program.
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

#include <cstring>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"

namespace {

// Marks an empty entry in both m_builtin and m_slot. Zero cannot do this, because register 0 is a
// valid constant and the first one handed out.
constexpr u32 NONE = 0xFFFFFFFF;
// A swizzle packs two bits per component with x lowest, so XYZW is 0xE4 (binary 11 10 01 00). WYZX
// is 0x27: x reads w, w reads x, and y and z stay in place.
constexpr u32 XYZW = 0xE4, XXXX = 0x00, YYYY = 0x55, ZZZZ = 0xAA, WWWW = 0xFF, WYZX = 0x27;
constexpr u32 MX = 1, MY = 2, MZ = 4, MW = 8, MXY = 3, MXYZ = 7, MZW = 12, MALL = 15;

// Builds a parameter token: the top bit is set, the type sits in bits 28 to 30 and the number in
// the low bits. Type 2 with number 5 gives 0xA0000005. Because the number is lowest, adding k to a
// token names the k-th register after it, which the matrix code relies on.
constexpr u32 Reg(u32 type, u32 number) {
    return 0x80000000 | (type << 28) | number;
}
constexpr u32 RegNumber(u32 token) {
    return token & 0x7FF;
}
constexpr u32 RegType(u32 token) {
    return (token >> 28) & 7;
}

// A source operand: a register token, its swizzle and sign.
struct Src {
    u32 reg;
    u32 swz = XYZW;
    bool neg = false;
    u32 Token() const { return reg | swz << 16 | (neg ? VS_NEGATE : 0); }
};
// Toggles the sign rather than setting it, so negating an operand that is already negated gives
// back the plain one.
Src operator-(Src s) {
    s.neg = !s.neg;
    return s;
}
Src Sw(u32 reg, u32 swz) {
    return Src{reg, swz};
}
struct Dst {
    u32 reg;
    u32 mask = MALL;
    u32 Token() const { return reg | mask << 16; }
};

// Indexes m_slot, where each entry holds the register token of a value the program has already
// computed, or NONE. An entry may also name an input register, so a token taken from here must not
// be handed to FreeTemp without knowing where it came from.
enum Slot {
    SLOT_TANGENT, SLOT_BITANGENT, SLOT_NORMAL_OBJECT, SLOT_POS_WORLD, SLOT_POS_VIEW,
    SLOT_NORMAL_TANGENT, SLOT_NORMAL_VIEW, SLOT_NORMAL_WORLD, SLOT_EYE_TANGENT, SLOT_EYE_VIEW,
    SLOT_EYE_WORLD, SLOT_HALF_TANGENT, SLOT_HALF_VIEW, SLOT_HALF_WORLD, SLOT_LIGHT_OBJECT,
    SLOT_LIGHT_TANGENT, SLOT_LIGHT_WORLD, SLOT_N_DOT_E, SLOT_LIGHT_ACCUM, SLOT_LIGHT_ACCUM_DUAL,
    SLOT_OPOS, SLOTS,
};

// Builds one vs_1_1 program in a single pass. Generate declares the inputs, then the parts for
// position, lighting, texture coordinates and fog append instructions and pull derived values
// through the cached getters. Constants get registers on first request and are recorded in the
// map; literals get placeholder numbers that ResolveLiterals replaces once the final constant
// count is known. An instance serves one program, since the caches are filled in the constructor
// and not reset.
class CGen {
public:
    CGen(std::vector<u32> *tokens, DxConstantMap *map, u32 key, u32 fvf, unsigned texCount,
         const u32 *texWords, unsigned groups)
        : m_out(*tokens), m_map(*map), m_key(key), m_fvf(fvf), m_texCount(texCount),
          m_texWords(texWords), m_groups(groups) {
        for (u32 &r : m_builtin)
            r = NONE;
        for (u32 &s : m_slot)
            s = NONE;
        // The key packs its fields from the bottom: directional lights in bits 0 to 2, point
        // lights in 3 to 5, haze mode in 6 and 7, flags from bit 8. Key 0x151 means one
        // directional light, two point lights, haze mode 1 and flags 1.
        m_flags = key >> 8;
        m_grouped = (fvf & GFX_FVF_POSITION_MASK) == GFX_FVF_XYZB1;
    }

    bool Generate();

private:
    // --- registers
    u32 AllocTemp() {
        // With all 32 bits taken, the complement below would be zero, for which __builtin_ctz has
        // no defined result.
        ASSERT(m_tempRegisters != (unsigned)-1);
        // Takes the lowest free register: with mask binary 1011 the complement's lowest set bit is
        // 2, so r2 is returned. Early release therefore keeps the register numbers low.
        unsigned r = (unsigned)__builtin_ctz(~m_tempRegisters);
        m_tempRegisters |= 1u << r;
        return Reg(VS_REG_TEMP, r);
    }
    void FreeTemp(u32 reg) {
        u32 bit = 1u << RegNumber(reg);
        ASSERT(bit & m_tempRegisters);
        m_tempRegisters &= ~bit;
    }
    // Returns the first register of a block of size consecutive registers for constant id,
    // reserving it on first use. A repeated request returns the old block without looking at size,
    // so an id must be requested with the same size throughout.
    u32 AllocConst(u32 id, u32 size) {
        if (m_builtin[id] != NONE)
            return Reg(VS_REG_CONST, m_builtin[id]);
        u32 regIndex = m_constRegIndex;
        if (regIndex + size > SHADER_MAX_VS_CONST) {
            // Register 0 is returned so that emission can run on to the end; the flag then makes
            // Generate report failure, and the tokens must not be used.
            m_overflow = true;  // more constants than the program may hold
            return Reg(VS_REG_CONST, 0);
        }
        m_builtin[id] = regIndex;
        m_constRegIndex += size;
        // The map is a flat list of pairs: the id, then the first register with the register count
        // in the upper half. A four-row matrix placed at register 0 is stored as 0x00040000.
        m_map.push_back(id);
        m_map.push_back(regIndex | size << 16);
        return Reg(VS_REG_CONST, regIndex);
    }
    u32 Vec(u32 id) { return AllocConst(id, 1); }
    u32 Mat3(u32 id) { return AllocConst(id, 3); }
    u32 Mat4(u32 id) { return AllocConst(id, 4); }
    // Returns a scalar operand numbered from CONST_FLOAT_OFFSET, a placeholder until
    // ResolveLiterals packs four values to a register. ResolveLiterals rebuilds the token, so a
    // swizzle or negation put on the operand is lost; a negative value needs its own literal, as
    // -1.0f has.
    Src AllocLiteral(float value) {
        unsigned k = 0;
        // Compares bit patterns, so 0.0f and -0.0f are kept as separate literals.
        while (k < m_literals.size() && memcmp(&m_literals[k], &value, 4) != 0)
            ++k;
        if (k == m_literals.size())
            m_literals.push_back(value);
        return Src{Reg(VS_REG_CONST, CONST_FLOAT_OFFSET + k), XXXX};
    }
    // Row k of the world matrix: the bone rows of the vertex's group, or grWorld.
    u32 WorldRow(unsigned k) {
        if (!m_grouped)
            return Mat3(SHADER_CONST_WORLD) + k;
        if (m_builtin[SHADER_CONST_BONES] == NONE) {
            // The bone block has a fixed place and does not advance m_constRegIndex. It is entered
            // in the map once, with three registers for each group.
            m_builtin[SHADER_CONST_BONES] = SHADER_BONES_REGISTER;
            m_map.push_back(SHADER_CONST_BONES);
            m_map.push_back(SHADER_BONES_REGISTER | (3 * m_groups) << 16);
        }
        // The register is addressed relative to a0.x, so instructions using it are valid only
        // after Generate has emitted the load of the address register.
        return Reg(VS_REG_CONST, SHADER_BONES_REGISTER + k) | VS_RELATIVE;
    }

    // --- emission
    void Emit(u32 op, Dst d, std::initializer_list<Src> srcs) {
        m_out.push_back(op);
        m_out.push_back(d.Token());
        for (const Src &s : srcs)
            m_out.push_back(s.Token());
    }
    // Scales r.xyz to unit length and leaves 1 / length in r.w. Whatever w held before is lost,
    // and PointLights reads the new value for its falloff.
    void Normalise(u32 r) {
        Emit(VS_OP_DP3, {r, MW}, {Src{r}, Src{r}});
        Emit(VS_OP_RSQ, {r, MW}, {Sw(r, WWWW)});
        Emit(VS_OP_MUL, {r, MXYZ}, {Src{r}, Sw(r, WWWW)});
    }
    // Computes s.x * row0 + s.y * row1 + s.z * row2, a product with the transposed world matrix,
    // which undoes its rotation as long as the rows are orthonormal. r is written before s.y and
    // s.z are read, so r and s must be different registers.
    void RotateToObject(u32 r, Src s) {
        u32 m0 = WorldRow(0), m1 = WorldRow(1), m2 = WorldRow(2);
        Src x = s, y = s, z = s;
        x.swz = XXXX;
        y.swz = YYYY;
        z.swz = ZZZZ;
        Emit(VS_OP_MUL, {r}, {x, Src{m0}});
        Emit(VS_OP_MAD, {r}, {y, Src{m1}, Src{r}});
        Emit(VS_OP_MAD, {r}, {z, Src{m2}, Src{r}});
    }
    // Leaves a - 2(a.n)n in r.xyz, for a unit n; r must be neither a nor n. TexCoords passes the
    // negated vector: for s = (0.6, 0, 0.8) and n = (0, 0, 1), a.n is -0.8 and the result is
    // (-0.6, 0, 0.8).
    void Reflect(u32 r, Src a, Src n) {
        Emit(VS_OP_DP3, {r}, {a, n});
        Emit(VS_OP_ADD, {r}, {Src{r}, Src{r}});
        Emit(VS_OP_MAD, {r, MXYZ}, {-Src{r}, n, a});
    }
    // Projects a tangent-frame basis onto d: x = tangent.d, y = bitangent.d, z = normal.d.
    void ToTangent(u32 r, Src d) {
        Emit(VS_OP_DP3, {r, MX}, {Src{m_slot[SLOT_TANGENT]}, d});
        Emit(VS_OP_DP3, {r, MY}, {Src{m_slot[SLOT_BITANGENT]}, d});
        Emit(VS_OP_DP3, {r, MZ}, {Src{m_slot[SLOT_NORMAL_OBJECT]}, d});
    }

    // --- derived values
    u32 PosWorld() {
        // The reference stays valid while nested getters fill other entries, because m_slot is a
        // fixed array.
        u32 &t = m_slot[SLOT_POS_WORLD];
        if (t == NONE) {
            u32 m = WorldRow(0);
            t = AllocTemp();
            Emit(VS_OP_M4x3, {t, MXYZ}, {Src{Reg(VS_REG_INPUT, 0)}, Src{m}});
            // w must be 1 for the translation column to take effect when this position goes
            // through a further matrix, such as view or view-projection.
            Emit(VS_OP_MOV, {t, MW}, {AllocLiteral(1.0f)});
        }
        return t;
    }
    u32 PosView() {
        u32 &t = m_slot[SLOT_POS_VIEW];
        if (t == NONE) {
            // A grouped vertex has no single world-view matrix, since its world rows depend on the
            // group. It goes through world space and then the view matrix; other vertices take the
            // combined matrix in one step.
            Src from = m_grouped ? Src{PosWorld()} : Src{Reg(VS_REG_INPUT, 0)};
            u32 m = m_grouped ? Mat3(SHADER_CONST_VIEW) : Mat3(SHADER_CONST_WORLD_VIEW);
            t = AllocTemp();
            Emit(VS_OP_M4x3, {t, MXYZ}, {from, Src{m}});
            Emit(VS_OP_MOV, {t, MW}, {AllocLiteral(1.0f)});
        }
        return t;
    }
    // The view-space depth in .z; *freeAfter receives a temporary the caller frees, or NONE.
    u32 ViewDepth(u32 *freeAfter) {
        *freeAfter = NONE;
        // A full view position that already exists is reused, and it belongs to the cache, so
        // *freeAfter stays NONE and the caller must not free it.
        if (m_slot[SLOT_POS_VIEW] != NONE)
            return m_slot[SLOT_POS_VIEW];
        // For grouped vertices the world position already exists here, because ClipPosition
        // requested it. The branch reading the raw input therefore serves ungrouped vertices, for
        // which the world-view matrix is right.
        Src from = m_slot[SLOT_POS_WORLD] != NONE ? Src{m_slot[SLOT_POS_WORLD]}
                                                  : Src{Reg(VS_REG_INPUT, 0)};
        u32 m = m_slot[SLOT_POS_WORLD] != NONE ? Mat3(SHADER_CONST_VIEW)
                                               : Mat3(SHADER_CONST_WORLD_VIEW);
        u32 t = AllocTemp();
        // Only the third matrix row is needed for depth, so one DP4 replaces the full transform.
        // x, y and w of this temporary stay unwritten, which is why it is not stored as the view
        // position.
        Emit(VS_OP_DP4, {t, MZ}, {from, Src{m + 2}});
        *freeAfter = t;
        return t;
    }
    u32 NormalTangent() {
        u32 &t = m_slot[SLOT_NORMAL_TANGENT];
        if (t == NONE) {
            t = AllocTemp();
            // In its own tangent frame the normal is the constant (0, 0, 1), so no input is read.
            Emit(VS_OP_MOV, {t, MXY}, {AllocLiteral(0.0f)});
            Emit(VS_OP_MOV, {t, MZW}, {AllocLiteral(1.0f)});
        }
        return t;
    }
    u32 NormalWorld() {
        u32 &t = m_slot[SLOT_NORMAL_WORLD];
        if (t == NONE) {
            u32 m = WorldRow(0);
            t = AllocTemp();
            Emit(VS_OP_M3x3, {t, MXYZ}, {Src{m_slot[SLOT_NORMAL_OBJECT]}, Src{m}});
            Normalise(t);
        }
        return t;
    }
    u32 NormalView() {
        u32 &t = m_slot[SLOT_NORMAL_VIEW];
        if (t == NONE) {
            Src from = m_grouped ? Src{NormalWorld()} : Src{m_slot[SLOT_NORMAL_OBJECT]};
            u32 m = m_grouped ? Mat3(SHADER_CONST_VIEW) : Mat3(SHADER_CONST_WORLD_VIEW);
            t = AllocTemp();
            Emit(VS_OP_M3x3, {t, MXYZ}, {from, Src{m}});
            Normalise(t);
        }
        return t;
    }
    u32 EyeDirWorld() {
        u32 &t = m_slot[SLOT_EYE_WORLD];
        if (t == NONE) {
            u32 pos = PosWorld();
            u32 camera = Vec(SHADER_CONST_CAMERA_POSITION);
            t = AllocTemp();
            Emit(VS_OP_ADD, {t, MXYZ}, {Src{camera}, -Src{pos}});
            Normalise(t);
        }
        return t;
    }
    u32 EyeDirView() {
        u32 &t = m_slot[SLOT_EYE_VIEW];
        if (t == NONE) {
            u32 pos = PosView();
            t = AllocTemp();
            // The camera is the origin of view space, so the direction to it is the negated
            // position. The length is taken from pos directly and only its inverse is kept in t.w.
            Emit(VS_OP_DP3, {t, MW}, {Src{pos}, Src{pos}});
            Emit(VS_OP_RSQ, {t, MW}, {Sw(t, WWWW)});
            Emit(VS_OP_MUL, {t, MXYZ}, {-Src{pos}, Sw(t, WWWW)});
        }
        return t;
    }
    // A world-space direction in the tangent frame: rotated to object space, then projected on
    // the frame (negated for the eye direction, which points the other way).
    u32 WorldToTangent(Slot slot, u32 world, bool negate) {
        u32 &t = m_slot[slot];
        if (t == NONE) {
            // The rotated vector needs its own temporary: ToTangent reads d three times while
            // writing t one component at a time.
            u32 d = AllocTemp();
            RotateToObject(d, Src{world});
            t = AllocTemp();
            ToTangent(t, negate ? -Src{d} : Src{d});
            Normalise(t);
            FreeTemp(d);
        }
        return t;
    }
    u32 EyeDirTangent() {
        if (m_slot[SLOT_EYE_TANGENT] != NONE)
            return m_slot[SLOT_EYE_TANGENT];
        return WorldToTangent(SLOT_EYE_TANGENT, EyeDirWorld(), true);
    }
    u32 HalfAngleWorld() {
        u32 &t = m_slot[SLOT_HALF_WORLD];
        if (t == NONE) {
            u32 eye = EyeDirWorld();
            u32 light = Vec(SHADER_CONST_LIGHT_DIR_DIR0);
            t = AllocTemp();
            // The light constant points the way the light travels, so it is negated to point
            // towards the light before being added to the eye direction.
            Emit(VS_OP_ADD, {t, MXYZ}, {Src{eye}, -Src{light}});
            Normalise(t);
        }
        return t;
    }
    u32 HalfAngleTangent() {
        if (m_slot[SLOT_HALF_TANGENT] != NONE)
            return m_slot[SLOT_HALF_TANGENT];
        return WorldToTangent(SLOT_HALF_TANGENT, HalfAngleWorld(), false);
    }
    u32 HalfAngleView() {
        u32 &t = m_slot[SLOT_HALF_VIEW];
        if (t == NONE) {
            u32 half = HalfAngleWorld();
            u32 m = Mat3(SHADER_CONST_VIEW);
            t = AllocTemp();
            // The result is not normalised again, so the view rows are taken to be a pure rotation
            // that keeps the length.
            Emit(VS_OP_DP3, {t, MX}, {Src{half}, Src{m}});
            Emit(VS_OP_DP3, {t, MY}, {Src{half}, Src{m + 1}});
            Emit(VS_OP_DP3, {t, MZ}, {Src{half}, Src{m + 2}});
        }
        return t;
    }
    u32 LightDirObject() {
        u32 &slot = m_slot[SLOT_LIGHT_OBJECT];
        if (slot == NONE) {
            u32 light = Vec(SHADER_CONST_LIGHT_DIR_DIR0);
            u32 t = AllocTemp();
            // The constant is copied to a temporary first because a vs_1_1 instruction may read
            // only one constant register, and RotateToObject multiplies its source by the matrix
            // rows, which are constants too.
            Emit(VS_OP_MOV, {t}, {Src{light}});
            slot = AllocTemp();
            RotateToObject(slot, -Src{t});
            FreeTemp(t);
        }
        return slot;
    }
    u32 LightDirTangent() {
        u32 &l = m_slot[SLOT_LIGHT_TANGENT];
        if (l == NONE) {
            u32 light = Vec(SHADER_CONST_LIGHT_DIR_DIR0);
            l = AllocTemp();
            // l first holds a copy of the light constant, for the same one-constant limit, and is
            // then reused for the result. That works because d has taken over the value before
            // ToTangent overwrites l.
            Emit(VS_OP_MOV, {l}, {Src{light}});
            u32 d = AllocTemp();
            RotateToObject(d, -Src{l});
            ToTangent(l, Src{d});
            Normalise(l);
            FreeTemp(d);
        }
        return l;
    }
    u32 LightDirWorld() {
        u32 &t = m_slot[SLOT_LIGHT_WORLD];
        if (t == NONE) {
            u32 light = Vec(SHADER_CONST_LIGHT_DIR_DIR0);
            t = AllocTemp();
            Emit(VS_OP_MOV, {t}, {Src{light}});
            Emit(VS_OP_MOV, {t}, {-Src{t}});
        }
        return t;
    }
    u32 NDotE() {
        u32 &t = m_slot[SLOT_N_DOT_E];
        if (t == NONE) {
            u32 eye = EyeDirWorld();
            u32 normal = NormalWorld();
            t = AllocTemp();
            Emit(VS_OP_DP3, {t, MX}, {Src{eye}, Src{normal}});
        }
        return t;
    }

    // --- program parts
    void Declare(u32 reg, u32 usage) {
        m_out.push_back(VS_OP_DCL);
        m_out.push_back(usage);
        m_out.push_back(Dst{reg}.Token());
    }
    void ClipPosition();
    void Lighting();
    void DirectionalLights(unsigned n);
    void PointLights(unsigned n);
    void FinishLighting();
    void FinishDualLighting(unsigned n);
    void Fog();
    void TexCoords();
    bool ResolveLiterals();

    std::vector<u32> &m_out;
    DxConstantMap &m_map;
    u32 m_key, m_fvf;
    unsigned m_texCount;
    const u32 *m_texWords;
    unsigned m_groups;
    u32 m_flags;
    bool m_grouped;
    bool m_overflow = false;
    u32 m_constRegIndex = 0;
    u32 m_builtin[SHADER_BUILTIN_CONSTANTS];
    std::vector<float> m_literals;
    u32 m_tempRegisters = 0;
    u32 m_slot[SLOTS];
};

// Emits the whole program and returns false when constants or literals do not fit. The order
// matters: the address register and the frame slots are set before anything reads them,
// ClipPosition precedes TexCoords, which may read the kept position, and ResolveLiterals comes
// last because it needs the final constant count.
bool CGen::Generate() {
    m_out.clear();
    m_out.reserve(512);
    m_out.push_back(VS_VERSION_11);
    const u32 v0 = Reg(VS_REG_INPUT, 0);
    bool frame = (m_fvf & D3DFVF_TANGENT_FRAME) != 0;
    Declare(v0, 0x80000000);
    if (m_grouped)
        Declare(Reg(VS_REG_INPUT, 1), 0x80000002);
    if ((m_fvf & GFX_FVF_NORMAL) || frame)
        Declare(Reg(VS_REG_INPUT, 2), 0x80000003);
    if ((m_fvf & D3DFVF_TANGENT) || frame)
        Declare(Reg(VS_REG_INPUT, 3), 0x80000006);
    if ((m_fvf & D3DFVF_BITANGENT) || frame)
        Declare(Reg(VS_REG_INPUT, 4), 0x80000007);
    if (m_fvf & GFX_FVF_DIFFUSE)
        Declare(Reg(VS_REG_INPUT, 5), 0x8000000A);
    unsigned sets = (m_fvf & GFX_FVF_TEXCOUNT_MASK) >> GFX_FVF_TEXCOUNT_SHIFT;
    // Texture set i is read from input 7 + i, the same numbering TexCoords uses. The set index
    // goes into the usage token from bit 16.
    for (unsigned i = 0; i < sets; ++i)
        Declare(Reg(VS_REG_INPUT, 7 + i), 0x80000005 | i << 16);

    if (m_grouped) {
        // The group index arrives as a colour byte scaled to 0-1; each group owns 3 registers.
        u32 t = AllocTemp();
        // The factor is 768 rather than 765 so that rounding error cannot drop the product below
        // the wanted integer. Byte 5 gives 5 / 255 * 768 = 15.06, which the move to a0.x floors to
        // 15, the first row of group 5.
        Emit(VS_OP_MUL, {t, MX}, {Sw(Reg(VS_REG_INPUT, 1), ZZZZ), AllocLiteral(768.0f)});
        Emit(VS_OP_MOV, {Reg(VS_REG_ADDR, 0), MX}, {Sw(t, XXXX)});
        FreeTemp(t);
    }
    if (frame) {
        const u32 sources[3] = {3, 4, 2};
        const Slot slots[3] = {SLOT_TANGENT, SLOT_BITANGENT, SLOT_NORMAL_OBJECT};
        for (unsigned i = 0; i < 3; ++i) {
            u32 r = AllocTemp();
            // Expands packed components from 0..1 to -1..1: 0 becomes -1 and 1 stays 1. The
            // instruction names two literals, yet may read one constant register; this holds
            // because at most one literal comes before them, so 2.0 and -1.0 land in the same
            // group of four.
            Emit(VS_OP_MAD, {r, MXYZ},
                 {Src{Reg(VS_REG_INPUT, sources[i])}, AllocLiteral(2.0f), AllocLiteral(-1.0f)});
            m_slot[slots[i]] = r;
        }
    } else {
        // Without a packed frame the slots name the input registers themselves, so no temporaries
        // are spent and the values are used as they arrive.
        m_slot[SLOT_TANGENT] = Reg(VS_REG_INPUT, 3);
        m_slot[SLOT_BITANGENT] = Reg(VS_REG_INPUT, 4);
        m_slot[SLOT_NORMAL_OBJECT] = Reg(VS_REG_INPUT, 2);
    }
    ClipPosition();
    Lighting();
    if (m_texCount)
        TexCoords();
    Fog();
    m_out.push_back(VS_END);
    return ResolveLiterals() && !m_overflow;
}

// Writes the clip position, and also keeps it in a temporary when a texture word equals 13,
// because output registers cannot be read back.
void CGen::ClipPosition() {
    bool keep = false;
    for (unsigned i = 0; i < m_texCount; ++i)
        keep |= m_texWords[i] == 13;
    Src from = m_grouped ? Src{PosWorld()} : Src{Reg(VS_REG_INPUT, 0)};
    u32 m = m_grouped ? Mat4(SHADER_CONST_VIEW_PROJ) : Mat4(SHADER_CONST_WORLD_VIEW_PROJ);
    const u32 oPos = Reg(VS_REG_RASTOUT, 0);
    if (!keep) {
        Emit(VS_OP_M4x4, {oPos}, {from, Src{m}});
        return;
    }
    m_slot[SLOT_OPOS] = AllocTemp();
    Emit(VS_OP_M4x4, {m_slot[SLOT_OPOS]}, {from, Src{m}});
    Emit(VS_OP_MOV, {oPos}, {Src{m_slot[SLOT_OPOS]}});
}

// Fills oD0 (flag 0x1) and oD1 (flag 0x2). A vertex colour is passed straight through, and a
// vertex with neither colour nor normal gets 1.0 in all components; otherwise the lights are
// summed into accumulators and a finishing step writes the outputs.
void CGen::Lighting() {
    bool diffuse = m_flags & 0x1, dual = m_flags & 0x2;
    if (!diffuse && !dual)
        return;
    // Computed up front because the light loops test this slot: when it is filled they multiply by
    // it instead of clamping at zero.
    if (m_flags & 0x4)
        NDotE();
    const u32 oD0 = Reg(VS_REG_ATTROUT, 0), oD1 = Reg(VS_REG_ATTROUT, 1);
    if (m_fvf & GFX_FVF_DIFFUSE) {
        if (diffuse)
            Emit(VS_OP_MOV, {oD0}, {Src{Reg(VS_REG_INPUT, 5)}});
        if (dual)
            Emit(VS_OP_MOV, {oD1}, {Src{Reg(VS_REG_INPUT, 5)}});
        return;
    }
    if (!(m_fvf & ((u32)GFX_FVF_NORMAL | (u32)D3DFVF_TANGENT_FRAME))) {
        if (diffuse)
            Emit(VS_OP_MOV, {oD0}, {AllocLiteral(1.0f)});
        if (dual)
            Emit(VS_OP_MOV, {oD1}, {AllocLiteral(1.0f)});
        return;
    }
    u32 &acc = m_slot[SLOT_LIGHT_ACCUM], &accDual = m_slot[SLOT_LIGHT_ACCUM_DUAL];
    if (diffuse)
        acc = AllocTemp();
    if (dual)
        accDual = AllocTemp();
    if (diffuse && dual) {
        // With both outputs active the ambient term starts the dual sum alone, and the diffuse sum
        // starts from zero, so ambient is not counted in both.
        Emit(VS_OP_MOV, {acc}, {AllocLiteral(0.0f)});
        Emit(VS_OP_MOV, {accDual}, {Src{Vec(SHADER_CONST_LIGHT_AMBIENT)}});
    } else {
        Emit(VS_OP_MOV, {diffuse ? acc : accDual}, {Src{Vec(SHADER_CONST_LIGHT_AMBIENT)}});
    }
    unsigned directional = m_key & 7, point = (m_key >> 3) & 7;
    DirectionalLights(directional);
    PointLights(point);
    if (dual)
        FinishDualLighting(directional + point);
    else
        FinishLighting();
    // The slots still hold these tokens after the release, so later parts must not read the
    // accumulators: the registers may be reused by TexCoords or Fog.
    if (diffuse)
        FreeTemp(acc);
    if (dual)
        FreeTemp(accDual);
}

// Light 0 goes to the diffuse accumulator, and later lights go to the dual one when it exists.
void CGen::DirectionalLights(unsigned n) {
    bool diffuse = m_flags & 0x1, dual = m_flags & 0x2;
    // Without the diffuse output there is no accumulator for light 0, so the loop starts at light
    // 1.
    unsigned first = diffuse ? 0 : 1;
    if (first >= n)
        return;
    u32 t = AllocTemp();
    for (unsigned i = first; i < n; ++i) {
        u32 normal = NormalWorld();
        u32 dir = Vec(SHADER_CONST_LIGHT_DIR_DIR0 + i);
        Emit(VS_OP_DP3, {t, MX}, {Src{normal}, -Src{dir}});
        if (m_flags & 0x8) {
            // Half Lambert shading: the cosine is mapped to 0..1 and squared. A cosine of 0 gives
            // 0.25 and one of -0.5 gives 0.0625, so surfaces turned from the light still receive
            // some.
            Emit(VS_OP_MAD, {t, MX}, {Sw(t, XXXX), AllocLiteral(0.5f), AllocLiteral(0.5f)});
            Emit(VS_OP_MUL, {t, MX}, {Sw(t, XXXX), Sw(t, XXXX)});
        }
        if (m_slot[SLOT_N_DOT_E] != NONE)
            Emit(VS_OP_MUL, {t, MX}, {Sw(t, XXXX), Sw(m_slot[SLOT_N_DOT_E], XXXX)});
        else
            Emit(VS_OP_MAX, {t, MX}, {Sw(t, XXXX), AllocLiteral(0.0f)});
        u32 acc = (i > 0 && dual) ? m_slot[SLOT_LIGHT_ACCUM_DUAL] : m_slot[SLOT_LIGHT_ACCUM];
        ASSERT(acc != NONE);
        u32 color = Vec(SHADER_CONST_LIGHT_DIR_DIFFUSE0 + i);
        Emit(VS_OP_MAD, {acc}, {Sw(t, XXXX), Src{color}, Src{acc}});
    }
    FreeTemp(t);
}

// Adds each point light, scaled by lightPos.w / distance and cut off at the distance held in
// color.w. All of them go to the dual accumulator when it exists, otherwise to the diffuse one.
void CGen::PointLights(unsigned n) {
    if (!n)
        return;
    u32 outReg = (m_flags & 0x2) ? m_slot[SLOT_LIGHT_ACCUM_DUAL] : m_slot[SLOT_LIGHT_ACCUM];
    ASSERT(outReg != (unsigned)-1);
    u32 a = AllocTemp(), b = AllocTemp(), c = AllocTemp();
    for (unsigned i = 0; i < n; ++i) {
        u32 pos = PosWorld();
        u32 lightPos = Vec(SHADER_CONST_LIGHT_PT_POS0 + i);
        Emit(VS_OP_ADD, {c, MXYZ}, {Src{lightPos}, -Src{pos}});
        Normalise(c);  // c.w = 1 / distance
        u32 normal = NormalWorld();
        Emit(VS_OP_DP3, {b}, {Src{normal}, Src{c}});
        if (m_slot[SLOT_N_DOT_E] != NONE)
            Emit(VS_OP_MUL, {b}, {Src{b}, Sw(m_slot[SLOT_N_DOT_E], XXXX)});
        else
            Emit(VS_OP_MAX, {b}, {Src{b}, AllocLiteral(0.0f)});
        // Uses the inverse distance left by Normalise, so it has to come before the next
        // instruction turns c.w into the distance itself. At distance 4 with lightPos.w = 2 the
        // two factors give 0.5.
        Emit(VS_OP_MUL, {b}, {Src{b}, Sw(c, WWWW)});
        Emit(VS_OP_RCP, {c, MW}, {Sw(c, WWWW)});
        Emit(VS_OP_MUL, {b}, {Src{b}, Sw(lightPos, WWWW)});
        u32 color = Vec(SHADER_CONST_LIGHT_PT_DIFFUSE0 + i);
        // SLT yields 1 while the distance is below color.w and 0 from there on, which removes the
        // light beyond its range without a branch.
        Emit(VS_OP_SLT, {a, MX}, {Sw(c, WWWW), Sw(color, WWWW)});
        Emit(VS_OP_MUL, {b}, {Src{b}, Sw(a, XXXX)});
        Emit(VS_OP_MAD, {outReg}, {Src{b}, Src{color}, Src{outReg}});
    }
    FreeTemp(c);
    FreeTemp(b);
    FreeTemp(a);
}

void CGen::FinishLighting() {
    u32 acc = m_slot[SLOT_LIGHT_ACCUM];
    ASSERT(acc != NONE);
    const u32 oD0 = Reg(VS_REG_ATTROUT, 0);
    if (m_flags & 0x10)
        Emit(VS_OP_MUL, {oD0}, {Src{acc}, AllocLiteral(0.5f)});
    else
        Emit(VS_OP_MOV, {oD0}, {Src{acc}});
    // Overwrites the alpha written just above, which holds an accumulated light value rather than
    // an opacity.
    Emit(VS_OP_MOV, {oD0, MW}, {AllocLiteral(1.0f)});
}

void CGen::FinishDualLighting(unsigned n) {
    u32 dual = m_slot[SLOT_LIGHT_ACCUM_DUAL];
    ASSERT(dual != NONE);
    const u32 oD0 = Reg(VS_REG_ATTROUT, 0), oD1 = Reg(VS_REG_ATTROUT, 1);
    bool halve = m_flags & 0x10;
    if (m_flags & 0x1) {
        u32 acc = m_slot[SLOT_LIGHT_ACCUM];
        ASSERT(acc != NONE);
        if (n == 1) {
            if (halve)
                Emit(VS_OP_MUL, {oD0}, {Src{acc}, AllocLiteral(0.5f)});
            else
                Emit(VS_OP_MOV, {oD0}, {Src{acc}});
        } else {
            u32 t = AllocTemp();
            // Keeps only the components of the dual sum that are below zero, so the diffuse output
            // is darkened by them and unaffected by positive ones. A dual component of -0.25
            // lowers oD0 by 0.25, while 0.5 changes nothing.
            Emit(VS_OP_MIN, {t}, {Src{dual}, AllocLiteral(0.0f)});
            if (halve) {
                Emit(VS_OP_ADD, {t}, {Src{acc}, Src{t}});
                Emit(VS_OP_MUL, {oD0}, {Src{t}, AllocLiteral(0.5f)});
            } else {
                Emit(VS_OP_ADD, {oD0}, {Src{acc}, Src{t}});
            }
            FreeTemp(t);
        }
    }
    if (halve)
        Emit(VS_OP_MUL, {oD1, MXYZ}, {Src{dual}, AllocLiteral(0.5f)});
    else
        Emit(VS_OP_MOV, {oD1, MXYZ}, {Src{dual}});
    Emit(VS_OP_MOV, {oD1, MW}, {AllocLiteral(1.0f)});
}

void CGen::Fog() {
    u32 hazeMode = (m_key >> 6) & 3;
    const u32 oFog = Reg(VS_REG_RASTOUT, 1);
    if (hazeMode == SHADER_HAZE_MODE_NONE)
        return;
    if (hazeMode == SHADER_HAZE_MODE_FOG) {
        u32 freeAfter;
        u32 depth = ViewDepth(&freeAfter);
        u32 params = Vec(SHADER_CONST_HAZE_PARAMS);
        // Linear fog, params.w - depth * params.z. With z = 0.01 and w = 1, a depth of 50 gives
        // 0.5.
        Emit(VS_OP_MAD, {oFog, MX}, {-Sw(depth, ZZZZ), Sw(params, ZZZZ), Sw(params, WWWW)});
        if (freeAfter != NONE)
            FreeTemp(freeAfter);
        return;
    }
    if (hazeMode != SHADER_HAZE_MODE_HAZE)
        FATAL("No valid case for switch variable 'hazeMode'");
    // Three linear terms are built in t: x falls with view depth, y falls with world z, and z is 1
    // - depth * height.y. The result is max(min(x, y), z), so x = 0.2, y = 0.6, z = 0.5 gives 0.5.
    u32 freeAfter;
    u32 depth = ViewDepth(&freeAfter);
    u32 pos = PosWorld();
    u32 params = Vec(SHADER_CONST_HAZE_PARAMS);
    u32 height = Vec(SHADER_CONST_HAZE_HEIGHT);
    u32 t = AllocTemp();
    Emit(VS_OP_MAD, {t, MX}, {-Sw(depth, ZZZZ), Sw(params, ZZZZ), Sw(params, WWWW)});
    Emit(VS_OP_MAD, {t, MY}, {-Sw(pos, ZZZZ), Sw(height, ZZZZ), Sw(height, WWWW)});
    // The 1.0 goes through t.w because the MAD below already reads height, and a literal operand
    // would be a second constant register.
    Emit(VS_OP_MOV, {t, MW}, {AllocLiteral(1.0f)});
    Emit(VS_OP_MAD, {t, MZ}, {-Sw(depth, ZZZZ), Sw(height, YYYY), Sw(t, WWWW)});
    Emit(VS_OP_MIN, {t, MX}, {Sw(t, XXXX), Sw(t, YYYY)});
    Emit(VS_OP_MAX, {oFog, MX}, {Sw(t, XXXX), Sw(t, ZZZZ)});
    FreeTemp(t);
    if (freeAfter != NONE)
        FreeTemp(freeAfter);
}

// Turns each texture word into one output. Bits 0 to 3 choose the source and bits 4 to 7 the
// space; the higher bits select reflection, remapping, a matrix, the component count and the
// output kind. Word 0x2028 is source 8 in space 2, the view-space eye direction, reflected about
// the view-space normal.
void CGen::TexCoords() {
    // Texture and colour outputs are counted separately, so an output number can differ from k.
    // Three words of kinds texture, colour, texture go to oT0, oD0 and oT1.
    unsigned nextT = 0, nextD = 0;
    unsigned sets = (m_fvf & GFX_FVF_TEXCOUNT_MASK) >> GFX_FVF_TEXCOUNT_SHIFT;
    for (unsigned k = 0; k < m_texCount; ++k) {
        u32 word = m_texWords[k];
        if (word == 0xFFFFFFFF) {
            // An unused word still takes an output, which keeps the numbering of the words after
            // it.
            Emit(VS_OP_MOV, {Reg(VS_REG_TEXCRDOUT, nextT++), MXY}, {AllocLiteral(0.0f)});
            continue;
        }
        bool color = (word & 0x20000) != 0;
        u32 source = word & 0xF, space = (word >> 4) & 0xF;
        // Holds the temporaries made for this word alone; values from the cached getters are not
        // listed, since later words may reuse them. Reflection, remapping and the matrix add one
        // each, so at most three are in use.
        u32 temps[4];
        unsigned tempCount = 0;
        unsigned components = (word & 0x200) ? 3 : 2;
        Src s{0};
        if (source <= 7) {
            // The vertex lacks this texture set, so its input was not declared and must not be
            // read; zeros are written instead.
            if (source >= sets) {
                if (color)
                    Emit(VS_OP_MOV, {Reg(VS_REG_ATTROUT, nextD++)}, {AllocLiteral(0.0f)});
                else
                    Emit(VS_OP_MOV, {Reg(VS_REG_TEXCRDOUT, nextT++), MXY}, {AllocLiteral(0.0f)});
                continue;
            }
            s = Src{Reg(VS_REG_INPUT, 7 + source)};
        } else if (word == 13) {
            u32 oPos = m_slot[SLOT_OPOS];
            ASSERT(oPos != NONE);  // the clip position was kept for this word
            u32 t = temps[tempCount++] = AllocTemp();
            // Leaves z / w in t.x and 1 / w in t.y, which become the two components of the
            // coordinate.
            Emit(VS_OP_RCP, {t, MY}, {Sw(oPos, WWWW)});
            Emit(VS_OP_MUL, {t, MX}, {Sw(oPos, ZZZZ), Sw(t, YYYY)});
            s = Src{t};
        } else {
            u32 r = NONE;
            bool three = false;
            switch (source) {
                case 8:
                    r = space == 1 ? EyeDirTangent() : space == 2 ? EyeDirView()
                        : space == 3                   ? EyeDirWorld()
                                                       : NONE;
                    three = space == 1;
                    break;
                case 9:
                    r = space == 1 ? HalfAngleTangent() : space == 2 ? HalfAngleView()
                        : space == 3                     ? HalfAngleWorld()
                                                         : NONE;
                    three = true;
                    break;
                case 10:
                    r = space == 0 ? LightDirObject() : space == 1 ? LightDirTangent()
                        : space == 3                   ? LightDirWorld()
                                                       : NONE;
                    three = true;
                    break;
                case 11:
                    r = space == 0 ? m_slot[SLOT_NORMAL_OBJECT] : space == 1 ? NormalTangent()
                        : space == 2 ? NormalView()
                        : space == 3 ? NormalWorld()
                                     : NONE;
                    break;
                case 12:
                    r = space <= 1 ? Reg(VS_REG_INPUT, 0) : space == 2 ? PosView()
                        : space == 3 ? PosWorld()
                                     : NONE;
                    break;
                default:
                    break;  // 13 with other bits, 14 and 15 name no vector
            }
            if (r == NONE) {
                LogMsg(LOG_TYPE_ERROR, "Unhandled vector / space combination %u, %u.", source,
                       space);
                // Generation goes on with zero after the error is logged. A literal reads the same
                // value in all components, so the steps below may treat it as a vector.
                s = AllocLiteral(0.0f);
            } else {
                s = Src{r};
                if (three)
                    components = 3;
            }
        }
        if (word & 0x100)
            components = 4;
        if (word & 0x2000) {
            u32 n = space == 0 ? m_slot[SLOT_NORMAL_OBJECT] : space == 1 ? NormalTangent()
                    : space == 2 ? NormalView()
                                 : NormalWorld();
            u32 r = temps[tempCount++] = AllocTemp();
            Reflect(r, -s, Src{n});
            s = Src{r};
        }
        if (word & 0x400) {
            u32 t = temps[tempCount++] = AllocTemp();
            Src x = s, y = s;
            x.swz = XXXX;
            y.swz = YYYY;
            // Maps x and y from -1..1 to 0..1 and flips y, because texture rows run downwards:
            // (-1, 1) becomes (0, 0).
            Emit(VS_OP_MAD, {t, MX}, {x, AllocLiteral(0.5f), AllocLiteral(0.5f)});
            Emit(VS_OP_MAD, {t, MY}, {-y, AllocLiteral(0.5f), AllocLiteral(0.5f)});
            s = Src{t};
            components = 2;
        }
        if (word & (0x8000 | 0x10000)) {
            // The matrix is chosen by the word's position k, not by its output number, so the
            // third word uses the third matrix even when it feeds oT1.
            u32 m = Mat3(SHADER_CONST_TEX_TRANS0 + k);
            u32 u = AllocTemp();
            u32 v = temps[tempCount++] = AllocTemp();
            if (word & 0x8000) {
                Emit(VS_OP_MOV, {u, MXY}, {s});
                // With two-component input both z and w are 1, so the third and fourth matrix
                // columns are both added as offsets.
                Emit(VS_OP_MOV, {u, MZW}, {AllocLiteral(1.0f)});
            } else {
                Emit(VS_OP_MOV, {u, MXYZ}, {s});
                Emit(VS_OP_MOV, {u, MW}, {AllocLiteral(1.0f)});
            }
            Emit(VS_OP_DP4, {v, MX}, {Src{u}, Src{m}});
            Emit(VS_OP_DP4, {v, MY}, {Src{u}, Src{m + 1}});
            if (components == 4)
                Emit(VS_OP_DP4, {v, MZW}, {Src{u}, Src{m + 2}});
            else if (word & 0x10000)
                Emit(VS_OP_DP4, {v, MZ}, {Src{u}, Src{m + 2}});
            FreeTemp(u);
            s = Src{v};
        }
        if (color) {
            // Replaces the whole swizzle, so it exchanges x and w of the source. The scaling below
            // then brings -1..1 into the 0..1 range of a colour output.
            if (word & 0x40000)
                s.swz = WYZX;
            Emit(VS_OP_MAD, {Reg(VS_REG_ATTROUT, nextD++)},
                 {s, AllocLiteral(0.5f), AllocLiteral(0.5f)});
        } else {
            u32 mask = components == 4 ? MALL : components == 3 ? MXYZ : MXY;
            Emit(VS_OP_MOV, {Reg(VS_REG_TEXCRDOUT, nextT++), mask}, {s});
        }
        while (tempCount)
            FreeTemp(temps[--tempCount]);
    }
}

// Places the literals in the registers right after the named constants, rewrites the placeholder
// operands and inserts the DEF instructions. Returns false when the literals run past the constant
// limit.
bool CGen::ResolveLiterals() {
    ASSERT(m_constRegIndex <= CONST_FLOAT_OFFSET);
    u32 base = m_constRegIndex;
    // Rounds up to whole registers: five literals need two, and the three unused components are
    // filled with zero below.
    unsigned registers = (unsigned)(m_literals.size() + 3) / 4;
    // Before the DEFs go in, the stream holds only opcodes and register tokens, and the only
    // constants numbered 512 and up are literal references.
    for (size_t i = 1; i < m_out.size(); ++i) {
        u32 t = m_out[i];
        if (!(t & 0x80000000) || RegType(t) != VS_REG_CONST || (t & VS_RELATIVE) ||
            RegNumber(t) < CONST_FLOAT_OFFSET)
            continue;
        u32 k = RegNumber(t) - CONST_FLOAT_OFFSET;
        u32 c = k % 4;
        // Literal k becomes component k % 4 of register base + k / 4, repeated across the swizzle.
        // With base 10, literal 5 turns into c11 with swizzle 0x55, which is yyyy.
        m_out[i] = Reg(VS_REG_CONST, base + k / 4) | (c | c << 2 | c << 4 | c << 6) << 16;
    }
    std::vector<u32> defs;
    m_literals.resize(registers * 4, 0.0f);
    for (unsigned j = 0; j < registers; ++j) {
        defs.push_back(VS_OP_DEF);
        defs.push_back(Dst{Reg(VS_REG_CONST, base + j)}.Token());
        for (unsigned c = 0; c < 4; ++c) {
            u32 bits;
            memcpy(&bits, &m_literals[j * 4 + c], 4);
            defs.push_back(bits);
        }
    }
    // Goes in behind the version token, which must stay first. This has to follow the loop above,
    // since raw float bits in a DEF could be mistaken for register tokens.
    m_out.insert(m_out.begin() + 1, defs.begin(), defs.end());
    // Literals must not reach the bone registers.
    return base + registers <= SHADER_MAX_VS_CONST;
}

}  // namespace

// Clears both outputs and generates one program for the key. On FALSE the tokens and map hold a
// partial result that must be discarded. texGen is read through the caller's pointer during the
// call and must hold texGenCount words.
BOOL Dx9ShaderGenerate(std::vector<u32> *tokens, DxConstantMap *map, u32 keyFlags,
                       u32 vertexFormat, unsigned texGenCount, const u32 *texGen,
                       unsigned maxTransformGroups) {
    map->clear();
    CGen gen(tokens, map, keyFlags, vertexFormat, texGenCount, texGen, maxTransformGroups);
    return gen.Generate();
}
