// The selection state is module-global and lives from AvSelectInitialize to AvSelectShutdown.
#include "Client/AgentView/AvSelect.h"

#include <algorithm>
#include <limits>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvGhost.h"
#include "Client/AgentView/AvInt.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapOverlay.h"

namespace {

// Candidates of the two automatic picks.
constexpr u32 FACING_KIND_MASK = 0x1F808;
constexpr u32 NEAREST_KIND_MASK = 0x301FE80;
constexpr float NEAREST_MAX_SQ = 40000.0f;     // 200 units
constexpr float FACING_MAX_SQ = 1562500.0f;    // 1,250 units
// The nearness term falls from 1 at the focus point to 0 at this distance, so it is 0.5 at 84
// units.
constexpr float FACING_NEAR = 168.0f;
// The far term falls so slowly that it is still about 0.9 at the 1,250 unit limit, which keeps
// distant candidates selectable when they are straight ahead.
constexpr float FACING_FAR = 12499.9970703125f;
// Single-precision 1.1 minus 1: how much the current automatic target is favoured right after a
// change, fading out over the hysteresis time.
constexpr float FADE_BONUS = 0.10000002f;
constexpr float FADE_SECONDS = 0.2f;
// Untargetable characters: a class flag of the character client's class data.
constexpr u32 CLASS_FLAG_UNTARGETABLE = 0x10000;
constexpr u32 TEXTURE_FLAGS = 32;
constexpr u32 CURSOR_GHOST_FLAGS = GHOST_FLAG_NO_PRELOAD;

// An id of 0 means none. The target, highlight and mark ids are looked up and used without a null
// check, so each must be cleared before its view goes. The pending and saved ids may outlive their
// view and are tested before use.
struct State {
    u32 autoAgentId;
    u32 manualAgentId;
    // The manual target whose view was removed with keepPending. It is selected again when a
    // character view with the same id is created, and any new manual target cancels it.
    u32 pendingManualId;
    u32 highlightAgentId;
    BOOL autoTargetFacing;
    BOOL autoTargetNearest;
    // Updates left until the next rescore. The zero after initialization makes the first update
    // rescore at once.
    u32 rescoreCountdown;
    float autoTargetFade;
    // The ghost can end without a call from here, in which case OnTargetCursorEnd clears this
    // pointer.
    AvGhost *targetCursor;
    HGrTexture texSelect;
    HGrTexture texSelectDashed;
    u32 savedManualId;
    u32 savedHighlightId;
    // The view showing the automatic-target mark. Kept, not derived from the targets: a refresh
    // runs after the view's allegiance changed, when deriving would miss the mark to take off.
    u32 autoMarkId;
};
State s_sel;
// Shared by both picks, which empty it before and after use, so one pick must not run inside the
// other.
TArray<u32> s_candidates;

// Without character client procs this returns a table of null entries, so callers test the one
// entry they need and not the table as well.
const AvCharCliProcs *Procs() {
    static const AvCharCliProcs none = {};
    const AvCharCliProcs *procs = AvGetCharCliProcs();
    return procs ? procs : &none;
}

// FALSE also for an agent without a character view.
BOOL IsAllegiance3(u32 agentId) {
    const AvChar *view = AvCharFind(agentId);
    return view && view->m_allegiance == 3;
}

// A view that may be targeted again after hiding or re-creation.
BOOL Retargetable(u32 agentId) {
    // The view can be gone by now, and SelectSetTargets asserts on an id the manager cannot find.
    if (!agentId || !ManagerFindAgent(agentId))
        return FALSE;
    const AvChar *view = AvCharFind(agentId);
    // An agent the manager knows but AvCharFind does not is accepted, as the class flag is read
    // from character views.
    return !view || !(view->ClassFlags() & CLASS_FLAG_UNTARGETABLE);
}

// The automatic target is marked only while a different manual target is the current one. Manual 7
// with automatic 9 marks 9; manual 0 or manual 9 with automatic 9 marks nothing, as 9 is then
// itself the current target.
u32 AutoMark(u32 manual, u32 autoId) {
    if (!manual || manual == autoId || IsAllegiance3(manual))
        return 0;
    return autoId;
}

void Report(u32 current, u32 autoMark) {
    if (const auto send = Procs()->sendTargets)
        send(current, autoMark);
}

// A texture missing from the archive gets a solid stand-in, so that the rings always draw.
HGrTexture RingTexture(u32 fileId) {
    if (FileHasDefaultArchive() && FileExists(nullptr, fileId, 0)) {
        char16_t path[3];
        FileMakeArchivePath(fileId, path);
        if (HGrTexture texture = GrTextureCreateFromFile(path, TEXTURE_FLAGS))
            return texture;
    }
    // Reached both when the file is absent and when it exists but no texture could be made from
    // it.
    LogMsg(LOG_TYPE_ERROR, "AgentView: ring texture %u missing, drawn solid", fileId);
    const u32 white = 0xFFFFFFFF;
    return GrBuildSolidColorTexture(&white);
}

void CloseTexture(HGrTexture *texture) {
    if (*texture)
        HandleClose(*texture);
    *texture = nullptr;
}

// AvShowTargetCursor detaches this callback before it destroys a ghost itself, so a call here
// means that the current cursor ended by another way.
void OnTargetCursorEnd(AvGhost *ghost) {
    ASSERT(ghost == s_sel.targetCursor);
    s_sel.targetCursor = nullptr;
}

}  // namespace

