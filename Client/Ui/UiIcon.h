// Icons: bounded caches of icon textures with least-recently-used eviction (items, PvP items,
// unlocks, skills), the skill overlay image list and the image lists skill icons are drawn into.
// Everything runs on the interactive event context.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrTexture.h"

// A bounded cache of textures by a non-zero u32 key. A miss loads the texture through Load; a full
// cache then lets its least recently used texture go.
class UiIconCache {
public:
    explicit UiIconCache(unsigned maxCount);
    virtual ~UiIconCache();
    UiIconCache(const UiIconCache &) = delete;
    UiIconCache &operator=(const UiIconCache &) = delete;

    // A new reference to the key's texture (the caller closes it); key 0 is fatal.
    HGrTexture Get(u32 key);
    void Drop(u32 key);
    void DropAll();
    unsigned Count() const { return m_count; }

protected:
    // A new reference the cache keeps.
    virtual HGrTexture Load(u32 key) = 0;

private:
    struct Node;
    Node *Find(u32 key) const;
    void Unlink(Node *node);
    void LinkRecent(Node *node);
    Node *Detach(Node *node);
    void Release(Node *node);
    void Grow();

    unsigned m_maxCount;
    unsigned m_count = 0;
    Node *m_lru = nullptr;   // least recent
    Node *m_mru = nullptr;   // most recent
    Node **m_slots = nullptr;
    unsigned m_slotCount = 0;
};

enum : unsigned {
    UI_ICON_CACHE_ITEM,
    UI_ICON_CACHE_ITEM_PVP,
    UI_ICON_CACHE_UNLOCK,
    UI_ICON_CACHE_SKILL,
    UI_ICON_CACHES
};
constexpr unsigned UI_ICON_CACHE_MAX_ITEMS = 89;
constexpr unsigned UI_ICON_CACHE_MAX_SKILLS = 64;

// The program's four caches (UI_ICON_CACHE_*; another index is fatal).
UiIconCache *UiIconGetCache(unsigned cache);

// New references to cached icons. Index 0 is fatal: a server can send it, so callers check the
// index first. PvP and unlock indexes beyond their tables (or naming an empty record) give the
// empty-slot icon and a log line.
HGrTexture UiIconGetItem(u32 itemId);
HGrTexture UiIconGetPvpItem(u32 pvpIndex, u32 variant);
HGrTexture UiIconGetUnlock(u32 unlockIndex);
// Drops the item's icon and broadcasts UI_MSG_ITEM_ICON_DROPPED with the id, cached or not.
void UiIconInvalidateItem(u32 itemId);
// Drops the item's icon without a broadcast.
void UiIconDropItem(u32 itemId);

// The skill overlays: 56 x 56 cells of the overlay art (0 icon frame, 1 empty-slot frame, 2 elite
// marker, 3 and 4 two extra marks). Making them twice is fatal.
void UiIconCreateSkillOverlays();
// A blank two-layer list of 56 x 56 images for skill icons (flags bit 0: the compressed form).
HFrameImageList UiIconCreateSkillList(FrameId frameId, u32 flags);

enum : u32 {
    UI_ICON_SKILL_DIMMED = 1,
    UI_ICON_SKILL_EMPTY = 4,
    UI_ICON_SKILL_MARK_3 = 8,
    UI_ICON_SKILL_MARK_4 = 0x10,
};
// Draws a skill (0: the empty frame) with its overlays into an image of a skill list; skills
// beyond the table draw as an empty slot with a log line.
void UiIconDrawSkill(HFrameImageList imageList, u32 entry, u32 skillId, u32 flags);
// Draws a whole art file with the icon frame over it; an empty name is fatal.
void UiIconDrawFile(HFrameImageList imageList, u32 entry, const char16_t *artFile);

// Releases the overlays and the empty-slot texture and empties the four caches.
void UiIconShutdown();
