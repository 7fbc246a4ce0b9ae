// The base agent view.
#include "Client/AgentView/AvAgent.h"

#include <cmath>
#include <limits>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Const/Const.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/TextCoded.h"

namespace {
constexpr float ONE_DEGREE = 0.017453292f;
constexpr float TURN_RATE = 6.3661976f;  // 20 / pi: a quarter turn in a quarter second
// TURN_RATE is multiplied by the remaining angle, so the speed falls as a turn closes; this floor,
// in radians per second, takes over below about 0.785 rad (5 / 6.366), and the turn ends instead
// of creeping.
constexpr float TURN_RATE_MIN = 5.0f;
constexpr float NEAR_SQ = 1500.0f * 1500.0f;
constexpr float FADE_END = 5000.0f;
constexpr float FADE_START = 4750.0f;
constexpr u32 LABEL_SHOWN_MASK = AV_FLAG_UNDER_CURSOR | AV_FLAG_HIGHLIGHT | AV_FLAG_TARGET |
                                 AV_FLAG_AUTO_TARGET | AV_FLAG_LABEL_ALWAYS;
constexpr u32 HIGHLIGHT_EFFECT = 5;

enum : u32 { LABEL_HIDDEN = 0, LABEL_SHOWN = 1, LABEL_NEAR_ONLY = 2 };

// Highlight is tested before target, so a view that is both gets the highlight's style.
i32 LabelStyle(u32 flags) {
    if (flags & AV_FLAG_HIGHLIGHT)
        return -4;
    if (flags & AV_FLAG_TARGET)
        return -5;
    return -6;
}

// Floating notices only while views are shown, within 5000 units of the eye and not invisible.
BOOL NoticeAllowed(const AvAgent *view) {
    // The test reads the opacity ceiling, not the faded m_opacity, and treats both 0 and 1 as
    // invisible.
    return ManagerIsShown() && AvDistanceFromEye(&view->m_position) <= FADE_END && view->m_maxOpacity > 1;
}
}  // namespace

// The order of the tests is the priority: hidden beats everything, then one flag of
// LABEL_SHOWN_MASK is enough. Near-only needs AV_FLAG_NEAR and AV_FLAG_LABEL_NEAR together, with
// AV_FLAG_NO_NEAR_LABEL clear.
u32 AvAgentLabelState(u32 flags) {
    if (flags & AV_FLAG_HIDDEN)
        return LABEL_HIDDEN;
    if (flags & LABEL_SHOWN_MASK)
        return LABEL_SHOWN;
    if (!(flags & AV_FLAG_NO_NEAR_LABEL) && (flags & AV_FLAG_NEAR) && (flags & AV_FLAG_LABEL_NEAR))
        return LABEL_NEAR_ONLY;
    return LABEL_HIDDEN;
}

// The ground key starts at infinity, which equals no real coordinate, so the first QueryGround has
// to ask the map. Agent id 0 keeps the field defaults and makes no agent calls. The height stays 0
// here; SetModel, SetAlignToGround or an Update that sees movement puts the view on the ground.
AvAgent::AvAgent(u32 agentId, u32 kind)
    : m_agentId(agentId),
      m_groundKeyX(std::numeric_limits<float>::infinity()),
      m_groundKeyY(std::numeric_limits<float>::infinity()),
      m_kind(kind) {
    PartitionLinkInit(&m_partitionLink);
    if (!agentId)
        return;
    AgentPoint point;
    AgentGetPoint(&point, agentId);
    m_position = {point.x, point.y, 0};
    m_plane = point.plane;
    float velocity[2];
    AgentGetVelocity(velocity, agentId);
    m_velocity = {velocity[0], velocity[1], 0};
    AgentGetDirection(m_direction, agentId);
    // A zero direction would have no heading, and ComputeBasis divides by its squared length, so
    // the view faces +x instead.
    if (m_direction[0] == 0 && m_direction[1] == 0)
        m_direction[0] = 1;
    m_heading = std::atan2(m_direction[1], m_direction[0]);
    m_forward = {m_direction[0], m_direction[1], 0};
    if (!ManagerIsShown())
        m_avFlags |= AV_FLAG_HIDDEN;
}

