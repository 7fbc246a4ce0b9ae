// Art in frames: the cache of art textures shared by every art quad and border, the primitives
// that build them, flat quads and outlines, and the projection of frames that draw a scene.
#include <string.h>

#include <functional>
#include <unordered_map>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameContentPriv.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTransform.h"

// Textures by file name (case-insensitive), plus the names that could not be made, each logged once.
struct ArtCache {
    // StrHashI values can collide, so the bucket holds a list and each entry keeps its full name
    // for a second, exact lookup.
    struct Entry {
        std::u16string name;
        // This handle belongs to the cache and stays open until FrameArtCacheClear closes it.
        HGrTexture texture;
    };
    std::unordered_map<u32, std::vector<Entry>> entries;  // by StrHashI of the name
    // The list only quiets the log. ArtMaterial does not read it, so a later call with the same
    // name tries the file again.
    std::vector<std::u16string> failed;
};

namespace {

// The cache is made on first use and hangs off the frame context, so FrameArtCacheClear can delete
// it and a later call simply starts an empty one.
ArtCache &Cache() {
    FrameContentState &state = FrameCtx().content;
    if (!state.art)
        state.art = new ArtCache;
    return *state.art;
}

bool SameName(const std::u16string &a, const char16_t *b) {
    return !StrCmpI(a.c_str(), b);
}

std::string Utf8(const char16_t *text) {
    // Three bytes per UTF-16 unit is the worst case, since a surrogate pair takes four bytes for
    // two units. Ten units reserve 31 bytes with the terminator, and the string is then cut to the
    // length really written.
    std::string out(StrLen(text) * 3 + 1, '\0');
    StrToUtf8(out.data(), text, unsigned(out.size()));
    out.resize(strlen(out.c_str()));
    return out;
}

// How the scene dump names an art file: its archive id, or the path itself.
std::string ArtName(const char16_t *name) {
    char text[16];
    // An id of zero is taken to mean that the name is not an archive name. The width of 8 includes
    // the 0x prefix, so id 0x1234 prints as 0x001234.
    if (const u32 fileId = ExtractArchiveFileId(name, nullptr)) {
        StrPrintf(text, arrsize(text), "%#08x", fileId);
        return text;
    }
    return Utf8(name);
}

// Art that cannot be made draws nothing; it is logged once per file.
void LogFailed(const char16_t *name) {
    ArtCache &cache = Cache();
    for (const std::u16string &seen : cache.failed)
        if (SameName(seen, name))
            return;
    cache.failed.emplace_back(name);
    LogMsg(LOG_TYPE_ERROR, "Frame: art not available, not drawn: %s", ArtName(name).c_str());
}

// The material of an art model: a new material over the file's cached texture, or null.
HGrMaterial ArtMaterial(const char16_t *name, u32 texOp, u32 texFlags) {
    ArtCache &cache = Cache();
    // Indexing creates an empty bucket for a new hash, which stays behind if the file cannot be
    // loaded.
    std::vector<ArtCache::Entry> &bucket = cache.entries[StrHashI(name)];
    HGrTexture texture = nullptr;
    for (const ArtCache::Entry &entry : bucket)
        if (SameName(entry.name, name))
            texture = entry.texture;
    if (!texture) {
        texture = GrTextureCreateFromFile(name, 0x30);
        if (!texture)
            return nullptr;
        // Stored only after a miss, so a bucket holds at most one entry per name and the search
        // above needs no early exit.
        bucket.push_back({name, texture});
    }
    const unsigned op = texOp;
    const u32 flags = (texFlags & 0x100000) ? texFlags : texFlags | 0x12;   // bits: a caller may already hold them
    return GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x3E0, texOp >= 13 ? 12 : 0);
}

// The art adders divide by these sizes to turn texels into texture coordinates. A 64 by 32 art
// passes, while 32 by 64 fails the last check.
void CheckArt(const char16_t *artFilename, const Coord2u *artDims) {
    ASSERT(artFilename && "artFilename");
    ASSERT(artDims);
    ASSERT(MathIsPow2(artDims->x) && "MathIsPow2(artDims.x)");
    ASSERT(MathIsPow2(artDims->y) && "MathIsPow2(artDims.y)");
    ASSERT(artDims->x >= artDims->y && "artDims.x >= artDims.y");
}

std::string Texels(float x, float y, float w, float h) {
    char text[96];
    StrPrintf(text, arrsize(text), "texels=%g,%g,%g,%g", x, y, w, h);
    return text;
}

