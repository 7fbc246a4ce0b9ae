// Server messages on agent events, effects, camera and sounds: each event is kept in the agent's
// pools and character object, then forwarded to the agent view.
#include <algorithm>
#include <cstring>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharMsgInt.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/World/World.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/Snd.h"

namespace {

constexpr u32 GADGET_AGENT_DEF = 2;
constexpr u32 EVENT_TYPE_LAST = 66;
constexpr unsigned COMPOSITE_PARTS = 5;
constexpr u32 EMOTE_FLAG_ALT = 0x10;
constexpr float KNOCKDOWN_SECONDS = 0.4f;
// Indexes into emoteParams. Event 23 writes slot 0 and event 27 slot 4, so the order here must
// follow the event numbers.
enum : unsigned { P23, P24, P25, P26, P27 };

// Gives 0 and a null object for an agent that cannot be looked up, so callers can test the result
// alone.
u32 DefOf(AgentId agent, void **object) {
    u32 def = 0;
    *object = nullptr;
    return AgentGetDef(agent, &def, object) ? def : 0;
}

// The cast holds because the object is passed on just for the character definition. Gadgets and
// unknown agents give null, and callers then skip the character step.
CChar *Char(AgentId agent) {
    void *object;
    return DefOf(agent, &object) == VY_AGENTDEF_CHAR ? (CChar *)object : nullptr;
}

// Grows the array until index agent exists: agent 7 needs 8 entries. Null means the growth failed;
// callers then leave the pools out but go on with the rest of the message.
CharCliAgentPools *Pools(CharCliContext *context, AgentId agent) {
    if (!CharCliAgentPoolsGrow(&context->agentPools, agent + 1, FALSE))
        return nullptr;
    return &context->agentPools[agent];
}

// Takes up two message fields: two floats from the first, and from the next a number cut to 16
// bits. Callers read on from field + 2, as Projectile does with its speed in field 4 after a point
// at field 2.
AgentPoint PointAt(const CharMsgReader &r, unsigned field) {
    return {r.Float(field, 0), r.Float(field, 1), (u16)r.U32(field + 1), nullptr};
}

// Uses up the parameters stored by events 23 to 27, so those must arrive before the closing 22 or
// 28. Type 28 ignores P25 to P27. For type 22 the first non-zero one wins in the order P26, P27,
// P25: with P26 and P25 both set, just the P26 effect plays.
void Emote(CharCliContext *context, AgentId agent, u32 type, u32 value) {
    u32 *p = context->emoteParams;
    if (type == 28)
        AvCharEmote(agent, value, p[P24], p[P23] | EMOTE_FLAG_ALT);
    else if (p[P26])
        AvCharPlaySequenceEffect(agent, value, p[P26]);
    else if (p[P27])
        AvCharPlaySequenceEffectIndexed(agent, value, p[P27]);
    else if (p[P25])
        AvCharEmoteProfession(agent, value, p[P25]);
    else
        AvCharEmote(agent, value, p[P24], p[P23]);
    // Cleared whichever branch ran, or a leftover parameter would change the next emote. The slots
    // belong to the context, not to an agent, so a leftover could even reach another agent's
    // emote.
    std::fill(p, p + 5, 0u);
}

// Turns an event number into its view call. Numbers without a case do nothing here; 10 and 64 are
// among them, because CharCliRecvAgentEvent has already stored their values. Cases 14 and 15 index
// arrays with source and rely on the range test made there.
void Forward(CharCliContext *context, u32 type, AgentId agent, AgentId source, u32 value) {
    switch (type) {
        case 0:
            // The record changes before the refresh is asked for, so a refresh that reads it finds
            // the new file. Cases 14 and 15 keep the same order.
            CharCliAgentInfoGet(context, agent)->compositeFile = value;
            AvRefreshCharEquipment(agent);
            break;
        case 1: AvCharAttackImpact(agent); break;
        case 2: AvCharAttackFinish(agent); break;
        case 3: AvCharAttackStop(agent); break;
        case 4: AvCharAttack(agent, source, 0); break;
        case 6: AvCharSetAura(agent, value, TRUE); break;
        case 7: AvCharSetAura(agent, value, FALSE); break;
        case 9: AvCharCameraImpulse(agent); break;
        case 11: AvCharSetBang(agent, value); break;
        case 12: AvCharClearBang(agent); break;
        case 13: AvCharRefreshComposite(agent); break;
        // In this event and the next, source is no agent but the index of the composite part, 0 to
        // 4.
        case 14:
            CharCliAgentInfoGet(context, agent)->partFiles[source] = value;
            AvRefreshCharEquipment(agent);
            break;
        case 15:
            CharCliAgentInfoGet(context, agent)->partColors[source] = value;
            AvRefreshCharEquipment(agent);
            break;
        case 19: AvCharSetPendingFlag(agent); break;
        case 20: AvCharPlayEffect(agent, source, value); break;
        // This event names no separate source, so the agent stands in as its own.
        case 21: AvCharPlayEffect(agent, agent, value); break;
        case 22:
        case 28: Emote(context, agent, type, value); break;
        case 23:
        case 24:
        case 25:
        case 26:
        case 27: context->emoteParams[type - 23] = value; break;
        case 29: AvSetCharGlow(agent, value); break;
        case 30: AvCharSetModelWord(agent, (u16)value); break;
        case 31: AvCharResetModelWord(agent, (u16)value); break;
        case 32:
            AvCharSetStatRate(agent, 1, 0.0f);
            AvCharSetStatValue(agent, 1, 1.0f);
            break;
        // No duration comes with this event, so the fixed one is used; float event 63 queues a
        // knockdown with its own.
        case 35: AvCharQueueKnockdown(agent, KNOCKDOWN_SECONDS); break;
        case 36:
            CharCliAgentInfoGet(context, agent)->level = value;
            AvCharSetLevel(agent, value);
            break;
        // Unlike event 36, this one also updates the hero data and makes the level-up call in
        // place of the plain level set.
        case 37:
            CharCliAgentInfoGet(context, agent)->level = value;
            HeroSetLevel(agent, value);
            AvCharLevelUp(agent, value);
            break;
        case 38: AvCharAttackResult(agent, source, value); break;
        case 39: AvCharInteract(agent, value); break;
        case 41: AvCharSetStatMaximum(agent, 0, value); break;
        case 42: AvCharSetStatMaximum(agent, 1, value); break;
        case 45:
        case 57: AvCharNoOp(agent); break;
        case 46: AvCharSkillImpact(agent); break;
        case 47: AvCharSkillFinish(agent); break;
        case 48: {
            u32 post[2] = {agent, value};
            CharCliPost(UI_MSG_SKILL_USED, post);
            break;
        }
        case 49: AvCharSkillCastInterrupt(agent); break;
        case 50: AvCharSkillCast(agent, source, value); break;
        case 54: AvCharShowFloatNumber(agent, 0, value); break;
        case 58: AvCharSkillRelease(agent); break;
        case 59: AvCharSkillActivateInterrupt(agent); break;
        case 60: AvCharSkillActivate(agent, source, value); break;
        case 65: AvCharSetNameColorIndex(agent, value); break;
        case 66: AvCharSetExtraByte(agent, (u8)value); break;
        default: break;
    }
}

// Subtraction from the first number of a group gives the index the view expects: type 17 becomes 1
// among the damage events, and type 34 becomes stat 1. The reference p points into the context, so
// setting it to 0 clears the stored value itself.
void ForwardFloat(CharCliContext *context, u32 type, AgentId agent, AgentId source, float v) {
    u32 &p = context->pendingSourceValue;
    switch (type) {
        // Damage takes along the value that integer event 10 left behind, then clears it. Without
        // that, a later hit with no event 10 of its own would show the old value.
        case 16:
        case 17:
        case 18:
            AvShowCharDamage(agent, source, v, p, type - 16);
            p = 0;
            break;
        case 33:
        case 34: AvCharSetStatValue(agent, type - 33, v); break;
        case 43:
        case 44: AvCharSetStatRate(agent, type - 43, v); break;
        // These two pass 0 and leave the pending value stored, while 55 and 56 below use it up.
        case 52:
        case 53: AvShowCharStatChange(agent, source, 0, v, 0, type - 52); break;
        case 55:
        case 56:
            AvShowCharStatChange(agent, source, 1, v, p, type - 55);
            p = 0;
            break;
        case 61: AvCharSetSkillActivationTime(agent, v); break;
        case 62: AvCharAddEnergy(agent, 0, v); break;
        case 63: AvCharQueueKnockdown(agent, v); break;
        default: break;
    }
}

// Fits the flush to the callback signature of AvRunAfterActions, whose argument is not needed.
void FlushStats(void *) {
    CharCliStatFlushCallback();
}

// Adds a change to the pending amount of a stat and leaves applying it to a flush that runs after
// the view's actions.
void StatDelta(CharCliContext *context, u32 stat, int delta) {
    if (stat >= CHAR_STATS) {
        WorldDrop(0xed, "stat out of range");
        return;
    }
    // A loss works through unsigned wraparound: with 10 pending, a delta of -3 is added as
    // 0xFFFFFFFD and leaves 7 in 32 bits.
    context->stat[stat].pending += (u32)delta;
    // Numbers appear for the player's own character and not for losses. Stat 0 gets the plain
    // number, stats 1 to 4 get colours 0 to 3, and higher stats are counted without a number.
    if (const CChar *own = context->playerControlledChar; own && delta >= 0) {
        if (stat == 0)
            AvCharShowTextNumber(own->m_agent, (u32)delta);
        else if (stat <= 4)
            AvCharShowTextNumberColored(own->m_agent, stat - 1, (u32)delta);
    }
    // The mark keeps a burst of changes down to one queued flush; later deltas just add to the
    // pending amounts.
    if (!context->pendingStat) {
        context->pendingStat = 1;
        AvRunAfterActions(FlushStats, nullptr);
    }
}

void Status(CharCliContext *context, const CharMsgReader &r) {
    AgentId agent = r.U32(1);
    u32 status = r.U32(2);
    if (CharCliAgentPools *pools = Pools(context, agent))
        CharCliAgentPoolsSetStatus(pools, status);
    // Both ids store the same status and differ just in the view call they make.
    if (r.Id() == 0xef)
        AvSetCharStatus(agent, status);
    else
        AvCharUpdateStatus(agent, status);
    if (CChar *c = Char(agent))
        c->SetStatus(status);
}

// Point sounds that ended are let go whenever another starts, so the list keeps only the living.
void PlayPointSound(CharCliContext *context, const CharMsgReader &r) {
    // File 0 is refused before a path is built from it.
    u32 file = r.U32(3);
    if (!file) {
        WorldDrop(r.Id(), "sound file 0");
        return;
    }
    AgentPoint point = PointAt(r, 1);
    // A sound before the map is loaded plays at altitude 0.
    Coord3f position = {point.x, point.y, MapGetCurrent() ? MapGetAltitude(&point, 0) : 0};
    char16_t path[3];
    FileMakeArchivePath(file, path);
    HSound sound = SndPlay3d(path, 1, &position, 0);
    TArray<HSound> &sounds = context->sounds;
    // Walks backwards, because deleting an entry can move those behind it, and these have been
    // tested already. The handle is closed before its entry goes, since the list holds the last
    // use of it here.
    for (unsigned i = sounds.Count(); i-- > 0;) {
        if (!SndIsPlaying(sounds[i])) {
            HandleClose(sounds[i]);
            sounds.Delete(i);
        }
    }
    // Added after the sweep, so the new sound is not tested in the same call that started it. A
    // sound that failed to start leaves no entry.
    if (sound)
        sounds.Add(sound);
}

// Serves two messages: 0xa3 queues a projectile with target and speed, 0xa6 makes the view wait
// for one. An unknown agent is dropped with a line, but a known agent that is neither character
// nor gadget is passed over silently.
void Projectile(const CharMsgReader &r) {
    AgentId agent = r.U32(1);
    void *object;
    u32 def = DefOf(agent, &object);
    if (!def) {
        WorldDrop(r.Id(), "projectile of an unknown agent");
        return;
    }
    if (r.Id() == 0xa3) {
        AgentPoint target = PointAt(r, 2);
        float speed = r.Float(4);
        if (def == VY_AGENTDEF_CHAR)
            AvCharQueueProjectile(agent, &target, speed, r.U32(5), r.U32(6));
        else if (def == GADGET_AGENT_DEF)
            AvGadgetQueueProjectile(agent, &target, speed, r.U32(5), r.U32(6));
        return;
    }
    if (def == VY_AGENTDEF_CHAR)
        AvCharWaitProjectile(agent, r.U32(2), r.U32(3));
    else if (def == GADGET_AGENT_DEF)
        AvGadgetWaitProjectile(agent, r.U32(2), r.U32(3));
}

// The arrays lie one after another in the message: fields 4 to 8, 9 to 13 and 14 to 18. Five
// entries are read from each whatever the count in field 3 says, and a count of 9 is passed on as
// 5.
void Mannequin(const CharMsgReader &r) {
    u32 files[5], shorts[5], bytes[5];
    for (unsigned i = 0; i < 5; ++i) {
        files[i] = r.U32(4 + i);
        shorts[i] = r.U32(9 + i);
        bytes[i] = r.U32(14 + i);
    }
    AvMannequinSet(r.U32(1), r.U32(2), std::min(r.U32(3), 5u), files, shorts, bytes);
}

}  // namespace

