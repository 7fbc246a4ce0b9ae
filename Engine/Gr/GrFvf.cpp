/*
 * Converts packed vertices between formats described by bit masks, optionally applying matrices,
 * and offers small helpers on the same layouts. ConvertFvf is the central path: it copies equal
 * formats, otherwise looks for a registered converter and falls back to the generic one. Both
 * kinds run ConvertRun, the first with formats fixed at compile time. GrFvfRegister has to run
 * before any fast converter can be found; without it conversions still work through the generic
 * path. The element order in ConvertRun defines the layout that the size tables and offset
 * calculations here rely on.
 */
#include "Engine/Gr/GrFvf.h"

#include <string.h>

#include <cmath>

#include "Base/Os/Mem.h"

namespace {

constexpr unsigned kSizeLow[16] = {0, 12, 4, 16, 12, 24, 16, 28, 4, 16, 8, 20, 16, 28, 20, 32};
constexpr unsigned kSizeFrame[8] = {0, 12, 12, 24, 12, 24, 24, 36};
constexpr unsigned kSizeTex[16] = {0, 8, 8, 16, 8, 16, 16, 24, 8, 16, 16, 24, 16, 24, 24, 32};

// Adds up the element sizes four or three bits at a time. Format 0x105 gives kSizeLow[5] +
// kSizeFrame[0] + kSizeTex[1] = 24 + 0 + 8 = 32 bytes. Bit 7 and the bits above 15 add nothing.
constexpr unsigned VertexSize(u32 fvf) {
    return kSizeLow[fvf & 15] + kSizeFrame[(fvf >> 4) & 7] + kSizeTex[(fvf >> 8) & 15] +
           kSizeTex[(fvf >> 12) & 15];
}

struct Vec {
    float x, y, z;
};

// Elements are read and written with memcpy because the byte pointers carry no alignment guarantee
// for floats or words.
inline Vec Load3(const u8 *p) {
    Vec v;
    memcpy(&v, p, sizeof(v));
    return v;
}
inline void Store3(u8 *p, const Vec &v) {
    memcpy(p, &v, sizeof(v));
}
inline u32 LoadWord(const u8 *p) {
    u32 v;
    memcpy(&v, p, sizeof(v));
    return v;
}
inline void StoreWord(u8 *p, u32 v) {
    memcpy(p, &v, sizeof(v));
}

// The matrix has three rows of four, with the translation in the last column.
inline Vec TransformPoint(const GrMatrix &m, const Vec &p) {
    const float(&a)[3][4] = m.m;
    return {p.x * a[0][0] + p.y * a[0][1] + p.z * a[0][2] + a[0][3],
            p.x * a[1][0] + p.y * a[1][1] + p.z * a[1][2] + a[1][3],
            p.x * a[2][0] + p.y * a[2][1] + p.z * a[2][2] + a[2][3]};
}
// Directions leave the translation out. The result isn't normalised again, so any scale in the
// matrix stays in it.
inline Vec TransformVector(const GrMatrix &m, const Vec &p) {
    const float(&a)[3][4] = m.m;
    return {p.x * a[0][0] + p.y * a[0][1] + p.z * a[0][2],
            p.x * a[1][0] + p.y * a[1][1] + p.z * a[1][2],
            p.x * a[2][0] + p.y * a[2][1] + p.z * a[2][2]};
}

// One component as a byte; values outside [-1, 1] (and NaN, from bad content) saturate.
inline u32 PackComponent(float c) {
    // -1 maps to 0, 0 to 128 and 1 to just under 256, which the upper test turns into 255.
    float v = 256.0f * (0.5f + 0.49999952f * c);
    // The negated test also catches NaN, whose cast to an integer would be undefined.
    if (!(v >= 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return (u32)v;
}

// Formats known at compile time (the fast converters) or at run time (the generic path). Both run
// the one conversion below, so a fast converter gives exactly the generic result.
template <u32 D, u32 S, bool T>
struct FixedFormats {
    // Compile-time constants, so the format tests in ConvertRun can be resolved for each converter
    // instead of for each vertex.
    static constexpr u32 Dest() { return D; }
    static constexpr u32 Source() { return S; }
    static constexpr bool Transforming() { return T; }
};
struct RuntimeFormats {
    u32 dest, source;
    bool transforming;
    u32 Dest() const { return dest; }
    u32 Source() const { return source; }
    bool Transforming() const { return transforming; }
};

// A vector element (normal, tangent, bitangent): read when the source has it, transformed when
// transforming, written (zeros when missing) when the destination has it.
template <bool kTransform>
inline Vec VectorElement(u32 df, u32 sf, u32 bit, u8 *&d, const u8 *&s, const GrMatrix *m) {
    // Both pointers are references and move independently: the source is stepped past an element
    // the destination drops, and the destination past one the source lacks. The value is also
    // returned, since the tangent frame is packed from it later.
    Vec v = {0, 0, 0};
    if (sf & bit) {
        v = Load3(s);
        s += 12;
        if (kTransform)
            v = TransformVector(*m, v);
    }
    if (df & bit) {
        Store3(d, v);
        d += 12;
    }
    return v;
}

template <class F>
void ConvertRun(const F &f, u8 *d, const u8 *s, unsigned count, const GrMatrix *matrices) {
    const u32 df = f.Dest();
    const u32 sf = f.Source();
    constexpr bool kRuntime = std::is_same_v<F, RuntimeFormats>;
    const bool xf = f.Transforming();
    // The group word follows the position but selects the matrix the position needs, so it is read
    // ahead from this offset.
    const unsigned groupOffset = (sf & GR_FVF_POSITION) ? 12 : 0;
    auto body = [&]<bool kTransform>() {
        for (unsigned i = 0; i < count; i++) {
            const GrMatrix *m = nullptr;
            // Only the low 8 bits choose the matrix: a word of 0x103 uses matrix 3. Without a
            // group word all vertices use matrix 0.
            if (kTransform)
                m = (sf & GR_FVF_GROUP) ? &matrices[LoadWord(s + groupOffset) & 0xFF] : &matrices[0];
            // Position.
            Vec p = {0, 0, 0};
            // From here on, elements are handled in layout order: position, group, normal,
            // diffuse, tangent, bitangent, tangent frame, texture sets. Reordering the steps would
            // misread every later element.
            if (sf & GR_FVF_POSITION) {
                p = Load3(s);
                s += 12;
                if (kTransform)
                    p = TransformPoint(*m, p);
            }
            if (df & GR_FVF_POSITION) {
                Store3(d, p);
                d += 12;
            }
            // Group.
            u32 group = 0;
            if (sf & GR_FVF_GROUP) {
                group = LoadWord(s);
                s += 4;
            }
            // The whole word is passed on, including the bits the matrix choice masks off; a
            // source without groups gives group 0.
            if (df & GR_FVF_GROUP) {
                StoreWord(d, group);
                d += 4;
            }
            Vec n = VectorElement<kTransform>(df, sf, GR_FVF_NORMAL, d, s, m);
            // Diffuse.
            u32 color = 0;
            if (sf & GR_FVF_DIFFUSE) {
                color = LoadWord(s);
                s += 4;
            }
            if (df & GR_FVF_DIFFUSE) {
                StoreWord(d, color);
                d += 4;
            }
            Vec t = VectorElement<kTransform>(df, sf, GR_FVF_TANGENT, d, s, m);
            Vec b = VectorElement<kTransform>(df, sf, GR_FVF_BITANGENT, d, s, m);
            // Tangent frame.
            if (df & GR_FVF_TANGENT_FRAME) {
                if (sf & GR_FVF_TANGENT_FRAME) {
                    memcpy(d, s, 12);
                } else if ((sf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)) ==
                           (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)) {
                    // Three vectors of 12 bytes shrink to three words. n, t and b have already
                    // been transformed above, so the frame is packed in the destination's space.
                    // If the source lacks any of the three, the frame is zeroed instead.
                    StoreWord(d, GrFvfPackVector(n.x, n.y, n.z));
                    StoreWord(d + 4, GrFvfPackVector(t.x, t.y, t.z));
                    StoreWord(d + 8, GrFvfPackVector(b.x, b.y, b.z));
                } else {
                    memset(d, 0, 12);
                }
                d += 12;
            }
            if (sf & GR_FVF_TANGENT_FRAME)
                s += 12;
            // Texture coordinate sets.
            for (unsigned set = 0; set < 8; set++) {
                // Sets are matched by number, not by position: a destination with sets 0 and 1 fed
                // from a source with only set 0 gets zeros in set 1.
                const u32 bit = GR_FVF_TEXCOORD0 << set;
                if (df & bit) {
                    if (sf & bit)
                        memcpy(d, s, 8);
                    else
                        memset(d, 0, 8);
                    d += 8;
                }
                if (sf & bit)
                    s += 8;
            }
        }
    };
    // The transform choice is made once for the run, outside the vertex loop; body is compiled
    // separately for each answer.
    if constexpr (kRuntime) {
        if (xf)
            body.template operator()<true>();
        else
            body.template operator()<false>();
    } else {
        body.template operator()<F::Transforming()>();
    }
}

template <u32 D, u32 S, bool T>
class TFvfConverter final : public CGrFvfConverter {
public:
    // These three fields are the key under which the registry files and finds the converter.
    TFvfConverter() {
        m_destFvf = D;
        m_sourceFvf = S;
        m_transform = T;
    }
    void Convert(void *dest, void *destTerm, const void *source, unsigned count,
                 const GrMatrix *matrices) override {
        ConvertRun(FixedFormats<D, S, T>(), (u8 *)dest, (const u8 *)source, count, matrices);
        // destTerm must be the end of count vertices in format D, so a caller that worked with
        // another size or count is stopped here.
        dest = (u8 *)dest + (size_t)count * VertexSize(D);
        ASSERT(dest == destTerm);
    }
};

unsigned Hash(u32 destFvf, u32 sourceFvf, BOOL transform) {
    // Registration and lookup must both hash through here. For 0x5 from 0x7 with transform: 5 ^ 0
    // ^ 14 ^ 1 = 10. Different keys may collide, so the lookup compares all three fields as well.
    return destFvf ^ (destFvf >> 4) ^ (sourceFvf * 2) ^ (u32)(transform ? 1 : 0);
}

struct Registry {
    // The table links converters through their own m_hashLink member, so each one must stay alive
    // and be added only once.
    Registry() : table(LINK_OFFSET(CGrFvfConverter, m_hashLink)) { table.SetSlotCount(64); }
    THashTable<CGrFvfConverter, CGrFvfConverter> table;
    unsigned count = 0;
};
Registry &GetRegistry() {
    // Created on first use, so it exists however early a caller asks for it.
    static Registry s_registry;
    return s_registry;
}

void Register(CGrFvfConverter *converter) {
    const u32 destFvf = converter->m_destFvf;
    const u32 sourceFvf = converter->m_sourceFvf;
    const BOOL transform = converter->m_transform;
    // Dropping the group word without transforming would lose the only record of which matrix a
    // vertex needs.
    ASSERT(transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP));
    Registry &registry = GetRegistry();
    registry.table.Add(converter, Hash(destFvf, sourceFvf, transform));
    registry.count++;
}

template <u32 D, u32 S, bool T>
void Add() {
    // One static object per combination of template arguments, which gives the registry the
    // lifetime it needs.
    static TFvfConverter<D, S, T> s_converter;
    Register(&s_converter);
}

}  // namespace

