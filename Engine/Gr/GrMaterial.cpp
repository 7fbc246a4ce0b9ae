/*
 * Turns texture layers, multi-pass stages or program code into materials, and shares equal ones
 * through intern tables. A creation call checks its arguments, interns a texture set, normalises
 * the description into a shader, interns that too, settles flags and sort order from the shader's
 * derived flags, and returns a handle on the material joining them. Because equal sets and shaders
 * are one object, materials are hashed and compared by pointer. Interned objects leave their table
 * when they are destroyed. Sets, shaders and programs also carry ids, through which the Ddi
 * functions hand out texture ids, pass records and code. Some materials bind late, so the queries
 * bind before reading derived values.
 */
#include "Engine/Gr/GrMaterial.h"

#include <algorithm>
#include <bit>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/MemHash.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDeviceInt.h"
#include "Engine/Gr/GrHook.h"
#include "Engine/Gr/GrMaterialInt.h"

namespace {

// Stage flags that spread forward: in GrMaterialCreateMultiPass a stage passes these bits to the
// later stages of its pass and to the pass's terminator.
constexpr u32 CARRIED_STAGE_BITS = GR_TEXFLAG_CARRIED | GR_TEXFLAG_NEW_PASS;
// Raised on a multi-pass stage when its colour or alpha op is 23. CGrShaderProgram::Derive tests
// this bit, while CGrShaderMultiPass::Derive looks at the ops themselves.
constexpr u32 STAGE_OP23 = 0x800000;
// CreateLayered lets a layer keep this bit only for ops 1, 2, 4, 5, 7 and 8. If all layers have
// it, the layered Derive does not call the shader translucent.
constexpr u32 LAYER_ALPHA_TEST = 0x40000;
// Bits in texFlags naming a second source for the colour and alpha channels. GrShaderCompleteArgs
// turns them into the args bits of a stage record.
constexpr u32 ARG_CONSTANT_COLOR = 0x08, ARG_DIFFUSE_COLOR = 0x20;
constexpr u32 ARG_CONSTANT_ALPHA = 0x10, ARG_DIFFUSE_ALPHA = 0x40;

// Continues a running hash, so the order in which parts are fed in matters and must be the same
// for each object of a kind.
u32 HashWords(u32 hash, const void *data, size_t bytes) {
    return MemHashContinue(hash, data, (unsigned)bytes);
}
template <class T>
u32 HashVector(u32 hash, const std::vector<T> &v) {
    // An empty vector leaves the hash as it was, since data() may be null then. Two descriptions
    // that differ only by an empty vector can thus collide, and Equals has to tell them apart.
    return v.empty() ? hash : HashWords(hash, v.data(), v.size() * sizeof(T));
}
// Compares raw bytes, matching HashVector, which hashes raw bytes too. The empty test keeps null
// pointers away from memcmp.
bool SameRecords(const std::vector<GrStageDef> &a, const std::vector<GrStageDef> &b) {
    return a.size() == b.size() && (a.empty() || !memcmp(a.data(), b.data(), a.size() * sizeof(GrStageDef)));
}

// ---- constant-name lists and programs -------------------------------------------------------------

class CGrConstantNames : public CRefObj {
public:
    // Copies the strings, so the caller's array need not outlive the call; the destructor frees
    // the copies.
    CGrConstantNames(unsigned count, const char *const *names) {
        for (unsigned i = 0; i < count; ++i)
            m_names.push_back(StrDup(names[i]));
    }
    ~CGrConstantNames() override;
    // The terminating zero is hashed with each name, so the boundaries count: {"ab", "c"} and
    // {"a", "bc"} feed different bytes.
    u32 Hash() const {
        u32 hash = MEM_HASH_SEED;
        for (const char *name : m_names)
            hash = HashWords(hash, name, StrLen(name) + 1);
        return hash;
    }
    // Order matters: the same names in another order make a different list.
    bool Equals(const CGrConstantNames *o) const {
        if (o->m_names.size() != m_names.size())
            return false;
        for (size_t i = 0; i < m_names.size(); ++i)
            if (StrCmp(m_names[i], o->m_names[i]))
                return false;
        return true;
    }
    std::vector<char *> m_names;
    THashLink<CGrConstantNames> m_link;
};

// One piece of program code with its kind, shared by the shaders that use it. Identity is the code
// bytes plus the kind.
class CGrProgram : public CIGrIdObject {
public:
    ~CGrProgram() override;
    u32 Hash() const { return HashWords(HashVector(MEM_HASH_SEED, m_code), &m_kind, sizeof(m_kind)); }
    bool Equals(const CGrProgram *o) const { return o->m_kind == m_kind && o->m_code == m_code; }

    std::vector<u8> m_code;
    u32 m_kind = 0;
    // Holds one reference, or null when the program was created without constant names.
    CGrConstantNames *m_constants = nullptr;
    THashLink<CGrProgram> m_link;
};

// The intern tables; nodes leave them in their destructors.
THashTableDecl<CGrTextureSet, CGrTextureSet, LINK_OFFSET(CGrTextureSet, m_link)> s_textureSets;
THashTableDecl<CGrShader, CGrShader, LINK_OFFSET(CGrShader, m_link)> s_shaders;
THashTableDecl<CGrMaterial, CGrMaterial, LINK_OFFSET(CGrMaterial, m_link)> s_materials;
THashTableDecl<CGrProgram, CGrProgram, LINK_OFFSET(CGrProgram, m_link)> s_programs;
THashTableDecl<CGrConstantNames, CGrConstantNames, LINK_OFFSET(CGrConstantNames, m_link)> s_constantNames;

// A candidate that lost to an equal node was never added to the table, hence the IsLinked test
// before removal.
CGrConstantNames::~CGrConstantNames() {
    if (s_constantNames.IsLinked(this))
        s_constantNames.Remove(this);
    for (char *name : m_names)
        FREE(name);
}

// The reference on the name list is dropped here, also when the program is a losing candidate that
// Intern deletes.
CGrProgram::~CGrProgram() {
    if (s_programs.IsLinked(this))
        s_programs.Remove(this);
    if (m_constants)
        m_constants->Release();
}

// Finds an equal node or inserts the candidate; the result carries one reference for the caller.
template <class T, class Table, class OnInsert>
T *Intern(Table &table, T *candidate, OnInsert onInsert) {
    // The candidate must be fresh and unshared, because a match deletes it outright. Its hash is
    // taken before onInsert runs, so whatever onInsert changes must not take part in Hash or
    // Equals.
    u32 hash = candidate->Hash();
    T *found = table.FindMatch(hash, [&](const T *node) { return candidate->Equals(node); });
    if (found) {
        // Deleting the candidate runs its destructor, which gives back the references it had taken
        // over.
        delete candidate;
        found->AddRef();
        return found;
    }
    // The table itself holds no reference; otherwise the count could not reach zero and the
    // destructor that unlinks the node would not run.
    table.Add(candidate, hash);
    // Runs for a new node only, so the id and the derived state are made once per distinct object.
    onInsert(candidate);
    candidate->AddRef();
    return candidate;
}

// ---- layered, multi-pass and program shaders ------------------------------------------------------

class CGrShaderLayered : public CGrShader {
public:
    // Takes over one reference on data, which ~CGrShader releases; the caller must have added it
    // beforehand.
    explicit CGrShaderLayered(CGrShaderData *data, u32 flags) : CGrShader(LAYERED) {
        m_data = data;
        m_flags = flags;
    }
    const CGrShaderData &D() const { return *m_data; }
    // The four layer vectors run in parallel, so the length of one is the layer count.
    unsigned Layers() const { return (unsigned)D().m_texOp.size(); }

