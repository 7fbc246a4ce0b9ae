// A character view's effect models, result flash, skill file preloads, glow, voice, sounds and the
// dancer table.
#include "Client/AgentView/AvCharFx.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvRecord.h"
#include "Client/Const/Const.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Sound/Snd.h"

using IAgentView::PendingGhost;

namespace {

// Tested against the model's geometry flags, while the two SKELETON masks are tested against its
// skeleton flags. A beam model is never linked to the character; it becomes a ghost that follows
// the agent.
constexpr u32 GEOMETRY_BEAM = 0x200;
constexpr u32 SKELETON_FOLLOW = 0x10;
constexpr u32 SKELETON_FACE = 0x20;
constexpr u32 LINK_MODE = 3;
// About 1/14: a view radius of 14 gives scale 1, a radius of 28 gives scale 2.
constexpr float SCALE_PER_RADIUS = 0.071428575f;
constexpr u32 VOICE_DROPPED_FLAGS = 0x40;
constexpr u32 VOICE_PLAYER = 0x2000;
constexpr u32 SKILL_EFFECTS = 5;

// While null, Preload goes to ModelPreload.
AvPreloadFunc s_preload;

BOOL Preload(const char16_t *fileName) {
    return s_preload ? s_preload(fileName) : ModelPreload(fileName);
}

struct Dancer {
    u32 agentId;
    AvGhost *ghost;
};
// Sorted by agent id.
std::vector<Dancer> s_dancers;

// Gives the first entry whose id is not below agentId, which may be the end or another agent's
// entry, so callers compare the id before using it. The same position is where a new entry keeps
// the order.
std::vector<Dancer>::iterator FindDancer(u32 agentId) {
    return std::lower_bound(s_dancers.begin(), s_dancers.end(), agentId,
                            [](const Dancer &d, u32 id) { return d.agentId < id; });
}

// Links the model on the character; the key that means both places makes a second model for the
// hand.
void LinkToCharacter(PendingGhost *record, HModel model, u32 key) {
    HModel parent = record->view->Model();
    if (key != AV_GHOST_KEY_TWO_PLACES) {
        ModelLink(parent, key, model, LINK_MODE);
        return;
    }
    const Coord3f origin = {0, 0, 0};
    // The second model is created and closed here; the one passed in stays the caller's to close.
    HModel hand = ModelCreate(record->filename, &origin, record->buildFlags, nullptr);
    ModelLink(parent, AV_GHOST_KEY_HAND, hand, LINK_MODE);
    HandleClose(hand);
    ModelLink(parent, AV_GHOST_KEY_BACK, model, LINK_MODE);
}

}  // namespace

void AvCharSetPreloadForTest(AvPreloadFunc preload) {
    s_preload = preload;
}

// ---- effect models --------------------------------------------------------------------------------

void AvCharSubmitPendingGhost(PendingGhost *record) {
    // A file id of 0 skips the preload and the model is created at once.
    const u32 fileId = ExtractArchiveFileId(record->filename, nullptr);
    if (fileId && !Preload(record->filename)) {
        // A waiting record is still needed, so it is freed only on the path that creates the
        // effect right away.
        AvCharPendingGhostWait(record, fileId);
        return;
    }
    AvCharCreatePendingGhost(record);
    AvCharPendingGhostFree(record);
}

// Ends in one of two ways: the model is linked to the character's own model, or it is shown as a
// ghost of its own. The model handle is closed on each path, and the record is left for the caller
// to free.
void AvCharCreatePendingGhost(PendingGhost *record) {
    ASSERT(record->filename && "pending.filename");
    AvChar *view = record->view;
    const Coord3f point = {record->point[0], record->point[1], record->point[2]};
    // Bit 0x2 is set in both cases; the variant flag adds 0x8.
    const u32 build = record->buildFlags | ((record->ghostFlags & GHOST_FLAG_MODEL_VARIANT) ? 0xA : 0x2);
    HModel model = ModelCreate(record->filename, &point, build, nullptr);
    ModelSetRenderLayer(model, 2);
    const u32 key = ModelGetAttachKey(model);
    const u32 geometry = ModelGetGeometryFlags(model);

    // A model with attach key 0 becomes a ghost even when linking was asked for. Once linking
    // applies, a character without a model means the effect is logged and dropped, not shown as a
    // ghost instead.
    if ((record->modeBits & AV_GHOST_MODE_LINK) && key && !(geometry & GEOMETRY_BEAM)) {
        if (view->Model())
            LinkToCharacter(record, model, key);
        else
            LogMsg(LOG_TYPE_ERROR, "AgentView: effect model for agent %u without a model to link to", view->m_agentId);
        HandleClose(model);
        return;
    }

    const u32 flags = record->ghostFlags | GHOST_FLAG_NO_PRELOAD;
    AvGhost *ghost = (record->modeBits & AV_GHOST_MODE_POINT)
                         ? GhostCreateFromModel(model, record->sequenceHash, record->duration, record->point, flags)
                         : GhostCreateAtAgent(model, record->sequenceHash, record->duration, view->m_agentId, flags);
    if (!ghost) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: ghost: effect model '%S' for agent %u not shown", record->filename,
               view->m_agentId);
        HandleClose(model);
        return;
    }
    const u32 skeleton = ModelGetSkeletonFlags(model);
    if ((record->modeBits & AV_GHOST_MODE_FOLLOW) || (skeleton & SKELETON_FOLLOW) ||
        (record->ghostFlags & GHOST_FLAG_WATER_EFFECT) || (geometry & GEOMETRY_BEAM))
        GhostFollowAgent(ghost, view->m_agentId);
    // The record may have waited for its file, so the source agent is checked again here. A beam
    // takes it as its target; the facing flag counts only for models that are not beams.
    if (record->sourceAgent && AgentIsValid(record->sourceAgent)) {
        if (geometry & GEOMETRY_BEAM)
            GhostSetBeamTarget(ghost, record->sourceAgent);
        else if (skeleton & SKELETON_FACE)
            GhostFaceAgent(ghost, record->sourceAgent);
    }
    if (record->color)
        GhostSetColor(ghost, record->color);
    if (record->modeBits & AV_GHOST_MODE_SCALE)
        GhostSetScale(ghost, view->Radius() * SCALE_PER_RADIUS);
    HandleClose(model);
}

