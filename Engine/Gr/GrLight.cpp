// Lights, light zones, the per-draw selection and the cache of the back end's light slots.
#include "Engine/Gr/GrLight.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrHook.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Services/Partition.h"

class CIGrLight;

// A reference-counted group of lights that SelectZone searches for a draw. With a grid, the ranged
// omni lights sit in m_partition and the rest in m_lights; without one, each placed light is in
// m_lights. The list and the grid only link lights together, so a light takes itself out of them
// when it is destroyed.
class CIGrLightZone : public CRefObj {
public:
    explicit CIGrLightZone(u32 option);
    ~CIGrLightZone() override;

    TList<CIGrLight> m_lights;
    u32 m_option;
    IPartition *m_partition = nullptr;
    // Kept together with m_bounds so that GrLightZoneClone can build an equal grid.
    u32 m_chunkTiles = 0;
    float m_bounds[4] = {};
    TArray<CIGrLight *> m_copies;  // lights of a cloned zone: the zone keeps them
};

// One light, linked into its zone for as long as it is enabled. Selection walks those links and
// never tests m_enabled, so placing and unplacing is what turns a light on and off.
class CIGrLight : public CRefObj {
public:
    CIGrLight(CIGrLightZone *zone, unsigned type, BOOL holdZone = TRUE);
    ~CIGrLight() override;

    BOOL IsOmni() const { return m_type != GR_LIGHT_DIRECTIONAL; }
    float GetFarDist() const { return m_farDist; }
    BOOL InPartition() const { return m_partLink.m_tags.Head() != nullptr; }

    CIGrLightZone *m_zone;
    u32 m_type;
    // FALSE for the lights of a cloned zone. That zone keeps them through m_copies, and a
    // reference back to it would be a cycle that keeps both alive.
    BOOL m_holdsZone;
    float m_diffuse[3] = {};
    float m_ambient[3] = {};
    // The position of an omni light or the direction of a directional one, in world space as far
    // as selection is concerned.
    Coord3f m_vector{0, 0, 0};
    float m_nearDist = UNATTENUATING_NEAR_DIST;
    float m_farDist = UNATTENUATING_NEAR_DIST;
    BOOL m_enabled = TRUE;
    // The slot this light had last, which is only a hint: it holds the light's data just while
    // s_slots.owner[m_slot] is this light.
    u32 m_slot = 0;
    BOOL m_placed = FALSE;  // in the zone's list or partition
    TLink<CIGrLight> m_zoneLink;
    PartitionLink m_partLink;
};

