// Texture compositing: the blit textures, the shared texture cache with its upscaled stand-ins,
// the tinting blit into a component's regions, and team colours and guild capes.
#include <algorithm>
#include <bit>
#include <numbers>
#include <unordered_map>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Composite/CompositeInt.h"
#include "Client/Const/Const.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBlt.h"

namespace {

// Builds the textures that composite models wear. Source textures come out of a shared cache keyed
// by file id, are tinted on a temporary or a clone, and are copied region by region into a model's
// blit texture. Regions are given in full-size pixels and divided by the scale of the resolution
// index. The cache keeps one reference per entry and hands callers a duplicate, so a caller closes
// what it was given and CompositeCacheEmpty closes the cache's own. Team colours and capes draw on
// the same cache but stack whole layers, where order decides what shows.
constexpr unsigned s_scaleR[COMPOSITE_RESOLUTIONS] = {1, 2};

// The entry owns one reference to its texture. interim is set only for an upscaled companion,
// which CompositeCacheGetTexture replaces once the full file is local.
struct CacheEntry {
    HGrTexture texture;
    BOOL interim;
};
std::unordered_map<u32, CacheEntry> s_cache;

// Keeps the half-size texture of a file apart from its full one: file 0x1234 is cached as 0x1234
// and as 0x80001234. File ids must therefore leave the top bit clear.
constexpr u32 CACHE_HALF_BIT = 0x80000000;
constexpr u32 TEXTURE_FLAGS = GR_TEXTURE_ENABLE_MODIFICATION;

struct ArchivePath {
    char16_t units[4] = {};
    explicit ArchivePath(u32 fileId) { FileMakeArchivePath(fileId, units); }
};

// A texture that stands in for one that could not be made: an empty modifiable 4 x 4.
HGrTexture PlaceholderTexture() {
    // 4 x 4 is exactly one DXT5 block.
    const Coord2u dims{4, 4};
    return GrTextureCreateEmpty(GR_FORMAT_DXT5, &dims, 1, TEXTURE_FLAGS);
}

// The half-resolution companion scaled up to twice its size, its own levels below; NULL when it
// cannot be decoded.
HGrTexture UpscaleCompanion(u32 fileId) {
    // The companion is stored under the next file id, so file 0x1000 has it at 0x1001.
    ArchivePath path(fileId + 1);
    void *srcBits = nullptr;
    u32 format = GR_FORMATS, levels = 0;
    Coord2u dims{};
    if (!GrImageLoadFromFile(path.units, &srcBits, nullptr, &format, &dims, &levels) || !srcBits) {
        // Not yet local is usual while downloading; a local one that does not decode is not.
        if (FileExists(nullptr, fileId + 1, 0))
            LogMsg(LOG_TYPE_ERROR, "Composite: the half-size companion %#x of texture file %#x could not be decoded",
                   fileId + 1, fileId);
        GrImageFree(srcBits);
        return nullptr;
    }
    // A 64 x 32 companion with 6 levels becomes a 128 x 64 image with 7: only the new level 0 is
    // scaled up, and the companion's levels 0..5 become levels 1..6.
    const Coord2u big{dims.x * 2, dims.y * 2};
    void *imgBits = GrImageAlloc(format, &big, levels + 1, nullptr);
    // Both images begin with a table of pointers, one for each level, which is why they are read
    // as void **.
    void **to = (void **)imgBits, **from = (void **)srcBits;
    GrImageScale(to[0], nullptr, format, &big, from[0], nullptr, format, &dims, 1.0f);
    for (u32 level = 0; level < levels; ++level) {
        // Sides halve per level but stop at 1: level 5 of 64 x 16 is 2 x 1, since 16 >> 5 would
        // give 0.
        const Coord2u d{std::max(1u, dims.x >> level), std::max(1u, dims.y >> level)};
        void *dest[1] = {to[level + 1]};
        void *source[1] = {from[level]};
        // The format is the same on both sides, so this only carries the level over to its new
        // place.
        GrImageConvert(dest, nullptr, format, source, nullptr, format, &d, 1, 0);
    }
    HGrTexture texture = GrTextureCreate(imgBits, format, &big, levels + 1, TEXTURE_FLAGS);
    GrImageFree(imgBits);
    GrImageFree(srcBits);
    return texture;
}

}  // namespace

// ---- blit textures and the cache ----------------------------------------------------------------