// Takes an integer event through pools, character object, context and view, in that order. Refused
// events return before the first of these, so a bad one leaves no partial change.
void CharCliRecvAgentEvent(u32 type, AgentId agent, AgentId source, u32 value) {
    LogMsg(LOG_TYPE_DEBUG, "Char: event %u agent %u source %u value %u", type, agent, source, value);
    // Guards the array writes in Forward: part 4 passes, part 5 is dropped. For other types source
    // is an agent and may be larger.
    if ((type == 14 || type == 15) && source >= COMPOSITE_PARTS) {
        WorldDrop(0x9f, "composite part index out of range");
        return;
    }
    // Types 0 and 14 carry the composite model and part files.
    if ((type == 0 || type == 14) && !WorldMsgFileIdOk(value)) {
        WorldDrop(0x9f, "composite file id out of range");
        return;
    }
    CharCliContext *context = CharCliGetContext();
    if (CharCliAgentPools *pools = Pools(context, agent))
        CharCliAgentPoolsOnValue(pools, type, value);
    CChar *c = Char(agent);
    if (c)
        c->OnValue(type, source, value);
    // The character turns to its target when an attack or one of the two skill starts names one;
    // source 0 means there is nobody to face.
    if (c && source && (type == 4 || type == 50 || type == 60))
        c->FaceAgent(source);
    // Stored ahead of the flag test below, so the context stays current even when the view is not
    // told.
    if (type == 10)
        context->pendingSourceValue = value;
    else if (type == 64)
        context->observedAgent = agent;
    // With the synth flag set, the state above is kept but nothing is sent to the view.
    if ((context->clientFlags & CHAR_CLIENT_FLAG_SYNTH) || type > EVENT_TYPE_LAST)
        return;
    Forward(context, type, agent, source, value);
}

