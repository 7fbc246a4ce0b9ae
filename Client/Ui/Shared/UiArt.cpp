// Shared interface art: highlight, bar and load-screen painters, the quad builder and the panel,
// bullet, toggle and window button procedures.
#include "Client/Ui/Shared/UiArt.h"

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

namespace {

// The path text lives inside the object, so callers keep it in a named local for as long as
// path.text is in use.
struct ArtPath {
    char16_t text[3];
    explicit ArtPath(u32 fileId) { FileMakeArchivePath(fileId, text); }
};

// The band's rows: 128 units down from the frame's top edge, v from 1/256 at the top edge.
constexpr float kBandHeight = 128;
// Each end of the band is 384 units wide and reaches texture u 0.75 at its inner edge; the stretch
// between the ends holds that u.
constexpr float kBandCap = 384;
constexpr float kBandCapU = 0.75f;

// Cut from the art on the class's first frame, freed with its last.
HFrameImageList s_toggleImages;
HFrameImageList s_windowImages;

// Cuts count cells of the given size out of art whose full size is also given. The caller owns the
// list and frees it with FreeImages.
HFrameImageList MakeImages(u32 fileId, Coord2u cell, Coord2u art, u32 count) {
    const ArtPath path(fileId);
    return FrameImageListCreate(0, 7, 18, &cell, &art, path.text, count);
}

// Nulling the handle lets the next class init pass its assertion that no list exists.
void FreeImages(HFrameImageList *list) {
    HandleCloseSafe(*list);
    *list = nullptr;
}

// The band's four columns and their texture u, before they are snapped to pixels.
struct BandColumns {
    float x[4];
    float u[4];
};
// At width 1000 the columns are x {0, 384, 616, 1000}; u climbs to 0.75, stays there, then runs
// back to 0, so the right end mirrors the left. Below 768 the two ends share the width: at 600 the
// columns are {0, 300, 300, 600} and the middle has no width.
BandColumns LoadScreenColumns(float width) {
    float cap = kBandCap, capU = kBandCapU;
    if (width < 2 * kBandCap) {
        cap = width / 2;
        capU = cap / kBandCap;
    }
    return {{0, cap, width - cap, width}, {1.0f / 1024, capU, capU, 0}};
}

// Uses the rectangle, layer and model slot of the paint message itself, so the image takes the
// place of the default background.
void PaintImage(FrameId frameId, HFrameImageList list, u32 index, const FrameMsgPaintBackground *paint) {
    FrameAddImage(frameId, &paint->rect, list, index, paint->layer, static_cast<HGrModel *>(paint->outModel));
}

}  // namespace

// Returns 1 when art was added and 0 when the frame is neither selected nor highlighted. outModel
// may be null; otherwise it is cleared first, so it holds null after a 0.
int UiArtDrawHighlight(FrameId frameId, const Rect2f *rect, u32 layer, bool selected, bool highlighted,
                       HGrModel *outModel) {
    ASSERT(rect && "r");
    if (outModel)
        *outModel = nullptr;
    if (!selected && !highlighted)
        return 0;
    // Selected and highlighted together have their own art; with just one of them set, that one
    // decides.
    const u32 art = selected ? (highlighted ? UI_ART_HIGHLIGHT_BOTH : UI_ART_HIGHLIGHT_SELECTED) : UI_ART_HIGHLIGHT;
    const ArtPath path(art);
    // The border reaches 2 units past the rectangle on every side: {10, 10, 50, 30} becomes {8, 8,
    // 52, 32}.
    const Rect2f grown = {rect->x0 - 2, rect->y0 - 2, rect->x1 + 2, rect->y1 + 2};
    const Coord2u dims = {16, 16};
    FrameAddArtFrameThirds(frameId, &grown, path.text, &dims, 7, 0, layer, outModel);
    return 1;
}

// Spans the frame's width at a fixed height of 64 from y 0; size[1] is not read.
void UiArtPaintBar(FrameId frameId, const float size[2], u32 layer) {
    ASSERT(size);
    const ArtPath path(UI_ART_BAR);
    const Rect2f rect = {0, 0, size[0], 64};
    const Coord2u dims = {256, 64};
    const Coord2f uvPos = {0, 0}, uvSize = {256, 64};
    FrameAddArt(frameId, &rect, path.text, &dims, &uvPos, &uvSize, 7, 18, layer, nullptr);
}

