/*
 * Loads a map's cube map samples and answers which texture applies at a point. CubeMapLoad walks
 * the data through ReadSamples, which has SampleTexture decode each sample; a texture failure
 * costs at most that sample, while a broken layout discards the whole element. The element owns
 * the texture handles of its samples and a grey default made on first need, and CubeMapDestroy
 * closes them.
 */
#include "Engine/Map/CubeMap/CubeMap.h"

#include <bit>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Map/Services/MsChunk.h"

namespace {

// Four bytes of data size, twelve of position and four of flags.
constexpr unsigned SAMPLE_HEADER_BYTES = 20;

struct CubeMapSample {
    Coord3f position;
    HGrTextureCube texture;
    u32 flags;
};

}  // namespace

struct CubeMapElement {
    std::vector<CubeMapSample> samples;
    HGrTextureCube defaultTexture = nullptr;
};

static HGrTextureCube SolidCube(u32 argb) {
    return GrBuildSolidColorCubeTexture(&argb, 0);
}

// The six faces of a sample; image data that does not decode gives white, logged. Faces no cube
// texture takes, and levels missing in a format without a mip reduction, refuse the sample: NULL,
// logged.
static HGrTextureCube SampleTexture(u32 bytes, const u8 *data) {
    void *bits = nullptr;
    u32 format, levels;
    Coord2u dims;
    if (GrImageLoadDds(bytes, data, &bits, &format, &dims, &levels)) {
        if (!GrTextureCubeCheckDims(&dims)) {
            GrImageFree(bits);
            LogMsg(LOG_TYPE_ERROR, "Cube map sample refused: faces of %u x %u.", dims.x, dims.y);
            return nullptr;
        }
        // The texture takes the whole chain, and makes the levels a file lacks by halving.
        if (levels < ImgCalcLevelCount(&dims) && !ImgMipCanRegenerate(format)) {
            GrImageFree(bits);
            LogMsg(LOG_TYPE_ERROR,
                   "Cube map sample refused: %u of %u levels in format %u, which has no mip reduction.",
                   levels, ImgCalcLevelCount(&dims), format);
            return nullptr;
        }
        // From here the texture owns bits, so unlike in the refusals above nothing frees them.
        return GrTextureCubeCreate(bits, format, &dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
    }
    // bits starts as NULL, so this frees only what the failed load set.
    if (bits)
        GrImageFree(bits);
    LogMsg(LOG_TYPE_ERROR, "Failed to load cubeMap sample cube texture data.");
    return SolidCube(0xFFFFFFFF);
}

// FALSE may leave samples already added; CubeMapLoad then destroys the element, which closes their
// textures.
static BOOL ReadSamples(CubeMapElement *cubeMap, const u8 *cursor, const u8 *end) {
    if (end - cursor < 8 || LoadU32Le(cursor) != CUBEMAP_MAGIC ||
        LoadU32Le(cursor + 4) != CUBEMAP_VERSION)
        return FALSE;
    cursor += 8;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, 0, nullptr) || end - cursor < 2)
        return FALSE;
    unsigned n = LoadU16Le(cursor);
    cursor += 2;
    // Reserve no more than the bytes left could hold.
    if ((u64)n * SAMPLE_HEADER_BYTES > (u64)(end - cursor))
        return FALSE;
    cubeMap->samples.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        if ((u64)(end - cursor) < SAMPLE_HEADER_BYTES)
            return FALSE;
        u32 dataBytes = LoadU32Le(cursor);
        // The header test above keeps this subtraction from wrapping below 0. With 100 bytes left,
        // dataBytes may be 80 at most.
        if ((u64)dataBytes > (u64)(end - cursor) - SAMPLE_HEADER_BYTES)
            return FALSE;
        CubeMapSample sample;
        sample.position = {LoadF32Le(cursor + 4), LoadF32Le(cursor + 8), LoadF32Le(cursor + 12)};
        sample.flags = LoadU32Le(cursor + 16);
        cursor += SAMPLE_HEADER_BYTES;
        sample.texture = SampleTexture(dataBytes, cursor);
        // Moves on even if the sample was refused, so the next header is found; the list may thus
        // end up shorter than n.
        cursor += dataBytes;
        if (sample.texture)
            cubeMap->samples.push_back(sample);
    }
    // A missing end tag fails the load even though all samples were read.
    return MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, MS_CHUNK_TAG_END, nullptr);
}

CubeMapElement *CubeMapCreate() {
    return new CubeMapElement();
}

CubeMapElement *CubeMapLoad(u32 bytes, const void *data, const char16_t *) {
    CubeMapElement *cubeMap = CubeMapCreate();
    const u8 *cursor = (const u8 *)data;
    if (!data || !ReadSamples(cubeMap, cursor, cursor + bytes)) {
        CubeMapDestroy(cubeMap);
        return nullptr;
    }
    return cubeMap;
}

void CubeMapDestroy(CubeMapElement *cubeMap) {
    ASSERT(cubeMap);
    for (const CubeMapSample &sample : cubeMap->samples)
        if (sample.texture)
            HandleClose(sample.texture);
    if (cubeMap->defaultTexture)
        HandleClose(cubeMap->defaultTexture);
    delete cubeMap;
}

// Compares squared distances, which order the same as real ones: offsets 3, 4 and 0 give 25. On a
// tie the earlier sample stays, as only a smaller d replaces it. The handle returned is the
// element's own, not a duplicate.
HGrTextureCube CubeMapGetNearest(CubeMapElement *cubeMap, const Coord3f *point) {
    ASSERT(cubeMap);
    const CubeMapSample *best = nullptr;
    float bestDistance = 0;
    for (const CubeMapSample &sample : cubeMap->samples) {
        float dx = sample.position.x - point->x;
        float dy = sample.position.y - point->y;
        float dz = sample.position.z - point->z;
        float d = dx * dx + dy * dy + dz * dz;
        if (!best || d < bestDistance) {
            best = &sample;
            bestDistance = d;
        }
    }
    if (best)
        return best->texture;
    // Made once and kept, so later calls for an element without samples return the same handle.
    if (!cubeMap->defaultTexture)
        cubeMap->defaultTexture = SolidCube(0xFF808080);
    return cubeMap->defaultTexture;
}

// Looks only at the first sample kept, which need not be the first in the data. The result is a
// duplicate handle, separate from the one CubeMapDestroy closes.
HGrTextureCube CubeMapGetFirst(CubeMapElement *cubeMap, u32 kind) {
    if (kind != 1 || !cubeMap || cubeMap->samples.empty() ||
        !(cubeMap->samples[0].flags & CUBEMAP_SAMPLE_FIRST))
        return nullptr;
    return HandleDuplicate(cubeMap->samples[0].texture);
}

unsigned CubeMapGetSampleCount(const CubeMapElement *cubeMap) {
    return cubeMap ? (unsigned)cubeMap->samples.size() : 0;
}
