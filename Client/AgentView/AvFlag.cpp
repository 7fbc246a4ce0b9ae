// Map flags as ghosts of the agent views.
#include "Client/AgentView/AvFlag.h"

#include <cmath>

#include "Base/File/File.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvGhost.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvRecord.h"

namespace {

// Keeps at most one ghost per map flag in s_flagGhostArray, indexed by flag number and null where
// none is placed. AvSetFlag destroys the flag's old ghost, then creates a new one from the
// FLAG_FILES entry if the views are up and the point is usable. A ghost that ends reports through
// OnGhostEnd, which clears its entry so that the array does not keep pointing to it.
constexpr u32 FLAG_FILES[AV_FLAGS] = {254690, 254695, 254696, 254697, 254695, 254695, 254695, 254695};

TArray<AvGhost *> s_flagGhostArray;

void OnGhostEnd(AvGhost *ghost) {
    for (AvGhost *&entry : s_flagGhostArray)
        if (entry == ghost) {
            entry = nullptr;
            return;
        }
    ASSERT(!"index != count");
}

void Destroy(u32 flag) {
    if (flag < s_flagGhostArray.Count() && s_flagGhostArray[flag]) {
        // The entry is cleared only after this call: OnGhostEnd, should it run from here, asserts
        // that it still finds the ghost.
        GhostDestroy(s_flagGhostArray[flag]);
        s_flagGhostArray[flag] = nullptr;
    }
}

// The flag comes from the interface: one past the table is refused with a line.
bool Known(u32 flag) {
    if (flag < AV_FLAGS)
        return true;
    LogMsg(LOG_TYPE_ERROR, "AgentView: map flag %u refused (there are %u)", flag, AV_FLAGS);
    return false;
}

}  // namespace

u32 AvFlagModelFile(u32 flag) {
    return flag < AV_FLAGS ? FLAG_FILES[flag] : 0;
}

void AvSetFlag(u32 flag, const AgentPoint *point) {
    AvRecord(__func__, flag, point);
    if (!Known(flag))
        return;
    // The old model goes before the tests below, so a null point or hidden views leave the flag
    // unplaced.
    Destroy(flag);
    if (!AvIsInitialized() || !ManagerIsShown() || !point)
        return;
    if (!std::isfinite(point->x) || !std::isfinite(point->y)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: map flag %u at a point that is not a number left unplaced", flag);
        return;
    }
    // Flag 5 on an empty array adds six null entries.
    while (s_flagGhostArray.Count() <= flag)
        s_flagGhostArray.Add(nullptr);
    float ground[3];
    AvMapGroundPoint(ground, point);
    char16_t path[3];
    FileMakeArchivePath(FLAG_FILES[flag], path);
    AvGhost *ghost = GhostCreate(path, 0, INFINITY, ground, GHOST_FLAG_NO_PRELOAD);
    if (!ghost) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: map flag %u has no model; left unplaced", flag);
        return;
    }
    ghost->destroyCallback = OnGhostEnd;
    s_flagGhostArray[flag] = ghost;
}

void AvRemoveFlag(u32 flag) {
    AvRecord(__func__, flag);
    Destroy(flag);
}

AvGhost *AvFlagGetGhost(u32 flag) {
    return flag < s_flagGhostArray.Count() ? s_flagGhostArray[flag] : nullptr;
}

// The ghosts themselves went with the ghost system's shutdown, which runs first.
void AvMapFlagShutdown() {
    s_flagGhostArray.Free();
}
