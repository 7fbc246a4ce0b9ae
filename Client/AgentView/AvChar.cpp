// The character view: construction and destruction, names, colours and labels, the second model,
// equipment, the per-frame update, the overhead bar, combat stance, fade and dropped items.
#include "Client/AgentView/AvChar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvItem.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvRecord.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/TextCoded.h"

using AvRecordNs::Record;

namespace {

// Status and map-type markers: one archive file as link object id 0, unscaled, once.
void AttachFile(AvChar *view, u32 linkClass, u32 fileId) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    AvCharAddLinkObject(view, linkClass, 0, path, 1.0f, 3);
}
// Indices into the word array that classGetData returns for a class id. The appearance word is
// itself a key: Appearance passes it to appearanceGet together with a slot number.
constexpr u32 CLASS_WORD_APPEARANCE = 3;
constexpr u32 CLASS_WORD_FLAGS = 4;
constexpr u32 CLASS_WORD_LEVEL = 7;
constexpr u32 APPEARANCE_SEX = 6;

// Position plus two sets of texture coordinates, which is the layout of AvCharBarVertex: x, y, z,
// then u and v for each of the two layers. The vertex struct and this format have to change
// together.
constexpr u32 BAR_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0 | (GR_FVF_TEXCOORD0 << 1);
static_assert(BAR_FVF == 0x301);
constexpr u32 BAR_TEXTURE_FILE = 95099;
constexpr u32 POINTER_TEXTURE_FILE = 104587;
constexpr float BAR_HALF_WIDTH = 13.5f;
constexpr float BAR_WIDTH = 27.0f;
constexpr float BAR_HALF_HEIGHT = 1.5f;
// The width of the bar's rounded-off end piece as a fraction of the whole bar. AvCharBarVertices
// maps the full bar to 252/256 of the texture, so 1/63 of it is exactly 4/256 in u, and 27/63 or
// about 0.43 units on the model.
constexpr float BAR_CAP = 1.0f / 63.0f;
constexpr u32 REQUEST_BITS = AV_FLAG_HIGHLIGHT | AV_FLAG_TARGET | AV_FLAG_AUTO_TARGET;
static_assert(REQUEST_BITS == 0x190);
constexpr float COMBAT_STANCE_SECONDS = 4.0f;
constexpr float TWO_PI = 6.28318530717958647692f;

// Entering water, by the map's environment value 0-3: the splash and the water ghost.
constexpr u32 WATER_ENTER_FILE[4] = {0, 43043, 74047, 0};
constexpr u32 WATER_GHOST_FILE[4] = {0, 42631, 74046, 143790};

// Both are made by AvCharInitialize and must exist before an AvChar is constructed: the
// constructor builds its bar on s_material and clones s_modelPointer.
HGrMaterial s_material;
HGrModel s_modelPointer;
// The view of agent 0, which has a queue but no model. AvCharFind returns it for id 0, so callers
// that want a real character test the id first.
AvChar *s_worldView;
float s_markerPhase;
// {item agent, character agent}.
std::vector<std::pair<u32, u32>> s_droppedItems;

// Yields 0 when the class has no data or the character client has not registered the lookup, so
// callers cannot tell that case from a stored 0.
u32 Appearance(const u32 *words, u32 slot) {
    const AvCharCliProcs *procs = AvGetCharCliProcs();
    if (!words || !procs || !procs->appearanceGet)
        return 0;
    return procs->appearanceGet(slot, words[CLASS_WORD_APPEARANCE]);
}

// Never returns null: before the client has registered its procedures, callers get a table of null
// pointers. They need only test the single procedure they are about to call.
const AvCharCliProcs *Procs() {
    static const AvCharCliProcs none = {};
    const AvCharCliProcs *procs = AvGetCharCliProcs();
    return procs ? procs : &none;
}

// The bar textures; a file missing from the archive gets a solid stand-in, so that the material
// always exists.
HGrTexture BarTexture(u32 fileId) {
    if (FileHasDefaultArchive() && FileExists(nullptr, fileId, 0)) {
        char16_t path[3];
        FileMakeArchivePath(fileId, path);
        return GrTextureCreateFromFile(path, 0);
    }
    LogMsg(LOG_TYPE_ERROR, "AgentView: bar texture %u missing, drawn solid", fileId);
    const u32 white = 0xFFFFFFFF;
    return GrBuildSolidColorTexture(&white);
}

// Both layers use the same texture. What differs is the set of coordinates each reads, so one file
// holds the pictures for both layers in separate areas. The caller owns the material and closes
// it.
HGrMaterial BarMaterial(u32 fileId) {
    HGrTexture texture = BarTexture(fileId);
    const HGrTexture textures[2] = {texture, texture};
    const unsigned ops[2] = {7, 7};
    const u32 flags[2] = {394, 384};
    const int layers[2] = {0, 1};
    HGrMaterial material = GrMaterialCreate(2, textures, ops, flags, layers, nullptr, 0, 0);
    HandleClose(texture);
    return material;
}

// An 8 by 8 quad standing in the y/z plane, centred on its origin. The first coordinate set covers
// the right half of the texture (u 0.5 to 1) and the second the left half (0 to 0.5), one picture
// for each layer.
HGrModel PointerModel(HGrMaterial material) {
    const AvCharBarVertex vertices[4] = {
        {0, -4, 4, 0.5f, 0, 0, 0},
        {0, 4, 4, 1, 0, 0.5f, 0},
        {0, -4, -4, 0.5f, 1, 0, 1},
        {0, 4, -4, 1, 1, 0.5f, 1},
    };
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, BAR_FVF, vertices, 6, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    return model;
}

void ApplyOpacity(AvChar *view) {
    const float current = std::clamp(view->m_fade[0], 0.0f, 1.0f);
    // The cast cuts off the fraction, so only a full 1.0 gives 255 and an opaque model. A fade of
    // 0.5 gives 127, and even 0.999 gives 254, which still draws translucent.
    const u8 o = (u8)(current * 255.0f);
    view->SetMaxOpacity(o);
    view->SetTranslucent(o < 255);
}

// Replaces animation a or b by next, with the sequence of the view's variant and no end.
void ReplaceAnimation(AvChar *view, u32 a, u32 b, u32 next) {
    // A character busy with some other animation, such as an attack or an emote, is left alone;
    // only the two named ones are replaced.
    if (view->m_animation == a || view->m_animation == b)
        AvCharPlayAnimationIndex(view, next);
}

BOOL IsOutpost() {
    return AvMapGetKind() == MISSION_MAP_OUTPOST;
}
}  // namespace

// ---- the record ---------------------------------------------------------------------------------
AvChar::AvChar(u32 agentId, u32 classId, u8 allegiance, u32 playerId)
    : AvAgent(agentId, AV_KIND_CHAR),
      m_queue(agentId ? this : nullptr, agentId),
      m_classId(classId),
      m_playerId(playerId),
      m_allegiance(allegiance) {
    if (agentId)
        m_charQueue = &m_queue;
    ASSERT(s_material && "s_material");
    ASSERT(s_modelPointer && "s_modelPointer");
    m_healthBar.geometry = GrDynasetCreate(BAR_FVF, 0);
    GrDynasetSetIndices(m_healthBar.geometry, 0, nullptr);
    AvCharRebuildBar(&m_healthBar);
    HGrGeoset geometry = (HGrGeoset)m_healthBar.geometry;
    m_healthBar.bar = GrModelCreate(1, &geometry, &s_material, nullptr, nullptr);
    // Each view has a pointer model of its own because AvCharApplyBarColor tints it with that
    // character's colour and PlaceOverhead gives it that character's transform.
    m_healthBar.pointer = GrModelClone(s_modelPointer);
    // The world view ends here: it needs its queue and a bar that can be closed like the others,
    // but has no class, model or character data.
    if (!agentId)
        return;

    // The test for a nonzero id keeps monsters, whose player id is 0, from matching while the
    // mission client itself still reports 0.
    if (playerId && playerId == MissionCliGetPlayerId())
        ViewFlags() |= AV_CHAR_OWN_PLAYER;
    AvCharBuildModel(this);
    if (Appearance(ClassData(), APPEARANCE_SEX) == 1)
        ViewFlags() |= AV_CHAR_APPEARANCE_6;
    if (IAgentView::CCharData *data = AvCharDataGet(agentId)) {
        // 255 marks a level nobody has reported yet, so the class supplies it. This has to come
        // before the copy below, or the shown data would keep 255 while the stored data had the
        // real level.
        if (data->level == 255) {
            const u32 *words = ClassData();
            data->level = words ? (u8)words[CLASS_WORD_LEVEL] : 255;
        }
        m_queue.data = data;
        DataVisible() = *data;
    }
    AvCharSetWeaponItems(this, 0, 0);
    AvCharScheduleIdleVariation(this);
    m_skillId = 0;
    m_streakClass = 0;
    AvCharApplyBarColor(this);
    // The status comes from the copy made above, so everything from here on shows the state the
    // agent was already in when its view was made, for example a character that is dead on
    // arrival.
    const u32 status = DataVisible().status;
    if ((status & 0x4) && m_model)
        ModelAddMaterialEffect(m_model, 3);
    if (status & AV_CHAR_STATUS_DEAD) {
        ViewFlags() |= AV_CHAR_DEAD_POSE;
        SetAlignToGround(TRUE);
    }
    // Status 0x1000 takes the stored pose instead of a stand. The pose byte can have been set long
    // before the view existed, which is why the destructor preserves it.
    if (status & 0x1000)
        AvCharSetPose(this, DataVisible().pose);
    else
        AvCharPlayAnimationIndex(this, AvCharSelectStand(this));
    if (status & 0x200)
        AttachFile(this, 6, 195371);
    AvCharRefreshPartyMember(this);
}

