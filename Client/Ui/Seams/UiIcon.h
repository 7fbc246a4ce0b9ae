// The icon caches of item, PvP item, unlock and skill icons (stand-ins until the icon module
// lands: they hold nothing).
#pragma once

#include "Base/Os/OsTypes.h"

class UiIconCache {
public:
    explicit UiIconCache(unsigned capacity) : m_capacity(capacity) {}
    unsigned GetCapacity() const { return m_capacity; }
    unsigned GetCount() const { return 0; }
    // Drops the cached icon of the key; FALSE when none is cached.
    BOOL Drop(u32 key);
    void Clear();

private:
    unsigned m_capacity;
};

enum UI_ICON_CACHE : unsigned {
    UI_ICON_CACHE_ITEM,
    UI_ICON_CACHE_PVP_ITEM,
    UI_ICON_CACHE_UNLOCK,
    UI_ICON_CACHE_SKILL,
    UI_ICON_CACHES
};
UiIconCache *UiIconGetCache(UI_ICON_CACHE cache);

// Asserts that the overlays do not exist yet.
void UiIconCreateSkillOverlays();
// Releases the overlay lists and empties every cache.
void UiIconShutdown();
void UiIconDropItem(u32 itemId);