// The view must already be out of the selection list. It closes its own model and ring handles,
// and takes down a label that is still up; the hide message needs only the agent id, so no virtual
// call is made from here.
AvAgent::~AvAgent() {
    ASSERT(!m_selectLink.IsLinked());
    if (m_model)
        HandleClose(m_model);
    CloseSelectRing();
    if (AvAgentLabelState(m_avFlags) != LABEL_HIDDEN)
        WorldUiPost(UI_MSG_AGENT_NAME_HIDE, &m_agentId);
    m_managerLink.Unlink();
}

// Writes the same colour and kind that CreateSelectRing starts with, so that caller can ignore the
// result.
BOOL AvAgent::GetSelectRing(BOOL, AvSelectRing *out) {
    out->color = 0;
    out->kind = 2;
    return FALSE;
}

void AvAgent::GetLabels(AvLabel *primary, AvLabel *secondary) {
    *primary = {};
    if (secondary)
        *secondary = {};
}

BOOL AvAgent::MatchesKind(u32 kindMask, float *priority) {
    *priority = 0;
    return (kindMask & m_kind) != 0;
}

BOOL AvAgent::IntersectRay(const Coord3f *origin, const Coord3f *direction, float *distance) {
    if (!m_opacity)
        return FALSE;
    // Heights are subtracted because z grows downward (up is 0, 0, -1): the top of the cylinder is
    // m_position.z - Height() and its foot is m_position.z.
    const float cylinder[5] = {m_position.x, m_position.y, Radius(), m_position.z - Height(), m_position.z};
    return AvUtilRayCylinder(cylinder, origin, direction, distance);
}

// ---- flags and labels ---------------------------------------------------------------------------
void AvAgent::SetFlags(u32 mask, BOOL on) {
    const u32 old = m_avFlags;
    const u32 now = on ? old | mask : old & ~mask;
    // Setting bits that are already set, or clearing clear ones, ends here, so Update can call
    // this every frame without posting messages.
    if (now == old)
        return;
    m_avFlags = now;
    NotifyFlags(old, now, FALSE);
}

BOOL AvAgent::LabelVisible() const {
    return AvAgentLabelState(m_avFlags) != LABEL_HIDDEN;
}

// Turns a change of flag words into at most one label message. A label that goes away posts a hide
// with the id alone; otherwise something is posted only when the style or the label state changed,
// or when force is set.
void AvAgent::NotifyFlags(u32 oldFlags, u32 newFlags, BOOL force) {
    const u32 oldState = AvAgentLabelState(oldFlags);
    const u32 newState = AvAgentLabelState(newFlags);
    if (oldState != LABEL_HIDDEN && newState == LABEL_HIDDEN) {
        WorldUiPost(UI_MSG_AGENT_NAME_HIDE, &m_agentId);
        return;
    }
    const i32 style = LabelStyle(newFlags);
    if (!force && style == LabelStyle(oldFlags) && oldState == newState)
        return;
    const BOOL highlighted = (newFlags & AV_FLAG_HIGHLIGHT) != 0;
    AvLabel primary = {}, secondary = {};
    // The secondary label is requested only while highlighted; otherwise its fields stay zero in
    // the message.
    GetLabels(&primary, highlighted ? &secondary : nullptr);
    // A view that supplies no primary text has no label to show, whatever its flags say.
    if (!primary.text)
        return;
    const BOOL nearOnly = newState == LABEL_NEAR_ONLY;
    const BOOL target = (newFlags & AV_FLAG_TARGET) != 0;
    const u32 persistent = (primary.persistent || !nearOnly || target) ? 1 : 0;
    AvUiName name = {};
    name.agentId = m_agentId;
    name.persistent = persistent;
    name.persistent2 = persistent;
    name.text = primary.text;
    name.style = style;
    // The near colour is for labels shown only by proximity. Once the view is marked, for example
    // by the cursor, the state is LABEL_SHOWN and the normal colour is used.
    name.color = nearOnly && !target ? primary.nearColor : primary.color;
    name.value = primary.value;
    name.highlight = highlighted ? 0x100 : 0;
    name.secondaryText = secondary.text;
    name.secondaryColor = secondary.color;
    name.secondaryValue = secondary.value;
    // A move between shown and near-only counts as a change of state, so it posts a show again,
    // not an update.
    WorldUiPost(oldState == newState ? UI_MSG_AGENT_NAME_UPDATE : UI_MSG_AGENT_NAME_SHOW, &name);
}