AvChar::~AvChar() {
    for (HSound sound : m_sounds) {
        SndStop(sound, 250);
        HandleClose(sound);
    }
    m_sounds.clear();
    AvCharDropPendingGhosts(this);
    if (m_lipSyncSound)
        HandleClose(m_lipSyncSound);
    if (m_voiceSound)
        HandleClose(m_voiceSound);
    // Non-party characters forget their data; party members keep theirs for the interface.
    if (m_queue.data && !(ViewFlags() & AV_CHAR_PARTY)) {
        // The pose outlives the reset, so that a later view of the same agent can still be made in
        // it. All other stored values return to their defaults.
        const u8 pose = m_queue.data->pose;
        *m_queue.data = IAgentView::CCharData{};
        m_queue.data->pose = pose;
    }
    // Must run while m_queue is alive, since it cancels the pending stance trigger there. It also
    // gives back the alert reference that a party member took on entering combat; without it the
    // manager's count would stay too high.
    if (ViewFlags() & AV_CHAR_COMBAT)
        AvCharLeaveCombat(this, FALSE);
    if (ViewFlags() & AV_CHAR_DANCER)
        AvCharRemoveDancer(m_agentId);
    if (ViewFlags() & AV_CHAR_ANIM_WATCHED)
        WorldUiPost(UI_MSG_AGENT_ANIMATION, &m_agentId);
    // Items noted as dropped by this character are waiting to be shown. Once the view is gone
    // nothing here would release them, so they are shown now.
    if (ViewFlags() & AV_CHAR_DEAD_POSE)
        AvCharReleaseDroppedItems(m_agentId);
    // These can be null even for a character that had animations: AvCharShutdown releases and
    // clears both sets on the views that outlive the animation cache.
    if (m_animSet)
        AvCharAnimRelease(m_animSet);
    if (m_animSetOverride)
        AvCharAnimRelease(m_animSetOverride);
    if (m_composite)
        HandleClose(m_composite);
    if (m_secondComposite)
        HandleClose(m_secondComposite);
    AvCharFreeLinkObjects(this);
    if (m_shadow)
        AvShadowClose(m_shadow);
    if (m_healthBar.geometry)
        HandleClose(m_healthBar.geometry);
    if (m_healthBar.bar)
        HandleClose(m_healthBar.bar);
    if (m_healthBar.pointer)
        HandleClose(m_healthBar.pointer);
    // The base class destructor runs after m_queue has been destroyed, so its pointer to the queue
    // is cleared here, before it would dangle.
    m_charQueue = nullptr;
    // m_queue's own destructor returns what is still queued to the pools unshown.
}

// Null when the client has not registered classGetData, and possibly for a class it does not know.
// Callers check before indexing with the CLASS_WORD constants.
const u32 *AvChar::ClassData() const {
    const AvCharCliProcs *procs = AvGetCharCliProcs();
    return procs && procs->classGetData ? procs->classGetData(m_classId) : nullptr;
}

u32 AvChar::ClassFlags() const {
    const u32 *words = ClassData();
    return words ? words[CLASS_WORD_FLAGS] : 0;
}

BOOL AvChar::GetSelectRing(BOOL isTarget, AvSelectRing *out) {
    u32 color;
    AvCharGetNameColor(this, &color, FALSE);
    // Only the alpha distinguishes the rings: 192 for the target, 96 for any other. The colour's
    // own alpha is thrown away.
    out->color = (color & 0x00FFFFFF) | ((isTarget ? 192u : 96u) << 24);
    // The conditional binds last, so kind 0 needs both the map flag 0x40000 and allegiance 3.
    // Every other combination is kind 1.
    out->kind = (AvMapGetFlags() & 0x40000) && m_allegiance == 3 ? 0 : 1;
    return TRUE;
}

void AvChar::GetLabels(AvLabel *primary, AvLabel *secondary) {
    u32 color;
    AvCharGetNameColor(this, &color, TRUE);
    if (primary)
        *primary = {AvCharGetName(this), 0, color, (color & 0x00FFFFFF) | 0xC0000000u, 0};
    if (!secondary)
        return;
    *secondary = {nullptr, 0, 0, 0, 0};
    const AvCharCliProcs *procs = Procs();
    // Titles are shown for players in an outpost only. The secondary label was emptied just above,
    // so each early return from here on leaves a valid label without text.
    if (!m_playerId || MissionCliGetMap() != MISSION_MAP_OUTPOST || !procs->playerGetTitle || !procs->titleGetText)
        return;
    const u32 title = procs->playerGetTitle(m_playerId);
    if (!title)
        return;
    // Three quarters of the name colour, channel by channel, with the alpha kept. The outpost
    // colour 0xFF9BBEFF becomes 0xFF748EBF: 155 to 116, 190 to 142 and 255 to 191.
    const u32 dim = (color & 0xFF000000) | ((((color >> 16) & 0xFF) * 3 / 4) << 16) |
                    ((((color >> 8) & 0xFF) * 3 / 4) << 8) | ((color & 0xFF) * 3 / 4);
    *secondary = {procs->titleGetText(title, Appearance(ClassData(), APPEARANCE_SEX), TRUE), 0, dim, dim, 0};
}

BOOL AvChar::IntersectRay(const Coord3f *origin, const Coord3f *direction, float *distance) {
    // A character faded out completely cannot be picked, even though its model is still in place.
    if (!m_opacity)
        return FALSE;
    const float h = Height();
    const float z = m_position.z;
    // The values are x, y, radius and the two ends in z. Since z grows downward from the feet at
    // m_position, a character 100 high at z 0 is hit between -80 and -20, its middle part. In the
    // dead pose the band drops to -20 up to 0, where the body lies.
    float cylinder[5] = {m_position.x, m_position.y, Radius(), z - 0.8f * h, z - 0.2f * h};
    if (ViewFlags() & AV_CHAR_DEAD_POSE)
        cylinder[3] = z - 0.2f * h, cylinder[4] = z;
    return AvUtilRayCylinder(cylinder, origin, direction, distance);
}

void AvChar::FlushActions() {
    AvCharFlush(&m_queue);
}

void AvChar::OnEvent(const void *trigger) {
    AvCharOnTrigger(this, (IAgentView::CTrigger *)trigger);
}

BOOL AvChar::MatchesKind(u32 kindMask, float *weight) {
    return AvCharMatchesKind(this, kindMask, weight);
}

AvChar *AvCharFind(u32 agentId) {
    // Id 0 is a valid question with the world view as its answer, which is why the api functions
    // below write agentId ? AvCharFind(agentId) : nullptr.
    if (!agentId)
        return s_worldView;
    // Tools and tests also make character-kind views of their own.
    return dynamic_cast<AvChar *>(ManagerFindChar(agentId));
}

AvChar *AvCharWorldView() {
    return s_worldView;
}

