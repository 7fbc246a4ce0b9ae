// Cursors: which art the mouse cursor shows (a hovered frame's own, else a standard cursor) and
// how: the device's hardware cursor when it has one, else a quad drawn after every frame. The
// module lives from the first frame to the last.
#include <string.h>

#include <string>
#include <unordered_map>

#include "Base/Rtl/Str.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Frame/FrameContentPriv.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTransform.h"

namespace {

// The built-in arrow, 32 x 32 ARGB pixels from the top row down (Tools/DefaultCursor.py).
const u32 kDefaultCursor[32 * 32] = {
#include "Engine/Frame/FrameCursorDefault.inc"
};

constexpr u32 kCursorTexFlags = 68;   // a 32 x 32 cursor, modifiable
constexpr u32 kCapsHardwareCursor = 0x40;
constexpr float kCursorPixels = 32;

}  // namespace

// A record owns both handles. Release nulls them, so that the destructor closes nothing twice
// after an explicit Release.
struct FrameCursorArt {
    u32 hotspot[2] = {0, 0};
    HGrMaterial material = nullptr;
    HGrTexture texture = nullptr;
    // Non-zero while the device has yet to receive this art; FrameCursorUpdate clears it after
    // handing the art over.
    u32 dirty = 0;

    ~FrameCursorArt() { Release(); }
    void Release() {
        if (material)
            HandleClose(material);
        if (texture)
            HandleClose(texture);
        material = nullptr;
        texture = nullptr;
    }
};

struct FrameCursorState {
    FrameCursorArt sysArt[FRAME_CURSORS];
    unsigned cursorCount = 0;
    // Points into sysArt or at a frame's own record and owns neither. Null outside Start and End,
    // which the functions below take as "module not running".
    FrameCursorArt *activeArt = nullptr;
    Frame *owner = nullptr;           // the frame whose art is shown, or none
    // Index into sysArt of the cursor shown while no frame is hovered.
    u32 standard = 0;
    int showCounter = 0;              // shown while >= 0
    // Also the mode switch: non-null means the cursor is drawn as a quad, null means the device
    // shows it.
    HGrModel swCursorModel = nullptr;
    Coord2f position = {0, 0};        // fractions of the window
    // Art files by name ignoring ASCII case; kept until the module ends.
    std::unordered_map<std::u16string, HGrTexture> artCache;
};

