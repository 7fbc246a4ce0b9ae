// Streaks: emission along two trail points of a model, per-segment fade, and the streak list the
// agent-view render step walks.
#include "Client/AgentView/AvStreak.h"

#include <cmath>
#include <limits>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/List.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvRecord.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Const/Const.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

namespace {

// Draws a fading ribbon behind a moving model. StreakCreate checks its input, builds a graphics
// model over a dynamic vertex buffer and puts the streak in a list. Each AvStreakRender call reads
// the model's points afresh and runs StreakStep, which fades the old segments, then emits those
// now due, and reports whether the streak is over. Finished streaks leave the list; the others add
// their graphics model to the frame. The free-slot list is shared by the streaks but cleared at
// the start of each step, so nothing passes from one streak to the next.
constexpr u32 STREAK_SOLID_COLOR = 0xFFC04040;
constexpr u32 STREAK_TRANSFORM = 2;
constexpr float STREAK_U_STEP = 0.1f;

// Free slots found by the fade, reused by every update.
std::vector<u32> s_freeSlots;

// Bounds only grow; a faded segment does not shrink them. They start inverted, max at -infinity
// and min at +infinity, so the first point sets both. An infinite x would spoil them for good,
// hence the assert.
void GrowBounds(StreakState *s, const Coord3f &position) {
    ASSERT(position.x != (float)HUGE_VAL);
    s->boundMax = {std::max(s->boundMax.x, position.x), std::max(s->boundMax.y, position.y),
                   std::max(s->boundMax.z, position.z)};
    s->boundMin = {std::min(s->boundMin.x, position.x), std::min(s->boundMin.y, position.y),
                   std::min(s->boundMin.z, position.z)};
}

u8 Alpha(const StreakVertex &v) {
    return (u8)(v.color >> 24);
}

void SetAlpha(StreakVertex *v, u32 alpha) {
    v->color = (v->color & 0x00FFFFFF) | alpha << 24;
}

void SplineBlend(float t, const Coord3f &a, const Coord3f &b, const Coord3f &c, Coord3f *out) {
    const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z}, pc[3] = {c.x, c.y, c.z};
    float o[3];
    MathSplineBlend3d(t, pa, pb, pc, o);
    *out = {o[0], o[1], o[2]};
}

}  // namespace

// Without the two keyed points, allowOrigin falls back to action point 0, spread by 5 units each
// way in z: an origin at z 100 gives 95 and 105, so the ribbon still has a width. On failure
// points is left unwritten.
BOOL StreakReadPoints(HModel model, BOOL allowOrigin, Coord3f points[2]) {
    if (AvUtilGetActionPoints(model, STREAK_POINTS_KEY, 2, points))
        return TRUE;
    if (!allowOrigin)
        return FALSE;
    Coord3f origin;
    if (!AvUtilGetActionPoint(model, 0, &origin))
        return FALSE;
    points[0] = {origin.x, origin.y, origin.z - 5};
    points[1] = {origin.x, origin.y, origin.z + 5};
    return TRUE;
}

void StreakStateInit(StreakState *state, u32 segmentCount, float fadeTime, u8 alpha, float duration,
                     const Coord3f points[2]) {
    const float inf = std::numeric_limits<float>::infinity();
    *state = {};
    state->segmentCount = segmentCount;
    state->alpha = alpha;
    // duration must be above zero; StreakCreate turns other values away. 20 segments over 0.5 s
    // give 40 per second.
    state->createRate = (float)segmentCount / duration;
    // A class without fade time loses its segments in the frame after they appear.
    state->fadeRate = fadeTime > 0 ? (float)alpha / fadeTime : 1e6f;
    state->lastSegment = -1;
    state->boundMax = {-inf, -inf, -inf};
    state->boundMin = {inf, inf, inf};
    state->prevEdge[0] = state->curEdge[0] = points[0];
    state->prevEdge[1] = state->curEdge[1] = points[1];
}