// ---- the module with the map --------------------------------------------------------------------
void AvCharInitialize() {
    // The order matters: the material and the pointer model come first because constructing the
    // world view asserts both. The world view is not handed to the manager, so AvCharShutdown
    // deletes it itself.
    AvCharQueueInitialize();
    ASSERT(!s_material && "!s_material");
    s_material = BarMaterial(BAR_TEXTURE_FILE);
    HGrMaterial pointerMaterial = BarMaterial(POINTER_TEXTURE_FILE);
    s_modelPointer = PointerModel(pointerMaterial);
    HandleClose(pointerMaterial);
    s_worldView = new AvChar(0, 0, 1, 0);
    s_markerPhase = 0;
    AvCharResetActivationTime();
}

void AvCharShutdown() {
    ASSERT(s_material && "s_material");
    ASSERT(s_modelPointer && "s_modelPointer");
    HandleClose(s_material);
    s_material = nullptr;
    HandleClose(s_modelPointer);
    s_modelPointer = nullptr;
    delete s_worldView;
    s_worldView = nullptr;
    AvCharSequenceShutdown();
    // The views still standing go after the data and the animation cache: they let go of both
    // first.
    for (u32 id = 1; id < ManagerTableCount(); ++id) {
        if (AvChar *view = dynamic_cast<AvChar *>(ManagerFindChar(id))) {
            // The view's destructor writes through this pointer to reset the stored data.
            // AvCharDataShutdown below takes that data away, so the pointer has to be cleared
            // beforehand.
            view->m_queue.data = nullptr;
            if (view->m_animSet)
                AvCharAnimRelease(view->m_animSet), view->m_animSet = nullptr;
            if (view->m_animSetOverride)
                AvCharAnimRelease(view->m_animSetOverride), view->m_animSetOverride = nullptr;
        }
    }
    AvCharDataShutdown();
    AvCharPendingGhostShutdown();
    s_droppedItems.clear();
    s_droppedItems.shrink_to_fit();
}

void AvCharUpdateMarkerPhase(float elapsed) {
    // The phase advances by 8 radians a second, so the target pointer bobs once in about 0.79
    // seconds. Wrapping at a full turn leaves the sine unchanged and keeps the float from losing
    // precision over a long session.
    s_markerPhase = std::fmod(s_markerPhase + elapsed * 8.0f, TWO_PI);
}

float AvCharGetMarkerPhase() {
    return s_markerPhase;
}

// ---- names, colours and labels ------------------------------------------------------------------
const char16_t *AvCharGetName(AvChar *view) {
    // The name is never null: a missing procedure or an unknown agent gives an empty string, which
    // is then also what the guild and corpse texts below embed.
    const AvCharCliProcs *procs = Procs();
    const char16_t *name = procs->agentGetName ? procs->agentGetName(view->m_agentId) : nullptr;
    if (!name)
        name = u"";
    // The stored data is asked first. The shown copy stands in only when the view has no stored
    // data, as after AvCharShutdown has cleared the pointer.
    const u32 guild = view->Data() ? view->Data()->guild : view->DataVisible().guild;
    if (view->m_playerId && guild) {
        const char16_t *tag = GuildCliGetTag(guild);
        const BOOL ownNamed = (view->ViewFlags() & AV_CHAR_OWN_PLAYER) && procs->getOwnName && procs->getOwnName();
        if (tag && !ownNamed) {
            // Three texts combine name and tag. Outside outposts 2067 is always used; in an
            // outpost 2068 marks the player's own guild and 32577 a guild with an alliance role
            // above 1.
            u32 id = 2067;
            if (IsOutpost()) {
                if (guild == GuildCliGetGuildId())
                    id = 2068;
                else if (GuildCliGetAllianceRole(guild) > 1)
                    id = 32577;
            }
            return TextEncode(id, TEXT_PARAM_CODED_1, name, TEXT_PARAM_LITERAL_2, tag, 0);
        }
    }
    // Only characters that are not players get the text for the dead. A player in the dead pose
    // keeps the plain name, or the name with its tag.
    if (!view->m_playerId && (view->ViewFlags() & AV_CHAR_DEAD_POSE))
        return TextEncode(2027, TEXT_PARAM_CODED_1, name, 0);
    return name;
}

// Works from its input alone, without a view. The allegiance or dead colour is only the starting
// value: an outpost replaces it for players, and a game map with teams replaces it for any
// character that has a team.
u32 AvCharNameColorOf(const AvCharColorInput *in, BOOL alternate) {
    u32 color;
    if (in->dead)
        color = 0xFFA0A0A0;
    else if (in->allegiance == 3)
        color = 0xFFFF0000;
    else if (in->allegiance == 6)
        color = 0xFFA0FF00;
    else
        color = 0xFF00FF00;
    if (in->playerId && in->mapKind == MISSION_MAP_OUTPOST) {
        if (in->ownPlayer)
            color = 0xFF40FF40;
        else if (in->linkedSecond > 1)
            color = 0xFF6060FF;
        else
            color = 0xFF9BBEFF;
    } else if (in->mapKind == MISSION_MAP_GAME && (in->mapFlags & 0x40000) && in->team) {
        if (alternate)
            ConstColorGetArgb2(&color, in->team);
        else
            ConstColorGetArgb(&color, in->team);
        // A dead team member keeps the team's hue at three quarters of its brightness, so a
        // channel of 255 falls to 191 and one of 160 to 120. The grey chosen at the top has been
        // overwritten by then.
        if (in->dead) {
            const u32 r = ((color >> 16) & 0xFF) * 0xC0 / 256, g = ((color >> 8) & 0xFF) * 0xC0 / 256,
                      b = (color & 0xFF) * 0xC0 / 256;
            color = (color & 0xFF000000) | (r << 16) | (g << 8) | b;
        }
    }
    // A character without team colour keeps its allegiance colour in a game of several parties:
    // the mission client does not count a game's parties yet.
    return color;
}

void AvCharGetNameColor(AvChar *view, u32 *argb, BOOL alternate) {
    AvCharColorInput in = {};
    in.dead = (view->ViewFlags() & AV_CHAR_DEAD_POSE) != 0;
    in.allegiance = view->m_allegiance;
    in.playerId = view->m_playerId;
    in.ownPlayer = (view->ViewFlags() & AV_CHAR_OWN_PLAYER) != 0;
    in.mapKind = AvMapGetKind();
    in.mapFlags = AvMapGetFlags();
    in.team = view->Data() ? view->Data()->team : view->DataVisible().team;
    // The linked pair matters only to the outpost colours, so it is not looked up elsewhere and
    // linkedSecond stays 0.
    if (view->m_playerId && in.mapKind == MISSION_MAP_OUTPOST) {
        const AvCharCliProcs *procs = Procs();
        const u32 *pair = procs->playerGetLinkedPair ? procs->playerGetLinkedPair(view->m_playerId) : nullptr;
        in.linkedSecond = pair ? pair[1] : 0;
    }
    *argb = AvCharNameColorOf(&in, alternate);
}

void AvCharApplyBarColor(AvChar *view) {
    u32 color;
    AvCharGetNameColor(view, &color, FALSE);
    if (view->m_healthBar.bar)
        GrModelSetSubmodelColor(view->m_healthBar.bar, 0, &color);
    if (view->m_healthBar.pointer)
        GrModelSetSubmodelColor(view->m_healthBar.pointer, 0, &color);
}

