// The icon caches, the skill overlays and skill drawing.
#include "Client/Ui/UiIcon.h"

#include <string.h>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/World/World.h"

// ---- the cache ----------------------------------------------------------------------------------------

struct UiIconCache::Node {
    u32 key;
    // The cache's own reference, closed by Detach. It may be null: a failed load is kept like any
    // other entry, so Load isn't tried again until the node is dropped or evicted.
    HGrTexture texture;
    // The recency list runs from m_lru, the next to be evicted, to m_mru; it is independent of the
    // slot chain below, and a cached node is in both.
    Node *older;
    Node *newer;
    Node *nextInSlot;
};

namespace {

// Must be a power of two: SlotOf masks with slotCount - 1, and Grow only doubles.
constexpr unsigned kFirstSlots = 8;

// Needs a non-zero power of two for slotCount. With 8 slots, key 1 gives 40503 after the shift and
// lands in slot 7; key 2 wraps past 32 bits, gives 15470 and lands in slot 6.
unsigned SlotOf(u32 key, unsigned slotCount) {
    // Fibonacci hashing: neighbouring ids spread over the slots.
    return unsigned((key * 2654435769u) >> 16) & (slotCount - 1);
}

}  // namespace

UiIconCache::UiIconCache(unsigned maxCount) : m_maxCount(maxCount) {
    ASSERT(maxCount);
}

UiIconCache::~UiIconCache() {
    // The nodes go first, since Detach still walks the slot table to unchain them.
    DropAll();
    delete[] m_slots;
}

UiIconCache::Node *UiIconCache::Find(u32 key) const {
    // There is no table until the first Get grows one.
    if (!m_slotCount)
        return nullptr;
    for (Node *node = m_slots[SlotOf(key, m_slotCount)]; node; node = node->nextInSlot)
        if (node->key == key)
            return node;
    return nullptr;
}

// Where a neighbour is missing, the matching end of the list moves instead. The node must be in
// the list: with both links null, a stray node would clear m_lru and m_mru and lose the rest. The
// slot chain and m_count are left alone.
void UiIconCache::Unlink(Node *node) {
    (node->older ? node->older->newer : m_lru) = node->newer;
    (node->newer ? node->newer->older : m_mru) = node->older;
    node->older = node->newer = nullptr;
}

void UiIconCache::LinkRecent(Node *node) {
    node->older = m_mru;
    node->newer = nullptr;
    (m_mru ? m_mru->newer : m_lru) = node;
    m_mru = node;
}

// Rechains the existing nodes into a table twice the size (8, 16, 32 and so on). Nodes are not
// reallocated, so pointers to them and the recency order survive.
void UiIconCache::Grow() {
    const unsigned slotCount = m_slotCount ? m_slotCount * 2 : kFirstSlots;
    Node **slots = new Node *[slotCount]();
    for (unsigned i = 0; i < m_slotCount; ++i) {
        for (Node *node = m_slots[i], *next; node; node = next) {
            // Read before nextInSlot is overwritten with the new chain's head.
            next = node->nextInSlot;
            Node *&head = slots[SlotOf(node->key, slotCount)];
            node->nextInSlot = head;
            head = node;
        }
    }
    delete[] m_slots;
    m_slots = slots;
    m_slotCount = slotCount;
}

// Takes the node out of the list and the table and lets its texture go; the node is the caller's.
UiIconCache::Node *UiIconCache::Detach(Node *node) {
    Unlink(node);
    // Walks the pointers that lead to nodes rather than the nodes, so the head of a chain and a
    // node inside it are removed the same way.
    for (Node **link = &m_slots[SlotOf(node->key, m_slotCount)]; *link; link = &(*link)->nextInSlot) {
        if (*link == node) {
            *link = node->nextInSlot;
            break;
        }
    }
    if (node->texture)
        HandleClose(node->texture);
    node->texture = nullptr;
    --m_count;
    return node;
}

void UiIconCache::Release(Node *node) {
    delete Detach(node);
}