// Writes two triangles into one slot: old B, old A, new A, then old B, new A, new B. Vertices 2
// and 5 thus hold the new edge, which the next segment reads back as its old one and StreakStep
// tests for fading, so all three places depend on this order.
void StreakFillSegment(StreakState *s, StreakVertex *vertices, const Coord3f points[2], float f, int previous,
                       u32 slot) {
    Coord3f oldA = s->curEdge[0], oldB = s->curEdge[1];
    u32 oldAlphaA = s->alpha, oldAlphaB = s->alpha;
    // The previous segment's edge is read as it stands now, already faded, so neighbours join
    // without a jump in place or brightness.
    if (previous >= 0) {
        const StreakVertex *p = vertices + (size_t)previous * STREAK_SLOT_VERTICES;
        oldA = p[2].position;
        oldB = p[5].position;
        oldAlphaA = Alpha(p[2]);
        oldAlphaB = Alpha(p[5]);
    }
    Coord3f newA = points[0], newB = points[1];
    u32 alphaA = s->alpha, alphaB = s->alpha;
    if (f != 1.0f) {
        SplineBlend(f, s->prevEdge[0], s->curEdge[0], points[0], &newA);
        SplineBlend(f, s->prevEdge[1], s->curEdge[1], points[1], &newB);
        // Alpha climbs from the old edge towards the start alpha: old 100, start 200 and f 0.25
        // give 125.
        alphaA = MathRoundToUnsigned(f * (float)((int)s->alpha - (int)oldAlphaA) + (float)oldAlphaA);
        alphaB = MathRoundToUnsigned(f * (float)((int)s->alpha - (int)oldAlphaB) + (float)oldAlphaB);
    }
    // count is the number emitted so far, not the slot, so the texture runs on evenly when slots
    // are reused: the fifth segment spans u 0.4 to 0.5.
    const float u = STREAK_U_STEP * (float)s->count;
    const float u1 = u + STREAK_U_STEP;
    StreakVertex *v = vertices + (size_t)slot * STREAK_SLOT_VERTICES;
    v[0].position = oldB, v[0].u = u, v[0].v = 0, SetAlpha(&v[0], oldAlphaB);
    v[1].position = oldA, v[1].u = u, v[1].v = 1, SetAlpha(&v[1], oldAlphaA);
    v[2].position = newA, v[2].u = u1, v[2].v = 1, SetAlpha(&v[2], alphaA);
    v[3] = v[0];
    v[4] = v[2];
    v[5].position = newB, v[5].u = u1, v[5].v = 0, SetAlpha(&v[5], alphaB);
    GrowBounds(s, newA);
    GrowBounds(s, newB);
}