void AvCharApplyColors(AvChar *view) {
    // Nothing is lost by leaving early: Collect sets the drawn flag on the first frame in which
    // the character is visible and calls this function straight afterwards.
    if (!(view->m_avFlags & AV_FLAG_DRAWN))
        return;
    const u32 team = view->Data() ? view->Data()->team : 0;
    const BOOL mapTeams = (AvMapGetFlags() & 0x40000) != 0;
    // Hiding a character normally takes its colours away, but on a map with teams a character that
    // has a team keeps them even when hidden.
    const BOOL counted = (mapTeams && team) || !(view->ViewFlags() & AV_CHAR_HIDDEN);
    if (!view->m_playerId) {
        if (counted && team && mapTeams) {
            // The flag records that effect 10 is on the model, so repeated calls change only its
            // colour and do not add the effect again.
            if (!(view->ViewFlags() & AV_CHAR_TEAM_EFFECT) && view->m_model) {
                ModelAddMaterialEffect(view->m_model, 10);
                view->ViewFlags() |= AV_CHAR_TEAM_EFFECT;
            }
            u32 argb;
            ConstColorGetArgb(&argb, team);
            // The constant is packed as alpha, red, green, blue, while the material parameter is
            // filled as red, green, blue, alpha, each scaled from 0-255 to 0-1.
            const float rgba[4] = {(float)((argb >> 16) & 0xFF) / 255.0f, (float)((argb >> 8) & 0xFF) / 255.0f,
                                   (float)(argb & 0xFF) / 255.0f, (float)(argb >> 24) / 255.0f};
            if (view->m_model)
                ModelSetMaterialParam(view->m_model, 0, rgba);
        } else if ((view->ViewFlags() & (AV_CHAR_TEAM_EFFECT | AV_CHAR_TEAM_EFFECT_KEEP)) == AV_CHAR_TEAM_EFFECT) {
            // Reached when the team colour no longer applies. AV_CHAR_TEAM_EFFECT_KEEP exempts a
            // character from this removal.
            if (view->m_model)
                ModelRemoveMaterialEffect(view->m_model, 10);
            view->ViewFlags() &= ~AV_CHAR_TEAM_EFFECT;
        }
    } else if (view->m_composite) {
        // A player's composite handle is a second handle of its player composite.
        HCompositePlayer player = (HCompositePlayer)view->m_composite;
        // Starts from the plain textures each time, so the colours of a guild or team the player
        // has left, or of a player now hidden, do not linger.
        CompositeResetTextures(player);
        if (counted) {
            // Team 0 stands for no team colour. A cape takes the team into account through
            // CompositeSetColors; only without a cape is the team colour applied on its own.
            const u32 t = mapTeams ? team : 0;
            const u32 guild = view->Data() ? view->Data()->guild : 0;
            const GuildCape *cape = guild ? GuildCliGetCape(guild) : nullptr;
            if (cape) {
                // The guild client's cape words are the tabard's fields in order.
                CompositeTabard tabard;
                static_assert(sizeof(tabard) == sizeof(cape->words));
                memcpy(&tabard, cape->words, sizeof(tabard));
                CompositeSetColors(player, &tabard, t);
            }
            else if (t)
                CompositeSetTeamColor(player, t);
        }
    }
    if (view->LabelVisible())
        view->NotifyFlags(view->m_avFlags, view->m_avFlags, TRUE);
}

// The queue's form, for the action processing; test views of the character kind have no colours.
void AvCharApplyColors(AvCharQueue *queue) {
    // The cast also gives null for a queue without any view, as the world view's is. Such calls
    // are only written to the call log.
    if (AvChar *view = dynamic_cast<AvChar *>(queue->view))
        AvCharApplyColors(view);
    else
        Record(__func__, queue->agentId);
}

// ---- models and equipment -----------------------------------------------------------------------
void AvCharSetSecondModel(AvChar *view, u32 classId) {
    view->m_secondClassId = classId;
    AvCharRemoveLinkObjectsExcept(view, TRUE, 11);
    if (view->m_animSetOverride)
        AvCharAnimRelease(view->m_animSetOverride), view->m_animSetOverride = nullptr;
    if (view->m_secondComposite)
        HandleClose(view->m_secondComposite), view->m_secondComposite = nullptr;
    // The flash is a material effect on the model about to be replaced, so flag and effect are
    // taken off together while m_model still refers to that model.
    if (view->ViewFlags() & AV_CHAR_HIT_FLASH) {
        view->ViewFlags() &= ~AV_CHAR_HIT_FLASH;
        if (view->m_model)
            ModelRemoveMaterialEffect(view->m_model, 8);
    }
    HModel model = nullptr;
    float scale = 1.0f;
    view->m_secondComposite = CompositeCreateMonster(view->m_agentId, classId, &view->m_position, &model, &scale);
    if (!model)
        return;
    view->SetModel(model);
    const AvCharCliProcs *procs = Procs();
    // Flag 0x200 is read from the agent's own class, not from the classId being shown. The
    // animation set itself is made for the new model.
    const u32 *words = procs->classGetData ? procs->classGetData(view->m_classId) : nullptr;
    view->m_animSetOverride = AvCharAnimGet(model, words && (words[CLASS_WORD_FLAGS] & 0x200) ? TRUE : FALSE);
    HandleClose(model);
    ASSERT(scale > 0.05f && scale < 20.0f);
    view->SetScale(scale, FALSE);
    // Only the two hands carry over to the monster model; worn armour stays with the character's
    // own composite. The items come from m_weaponItem, which is kept up to date even while the
    // weapons are not shown.
    for (u32 slot = 0; slot < 2; ++slot)
        if (view->m_weaponItem[slot])
            CompositeSetSlotItem(view->m_secondComposite, slot, view->m_weaponItem[slot], 0);
    // Animation 15 is played when the new model has a sequence for it, otherwise the character
    // goes straight to a stand. The lookup results in hash and index are not needed here.
    u32 hash, index;
    if (AvCharAnimSelect(view->m_animSetOverride, view->m_animVariant, 15, &hash, &index))
        AvCharPlayAnimationIndex(view, 15);
    else
        AvCharPlayAnimationIndex(view, AvCharSelectStand(view));
    AvCharApplyWeaponDrawState(view);
    AvCharApplySheathState(view);
}

void AvCharClearSecondModel(AvChar *view) {
    AvCharRemoveLinkObjectsExcept(view, TRUE, 11);
    if (view->m_animSetOverride)
        AvCharAnimRelease(view->m_animSetOverride), view->m_animSetOverride = nullptr;
    if (view->m_secondComposite)
        HandleClose(view->m_secondComposite), view->m_secondComposite = nullptr;
    // Going back relies on the character's own composite, which was kept all the while the monster
    // model was shown. Its model is fetched again as a handle that this function closes.
    ASSERT(view->m_composite && "m_composite");
    HModel model = CompositeGetModel(view->m_composite);
    view->SetModel(model);
    // The scale has to be read while the local handle is open. A missing model falls back to 1.
    const float scale = model ? ModelGetScale(model) : 1.0f;
    if (model)
        HandleClose(model);
    const u32 type = AvMapGetType();
    if (view->m_playerId && (type == 3 || type == 19))
        AttachFile(view, 2, 14930);
    view->SetScale(scale, FALSE);
    // Cleared before the stand is chosen and the weapons are reapplied, so those steps see a
    // character in its own shape again.
    view->m_secondClassId = 0;
    AvCharPlayAnimationIndex(view, AvCharSelectStand(view));
    AvCharApplyWeaponDrawState(view);
    AvCharApplySheathState(view);
}

void AvCharCreatePreview(AvChar *view, HModel *model, HComposite *composite) {
    *model = nullptr;
    *composite = nullptr;
    const Coord3f origin = {0, 0, 0};
    // The copy shows what the character looks like now, so a monster model goes first, then a
    // player's dressed composite, then the plain monster class.
    if (view->m_secondComposite) {
        *composite = CompositeCreateMonster(view->m_agentId, view->m_secondClassId, &origin, model, nullptr);
    } else if (view->m_playerId) {
        const u32 *words = view->ClassData();
        HCompositePlayer player = CompositeCreatePlayer(0, 0, words ? words[CLASS_WORD_APPEARANCE] : 0, &origin,
                                                        model, nullptr);
        if (player) {
            *composite = CompositeFromPlayer(player);
            // CompositeFromPlayer supplied the handle the caller receives, so the player handle is
            // no longer needed. The caller then has exactly one composite to close.
            HandleClose(player);
            // The new player composite starts without the worn items, so all nine slots are copied
            // over. Without a composite on the view there is nothing to copy and the loop never
            // starts.
            for (u32 slot = 0; slot < 9 && view->m_composite; ++slot)
                CompositeSetSlotItem(*composite, slot, CompositeGetSlotItem(view->m_composite, slot), 0);
        }
    } else {
        *composite = CompositeCreateMonster(view->m_agentId, view->m_classId, &origin, model, nullptr);
    }
    if (*model)
        ModelPlaySequence(*model, 0x8985FC38, 0);
}

void AvGetModelHandles(u32 agentId, HModel *model, HComposite *composite) {
    *model = nullptr;
    *composite = nullptr;
    // Agent 0 would find the world view.
    if (AvChar *view = agentId ? AvCharFind(agentId) : nullptr)
        AvCharCreatePreview(view, model, composite);
}