unsigned GrFvfGetVertexSize(u32 fvf) {
    return VertexSize(fvf);
}

u32 GrFvfPackVector(float x, float y, float z) {
    return PackComponent(x) << 16 | PackComponent(y) << 8 | PackComponent(z);
}

void GrFvfRegister() {
    static bool s_done;
    // A repeated call must not add the same static converters to the table again.
    if (s_done)
        return;
    s_done = true;
    Add<0x1, 0x5, false>();
    Add<0x5, 0x1, false>();
    // Here 0x7 loses its group bit 0x2, so the conversion has to transform; 0x343 from 0x337
    // further down keeps that bit and does not.
    Add<0x5, 0x7, true>();
    Add<0x101, 0x105, false>();
    Add<0x105, 0x101, false>();
    // Equal formats appear only with transform, because ConvertFvf handles the untransformed case
    // with a plain copy.
    Add<0x105, 0x105, true>();
    Add<0x101, 0x103, true>();
    Add<0x105, 0x107, true>();
    Add<0x301, 0x305, false>();
    Add<0x305, 0x301, false>();
    Add<0x305, 0x305, true>();
    Add<0x305, 0x307, true>();
    Add<0x701, 0x705, false>();
    Add<0x705, 0x701, false>();
    Add<0x705, 0x705, true>();
    Add<0x705, 0x707, true>();
    Add<0xF01, 0xF05, false>();
    Add<0xF05, 0xF01, false>();
    Add<0xF05, 0xF05, true>();
    Add<0xF05, 0xF07, true>();
    Add<0x5, 0x105, false>();
    Add<0x5, 0x305, false>();
    Add<0x5, 0x705, false>();
    Add<0x5, 0xF05, false>();
    Add<0x5, 0x107, true>();
    Add<0x5, 0x307, true>();
    Add<0x5, 0x707, true>();
    Add<0x5, 0xF07, true>();
    // Adds texture sets the source lacks, which come out as zeros.
    Add<0x705, 0x105, false>();
    Add<0x705, 0x305, false>();
    Add<0x105, 0x305, false>();
    Add<0x705, 0x105, true>();
    Add<0x705, 0x305, true>();
    Add<0x105, 0x305, true>();
    // Replaces normal, tangent and bitangent by the packed frame, taking a vertex from 56 to 32
    // bytes.
    Add<0x141, 0x135, false>();
    Add<0x341, 0x335, false>();
    Add<0x341, 0x337, true>();
    Add<0x343, 0x337, false>();
    Add<0x741, 0x735, false>();
    Add<0x741, 0x737, true>();
    Add<0x743, 0x737, false>();
    Add<0xF41, 0xF37, true>();
    Add<0xF43, 0xF37, false>();
    Add<0xF41, 0xF35, false>();
}