// ---- model, scale and opacity -------------------------------------------------------------------
void AvAgent::SetModel(HModel model) {
    if (m_model)
        HandleClose(m_model);
    // The view holds its own duplicate, and the caller keeps its handle. With a null model the
    // function stops below, leaving the cylinders at their previous sizes.
    m_model = model ? HandleDuplicate(model) : nullptr;
    if (!m_model)
        return;
    for (unsigned i = 0; i < 3; ++i) {
        float radius = 0, top = 0, bottom = 0;
        ModelGetBoundingCylinder(m_model, i, &radius, &top, &bottom);
        // The sizes are stored already scaled. They must be filled before the ground query below,
        // which derives its radius from Radius().
        m_cylinders[i][0] = radius * m_scale;
        m_cylinders[i][1] = std::fabs(bottom - top) * m_scale;
    }
    // The cached ground is keyed by point; a new radius asks again.
    const AgentPoint point = {m_position.x, m_position.y, m_plane, m_groundKeyTrapezoid};
    m_groundKeyX = std::numeric_limits<float>::infinity();
    m_position.z = QueryGround(&point, &m_groundNormal);
    PlaceModel();
    // UpdateFade tells the model only about changes, so a new model attached to a partly faded
    // view has to be given the current opacity here.
    if (m_opacity != 255)
        ModelSetOpacity(m_model, m_opacity);
}

// Hands the view's handle to the manager instead of closing it. Clearing m_model keeps the
// destructor and SetModel from closing it again.
void AvAgent::ReleaseModel() {
    ASSERT(m_model);
    ManagerReleaseModel(m_model);
    m_model = nullptr;
}

// Zero means 1, which also keeps m_scale nonzero for the division. The stored sizes are rescaled
// by the ratio: going from 2 to 3 multiplies them by 1.5. With apply FALSE only the sizes change,
// not the model.
void AvAgent::SetScale(float scale, BOOL apply) {
    if (scale == 0)
        scale = 1.0f;
    const float factor = scale / m_scale;
    for (auto &cylinder : m_cylinders)
        cylinder[0] *= factor, cylinder[1] *= factor;
    m_scale = scale;
    if (apply && m_model)
        ModelSetScale(m_model, scale);
}

// Only stored; it reaches the model at the next UpdateFade.
void AvAgent::SetMaxOpacity(u8 opacity) {
    m_maxOpacity = opacity;
}

// Writes the flag directly because neither the label state nor the label style reads it.
// UpdateFade does: it keeps the view's own ceiling during a cinematic.
void AvAgent::SetTranslucent(BOOL on) {
    if (on)
        m_avFlags |= AV_FLAG_TRANSLUCENT;
    else
        m_avFlags &= ~AV_FLAG_TRANSLUCENT;
}

void AvAgent::UpdateFade() {
    const float d = AvDistanceFromEye(&m_position);
    u32 opacity;
    if (d > FADE_END) {
        opacity = 0;
    } else {
        u32 target = m_maxOpacity;
        // A cinematic shows views at full opacity whatever their ceiling, unless they are marked
        // translucent. The distance fade below still applies.
        if ((AvManagerGetFlags() & AV_MANAGER_CINEMATIC) && !(m_avFlags & AV_FLAG_TRANSLUCENT))
            target = 255;
        if (d > FADE_START) {
            // Linear over the 250 units between FADE_START and FADE_END: with a target of 200 at
            // distance 4875, 125 * 200 / 250 = 100 is taken off, leaving 100.
            const float reduced = (float)target - std::nearbyint((d - FADE_START) * (float)target / 250.0f);
            target = reduced > 0 ? (u32)reduced : 0;
        }
        opacity = target;
    }
    if (opacity == m_opacity)
        return;
    m_opacity = (u8)opacity;
    if (m_model)
        ModelSetOpacity(m_model, opacity);
}