void AvCharEquipItem(AvChar *view, u32 slot, u32 itemId) {
    // An item the item client does not know is logged and the slot keeps what it had.
    if (!ItemCliValidate(itemId)) {
        AvSeqLogAgentf(2, AvCharGetName(view), "(AgentId=%d) equipped unreported item #%d", view->m_agentId, itemId);
        return;
    }
    const u32 status = view->DataVisible().status;
    // The hands are noted in m_weaponItem whatever the status, and the other hand is passed along
    // unchanged. If status bits govern how weapons are carried, the draw or sheath state is
    // applied instead of putting the item straight into the composite slot.
    if (slot < 2) {
        if (slot == 0)
            AvCharSetWeaponItems(view, itemId, view->m_weaponItem[1]);
        else
            AvCharSetWeaponItems(view, view->m_weaponItem[0], itemId);
        if (status & 0x7FFF0000) {
            AvCharApplyWeaponDrawState(view);
            return;
        }
        if (slot == 0 && (status & 0x8000)) {
            AvCharApplySheathState(view);
            return;
        }
    }
    AvCharSetCompositeItem(view, slot, itemId);
}

void AvCharRefreshEquipment(AvChar *view) {
    // The items are read out before AvCharBuildModel renews the model and are put back afterwards.
    // Empty slots are skipped. Colours and animation belong to the model as well, so both are
    // applied again at the end.
    u32 items[9] = {};
    for (u32 slot = 0; slot < 9 && view->m_composite; ++slot)
        items[slot] = CompositeGetSlotItem(view->m_composite, slot);
    AvCharBuildModel(view);
    for (u32 slot = 0; slot < 9; ++slot)
        if (items[slot])
            AvCharSetCompositeItem(view, slot, items[slot]);
    AvCharApplyColors(view);
    AvCharPlayAnimationIndex(view, 6);
}

// Translates bit by bit, so several materials can come out together: 0x1 and 0x10 give 0x21. Bits
// without an entry are ignored, and if nothing matched the answer is 8, so the result is never 0.
u32 AvCharMapMaterialFlags(u32 flags) {
    static constexpr std::pair<u32, u32> MAP[] = {
        {0x1, 0x1},    {0x8, 0x40},    {0x10, 0x20},   {0x80, 0x80},  {0x400, 0x4},
        {0x800, 0x2},  {0x100, 0x100}, {0x2000, 0x10}, {0x4000, 0x200},
    };
    u32 out = 0;
    for (const auto &[from, to] : MAP)
        if (flags & from)
            out |= to;
    return out ? out : 8;
}

u32 AvCharGetSlotMaterial(AvChar *view, u32 slot) {
    u32 flags = 0;
    // Only players are told apart by slot. Any other character has one answer for the whole model,
    // whatever slot is asked for.
    if (view->m_playerId)
        flags = view->m_composite ? CompositeGetSlotClassFlags(view->m_composite, slot) : 0;
    else if (view->m_model)
        flags = ModelGetGeometryFlags(view->m_model);
    return AvCharMapMaterialFlags(flags);
}

// ---- state --------------------------------------------------------------------------------------
void AvCharEnterCombat(AvChar *view) {
    // A further blow during the stance restarts its time: entering at 0 and again at 3 seconds,
    // the character leaves at 7. The old trigger has to be cancelled or the stance would still end
    // at 4. The alert reference and the change of animation belong to the first entry alone.
    if (view->ViewFlags() & AV_CHAR_COMBAT) {
        if (IAgentView::CTrigger *t = AvCharFindPendingTrigger(&view->m_queue, AV_TRIGGER_COMBAT_STANCE_END))
            TriggerCancel(t);
    } else {
        if (view->ViewFlags() & AV_CHAR_PARTY)
            ManagerAddRefAlert();
        view->ViewFlags() |= AV_CHAR_COMBAT;
        ReplaceAnimation(view, 2, 6, 3);
    }
    AvCharAddTrigger(&view->m_queue, COMBAT_STANCE_SECONDS, AV_TRIGGER_COMBAT_STANCE_END, 0, 0);
}

void AvCharLeaveCombat(AvChar *view, BOOL fromTrigger) {
    if (!(view->ViewFlags() & AV_CHAR_COMBAT))
        return;
    view->ViewFlags() &= ~AV_CHAR_COMBAT;
    // When the stance trigger itself calls, it is already being processed and there is nothing
    // left to cancel. Any other caller must remove it, or it would fire later and cut short a new
    // stance.
    if (!fromTrigger)
        if (IAgentView::CTrigger *t = AvCharFindPendingTrigger(&view->m_queue, AV_TRIGGER_COMBAT_STANCE_END))
            TriggerCancel(t);
    if (view->ViewFlags() & AV_CHAR_PARTY)
        ManagerReleaseRefAlert();
    ReplaceAnimation(view, 3, 7, 2);
}

void AvCharSetFade(AvChar *view, float target, u32 ms) {
    // m_fade holds the current value, the rate per second and the target. Going from 1 to 0 in 500
    // ms gives a rate of -2. The rate is worked out from the current value, so a fade begun during
    // another continues without a jump.
    view->m_fade[2] = target;
    if (ms) {
        view->m_fade[1] = (target - view->m_fade[0]) / ((float)ms / 1000.0f);
    } else {
        view->m_fade[0] = target;
        view->m_fade[1] = 0;
    }
    ApplyOpacity(view);
}

float AvCharGetHealthFraction(AvChar *view) {
    const AvCharStat &health = view->DataVisible().stats[AV_CHAR_STAT_HEALTH];
    // A limit on the stat shows at once: with a cap of 0.5 and a current value of 0.8 the bar
    // stands at 0.5, and it follows the cap as that moves.
    return std::min(health.maxFraction, health.current);
}

void AvCharNoteDroppedItem(u32 itemAgent, u32 charAgent) {
    s_droppedItems.emplace_back(itemAgent, charAgent);
}

void AvCharReleaseDroppedItems(u32 charAgent) {
    for (size_t i = 0; i < s_droppedItems.size();) {
        // The last entry is moved into the place of the one removed, so the index advances only
        // over entries that stay; otherwise the moved entry would be skipped. The order of the
        // list carries no meaning.
        if (s_droppedItems[i].second != charAgent) {
            ++i;
            continue;
        }
        const u32 item = s_droppedItems[i].first;
        s_droppedItems[i] = s_droppedItems.back();
        s_droppedItems.pop_back();
        // The item's view can have gone in the meantime; the note is then simply dropped.
        if (ManagerFindItem(item))
            AvItemShow(item, TRUE);
    }
}

u32 AvCharDroppedItemCount() {
    return (u32)s_droppedItems.size();
}

// ---- the per-frame update -----------------------------------------------------------------------
void AvCharWaterFiles(int env, u32 *enterFile, u32 *ghostFile) {
    // Environment values outside the tables have no water effect.
    const bool known = env >= 0 && env < 4;
    *enterFile = known ? WATER_ENTER_FILE[env] : 0;
    *ghostFile = known ? WATER_GHOST_FILE[env] : 0;
}