unsigned GrFvfGetConverterCount() {
    return GetRegistry().count;
}

CGrFvfConverter *GrFvfFindConverter(u32 destFvf, u32 sourceFvf, BOOL transform) {
    // Reduced to TRUE or FALSE because the match compares it for equality with the stored value.
    const BOOL t = transform ? TRUE : FALSE;
    return GetRegistry().table.FindMatch(Hash(destFvf, sourceFvf, t), [&](const CGrFvfConverter *c) {
        return c->m_destFvf == destFvf && c->m_sourceFvf == sourceFvf && c->m_transform == t;
    });
}

void GrFvfConvertGeneric(void *dest, u32 destFvf, const void *source, u32 sourceFvf, unsigned count,
                         const GrMatrix *matrices, BOOL transforming) {
    ConvertRun(RuntimeFormats{destFvf, sourceFvf, transforming != FALSE}, (u8 *)dest,
               (const u8 *)source, count, matrices);
}

void ConvertFvf(void *dest, unsigned destStart, u32 destFvf, const void *source, u32 sourceFvf,
                unsigned count, const GrMatrix *matrices, BOOL transform) {
    const unsigned destSize = VertexSize(destFvf);
    // destStart counts vertices: start 10 in a 32-byte format begins at byte 320.
    u8 *out = (u8 *)dest + (size_t)destStart * destSize;
    // No matrices are needed on this path, and group words are copied along unchanged.
    if (!transform && destFvf == sourceFvf) {
        memcpy(out, source, ARRAY_BYTES(count, destSize));
        return;
    }
    // Losing the group word forces the transform even if the caller didn't ask for it.
    transform = transform || ((sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP));
    // A transformed vertex that still named its group could be transformed a second time, so the
    // two are mutually exclusive.
    ASSERT(!transform || !(destFvf & GR_FVF_GROUP));
    ASSERT(!transform || matrices);
    if (CGrFvfConverter *converter = GrFvfFindConverter(destFvf, sourceFvf, transform)) {
        converter->Convert(out, out + (size_t)count * destSize, source, count, matrices);
        return;
    }
    DebugMsg("ConvertFvf(): No fast path for conversion from 0x%x to 0x%x transform %s", sourceFvf,
             destFvf, transform ? "true" : "false");
    GrFvfConvertGeneric(out, destFvf, source, sourceFvf, count, matrices, transform);
}