// The caller owns the returned handle and closes it; it is a duplicate, so a later eviction
// doesn't take it away. Null means the icon could not be loaded. Hit or miss, the node ends up as
// the most recent.
HGrTexture UiIconCache::Get(u32 key) {
    const u32 id = key;
    ASSERT(id);
    Node *node = Find(key);
    if (node) {
        Unlink(node);
    } else {
        // The least recent icon goes before the new one is linked, so a full cache never lets go
        // of the icon it is loading; its node serves the new one.
        Node *spare = m_count == m_maxCount ? Detach(m_lru) : nullptr;
        HGrTexture texture = Load(key);
        // Keeps at least as many slots as nodes: the ninth node turns 8 slots into 16. It also
        // makes the first table, so it has to come before SlotOf below.
        if (m_count + 1 > m_slotCount)
            Grow();
        node = spare ? spare : new Node;
        *node = {key, texture, nullptr, nullptr, nullptr};
        Node *&head = m_slots[SlotOf(key, m_slotCount)];
        node->nextInSlot = head;
        head = node;
        ++m_count;
    }
    LinkRecent(node);
    return node->texture ? HandleDuplicate(node->texture) : nullptr;
}

void UiIconCache::Drop(u32 key) {
    if (Node *node = Find(key))
        Release(node);
}

// Each Release moves m_lru on to the next newer node, which ends the loop. The slot table stays
// for reuse.
void UiIconCache::DropAll() {
    while (m_lru)
        Release(m_lru);
}

// ---- the four caches ----------------------------------------------------------------------------------

namespace {

constexpr u32 kOverlayArt = 104946;
constexpr u32 kEmptySlotArt = 122685;
constexpr u32 kSkillIconFlags = 80;
constexpr u32 kEmptySlotFlags = 80;
// Cell numbers in the overlay art, used as the source entry when drawing.
constexpr u32 kOverlayFrame = 0, kOverlayEmptyFrame = 1, kOverlayElite = 2, kOverlayMark3 = 3, kOverlayMark4 = 4;
constexpr unsigned kOverlayCells = 5;
constexpr u32 kSkillElite = 4;

// Words of the PvP item and unlock records the icons read.
constexpr unsigned kPvpFile = 0, kPvpItemFlags = 3, kPvpColor = 8;
constexpr unsigned kUnlockFile = 0, kUnlockItemFlags = 2;

HGrTexture TextureOfFile(u32 fileId, u32 flags) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    return GrTextureCreateFromFile(path, flags);
}

class ItemIcons : public UiIconCache {
public:
    ItemIcons() : UiIconCache(UI_ICON_CACHE_MAX_ITEMS) {}

protected:
    HGrTexture Load(u32 key) override { return CompositeLoadItemTexture(key); }
};

class PvpItemIcons : public UiIconCache {
public:
    PvpItemIcons() : UiIconCache(UI_ICON_CACHE_MAX_ITEMS) {}

protected:
    HGrTexture Load(u32 key) override {
        // Undoes the packing of UiIconGetPvpItem: the quotient is the record's index, the
        // remainder the variant.
        const u32 *v = ConstItemPvpGet(key / ITEM_PVP_ITEM_COUNT)->values;
        return CompositeLoadFileTextureEx(v[kPvpFile], v[kPvpItemFlags], v[kPvpColor], key % ITEM_PVP_ITEM_COUNT);
    }
};

class UnlockIcons : public UiIconCache {
public:
    UnlockIcons() : UiIconCache(UI_ICON_CACHE_MAX_ITEMS) {}

protected:
    HGrTexture Load(u32 key) override {
        const u32 *v = ConstItemPvpGetUnlock(key)->values;
        return CompositeLoadFileTexture(v[kUnlockFile], v[kUnlockItemFlags]);
    }
};

class SkillIcons : public UiIconCache {
public:
    SkillIcons() : UiIconCache(UI_ICON_CACHE_MAX_SKILLS) {}

protected:
    HGrTexture Load(u32 key) override { return TextureOfFile(UiSkillGetIcon(key), kSkillIconFlags); }
};

// Made once and kept for the program's life: UiIconShutdown empties them.
UiIconCache *const *Caches() {
    // The order must match the UI_ICON_CACHE_* indexes the getters use.
    static UiIconCache *const caches[UI_ICON_CACHES] = {new ItemIcons, new PvpItemIcons, new UnlockIcons,
                                                        new SkillIcons};
    return caches;
}

HFrameImageList s_overlaysSkills;
HGrTexture s_emptySlot;