    // Seeds the hash with the identity bits alone. Derive adds further flags after insertion, and
    // those must stay outside GR_SHADER_IDENTITY_BITS, or a new equal candidate would no longer
    // match the stored node.
    u32 Hash() const override {
        u32 hash = m_flags & GR_SHADER_IDENTITY_BITS;
        hash = HashVector(hash, D().m_texOp);
        hash = HashVector(hash, D().m_texArray);
        hash = HashVector(hash, D().m_texTransform);
        return HashVector(hash, D().m_texFlags);
    }
    // The kind is tested first because program shaders set no m_data, so reading the vectors of
    // such a node would go wrong.
    bool Equals(const CGrShader *other) const override {
        if (other->m_kind != m_kind ||
            (other->m_flags & GR_SHADER_IDENTITY_BITS) != (m_flags & GR_SHADER_IDENTITY_BITS))
            return false;
        const CGrShaderData &o = *other->m_data;
        return o.m_texOp == D().m_texOp && o.m_texArray == D().m_texArray &&
               o.m_texTransform == D().m_texTransform && o.m_texFlags == D().m_texFlags;
    }

    // Works out the index ranges and the blending flags from the layers. Needs at least one layer,
    // as it reads the first and the last op.
    void Derive() override {
        const CGrShaderData &d = D();
        unsigned n = Layers();
        bool anyDxtl = false, anyConstant = false, lacksAlphaTest = false;
        int maxArray = -1, maxTransform = -1;
        for (unsigned i = 0; i < n; ++i) {
            u32 f = d.m_texFlags[i];
            maxArray = std::max(maxArray, d.m_texArray[i]);
            maxTransform = std::max(maxTransform, d.m_texTransform[i]);
            // The array indices -2 and -3 stand for generated coordinates here; -1 does not raise
            // the flag.
            if (d.m_texArray[i] == -2 || d.m_texArray[i] == -3)
                m_flags |= GR_SHADER_FLAG_GENERATED;
            anyDxtl |= (f & GR_TEXFLAG_DXTL) != 0;
            anyConstant |= (f & (ARG_CONSTANT_COLOR | ARG_CONSTANT_ALPHA)) != 0;
            if (f & (ARG_DIFFUSE_COLOR | ARG_DIFFUSE_ALPHA))
                m_flags |= GR_SHADER_FLAG_DIFFUSE_ARG;
            // One layer without the alpha-test bit is enough to let the shader count as
            // translucent below.
            if (!(f & LAYER_ALPHA_TEST))
                lacksAlphaTest = true;
            if (f & GR_TEXFLAG_NEW_PASS)
                m_flags |= GR_SHADER_FLAG_NEW_PASS;
        }
        // The two flags exclude each other here, and CreateLayered asserts that no shader mixes
        // DXTL layers with constant arguments.
        if (anyDxtl)
            m_flags |= GR_SHADER_FLAG_DXTL;
        else if (anyConstant)
            m_flags |= GR_SHADER_FLAG_CONSTANT_ARG;
        // Highest index plus one, with negative indices ignored: arrays {0, 2} give 3, and {-2}
        // gives 0 because the maximum starts at -1.
        m_texArrayRange = (unsigned)(maxArray + 1);
        m_texTransformRange = (unsigned)(maxTransform + 1);
        // The first op decides how the shader meets the frame: anything but a load blends with
        // what is already there.
        u32 first = d.m_texOp[0], last = d.m_texOp[n - 1];
        if (first != GR_TEXOP_LOAD)
            m_flags |= GR_SHADER_FLAG_FRAME_BLEND;
        // Example: ops {4, 0} without alpha-test bits are translucent, since 4 is above 2 and the
        // last op is neither 1 nor 2. Ops {0, 4} are not, because the first one is 0.
        if (first > 2 && last != 1 && last != 2 && lacksAlphaTest) {
            m_flags |= GR_SHADER_FLAG_TRANSLUCENT;
            // Drawing order is irrelevant only if all layers use op 3 or all use op 13. Ops {3, 3}
            // commute, while {3, 13} and {4, 4} raise the non-commutative flag.
            bool commutes = first == 3 || first == 13;
            for (unsigned i = 1; i < n && commutes; ++i)
                commutes = d.m_texOp[i] == first;
            if (!commutes)
                m_flags |= GR_SHADER_FLAG_NON_COMMUTATIVE;
        }
    }