void GrFvfConvertVertices(void *dest, u32 destFvf, const void *source, u32 sourceFvf, unsigned count,
                          const GrMatrix *matrices) {
    ConvertFvf(dest, 0, destFvf, source, sourceFvf, count, matrices, FALSE);
}

void GrFvfPlaneDistances(float *out, const void *vertices, u32 fvf, unsigned count,
                         const float *planes) {
    const unsigned size = VertexSize(fvf);
    const u8 *v = (const u8 *)vertices;
    for (unsigned i = 0; i < count; i++, v += size) {
        Vec p = Load3(v);
        // Each group has four floats, so group 2 uses planes[8] to planes[11]. The group word is
        // used unmasked, so planes must cover every group the vertices name. The position is taken
        // to be at the start of the vertex.
        const float *plane = (fvf & GR_FVF_GROUP) ? planes + 4 * LoadWord(v + 12) : planes;
        out[i] = p.x * plane[0] + p.y * plane[1] + p.z * plane[2] + plane[3];
    }
}

void GrFvfMakeFormat(BOOL normals, unsigned texSets, unsigned groupCount, u32 *fvf,
                     unsigned *vertexBytes) {
    ASSERT(texSets <= 8);
    // The texture bits are filled from bit 8 upwards: 2 sets give 0x300, 8 give 0xFF00 and none
    // gives 0.
    u32 format = GR_FVF_POSITION | (((1u << texSets) - 1) << 8);
    if (normals)
        format |= GR_FVF_NORMAL;
    // A single group needs no word per vertex, as matrix 0 serves them all.
    if (groupCount > 1)
        format |= GR_FVF_GROUP;
    *fvf = format;
    *vertexBytes = VertexSize(format);
}