// ---- update -------------------------------------------------------------------------------------
BOOL AvAgent::Turn(float elapsed) {
    float target[2];
    AgentGetDirection(target, m_agentId);
    if (target[0] == 0 && target[1] == 0)
        target[0] = 1, target[1] = 0;
    // An exact comparison works because the last step of a turn copies the target itself; a
    // direction rebuilt from cosine and sine might never equal it. The turn flags are therefore
    // cleared one call after the turn ends.
    if (target[0] == m_direction[0] && target[1] == m_direction[1]) {
        m_avFlags &= ~(AV_FLAG_TURN_POSITIVE | AV_FLAG_TURN_NEGATIVE);
        return FALSE;
    }
    float diff = std::atan2(target[1], target[0]) - m_heading;
    // Wrapping the difference makes the view turn the short way round.
    AvUtilWrapAngle(&diff);
    if (std::fabs(diff) < ONE_DEGREE) {
        m_heading = std::atan2(target[1], target[0]);
        m_direction[0] = target[0], m_direction[1] = target[1];
    } else {
        float rate = diff * TURN_RATE;
        if (std::fabs(rate) < TURN_RATE_MIN)
            rate = diff > 0 ? TURN_RATE_MIN : -TURN_RATE_MIN;
        float step = elapsed * rate;
        // Prevents overshoot on long frames: with 0.1 rad left and 0.1 s elapsed, the floor rate
        // would step 0.5 rad, so the step is cut to 0.1.
        if (std::fabs(step) > std::fabs(diff))
            step = diff;
        m_heading += step;
        AvUtilWrapAngle(&m_heading);
        m_direction[0] = std::cos(m_heading), m_direction[1] = std::sin(m_heading);
    }
    m_avFlags &= ~(AV_FLAG_TURN_POSITIVE | AV_FLAG_TURN_NEGATIVE);
    m_avFlags |= diff > 0 ? AV_FLAG_TURN_POSITIVE : AV_FLAG_TURN_NEGATIVE;
    return TRUE;
}

// Returns the ground height and normal, asking the map only when the point differs from the cached
// key. Off plane 0, a failed query is retried on the next call even at the same point. A failure
// leaves the key, height and normal alone, so the caller gets the last good ground.
float AvAgent::QueryGround(const AgentPoint *point, Coord3f *normal) {
    const BOOL cached = point->x == m_groundKeyX && point->y == m_groundKeyY && point->plane == m_groundKeyPlane &&
                        (point->plane == 0 || !(m_avFlags & AV_FLAG_NO_GROUND));
    if (!cached) {
        float altitude;
        Coord3f n;
        if (MapQueryAltitude(point, Radius() * 0.25f, &altitude, &n)) {
            m_groundKeyX = point->x, m_groundKeyY = point->y, m_groundKeyPlane = point->plane;
            m_groundKeyTrapezoid = point->trapezoid;
            m_avFlags &= ~AV_FLAG_NO_GROUND;
            m_groundNormal = n;
            // One unit less is one unit higher, since z grows downward.
            m_groundZ = altitude - 1.0f;
        } else {
            m_avFlags |= AV_FLAG_NO_GROUND;
        }
    }
    *normal = m_groundNormal;
    return m_groundZ;
}