// ---- lifecycle ----------------------------------------------------------------------------------
void AvSelectInitialize() {
    s_sel = {};
    s_sel.texSelect = RingTexture(SELECT_TEXTURE_FILE);
    s_sel.texSelectDashed = RingTexture(SELECT_TEXTURE_DASHED_FILE);
}

void AvSelectShutdown() {
    // The closed handle is also set to null, which makes SelectMakeRing return no ring from here
    // on.
    CloseTexture(&s_sel.texSelect);
    CloseTexture(&s_sel.texSelectDashed);
    // The ghost module's shutdown destroys the cursor itself. The views are removed after this:
    // with no targets left their removal changes no mark and makes no ring.
    s_sel = {};
    s_candidates.Free();
}

// Rescores on every second call: a countdown of 2 drops to 1 and returns, the next call drops it
// to 0 and goes on to the rescore. The fade runs down on each call and stops at 0.
void AvSelectUpdate(float elapsed) {
    s_sel.autoTargetFade = elapsed < s_sel.autoTargetFade ? s_sel.autoTargetFade - elapsed : 0.0f;
    if (s_sel.rescoreCountdown && --s_sel.rescoreCountdown)
        return;
    SelectRescore();
    s_sel.rescoreCountdown = 2;
}

// ---- targets ------------------------------------------------------------------------------------
void SelectSetTargets(u32 manualAgentId, u32 autoAgentId) {
    // The ids must have views because SetTarget and SetAutoTarget are called straight on the
    // lookup results below.
    ASSERT(!(manualAgentId && !ManagerFindAgent(manualAgentId)));
    ASSERT(!(autoAgentId && !ManagerFindAgent(autoAgentId)));
    // Comes before the shown test, so a manual selection made while the views are hidden still
    // cancels the pending one.
    if (manualAgentId)
        s_sel.pendingManualId = 0;
    if (!ManagerIsShown())
        return;
    const BOOL autoChanged = autoAgentId != s_sel.autoAgentId;
    const BOOL manualChanged = manualAgentId != s_sel.manualAgentId;
    if (!autoChanged && !manualChanged)
        return;

    // The manual target wins; the automatic one is current only when there is no manual one.
    const u32 oldCurrent = s_sel.manualAgentId ? s_sel.manualAgentId : s_sel.autoAgentId;
    const u32 newCurrent = manualAgentId ? manualAgentId : autoAgentId;
    const BOOL currentChanged = oldCurrent != newCurrent;
    if (currentChanged) {
        // The old view must still be findable here, so a view's removal has to go through
        // SelectOnViewRemoved before the manager forgets it.
        if (oldCurrent)
            ManagerFindAgent(oldCurrent)->SetTarget(FALSE);
        if (newCurrent)
            ManagerFindAgent(newCurrent)->SetTarget(TRUE);
    }
    const u32 oldMark = s_sel.autoMarkId;
    const u32 newMark = AutoMark(manualAgentId, autoAgentId);
    // The mark can move while the current target stays. With manual 7 and the automatic target
    // going from 9 to 12, 7 remains current and the mark goes from 9 to 12. Either change sends
    // one report, and both together also send just one.
    if (oldMark != newMark) {
        if (oldMark)
            ManagerFindAgent(oldMark)->SetAutoTarget(FALSE);
        if (newMark)
            ManagerFindAgent(newMark)->SetAutoTarget(TRUE);
        Report(newCurrent, newMark);
    } else if (currentChanged) {
        Report(newCurrent, newMark);
    }
    // Stored after the views were told, so code running inside SetTarget or SetAutoTarget still
    // reads the old ids from the getters.
    s_sel.autoMarkId = newMark;
    s_sel.autoAgentId = autoAgentId;
    s_sel.manualAgentId = manualAgentId;
    // The interface hears of each change of either id, even one that moves neither the current
    // target nor the mark and so is not reported to the server.
    const AvUiSelectTargets payload = {newCurrent,  (u32)currentChanged, autoAgentId,
                                       (u32)autoChanged, manualAgentId, (u32)manualChanged};
    WorldUiPost(UI_MSG_SELECT_TARGETS, &payload);
}