void AvChar::Update(float e) {
    AvAgent::Update(e);
    if (ViewFlags() & AV_CHAR_CONTROLLED)
        ManagerSetFocusPoint(&m_position);

    // Water: z grows downward, so below the surface is z > level.
    const float level = MapGetWaterLevel();
    const BOOL in = m_position.z > level;
    // The deep flag is worked out afresh in each update. AV_CHAR_IN_WATER below instead remembers
    // the previous state, so that entering and leaving each act once.
    if (m_position.z > level + AV_CHAR_DEEP_WATER_DEPTH)
        ViewFlags() |= AV_CHAR_DEEP_WATER;
    else
        ViewFlags() &= ~AV_CHAR_DEEP_WATER;
    if ((ViewFlags() & AV_CHAR_IN_WATER) && !in) {
        ViewFlags() &= ~AV_CHAR_IN_WATER;
        AvCharEndWaterGhost(this);
    } else if (in && !(ViewFlags() & AV_CHAR_IN_WATER)) {
        ViewFlags() |= AV_CHAR_IN_WATER;
        // Every character carries the water flags, but only the controlled one gets the splash and
        // the water ghost.
        if (ViewFlags() & AV_CHAR_CONTROLLED) {
            // Environment values outside the tables have no water effect.
            u32 enterFile, ghostFile;
            AvCharWaterFiles(MapGetEnvValue(), &enterFile, &ghostFile);
            if (enterFile)
                AvCharSubmitGhostFile(this, enterFile, m_agentId);
            // The ghost begins in step with the character: one sequence if a movement animation
            // (flag 0x8) is playing, the other if it stands. The movement code below switches
            // between the same two.
            if (ghostFile)
                AvCharStartWaterGhost(this, ghostFile, (AnimFlags() & 0x8) ? 0x58EF8DB8u : 0xC45A93E0u);
        }
    }

    AvCharApplyReadyEffects(&m_queue);
    AvCharFlushActions(this);
    AvCharUpdateSounds(this);

    const u32 m = AvCharSelectMovement(this);
    if (m == CHAR_ANIMATION_NONE) {
        // Without movement only a movement animation is ended. Any other animation, such as a
        // stand, an attack or an emote, plays on undisturbed.
        if (AnimFlags() & 0x8) {
            if (m_playerId)
                AvCharScheduleIdleVariation(this);
            AvCharPlayAnimationIndex(this, AvCharSelectStand(this));
            if (AvGhost *water = (ViewFlags() & AV_CHAR_IN_WATER) ? GhostFindWater(m_agentId) : nullptr)
                GhostPlaySequence(water, 0xC45A93E0u);
        }
    } else if (m != m_animation &&
               (m_animation >= CHAR_ANIMATIONS ||
                AvCharAnimGetRow(m)->priority >= AvCharAnimGetRow(m_animation)->priority)) {
        // Reached only for a different movement of equal or higher priority than what is playing.
        // The range test on m_animation comes first because an index outside the table has no row
        // to compare with.
        AvCharPlayAnimationIndex(this, m);
        if (AvGhost *water = (ViewFlags() & AV_CHAR_IN_WATER) ? GhostFindWater(m_agentId) : nullptr)
            GhostPlaySequence(water, 0x58EF8DB8u);
    }

    AvCharLipSyncStep(this);

    if (m_fade[2] != m_fade[0]) {
        const float next = m_fade[0] + m_fade[1] * e;
        // The sign of the rate tells which side the target lies on, and the value stops exactly
        // there, so the comparison above ends the fade. At -2 a second, an update of 0.1 seconds
        // takes 1.0 to 0.8.
        m_fade[0] = m_fade[1] >= 0 ? std::min(next, m_fade[2]) : std::max(next, m_fade[2]);
        ApplyOpacity(this);
    }

    // These extras belong to animations 12 and 13. Any other animation, however it was started,
    // ends them here, so the code that starts animations need not know about them.
    if ((ViewFlags() & (AV_CHAR_EMOTE_LINK | AV_CHAR_DANCER)) && m_animation != 12 && m_animation != 13) {
        if (ViewFlags() & AV_CHAR_EMOTE_LINK)
            AvCharRemoveLinkObjects(this, 5, 0), AvCharRemoveLinkObjects(this, 1, 0);
        if (ViewFlags() & AV_CHAR_DANCER)
            AvCharRemoveDancer(m_agentId);
        ViewFlags() &= ~(AV_CHAR_EMOTE_LINK | AV_CHAR_DANCER);
    }

    // The dead are finished at this point: their stats no longer regenerate and their bar, which
    // Collect does not draw, is not rebuilt.
    if (ViewFlags() & AV_CHAR_DEAD_POSE)
        return;
    for (AvCharStat &stat : DataVisible().stats)
        AvCharStatAdvance(&stat, e);

    float f = AvCharGetHealthFraction(this);
    // A full bar is drawn only on request, so its vertices can stay out of date until then.
    if (!(m_avFlags & REQUEST_BITS) && f >= 1.0f)
        return;
    f = std::clamp(f, 0.0f, 1.0f);
    // Changes smaller than the step are not worth refilling the vertex buffer. Reaching zero
    // always counts, or a last sliver of health could remain on the bar.
    if (std::fabs(f - m_healthBar.fraction) >= AV_CHAR_BAR_STEP || (f == 0 && m_healthBar.fraction != 0)) {
        m_healthBar.fraction = f;
        AvCharRebuildBar(&m_healthBar);
    }
}

// ---- the overhead bar ---------------------------------------------------------------------------
void AvCharBarVertices(float p, u32 emphasis, AvCharBarVertex out[AV_CHAR_BAR_VERTICES]) {
    // Below two cap widths the caps share the filled part: at p = 0.02 each is 0.01 wide and the
    // middle has width 0. The quad count therefore never changes and the indices stay valid.
    const float c = p >= 2.0f * BAR_CAP ? BAR_CAP : p / 2.0f;
    struct Quad {
        float from, width, firstFrom;
        u32 row;
    };
    // Left cap, middle, right cap and the empty rest. At p = 0.5 they cover 0 to 0.016, to 0.484,
    // to 0.5 and to 1. The right cap takes its picture from the far end of the texture row (1 -
    // c), so the filled part ends the same way at any length.
    const Quad quads[4] = {
        {0, c, 0, 2},
        {c, (p - c) - c, c, 2},
        {p - c, c, 1 - c, 2},
        {p, 1 - p, p, 3},
    };
    for (u32 q = 0; q < 4; ++q) {
        const Quad &quad = quads[q];
        const float x0 = BAR_WIDTH * quad.from - BAR_HALF_WIDTH;
        const float x1 = BAR_WIDTH * (quad.from + quad.width) - BAR_HALF_WIDTH;
        // Across the bar u runs from 2/256 to 254/256, and each row of 32/128 uses 28/128 of its
        // height from an offset of 2/128. The margins keep neighbouring rows from bleeding in. The
        // first set picks the filled or empty row, the second row 0 or 1 by emphasis.
        const float du = quad.width * 252.0f / 256.0f;
        const float u0a = (quad.firstFrom * 252.0f + 2.0f) / 256.0f;
        const float u1a = (quad.from * 252.0f + 2.0f) / 256.0f;
        const float v0a = ((float)quad.row * 32.0f + 2.0f) / 128.0f;
        const float v1a = ((float)emphasis * 32.0f + 2.0f) / 128.0f;
        AvCharBarVertex *v = out + q * 4;
        // Top left, top right, bottom left, bottom right; y runs along the bar, z up is negative.
        v[0] = {0, x0, -BAR_HALF_HEIGHT, u0a, v0a, u1a, v1a};
        v[1] = {0, x1, -BAR_HALF_HEIGHT, u0a + du, v0a, u1a + du, v1a};
        v[2] = {0, x0, BAR_HALF_HEIGHT, u0a, v0a + 0.21875f, u1a, v1a + 0.21875f};
        v[3] = {0, x1, BAR_HALF_HEIGHT, u0a + du, v0a + 0.21875f, u1a + du, v1a + 0.21875f};
    }
}

void AvCharRebuildBar(AvCharBar *bar) {
    if (!bar->geometry)
        return;
    auto *vertices = (AvCharBarVertex *)GrDynasetLockVertices(bar->geometry, AV_CHAR_BAR_VERTICES);
    AvCharBarVertices(bar->fraction, bar->emphasis, vertices);
    // The four quads together always span the full bar, whatever the fraction, so the bounds are
    // constant.
    const Coord3f lo = {0, -BAR_HALF_WIDTH, -BAR_HALF_HEIGHT}, hi = {0, BAR_HALF_WIDTH, BAR_HALF_HEIGHT};
    GrDynasetUnlockVertices(bar->geometry, &lo, &hi);
    u16 *indices = GrDynasetLockIndices(bar->geometry, AV_CHAR_BAR_INDICES);
    // Two triangles for each quad, offset by four vertices: the second quad gets 4, 6, 5, 5, 6, 7.
    static constexpr u16 QUAD[6] = {0, 2, 1, 1, 2, 3};
    for (u16 q = 0; q < 4; ++q)
        for (u16 i = 0; i < 6; ++i)
            indices[q * 6 + i] = (u16)(q * 4 + QUAD[i]);
    GrDynasetUnlockIndices(bar->geometry);
}

namespace {
void PlaceOverhead(HGrModel model, const Coord3f *position, float z, float scale, TArray<HGrModel> *models) {
    // Turns the flat model about the vertical to face the camera: its y axis, along which the bar
    // runs, is laid at right angles to the view direction. The last column places it at the given
    // point.
    const float *d = AvGetViewDirection2d();
    const float row0[4] = {-d[0], d[1], 0, position->x};
    const float row1[4] = {-d[1], -d[0], 0, position->y};
    const float row2[4] = {0, 0, -1, z};
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
    if (scale != 1.0f)
        GrTransformScale(GR_TRANSFORM_WORLD, scale);
    GrModelSetTransform(model, 0);
    GrModelSetView(model);
    // The frame list gets a reference of its own, while the bar keeps the one its view closes in
    // the destructor.
    models->Add(HandleDuplicate(model));
}
}  // namespace

