// The guild tabard and its table of designs.
#include "Client/Ui/UiTabard.h"

#include <string.h>

#include <unordered_map>

#include "Base/File/File.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/MemHash.h"
#include "Client/Composite/Composite.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Gr/GrMaterial.h"

namespace {

// These flags are part of the key, so one cape shown at two sizes, or with and without the
// overlay, takes two entries and two materials.
enum : u32 {
    KEY_NO_CAPE = 1,
    KEY_FULL_SIZE = 2,
    KEY_OVERLAY = 4,
};
constexpr u32 kOverlayArt = 107270;
constexpr u32 kPaintLayer = 5;
constexpr float kWidth = 64, kHeight = 128;

// Zero-filled before use: the whole 36 bytes are hashed and compared.
struct Key {
    u32 value;
    u32 flags;
    GuildCape cape;
    bool operator==(const Key &other) const { return !memcmp(this, &other, sizeof(Key)); }
};
// The two leading u32 fields take 8 bytes, which leaves 28 for the cape. A field added here must
// be zeroed too, or equal designs stop matching.
static_assert(sizeof(Key) == 36);
struct KeyHash {
    size_t operator()(const Key &key) const { return MemHash(&key, sizeof(Key)); }
};

// One shared design. The refCount is the number of holds taken by Acquire and not yet given back,
// and the material stays null until a control with this design first paints.
struct Entry {
    Key key;
    unsigned refCount;
    HGrMaterial material;
    u32 id;
};

// The map owns the entries and m_idMgr holds pointers into it, so an entry and its id must come
// and go together.
struct Table {
    std::unordered_map<Key, Entry, KeyHash> entries;
    TIdMgr<Entry> m_idMgr;
    std::unordered_map<FrameId, u32> controls;  // the id each control shows
};
// Made at first use and never deleted, so no static destructor can take it away from a control
// that is destroyed late.
Table &Tabards() {
    static Table *table = new Table;
    return *table;
}

// The id must be live, so 0 is not allowed here. The pointer is good until the Release that drops
// the last reference.
Entry *EntryOf(u32 tabardId) {
    Table &t = Tabards();
    ASSERT(t.m_idMgr.IsValid(tabardId) && "m_idMgr.Validate(tabardId)");
    return t.m_idMgr.Get(tabardId);
}

// Each call takes one reference that a Release must give back. Two controls with the same cape,
// colour and flags get the same id, and the entry's refCount is then 2.
u32 Acquire(const Key &key) {
    Table &t = Tabards();
    auto found = t.entries.find(key);
    if (found != t.entries.end()) {
        ++found->second.refCount;
        return found->second.id;
    }
    // Entries of an unordered map stay where they are while others come and go.
    Entry &entry = t.entries.emplace(key, Entry{key, 1, nullptr, 0}).first->second;
    // The id can only be made once the entry sits in the map, because the id manager keeps the
    // entry's address.
    entry.id = t.m_idMgr.Add(&entry);
    return entry.id;
}

void Release(u32 tabardId) {
    Entry *entry = EntryOf(tabardId);
    ASSERT(entry->refCount && "m_refCount");
    if (--entry->refCount)
        return;
    // A design that was never painted has no material to close.
    if (entry->material)
        HandleClose(entry->material);
    Table &t = Tabards();
    t.m_idMgr.Remove(tabardId);
    // Erasing destroys the entry together with its key, so the erase works from a copy.
    const Key key = entry->key;
    t.entries.erase(key);
}

HGrMaterial BuildMaterial(const Key &key) {
    const unsigned resolution = key.flags & KEY_FULL_SIZE ? 0 : 1;
    HGrTexture design = CompositeCreateBlitTexture(COMPOSITE_BLIT_EMBLEM, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
    CompositeTabard tabard;
    // The cape is copied byte for byte into the compositor's own type. The assert catches a change
    // of size but not of field order, so the two layouts must be kept in step.
    static_assert(sizeof(tabard) == sizeof(key.cape));
    memcpy(&tabard, &key.cape, sizeof(tabard));
    CompositeBlitTeamColors(design, resolution, key.flags & KEY_NO_CAPE ? nullptr : &tabard, key.value);
    GrTextureUnpack(design, FALSE);
    HGrMaterial material = nullptr;
    if (key.flags & KEY_OVERLAY) {
        char16_t path[3];
        FileMakeArchivePath(kOverlayArt, path);
        HGrTexture overlay = GrTextureCreateFromFile(path, 0);
        const HGrTexture textures[2] = {design, overlay};
        const unsigned bufferOp = 7, stageCount = 2, colorOp[2] = {9, 13}, alphaOp[2] = {0, 0};
        const u32 texFlags[2] = {0x12, 0x12};
        material = GrMaterialCreateMultiPass(1, &bufferOp, &stageCount, 2, nullptr, textures, colorOp, alphaOp,
                                             texFlags, nullptr, nullptr, 0x3E0, 0);
        // When the device rejects the single pass with two stages, the same two textures go into a
        // plain two-layer material instead.
        if (!GrDeviceValidateMaterial(nullptr, material)) {
            HandleClose(material);
            const unsigned texOp[2] = {7, 7};
            material = GrMaterialCreate(2, textures, texOp, texFlags, nullptr, nullptr, 0x3E0, 0);
        }
        HandleClose(overlay);
    } else {
        const unsigned texOp = 7;
        const u32 texFlags = 0x12;
        material = GrMaterialCreate(1, &design, &texOp, &texFlags, nullptr, nullptr, 0x3E0, 0);
    }
    HandleClose(design);
    ASSERT(material);
    return material;
}

struct Tabard {
    FrameId frameId;
    u32 tabardId;
};

Tabard *Obj(const FrameMsgHdr *hdr) {
    auto *obj = static_cast<Tabard *>(*hdr->param);
    ASSERT(obj && "obj");
    return obj;
}

// Builds the key from the arguments and the frame's styles, then moves the control's reference to
// that design. The cape is copied into the key, so the caller's may go away after the call. Styles
// are read only here, so a later style change shows with the next design.
void SetDesign(Tabard *obj, u32 value, const GuildCape *cape) {
    Key key;
    memset(&key, 0, sizeof(key));
    key.value = value;
    if (cape)
        key.cape = *cape;
    else
        key.flags |= KEY_NO_CAPE;
    if (FrameTestStyles(obj->frameId, UI_TABARD_STYLE_FULL_SIZE))
        key.flags |= KEY_FULL_SIZE;
    if (FrameTestStyles(obj->frameId, UI_TABARD_STYLE_OVERLAY))
        key.flags |= KEY_OVERLAY;
    u32 tabardId = 0;
    // Neither a team colour nor a cape is no design: nothing to draw.
    if (value || cape)
        tabardId = Acquire(key);
    else
        LogMsg(LOG_TYPE_ERROR, "UiTabard: a design without a team colour or a cape; nothing drawn");
    // The old design goes after the new one is acquired. Setting the same design again takes its
    // count from 1 to 2 and back to 1, which keeps the material; the other order would drop it to
    // 0 and force a rebuild.
    if (obj->tabardId)
        Release(obj->tabardId);
    obj->tabardId = tabardId;
    Tabards().controls[obj->frameId] = tabardId;
    FrameInvalidateContent(obj->frameId);
}

// Without a cape the control keeps the design it already shows.
void TakeOwnCape(Tabard *obj) {
    if (const GuildCape *cape = GuildCliGetCape(0))
        SetDesign(obj, 0, cape);
}

void Paint(const Tabard *obj, const FrameMsgPaint *paint) {
    // The height test also keeps the aspect division below from dividing by zero.
    if (!(paint->dirtyLayers & (1u << kPaintLayer)) || !obj->tabardId || paint->clientHeight <= 0)
        return;
    const u32 m_tabardId = obj->tabardId;
    ASSERT(m_tabardId);
    Entry *entry = EntryOf(m_tabardId);
    // Built once for each entry: other controls with the same design paint with this material.
    if (!entry->material)
        entry->material = BuildMaterial(entry->key);
    Coord2f uvSize, uvPos;
    UiTabardCalcWindow(paint->clientWidth / paint->clientHeight, &uvSize, &uvPos);
    FrameAddMaterial(obj->frameId, &paint->client, entry->material, &uvSize, &uvPos, kPaintLayer, nullptr);
}

void Measure(FrameMsgMeasure *measure) {
    const Coord2f &available = measure->available;
    // Without a width to fill, the width follows the height.
    if (available.x <= 0 && available.y > 0) {
        // A height of 64 gives 32 x 64, and a height of 200 is held to 128 and gives 64 x 128.
        const float height = available.y < kHeight ? available.y : kHeight;
        *measure->size = {height * kWidth / kHeight, height};
        return;
    }
    // The width decides alone here: 32 x 50 available still gives 32 x 64, taller than the offer.
    const float width = available.x > 0 && available.x < kWidth ? available.x : kWidth;
    *measure->size = {width, width / kWidth * kHeight};
}

}  // namespace

void UiTabardCalcWindow(float aspect, Coord2f *uvSize, Coord2f *uvPos) {
    // The picture is 1 : 2; a wider frame shows less of its width, a taller one less of its height.
    float u = 1, v = 1;
    if (aspect > 0.5f)
        u = 0.5f / aspect;
    else
        v = 2 * aspect;
    *uvSize = {u, -v};
    *uvPos = {(1 - u) * 0.5f, (1 + v) * 0.5f};
}

int UiTabardProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        auto *obj = new Tabard{id, 0};
        *hdr->param = obj;
        FrameSetMouseFlags(id, 0, 0xFFFFFFFFu);
        // With this style the create parameter is not read; the cape comes from the guild data now
        // and again at each emblem message.
        if (FrameTestStyles(id, UI_TABARD_STYLE_OWN_GUILD)) {
            FrameRegisterMsg(id, UI_MSG_GUILD_EMBLEM_CHANGED);
            TakeOwnCape(obj);
        } else if (const auto *design = static_cast<const UiTabardDesign *>(*static_cast<void **>(msgData))) {
            SetDesign(obj, design->value, design->cape);
        }
        break;
    }
    case FRAME_MSG_DESTROY: {
        Tabard *obj = static_cast<Tabard *>(*hdr->param);
        if (obj && obj->tabardId)
            Release(obj->tabardId);
        // The id is forgotten with the control, so UiTabardGetId answers 0 afterwards.
        Tabards().controls.erase(id);
        delete obj;
        *hdr->param = nullptr;
        break;
    }
    case UI_MSG_GUILD_EMBLEM_CHANGED:
        TakeOwnCape(Obj(hdr));
        break;
    case UI_TABARD_MSG_SET_DESIGN: {
        const auto *design = static_cast<const UiTabardDesign *>(msgData);
        ASSERT(design && "msg");
        SetDesign(Obj(hdr), design->value, design->cape);
        return 1;
    }
    case FRAME_MSG_PAINT:
        Paint(Obj(hdr), static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_MEASURE:
        Measure(static_cast<FrameMsgMeasure *>(msgData));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

unsigned UiTabardGetEntryCount() {
    return unsigned(Tabards().entries.size());
}

u32 UiTabardGetId(FrameId frameId) {
    const auto found = Tabards().controls.find(frameId);
    return found == Tabards().controls.end() ? 0 : found->second;
}

// Null until the design's first paint. The handle still belongs to the entry, so the caller must
// not close it.
HGrMaterial UiTabardGetMaterial(u32 tabardId) {
    return EntryOf(tabardId)->material;
}