// Loaded on first use and kept until UiIconShutdown. The handle is borrowed: callers must not
// close it.
HGrTexture EmptySlot() {
    if (!s_emptySlot)
        s_emptySlot = TextureOfFile(kEmptySlotArt, kEmptySlotFlags);
    return s_emptySlot;
}

// Gives out a duplicate, so callers of the getters close the result the same way whether it is a
// real icon or the empty slot.
HGrTexture EmptySlotRef(const char *what, u32 index) {
    LogMsg(LOG_TYPE_ERROR, "UiIcon: %s %u has no icon; the empty slot stands for it", what, index);
    return HandleDuplicate(EmptySlot());
}

HFrameImageList Overlays() {
    ASSERT(s_overlaysSkills);
    return s_overlaysSkills;
}

}  // namespace

UiIconCache *UiIconGetCache(unsigned cache) {
    ASSERT(cache < UI_ICON_CACHES);
    return Caches()[cache];
}

HGrTexture UiIconGetItem(u32 itemId) {
    ASSERT(itemId);
    return Caches()[UI_ICON_CACHE_ITEM]->Get(itemId);
}

HGrTexture UiIconGetPvpItem(u32 pvpIndex, u32 variant) {
    ASSERT(pvpIndex);
    // Indexes come from item data and the server: check them before the table does.
    if (pvpIndex >= ITEM_PVP_ITEM_COUNT || variant >= ITEM_PVP_ITEM_COUNT ||
        !ConstItemPvpGet(pvpIndex)->values[kPvpFile])
        return EmptySlotRef("PvP item", pvpIndex);
    // The variant check above keeps these keys unique: a variant equal to ITEM_PVP_ITEM_COUNT
    // would read back as variant 0 of the next index.
    return Caches()[UI_ICON_CACHE_ITEM_PVP]->Get(pvpIndex * ITEM_PVP_ITEM_COUNT + variant);
}

HGrTexture UiIconGetUnlock(u32 unlockIndex) {
    ASSERT(unlockIndex);
    if (unlockIndex >= ITEM_PVP_UNLOCK_COUNT || !ConstItemPvpGetUnlock(unlockIndex)->values[kUnlockFile])
        return EmptySlotRef("unlock", unlockIndex);
    return Caches()[UI_ICON_CACHE_UNLOCK]->Get(unlockIndex);
}

void UiIconInvalidateItem(u32 itemId) {
    // Dropped before the broadcast, so a frame that asks for the icon in response gets a fresh
    // load.
    Caches()[UI_ICON_CACHE_ITEM]->Drop(itemId);
    u32 id = itemId;
    FrameBroadcastMsg(UI_MSG_ITEM_ICON_DROPPED, &id, nullptr);
}

void UiIconDropItem(u32 itemId) {
    Caches()[UI_ICON_CACHE_ITEM]->Drop(itemId);
}

// ---- skill overlays and drawing ------------------------------------------------------------------------

void UiIconCreateSkillOverlays() {
    // Runs once before any skill or file is drawn, and again only after UiIconShutdown has cleared
    // the list.
    ASSERT(!s_overlaysSkills);
    char16_t path[3];
    FileMakeArchivePath(kOverlayArt, path);
    // The art has room for 4 by 2 whole cells of 56 (224 by 112 texels), enough for the five
    // overlays.
    const Coord2u cell = {56, 56}, art = {256, 128};
    s_overlaysSkills = FrameImageListCreate(0, 7, 18, &cell, &art, path, kOverlayCells);
}

HFrameImageList UiIconCreateSkillList(FrameId frameId, u32 flags) {
    ASSERT(frameId);
    const Coord2u cell = {56, 56};
    HFrameImageList list;
    if (flags & 1) {
        list = FrameImageListCreateBlank(15, 7, 18, &cell);
        FrameImageListAddLayer(list, 15, 7, 18);
    } else {
        list = FrameImageListCreateBlank(21, 0, 0x100000, &cell);
        FrameImageListAddLayer(list, 21, 7, 0);
    }
    FrameImageListSetMaterialFlags(list, 2, 0);
    return list;
}