// The manager's calls keep their call lines for its tests.
void SelectSetManual(u32 agentId) {
    AvRecordCall("SelectSetManual", agentId);
    SelectSetTargets(agentId, s_sel.autoAgentId);
}

void SelectSetHighlight(u32 agentId) {
    ASSERT(!(agentId && !ManagerFindAgent(agentId)));
    if (!ManagerIsShown() || agentId == s_sel.highlightAgentId)
        return;
    if (s_sel.highlightAgentId)
        ManagerFindAgent(s_sel.highlightAgentId)->SetHighlight(FALSE);
    if (agentId)
        ManagerFindAgent(agentId)->SetHighlight(TRUE);
    s_sel.highlightAgentId = agentId;
}

// ---- automatic target ---------------------------------------------------------------------------
u32 SelectPickBest() {
    // Works in the horizontal plane only. Each candidate gets a score from its distance and its
    // angle to the view direction, and the highest wins, with the present automatic target
    // favoured while the fade runs.
    const float *view = AvGetViewDirection2d();
    const float fx = view[0], fy = view[1];
    const Coord3f *focus = ManagerGetFocusPoint();
    // The favour factor is 1.1 right after a change, 1.05 with 0.1 seconds left and 1 once the
    // fade is over.
    const float k = s_sel.autoTargetFade > 0 ? 1.0f + FADE_BONUS * (s_sel.autoTargetFade / FADE_SECONDS) : 1.0f;
    u32 bestAgentId = 0;
    float bestScore = 0;
    s_candidates.SetCountFewer(0);
    ManagerEnumAgents(FACING_KIND_MASK, &s_candidates);
    for (u32 agentId : s_candidates) {
        const AvAgent *candidate = ManagerFindAgent(agentId);
        const float dx = candidate->m_position.x - focus->x, dy = candidate->m_position.y - focus->y;
        const float d2 = dx * dx + dy * dy;
        if (d2 > FACING_MAX_SQ)
            continue;
        float d = d2;
        MathFastSqrt(&d);
        // At the focus point there is no direction to score.
        if (!(d2 > 0) || !(d > 0))
            continue;
        const float nearness = std::max(0.0f, (FACING_NEAR - d) / FACING_NEAR);
        const float far = std::max(0.0f, (FACING_FAR - d) / FACING_FAR);
        const float c = (dx / d) * fx + (dy / d) * fy;
        float facing = 0;
        // Only candidates within 60 degrees of the view direction get a facing share, and the cube
        // favours the centre: a cosine of 0.75 gives t = 0.5 and a share of 0.125, straight ahead
        // gives 1.
        if (c > 0.5f) {
            const float t = 2.0f * (c - 0.5f);
            facing = t * t * t;
        }
        const float inverse = 1.0f - nearness;
        // Facing blends from nearness towards far. Straight ahead at 1,000 units gives 0.92 / 1.2
        // = 0.77, while 84 units away but behind gives (0.15 + 0.5) / 1.2 = 0.54. Behind and
        // beyond 168 units the score is 0.
        const float score = (0.2f * (1.0f - inverse * inverse) + nearness + (far - nearness) * facing) / 1.2f;
        // The bar is lowered for the present target and raised for those that come after it while
        // it leads, so the favour does not depend on the order of the list. With k = 1.1 the
        // present target beats a best of 0.55 with anything over 0.5, and once it leads with 0.5 a
        // rival needs more than 0.55.
        float bar = bestScore;
        if (agentId == s_sel.autoAgentId)
            bar /= k;
        else if (bestAgentId == s_sel.autoAgentId)
            bar *= k;
        // The strict comparison keeps the earlier of two equal candidates and never takes a score
        // of 0, which the assertion after the loop relies on.
        if (score > bar) {
            bestAgentId = agentId;
            // The plain score is kept, not the bar, so that the factor is applied once per
            // comparison and does not build up.
            bestScore = score;
        }
    }
    s_candidates.SetCountFewer(0);
    ASSERT((!bestAgentId && !bestScore) || (bestAgentId && bestScore));
    return bestAgentId;
}

