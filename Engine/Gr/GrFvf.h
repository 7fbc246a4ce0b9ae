// Vertex formats: GR_FVF_* bits say which elements a vertex carries, always stored in the order of
// the bits below (position, group, normal, diffuse, tangent, bitangent, tangent frame, texture
// sets). Conversion between formats can move each vertex into world space through the matrix of
// its transform group; common pairs run through registered fast converters, every other pair
// element by element.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrMatrix.h"

enum : u32 {
    GR_FVF_POSITION      = 0x1,     // x, y, z floats
    GR_FVF_GROUP         = 0x2,     // transform group index, a 32-bit word below 256
    GR_FVF_NORMAL        = 0x4,     // x, y, z floats
    GR_FVF_DIFFUSE       = 0x8,     // 32-bit ARGB
    GR_FVF_TANGENT       = 0x10,    // x, y, z floats
    GR_FVF_BITANGENT     = 0x20,    // x, y, z floats
    GR_FVF_TANGENT_FRAME = 0x40,    // normal, tangent, bitangent packed into three words
    GR_FVF_TEXCOORDS     = 0xFF00,  // set n is 0x100 << n: u, v floats
    GR_FVF_TEXCOORD0     = 0x100,
};

// The highest texture set present + 1 (sets are used from set 0 without gaps).
inline unsigned GR_FVF_TEXCOORD_COUNT(u32 fvf) {
    u32 sets = (fvf & GR_FVF_TEXCOORDS) >> 8;
    unsigned count = 0;
    while (sets) {
        count++;
        sets >>= 1;
    }
    return count;
}

unsigned GrFvfGetVertexSize(u32 fvf);

// A unit vector as a packed word: x byte << 16 | y byte << 8 | z byte.
u32 GrFvfPackVector(float x, float y, float z);

// Writes count vertices of destFvf starting at vertex destStart of dest. A transforming conversion
// (transform, or a source group the destination drops) moves each vertex by matrices[group].
void ConvertFvf(void *dest, unsigned destStart, u32 destFvf, const void *source, u32 sourceFvf,
                unsigned count, const GrMatrix *matrices, BOOL transform);
inline void GrFvfConvert(void *dest, unsigned destStart, u32 destFvf, const void *source,
                         u32 sourceFvf, unsigned count, const GrMatrix *matrices, BOOL transform) {
    ConvertFvf(dest, destStart, destFvf, source, sourceFvf, count, matrices, transform);
}
// Upward callback: destStart 0, no forced transform.
void GrFvfConvertVertices(void *dest, u32 destFvf, const void *source, u32 sourceFvf, unsigned count,
                          const GrMatrix *matrices);
// The element-by-element path alone (tests and benchmarks compare the fast path with it).
void GrFvfConvertGeneric(void *dest, u32 destFvf, const void *source, u32 sourceFvf, unsigned count,
                         const GrMatrix *matrices, BOOL transforming);

// Upward callback: out = x a + y b + z c + d per vertex, planes[group] with a group, else planes[0].
void GrFvfPlaneDistances(float *out, const void *vertices, u32 fvf, unsigned count,
                         const float *planes);
void GrFvfMakeFormat(BOOL normals, unsigned texSets, unsigned groupCount, u32 *fvf,
                     unsigned *vertexBytes);
// Transforms coordinate set texCoord of count vertices from vertex start in place.
void GrFvfTransformTexCoords(void *vertices, unsigned start, u32 fvf, unsigned texCoord,
                             unsigned count, const GrMatrix *m);

// The fast converters. Each fills exactly count vertices up to destTerm.
class CGrFvfConverter {
public:
    virtual void Convert(void *dest, void *destTerm, const void *source, unsigned count,
                         const GrMatrix *matrices) = 0;

    u32 m_destFvf = 0;
    u32 m_sourceFvf = 0;
    BOOL m_transform = FALSE;
    THashLink<CGrFvfConverter> m_hashLink;

protected:
    ~CGrFvfConverter() = default;
};
// Registers the fast converters once; later calls do nothing (GrRegister runs it).
void GrFvfRegister();
unsigned GrFvfGetConverterCount();
CGrFvfConverter *GrFvfFindConverter(u32 destFvf, u32 sourceFvf, BOOL transform);