// Builds the entry from the bottom up: icon or empty slot, frame, elite overlay, marks, then
// dimming over the result. UI_ICON_SKILL_EMPTY wins over a valid skillId, and an id beyond the
// table is turned into it before any skill table is read.
void UiIconDrawSkill(HFrameImageList imageList, u32 entry, u32 skillId, u32 flags) {
    HFrameImageList overlays = Overlays();
    const Coord2u origin = {0, 0};
    if (skillId >= SKILLS) {
        LogMsg(LOG_TYPE_ERROR, "UiIcon: skill %u is beyond the skill table; drawn as an empty slot", skillId);
        flags |= UI_ICON_SKILL_EMPTY;
    }
    if (flags & UI_ICON_SKILL_EMPTY) {
        FrameImageListSetImage(imageList, entry, EmptySlot(), &origin, 0, 0);
        FrameImageListCopy(imageList, entry, overlays, kOverlayFrame, FRAME_IMAGE_LAYER1);
    } else if (skillId) {
        HGrTexture icon = Caches()[UI_ICON_CACHE_SKILL]->Get(skillId);
        // The art has a 4-texel border the frame replaces.
        const Coord2u inner = {4, 4};
        FrameImageListSetImage(imageList, entry, icon, &inner, 0, 0);
        // Closes the reference Get handed out; the empty slot above is borrowed and is not closed.
        // Without an icon the frame is still drawn.
        if (icon)
            HandleClose(icon);
        FrameImageListCopy(imageList, entry, overlays, kOverlayFrame, FRAME_IMAGE_LAYER1);
        if (ConstSkillGet(skillId)->flags & kSkillElite)
            FrameImageListCopy(imageList, entry, overlays, kOverlayElite, FRAME_IMAGE_LAYER1 | FRAME_IMAGE_BLEND);
    } else {
        FrameImageListCopy(imageList, entry, overlays, kOverlayEmptyFrame, FRAME_IMAGE_LAYER1);
    }
    if (flags & UI_ICON_SKILL_MARK_4)
        FrameImageListCopy(imageList, entry, overlays, kOverlayMark4, FRAME_IMAGE_LAYER1 | FRAME_IMAGE_BLEND);
    if (flags & UI_ICON_SKILL_MARK_3)
        FrameImageListCopy(imageList, entry, overlays, kOverlayMark3, FRAME_IMAGE_LAYER1 | FRAME_IMAGE_BLEND);
    // Has to come last: the composed entry is flattened into one texture, adjusted and put back as
    // the image, so the frame and marks are dimmed along with the icon.
    if (flags & UI_ICON_SKILL_DIMMED) {
        Coord2f uvSize, uvPos;
        HGrTexture finished = FrameImageListCopyToTexture(imageList, entry, &uvSize, &uvPos);
        GrTextureAdjustColor(finished, 0, 1, 0, 0.25f, 1);
        FrameImageListSetImage(imageList, entry, finished, &origin, 0, 0);
        HandleClose(finished);
    }
}

// Loads the art anew on each call, past the caches, and places it at the origin without the
// 4-texel inset of skill icons.
void UiIconDrawFile(HFrameImageList imageList, u32 entry, const char16_t *artFile) {
    const char16_t *filename = artFile;
    ASSERT(filename && filename[0]);
    HFrameImageList overlays = Overlays();
    HGrTexture texture = GrTextureCreateFromFile(filename, kSkillIconFlags);
    const Coord2u origin = {0, 0};
    FrameImageListSetImage(imageList, entry, texture, &origin, 0, 0);
    if (texture)
        HandleClose(texture);
    FrameImageListCopy(imageList, entry, overlays, kOverlayFrame, FRAME_IMAGE_LAYER1);
}

void UiIconShutdown() {
    if (s_overlaysSkills)
        HandleClose(s_overlaysSkills);
    // Cleared so that UiIconCreateSkillOverlays can run again; likewise a null s_emptySlot makes
    // EmptySlot reload its art.
    s_overlaysSkills = nullptr;
    if (s_emptySlot)
        HandleClose(s_emptySlot);
    s_emptySlot = nullptr;
    // The caches are emptied, not deleted, so pointers from UiIconGetCache stay valid and a later
    // Get fills them again.
    for (unsigned i = 0; i < UI_ICON_CACHES; ++i)
        Caches()[i]->DropAll();
}