// Unlike the facing pick this measures in three dimensions and ignores the view direction. A
// candidate at exactly 200 units still counts, and of two equally near ones the first listed is
// taken.
u32 SelectPickNearest() {
    const Coord3f *focus = ManagerGetFocusPoint();
    u32 best = 0;
    float bestSq = std::numeric_limits<float>::infinity();
    s_candidates.SetCountFewer(0);
    ManagerEnumAgents(NEAREST_KIND_MASK, &s_candidates);
    for (u32 agentId : s_candidates) {
        const Coord3f &p = ManagerFindAgent(agentId)->m_position;
        const float dx = p.x - focus->x, dy = p.y - focus->y, dz = p.z - focus->z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 <= NEAREST_MAX_SQ && d2 < bestSq) {
            best = agentId;
            bestSq = d2;
        }
    }
    s_candidates.SetCountFewer(0);
    return best;
}

// The facing pick goes first and the nearest pick only fills in when it finds nothing. With both
// switches off the result is 0, which drops the automatic target.
void SelectRescore() {
    u32 a = 0;
    if (ManagerIsShown()) {
        if (s_sel.autoTargetFacing)
            a = SelectPickBest();
        if (!a && s_sel.autoTargetNearest)
            a = SelectPickNearest();
    }
    if (a != s_sel.autoAgentId) {
        // Restarts the favour period for the newly chosen target, so that two candidates with
        // close scores do not alternate.
        s_sel.autoTargetFade = FADE_SECONDS;
        SelectSetTargets(s_sel.manualAgentId, a);
    }
}

float SelectGetFade() { return s_sel.autoTargetFade; }
void SelectSetFadeForTest(float seconds) { s_sel.autoTargetFade = seconds; }