// Fading comes before emission so that new segments are not dimmed in the frame they appear, and
// slots freed by the fade can be filled at once.
BOOL StreakStep(StreakState *s, float elapsed, const Coord3f *points, IStreakSink *sink) {
    BOOL dead = TRUE;
    s_freeSlots.clear();
    StreakVertex *vertices = nullptr;
    if (s->slots) {
        // The cap comes before the rounding because the rate can be 1e6; 255 already clears any
        // alpha. A rate of 400 over 0.05 s takes off 20.
        const u32 fade = MathRoundToUnsigned(std::min(elapsed * s->fadeRate, 255.0f));
        vertices = sink->Lock(s->slots * STREAK_SLOT_VERTICES);
        for (u32 i = 0; i < s->slots; ++i) {
            StreakVertex *v = vertices + (size_t)i * STREAK_SLOT_VERTICES;
            for (unsigned k = 0; k < STREAK_SLOT_VERTICES; ++k) {
                const u32 a = Alpha(v[k]);
                SetAlpha(&v[k], a > fade ? a - fade : 0);
            }
            // The old edge never starts brighter than the new one, so a new edge at zero means the
            // whole segment is invisible.
            if (!Alpha(v[2]) && !Alpha(v[5])) {
                s_freeSlots.push_back(i);
                // The slot may be overwritten below, so it can no longer serve as the previous
                // segment; the next one starts from curEdge instead.
                if ((int)i == s->lastSegment)
                    s->lastSegment = -1;
            } else {
                dead = FALSE;
            }
        }
    }
    // Nothing emitted yet is not the same as faded out: a streak still waiting for its first
    // segment must stay alive.
    if (!s->count)
        dead = FALSE;
    s->age += elapsed;
    ASSERT(s->age >= 0.0f && "m_age >= 0.0f");
    ASSERT(s->createRate >= 0.0f && "m_createRate >= 0.0f");
    // At 40 segments per second and an age of 0.11 s the target is 4. The cap ends emission once
    // the whole count is out.
    const u32 target = MathFloorToUnsigned(std::min(s->createRate * s->age, (float)s->segmentCount));
    if (s->count < target) {
        // The model gone, or without its points any more: no further segments.
        if (!points || points[0].x == (float)HUGE_VAL || points[1].x == (float)HUGE_VAL) {
            dead = TRUE;
            // Segments still showing keep the streak alive until they fade.
            for (u32 i = 0; i < s->slots && vertices; ++i) {
                const StreakVertex *v = vertices + (size_t)i * STREAK_SLOT_VERTICES;
                if (Alpha(v[2]) || Alpha(v[5]))
                    dead = FALSE;
            }
        } else {
            if (!s->count) {
                GrowBounds(s, points[0]);
                GrowBounds(s, points[1]);
            }
            dead = FALSE;
            const u32 n = target - s->count;
            // A long frame can owe several segments, spread along the spline up to the new points:
            // with n 4 the fractions are 0.25, 0.5, 0.75 and 1.
            const float step = 1.0f / (float)n;
            for (u32 k = 1; k <= n; ++k) {
                u32 slot;
                if (!s_freeSlots.empty()) {
                    slot = s_freeSlots.back();
                    s_freeSlots.pop_back();
                } else {
                    // Growing needs a new Lock for one more slot, so an open lock is closed first
                    // and the old vertices pointer is replaced.
                    slot = s->slots++;
                    if (vertices)
                        sink->Unlock(&s->boundMin, &s->boundMax);
                    vertices = sink->Lock(s->slots * STREAK_SLOT_VERTICES);
                }
                StreakFillSegment(s, vertices, points, (float)k * step, s->lastSegment, slot);
                ++s->count;
                s->lastSegment = (int)slot;
            }
            // The edges move on only after the loop, because all segments of the batch blend
            // against the same two older edges.
            s->prevEdge[0] = s->curEdge[0];
            s->prevEdge[1] = s->curEdge[1];
            s->curEdge[0] = points[0];
            s->curEdge[1] = points[1];
        }
    }
    if (vertices)
        sink->Unlock(&s->boundMin, &s->boundMax);
    return dead;
}

// ---- streak objects and their list --------------------------------------------------------------

namespace {

constexpr u32 STREAK_KEY = HandleKey("strk");

// One streak, which is also the sink StreakStep writes through. It owns its three handles and
// closes those that were set.
class CStreak final : public CRefObj, public IStreakSink {
public:
    ~CStreak() override {
        if (m_model)
            HandleClose(m_model);
        if (m_grModel)
            HandleClose(m_grModel);
        if (m_dynaset)
            HandleClose(m_dynaset);
    }
    StreakVertex *Lock(unsigned vertexCount) override {
        return (StreakVertex *)GrDynasetLockVertices(m_dynaset, vertexCount);
    }
    void Unlock(const Coord3f *boundMin, const Coord3f *boundMax) override {
        GrDynasetUnlockVertices(m_dynaset, boundMin, boundMax);
    }