    // Plans the pass afresh on each call instead of keeping records. stageCount[pass] is handed to
    // GrStagePlan and read back as the number of records, terminator included.
    BOOL GetPassStages(unsigned pass, unsigned stageCount[], GrStageDef *records, BOOL *lastPass) override {
        const CGrShaderData &d = D();
        if (!GrStagePlan(Layers(), d.m_texOp.data(), d.m_texFlags.data(), pass, stageCount, records,
                         lastPass, nullptr))
            return FALSE;
        unsigned count = stageCount[pass];
        // Must come before the loop below: for stages without a texture it writes the "no array"
        // values, which the loop then leaves alone.
        GrShaderCompleteArgs(records, count);
        // Stops one short of the end because the last record is the terminator.
        for (unsigned s = 0; s + 1 < count; ++s) {
            GrStageDef &r = records[s];
            if (r.texture < 0)
                continue;
            ASSERT((unsigned)r.texture < d.m_texArray.size());
            ASSERT((unsigned)r.texture < d.m_texTransform.size());
            // A layered shader has one texture per layer, so the record's texture index also
            // selects that layer's array and transform.
            r.texArray = d.m_texArray[r.texture];
            r.texTransform = d.m_texTransform[r.texture];
        }
        return TRUE;
    }
};

// Shader made of explicit stages. Its records hold the stages of each pass in order, followed by a
// terminator whose alphaOp is GR_TEXOPS and whose colorOp is the pass's blend with the frame.
class CGrShaderMultiPass : public CGrShader {
public:
    CGrShaderMultiPass(CGrShaderData *data, u32 flags) : CGrShader(MULTI_PASS) {
        m_data = data;
        m_flags = flags;
    }
    // The split into passes is left out of the hash, and Equals compares m_passRecords instead.
    u32 Hash() const override {
        return HashVector(m_flags & GR_SHADER_IDENTITY_BITS, m_data->m_records);
    }
    bool Equals(const CGrShader *other) const override {
        return other->m_kind == m_kind &&
               (other->m_flags & GR_SHADER_IDENTITY_BITS) == (m_flags & GR_SHADER_IDENTITY_BITS) &&
               other->m_data->m_passRecords == m_data->m_passRecords &&
               SameRecords(other->m_data->m_records, m_data->m_records);
    }
    // Walks stages and terminators in one loop. Stage records gather argument, array and transform
    // use; a terminator judges the pass just ended and clears the per-pass state.
    void Derive() override {
        u32 arrayBits = 0;
        int maxTransform = -1;
        bool anyLoadBlend = false, translucent = false, sameAdditive = true;
        u32 alphaTestCarry = 0;
        // Blend of the first pass, -1 until its terminator is seen. The passes count as
        // sameAdditive only if each repeats this blend and it is 3 or 13.
        i32 firstBlend = -1;
        bool scanning = true;
        for (const GrStageDef &r : m_data->m_records) {
            if (r.alphaOp == (i32)GR_TEXOPS) {
                anyLoadBlend |= r.colorOp == 0;
                if (firstBlend < 0)
                    firstBlend = r.colorOp;
                sameAdditive &= (r.colorOp == 3 || r.colorOp == 13) && r.colorOp == firstBlend;
                // The first pass with blend 0 settles the matter and ends the scan. Blends {4, 0}
                // end up opaque because the second pass resets translucent, and {0, 4} stay opaque
                // because the later pass is not looked at. Blend 4 alone is translucent unless the
                // pass carries the alpha-test bit.
                if (scanning) {
                    i32 blend = r.colorOp;
                    if (blend == 0) {
                        translucent = false;  // an opaque pass covers what came before
                        scanning = false;
                    } else if (blend != 1 && blend != 2 && blend != 16 && blend != 17 && blend != 18 &&
                               !alphaTestCarry) {
                        translucent = true;
                    }
                }
                // The alpha-test bit belongs to one pass, so it must not leak into the next.
                alphaTestCarry = 0;
                continue;
            }
            // The last stage of the pass that has an alpha operation (alphaOp other than 16)
            // decides, and an earlier stage's bit is overwritten.
            if (r.alphaOp != 16)
                alphaTestCarry = (u32)r.texFlags & LAYER_ALPHA_TEST;
            // The range test keeps the shift within 32 bits and skips the negative special
            // indices.
            if (r.texArray >= 0 && r.texArray < 32)
                arrayBits |= 1u << r.texArray;
            maxTransform = std::max(maxTransform, r.texTransform);
            if (r.colorOp == 23 || r.alphaOp == 23)
                m_flags |= GR_SHADER_FLAG_OP23;
            if (r.texArray == -2 || r.texArray == -3)
                m_flags |= GR_SHADER_FLAG_GENERATED;
            // 0x30C joins the four constant bits written by GrShaderCompleteArgs: 0x04 and 0x08
            // without a texture, 0x100 and 0x200 beside one.
            if (r.args & 0x30C)
                m_flags |= GR_SHADER_FLAG_CONSTANT_ARG;
            // Likewise 0xC30 joins the diffuse bits: 0x10 and 0x20 without a texture, 0x400 and
            // 0x800 beside one.
            if (r.args & 0xC30)
                m_flags |= GR_SHADER_FLAG_DIFFUSE_ARG;
            if ((u32)r.texFlags & GR_TEXFLAG_NEW_PASS)
                m_flags |= GR_SHADER_FLAG_NEW_PASS;
        }
        // Counts distinct arrays, which equals the range only if the indices have no gaps, as the
        // assertion demands. Arrays 0 and 1 give bits 3 and count 2, and (1 << 2) - 1 is 3. Arrays
        // 0 and 2 give bits 5, which fails.
        m_texArrayRange = (unsigned)std::popcount(arrayBits);
        ASSERT((1u << m_texArrayRange) - 1 == arrayBits);
        m_texTransformRange = (unsigned)(maxTransform + 1);
        // With no pass that loads, whatever lies in the frame shows in the result.
        if (!anyLoadBlend)
            m_flags |= GR_SHADER_FLAG_FRAME_BLEND;
        if (translucent) {
            m_flags |= GR_SHADER_FLAG_TRANSLUCENT;
            if (!sameAdditive)
                m_flags |= GR_SHADER_FLAG_NON_COMMUTATIVE;
        }
    }
    BOOL GetPassStages(unsigned pass, unsigned stageCount[], GrStageDef *records, BOOL *lastPass) override {
        return GrShaderCopyPass(m_data->m_passRecords, m_data->m_records, pass, stageCount, records, lastPass);
    }
};

// Shader driven by program objects. It keeps its records and counts in its own members rather than
// in m_data, and holds one reference per program entry.
class CGrShaderProgram : public CGrShader {
public:
    explicit CGrShaderProgram(u32 flags) : CGrShader(PROGRAM) { m_flags = flags; }
    // Each pass has a pixel program, so those pointers are released without a test; vertex entries
    // may be null. Leaving the intern table is the base destructor's work.
    ~CGrShaderProgram() override {
        for (CGrProgram *p : m_pixelProgram)
            p->Release();
        for (CGrProgram *p : m_vertexProgram)
            if (p)
                p->Release();
    }
    // Programs are hashed by address. That works because they are interned, so equal code and kind
    // give the same pointer, and the held references keep the address from being reused.
    u32 Hash() const override {
        u32 hash = HashVector(m_flags & GR_SHADER_IDENTITY_BITS, m_records);
        hash = HashVector(hash, m_pixelProgram);
        return HashVector(hash, m_vertexProgram);
    }
    bool Equals(const CGrShader *other) const override {
        if (other->m_kind != m_kind ||
            (other->m_flags & GR_SHADER_IDENTITY_BITS) != (m_flags & GR_SHADER_IDENTITY_BITS))
            return false;
        const CGrShaderProgram *o = static_cast<const CGrShaderProgram *>(other);
        if (o->m_stageCount != m_stageCount || o->m_pixelProgram != m_pixelProgram ||
            o->m_vertexProgram != m_vertexProgram || o->m_records.size() != m_records.size())
            return false;
        // Compares only the fields that the caller's arrays can vary. The others are constants,
        // follow from a record's position, or are ids of the programs already compared above.
        for (size_t i = 0; i < m_records.size(); ++i) {
            const GrStageDef &a = m_records[i], &b = o->m_records[i];
            if (a.colorOp != b.colorOp || a.texFlags != b.texFlags || a.texArray != b.texArray ||
                a.texTransform != b.texTransform)
                return false;
        }
        return true;
    }
    void Derive() override {
        // Brings in the mapped flags that the constructor's argument lacked, since it receives the
        // identity bits alone.
        m_flags |= m_mappedFlags | GR_SHADER_FLAG_PROGRAM;
        if (m_hasVertexPrograms)
            m_flags |= GR_SHADER_FLAG_VERTEX_PROGRAM;
        int maxArray = -1, maxTransform = -1;
        bool first = true, translucent = false, nonCommutative = false;
        for (const GrStageDef &r : m_records) {
            if (r.alphaOp == (i32)GR_TEXOPS) {
                // Only the first pass's blend decides translucency: frame blends {0, 3} are opaque
                // and {3, 0} translucent.
                if (first)
                    translucent = r.colorOp > 2;
                first = false;
                // Blends 3 and 13 may be mixed here and still count as commutative, unlike in the
                // layered and multi-pass shaders, which need one and the same op throughout.
                nonCommutative |= r.colorOp != 3 && r.colorOp != 13;
                continue;
            }
            if (r.texArray != GR_STAGE_NO_ARRAY)
                maxArray = std::max(maxArray, r.texArray);
            maxTransform = std::max(maxTransform, r.texTransform);
            if ((u32)r.texFlags & STAGE_OP23)
                m_flags |= GR_SHADER_FLAG_OP23;
        }
        m_texArrayRange = (unsigned)(maxArray + 1);
        m_texTransformRange = (unsigned)(maxTransform + 1);
        if (translucent) {
            m_flags |= GR_SHADER_FLAG_TRANSLUCENT;
            if (nonCommutative)
                m_flags |= GR_SHADER_FLAG_NON_COMMUTATIVE;
        }
    }
    BOOL GetPassStages(unsigned pass, unsigned stageCount[], GrStageDef *records, BOOL *lastPass) override {
        return GrShaderCopyPass(m_stageCount, m_records, pass, stageCount, records, lastPass);
    }