namespace {

// Both zone pointers are plain pointers without a reference; the zone's destructor resets them.
CIGrLightZone *s_defaultZone;
CIGrLightZone *s_currentZone;
u32 s_frameMaxLights;

// The slot cache: slots in least-recently-used order (the head is the next victim) and owners.
struct SlotCache {
    // Holds each slot number exactly once. The moves below only reorder it, and Position, which
    // has no end test, relies on that.
    u8 order[GR_LIGHT_SLOTS];
    CIGrLight *owner[GR_LIGHT_SLOTS] = {};
    SlotCache() {
        for (u32 i = 0; i < GR_LIGHT_SLOTS; ++i)
            order[i] = (u8)i;
    }
    u32 Position(u32 slot) const {
        for (u32 i = 0;; ++i)
            if (order[i] == slot)
                return i;
    }
    // Marks a slot as most recently used by closing the gap it leaves: with four slots, 0 1 2 3
    // becomes 0 2 3 1 for slot 1.
    void ToTail(u32 slot) {
        for (u32 i = Position(slot); i + 1 < GR_LIGHT_SLOTS; ++i)
            order[i] = order[i + 1];
        order[GR_LIGHT_SLOTS - 1] = (u8)slot;
    }
    void ToHead(u32 slot) {
        for (u32 i = Position(slot); i > 0; --i)
            order[i] = order[i - 1];
        order[0] = (u8)slot;
    }
};
SlotCache s_slots;

// Forgets what the back end holds for this light, so that the next TakeSlot sends it again. The
// setters call it when they change sent data. The emptied slot goes to the head of the order, to
// be reused before one that still holds a useful light.
void ReleaseSlot(CIGrLight *light) {
    if (s_slots.owner[light->m_slot] != light)
        return;
    s_slots.owner[light->m_slot] = nullptr;
    s_slots.ToHead(light->m_slot);
}

// Out of the zone's list and partition.
void Unplace(CIGrLight *light) {
    light->m_zoneLink.Unlink();
    if (light->m_zone->m_partition && light->InPartition())
        PartitionRemove(light->m_zone->m_partition, light);
    light->m_placed = FALSE;
}

// Puts a light where SelectZone will find it. It also runs for lights already placed, whose range
// may have become finite or infinite since, so each branch first takes the light out of the other
// container.
void Place(CIGrLight *light) {
    CIGrLightZone *zone = light->m_zone;
    light->m_placed = TRUE;
    if (zone->m_partition && light->IsOmni() && isfinite(light->m_farDist)) {
        light->m_zoneLink.Unlink();
        float r = light->m_farDist;
        // The square the light covers in x and y: at (10, 20) with a far distance of 5 it is {5,
        // 15, 15, 25}. Height plays no part in the grid; Reaches tests it later.
        const float rect[4] = {light->m_vector.x - r, light->m_vector.y - r,
                               light->m_vector.x + r, light->m_vector.y + r};
        PartitionPlace(zone->m_partition, light, rect);
        return;
    }
    if (zone->m_partition && light->InPartition())
        PartitionRemove(zone->m_partition, light);
    // Directional lights go ahead of omni ones, so a walk from the head gives them slots first.
    if (light->IsOmni())
        zone->m_lights.InsertTail(light);
    else
        zone->m_lights.InsertHead(light);
}

// Placed again after a change of position or range.
void Replace(CIGrLight *light) {
    // A disabled light must stay out of the zone; GrLightEnable places it later with the values it
    // has by then.
    if (light->m_enabled)
        Place(light);
}

CIGrLight *LightOf(HGrLight light) {
    CIGrLight *ptr = static_cast<CIGrLight *>(HandleGetObject(light, GR_LIGHT_KEY));
    ASSERT(ptr);
    return ptr;
}

CIGrLightZone *ZoneOf(HGrLightZone zone) {
    CIGrLightZone *ptr = static_cast<CIGrLightZone *>(HandleGetObject(zone, GR_LIGHT_ZONE_KEY));
    ASSERT(ptr);
    return ptr;
}

HGrLightZone ZoneHandle(CIGrLightZone *zone) {
    return HandleCreate<HGrLightZone>(zone, "HGrLightZone", GR_LIGHT_ZONE_KEY);
}

void SetColor(float out[3], const unsigned char rgb[3], float intensity) {
    // The result is not clamped: byte 255 at intensity 2 gives 2.0.
    for (unsigned i = 0; i < 3; ++i)
        out[i] = rgb[i] * intensity / 255.0f;
}

void CreatePartition(CIGrLightZone *zone, const float bounds[4], unsigned chunkTiles) {
    zone->m_partition = new IPartition;
    PartitionInit(zone->m_partition);
    // Tells the partition where a light keeps its PartitionLink; the calls on it then take plain
    // light pointers.
    zone->m_partition->m_objLinkOffset = LINK_OFFSET(CIGrLight, m_partLink);
    zone->m_partition->m_queryStamp = 0;
    PartitionCreate(zone->m_partition, bounds, chunkTiles);
    for (unsigned i = 0; i < 4; ++i)
        zone->m_bounds[i] = bounds[i];
    zone->m_chunkTiles = chunkTiles;
}

void DestroyPartition(CIGrLightZone *zone) {
    if (!zone->m_partition)
        return;
    PartitionDestroy(zone->m_partition);
    delete zone->m_partition;
    zone->m_partition = nullptr;
}

}  // namespace

// ---- objects -------------------------------------------------------------------------------------

CIGrLightZone::CIGrLightZone(u32 option)
    : m_lights(LINK_OFFSET(CIGrLight, m_zoneLink)), m_option(option) {}

CIGrLightZone::~CIGrLightZone() {
    // Lights with handles hold their zone: only the zone's own copies are left here.
    for (CIGrLight *light : m_copies)
        light->Release();
    // Comes after the copies are released, because a light's destructor may still have to remove
    // itself from this grid.
    DestroyPartition(this);
    // A destroyed current zone falls back to the default one, or to none when it is the default
    // itself. This reads s_defaultZone, so it has to run before that is cleared.
    if (s_currentZone == this)
        s_currentZone = s_defaultZone == this ? nullptr : s_defaultZone;
    if (s_defaultZone == this)
        s_defaultZone = nullptr;
}