void GrFvfTransformTexCoords(void *vertices, unsigned start, u32 fvf, unsigned texCoord,
                             unsigned count, const GrMatrix *m) {
    const u32 destFvf = fvf;
    ASSERT(texCoord < GR_FVF_TEXCOORD_COUNT(destFvf));
    const float(&a)[3][4] = m->m;
    // No flags and no shift in u or v means the coordinates would not change.
    if (m->flags == 0 && a[0][3] == 0 && a[1][3] == 0)
        return;
    const unsigned size = VertexSize(fvf);
    // Clears the wanted set and those above it; the size of what remains is the wanted set's
    // offset. For set 1 of 0x305 that leaves 0x105, or 32 bytes.
    const unsigned offset = VertexSize(fvf & ~(GR_FVF_TEXCOORDS << texCoord) & 0xFFFF);
    u8 *v = (u8 *)vertices + (size_t)start * size + offset;
    for (unsigned i = 0; i < count; i++, v += size) {
        float uv[2];
        memcpy(uv, v, sizeof(uv));
        float u = uv[0], w = uv[1];
        // The flags decide which matrix terms are read at all: none means shift only, scale alone
        // adds the diagonal, anything else the full 2 x 2 part. They must therefore describe the
        // matrix correctly. Its third column is never used, since there are only two coordinates.
        if (m->flags == 0) {
            uv[0] = u + a[0][3];
            uv[1] = w + a[1][3];
        } else if (m->flags == GR_MATRIX_SCALE) {
            uv[0] = u * a[0][0] + a[0][3];
            uv[1] = w * a[1][1] + a[1][3];
        } else {
            uv[0] = u * a[0][0] + w * a[0][1] + a[0][3];
            uv[1] = u * a[1][0] + w * a[1][1] + a[1][3];
        }
        memcpy(v, uv, sizeof(uv));
    }
}