    std::vector<CGrProgram *> m_pixelProgram;
    // Parallel to m_pixelProgram, one entry per pass, with null where the pass has no vertex
    // program.
    std::vector<CGrProgram *> m_vertexProgram;
    std::vector<unsigned> m_stageCount;  // records per pass, terminator included
    std::vector<GrStageDef> m_records;
    // All bits from MapCallerFlags, kept until Derive merges them into m_flags. Must be set before
    // the shader is interned, as Derive runs there.
    u32 m_mappedFlags = 0;
    BOOL m_hasVertexPrograms = FALSE;
};

// ---- flags and sort orders ------------------------------------------------------------------------

u32 MapCallerFlags(u32 f, unsigned sortOrder) {
    u32 out = 0;
    // Exactly one of 0x10, 0x8 and 0x4 comes out. Disabled culling wins over caller bit 0x200000.
    if (f & GR_MATERIAL_DISABLE_CULLING)
        out |= 0x10;
    else if (f & 0x200000)
        out |= 0x8;
    else
        out |= 0x4;
    if (f & 0x1)
        out |= 0x2;
    // These bits map independently of one another. Example: caller bits 0x8 and 0x400, with
    // culling left on and a sort order other than 1, give 0x4 | 0x20 | 0x800 | 0x20000000, which
    // is 0x20000824.
    static const u32 shifted[][2] = {{0x8, 0x20}, {0x10, 0x40}, {0x20, 0x80}, {0x40, 0x100},
                                     {0x1000000, 0x80000}, {0x800000, 0x20000},
                                     {0x400, 0x800}, {0x8000, 0x8000}};
    for (const auto &pair : shifted)
        if (f & pair[0])
            out |= pair[1];
    // Here the first match wins, so the order of the rows matters: 0x100000 together with 0x400000
    // gives 0x800000 alone. ResolveSortOrder tests the first three bits in the same order.
    static const u32 firstOf[][2] = {{0x100000, 0x800000}, {0x200000, 0x1000000},
                                     {0x400000, 0x2000000}, {0x10000, 0x10000}};
    for (const auto &pair : firstOf)
        if (f & pair[0]) {
            out |= pair[1];
            break;
        }
    if (f & (0x400 | 0x8000))
        out |= 0x20000000;
    // Looks at the order the caller asked for, before ResolveSortOrder may replace it.
    if (sortOrder == 1)
        out |= 0x2000;
    return out;
}

// Picks the final sort order. The shader must be interned already, because the translucent flag it
// reads is set by Derive.
unsigned ResolveSortOrder(unsigned sortOrder, u32 callerFlags, const CGrShader *shader) {
    ASSERT(sortOrder < GR_SORTS);
    bool translucent = (shader->m_flags & GR_SHADER_FLAG_TRANSLUCENT) != 0;
    // The three caller bits come before translucency: with 0x200000 even a translucent shader gets
    // 13. Without any of them the default is 11 for translucent and 2 for opaque.
    if (sortOrder == GR_SORT_DEFAULT) {
        if (callerFlags & 0x100000)
            return 12;
        if (callerFlags & 0x200000)
            return 13;
        if (callerFlags & 0x400000)
            return 14;
        return translucent ? 11 : 2;
    }
    // Orders 1 to 3 are refused for translucent shaders, and the request is logged and replaced
    // rather than failed.
    if (translucent && sortOrder >= 1 && sortOrder <= 3) {
        LogMsg(LOG_TYPE_ERROR, "Sort order %u not valid for translucent material", sortOrder);
        return 11;
    }
    // Opaque shaders may use 1 to 3 and 12 to 14. A request for 5, say, is logged and becomes 2,
    // while a translucent shader would keep 5.
    if (!translucent && !(sortOrder >= 1 && sortOrder <= 3) && !(sortOrder >= 12 && sortOrder <= 14)) {
        LogMsg(LOG_TYPE_ERROR, "Sort order %u not valid for opaque material", sortOrder);
        return 2;
    }
    return sortOrder;
}

// Builds (or finds) the material over an interned set and shader; consumes their references.
CGrMaterial *MakeMaterial(CGrTextureSet *set, CGrShader *shader, u32 flags, unsigned sortOrder) {
    unsigned resolved = ResolveSortOrder(sortOrder, flags, shader);
    // These three flags are dropped when the shader's order of drawing does not matter, so
    // materials that differ in them alone become one.
    if (!(shader->m_flags & GR_SHADER_FLAG_NON_COMMUTATIVE))
        flags &= ~(u32)(0x20000 | 0x40000 | 0x80000);
    // The lookup comes before the allocation. An existing material already holds its own
    // references on set and shader, so the ones passed in are given back.
    if (CGrMaterial *found = GrMaterialFindMaterial(set, shader, flags, 0, resolved)) {
        set->Release();
        shader->Release();
        return found;
    }
    CGrMaterial *m = new CGrMaterial;
    // The new material takes over both references as they are, without adding any; ~CGrMaterial
    // releases them.
    m->m_textureSet = set;
    m->m_shader = shader;
    m->m_sortOrder = resolved;
    m->m_flags = flags;
    return GrMaterialInternMaterial(m);
}

CIGrTexture *ResolveTexture(HGrTexture handle) {
    return static_cast<CIGrTexture *>(HandleGetObject(handle, GR_TEXTURE_KEY));
}

CGrProgram *ResolveProgram(HGrMaterialProgram handle) {
    CGrProgram *ptr = static_cast<CGrProgram *>(HandleGetObject(handle, GR_MATERIAL_PROGRAM_KEY));
    ASSERT(ptr);
    return ptr;
}

// Layered creation after the argument checks, on texture objects.
CGrMaterial *CreateLayered(unsigned layerCount, CIGrTexture *const *textures, const unsigned *texOp,
                           const u32 *texFlags, const int *texArray, const int *texTransform,
                           u32 materialFlags, unsigned sortOrder) {
    // Normalises the layers so that settings without effect do not make separate shaders, then
    // looks for an equal shader before allocating one. The null arrays texFlags, texArray and
    // texTransform stand for all zeros.
    ASSERT(layerCount <= GR_PLAN_MAX_LAYERS);
    CGrTextureSet *set = GrMaterialInternTextureSet(layerCount, textures);
    // The description is built in scratch kept between calls; a hit allocates nothing.
    static CGrShaderData s_scratch(CGrShaderData::LAYERED);
    // The scratch is one static object for all calls, so two calls must not run at the same time.
    CGrShaderData &data = s_scratch;
    // Clearing keeps the vectors' capacity, so repeated calls reuse the same memory.
    data.m_texOp.clear();
    data.m_texFlags.clear();
    data.m_texArray.clear();
    data.m_texTransform.clear();
    bool anyDxtl = false, anyConstant = false;
    for (unsigned i = 0; i < layerCount; ++i) {
        u32 op = texOp[i];
        u32 flags = texFlags ? texFlags[i] : 0;
        int array = texArray ? texArray[i] : 0;
        int transform = texTransform ? texTransform[i] : 0;
        // Rules for the argument flags: a texture identity needs an op argument, an op argument
        // and a colour or alpha source come together or not at all, there is at most one source
        // per channel, and DXTL layers take no op argument.
        ASSERT(!(flags & GR_TEXFLAG_TEXTURE_IDENTITY) || (flags & GR_TEXFLAG_OP_ARG_MASK));
        ASSERT(!(flags & GR_TEXFLAG_OP_ARG_MASK) == !(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)));
        ASSERT(std::popcount(flags & GR_TEXFLAG_ARG_COLOR_MASK) <= 1);
        ASSERT(std::popcount(flags & GR_TEXFLAG_ARG_ALPHA_MASK) <= 1);
        ASSERT(!(flags & GR_TEXFLAG_DXTL) || !(flags & GR_TEXFLAG_OP_ARG_MASK));
        anyDxtl |= (flags & GR_TEXFLAG_DXTL) != 0;
        anyConstant |= (flags & (ARG_CONSTANT_COLOR | ARG_CONSTANT_ALPHA)) != 0;
        // Other ops lose the bit, so a layer with op 3 counts as lacking the alpha test in Derive
        // whatever the caller passed.
        if (!(op == 1 || op == 2 || op == 4 || op == 5 || op == 7 || op == 8))
            flags &= ~LAYER_ALPHA_TEST;
        // The sign of the array index has the last word over the caller's flags: negative raises
        // the generated flag, and zero or above clears 0x1000.
        if (array < 0)
            flags |= GR_TEXFLAG_GENERATED;
        else
            flags &= ~0x1000u;
        // A transform index without its flag has no effect. Storing -1 lets such layers compare
        // equal and keeps the index out of the transform range.
        if (!(flags & GR_TEXFLAG_TRANSFORM))
            transform = -1;
        data.m_texOp.push_back(op);
        data.m_texFlags.push_back(flags);
        data.m_texArray.push_back(array);
        data.m_texTransform.push_back(transform);
    }
    ASSERT(!anyDxtl || !anyConstant);
    u32 shaderFlags = MapCallerFlags(materialFlags, sortOrder) & GR_SHADER_IDENTITY_BITS;
    // A shader on the stack that borrows the scratch, used only for hashing and comparing. Its
    // pointer to the scratch must be cleared before it goes out of scope, or ~CGrShader would
    // release the scratch.
    CGrShaderLayered probe(&data, shaderFlags);
    CGrShader *shader = s_shaders.FindMatch(probe.Hash(), [&](const CGrShader *node) { return probe.Equals(node); });
    probe.m_data = nullptr;  // the scratch is not the probe's
    if (shader) {
        shader->AddRef();
    } else {
        // A stored shader needs data of its own, as the next call overwrites the scratch. The
        // reference added here is the one the shader takes over.
        CGrShaderData *copy = new CGrShaderData(CGrShaderData::LAYERED);
        copy->AddRef();
        copy->m_texOp = data.m_texOp;
        copy->m_texFlags = data.m_texFlags;
        copy->m_texArray = data.m_texArray;
        copy->m_texTransform = data.m_texTransform;
        shader = GrMaterialInternShader(new CGrShaderLayered(copy, shaderFlags));
    }
    return MakeMaterial(set, shader, materialFlags, sortOrder);
}

}  // namespace