// ---- views coming, going and changing -----------------------------------------------------------
void SelectOnHideAll(BOOL hide) {
    AvRecordCall("SelectOnHideAll", hide);
    if (hide) {
        // Saved before the next call sets the ids to 0. The automatic target is not saved, as
        // rescoring finds one again.
        s_sel.savedManualId = s_sel.manualAgentId;
        s_sel.savedHighlightId = s_sel.highlightAgentId;
        SelectSetTargets(0, 0);
        if (ManagerIsShown() && s_sel.highlightAgentId) {
            ManagerFindAgent(s_sel.highlightAgentId)->SetHighlight(FALSE);
            s_sel.highlightAgentId = 0;
        }
        return;
    }
    // An outpost shows no targets again.
    const BOOL outpost = AvMapGetKind() == MISSION_MAP_OUTPOST;
    if (!outpost && Retargetable(s_sel.savedManualId))
        SelectSetTargets(s_sel.savedManualId, 0);
    if (!outpost && Retargetable(s_sel.savedHighlightId))
        SelectSetHighlight(s_sel.savedHighlightId);
    // Dropped even when they were not restored, so that a later show cannot bring back a stale
    // selection.
    s_sel.savedManualId = 0;
    s_sel.savedHighlightId = 0;
}

void SelectOnCharCreated(u32 agentId) {
    ASSERT(agentId);
    // The id is asserted to be nonzero, so an empty pending id never matches. A selection made
    // here clears the pending id inside SelectSetTargets.
    if (agentId == s_sel.pendingManualId && AvMapGetKind() != MISSION_MAP_OUTPOST && Retargetable(agentId))
        SelectSetTargets(agentId, s_sel.autoAgentId);
}

void SelectOnViewRemoved(u32 agentId, BOOL keepPending) {
    AvRecordCall("SelectOnViewRemoved", agentId, keepPending);
    // Read now because SelectSetTargets overwrites the manual id, which is needed again for the
    // pending test.
    const BOOL wasManual = agentId == s_sel.manualAgentId;
    if (agentId == s_sel.autoAgentId || wasManual)
        SelectSetTargets(wasManual ? 0 : s_sel.manualAgentId, agentId == s_sel.autoAgentId ? 0 : s_sel.autoAgentId);
    if (wasManual && keepPending)
        s_sel.pendingManualId = agentId;
    // The view is still used here, so this function has to run before the manager drops it.
    if (agentId == s_sel.highlightAgentId && ManagerIsShown()) {
        ManagerFindAgent(agentId)->SetHighlight(FALSE);
        s_sel.highlightAgentId = 0;
    }
}

// Each pair runs the mark and report logic again for the agent's new state.
void SelectRefreshAgent(u32 agentId) {
    AvRecordCall("SelectRefreshAgent", agentId);
    // Clearing and setting again is needed because SelectSetTargets returns early on unchanged
    // ids. An agent that is both automatic and manual target goes through both pairs.
    if (agentId == s_sel.autoAgentId) {
        SelectSetTargets(s_sel.manualAgentId, 0);
        SelectSetTargets(s_sel.manualAgentId, agentId);
    }
    if (agentId == s_sel.manualAgentId) {
        SelectSetTargets(0, s_sel.autoAgentId);
        SelectSetTargets(agentId, s_sel.autoAgentId);
    }
    if (agentId == s_sel.highlightAgentId) {
        if (ManagerIsShown())
            ManagerFindAgent(agentId)->SetHighlight(FALSE);
        s_sel.highlightAgentId = 0;
        // The stored id was set to 0 first, as SelectSetHighlight ignores the id it already holds.
        SelectSetHighlight(agentId);
    }
}

// ---- rings and cursor ---------------------------------------------------------------------------
HMapOverlay SelectMakeRing(float radius, u32 art) {
    ASSERT(art < SELECT_ART);
    // Rings lie on the map; none without one, nor outside the selection's lifetime.
    if (!MapIsCreated() || !s_sel.texSelect)
        return nullptr;
    HMapOverlay ring = nullptr;
    switch (art) {
    case SELECT_ART_DASHED: {
        const u32 flags[] = {0x12};
        ring = MapOverlayCreateRadius(radius, 1, &s_sel.texSelectDashed, flags);
        const MapOverlayParam params[] = {{0, 6, 0.7853982f}};
        MapOverlaySetLayerParams(ring, 1, params);
        break;
    }
    case SELECT_ART_DOUBLE: {
        // One texture serves both layers; the texture and flag arrays need an entry for each
        // layer.
        const HGrTexture textures[] = {s_sel.texSelect, s_sel.texSelect};
        const u32 flags[] = {6, 6};
        ring = MapOverlayCreateRadius(radius, 2, textures, flags);
        const MapOverlayParam params[] = {
            {0, 3, 0.25f}, {0, 5, 0.33333334f}, {1, 3, 0.25f}, {1, 5, 0.33333334f}, {1, 4, 1.5f}};
        MapOverlaySetLayerParams(ring, 5, params);
        break;
    }
    // The assertion above leaves SELECT_ART_PLAIN as the value that gets here.
    default: {
        const u32 flags[] = {2};
        ring = MapOverlayCreateRadius(radius, 1, &s_sel.texSelect, flags);
        break;
    }
    }
    return ring;
}