CIGrLight::CIGrLight(CIGrLightZone *zone, unsigned type, BOOL holdZone)
    : m_zone(zone), m_type(type), m_holdsZone(holdZone) {
    // Has to precede Place, which asks InPartition about this link.
    PartitionLinkInit(&m_partLink);
    if (holdZone)
        zone->AddRef();
    // The range is still infinite here, so a new light starts in the list even if the zone has a
    // grid.
    Place(this);
}

// The slot is given up so that the cache keeps no pointer to a dead light. The zone is released
// last: Unplace still uses it, and this may be the reference that keeps it alive.
CIGrLight::~CIGrLight() {
    ReleaseSlot(this);
    Unplace(this);
    if (m_holdsZone)
        m_zone->Release();
}

// ---- the api -------------------------------------------------------------------------------------

HGrLightZone GrLightZoneCreate(u32 option) {
    ASSERT(PropIsInteractive());
    return ZoneHandle(new CIGrLightZone(option));
}

namespace {

HGrLight CreateIn(CIGrLightZone *zonePtr, unsigned type, const unsigned char rgb[3],
                  float intensity) {
    ASSERT(PropIsInteractive());
    ASSERT(zonePtr);
    ASSERT(type < GR_LIGHTTYPES);
    CIGrLight *light = new CIGrLight(zonePtr, type);
    // The ambient colour stays black and the range infinite until they are set.
    SetColor(light->m_diffuse, rgb, intensity);
    return HandleCreate<HGrLight>(light, "HGrLight", GR_LIGHT_KEY);
}

}  // namespace

HGrLight GrLightCreateInZone(HGrLightZone zone, unsigned type, const unsigned char rgb[3],
                             float intensity) {
    return CreateIn(ZoneOf(zone), type, rgb, intensity);
}

HGrLight GrLightCreate(unsigned type, const unsigned char rgb[3], float intensity) {
    if (!s_defaultZone) {
        // Held by its lights; it goes with the last of them.
        s_defaultZone = new CIGrLightZone(0);
        if (!s_currentZone)
            s_currentZone = s_defaultZone;
    }
    CIGrLightZone *zone = s_defaultZone;
    // A zone made just above has no holder yet. This reference keeps it through CreateIn, after
    // which the light's own reference takes over.
    zone->AddRef();
    HGrLight light = CreateIn(zone, type, rgb, intensity);
    zone->Release();
    return light;
}

void GrLightSetDiffuse(HGrLight light, const unsigned char rgb[3], float intensity) {
    CIGrLight *ptr = LightOf(light);
    // The slot holds the old colour, so without this the cache would count the light as already
    // sent.
    ReleaseSlot(ptr);
    SetColor(ptr->m_diffuse, rgb, intensity);
}

void GrLightSetAmbient(HGrLight light, const unsigned char rgb[3], float intensity) {
    CIGrLight *ptr = LightOf(light);
    ReleaseSlot(ptr);
    SetColor(ptr->m_ambient, rgb, intensity);
}

void GrLightSetDirection(HGrLight light, const Coord3f *dir, BOOL byWorld) {
    CIGrLight *ptr = LightOf(light);
    ASSERT(ptr->m_type == GR_LIGHT_DIRECTIONAL);
    ReleaseSlot(ptr);
    Coord3f v = *dir;
    // The transform comes before the normalising, as a world matrix with scale would change the
    // length again.
    if (byWorld)
        GrMatrixTransformVectors(GrTransformGetMatrix(GR_TRANSFORM_WORLD), 1, &v);
    // Scales to unit length: (3, 0, 4) has the squared length 25, so the factor is about 0.2 and
    // the result about (0.6, 0, 0.8). The light needs no new placing, since directional lights are
    // in the list whatever their direction.
    float scale = v.x * v.x + v.y * v.y + v.z * v.z;
    MathFastRecipSqrt(&scale);
    ptr->m_vector = {v.x * scale, v.y * scale, v.z * scale};
}