// ---- objects -------------------------------------------------------------------------------------

CGrTextureSet::CGrTextureSet(unsigned count, CIGrTexture *const *textures)
    : m_texture(textures, textures + count), m_idGeneration(IGrTextureGetCopyCount()) {
    // Duplicates are kept: a texture that appears twice gets two references and two ids, so
    // positions match the caller's array.
    for (unsigned i = 0; i < count; ++i) {
        m_texture[i]->AddRef();
        m_textureIds.push_back(IGrTextureGetId(m_texture[i]));
        // The bit mask has room for 32 textures; cube textures beyond that are not recorded in it.
        if (i < 32 && IGrTextureGetType(m_texture[i]) == DDI_TEXTURE_CUBE)
            m_kindBits |= 1u << i;
    }
}

CGrTextureSet::~CGrTextureSet() {
    if (s_textureSets.IsLinked(this))
        s_textureSets.Remove(this);
    for (CIGrTexture *texture : m_texture)
        texture->Release();
}

// Refetches the cached ids when the global copy count has moved since they were read. The count is
// read before the ids, so a change during the loop is caught by the next call.
void CGrTextureSet::RefreshIds() {
    u32 generation = IGrTextureGetCopyCount();
    if (generation == m_idGeneration)
        return;
    for (size_t i = m_texture.size(); i-- > 0;)
        m_textureIds[i] = IGrTextureGetId(m_texture[i]);
    m_idGeneration = generation;
}

// A positive answer sticks: once all textures were ready they are not asked again. An empty set
// counts as loaded.
BOOL CGrTextureSet::AllLoaded() {
    if (m_allLoaded)
        return TRUE;
    for (CIGrTexture *texture : m_texture)
        if (!IGrTextureIsReady(texture))
            return FALSE;
    m_allLoaded = TRUE;
    return TRUE;
}

CGrShaderData::~CGrShaderData() {
    switch (m_type) {
    case RAW:
    case STAGES:
    case LAYERED:
        break;  // the vectors free themselves
    // A new data type must be added to the cases above, or destroying such an object is fatal.
    default:
        FATAL("No valid case for switch variable 'type'");
    }
}

// Shared by all shader kinds. Unlinking is conditional because losing candidates and the stack
// probe in CreateLayered were never in the table, and m_data is null for the probe and for program
// shaders.
CGrShader::~CGrShader() {
    if (s_shaders.IsLinked(this))
        s_shaders.Remove(this);
    if (m_data)
        m_data->Release();
}

// By default a shader wants all textures of its set, whatever the usage.
u32 CGrShader::GetTextureMask(unsigned) {
    return ~0u;
}

CGrMaterial::~CGrMaterial() {
    if (s_materials.IsLinked(this))
        s_materials.Remove(this);
    if (m_textureSet)
        m_textureSet->Release();
    if (m_shader)
        m_shader->Release();
}

// Copies one pass out of the flat record list. On entry stageCount[pass] is the room in out, on
// success the number of records copied. An unknown pass or too little room returns FALSE and
// leaves both unchanged.
BOOL GrShaderCopyPass(const std::vector<unsigned> &passRecords, const std::vector<GrStageDef> &records,
                      unsigned pass, unsigned stageCount[], GrStageDef *out, BOOL *lastPass) {
    *lastPass = FALSE;
    if (pass >= passRecords.size())
        return FALSE;
    // Passes vary in length, so the start is the sum of the earlier counts. With counts {3, 2},
    // pass 1 starts at record 3, copies two records and is the last pass.
    size_t start = 0;
    for (unsigned p = 0; p < pass; ++p)
        start += passRecords[p];
    unsigned count = passRecords[pass];
    if (count > stageCount[pass])
        return FALSE;
    memcpy(out, &records[start], count * sizeof(GrStageDef));
    stageCount[pass] = count;
    *lastPass = pass + 1 == passRecords.size();
    return TRUE;
}

// Derives the args of each stage from its flags, its texture and its place in the pass. A plain
// textured first stage gets 0x03, one with diffuse colour and alpha 0xC03, and a textured later
// stage 0x03. Old args and program ids are overwritten.
void GrShaderCompleteArgs(GrStageDef *records, unsigned count) {
    for (unsigned s = 0; s < count; ++s) {
        GrStageDef &r = records[s];
        r.args = 0;
        r.pixelProgram = -1;
        r.vertexProgram = -1;
        if (s + 1 == count)
            break;  // the terminator
        u32 f = (u32)r.texFlags;
        bool first = s == 0;
        // Without a texture the stage works on the diffuse or the constant colour, diffuse first.
        // With neither it has nothing to combine, so its op becomes 16.
        if (r.texture < 0) {
            if (f & ARG_DIFFUSE_COLOR)
                r.args |= 0x10;
            else if (f & ARG_CONSTANT_COLOR)
                r.args |= 0x04;
            else
                r.colorOp = 16;
        } else if (!first) {
            r.args |= 0x01;
        } else if (f & ARG_DIFFUSE_COLOR) {
            r.args |= 0x401;
        } else if (f & (ARG_CONSTANT_COLOR | GR_TEXFLAG_DXTL)) {
            // A DXTL layer takes the same args as one with a constant colour.
            r.args |= 0x101;
        } else {
            // A first stage with the texture as its sole source has nothing to combine it with, so
            // its op is replaced by 0. The alpha channel below follows the same rule.
            r.args |= 0x01;
            r.colorOp = 0;
        }
        // An alphaOp of 16 marks a stage without alpha work, and it gets no alpha bits.
        if (r.alphaOp != 16) {
            if (r.texture < 0) {
                if (f & ARG_DIFFUSE_ALPHA)
                    r.args |= 0x20;
                else if (f & ARG_CONSTANT_ALPHA)
                    r.args |= 0x08;
                else
                    r.alphaOp = 16;
            } else if (!first) {
                r.args |= 0x02;
            } else if (f & ARG_DIFFUSE_ALPHA) {
                r.args |= 0x802;
            } else if (f & ARG_CONSTANT_ALPHA) {
                r.args |= 0x202;
            } else {
                r.args |= 0x02;
                r.alphaOp = 0;
            }
        }
        if (r.texture < 0) {
            r.texArray = GR_STAGE_NO_ARRAY;
            r.texTransform = -1;
        }
    }
}

// ---- interning -----------------------------------------------------------------------------------

CGrTextureSet *GrMaterialInternTextureSet(unsigned count, CIGrTexture *const *textures) {
    // Hashes the pointer array itself, so a match is found without building a set. Order counts:
    // {A, B} and {B, A} are two sets.
    u32 hash = MemHash(textures, count * (unsigned)sizeof(CIGrTexture *));
    CGrTextureSet *found = s_textureSets.FindMatch(hash, [&](const CGrTextureSet *node) {
        // An empty set is allowed, and the count test spares memcmp the possibly null pointers.
        return node->Count() == count && (!count || !memcmp(node->m_texture.data(), textures,
                                                            count * sizeof(CIGrTexture *)));
    });
    if (!found) {
        found = new CGrTextureSet(count, textures);
        s_textureSets.Add(found, hash);
        found->IdAssign(DDI_ID_TEXTURE_SET);
    }
    found->AddRef();
    return found;
}

// Consumes the candidate and returns a shader with one reference for the caller. A new shader gets
// its id and derived flags before anyone else sees it, so a returned shader can be read at once.
CGrShader *GrMaterialInternShader(CGrShader *candidate) {
    return Intern(s_shaders, candidate, [](CGrShader *shader) {
        shader->IdAssign(DDI_ID_SHADER);
        shader->Derive();
    });
}