void AvShowTargetCursor(const AgentPoint *point) {
    if (s_sel.targetCursor) {
        AvGhost *old = s_sel.targetCursor;
        // Pointer and callback are cleared before the destruction; otherwise OnTargetCursorEnd
        // would run for the old ghost and its assertion would fail against the cleared pointer.
        s_sel.targetCursor = nullptr;
        old->destroyCallback = nullptr;
        GhostDestroy(old);
    }
    // Tested after the old cursor is gone, so a call while the views are hidden still removes it.
    if (!ManagerIsShown())
        return;
    float ground[3];
    AvMapGroundPoint(ground, point);
    char16_t path[3];
    FileMakeArchivePath(SELECT_CURSOR_FILE, path);
    AvGhost *ghost = GhostCreate(path, 0, 0.0f, ground, CURSOR_GHOST_FLAGS);
    // Without the model there is no cursor.
    if (!ghost) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: target cursor model %u not available, no cursor shown", SELECT_CURSOR_FILE);
        return;
    }
    s_sel.targetCursor = ghost;
    ghost->destroyCallback = OnTargetCursorEnd;
}

BOOL SelectHasTargetCursor() { return s_sel.targetCursor != nullptr; }

// ---- the api ------------------------------------------------------------------------------------
// The character client passes ids from the server: one without a view is refused, not asserted.
void AvSelectAgent(u32 agentId) {
    AvRecordCall("AvSelectAgent", agentId);
    if (agentId && !ManagerFindAgent(agentId)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: target %u has no view; not selected", agentId);
        return;
    }
    SelectSetTargets(agentId, s_sel.autoAgentId);
}

u32 AvGetManualTarget() {
    AvRecordCall("AvGetManualTarget");
    return s_sel.manualAgentId;
}

u32 SelectGetManual() { return s_sel.manualAgentId; }

// Writes the id alone: no view is told, no mark moves and nothing is reported.
void AvSetManualTargetForTest(u32 agentId) { s_sel.manualAgentId = agentId; }

u32 AvGetAutoTarget() { return s_sel.autoAgentId; }
// Every frame: no call record.
u32 AvGetTarget() { return s_sel.manualAgentId ? s_sel.manualAgentId : s_sel.autoAgentId; }
u32 AvGetHighlight() { return s_sel.highlightAgentId; }

// An id of 0 takes the highlight off. Other ids without a view are turned away here because
// SelectSetHighlight asserts on them.
void AvSetHighlight(u32 agentId) {
    if (agentId && !ManagerFindAgent(agentId)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: highlight of %u without a view ignored", agentId);
        return;
    }
    SelectSetHighlight(agentId);
}

void AvSetAutoTargetFacing(BOOL on) {
    // Both sides are compared as truth values, so another nonzero value for a switch that is
    // already on changes nothing.
    if (!on == !s_sel.autoTargetFacing)
        return;
    s_sel.autoTargetFacing = on ? TRUE : FALSE;
    // Takes effect at once instead of waiting for the next rescoring update.
    SelectRescore();
}

void AvSetAutoTargetNearest(BOOL on) {
    if (!on == !s_sel.autoTargetNearest)
        return;
    // While the facing switch is on too, this one matters only when the facing pick returns 0.
    s_sel.autoTargetNearest = on ? TRUE : FALSE;
    SelectRescore();
}