void GrLightSetPosition(HGrLight light, const Coord3f *pos, BOOL byWorld) {
    CIGrLight *ptr = LightOf(light);
    ASSERT(ptr->m_type != GR_LIGHT_DIRECTIONAL);
    Coord3f p = *pos;
    if (byWorld)
        GrMatrixTransformPoints(GrTransformGetMatrix(GR_TRANSFORM_WORLD), 1, &p);
    // Compared after the transform, so a light set to the same world point each frame keeps its
    // slot and is not sent again.
    if (p.x == ptr->m_vector.x && p.y == ptr->m_vector.y && p.z == ptr->m_vector.z)
        return;
    ReleaseSlot(ptr);
    ptr->m_vector = p;
    Replace(ptr);
}

void GrLightSetRange(HGrLight light, float nearDist, float farDist) {
    CIGrLight *ptr = LightOf(light);
    ASSERT(ptr->m_type != GR_LIGHT_DIRECTIONAL);
    if (nearDist == ptr->m_nearDist && farDist == ptr->m_farDist)
        return;
    ReleaseSlot(ptr);
    ptr->m_nearDist = nearDist;
    ptr->m_farDist = farDist;
    // A finite far distance moves the light into the zone's grid if it has one, an infinite one
    // back into the list.
    Replace(ptr);
}

void GrLightEnable(HGrLight light) {
    CIGrLight *ptr = LightOf(light);
    if (ptr->m_enabled)
        return;
    ReleaseSlot(ptr);
    ptr->m_enabled = TRUE;
    Place(ptr);
}

void GrLightDisable(HGrLight light) {
    CIGrLight *ptr = LightOf(light);
    if (!ptr->m_enabled)
        return;
    ReleaseSlot(ptr);
    ptr->m_enabled = FALSE;
    Unplace(ptr);
}

void GrLightZoneSetBounds(HGrLightZone zone, const float bounds[4], unsigned chunkTiles) {
    CIGrLightZone *zonePtr = zone ? ZoneOf(zone) : s_defaultZone;
    ASSERT(zonePtr);
    // Lights of the old grid go back into the list, to be placed into the new one below.
    if (zonePtr->m_partition) {
        TArray<void *> held;
        IPartition *old = zonePtr->m_partition;
        // The cell rectangle of the whole grid, so the query finds every light in it. They are
        // gathered in an array first, because removing them changes the grid.
        u32 all[4] = {0, 0, old->m_dims.x, old->m_dims.y};
        PartitionQuery(old, all);
        PartitionCollectObjects(old, &held);
        for (void *object : held) {
            CIGrLight *light = static_cast<CIGrLight *>(object);
            PartitionRemove(old, light);
            zonePtr->m_lights.InsertTail(light);
        }
        // The grid is empty by now; its links live inside the lights, which outlast it.
        DestroyPartition(zonePtr);
    }
    CreatePartition(zonePtr, bounds, chunkTiles);
    for (CIGrLight *light = zonePtr->m_lights.Head(); light;) {
        // Fetched first, since Place unlinks the light from this list.
        CIGrLight *next = zonePtr->m_lights.Next(light);
        if (light->IsOmni() && isfinite(light->m_farDist))
            Place(light);
        light = next;
    }
}

void GrLightZoneSetCurrent(HGrLightZone zone) {
    // Takes no reference: if the zone dies while current, its destructor picks the default zone
    // instead.
    s_currentZone = ZoneOf(zone);
}

void GrLightZoneSetDefaultCurrent() {
    s_currentZone = s_defaultZone;
}

HGrLightZone GrLightZoneGetCurrent() {
    return s_currentZone ? ZoneHandle(s_currentZone) : nullptr;
}