// Leaves out the caller flags and the sort order, so materials that differ in those share a hash
// value and are told apart in GrMaterialFindMaterial.
static u32 MaterialHash(const CGrTextureSet *set, u32 flags, const CGrShader *shader) {
    return (u32)((uintptr_t)set ^ flags ^ (uintptr_t)shader);
}

// Returns a new reference, or null if there is no match. For binary shaders the sort order is not
// compared, so a request with another order still finds the material.
CGrMaterial *GrMaterialFindMaterial(CGrTextureSet *set, CGrShader *shader, u32 flags, u32 callerFlags,
                                    unsigned sortOrder) {
    bool binary = shader->IsBinary();
    CGrMaterial *found = s_materials.FindMatch(MaterialHash(set, flags, shader), [&](const CGrMaterial *node) {
        return node->m_textureSet == set && node->m_shader == shader && node->m_flags == flags &&
               node->m_callerFlags == callerFlags && (binary || node->m_sortOrder == sortOrder);
    });
    if (found)
        found->AddRef();
    return found;
}

// Takes the candidate over in either case, so the caller must go on with the returned pointer and
// not touch the candidate.
CGrMaterial *GrMaterialInternMaterial(CGrMaterial *candidate) {
    if (CGrMaterial *found = GrMaterialFindMaterial(candidate->m_textureSet, candidate->m_shader,
                                                    candidate->m_flags, candidate->m_callerFlags,
                                                    candidate->m_sortOrder)) {
        delete candidate;  // with the references it held
        return found;
    }
    s_materials.Add(candidate, MaterialHash(candidate->m_textureSet, candidate->m_flags, candidate->m_shader));
    candidate->AddRef();
    return candidate;
}

// Must be called after a material's set, flags or shader has changed while it is in the table;
// lookups would otherwise search under the new hash and miss it.
void GrMaterialRehash(CGrMaterial *material) {
    s_materials.Remove(material);
    s_materials.Add(material, MaterialHash(material->m_textureSet, material->m_flags, material->m_shader));
}

// With skipNull, null handles leave no gap: {A, null, B} becomes the set {A, B}.
// GrMaterialCreateMultiPass numbers its textures the same way, giving the stages 0, -1 and 1.
// Without skipNull a null handle fails the assertion.
CGrTextureSet *GrMaterialMakeTextureSet(unsigned count, const HGrTexture *textures, BOOL skipNull) {
    std::vector<CIGrTexture *> texturePtr(count), used;
    for (unsigned index = 0; index < count; ++index) {
        texturePtr[index] = textures[index] ? ResolveTexture(textures[index]) : nullptr;
        if (!texturePtr[index] && skipNull)
            continue;
        ASSERT(texturePtr[index]);
        used.push_back(texturePtr[index]);
    }
    return GrMaterialInternTextureSet((unsigned)used.size(), used.data());
}

// Consumes the caller's reference, so the material must not be used through that pointer's
// reference afterwards.
HGrMaterial GrMaterialMakeHandle(CGrMaterial *material) {
    HGrMaterial handle = HandleCreate<HGrMaterial>(material, "HGrMaterial", GR_MATERIAL_KEY);
    material->Release();  // the handle holds it now
    return handle;
}

// ---- creation ------------------------------------------------------------------------------------

HGrMaterial GrMaterialCreate(unsigned layerCount, const HGrTexture *textures, const unsigned *texOp,
                             const u32 *texFlags, const int *texArray, const int *texTransform,
                             u32 materialFlags, unsigned sortOrder) {
    ASSERT(PropIsInteractive());
    ASSERT(layerCount);
    const HGrTexture *texture = textures;
    ASSERT(texture);
    ASSERT(texOp);
    ASSERT(sortOrder < GR_SORTS);
    // Layers beneath the topmost loading layer cannot show.
    unsigned bottom = 0;
    // Searches from the top and stops above layer 0, which is the default anyway. Ops {LOAD, 4,
    // LOAD, 3} give bottom 2, leaving two layers; a single layer skips the loop.
    for (unsigned layer = layerCount - 1; layer >= 1; --layer)
        if (texOp[layer] == GR_TEXOP_LOAD) {
            bottom = layer;
            break;
        }
    unsigned count = layerCount - bottom;
    // Only the layers that are kept have their ops checked; the dropped ones are not looked at.
    for (unsigned layer = bottom; layer < layerCount; ++layer)
        ASSERT(texOp[layer] < GR_TEXOP_FIRST_EFFECT);
    CIGrTexture *texturePtr[GR_PLAN_MAX_LAYERS];
    ASSERT(count <= GR_PLAN_MAX_LAYERS);
    for (unsigned layer = 0; layer < count; ++layer) {
        texturePtr[layer] = ResolveTexture(textures[bottom + layer]);
        ASSERT(texturePtr[layer]);
    }
    // Moves an optional array to the first kept layer but leaves null as null, so CreateLayered
    // still sees it as absent.
    auto from = [&](auto *array) { return array ? array + bottom : nullptr; };
    CGrMaterial *m = CreateLayered(count, texturePtr, texOp + bottom, from(texFlags),
                                   from(texArray), from(texTransform), materialFlags, sortOrder);
    return GrMaterialMakeHandle(m);
}

// For callers that already hold texture objects. It keeps all layers, also those under a load, and
// returns the material itself with one reference instead of a handle.
CGrMaterial *GrMaterialCreateInternal(unsigned layerCount, CIGrTexture *const *textures,
                                      const unsigned *texOp, const u32 *texFlags, const int *texArray,
                                      const int *texTransform, u32 materialFlags, unsigned sortOrder) {
    return CreateLayered(layerCount, textures, texOp, texFlags, texArray, texTransform, materialFlags,
                         sortOrder);
}

HGrMaterial GrMaterialCreateMultiPass(unsigned passCount, const unsigned *bufferOp,
                                      const unsigned *stageCount, unsigned stageTotalCount,
                                      const int *args, const HGrTexture *textures,
                                      const unsigned *texColorOp, const unsigned *texAlphaOp,
                                      const u32 *texFlags, const int *texArray,
                                      const int *texTransform, u32 materialFlags, unsigned sortOrder) {
    ASSERT(PropIsInteractive());
    ASSERT(passCount);
    ASSERT(bufferOp);
    ASSERT(stageCount);
    ASSERT(stageTotalCount);
    const HGrTexture *texture = textures;
    ASSERT(texture);
    ASSERT(texColorOp);
    ASSERT(texAlphaOp);
    ASSERT(sortOrder < GR_SORTS);
    unsigned total = 0;
    for (unsigned pass = 0; pass < passCount; ++pass)
        total += stageCount[pass];
    // The per-stage arrays are flat over all passes, so the pass counts must add up to their
    // length or the loop below would read past them.
    ASSERT(total == stageTotalCount);

    CGrTextureSet *set = GrMaterialMakeTextureSet(stageTotalCount, textures, TRUE);
    CGrShaderData *data = new CGrShaderData(CGrShaderData::STAGES);
    data->AddRef();
    unsigned stage = 0;
    // Runs on across passes, because all passes share one texture set, and skips stages without a
    // texture.
    i32 textureIndex = 0;
    for (unsigned pass = 0; pass < passCount; ++pass) {
        // Flags inherited within the pass, starting empty for each one. A carried bit on the
        // second of three stages also reaches the third and the terminator, but not the first.
        u32 gathered = 0;
        for (unsigned i = 0; i < stageCount[pass]; ++i, ++stage) {
            ASSERT(texColorOp[stage] < GR_TEXOPS);
            ASSERT(texAlphaOp[stage] < GR_TEXOPS);
            u32 own = texFlags ? texFlags[stage] : 0;
            u32 flags = own | gathered;
            gathered |= own & CARRIED_STAGE_BITS;
            int array = texArray ? texArray[stage] : 0;
            if (array < 0)
                flags |= GR_TEXFLAG_GENERATED;
            else
                flags &= ~0x1000u;
            if (texColorOp[stage] == 23 || texAlphaOp[stage] == 23)
                flags |= STAGE_OP23;
            GrStageDef r;
            r.args = args ? args[stage] : 0;
            r.colorOp = (i32)texColorOp[stage];
            r.alphaOp = (i32)texAlphaOp[stage];
            r.texFlags = (i32)flags;
            r.texture = textures[stage] ? textureIndex++ : -1;
            r.texArray = array;
            r.texTransform = (flags & GR_TEXFLAG_TRANSFORM) && texTransform ? texTransform[stage] : -1;
            r.pixelProgram = -1;
            r.vertexProgram = -1;
            data->m_records.push_back(r);
        }
        u32 blend = bufferOp[pass];
        // Buffer ops 17 to 22 are other names for frame blends: 19 becomes 4, for instance. No
        // result appears again as a source, so the loop translates at most once.
        static const u32 translated[][2] = {{17, 1}, {18, 2}, {19, 4}, {20, 5}, {21, 7}, {22, 8}};
        for (const auto &pair : translated)
            if (blend == pair[0])
                blend = pair[1];
        // Closes the pass. Derive recognises the record by GR_TEXOPS in alphaOp, a value no stage
        // can have since the stage ops are asserted to be below it.
        data->m_records.push_back({GR_STAGE_NO_ARRAY, (i32)blend, (i32)GR_TEXOPS, (i32)gathered, -1,
                                   GR_STAGE_NO_ARRAY, GR_STAGE_NO_ARRAY, -1, -1});
        // The count includes the terminator, as GrShaderCopyPass copies it with the stages.
        data->m_passRecords.push_back(stageCount[pass] + 1);
    }
    u32 shaderFlags = MapCallerFlags(materialFlags, sortOrder) & GR_SHADER_IDENTITY_BITS;
    // The shader takes over the reference on data added above; if an equal shader exists, the new
    // one and its data are deleted.
    CGrShader *shader = GrMaterialInternShader(new CGrShaderMultiPass(data, shaderFlags));
    return GrMaterialMakeHandle(MakeMaterial(set, shader, materialFlags, sortOrder));
}

