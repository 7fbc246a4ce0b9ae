// The icon caches of item, PvP item, unlock and skill icons (stand-ins until the icon module
// lands: they hold nothing).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Ui/UiScreen.h"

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

// UI_ICON_CACHE_*; null for another.
UiIconCache *UiIconGetCache(unsigned cache);

// Asserts that the overlays do not exist yet.
void UiIconCreateSkillOverlays();
// Releases the overlay lists and empties every cache.
void UiIconShutdown();
void UiIconDropItem(u32 itemId);