// The texture handle is closed once the material has been made from it, so the caller gets a
// single handle, the material, and must close it.
HGrMaterial UiArtCreateMaterial(u32 fileId) {
    const ArtPath path(fileId);
    HGrTexture texture = GrTextureCreateFromFile(path.text, 0);
    const unsigned texOp = 7;
    const u32 texFlags = 0x192;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 0, 0);
    HandleCloseSafe(texture);
    return material;
}

// Draws three quads side by side from four column positions. The x and u arrays pair up by index,
// so repeating a u across two columns stretches one texture column between them.
void UiArtDrawColumns(FrameId frameId, u32 artFileId, const float x[4], const float u[4], float bottom, float top,
                      float vTop, float vBottom, u32 layer) {
    // Position, then one texture set: the top row first, column by column.
    struct Vertex {
        // The field order must match the position and texture coordinate flags given to
        // GrGeosetCreate below.
        float x, y, z, u, v;
    } vertices[8];
    for (unsigned col = 0; col < 4; ++col) {
        vertices[col] = {x[col], top, 0, u[col], vTop};
        vertices[4 + col] = {x[col], bottom, 0, u[col], vBottom};
    }
    u16 indices[18];
    unsigned n = 0;
    // Vertex col is the top of a column and col + 4 its bottom. Column 0 gives triangles 0, 4, 1
    // and 1, 4, 5; three quads of six indices fill all 18.
    for (u16 col = 0; col < 3; ++col)
        for (const u16 index : {col, u16(col + 4), u16(col + 1), u16(col + 1), u16(col + 4), u16(col + 5)})
            indices[n++] = index;
    HGrGeoset geoset = GrGeosetCreate(8, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 18, indices, 0);
    const ArtPath path(artFileId);
    HGrTexture texture = GrTextureCreateFromFile(path.text, GR_TEXTURE_NO_MIP_LEVELS);
    const unsigned op = 7;
    const u32 texFlags = 0x192;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &texFlags, nullptr, nullptr, 0x3E0, 0);
    HandleCloseSafe(texture);
    // Either part may have failed, which leaves the model null. Both handles are closed before
    // that is tested, so the early return leaks neither.
    HGrModel model = geoset && material ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    if (!model) {
        LogMsg(LOG_TYPE_ERROR, "Art %u not drawn: its model could not be made", artFileId);
        return;
    }
    // The model takes its transform under an identity world matrix, so the coordinates above are
    // used as they are; the pop restores the caller's matrix.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // Drawn with the rest of the interface.
    GrModelSetRenderLayer(model, 6);
    FrameAddModels(frameId, 1, &model, layer);
    // Drops this function's own handle after the frame has been given the model.
    HandleClose(model);
}

// Places the band against the top edge, with y growing upwards: for a frame 700 high it runs from
// 572 to 700.
void UiArtDrawLoadScreen(FrameId frameId, const float size[2], u32 layer) {
    ASSERT(size);
    const BandColumns columns = LoadScreenColumns(size[0]);
    float x[4];
    // Only positions are snapped to whole pixels; the u values stay as computed for the unsnapped
    // columns.
    for (unsigned col = 0; col < 4; ++col)
        x[col] = FrameSnapCeil(columns.x[col]);
    UiArtDrawColumns(frameId, UI_ART_LOAD_SCREEN_BAND, x, columns.u, FrameSnapCeil(size[1] - kBandHeight),
                     FrameSnapCeil(size[1]), 1.0f / 256, 255.0f / 256, layer);
}