void AvCharPreloadSkillFiles(u32 skillId) {
    if (skillId >= SKILLS) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: skill %u out of range", skillId);
        return;
    }
    const SkillConst *skill = ConstSkillGet(skillId);
    for (u32 i = 0; i < SKILL_EFFECTS; ++i) {
        const u32 effectId = skill->effects[i];
        // An id outside the effect table just skips its slot, and the remaining slots are still
        // tried.
        if (effectId >= EFFECTS)
            continue;
        if (const u32 file = AvCharEffectFile(effectId)) {
            char16_t path[3];
            FileMakeArchivePath(file, path);
            // The result is ignored, since nothing here waits for the file; a later submit asks
            // again for its own.
            Preload(path);
        }
    }
}

// Places the flash half a radius from the view's centre towards the other agent. With radius 40
// and the other agent 30 along x and 40 along y away, the direction is (0.6, 0.8) and the offset
// (12, 16).
void AvCharSpawnResultGhost(AvChar *view, u32 otherAgent, u32 variant) {
    if (variant >= std::size(AV_RESULT_GHOST_FILES)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: result flash variant %u for agent %u", variant, view->m_agentId);
        return;
    }
    const AvAgent *other = ManagerFindChar(otherAgent);
    if (!other)
        return;
    float d[2] = {other->m_position.x - view->m_position.x, other->m_position.y - view->m_position.y};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    if (length > 0) {
        d[0] /= length;
        d[1] /= length;
    } else {
        // Two agents on the same spot give no direction and a division by 0, so the x axis is
        // used.
        d[0] = 1;
        d[1] = 0;
    }
    const float reach = view->Radius() * 0.5f;
    const u32 controlled = ManagerGetControlledAgent();
    char16_t path[3];
    FileMakeArchivePath(AV_RESULT_GHOST_FILES[variant], path);
    PendingGhost *record = AvCharPendingGhostNew(view, path, 0, 0, AV_GHOST_MODE_POINT);
    record->point[0] = view->m_position.x + d[0] * reach;
    record->point[1] = view->m_position.y + d[1] * reach;
    record->point[2] = view->m_position.z - view->Height() * 0.45f;
    // The variant is used when the controlled agent is on either side. The first test keeps a
    // controlled id of 0 from matching an agent id of 0.
    record->ghostFlags =
        (controlled && (view->m_agentId == controlled || otherAgent == controlled)) ? (u32)GHOST_FLAG_MODEL_VARIANT : 0u;
    AvCharSubmitPendingGhost(record);
}

void AvCharStartWaterGhost(AvChar *view, u32 fileId, u32 sequenceHash) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    // The endless duration leaves the ending to AvCharEndWaterGhost. No mode bit is set, so the
    // model is not linked; the water flag below is what makes the ghost follow the agent.
    PendingGhost *record = AvCharPendingGhostNew(view, path, sequenceHash, INFINITY, 0);
    record->buildFlags = AvCharGhostBuildFlags(view) | 2;
    record->ghostFlags = GHOST_FLAG_WATER_EFFECT;
    record->sourceAgent = view->m_agentId;
    AvCharSubmitPendingGhost(record);
}

void AvCharEndWaterGhost(AvChar *view) {
    if (AvGhost *ghost = GhostFindWater(view->m_agentId))
        GhostEnd(ghost, 0);
}

