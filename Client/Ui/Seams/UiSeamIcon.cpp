// Stand-ins of the icon caches.
#include "Base/Rtl/Log.h"
#include "Client/Ui/Seams/UiIcon.h"
#include "Client/Ui/Seams/UiSeam.h"

// Indexed by UI_ICON_CACHE_*, so the order matters. The class has no default constructor, so a
// larger UI_ICON_CACHES needs an initialiser here.
static UiIconCache s_caches[UI_ICON_CACHES] = {UiIconCache(89), UiIconCache(89), UiIconCache(89),
                                              UiIconCache(64)};
// Set by UiIconCreateSkillOverlays and cleared by UiIconShutdown; creating twice without a
// shutdown between asserts.
static bool s_overlaysSkills;

// No key is ever cached, so FALSE is the only answer.
BOOL UiIconCache::Drop(u32) {
    return FALSE;
}

void UiIconCache::Clear() {
}

UiIconCache *UiIconGetCache(unsigned cache) {
    return cache < UI_ICON_CACHES ? &s_caches[cache] : nullptr;
}

void UiIconCreateSkillOverlays() {
    ASSERT(!s_overlaysSkills);
    s_overlaysSkills = true;
    UiSeamCall("UiIconCreateSkillOverlays()");
}

void UiIconShutdown() {
    s_overlaysSkills = false;
    for (UiIconCache &cache : s_caches)
        cache.Clear();
    UiSeamCall("UiIconShutdown()");
}

void UiIconDropItem(u32 itemId) {
    s_caches[UI_ICON_CACHE_ITEM].Drop(itemId);
    UiSeamCall("UiIconDropItem(%u)", itemId);
}