// Builds m_forward and m_up from the facing and the ground normal. Without alignment or the
// skeleton flag the model stands upright; full alignment takes the normal as up.
void AvAgent::ComputeBasis(const Coord3f *normal) {
    m_forward = {m_direction[0], m_direction[1], 0};
    m_up = {0, 0, -1};
    const BOOL align = (m_avFlags & AV_FLAG_ALIGN_TO_GROUND) != 0;
    const BOOL slope = m_model && (ModelGetSkeletonFlags(m_model) & 0x8) && !align;
    if (align) {
        m_up = *normal;
    } else if (slope) {
        // Up leans with the ground along the facing only.
        const float lenSq = m_direction[0] * m_direction[0] + m_direction[1] * m_direction[1];
        // Projects the normal onto the facing, so sideways tilt is dropped. Facing (1, 0), a
        // normal of (0.6, 0, -0.8) gives up (0.6, 0, -0.8), while (0, 0.6, -0.8) gives (0, 0, -1).
        const float along = (normal->x * m_direction[0] + normal->y * m_direction[1]) / lenSq;
        const float x = along * m_direction[0], y = along * m_direction[1];
        const float rest = 1.0f - x * x - y * y;
        // The clamp keeps a normal slightly longer than 1 from producing the root of a negative
        // number.
        m_up = {x, y, -std::sqrt(rest > 0 ? rest : 0)};
    } else {
        return;
    }
    // forward = up x (the facing turned into the horizontal plane), normalised.
    const Coord3f side = {-m_direction[1], m_direction[0], 0};
    // For up (0.6, 0, -0.8) and facing (1, 0) this is (0.8, 0, 0.6): perpendicular to up and
    // pointing down the slope.
    Coord3f f = {m_up.y * side.z - m_up.z * side.y, m_up.z * side.x - m_up.x * side.z,
                 m_up.x * side.y - m_up.y * side.x};
    const float len = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    if (len > 0)
        m_forward = {f.x / len, f.y / len, f.z / len};
}

void AvAgent::PlaceModel() {
    if (!m_model)
        return;
    ComputeBasis(&m_groundNormal);
    ModelSetPosition(m_model, &m_position, &m_forward, &m_up);
}

void AvAgent::Update(float elapsed) {
    // A view can outlive its agent until its owner removes it: it stays where it was.
    if (!AgentIsValid(m_agentId))
        return;
    // Turning comes first, because placing the model and the ring below uses the new m_direction.
    const BOOL turned = Turn(elapsed);
    AgentPoint point;
    AgentGetPoint(&point, m_agentId);
    BOOL moved = FALSE;
    if (point.x != m_position.x || point.y != m_position.y) {
        float velocity[2];
        AgentGetVelocity(velocity, m_agentId);
        // Averaging with the previous value smooths jumps: from rest, a steady 100 reads 50, then
        // 75, then 87.5.
        m_velocity.x = (m_velocity.x + velocity[0]) * 0.5f;
        m_velocity.y = (m_velocity.y + velocity[1]) * 0.5f;
        moved = TRUE;
    } else if (m_velocity.x != 0 || m_velocity.y != 0 || m_velocity.z != 0 || point.plane != 0) {
        // Reached when the agent stands still: leftover velocity is dropped, and off plane 0 the
        // ground is looked up each frame, where the cache answers unless the last query failed.
        m_velocity = {};
        moved = TRUE;
    }
    if (moved) {
        m_plane = point.plane;
        m_position.x = point.x, m_position.y = point.y;
        m_position.z = QueryGround(&point, &m_groundNormal);
    }
    if ((turned || moved) && m_model)
        PlaceModel();
    const Coord3f *focus = ManagerGetFocusPoint();
    const float dx = m_position.x - focus->x, dy = m_position.y - focus->y, dz = m_position.z - focus->z;
    // Compares squared distances to avoid a root. The label is notified only when the flag flips.
    SetFlags(AV_FLAG_NEAR, dx * dx + dy * dy + dz * dz < NEAR_SQ);
    if (m_selectRing) {
        const AgentPoint at = {m_position.x, m_position.y, m_plane, nullptr};
        MapOverlaySetPosition(m_selectRing, &at, m_direction);
    }
}