// Builds one quad with 1 to 8 texture sets, each with its own origin and size in uv space. The
// caller owns the returned geoset.
HGrGeoset UiArtCreateQuadGeoset(const float size[2], unsigned count, const float uvSizes[][2],
                                const float uvOrigins[][2]) {
    ASSERT(size && uvSizes && uvOrigins);
    ASSERT(count >= 1 && count <= 8 && "count");
    const float w = size[0], h = size[1];
    // Top left, top right, bottom left, bottom right: bit 0 of the index means right and bit 1
    // means bottom. The uv code below relies on this order.
    const float corners[4][2] = {{0, h}, {w, h}, {0, 0}, {w, 0}};
    // Floats per vertex: 3 for the position and 2 per set. Vertices are packed at this stride, so
    // two sets use 4 * 7 = 28 floats of a buffer sized for eight sets; the count assertion guards
    // that bound.
    const unsigned stride = 3 + 2 * count;
    float vertices[4 * (3 + 2 * 8)];
    for (unsigned i = 0; i < 4; ++i) {
        float *v = vertices + i * stride;
        v[0] = corners[i][0];
        v[1] = corners[i][1];
        v[2] = 0;
        for (unsigned set = 0; set < count; ++set) {
            v[3 + 2 * set] = uvOrigins[set][0] + (i & 1 ? uvSizes[set][0] : 0);
            v[4 + 2 * set] = uvOrigins[set][1] + (i & 2 ? uvSizes[set][1] : 0);
        }
    }
    static const u16 kIndices[6] = {0, 1, 2, 1, 3, 2};
    // Sets bit 0 plus one bit per texture set from bit 8 up: 1 set gives 512 - 255 = 0x101, 2 sets
    // give 1024 - 255 = 0x301.
    const u32 fvf = (1u << count) * 256 - 255;
    return GrGeosetCreate(4, fvf, vertices, 6, kIndices, 0);
}

// Paints its art over the whole frame, not just the client area, and then lets default processing
// see the paint message too. Insets and hit tests are answered here alone.
int UiArtPanelProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // Art goes into layer 0, so it is added only when that layer's bit is dirty.
        if (paint->dirtyLayers & 1) {
            const ArtPath path(UI_ART_PANEL);
            const Coord2u dims = {128, 128};
            FrameAddArtFrameThirds(hdr->frameId, &paint->frame, path.text, &dims, 7, 0, 0, nullptr);
        }
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets *>(result) = {8, 10, 16, 14};
        return 0;
    // Reports no hit anywhere on the panel, so it does not claim the mouse itself.
    case FRAME_MSG_HIT_TEST:
        *static_cast<const FrameMsgHitTest *>(msgData)->hit = FRAME_HIT_NONE;
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiArtBulletProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (paint->dirtyLayers & 1) {
            const Rect2f &r = paint->client;
            // The square lies wholly left of the client area and rises 4 units above its top: with
            // x0 20 and y1 100 it is {4, 88, 20, 104}. The frame needs that room on its left.
            const Rect2f square = {r.x0 - 16, r.y1 - 12, r.x0, r.y1 + 4};
            const ArtPath path(UI_ART_BULLET);
            const Coord2u dims = {16, 16};
            const Coord2f uvPos = {0, 0}, uvSize = {16, 16};
            FrameAddArt(hdr->frameId, &square, path.text, &dims, &uvPos, &uvSize, 4, 0, 0, nullptr);
        }
    }
    return FrameDefProc(hdr, msgData, result);
}

// Differs from the bullet in its art and in centring the arrow on the client's height: for y 100
// to 130 the middle is 115 and the arrow covers 107 to 123.
int UiCtlLinkArtClass(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (paint->dirtyLayers & 1) {
            const Rect2f &r = paint->client;
            const float middle = (r.y0 + r.y1) / 2;
            const Rect2f square = {r.x0 - 16, middle - 8, r.x0, middle + 8};
            const ArtPath path(UI_ART_LINK_ARROW);
            const Coord2u dims = {16, 16};
            const Coord2f uvPos = {0, 0}, uvSize = {16, 16};
            FrameAddArt(hdr->frameId, &square, path.text, &dims, &uvPos, &uvSize, 4, 0, 0, nullptr);
        }
    }
    return FrameDefProc(hdr, msgData, result);
}