void AvCharDrawOverheadBar(AvCharBar *bar, const Coord3f *position, u32 request, TArray<HGrModel> *models) {
    const u32 emphasis = (request & REQUEST_BITS) ? 1 : 0;
    // The emphasis selects a texture row through the vertices, so a change needs a rebuild even
    // when the health is the same.
    if (emphasis != bar->emphasis) {
        bar->emphasis = emphasis;
        AvCharRebuildBar(bar);
    }
    PlaceOverhead(bar->bar, position, position->z - 16.0f, emphasis ? 2.25f : 1.0f, models);
    // The pointer floats above the bar, between 26.5 and 31.5 units over the given position, as
    // the shared phase moves it up and down.
    if (request & AV_FLAG_TARGET)
        PlaceOverhead(bar->pointer, position, position->z - 29.0f + 2.5f * std::sin(s_markerPhase), 1.5f, models);
}

// ---- frame step ---------------------------------------------------------------------------------
void AvCharUpdateModel(AvChar *view, BOOL updateOnly, float elapsed, float scale, TArray<HGrModel> *models) {
    HModel model = view->m_model;
    float advance = elapsed * scale;
    // A character that is not drawn still advances its model, with no list to add to, so its
    // animation stays in time. Its shadow is given up and made again once it is back in view.
    if (updateOnly || !model) {
        if (view->m_shadow)
            AvShadowClose(view->m_shadow), view->m_shadow = nullptr;
        if (model)
            ModelUpdate(model, advance, nullptr, 0);
        return;
    }
    const float d = AvDistanceFromEye(&view->m_position);
    const BOOL keep = !(ModelGetGeometryFlags(model) & 0x20) && view->m_frameModelCount && d < AvShadowDistanceMax() &&
                      !(view->DataVisible().status & 0x1000);
    if (!keep) {
        if (view->m_shadow)
            AvShadowClose(view->m_shadow), view->m_shadow = nullptr;
    } else {
        if (!view->m_shadow)
            view->m_shadow = AvShadowCreate(model, &view->m_position, view->m_agentId == AvGetControlledAgent());
        BOOL drew = FALSE;
        AvShadowRender(view->m_shadow, model, &view->m_position, view->m_plane, elapsed, scale, d, &drew);
        // The shadow has already moved the model on by this frame's time. A second step would play
        // the animation at double speed, so the update below only collects the models.
        if (drew)
            advance = 0;
    }
    const unsigned before = models->Count();
    ModelUpdate(model, advance, models, 0);
    // The model lends its handles; the frame list holds a reference of its own to each.
    for (unsigned i = before; i < models->Count(); ++i)
        (*models)[i] = HandleDuplicate((*models)[i]);
}

u32 AvChar::Collect(BOOL culled, float elapsed, TArray<HGrModel> *models) {
    UpdateFade();
    // An animation scale of 0 counts as not set and plays at normal speed rather than freezing the
    // character.
    float scale = m_animScale == 0 ? 1.0f : m_animScale;
    float advance = elapsed * scale;
    // Written as a negation so that a NaN, which fails every comparison, is caught too. Only
    // elapsed and scale are corrected, because AvCharUpdateModel multiplies them again itself.
    if (!(advance >= 0) || advance >= AV_CHAR_ADVANCE_LIMIT) {
        LogMsg(LOG_TYPE_ERROR, "scale=%g elapsed=%g", (double)scale, (double)elapsed);
        // A broken frame time never reaches the model: at most ten seconds, never backwards.
        elapsed = std::isfinite(elapsed) ? std::clamp(elapsed, 0.0f, AV_CHAR_ADVANCE_CLAMP) : 0.0f;
        if (!std::isfinite(scale) || scale < 0 || elapsed * scale > AV_CHAR_ADVANCE_CLAMP)
            scale = elapsed > 0 ? std::min(1.0f, AV_CHAR_ADVANCE_CLAMP / elapsed) : 1.0f;
    }
    if (ViewFlags() & (AV_CHAR_SEQ_RESTART | AV_CHAR_SEQ_STARTED))
        AvCharStartSequenceTriggers(this);
    const unsigned before = models->Count();
    const BOOL hidden = culled || !m_opacity || (m_avFlags & AV_FLAG_HIDDEN) || (ViewFlags() & AV_CHAR_HIDDEN);
    AvCharUpdateModel(this, hidden, elapsed, scale, models);
    if (hidden)
        return models->Count() - before;
    const float d = AvDistanceFromEye(&m_position);
    // The dead, the own player and everyone in an outpost get no bar. For the rest the distance
    // must lie between 100 and 3000, and the character must be hurt or be highlighted or targeted.
    if (!(ViewFlags() & (AV_CHAR_DEAD_POSE | AV_CHAR_OWN_PLAYER)) && !IsOutpost() && d >= 100.0f && d <= 3000.0f &&
        ManagerIsShown() && ((m_avFlags & REQUEST_BITS) || AvCharGetHealthFraction(this) < 1.0f)) {
        const Coord3f top = {m_position.x, m_position.y, m_position.z - Height()};
        AvCharDrawOverheadBar(&m_healthBar, &top, m_avFlags & REQUEST_BITS, models);
    }
    if (!(m_avFlags & AV_FLAG_DRAWN)) {
        // The flag has to be set before the call, as AvCharApplyColors returns at once without it.
        m_avFlags |= AV_FLAG_DRAWN;
        AvCharApplyColors(this);
    }
    return models->Count() - before;
}