// ---- selection marks ----------------------------------------------------------------------------
void AvAgent::CreateSelectRing(BOOL isTarget) {
    if (!ManagerIsShown())
        return;
    AvSelectRing ring = {0, 2};
    GetSelectRing(isTarget, &ring);
    // Overwrites m_selectRing without closing it, so callers must hold no ring at this point.
    // While views are not shown, none is made.
    m_selectRing = SelectMakeRing(Radius(), ring.kind);
    if (!m_selectRing)
        return;
    const AgentPoint at = {m_position.x, m_position.y, m_plane, nullptr};
    MapOverlaySetPosition(m_selectRing, &at, m_direction);
    u8 color[4];
    memcpy(color, &ring.color, 4);
    MapOverlaySetColor(m_selectRing, color);
}

void AvAgent::CloseSelectRing() {
    if (m_selectRing)
        HandleClose(m_selectRing);
    m_selectRing = nullptr;
}

void AvAgent::SetHighlight(BOOL on) {
    // Both sides are reduced to 0 or 1 because a BOOL may carry any nonzero value.
    if (!!(m_avFlags & AV_FLAG_HIGHLIGHT) == !!on)
        return;
    const u32 old = m_avFlags;
    // The controlled agent gets the ring and the label style but not the material effect.
    const BOOL controlled = ManagerGetControlledAgent() == m_agentId;
    if (on) {
        if (!controlled && m_model)
            ModelAddMaterialEffect(m_model, HIGHLIGHT_EFFECT);
        // A target already has its own ring, so highlighting leaves that one in place, both here
        // and when switching off.
        if (!(m_avFlags & AV_FLAG_TARGET))
            CreateSelectRing(FALSE);
        m_avFlags |= AV_FLAG_HIGHLIGHT;
    } else {
        if (!controlled && m_model)
            ModelRemoveMaterialEffect(m_model, HIGHLIGHT_EFFECT);
        if (!(m_avFlags & AV_FLAG_TARGET))
            CloseSelectRing();
        m_avFlags &= ~AV_FLAG_HIGHLIGHT;
    }
    NotifyFlags(old, m_avFlags, FALSE);
}

void AvAgent::SetTarget(BOOL on) {
    if (!!(m_avFlags & AV_FLAG_TARGET) == !!on)
        return;
    const u32 old = m_avFlags;
    if (on) {
        // The highlight's ring gives way to the target's.
        CloseSelectRing();
        CreateSelectRing(TRUE);
        m_avFlags |= AV_FLAG_TARGET;
    } else {
        // The flag is cleared before the ring is replaced, and a view that is still highlighted
        // gets the highlight's ring back.
        m_avFlags &= ~AV_FLAG_TARGET;
        CloseSelectRing();
        if (m_avFlags & AV_FLAG_HIGHLIGHT)
            CreateSelectRing(FALSE);
    }
    NotifyFlags(old, m_avFlags, FALSE);
}

void AvAgent::SetAutoTarget(BOOL on) {
    SetFlags(AV_FLAG_AUTO_TARGET, on);
}

void AvAgent::SetAlignToGround(BOOL on) {
    if (!!(m_avFlags & AV_FLAG_ALIGN_TO_GROUND) == !!on)
        return;
    SetFlags(AV_FLAG_ALIGN_TO_GROUND, on);
    const AgentPoint point = {m_position.x, m_position.y, m_plane, m_groundKeyTrapezoid};
    // The point has not changed, so the key is spoiled to force a fresh query. Placing the model
    // then applies the new basis at once, even if the agent stands still.
    m_groundKeyX = std::numeric_limits<float>::infinity();
    m_position.z = QueryGround(&point, &m_groundNormal);
    PlaceModel();
}

// ---- points and picking -------------------------------------------------------------------------
void AvAgent::GetAttachPoint(u32 actionPointId, Coord3f *out) {
    // Falls back to the middle of the body when the model was not drawn or lacks the point: at z
    // -100 with height 80, that is -140.
    if ((m_avFlags & AV_FLAG_DRAWN) && m_model && AvUtilGetActionPoint(m_model, actionPointId, out))
        return;
    *out = {m_position.x, m_position.y, m_position.z - Height() * 0.5f};
}