// All frames of the class share one image list, which lives from class init to class uninit.
// Painting in between picks a cell by state.
int UiArtToggleButtonProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT(!s_toggleImages && "!s_toggleImages");
        // Cells of 32 by 16 in 64 by 32 art make a grid of four, of which three are used.
        s_toggleImages = MakeImages(UI_ART_TOGGLE_BUTTON, {32, 16}, {64, 32}, 3);
        break;
    case FRAME_MSG_CLASS_UNINIT:
        FreeImages(&s_toggleImages);
        break;
    case FRAME_MSG_PAINT_BACKGROUND: {
        const auto *paint = static_cast<const FrameMsgPaintBackground *>(msgData);
        // A paint with flags set is left to default processing; only the plain background is
        // replaced.
        if (paint->flags)
            break;
        // Disabled wins over everything else. Hovered, checked and pushed all share image 1, so a
        // checked button looks the same with or without the mouse over it.
        const u32 image = !FrameIsEnabled(id) ? 2
                          : FrameIsMouseOver(id) || CtlBtnGetCheck(id) || CtlBtnIsPushed(id) ? 1
                                                                                              : 0;
        PaintImage(id, s_toggleImages, image, paint);
        return 0;
    }
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_MOUSE_OVER:
        // The image follows both: repaint.
        FrameInvalidateContent(id);
        break;
    case FRAME_MSG_MEASURE: {
        // Default processing runs first and the size is written afterwards, so the fixed size of
        // one image cell wins.
        const int answer = FrameDefProc(hdr, msgData, result);
        *static_cast<FrameMsgMeasure *>(msgData)->size = {32, 16};
        return answer;
    }
    case FRAME_MSG_GET_INSETS:
        // The image fills the button: no insets.
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Images come in pairs, the normal one at an even index and the pushed one right after it: 0 and 1
// by default, 2 and 3 for restore, 4 and 5 for minimize. Minimize wins if both styles are set.
u32 UiArtWindowButtonImage(u32 styles, bool pushed) {
    const u32 base = styles & UI_ART_STYLE_MINIMIZE ? 5 : styles & UI_ART_STYLE_RESTORE ? 3 : 1;
    return pushed ? base : base - 1;
}

int UiArtWindowButtonProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    // Names CtlBtnProc as the base, which supplies the button behaviour that this procedure does
    // not handle itself.
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlBtnProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        ASSERT(!s_windowImages && "!s_windowImages");
        // Six cells 21 wide take 126 of the art's 128 units, in a single row;
        // UiArtWindowButtonImage yields indices 0 to 5.
        s_windowImages = MakeImages(UI_ART_WINDOW_BUTTONS, {21, 21}, {128, 32}, 6);
        break;
    case FRAME_MSG_CLASS_UNINIT:
        FreeImages(&s_windowImages);
        break;
    case FRAME_MSG_PAINT_BACKGROUND: {
        const auto *paint = static_cast<const FrameMsgPaintBackground *>(msgData);
        if (paint->flags)
            break;
        const u32 styles = FrameTestStyles(id, UI_ART_STYLE_MINIMIZE | UI_ART_STYLE_RESTORE);
        PaintImage(id, s_windowImages, UiArtWindowButtonImage(styles, CtlBtnIsPushed(id)), paint);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Builds a model that covers the whole render target with the material. The material stays the
// caller's, and so does the returned model; null means that the geoset or the model could not be
// made.
HGrModel UiArtBuildTargetQuad(HGrMaterial material) {
    struct QuadVertex {
        float x, y, z, u, v;
    };
    // v runs against y, so the texture's first row lands at the top (y 1 has v 0). The two
    // triangles share the edge between vertices 1 and 2.
    const QuadVertex vertices[4] = {{-1, -1, 0, 0, 1}, {-1, 1, 0, 0, 0}, {1, -1, 0, 1, 1}, {1, 1, 0, 1, 0}};
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
    const u32 color = 0xFFFFFFFF;
    HGrModel model = geoset ? GrModelCreate(1, &geoset, &material, nullptr, &color) : nullptr;
    HandleCloseSafe(geoset);
    if (!model)
        return nullptr;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // The view is taken under an orthographic projection of the same -1 to 1 square as the
    // vertices, with an identity view matrix, so the quad fills the target whatever camera is
    // current. Both matrices are pushed first and popped in reverse order, leaving the caller's
    // untouched.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    const float square[4] = {-1, -1, 1, 1};
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, square, 1);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrModelSetView(model);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    return model;
}