    StreakState m_state{};
    BOOL m_allowOrigin = FALSE;
    HModel m_model = nullptr;
    HGrDynaset m_dynaset = nullptr;
    HGrModel m_grModel = nullptr;
};

std::vector<CStreak *> s_streaks;

// A hue byte with bit 7 set counts 100 more, read as signed.
float StreakHue(u8 h) {
    // 100 steps of the factor make about 6.283, a full turn. Byte 50 gives 3.14; byte 200 becomes
    // 300, wraps to 44 and gives 2.76.
    return (float)(i8)(h & 0x80 ? (u8)(h + 100) : h) * 0.06283186f;
}

void StreakBuildModel(CStreak *streak, const StreakClassConst *cls) {
    streak->m_dynaset = GrDynasetCreate(STREAK_FVF, 0);
    HGrTexture texture = nullptr;
    if (cls->file) {
        char16_t path[3];
        FileMakeArchivePath(cls->file, path);
        texture = GrTextureCreateFromFile(path, 0x40);
    }
    if (!texture)
        texture = GrBuildSolidColorTextureEx(&STREAK_SOLID_COLOR, 0x40);
    GrTextureAdjustColor(texture, 0, 1, StreakHue(cls->angle), 1 + (float)cls->scaleX * 0.01f,
                         1 + (float)cls->scaleY * 0.01f);
    const unsigned texOp = 7;
    const u32 texFlags = 0x42;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 0xC2, 0);
    HGrGeoset geometry = (HGrGeoset)streak->m_dynaset;
    streak->m_grModel = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    GrTransformSetIdentity(STREAK_TRANSFORM);
    GrModelSetTransform(streak->m_grModel, 0);
    GrModelSetRenderLayer(streak->m_grModel, 2);
    // The streak keeps only the dynaset and model handles; these two were needed just to build the
    // model.
    HandleClose(material);
    HandleClose(texture);
}

}  // namespace

// The list holds the streak's first reference, dropped when the streak dies or at shutdown. With
// noHandle set, a null return does not mean failure. Writing the limit as !(duration < 60) also
// refuses a NaN, which duration >= 60 would let through.
HStreak StreakCreate(u32 streakClass, HModel model, float duration, BOOL noHandle, BOOL allowOrigin) {
    AvRecordNs::Record(__func__, streakClass, duration);
    // Class and duration come from item data and server flight times: refused, not asserted.
    if (streakClass >= STREAK_CLASSES || !(duration < 60.0f)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: streak of class %u over %g s refused", streakClass, (double)duration);
        return nullptr;
    }
    if (!model || duration <= 0)
        return nullptr;
    Coord3f points[2];
    if (!StreakReadPoints(model, allowOrigin, points))
        return nullptr;
    const StreakClassConst *cls = ConstStreakGetClass(streakClass);
    CStreak *streak = new CStreak;
    streak->AddRef();
    // Here size is the segment count, value the fade time in seconds and value2 the start alpha.
    StreakStateInit(&streak->m_state, cls->size, cls->value, cls->value2, duration, points);
    streak->m_allowOrigin = allowOrigin;
    streak->m_model = HandleDuplicate(model);
    StreakBuildModel(streak, cls);
    s_streaks.push_back(streak);
    return noHandle ? nullptr : HandleCreate<HStreak>(streak, "HStreak", STREAK_KEY);
}

// The list is packed in place: kept never passes the read position, so survivors slide down over
// released streaks and keep their order.
void AvStreakRender(float elapsed, TArray<HGrModel> *models) {
    const unsigned first = models->Count();
    size_t kept = 0;
    for (CStreak *streak : s_streaks) {
        // A model that lost its points (even its origin) counts as gone.
        Coord3f points[2];
        const BOOL found = StreakReadPoints(streak->m_model, TRUE, points);
        if (StreakStep(&streak->m_state, elapsed, found ? points : nullptr, streak)) {
            streak->Release();
            continue;
        }
        s_streaks[kept++] = streak;
        models->Add(streak->m_grModel);
    }
    s_streaks.resize(kept);
    // Only the models added here get the view; entries already in the list are left alone.
    if (models->Count() > first)
        GrModelsSetView(models->Count() - first, models->Ptr() + first);
}

void AvStreakShutdown() {
    for (CStreak *streak : s_streaks) {
        ASSERT(streak->GetRefCount() > 0 && "prevCount");
        streak->Release();
    }
    s_streaks.clear();
    s_freeSlots = {};
}

unsigned AvStreakCount() {
    return (unsigned)s_streaks.size();
}