// Builds the art model from its material; false (nothing added) when the art cannot be made.
bool AddArtModel(Frame *frame, u32 layer, const char16_t *name, u32 texOp, u32 texFlags, u8 kind,
                 const Rect2f &rect, const std::string &texels, HGrModel *outModel,
                 const std::function<HGrModel(HGrMaterial)> &build) {
    HGrMaterial material = ArtMaterial(name, texOp, texFlags | 0x180);
    HGrModel model = material ? build(material) : nullptr;
    // The material was needed only while building. It is closed whether or not build succeeded,
    // which relies on the model keeping its own hold on it.
    if (material)
        HandleClose(material);
    // A missing material and a failed build end the same way: one log entry, a null outModel and
    // no record in the layer.
    if (!model) {
        LogFailed(name);
        if (outModel)
            *outModel = nullptr;
        return false;
    }
    FrameContentAddModel(frame, layer, model, kind, &rect, "file=" + ArtName(name) + " " + texels, outModel);
    // Relies on FrameContentAddModel having appended the new record at the end of this layer.
    // Nothing else may be added to the layer between the two lines, or the file id would land on
    // the wrong model.
    FrameLayerModel &added = frame->content.layers[layer].back();
    unsigned stream = 0;
    added.artFileId = ExtractArchiveFileId(name, &stream);
    added.artStream = u8(stream);
    return true;
}

// Nine-slice cuts and texture coordinates of one axis: positions low .. high, corners a (low side)
// and b (high side) in texels of an art size texels wide.
void SliceAxis(float low, float high, float a, float b, float size, float pos[4], float tex[4]) {
    // Texture coordinates run from half a texel to one minus half a texel, so filtering at the
    // outer edge does not reach past the art.
    pos[0] = low;
    pos[3] = high;
    tex[0] = 0.5f / size;
    tex[3] = 1 - 0.5f / size;
    // The corners do not fit, so both shrink in proportion and the middle slice gets zero width.
    // With low 0, high 20, corners of 16 and size 64, the cut is at 10 and the coordinates are
    // 10/64 and 1 - 10/64: the corners are cropped rather than squeezed.
    if (high - low < a + b) {
        const float cut = low + (high - low) * a / (a + b);
        pos[1] = pos[2] = cut;
        tex[1] = (cut - low) / size;
        tex[2] = 1 - (high - cut) / size;
    } else {
        pos[1] = low + a;
        pos[2] = high - b;
        // The inner cuts go through the same mapping that takes 0..1 to the inset range. For size
        // 64 and corners of 16, tex[1] is 16.25/64 and tex[2] is 47.75/64, while the positions on
        // a span of 0..100 are 16 and 84.
        tex[1] = a / size * (1 - 1 / size) + 0.5f / size;
        tex[2] = (1 - b / size) * (1 - 1 / size) + 0.5f / size;
    }
}

}  // namespace

void FrameArtCacheClear() {
    FrameHookTrace("art cache");
    // Asks for the context without requiring one, so the call does nothing when there is no
    // context or no art was ever used.
    FrameContext *context = FrameCtxOrNull();
    if (!context || !context->content.art)
        return;
    for (auto &bucket : context->content.art->entries)
        for (ArtCache::Entry &entry : bucket.second)
            HandleClose(entry.texture);
    // Deleting the cache also forgets the failed names, so art that still cannot be made is logged
    // once more.
    delete context->content.art;
    context->content.art = nullptr;
}

Rect2f FrameContentSnap(const Rect2f &rect) {
    Rect2f out;
    FrameSnapRect(&out, &rect);
    return out;
}

void FrameAddMaterial(FrameId frameId, const Rect2f *rect, HGrMaterial material, const Coord2f *uvSize,
                      const Coord2f *uvPos, u32 layer, HGrModel *outModel) {
    Frame *frame = FrameContentCheck(frameId, layer);
    ASSERT(rect && uvSize && uvPos);
    const Rect2f snapped = FrameContentSnap(*rect);
    const Coord2f uv1 = {uvPos->x + uvSize->x, uvPos->y + uvSize->y};
    // The material stays the caller's: it is not closed here, unlike in the functions below that
    // create their own.
    HGrModel model = FrameBuildQuad(snapped, material, *uvPos, uv1);
    ASSERT(model && "model");
    FrameContentAddModel(frame, layer, model, FRAME_MODEL_QUAD, &snapped, {}, outModel);
}