namespace {

FrameCursorState &S() {
    return FrameModuleState(&FrameContext::cursor);
}

HGrDevice Device() {
    return EventGetGrDevice();
}

// The record receives the source's pixels: a clone the first time, a blit afterwards.
void CopyArt(FrameCursorArt *art, HGrTexture source, const u32 *hotspot) {
    // The record never keeps the source handle itself, since Release would then close a texture
    // that the cache or another record still holds. The blit keeps the record's own handle, the
    // one an existing material was created with.
    if (!art->texture) {
        art->texture = GrTextureClone(source);
    } else {
        const Coord2u origin = {0, 0};
        GrTextureBltAll(art->texture, &origin, source, 0);
    }
    art->hotspot[0] = hotspot ? hotspot[0] : 0;
    art->hotspot[1] = hotspot ? hotspot[1] : 0;
    art->dirty = 1;
}

// Made on first use and kept with the record. The texture must be set by then, so CopyArt comes
// first.
HGrMaterial ArtMaterial(FrameCursorArt *art) {
    if (!art->material) {
        const unsigned op = 0;
        const u32 flags = 0x12;
        art->material = GrMaterialCreate(1, &art->texture, &op, &flags, nullptr, nullptr, 0x3E0, 0);
    }
    return art->material;
}

void PlaceSoftware() {
    FrameCursorState &s = S();
    ASSERT(s.swCursorModel && "s_swCursorModel");
    Coord2f screen;
    FrameGetScreenSize(&screen);
    // The position is a fraction and the model wants screen units: 0.25 on a screen 1600 wide
    // gives 400.
    const Coord3f pos = {s.position.x * screen.x, s.position.y * screen.y, 0};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, &pos);
    // The model takes its place from the world transform on the stack, so the push and pop around
    // this leave the caller's transform as it was.
    GrModelSetTransform(s.swCursorModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// The quad of 32 UI pixels with the active art, its hotspot at the model's origin.
void BuildSoftware() {
    FrameCursorState &s = S();
    ASSERT(s.activeArt && "s_activeArt");
    if (s.swCursorModel)
        HandleClose(s.swCursorModel);
    // The pixel size and the hotspot are baked into the quad, so a change of either needs a
    // rebuild, not just a new placement.
    const float size = kCursorPixels * FrameGetPixelSize();
    Coord2f offset;
    FrameCursorQuadOffset(s.activeArt->hotspot, size, &offset);
    s.swCursorModel = FrameBuildQuad({offset.x, offset.y, offset.x + size, offset.y + size},
                                     ArtMaterial(s.activeArt), {0, 0}, {1, 1});
    FrameContentSetScreenView(s.swCursorModel);
    PlaceSoftware();
}

// Makes a record the visible one, by rebuilding the quad in software mode or by marking it for the
// device otherwise. The same record again is a no-op, so a caller that changed the pixels in place
// nulls activeArt first.
void SetActive(FrameCursorArt *art) {
    FrameCursorState &s = S();
    if (s.activeArt == art)
        return;
    s.activeArt = art;
    if (s.swCursorModel)
        BuildSoftware();
    else
        art->dirty = 1;
}

HGrTexture DefaultImage() {
    const Coord2u dims = {32, 32};
    void *argb[1] = {const_cast<u32 *>(kDefaultCursor)};
    void *bits = GrImageAlloc(GR_FORMAT_DXT5, &dims, 1, nullptr);
    GrImageConvert(bits, nullptr, GR_FORMAT_DXT5, argb, nullptr, GR_FORMAT_ARGB8888, &dims, 1, 0);
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_DXT5, &dims, 1, kCursorTexFlags);
    GrImageFree(bits);
    return texture;
}

void Start() {
    FrameCursorState &s = S();
    HGrTexture image = DefaultImage();
    // Each standard slot starts with its own clone of the arrow, so none is without a texture when
    // FrameCursorUpdate asserts one. The source handle can be closed right after.
    for (FrameCursorArt &art : s.sysArt)
        CopyArt(&art, image, nullptr);
    HandleClose(image);
    // The caps stay 0 without a device, which selects the software cursor below.
    u32 caps = 0, memory = 0;
    HGrDevice device = Device();
    if (device)
        GrDeviceQueryCaps(GrDeviceGetInterface(device), 0, 0, nullptr, &caps, &memory);
    // The standard cursor may have been chosen before the first frame existed;
    // FrameCursorSetStandard then only stored the index. BuildSoftware needs activeArt, so it is
    // set first.
    s.activeArt = &s.sysArt[s.standard];
    s.owner = nullptr;
    if (!(caps & kCapsHardwareCursor))
        BuildSoftware();
}

void End() {
    FrameCursorState &s = S();
    if (s.swCursorModel)
        HandleClose(s.swCursorModel);
    s.swCursorModel = nullptr;
    for (FrameCursorArt &art : s.sysArt)
        art.Release();
    for (auto &[name, texture] : s.artCache)
        if (texture)
            HandleClose(texture);
    s.artCache.clear();
    s.activeArt = nullptr;
    s.owner = nullptr;
}

// The texture of an art file, from the cache; null when the file gives none.
HGrTexture ArtTexture(const char16_t *filename) {
    // The key folds A to Z only, so "Arrow.dds" and "arrow.dds" share one texture. The file itself
    // is opened under the name as given.
    std::u16string key(filename);
    for (char16_t &c : key)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    auto &cache = S().artCache;
    if (auto found = cache.find(key); found != cache.end())
        return found->second;
    HGrTexture texture = GrTextureCreateFromFile(filename, kCursorTexFlags);
    // A failure is not cached, so the next request tries the file again.
    if (texture)
        cache.emplace(std::move(key), texture);
    return texture;
}

Frame *CursorFrame(FrameId frameId) {
    ASSERT(frameId && "frameId");
    return FrameIdGetObject(frameId);
}

// The frame's own record receives the texture; a new record of the owner shows at once.
void SetOwnArt(Frame *frame, HGrTexture texture, const u32 *hotspot) {
    FrameCursorState &s = S();
    const bool fresh = !frame->cursor.art;
    if (fresh)
        frame->cursor.art = new FrameCursorArt;
    CopyArt(frame->cursor.art, texture, hotspot);
    // The owner's first record replaces the standard cursor at once. An existing record is shown
    // again only if it is the visible one. Nulling activeArt gets past the early return in
    // SetActive, as the pointer is the same but the pixels or hotspot are not.
    if (s.owner == frame && (fresh || s.activeArt == frame->cursor.art)) {
        s.activeArt = nullptr;
        SetActive(frame->cursor.art);
    }
}

// The art file's texture into the frame's record; false (and a log line) when the file gives none.
bool SetOwnArtFile(Frame *frame, const char16_t *filename, const u32 *hotspot) {
    ASSERT(filename && "filename");
    HGrTexture texture = ArtTexture(filename);
    if (!texture) {
        LogMsg(LOG_TYPE_ERROR, "Cursor art gives no texture, the frame keeps its cursor: %S", filename);
        return false;
    }
    SetOwnArt(frame, texture, hotspot);
    return true;
}

}  // namespace