// ---- kind test ----------------------------------------------------------------------------------
BOOL AvCharKindTest(const AvCharKindInput *in, u32 mask, float *weight) {
    if (in->classFlags & 0x10000)
        return FALSE;
    const u32 a = in->allegiance;
    // The mask bit that admits each allegiance, indexed by 1 to 6; entry 0 is unused.
    static constexpr u32 ACCEPT[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
    // Three ways in that do not depend on allegiance: players, classes with flag 0x10 and marked
    // characters. The exclusions further down still apply to them.
    const BOOL any = ((mask & 0x100) && in->playerId) || ((mask & 0x20) && (in->classFlags & 0x10)) ||
                     ((mask & 0x4) && (in->viewFlags & AV_CHAR_NPC_MARKER));
    if (!any) {
        *weight = 0;
        if (!(mask & AV_KIND_CHAR) || a < 1 || a > 6 || !(mask & ACCEPT[a]))
            return FALSE;
    }
    *weight = 0;
    if (in->viewFlags & AV_CHAR_DEAD_POSE) {
        if (!(in->classFlags & 0x8))
            return FALSE;
        // Six mask bits exclude the dead by allegiance, starting at 0x800 for 1, so allegiance 3
        // is shut out by 0x2000. The living have six bits of their own from 0x40000, where
        // allegiance 3 is 0x100000.
        if ((mask & 0x1F800) && a >= 1 && a <= 6 && (mask & (0x800u << (a - 1))))
            return FALSE;
        if ((mask & 0x20000) && (in->status & 0x4))
            return FALSE;
        if (mask & 0x4000000)
            *weight = 1.0f;
    } else if ((mask & 0xFC0000) && a >= 1 && a <= 6 && (mask & (0x40000u << (a - 1)))) {
        return FALSE;
    }
    if ((mask & 0x2000000) && in->controlled)
        return FALSE;
    // The weight lets the caller prefer some matches over others. It stays 0 unless the mask asks
    // for the dead or for allegiance 6 to be favoured.
    if ((mask & 0x8000000) && a == 6)
        *weight = 1.0f;
    return TRUE;
}

BOOL AvCharMatchesKind(AvChar *view, u32 kindMask, float *weight) {
    // Filled by position, so the order must follow the fields of AvCharKindInput. The status is
    // the shown one, so the test agrees with what is on screen.
    const AvCharKindInput in = {view->ClassFlags(), view->ViewFlags(), view->DataVisible().status, view->m_allegiance,
                                view->m_playerId, (view->ViewFlags() & AV_CHAR_CONTROLLED) != 0};
    return AvCharKindTest(&in, kindMask, weight);
}

// ---- flags from outside -------------------------------------------------------------------------
void AvCharSetVisible(AvChar *view, BOOL visible) {
    const BOOL hidden = (view->ViewFlags() & AV_CHAR_HIDDEN) != 0;
    // Both sides are 0 or 1, so any nonzero visible counts as true. An unchanged state returns
    // early and spares the colour update, which resets a player's textures.
    if (hidden == !visible)
        return;
    if (visible)
        view->ViewFlags() &= ~AV_CHAR_HIDDEN;
    else
        view->ViewFlags() |= AV_CHAR_HIDDEN;
    AvCharApplyColors(view);
}

void AvCharSetControlled(AvChar *view, BOOL controlled) {
    if (controlled)
        view->ViewFlags() |= AV_CHAR_CONTROLLED;
    else
        view->ViewFlags() &= ~AV_CHAR_CONTROLLED;
}

void AvCharRefreshPartyMember(AvChar *view) {
    const u32 old = view->ViewFlags() & AV_CHAR_PARTY;
    const u32 classFlags = view->ClassFlags();
    // In a game the flag is set or cleared by asking the party client in the way that fits the
    // character: as player, henchman or hero. Elsewhere it is only ever set, for players and
    // classes with flag 0x10.
    if (AvMapGetKind() == MISSION_MAP_GAME) {
        BOOL member;
        if (view->m_playerId)
            member = PartyCliFindPlayer(0, view->m_playerId, nullptr);
        else if (classFlags & 0x10)
            member = PartyCliGetHenchman(0, view->m_agentId, nullptr);
        else if (classFlags & 0x20)
            member = PartyCliFindHero(0, view->m_agentId, nullptr);
        else
            member = Procs()->agentHasDisplay && Procs()->agentHasDisplay(view->m_agentId);
        view->ViewFlags() = (view->ViewFlags() & ~AV_CHAR_PARTY) | (member ? (u32)AV_CHAR_PARTY : 0u);
    } else if (view->m_playerId || (classFlags & 0x10)) {
        view->ViewFlags() |= AV_CHAR_PARTY;
    }
    const u32 now = view->ViewFlags() & AV_CHAR_PARTY;
    // The manager's alert count holds one reference for each character that is both in the party
    // and in combat. Entering and leaving combat change it from one side; here the membership
    // changes during combat, so the reference has to follow.
    if (!(view->ViewFlags() & AV_CHAR_COMBAT) || old == now)
        return;
    if (now)
        ManagerAddRefAlert();
    else
        ManagerReleaseRefAlert();
}

// ---- the api's character view entries -----------------------------------------------------------
namespace {
void CreateView(u32 agentId, u32 classId, u32 playerId) {
    if (!AvIsInitialized() || !agentId || agentId >= AGENT_ID_LIMIT)
        return;
    // One agent can have only one view, and only while the simulation knows it. Both refusals are
    // logged, whereas a call before initialization or with an id out of range is dropped silently.
    if (!AgentIsValid(agentId)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: agent %u is not in the simulation; no character view made", agentId);
        return;
    }
    if (ManagerFindAgent(agentId)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: agent %u already has a view; a second character view refused", agentId);
        return;
    }
    const AvCharCliProcs *procs = Procs();
    const u32 allegiance = procs->agentGetAllegiance ? procs->agentGetAllegiance(agentId) : 1;
    // An allegiance outside 1 to 6 becomes 1, so the tables indexed by it stay in range. The view
    // is registered before the selection code and the interface are told, so both can already look
    // it up by id.
    ManagerAddView(new AvChar(agentId, classId, allegiance >= 1 && allegiance <= 6 ? (u8)allegiance : 1, playerId));
    SelectOnCharCreated(agentId);
    WorldUiPost(UI_MSG_AGENT_CHAR_CREATED, &agentId);
}

AvChar *NeedView(u32 agentId, const char *what) {
    // For operations that make no sense without a view; what names the operation in the log line.
    // Functions for which a missing view is normal call AvCharFind directly.
    AvChar *view = agentId ? AvCharFind(agentId) : nullptr;
    if (!view)
        LogMsg(LOG_TYPE_ERROR, "AgentView: %s for agent %u without a character view ignored", what, agentId);
    return view;
}
}  // namespace

void AvCreateChar(u32 agentId, u32 classId) {
    Record(__func__, agentId, AvRecordNs::Hex{classId});
    CreateView(agentId, classId, 0);
}

void AvCreateCharEx(u32 agentId, u32 classId, u32 playerId) {
    Record(__func__, agentId, AvRecordNs::Hex{classId}, playerId);
    CreateView(agentId, classId, playerId);
}

void AvSetCharVisible(u32 agentId, BOOL visible) {
    Record(__func__, agentId, visible);
    if (AvChar *view = agentId ? AvCharFind(agentId) : nullptr)
        AvCharSetVisible(view, visible);
}

void AvCharFadeTo(u32 agentId, float opacity, u32 ms) {
    Record(__func__, agentId, opacity, ms);
    // A NaN would pass through clamp unchanged, so values that are not finite are replaced first,
    // by full opacity.
    if (AvChar *view = agentId ? AvCharFind(agentId) : nullptr)
        AvCharSetFade(view, std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 1.0f, ms);
}

void AvCharSetMonsterModel(u32 agentId, u32 classId) {
    Record(__func__, agentId, AvRecordNs::Hex{classId});
    AvChar *view = NeedView(agentId, "monster model");
    if (!view)
        return;
    // Class 0 takes the monster model off again, and does nothing if none is shown.
    if (classId)
        AvCharSetSecondModel(view, classId);
    else if (view->m_secondComposite)
        AvCharClearSecondModel(view);
}

// The server's attack timing; the view refuses values that cannot scale an attack.
void AvCharSetAnimScale(u32 agentId, float interval, float modifier) {
    Record(__func__, agentId, interval, modifier);
    if (AvChar *view = NeedView(agentId, "attack timing"))
        AvCharSetAttackTiming(view, interval, modifier);
}

// The composite model again; a monster model shown over it gives way.
void AvCharRebuildComposite(u32 agentId) {
    Record(__func__, agentId);
    AvChar *view = NeedView(agentId, "composite rebuild");
    if (!view)
        return;
    if (view->m_secondComposite && view->m_composite)
        AvCharClearSecondModel(view);
    else
        AvCharRefreshEquipment(view);
}

void AvCharSetModelWord(u32 agentId, u16 value) {
    Record(__func__, agentId, value);
    IAgentView::CCharData *data = agentId ? AvCharDataGet(agentId) : nullptr;
    // The word is stored even for an agent without a view; the costly rebuild is done only when it
    // changes and there is a view to rebuild.
    if (!data || data->modelWord == value)
        return;
    data->modelWord = value;
    if (AvChar *view = AvCharFind(agentId))
        AvCharRefreshEquipment(view);
}

void AvCharResetModelWord(u32 agentId, u16 value) {
    Record(__func__, agentId, value);
    AvChar *view = NeedView(agentId, "model word");
    if (!view)
        return;
    if (view->Data())
        view->Data()->modelWord = value;
    AvCharRefreshEquipment(view);
}

void AvCharNoOp(u32 agentId) {
    Record(__func__, agentId);
}

void AvRefreshCharEquipment(u32 agentId) {
    Record(__func__, agentId);
    if (AvChar *view = agentId ? AvCharFind(agentId) : nullptr)
        AvCharRefreshEquipment(view);
}

void AvRefreshPartyFlag(u32 agentId) {
    if (AvChar *view = agentId ? AvCharFind(agentId) : nullptr)
        AvCharRefreshPartyMember(view);
}

u32 AvGetNameColor(u32 *argb, u32 agentId, BOOL flag) {
    Record(__func__, agentId, flag);
    AvChar *view = agentId ? AvCharFind(agentId) : nullptr;
    // Without a view both the output and the result are 0, so the caller never reads an unset
    // colour.
    if (!view) {
        *argb = 0;
        return 0;
    }
    AvCharGetNameColor(view, argb, flag);
    return *argb;
}

u32 AvGetPlayerId(u32 agentId) {
    Record(__func__, agentId);
    AvChar *view = agentId ? AvCharFind(agentId) : nullptr;
    return view ? view->m_playerId : 0;
}

u32 AvGetAllegiance(u32 agentId) {
    Record(__func__, agentId);
    AvChar *view = agentId ? AvCharFind(agentId) : nullptr;
    return view ? view->m_allegiance : 7;
}

BOOL AvHasPlayerFlag(u32 agentId) {
    Record(__func__, agentId);
    AvChar *view = agentId ? AvCharFind(agentId) : nullptr;
    return view && (view->ViewFlags() & AV_CHAR_OWN_PLAYER) ? TRUE : FALSE;
}

BOOL AvIsPlayer(u32 agentId) {
    Record(__func__, agentId);
    AvChar *view = agentId ? AvCharFind(agentId) : nullptr;
    return view && view->m_playerId ? TRUE : FALSE;
}