void FrameAddArt(FrameId frameId, const Rect2f *rect, const char16_t *artFilename, const Coord2u *artDims,
                 const Coord2f *uvPos, const Coord2f *uvSize, u32 texOp, u32 texFlags, u32 layer,
                 HGrModel *outModel) {
    Frame *frame = FrameContentCheck(frameId, layer);
    CheckArt(artFilename, artDims);
    ASSERT(rect && uvPos && uvSize);
    const Rect2f snapped = FrameContentSnap(*rect);
    // A rect that is empty after snapping is not a failure, so it returns before the file is
    // touched and nothing is logged. The negated comparisons also catch NaN.
    if (!(snapped.x1 > snapped.x0) || !(snapped.y1 > snapped.y0)) {
        if (outModel)
            *outModel = nullptr;
        return;
    }
    // Half a texel inside the window on every side.
    const float w = float(artDims->x), h = float(artDims->y);
    // The inset keeps filtering from blending in texels next to the window, which matters when
    // several pictures share one art file. For a 32 texel window at 0 in a 64 wide art, u runs
    // from 0.5/64 to 31.5/64.
    const Coord2f uv0 = {uvPos->x / w + 0.5f / w, uvPos->y / h + 0.5f / h};
    const Coord2f uv1 = {(uvPos->x + uvSize->x) / w - 0.5f / w, (uvPos->y + uvSize->y) / h - 0.5f / h};
    AddArtModel(frame, layer, artFilename, texOp, texFlags, FRAME_MODEL_ART, snapped,
                Texels(uvPos->x, uvPos->y, uvSize->x, uvSize->y), outModel,
                [&](HGrMaterial material) { return FrameBuildQuad(snapped, material, uv0, uv1); });
}

void FrameAddArtFrame(FrameId frameId, const Rect2f *rect, const Rect2f *cornerDims, const char16_t *artFilename,
                      const Coord2u *artDims, u32 texOp, u32 texFlags, u32 layer, HGrModel *outModel) {
    Frame *frame = FrameContentCheck(frameId, layer);
    CheckArt(artFilename, artDims);
    ASSERT(rect && cornerDims);
    const Rect2f snapped = FrameContentSnap(*rect);
    const float w = float(artDims->x), h = float(artDims->y);
    float xs[4], us[4], ys[4], vs[4];
    SliceAxis(snapped.x0, snapped.x1, cornerDims->x0, cornerDims->x1, w, xs, us);
    // v runs down from the top edge: the top corner is the low side in texture space.
    SliceAxis(-snapped.y1, -snapped.y0, cornerDims->y1, cornerDims->y0, h, ys, vs);
    FrameVertex vertices[16];
    for (unsigned row = 0; row < 4; ++row)
        for (unsigned col = 0; col < 4; ++col)
            vertices[row * 4 + col] = {xs[col], -ys[3 - row], 0, us[col], vs[3 - row]};
    // Nine cells of two triangles take 54 indices. In a cell, a and b are the lower corners and c
    // and d the upper ones, because row 0 of the vertices is the bottom edge.
    u16 indices[54];
    unsigned n = 0;
    for (u16 row = 0; row < 3; ++row)
        for (u16 col = 0; col < 3; ++col) {
            const u16 a = u16(row * 4 + col), b = u16(a + 1), c = u16(a + 4), d = u16(a + 5);
            for (const u16 index : {a, c, b, b, c, d})
                indices[n++] = index;
        }
    char corners[96];
    StrPrintf(corners, arrsize(corners), " corners=%g,%g,%g,%g", cornerDims->x0, cornerDims->y0, cornerDims->x1,
              cornerDims->y1);
    AddArtModel(frame, layer, artFilename, texOp, texFlags, FRAME_MODEL_NINE, snapped,
                Texels(0, 0, w, h) + corners, outModel,
                [&](HGrMaterial material) { return FrameBuildModel(vertices, 16, indices, 54, material); });
}

void FrameAddArtFrameThirds(FrameId frameId, const Rect2f *rect, const char16_t *artFilename,
                            const Coord2u *artDims, u32 texOp, u32 texFlags, u32 layer, HGrModel *outModel) {
    ASSERT(artDims);
    // The division is on integers: a 64 texel side gives corners of 21 and leaves 22 for the
    // middle. artDims is read here before FrameAddArtFrame can check it, hence the assert above.
    const Rect2f corners = {float(artDims->x / 3), float(artDims->y / 3), float(artDims->x / 3),
                            float(artDims->y / 3)};
    FrameAddArtFrame(frameId, rect, &corners, artFilename, artDims, texOp, texFlags, layer, outModel);
}