// Gives the quad's lower left corner relative to the hotspot, with y running up. For size 32,
// hotspot {0, 0} gives (-0.5, -31.5), so the quad reaches 0.5 above the point; hotspot {16, 16}
// gives (-16.5, -15.5).
void FrameCursorQuadOffset(const u32 hotspot[2], float size, Coord2f *out) {
    // The hotspot counts pixels down from the art's top; half a texel centres it on the point.
    out->x = -(float(hotspot[0]) / kCursorPixels + 1.0f / 64) * size;
    out->y = -(1 - float(hotspot[1]) / kCursorPixels - 1.0f / 64) * size;
}

void FrameCursorStateFree(FrameCursorState *state) {
    delete state;
}

// ---- the frame record -----------------------------------------------------------------------------

void FrameCursorConstruct(Frame *frame) {
    FrameHookTrace("cursor");
    frame->cursor.art = nullptr;
    if (FrameModuleState(*frame->ctx, &FrameContext::cursor).cursorCount++ == 0)
        Start();
}

void FrameCursorDestroy(Frame *frame) {
    FrameHookTrace("cursor end");
    FrameCursorState &s = FrameModuleState(*frame->ctx, &FrameContext::cursor);
    ASSERT(s.cursorCount && "s_cursorCount");
    if (FrameCursorArt *art = frame->cursor.art) {
        // The cursor moves off this record before the delete; otherwise activeArt would point at
        // freed memory.
        if (s.activeArt == art)
            SetActive(&s.sysArt[s.standard]);
        delete art;
        frame->cursor.art = nullptr;
    }
    if (s.owner == frame)
        s.owner = nullptr;
    if (--s.cursorCount == 0)
        End();
}

// ---- the api -----------------------------------------------------------------------------------------

void FrameSetSystemCursor(u32 cursor, const char16_t *filename, const Coord2u *hotspot) {
    ASSERT(cursor < FRAME_CURSORS && "cursor < FRAME_CURSORS");
    ASSERT(filename && "filename");
    FrameCursorState &s = S();
    // The texture is fetched before the slot is touched, so a failed load leaves the old art
    // whole.
    HGrTexture texture = ArtTexture(filename);
    if (!texture) {
        LogMsg(LOG_TYPE_ERROR, "Cursor art gives no texture, the standard cursor stays: %S", filename);
        return;
    }
    const u32 spot[2] = {hotspot ? hotspot->x : 0, hotspot ? hotspot->y : 0};
    CopyArt(&s.sysArt[cursor], texture, spot);
    // CopyArt has marked the slot dirty, which is enough for the device cursor. The quad has the
    // old hotspot baked in and must be rebuilt.
    if (s.swCursorModel && s.activeArt == &s.sysArt[cursor])
        BuildSoftware();
}

// The frame gets a copy of the standard art as it is now; a later FrameSetSystemCursor on the same
// slot does not reach it.
void FrameSetCursor(FrameId frameId, u32 cursor) {
    ASSERT(cursor < FRAME_CURSORS && "cursor < arrsize(s_sysArt)");
    FrameCursorArt &art = S().sysArt[cursor];
    SetOwnArt(CursorFrame(frameId), art.texture, art.hotspot);
}

void FrameSetCursorTexture(FrameId frameId, HGrTexture texture) {
    ASSERT(texture && "texture");
    SetOwnArt(CursorFrame(frameId), texture, nullptr);
}

void FrameSetCursorArt(FrameId frameId, const char16_t *filename) {
    SetOwnArtFile(CursorFrame(frameId), filename, nullptr);
}

void FrameSetCursorArtHotspot(FrameId frameId, const char16_t *filename, const Coord2u *hotspot) {
    Frame *frame = CursorFrame(frameId);
    const u32 spot[2] = {hotspot ? hotspot->x : 0, hotspot ? hotspot->y : 0};
    if (!SetOwnArtFile(frame, filename, spot))
        return;
    FrameCursorState &s = S();
    // Unlike the other setters, this one makes the frame the owner and shows its art immediately,
    // hovered or not. It gets here only if the file gave a texture.
    s.owner = frame;
    s.activeArt = nullptr;
    SetActive(frame->cursor.art);
}