unsigned Composite::ITextureScale(unsigned resolution) {
    ASSERT(resolution < arrsize(s_scaleR));
    return s_scaleR[resolution];
}

// The caller owns the returned texture. resolution must be the same index later given to the
// blits, because they divide the region coordinates by the same scale.
HGrTexture CompositeCreateBlitTexture(unsigned blitId, unsigned resolution, u32 flags) {
    const unsigned divisor = Composite::ITextureScale(resolution);
    const u32 format = ConstCompositeGetFormat(blitId);
    const CompositeDims *full = ConstCompositeGetDims(blitId);
    ASSERT(format < GR_FORMATS && full->width);
    // A 512 x 256 blit texture is made 256 x 128 at resolution 1, whose divisor is 2.
    const Coord2u dims{full->width / divisor, full->height / divisor};
    return GrTextureCreateEmpty(format, &dims, 0, flags | (resolution ? (u32)GR_TEXTURE_PREFER_DETAIL : 0u));
}

// Returns a new reference that the caller must close. Only bit 0 of flags enters the key, so a
// request that differs in its other bits gets whatever texture was cached first under that key.
HGrTexture CompositeCacheGetTexture(u32 fileId, u32 flags, BOOL *interim) {
    ASSERT(fileId);
    ASSERT(flags <= COMPOSITE_TEX_DROP_LEVEL);
    const u32 key = fileId | (flags & 1 ? CACHE_HALF_BIT : 0);
    const u32 readId = (flags & 3) == COMPOSITE_TEX_HALF ? fileId + 1 : fileId;
    const BOOL local = FileExists(nullptr, fileId, 0);

    auto found = s_cache.find(key);
    if (found != s_cache.end()) {
        if (!(found->second.interim && !(flags & 1) && local)) {
            if (interim)
                *interim = found->second.interim;
            return (HGrTexture)HandleDuplicate((HHandle)found->second.texture);
        }
        HandleClose(found->second.texture);
        s_cache.erase(found);
    }

    HGrTexture texture = nullptr;
    BOOL stand = FALSE;
    // When the companion cannot be decoded either, texture stays null and the ordinary load below
    // is still tried, ending in the placeholder if that fails.
    if (flags == COMPOSITE_TEX_INTERIM && !local) {
        texture = UpscaleCompanion(fileId);
        stand = texture != nullptr;
    }
    if (!texture) {
        ArchivePath path(readId);
        texture = GrTextureCreateFromFile(path.units, TEXTURE_FLAGS);
        if (!texture) {
            LogMsg(LOG_TYPE_ERROR, "Composite: texture file %#x could not be made; a placeholder shows",
                   readId);
            texture = PlaceholderTexture();
        } else if (flags == COMPOSITE_TEX_DROP_LEVEL) {
            // Team colour layers ask for this at the reduced resolution, where their destination
            // is smaller too.
            GrTextureRemoveLevel(texture, FALSE);
        }
    }
    // The first reference stays with the cache and the caller gets a duplicate, so closing one
    // does not end the other.
    s_cache[key] = {texture, stand};
    if (interim)
        *interim = stand;
    return (HGrTexture)HandleDuplicate((HHandle)texture);
}

void CompositeCacheEmpty() {
    // The map holds plain handles that do not close themselves, so each is closed before clear()
    // forgets it.
    for (auto &[key, entry] : s_cache)
        HandleClose(entry.texture);
    s_cache.clear();
}

unsigned CompositeCacheGetCount() {
    return (unsigned)s_cache.size();
}

// ---- colours --------------------------------------------------------------------------------------

CompositeColor CompositeColor::FromParams(float brightness, float contrast, float hue,
                                          float saturation, float value) {
    CompositeColor c;
    c.set = TRUE;
    c.param[0] = brightness;
    c.param[1] = contrast;
    c.param[2] = hue;
    c.param[3] = saturation;
    c.param[4] = value;
    return c;
}

CompositeColor CompositeColor::FromBytes(const u8 entry[5]) {
    // The bytes 128, 64, 0, 64, 128 give 0, 1, 0, 1, 1. A hue byte of 128 is pi, so the byte range
    // covers just under a full turn. The first byte is signed around 128: 0 gives about -0.5.
    return FromParams((entry[0] - 128) / 255.0f, entry[1] / 64.0f,
                      entry[2] * std::numbers::pi_v<float> / 128.0f, entry[3] / 64.0f,
                      entry[4] / 128.0f);
}