HGrLightZone GrLightZoneClone(HGrLightZone zone) {
    ASSERT(PropIsInteractive());
    CIGrLightZone *source = ZoneOf(zone);
    CIGrLightZone *copy = new CIGrLightZone(source->m_option);
    // Holds the new zone until its handle exists; released again at the end.
    copy->AddRef();
    if (source->m_partition)
        CreatePartition(copy, source->m_bounds, source->m_chunkTiles);
    auto clone = [&](const CIGrLight *from) {
        CIGrLight *light = new CIGrLight(copy, from->m_type, FALSE);
        for (unsigned i = 0; i < 3; ++i) {
            light->m_diffuse[i] = from->m_diffuse[i];
            light->m_ambient[i] = from->m_ambient[i];
        }
        light->m_vector = from->m_vector;
        light->m_nearDist = from->m_nearDist;
        light->m_farDist = from->m_farDist;
        // The constructor placed the light with an infinite range. Now that position and range are
        // known, it may belong in the grid.
        Place(light);
        // The zone's own reference, given back by its destructor.
        light->AddRef();
        copy->m_copies.Add(light);
    };
    for (CIGrLight *light = source->m_lights.Head(); light; light = source->m_lights.Next(light))
        clone(light);
    // Lights in the grid are not in the list, so they need this second pass.
    if (source->m_partition) {
        TArray<void *> held;
        u32 all[4] = {0, 0, source->m_partition->m_dims.x, source->m_partition->m_dims.y};
        PartitionQuery(source->m_partition, all);
        PartitionCollectObjects(source->m_partition, &held);
        for (void *object : held)
            clone(static_cast<CIGrLight *>(object));
    }
    HGrLightZone handle = ZoneHandle(copy);
    copy->Release();
    return handle;
}

// ---- selection -----------------------------------------------------------------------------------

namespace {

// Tests the cube of half-size farDist around the light against the bound's box, axis by axis.
// Touching does not count: a light at x = 0 with far distance 5 misses a box centred at 7 with
// extent 2, as 5 < 5 is false.
BOOL Reaches(const CIGrLight *light, const GrBound *b) {
    // Directional lights leave here too, since their near distance stays infinite.
    if (isinf(light->m_nearDist))
        return TRUE;
    float r = light->m_farDist;
    const float lc[3] = {light->m_vector.x, light->m_vector.y, light->m_vector.z};
    const float bc[3] = {b->m_center.x, b->m_center.y, b->m_center.z};
    const float be[3] = {b->m_boxExtent.x, b->m_boxExtent.y, b->m_boxExtent.z};
    for (unsigned i = 0; i < 3; ++i)
        if (!(lc[i] - r < bc[i] + be[i] && bc[i] - be[i] < lc[i] + r))
            return FALSE;
    return TRUE;
}

void SendLight(u32 deviceIndex, u32 slot, const CIGrLight *light) {
    void *cmd = GrDeviceAllocCommandById(deviceIndex, 2, DDI_LIGHT_BYTES);
    DdiSetU32(cmd, DDI_HDR_TYPE, DDI_CMD_SET_LIGHT);
    DdiSetU32(cmd, DDI_LIGHT_SLOT, slot);
    DdiSetU32(cmd, DDI_LIGHT_TYPE, light->m_type);
    // The order is fixed by the command layout: diffuse, ambient, position or direction, near,
    // far, as four-byte floats from DDI_LIGHT_DATA on.
    const float data[11] = {light->m_diffuse[0], light->m_diffuse[1], light->m_diffuse[2],
                            light->m_ambient[0], light->m_ambient[1], light->m_ambient[2],
                            light->m_vector.x,   light->m_vector.y,   light->m_vector.z,
                            light->m_nearDist,   light->m_farDist};
    for (unsigned i = 0; i < 11; ++i)
        DdiSetFloat(cmd, DDI_LIGHT_DATA + 4 * i, data[i]);
}

// Finds a slot for the light and sends its data unless the slot already holds it. Slots in used
// belong to draws of the current batch and are not taken from other lights, as that would change
// the lighting of those draws.
BOOL TakeSlot(u32 deviceIndex, CIGrLight *light, u32 *used, u32 *slotOut) {
    u32 slot = light->m_slot;
    if (s_slots.owner[slot] == light) {
        s_slots.ToTail(slot);
        *slotOut = slot;
        return TRUE;
    }
    // If the light's last slot is empty it is taken directly; otherwise the least recently used
    // slot outside the batch is. The first light takes slot 0. A second light also starts with
    // m_slot 0, finds it owned, and gets slot 1 from the head of the order.
    if (s_slots.owner[slot]) {
        u32 i = 0;
        while (i < GR_LIGHT_SLOTS && (*used & (1u << s_slots.order[i])))
            ++i;
        if (i == GR_LIGHT_SLOTS)
            return FALSE;
        slot = s_slots.order[i];
    }
    // A light that loses its slot here is not told: its m_slot stays, but the owner test fails
    // from now on.
    s_slots.owner[slot] = light;
    s_slots.ToTail(slot);
    light->m_slot = slot;
    SendLight(deviceIndex, slot, light);
    *slotOut = slot;
    return TRUE;
}

BOOL SelectZone(u32 deviceIndex, CIGrLightZone *zone, const GrBound *bounds, BOOL includeOmni,
                u32 *selected, u32 *used) {
    u32 counted = 0;
    // Returns FALSE only when the slots have run out; a light that is skipped counts as success,
    // so the walk goes on.
    auto take = [&](CIGrLight *light) {
        if (light->IsOmni() && !includeOmni)
            return TRUE;
        if (!Reaches(light, bounds))
            return TRUE;
        u32 slot;
        if (!TakeSlot(deviceIndex, light, used, &slot))
            return FALSE;
        *selected |= 1u << slot;
        *used |= 1u << slot;
        ++counted;
        return TRUE;
    };
    BOOL ok = TRUE;
    for (CIGrLight *light = zone->m_lights.Head(); light && ok;
         light = zone->m_lights.Next(light)) {
        if (zone->m_partition)
            ASSERT(!light->IsOmni() || light->GetFarDist() == UNATTENUATING_NEAR_DIST);
        ok = take(light);
    }
    if (ok && zone->m_partition && includeOmni) {
        // The grid only narrows the choice to lights in the cells around the bounding sphere; take
        // still tests each of them with Reaches.
        float r = bounds->m_sphereRadius;
        const float rect[4] = {bounds->m_center.x - r, bounds->m_center.y - r,
                               bounds->m_center.x + r, bounds->m_center.y + r};
        u32 cells[4];
        PartitionGetCellRect(zone->m_partition, cells, rect);
        PartitionQuery(zone->m_partition, cells);
        TArray<void *> found;
        PartitionCollectObjects(zone->m_partition, &found);
        for (void *object : found) {
            if (!(ok = take(static_cast<CIGrLight *>(object))))
                break;
        }
    }
    if (counted > s_frameMaxLights)
        s_frameMaxLights = counted;
    return ok;
}

}  // namespace