void FrameAddRectOutline(const FrameRectOutline *outline) {
    ASSERT(outline && "frame");
    Frame *frame = FrameContentCheck(outline->frameId, outline->layer);
    const Rect2f r = FrameContentSnap(outline->rect);
    u32 texels[32 * 32];
    // Bit i of the pattern decides texel i of the first row, and the other rows are copies.
    // Pattern 0x0000FFFF gives 16 coloured texels followed by 16 of value zero.
    for (unsigned i = 0; i < 32; ++i)
        texels[i] = (outline->pattern >> i & 1) ? outline->color : 0;
    for (unsigned row = 1; row < 32; ++row)
        memcpy(texels + row * 32, texels, 32 * sizeof(u32));
    const Coord2u dims = {32, 32};
    void *levels[1] = {texels};
    HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_ARGB8888, &dims, 1, 0x30);
    const unsigned op = 7;
    const u32 flags = 0x400312;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x3E0, 0);
    HandleClose(texture);
    // Along an edge u advances by one per 32 units, so the pattern keeps its scale whatever the
    // size of the rect: an edge 64 long spans two texture widths.
    const float w = (r.x1 - r.x0) / 32, h = (r.y1 - r.y0) / 32;
    const FrameVertex vertices[8] = {
        {r.x0, r.y0, 0, 0, 0}, {r.x1, r.y0, 0, w, 0},  // bottom
        {r.x0, r.y1, 0, 0, 0}, {r.x1, r.y1, 0, w, 0},  // top
        {r.x0, r.y0, 0, 0, 0}, {r.x0, r.y1, 0, h, 0},  // left
        {r.x1, r.y0, 0, 0, 0}, {r.x1, r.y1, 0, h, 0},  // right
    };
    // Four triangles, one per edge, each naming its second vertex twice so that it collapses to a
    // line between two corners. The edges do not share vertices because each one starts its own u
    // at 0.
    static const u16 kIndices[12] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7};
    HGrModel model = FrameBuildModel(vertices, 8, kIndices, 12, material);
    HandleClose(material);
    ASSERT(model && "model");
    char detail[64];
    StrPrintf(detail, arrsize(detail), "color=%#010x pattern=%#010x", outline->color, outline->pattern);
    FrameContentAddModel(frame, outline->layer, model, FRAME_MODEL_OUTLINE, &r, detail, outline->outModel);
}

// The base class's background: a flat quad in the layer's colour.
void FrameAddBackground(FrameId frameId, const Rect2f *rect, u32 color, u32 layer, HGrModel *outModel) {
    Frame *frame = FrameContentCheck(frameId, layer);
    const Rect2f snapped = FrameContentSnap(*rect);
    HGrMaterial material = GrBuildSolidColorMaterialEx(&color, 0x3E0, 0);
    HGrModel model = FrameBuildQuad(snapped, material, {0, 0}, {1, 1});
    HandleClose(material);
    ASSERT(model && "model");
    char detail[32];
    StrPrintf(detail, arrsize(detail), "color=%#010x", color);
    FrameContentAddModel(frame, layer, model, FRAME_MODEL_QUAD, &snapped, detail, outModel);
}

void FrameSetProjection(FrameId frameId, float fov, float zFar, u32 type) {
    ASSERT(frameId && "frameId");
    ASSERT(fov > 0.0f && "fov > 0.0f");
    ASSERT(zFar > 0.0f && "zFar > 0.0f");
    Frame *frame = FrameIdGetObject(frameId);
    ASSERT(frame);
    // Set before the size test, so a frame whose clip rect is empty is left with the identity
    // projection and the division by height below is not reached.
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    const Rect2f clip = FrameContentClipRect(frame);
    const float width = clip.x1 - clip.x0, height = clip.y1 - clip.y0;
    if (!(width > 0) || !(height > 0))
        return;
    const auto perspective = EGrPerspectiveType(type);
    // Type 0 uses fov as given. For other types fov is a diagonal angle at 4:3 and is converted to
    // the requested type first, while the real aspect ratio of the clip rect goes into the
    // projection itself.
    if (type != 0)
        fov = GrTransformConvertFov(fov, 4.0f / 3.0f, GR_PERSPECTIVE_DIAGONAL, perspective);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, zFar, width / height, perspective);
}