Coord3f *AvAgent::GetVelocity(Coord3f *out) {
    const AgentPoint point = {m_position.x, m_position.y, m_plane, m_groundKeyTrapezoid};
    const float ground = MapGetAltitude(&point, 0.0f);
    // Stores the vertical part in m_velocity as well as returning it. A nonzero value makes the
    // next Update of a standing agent take its stopping branch and clear the velocity.
    m_velocity.z = (m_position.z - ground) / 0.1f;
    *out = m_velocity;
    return out;
}

BOOL AvAgent::HitsRay(const Coord3f *origin, const Coord3f *direction, float maxDistance, float tolerance) const {
    if (!m_opacity)
        return FALSE;
    const float dx = direction->x, dy = direction->y;
    const float s = -(dx * dx + dy * dy);
    // A vertical ray has no horizontal nearest point: no hit, as for the cylinder test.
    if (s == 0)
        return FALSE;
    const float wx = origin->x - m_position.x, wy = origin->y - m_position.y;
    // The ray parameter where its horizontal track passes nearest the agent: from (0, 0) along (1,
    // 0) with the agent at (100, 0), s is -1 and t is 100.
    const float t = (dx * wx + dy * wy) / s;
    if (t > maxDistance)
        return FALSE;
    const float margin = t * tolerance;
    if (margin + Radius() < std::fabs(dx * wy - dy * wx) / std::fabs(s))
        return FALSE;
    const float z = origin->z + t * direction->z;
    // The height at that parameter must lie between head and foot, each pushed out by the margin;
    // with t 1000 and tolerance 0.01 that is 10 units.
    return m_position.z - Height() - margin <= z && z <= m_position.z + margin;
}

BOOL AvAgent::ModelHitsRay(HGrModel model, const Coord3f *origin, const Coord3f *direction, float *distance) const {
    // Besides being visible, the view must carry AV_FLAG_DRAWN. The model tested is the caller's,
    // not m_model.
    if (!m_opacity || !(m_avFlags & AV_FLAG_DRAWN))
        return FALSE;
    return GrModelIntersectRay(model, origin, direction, 0.01f, distance, 0) != 0;
}

// ---- floating notices ---------------------------------------------------------------------------
void AvAgent::PostFloatText(u32 kind, const char16_t *text, const u32 *color, u32 a, u32 b) {
    ASSERT(text);
    if (!NoticeAllowed(this))
        return;
    // A null colour is sent as 0. The payload lives on the stack, so its address is good only
    // during the post.
    const AvUiFloatText payload = {m_agentId, kind, text, color ? *color : 0, a, b};
    WorldUiPost(UI_MSG_AGENT_FLOAT_ADD, &payload);
}

void AvAgent::PostFloatNumber(u32 a, u32 b, u32 c) {
    if (!NoticeAllowed(this))
        return;
    // The arguments change order in the payload: c goes second, and b comes before a near the end.
    const AvUiFloatNumber payload = {m_agentId, c, nullptr, 0, 0, 0, 0, 0, b, a, 0};
    WorldUiPost(UI_MSG_AGENT_FLOAT_NUMBER_ADD, &payload);
}

void AvAgent::PostFloatModelText(const char16_t *text, u32 a, u32 b, u32 c) {
    if (!NoticeAllowed(this))
        return;
    const AvUiFloatModelText payload = {m_agentId, c, text, a, b, 0, 0, 0, 0, 0};
    WorldUiPost(UI_MSG_AGENT_FLOAT_MODEL_TEXT_ADD, &payload);
}

void AvAgent::PostSkillNumber(u32 skillId, u32 a, u32 b, u32 c) {
    // Checked before the skill table is read and before the distance test, so a bad id is logged
    // even when no notice would be shown.
    if (skillId >= SKILLS) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: skill number for skill %u out of range", skillId);
        return;
    }
    if (!NoticeAllowed(this))
        return;
    const char16_t *name = TextEncodeId(ConstSkillGet(skillId)->nameText);
    const AvUiFloatNumber payload = {m_agentId, c, name, 0, 7, 0, skillId, ManagerGetFloatTextStyle() ? 2u : 1u, b, a, 0};
    WorldUiPost(UI_MSG_AGENT_FLOAT_NUMBER_ADD, &payload);
}