void CompositeColor::Apply(HGrTexture texture) const {
    if (set)
        GrTextureAdjustColor(texture, param[0], param[1], param[2], param[3], param[4]);
}

namespace {

// The record's offset serves as brightness, its multiplier as contrast and its lightness as value.
CompositeColor FromItemColor(const ItemColor &c) {
    return CompositeColor::FromParams(c.offset, c.multiplier, c.hue, c.saturation, c.lightness);
}

}  // namespace

// ---- blits into regions ---------------------------------------------------------------------------

BOOL Composite::IRegionBounds(unsigned profession, unsigned sex, unsigned blitId, unsigned component,
                              Rect2u *bounds) {
    int count = 0;
    const BlitRect *rects = ConstCompositeGetBlit(profession, sex, blitId, component, &count);
    *bounds = {0, 0, 0, 0};
    if (count <= 0)
        return FALSE;
    *bounds = {rects[0].left, rects[0].top, rects[0].right, rects[0].bottom};
    // The union grows from the first rectangle, not from the empty one, which would pin the corner
    // to 0,0. Regions 10,20..30,40 and 50,0..60,10 give 10,0..60,40.
    for (int i = 1; i < count; ++i) {
        bounds->x0 = std::min(bounds->x0, rects[i].left);
        bounds->y0 = std::min(bounds->y0, rects[i].top);
        bounds->x1 = std::max(bounds->x1, rects[i].right);
        bounds->y1 = std::max(bounds->y1, rects[i].bottom);
    }
    return TRUE;
}

Coord2u Composite::ITempDims(u32 width, u32 height) {
    const u32 w = std::bit_ceil(std::max(1u, width)), h = std::bit_ceil(std::max(1u, height));
    // A 100 x 30 rectangle gives 128 x 32, while 30 x 100 gives 128 x 128, because the width is
    // raised to the height but not the other way round.
    return {std::max(w, h), h};
}