HGrMaterial GrMaterialCreateProgram(unsigned passCount, const HGrMaterialProgram *pixelProgram,
                                    const HGrMaterialProgram *vertexProgram,
                                    const unsigned *textureCount, const HGrTexture *textures,
                                    const u32 *texFlags, const int *texArray, const int *texTransform,
                                    const unsigned *frameBlend, u32 materialFlags, unsigned sortOrder) {
    ASSERT(PropIsInteractive());
    ASSERT(pixelProgram);
    ASSERT(textureCount);
    const HGrTexture *texture = textures;
    ASSERT(texture);
    ASSERT(frameBlend);
    ASSERT(sortOrder < GR_SORTS);
    unsigned total = 0;
    for (unsigned pass = 0; pass < passCount; ++pass)
        total += textureCount[pass];
    // Null textures are not skipped, so the running stage number can serve as the texture index in
    // the records.
    CGrTextureSet *set = GrMaterialMakeTextureSet(total, textures, FALSE);
    u32 mapped = MapCallerFlags(materialFlags, sortOrder);
    CGrShaderProgram *shader = new CGrShaderProgram(mapped & GR_SHADER_IDENTITY_BITS);
    shader->m_mappedFlags = mapped;
    shader->m_hasVertexPrograms = vertexProgram != nullptr;
    unsigned stage = 0;
    for (unsigned pass = 0; pass < passCount; ++pass) {
        CGrProgram *pixel = ResolveProgram(pixelProgram[pass]);
        pixel->AddRef();
        shader->m_pixelProgram.push_back(pixel);
        // Vertex programs are optional twice over: the whole array may be null, or the entry of a
        // single pass.
        CGrProgram *vertex = vertexProgram && vertexProgram[pass] ? ResolveProgram(vertexProgram[pass]) : nullptr;
        if (vertex)
            vertex->AddRef();
        shader->m_vertexProgram.push_back(vertex);
        for (unsigned i = 0; i < textureCount[pass]; ++i, ++stage) {
            u32 flags = texFlags ? texFlags[stage] : 0;
            int array = texArray ? texArray[stage] : 0;
            if (array < 0)
                flags |= GR_TEXFLAG_GENERATED;
            int transform = (flags & GR_TEXFLAG_TRANSFORM) && texTransform ? texTransform[stage] : -1;
            // The program does the combining, so the ops are fixed: args 3, the value of a plain
            // textured stage, colour op 0 and no alpha op.
            shader->m_records.push_back({3, 0, 16, (i32)flags, (i32)stage, array, transform, -1, -1});
        }
        // The terminator carries the ids of the pass's programs besides its frame blend, with -1
        // for a missing vertex program.
        GrStageDef end = {GR_STAGE_NO_ARRAY, (i32)frameBlend[pass], (i32)GR_TEXOPS, 0, -1,
                          GR_STAGE_NO_ARRAY, GR_STAGE_NO_ARRAY, (i32)pixel->m_id,
                          vertex ? (i32)vertex->m_id : -1};
        const GrStageDef *stagePtr = &end;
        ASSERT(stagePtr->colorOp < (i32)GR_TEXOPS);
        shader->m_records.push_back(end);
        shader->m_stageCount.push_back(textureCount[pass] + 1);
    }
    CGrShader *interned = GrMaterialInternShader(shader);
    return GrMaterialMakeHandle(MakeMaterial(set, interned, materialFlags, sortOrder));
}

HGrMaterialProgram GrMaterialProgramCreate(u32 kind, unsigned size, const void *code,
                                           unsigned constantCount, const char *const *constantNames) {
    ASSERT(PropIsInteractive());
    ASSERT(size);
    const void *data = code;
    ASSERT(data);
    const char *const *constants = constantNames;
    ASSERT(!constantCount || constants);
    CGrProgram *program = new CGrProgram;
    program->m_code.assign((const u8 *)code, (const u8 *)code + size);
    program->m_kind = kind;
    // The program keeps the reference that Intern returns. Should an equal program exist already,
    // deleting this one gives it back.
    if (constantCount)
        program->m_constants = Intern(s_constantNames, new CGrConstantNames(constantCount, constantNames),
                                      [](CGrConstantNames *) {});
    // Kind 0 and all other kinds live in separate id spaces, so the matching info function must be
    // used to look a program up.
    CGrProgram *interned = Intern(s_programs, program, [](CGrProgram *p) {
        p->IdAssign(p->m_kind == 0 ? DDI_ID_PROGRAM_A : DDI_ID_PROGRAM_B);
    });
    HGrMaterialProgram handle =
        HandleCreate<HGrMaterialProgram>(interned, "HGrMaterialProgram", GR_MATERIAL_PROGRAM_KEY);
    // The handle keeps the program alive from here on, so the reference from Intern is dropped.
    interned->Release();
    return handle;
}

// ---- queries -------------------------------------------------------------------------------------

CGrMaterial *GrMaterialFromHandle(HGrMaterial material) {
    CGrMaterial *ptr = static_cast<CGrMaterial *>(HandleGetObject(material, GR_MATERIAL_KEY));
    ASSERT(ptr);
    return ptr;
}

// Tells whether the material may be drawn now, binding it on the way if possible. The cast to a
// binary shader relies on m_bound being false for binary materials alone.
BOOL GrMaterialIsReady(CGrMaterial *material) {
    // A binary material whose data are in binds now: nothing else would bind it before it draws.
    if (!material->m_bound && !static_cast<CGrShaderBinary *>(material->m_shader)->m_fileData->m_file)
        GrMaterialBind(material);
    // Tested after the bind attempt, because binding can find the data unusable and clear m_valid.
    if (!material->m_valid)
        return FALSE;
    // Without this flag the material counts as ready even while it is unbound or its textures are
    // still loading.
    if (!(material->m_flags & GR_MATERIAL_WAIT_LOADED))
        return TRUE;
    if (!material->m_bound)
        return FALSE;
    return material->m_textureSet->AllLoaded();
}