// Searches the zones in turn and adds each one's lights to the same masks. On FALSE, selected and
// used may already hold the bits of lights taken before the slots ran out.
BOOL GrLightSelect(u32 deviceIndex, HGrLightZone zone, HGrLightZone extraZone,
                   const GrBound *bounds, BOOL includeOmni, u32 *selected, u32 *used) {
    *selected = 0;
    if (extraZone &&
        !SelectZone(deviceIndex, ZoneOf(extraZone), bounds, includeOmni, selected, used))
        return FALSE;
    CIGrLightZone *zonePtr = zone ? ZoneOf(zone) : s_currentZone;
    if (!zonePtr)
        return TRUE;
    if (!SelectZone(deviceIndex, zonePtr, bounds, includeOmni, selected, used))
        return FALSE;
    // The default zone has just been searched if it is zonePtr, so it is not walked again.
    if (zonePtr == s_defaultZone || (zonePtr->m_option & GR_LIGHT_ZONE_EXCLUSIVE) || !s_defaultZone)
        return TRUE;
    return SelectZone(deviceIndex, s_defaultZone, bounds, includeOmni, selected, used);
}

void GrLightResetSlots() {
    // Only the owners are cleared. Each light keeps m_slot, so it can return to its old slot if
    // that is still empty, and its data is sent again.
    for (CIGrLight *&owner : s_slots.owner)
        owner = nullptr;
}

void GrLightFrameStats() {
    GrPerfCount(GR_COUNTER_LIGHTS, s_frameMaxLights);
    // The next frame starts its own maximum.
    s_frameMaxLights = 0;
}

static void FrameStatsHook(u32) {
    GrLightFrameStats();
}

static void ResetSlotsHook(u32) {
    GrLightResetSlots();
}

void GrLightRegister() {
    GrHookSet(GR_HOOK_LIGHT_FRAME_STATS, FrameStatsHook);
    GrHookSet(GR_HOOK_LIGHT_RESET_SLOTS, ResetSlotsHook);
}