// The source holds only the component's bounding rectangle, with that rectangle's corner at 0,0.
// Each region is therefore read relative to the bounds and written at its own place in dest.
void Composite::ITextureBlitTo(HGrTexture dest, HGrTexture source, unsigned profession, unsigned sex,
                               unsigned blitId, unsigned component, unsigned resolution,
                               u32 blitFlags, const CompositeColor *color, HGrTexture mask) {
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(blitId < MODEL_NUM_TEX_BLITIDS);
    ASSERT(component < COMPOSITE_COMPONENTS);
    const unsigned d = ITextureScale(resolution);
    int count = 0;
    const BlitRect *rects = ConstCompositeGetBlit(profession, sex, blitId, component, &count);
    if (count <= 0)
        return;
    Rect2u b;
    IRegionBounds(profession, sex, blitId, component, &b);
    // Edges are divided before the corner is subtracted, here and for the regions below, so both
    // round alike. With d = 2, an edge at 66 and bounds from 33 give 33 - 16 = 17, where (66 - 33)
    // / 2 would give 16.
    b = {b.x0 / d, b.y0 / d, b.x1 / d, b.y1 / d};

    HGrTexture temp = nullptr;
    if (color) {
        if (mask) {
            ASSERT(b.x1 > b.x0 && b.y1 > b.y0 && "MathRectIsValid(rect)");
            const Coord2u dims = ITempDims(b.x1 - b.x0, b.y1 - b.y0);
            temp = GrTextureCreateEmpty(GR_FORMAT_DXT5, &dims, 0, TEXTURE_FLAGS);
            const Coord2u origin{0, 0};
            GrTextureBltAll(temp, &origin, source, 0);
            // The temporary takes the mask's alpha: the tint shows where the mask is opaque.
            GrTextureBltAll(temp, &origin, mask, GR_BLT_PRESERVE_DEST_RGB);
        } else {
            // The source may be shared through the cache, so the tint goes on a clone.
            temp = GrTextureClone(source);
        }
        // One tint serves all regions, so it is applied once, before the loop.
        color->Apply(temp);
    }
    for (int i = 0; i < count; ++i) {
        const BlitRect &r = rects[i];
        const Coord2u at{r.left / d, r.top / d};
        // With bounds starting at 128,0 and d = 2, region 160,32..192,64 goes to 80,16 and is read
        // from 16,16..32,32.
        const Rect2u from{r.left / d - b.x0, r.top / d - b.y0, r.right / d - b.x0, r.bottom / d - b.y0};
        if (!temp) {
            GrTextureBlt(dest, &at, source, &from, 0, blitFlags);
        } else if (mask) {
            // The plain source goes down first and settles colour and alpha as blitFlags ask. The
            // tinted copy is then blended over it by the mask's alpha, and preserving dest's alpha
            // keeps the mask itself out of the result. In the other order the source would cover
            // the tint.
            GrTextureBlt(dest, &at, source, &from, 0, blitFlags);
            GrTextureBlt(dest, &at, temp, &from, 0, GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
        } else {
            GrTextureBlt(dest, &at, temp, &from, 0, blitFlags);
        }
    }
    if (temp)
        HandleClose(temp);
}

void Composite::ITextureBlit(HModel model, HGrTexture source, unsigned profession, unsigned sex,
                             unsigned blitId, unsigned component, unsigned resolution, u32 blitFlags,
                             const CompositeColor &color, HGrTexture mask) {
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(blitId < MODEL_NUM_TEX_BLITIDS);
    ASSERT(component < COMPOSITE_COMPONENTS);
    ASSERT(resolution < arrsize(s_scaleR));
    HGrTexture dest = nullptr;
    // The reference obtained here is closed after the blit, as it is in ITextureCopy.
    ModelGetTexture(model, blitId, &dest, nullptr);
    if (!dest) {
        LogMsg(LOG_TYPE_ERROR, "Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed", blitId);
        return;
    }
    // The colour's address is never null, so this path works through a temporary even for a colour
    // that is not set. ITextureCopy passes null and blits straight from the source.
    ITextureBlitTo(dest, source, profession, sex, blitId, component, resolution, blitFlags, &color, mask);
    HandleClose(dest);
}

void Composite::ITextureCopy(HModel model, HGrTexture source, unsigned profession, unsigned sex,
                             unsigned blitId, unsigned component, unsigned resolution, u32 blitFlags) {
    HGrTexture dest = nullptr;
    ModelGetTexture(model, blitId, &dest, nullptr);
    if (!dest)
        return;
    ITextureBlitTo(dest, source, profession, sex, blitId, component, resolution, blitFlags, nullptr,
                   nullptr);
    HandleClose(dest);
}

// ---- team colours and guild capes ---------------------------------------------------------------

namespace {

// Adjustments of the 13 cape patterns.
constexpr float PATTERN_PARAMS[13][5] = {
    {0.15f, 0.6f, 0.0f, 0.0f, 1.0f},  {0.15f, 1.0f, 0.8f, 0.65f, 1.0f}, {0.15f, 1.0f, 0.6f, 0.9f, 0.4f},
    {0.15f, 0.9f, 0.0f, 0.9f, 0.35f}, {0.15f, 1.0f, 3.8f, 0.8f, 0.5f},  {0.15f, 0.8f, 2.2f, 0.6f, 0.7f},
    {0.15f, 0.5f, 5.0f, 1.0f, 0.2f},  {0.15f, 1.0f, 0.5f, 0.8f, 0.7f},  {0.15f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.3f, 0.8f, 0.0f, 0.0f, 1.0f},   {0.15f, 1.0f, 5.8f, 0.7f, 0.6f},  {0.3f, 1.0f, 0.0f, 0.0f, 1.0f},
    {0.9f, 1.0f, 2.8f, 0.9f, 1.0f},
};
// Must match the rows of PATTERN_PARAMS. Patterns count from 1, and 0 means no pattern.
constexpr u32 CAPE_PATTERNS = 13;
constexpr u32 CAPE_COLORS = 256;

// A cape's packed guild colour; one the table does not have (the cape comes from the server) is
// logged and leaves its layer untinted.
CompositeColor CapeColor(u32 packed, const char *layer) {
    if (packed >= CAPE_COLORS) {
        LogMsg(LOG_TYPE_ERROR, "Composite: cape %s colour %u is unknown; the layer is not tinted", layer, packed);
        // The default colour is not set, so Apply leaves the layer as it is.
        return {};
    }
    ItemColor c;
    ConstColorFromPacked(packed, &c);
    return FromItemColor(c);
}

// Blits a clone of source onto dest, adjusted, in the two steps the alpha needs: its colour over
// dest's alpha, then unpacked and blended.
void BlitAdjusted(HGrTexture dest, const Coord2u &at, HGrTexture source, const CompositeColor &color) {
    // Patterns and emblems come from the shared cache, so the adjustment must not touch source.
    HGrTexture clone = GrTextureClone(source);
    // This pass changes only dest's alpha and must run while the clone still has its original
    // pixels; the last pass changes only dest's colour.
    GrTextureBltAll(dest, &at, clone, GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_RGB);
    color.Apply(clone);
    GrTextureUnpack(clone, TRUE);
    GrTextureBltAll(dest, &at, clone, GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
    HandleClose(clone);
}

}  // namespace

// Layers go on from back to front: base, design, pattern, emblem. tabard may be null only with a
// nonzero teamColorId. A team colour replaces the cape's background and design colours, while
// pattern and emblem keep their own.
void CompositeBlitTeamColors(HGrTexture texture, unsigned resolution, const CompositeTabard *tabard,
                             unsigned teamColorId) {
    ASSERT(teamColorId || tabard);
    const unsigned divisor = Composite::ITextureScale(resolution);
    const u32 cacheFlags = resolution ? COMPOSITE_TEX_DROP_LEVEL : COMPOSITE_TEX_FULL;
    const CapeBackground *shape = ConstCapeGetBackground(tabard ? tabard->shape : 0);
    const Coord2u origin{0, 0};

    // The base, coloured by the team or the cape's background.
    HGrTexture base = CompositeCacheGetTexture(shape->file1, cacheFlags, nullptr);
    // The base overwrites the destination, and the tint below is applied to the destination
    // itself. It has to come before the other layers, which it would otherwise recolour, and it
    // leaves the cached base untinted for the design.
    GrTextureBltAll(texture, &origin, base, 0);
    if (teamColorId)
        FromItemColor(*ConstColorGetRecord(teamColorId)).Apply(texture);
    else
        CapeColor(tabard->backgroundColor, "background").Apply(texture);

    if (tabard) {
        // The design: the base's alpha where the design is, in the design colour.
        if (u32 designFile = ConstCapeGetPatternFile(tabard->design)) {
            HGrTexture design = CompositeCacheGetTexture(designFile, cacheFlags, nullptr);
            HGrTexture clone = GrTextureClone(base);
            GrTextureBltAll(clone, &origin, design, GR_BLT_PRESERVE_DEST_RGB);
            if (teamColorId) {
                // The record is copied because it belongs to the constant tables. Lowering the
                // brightness by 0.25 sets the design off from a background in the same team
                // colour: an offset of 0.1 becomes -0.15.
                ItemColor dc = *ConstColorGetRecord(teamColorId);
                dc.offset -= 0.25f;
                FromItemColor(dc).Apply(clone);
            } else {
                CapeColor(tabard->designColor, "design").Apply(clone);
            }
            GrTextureBltAll(texture, &origin, clone, GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
            HandleClose(clone);
            HandleClose(design);
        }
        if (tabard->pattern > CAPE_PATTERNS) {
            LogMsg(LOG_TYPE_ERROR, "Composite: cape pattern %u is unknown; none is drawn", tabard->pattern);
        } else if (tabard->pattern) {
            HGrTexture pattern = CompositeCacheGetTexture(shape->file2, cacheFlags, nullptr);
            const float *p = PATTERN_PARAMS[tabard->pattern - 1];
            BlitAdjusted(texture, origin, pattern, CompositeColor::FromParams(p[0], p[1], p[2], p[3], p[4]));
            HandleClose(pattern);
        }
        if (u32 emblemFile = ConstCapeGetEmblemFile(tabard->emblem)) {
            const CompositeDims *full = ConstCompositeGetDims(COMPOSITE_BLIT_EMBLEM);
            // The division by 6 truncates first: a width of 512 gives 85 * 4 - 64 = 276, or 138 at
            // divisor 2. The arithmetic is unsigned, so the width must be at least 96.
            const Coord2u at{(4 * (full->width / 6) - 64) / divisor, 0};
            HGrTexture emblem = CompositeCacheGetTexture(emblemFile, cacheFlags, nullptr);
            BlitAdjusted(texture, at, emblem, CapeColor(tabard->emblemColor, "emblem"));
            HandleClose(emblem);
        }
    }
    // The base is held until now because the design layer clones it.
    HandleClose(base);
}