BOOL GrMaterialIsLoaded(HGrMaterial material) {
    return GrMaterialIsReady(GrMaterialFromHandle(material));
}

// Binds at once if needed, whereas GrMaterialIsReady first checks that the file's data are in.
BOOL GrMaterialIsValid(CGrMaterial *material) {
    if (!material->m_bound)
        GrMaterialBind(material);
    return material->m_valid;
}

void GrMaterialGetDrawInfo(CGrMaterial *material, u32 *shaderId, u32 *shaderFlags, u32 *textureSetId,
                           u32 *materialFlags, unsigned *sortOrder) {
    // Binding has to come before the reads below, which take the ids, flags and sort order from
    // the material as bound.
    if (!material->m_bound)
        GrMaterialBind(material);
    // The default order is a request, not a real order; ResolveSortOrder has replaced it by the
    // time a material made here is stored.
    ASSERT(material->m_sortOrder != GR_SORT_DEFAULT);
    ASSERT(material->m_shader);
    *shaderId = material->m_shader->m_id;
    *shaderFlags = material->m_shader->m_flags;
    *textureSetId = material->m_textureSet->m_id;
    *materialFlags = material->m_flags;
    *sortOrder = material->m_sortOrder;
}

// Number of texture arrays the vertices must supply, as Derive computed it for shaders made here.
unsigned GrMaterialGetTexArrayRange(CGrMaterial *material) {
    if (!material->m_bound)
        GrMaterialBind(material);
    return material->m_shader->m_texArrayRange;
}

unsigned GrMaterialGetTexTransformRange(CGrMaterial *material) {
    if (!material->m_bound)
        GrMaterialBind(material);
    return material->m_shader->m_texTransformRange;
}

// Asks for the set's textures ahead of drawing. The ids are refreshed first, since the request
// would otherwise name outdated ones, and the shader's mask for this usage says which textures are
// wanted.
void GrMaterialMarkPreload(CGrMaterial *material, unsigned deviceIndex, unsigned usage, float depth) {
    ASSERT(usage < 4);
    CGrTextureSet *set = material->m_textureSet;
    set->RefreshIds();
    GrIdRequestPreload(deviceIndex, set->Count(), set->m_textureIds.data(),
                       material->m_shader->GetTextureMask(usage), depth);
}

BOOL GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material) {
    // A null device handle means the default device.
    CIGrDevice *devicePtr = device ? GrDeviceResolve(device) : GrDeviceGetDefaultObject();
    ASSERT(devicePtr);
    CGrMaterial *materialPtr = static_cast<CGrMaterial *>(HandleGetObject(material, GR_MATERIAL_KEY));
    ASSERT(materialPtr);
    ASSERT(!devicePtr->InSubFrame());
    // A material that is not ready reports FALSE, the same answer as a failed validation.
    if (!GrMaterialIsReady(materialPtr))
        return FALSE;
    u32 shaderId, shaderFlags, textureSetId, materialFlags;
    unsigned sortOrder;
    // This call may bind, because GrMaterialIsReady also returns TRUE for an unbound material that
    // does not wait for loading. Validity therefore has to be tested again afterwards.
    GrMaterialGetDrawInfo(materialPtr, &shaderId, &shaderFlags, &textureSetId, &materialFlags, &sortOrder);
    if (!materialPtr->m_valid)
        return FALSE;  // binding found the data unusable: never drawn
    GrMaterialMarkPreload(materialPtr, devicePtr->m_id, GrDeviceGetShaderLevel(devicePtr->m_id), 0);
    // The command names only the shader; the answer comes from flushing the queue, so the call
    // waits on that result.
    void *cmd = GrDeviceQueueIn(devicePtr, DDI_VALIDATE_BYTES, DDI_CMD_VALIDATE_MATERIAL);
    DdiSetU32(cmd, DDI_VALIDATE_SHADER, shaderId);
    return GrDeviceFlushIn(devicePtr);
}

// ---- upward callbacks ----------------------------------------------------------------------------

void GrMaterialDdiGetTextures(u32 textureSetId, unsigned *count, const u32 **textureIds) {
    // The returned pointer leads into the set, so it is good only while the set lives. A later
    // refresh rewrites the ids in place.
    CGrTextureSet *set = GrIdGet<CGrTextureSet>(DDI_ID_TEXTURE_SET, textureSetId);
    set->RefreshIds();
    *count = set->Count();
    *textureIds = set->m_textureIds.data();
}

// Fills in the records of one pass. stageCount[pass] is the room on entry and the number of
// records on return, and shaderFlags is set even on failure.
BOOL GrMaterialDdiGetPassState(u32 shaderId, unsigned pass, unsigned stageCount[], GrStageDef *records,
                               u32 *shaderFlags, BOOL *lastPass) {
    CGrShader *shader = GrIdGet<CGrShader>(DDI_ID_SHADER, shaderId);
    *shaderFlags = shader->m_flags;
    if (shader->GetPassStages(pass, stageCount, records, lastPass))
        return TRUE;
    // Fallback for a pass that cannot be supplied: one untextured stage with args 0x10, the
    // diffuse colour, and a closing record with blend 0. The array needs room for two records even
    // then.
    stageCount[pass] = 2;
    records[0] = {16, 0, 16, 0, -1, -1, -1, -1, -1};
    records[1] = {0, 0, 24, 0, -1, -1, -1, -1, -1};
    return FALSE;
}

BOOL GrMaterialDdiIsBinary(u32 shaderId) {
    return GrIdGet<CGrShader>(DDI_ID_SHADER, shaderId)->IsBinary();
}

const void *GrMaterialDdiGetBinaryShader(u32 shaderId, u32 chunkId, u32 *shaderFlags,
                                         unsigned *texTransformCount, const u32 **texTransform) {
    // Valid for binary shaders only, since the cast below depends on it. The transform list points
    // into the shader and lasts as long as it does.
    CGrShader *shader = GrIdGet<CGrShader>(DDI_ID_SHADER, shaderId);
    ASSERT(shader->IsBinary());
    CGrShaderBinary *binary = static_cast<CGrShaderBinary *>(shader);
    *shaderFlags = binary->m_flags;
    *texTransformCount = (unsigned)binary->m_texTransform.size();
    *texTransform = binary->m_texTransform.data();
    // FindChunk wants somewhere to put this value, but it is not passed on to the caller.
    u32 payload;
    return binary->m_fileData->FindChunk(chunkId, &payload);
}

static void ProgramInfo(u32 type, u32 programId, u32 *codeSize, const void **code, u32 *constantCount,
                        const char *const **constantNames) {
    // The type selects the id space and must match the program's kind. Code and names are returned
    // as pointers into the program, and a program without constants reports a count of 0 and null
    // names.
    const CGrProgram *program = GrIdGet<CGrProgram>(type, programId);
    *codeSize = (u32)program->m_code.size();
    *code = program->m_code.data();
    *constantCount = program->m_constants ? (u32)program->m_constants->m_names.size() : 0;
    *constantNames = program->m_constants ? program->m_constants->m_names.data() : nullptr;
}

void GrMaterialProgramDdiGetInfoA(u32 programId, u32 *codeSize, const void **code, u32 *constantCount,
                                  const char *const **constantNames) {
    ProgramInfo(DDI_ID_PROGRAM_A, programId, codeSize, code, constantCount, constantNames);
}

void GrMaterialProgramDdiGetInfoB(u32 programId, u32 *codeSize, const void **code, u32 *constantCount,
                                  const char *const **constantNames) {
    ProgramInfo(DDI_ID_PROGRAM_B, programId, codeSize, code, constantCount, constantNames);
}

// Adapts GrMaterialPollFiles to the hook's signature; the argument is ignored.
static void PollFilesHook(u32) {
    GrMaterialPollFiles();
}

// Must run once at start-up for the hook to reach GrMaterialPollFiles.
void GrMaterialRegister() {
    GrHookSet(GR_HOOK_MATERIAL_POLL_FILES, PollFilesHook);
}