void FrameClearCursor(FrameId frameId) {
    Frame *frame = CursorFrame(frameId);
    FrameCursorState &s = S();
    FrameCursorArt *art = frame->cursor.art;
    if (!art)
        return;
    // Falls back to slot 0, which is also what a hovered frame without art shows, and does so
    // before the record is deleted. The owner stays, so new art for this frame shows at once.
    if (s.activeArt == art || s.owner == frame)
        SetActive(&s.sysArt[0]);
    delete art;
    frame->cursor.art = nullptr;
}

// Calls nest: two hides take the counter from 0 to -2, one show leaves it hidden at -1, and the
// second show brings it back at 0.
void FrameShowCursor(bool show) {
    FrameCursorState &s = S();
    const bool wasShown = s.showCounter >= 0;
    s.showCounter += show ? 1 : -1;
    const bool shown = s.showCounter >= 0;
    // The software cursor needs no action, because FrameCursorDraw tests the counter on each draw.
    // The device is told only when visibility really flips.
    if (s.swCursorModel || wasShown == shown || !s.activeArt)
        return;
    if (shown) {
        // Hiding gave the device a null cursor, so the art must be sent again; FrameCursorUpdate
        // does that.
        s.activeArt->dirty = 1;
    } else {
        const int none[2] = {0, 0};
        GrDeviceSetCursor(Device(), nullptr, none);
    }
}

bool FrameIsCursorShown() {
    return S().showCounter >= 0;
}

// ---- inside the framework ---------------------------------------------------------------------------

void FrameCursorSetStandard(u32 cursor) {
    ASSERT(cursor < FRAME_CURSORS && "cursor < arrsize(s_sysArt)");
    FrameCursorState &s = S();
    s.standard = cursor;
    // While a frame owns the cursor the new index is only stored, and it takes effect when the
    // hover ends.
    if (!s.owner && s.activeArt)
        SetActive(&s.sysArt[cursor]);
}

void FrameCursorHoverChanged(Frame *hovered) {
    FrameCursorState &s = S();
    if (!s.activeArt)
        return;
    if (hovered)
        SetActive(hovered->cursor.art ? hovered->cursor.art : &s.sysArt[0]);
    else
        SetActive(&s.sysArt[s.standard]);
    // The hovered frame becomes owner even without art of its own, so that SetOwnArt can show its
    // first record straight away.
    s.owner = hovered;
}

void FrameCursorMove(float x, float y) {
    FrameCursorState &s = S();
    s.position = {x, y};
    if (s.swCursorModel)
        PlaceSoftware();
}

void FrameCursorUpdate() {
    FrameHookTrace("cursor update");
    FrameCursorState &s = S();
    if (s.swCursorModel || s.showCounter < 0 || !s.activeArt)
        return;
    ASSERT(s.activeArt->texture && "m_texture");
    // The device receives the art once per change, not on each update.
    if (s.activeArt->dirty) {
        const int hotspot[2] = {int(s.activeArt->hotspot[0]), int(s.activeArt->hotspot[1])};
        GrDeviceSetCursor(Device(), s.activeArt->texture, hotspot);
        s.activeArt->dirty = 0;
    }
}

void FrameCursorDraw() {
    FrameHookTrace("cursor draw");
    FrameCursorState &s = S();
    if (s.swCursorModel && s.showCounter >= 0)
        GrDeviceRenderModels(nullptr, 1, &s.swCursorModel, 0);
}

void FrameCursorRescale() {
    FrameHookTrace("cursor rescale");
    if (S().swCursorModel)
        BuildSoftware();
}

void FrameCursorShowForCapture(bool show) {
    FrameHookTrace("cursor hide");
    FrameShowCursor(show);
}

void FrameCursorModeHandler(const EventHdr *hdr, const void *payload) {
    u32 mode = 0;
    // A payload too short for the mode is ignored. Each accepted event moves the show counter by
    // one, so hides and shows must balance.
    if (hdr->bytes < sizeof(mode))
        return;
    memcpy(&mode, payload, sizeof(mode));
    FrameShowCursor(mode != 0);
}

FrameCursorArt *FrameCursorActiveArt() {
    return S().activeArt;
}
HGrModel FrameCursorSoftwareModel() {
    return S().swCursorModel;
}