// The float counterpart, with the same path from pools to character to view. It makes no range
// test of its own; ForwardFloat ignores types it has no case for.
void CharCliRecvAgentFloatEvent(u32 type, AgentId agent, AgentId source, float value) {
    LogMsg(LOG_TYPE_DEBUG, "Char: float event %u agent %u source %u value %g", type, agent, source, (double)value);
    CharCliContext *context = CharCliGetContext();
    if (CharCliAgentPools *pools = Pools(context, agent))
        CharCliAgentPoolsOnFloat(pools, type, value);
    if (CChar *c = Char(agent))
        c->OnFloatValue(type, value);
    if (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)
        return;
    ForwardFloat(context, type, agent, source, value);
}

// True means that the id belongs here, even if the message was then dropped. False leaves it for
// another handler.
bool CharCliRecvEventMsg(const CharMsgReader &r) {
    CharCliContext *context = CharCliGetContext();
    switch (r.Id()) {
        case 0x35: {
            AgentId agent = r.U32(1);
            float base = r.Float(2), modifier = r.Float(3);
            // A zero in either factor drops the message before the view is asked about the agent.
            if (base == 0 || modifier == 0) {
                WorldDrop(r.Id(), "animation timing of 0");
                return true;
            }
            if (!AvValidate(agent)) {
                WorldDrop(r.Id(), "animation timing of an agent without a view");
                return true;
            }
            AvCharSetAnimScale(agent, base, modifier);
            return true;
        }
        case 0x9c: {
            AgentId agent = r.U32(1);
            float level = r.Float(2), rate = r.Float(3);
            if (CharCliAgentPools *pools = Pools(context, agent))
                CharCliAgentPoolsSetLimit(pools, level, rate);
            AvCharSetStatLimit(agent, 0, level, rate);
            return true;
        }
        case 0xa0: {
            AgentPoint point = PointAt(r, 1);
            AvCharPlayEffectAtPoint(&point, r.U32(3), r.U32(4), r.U32(5), (u8)r.U32(6));
            return true;
        }
        case 0xa3:
        case 0xa6:
            Projectile(r);
            return true;
        case 0xa7:
            PlayPointSound(context, r);
            return true;
        case 0xa8: {
            if (!r.U32(2)) {
                WorldDrop(r.Id(), "voice file 0");
                return true;
            }
            char16_t path[3];
            FileMakeArchivePath(r.U32(2), path);
            AvPlayVoice(r.U32(1), path, 4);
            return true;
        }
        // The camera follows the agent in either case; a non-zero second field selects it as well.
        case 0xab:
            ObserveFollowAgent(r.U32(1));
            if (r.U32(2))
                AvSelectAgent(r.U32(1));
            return true;
        case 0xac:
            ObserveFollowMarker(r.U32(1));
            AvSelectAgent(0);
            return true;
        case 0x44: {
            float post[2] = {r.Float(1), r.Float(2)};
            CharCliPost(UI_MSG_CAMERA_SHAKE, post);
            return true;
        }
        case 0x45: {
            struct {
                float strength, seconds;
                u32 agent;
            } post = {r.Float(1), r.Float(2), r.U32(3)};
            CharCliPost(UI_MSG_CAMERA_IMPULSE_AGENT, &post);
            return true;
        }
        // The two parts of field 3 travel as unconverted words beside the floats, and the fourth
        // word of the point is filled with 0.
        case 0x46: {
            struct {
                float strength, seconds;
                u32 point[4];
            } post = {r.Float(1), r.Float(2), {r.U32Part(3, 0), r.U32Part(3, 1), r.U32(4), 0}};
            CharCliPost(UI_MSG_CAMERA_IMPULSE_POINT, &post);
            return true;
        }
        // The two fields change places in the payload, and the intensity comes in fifths: 5
        // becomes 1.0 and 7 becomes 1.4.
        case 0x6a: {
            struct {
                u32 kind;
                float intensity;
            } post = {r.U32(2), (float)(r.U32(1) / 5.0)};
            CharCliPost(UI_MSG_SCREEN_EFFECT, &post);
            return true;
        }
        case 0x86:
            Mannequin(r);
            return true;
        case 0x87:
            AvMannequinClear(r.U32(1));
            return true;
        case 0x88: {
            float point[3] = {r.Float(2, 0), r.Float(2, 1), r.Float(2, 2)};
            float direction[2] = {r.Float(3, 0), r.Float(3, 1)};
            AvMannequinSetPlace(r.U32(1), point, direction);
            return true;
        }
        case 0xed:
            StatDelta(context, r.U32(1), (int)r.U32(2));
            return true;
        case 0xef:
        case 0xf0:
            Status(context, r);
            return true;
    }
    return false;
}