// ---- glow, voice and sounds -------------------------------------------------------------------------

void AvCharSetGlow(AvChar *view, u32 glowId) {
    // Set before the model check, so the view carries the flags even when there is no model to
    // colour. The glow id must already be in range, which AvSetCharGlow checks.
    view->ViewFlags() |= AV_CHAR_TEAM_EFFECT | AV_CHAR_TEAM_EFFECT_KEEP;
    // Bytes 4, 5 and 6 of the record: red, green, blue.
    const u8 *bytes = (const u8 *)ConstGlowGet(glowId);
    const float rgba[4] = {bytes[4] / 255.0f, bytes[5] / 255.0f, bytes[6] / 255.0f, 1.0f};
    if (!view->Model())
        return;
    ModelAddMaterialEffect(view->Model(), AV_GLOW_MATERIAL_EFFECT);
    ModelSetMaterialParam(view->Model(), 0, rgba);
}

void AvCharPlayVoice(AvChar *view, const char16_t *file, u32 flags) {
    // A voice still playing wins and the new one is dropped. A finished one is closed first, so
    // the view holds at most one voice handle.
    if (view->m_voiceSound) {
        if (SndIsPlaying(view->m_voiceSound))
            return;
        HandleClose(view->m_voiceSound);
        view->m_voiceSound = nullptr;
    }
    flags &= ~VOICE_DROPPED_FLAGS;
    if (view->m_playerId)
        flags |= VOICE_PLAYER;
    view->m_voiceSound = SndPlay3d(file, flags, &view->m_position, 0);
    // Lip sync needs a sound that really started; a failed start leaves the handle null, so the
    // next call can try again.
    if (!view->m_voiceSound || !(flags & AV_VOICE_LIP_SYNC))
        return;
    AvCharStartLipSync(view, view->m_voiceSound);
}

void AvCharUpdateSounds(AvChar *view) {
    // The index moves on only past a sound that is kept, because erasing shifts the next one into
    // the same place.
    for (size_t i = 0; i < view->m_sounds.size();) {
        HSound sound = view->m_sounds[i];
        if (SndIsPlaying(sound)) {
            SndSetPosition(sound, &view->m_position);
            ++i;
        } else {
            HandleClose(sound);
            view->m_sounds.erase(view->m_sounds.begin() + (ptrdiff_t)i);
        }
    }
    if (!view->m_voiceSound)
        return;
    if (SndIsPlaying(view->m_voiceSound)) {
        SndSetPosition(view->m_voiceSound, &view->m_position);
    } else {
        HandleClose(view->m_voiceSound);
        view->m_voiceSound = nullptr;
    }
}

// ---- the dancer table ---------------------------------------------------------------------------------

void AvCharAddDancer(u32 agentId, AvGhost *ghost) {
    // Refused before the lookup, so a dancer already stored for the agent stays.
    if (!ghost) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: dancer: no dance model for agent %u", agentId);
        return;
    }
    auto it = FindDancer(agentId);
    if (it != s_dancers.end() && it->agentId == agentId) {
        // The table owns its ghosts: replacing or removing an entry destroys the ghost it held.
        GhostDestroy(it->ghost);
        it->ghost = ghost;
        return;
    }
    s_dancers.insert(it, {agentId, ghost});
}

AvGhost *AvCharFindDancer(u32 agentId) {
    auto it = FindDancer(agentId);
    return it != s_dancers.end() && it->agentId == agentId ? it->ghost : nullptr;
}

u32 AvCharDancerCount() {
    return (u32)s_dancers.size();
}

void AvCharRemoveDancer(u32 agentId) {
    auto it = FindDancer(agentId);
    if (it == s_dancers.end() || it->agentId != agentId)
        return;
    GhostDestroy(it->ghost);
    s_dancers.erase(it);
}

// Unlike AvCharRemoveDancer, this drops the entries without destroying their ghosts.
void AvCharDancerForget() {
    s_dancers.clear();
    s_dancers.shrink_to_fit();
}

// ---- the api ------------------------------------------------------------------------------------------

void AvSetCharGlow(u32 agentId, u32 glowId) {
    // Recorded ahead of the range check, so refused calls are recorded too.
    AvRecord(__func__, agentId, glowId);
    if (glowId >= AV_GLOWS) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: glow %u for agent %u out of range", glowId, agentId);
        return;
    }
    if (AvChar *view = AvCharFind(agentId))
        AvCharSetGlow(view, glowId);
}

void AvPlayVoice(u32 agentId, const char16_t *file, u32 flags) {
    AvRecord(__func__, agentId, file, flags);
    // Agent id 0 or a null file skips the lookup, and an agent without a view is passed over
    // silently.
    if (AvChar *view = agentId && file ? AvCharFind(agentId) : nullptr)
        AvCharPlayVoice(view, file, flags);
}
