// Server messages forwarded to the client's components: skill bars and inventory, attributes,
// buffs, heroes, pets, professions, morale and the party state. Each unpacks its fields and calls
// the component; values the component would assert against are refused here with a line.
#include <algorithm>
#include <iterator>

#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharMsgInt.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharStore.h"
#include "Client/World/World.h"

namespace {

// Null when the fields are fit for the component, else why not.
const char *CheckSkill(u32 skill) {
    // The limit itself is refused, while skill 0 passes; messages that cannot take 0 go through
    // CheckHeldSkill.
    return skill < SKILLS ? nullptr : "skill out of range";
}

const char *CheckHeldSkill(u32 skill) {
    if (!skill)
        return "skill 0";
    return CheckSkill(skill);
}

const char *CheckAttribState(AgentId agent) {
    return AttribStateGet(agent) ? nullptr : "no attribute state";
}

// The state is tested first, then the attribute, then both ranks, and the first failure gives the
// text. CHAR_ATTRIBS is a count and is itself refused, whereas CHAR_ATTRIB_MAX_RANK is a rank that
// is still allowed.
const char *CheckAttrib(AgentId agent, u32 attrib, u32 base, u32 value) {
    if (const char *why = CheckAttribState(agent))
        return why;
    if (attrib >= CHAR_ATTRIBS)
        return "attribute out of range";
    return base > CHAR_ATTRIB_MAX_RANK || value > CHAR_ATTRIB_MAX_RANK ? "rank out of range" : nullptr;
}

// Changes must be acknowledged in the order they stand in mods. With sequences 4 and 5 waiting, 4
// is accepted and 5 refused; an empty list refuses whatever arrives.
const char *CheckAcknowledge(AgentId agent, u32 sequence) {
    if (const char *why = CheckAttribState(agent))
        return why;
    // The pointer needs no null test, since CheckAttribState has just found the state.
    const AttribState *s = AttribStateGet(agent);
    return !s->mods.empty() && s->mods.front().sequence == sequence ? nullptr : "sequence not the oldest";
}

// Skill-bar messages whose skill field is field 2 (agent, skill, copy ...).
bool SkillAt2(u32 id) {
    switch (id) {
        case 0x67: case 0xd0: case 0xd1: case 0xe3: case 0xe4: case 0xe5: case 0xe6: case 0xe7:
            return true;
    }
    return false;
}

// What would break the component, null when nothing does.
const char *Check(const CharMsgReader &r) {
    // Runs before Forward and changes nothing itself. The shared skill test comes first, then the
    // tests particular to an id. An id with no case passes with null.
    const u32 id = r.Id();
    // The two adrenaline messages 0xd0 and 0xd1 need a real skill, so 0 is refused for them; the
    // other ids of the group let 0 through.
    if (SkillAt2(id))
        if (const char *why = (id == 0xd0 || id == 0xd1) ? CheckHeldSkill(r.U32(2)) : CheckSkill(r.U32(2)))
            return why;
    switch (id) {
        case 0x36:
            return CheckAcknowledge(r.U32(1), r.U32(2));
        case 0x38:
        case 0x39:
            return CheckAttribState(r.U32(1));
        case 0x3b:
            return CheckAttrib(r.U32(1), r.U32(2), r.U32(3), r.U32(4));
        case 0x63:
            return r.U32(2) < CHAR_SKILL_HOTKEYS ? nullptr : "hot key out of range";
        // The slot is tested before the skill, so a message wrong in both is logged for its hot
        // key.
        case 0xd8:
            if (r.U32(2) >= CHAR_SKILL_HOTKEYS)
                return "hot key out of range";
            return CheckSkill(r.U32(3));
        case 0xb6:
            // Greater-than is used here, so both professions may run from 0 up to and including
            // CHAR_PROFESSIONS.
            return r.U32(2) > CHAR_PROFESSIONS || r.U32(3) > CHAR_PROFESSIONS ? "profession out of range" : nullptr;
        case 0xdb:
            if (!r.U32(2))
                return "copies 0";
            return CheckHeldSkill(r.U32(1));
        case 0xdc:
        case 0xdd:
            return CheckHeldSkill(r.U32(1));
        // Both skills must pass before the inventory is asked whether the move itself is possible;
        // its answer is returned as it stands.
        case 0xd5:
            if (const char *why = CheckHeldSkill(r.U32(1)))
                return why;
            if (const char *why = CheckHeldSkill(r.U32(2)))
                return why;
            return SkillInventoryCheckMove(r.U32(1), r.U32(2), r.U32(3));
    }
    return nullptr;
}

// Builds the bar from two parallel lists, skills in field 2 and copies in field 4. Both counts are
// cut to the array size. If the message brings 8 skills but 3 copies, slots 3 to 7 get copy 0.
void Skills(const CharMsgReader &r) {
    u32 skills[CHAR_SKILL_HOTKEYS], copies[CHAR_SKILL_HOTKEYS];
    const unsigned n = std::min(r.Count(2), CHAR_SKILL_HOTKEYS);
    const unsigned nCopies = std::min(r.Count(4), CHAR_SKILL_HOTKEYS);
    for (unsigned i = 0; i < n; ++i) {
        skills[i] = r.Element(2, i);
        copies[i] = i < nCopies ? r.Element(4, i) : 0;
        // A skill past the table is an empty slot.
        if (skills[i] >= SKILLS)
            skills[i] = copies[i] = 0;
    }
    SkillBarLoad(r.U32(1), n, skills, copies, r.U32(6) != 0);
}

// Copies at most 128 words of field 1 and hands them to the given setter. The scale turns the word
// count into the unit that setter counts in: 3 words are reported as 12 with scale 4, and as 3
// with scale 1.
void Bits(const CharMsgReader &r, void (*set)(unsigned, const u32 *), unsigned scale) {
    u32 words[128];
    const unsigned n = std::min<unsigned>(r.Count(1), std::size(words));
    for (unsigned i = 0; i < n; ++i)
        words[i] = r.Element(1, i);
    set(n * scale, words);
}

// Gives SkillInventorySetAuxBits the plain signature that Bits takes as a function pointer.
void SetAux(unsigned bytes, const u32 *words) {
    SkillInventorySetAuxBits(bytes, words);
}

// Expects Check to have passed, so most cases go straight to the component. Field 1 is read up
// front because it is the key in nearly every case; the list messages read it again through their
// own helpers.
void Forward(const CharMsgReader &r) {
    const u32 a = r.U32(1);
    char16_t name[32];
    switch (r.Id()) {
        case 0x34: PartyCliSetPlayerState(a, r.U32(2)); return;
        case 0x36: AttribAcknowledge(a, r.U32(2)); return;
        // Tested here and not in Check, where the attribute messages need a state to exist; this
        // one needs it to be absent.
        case 0x37:
            if (AttribStateGet(a)) {
                WorldDrop(0x37, "attribute state exists");
                return;
            }
            AttribStateCreate(a, r.U32(2), r.U32(3));
            return;
        case 0x38: AttribSetPointsAvail(a, r.U32(2)); return;
        case 0x39: AttribSetPointsExtra(a, r.U32(2)); return;
        case 0x3b: AttribSetOne(a, r.U32(2), r.U32(3), r.U32(4)); return;
        case 0x3e: BuffSourceAdd(a, r.U32(2), r.U32(3), r.U32(4), r.U32(5)); return;
        case 0x3f: BuffSourceRemove(a, r.U32(2)); return;
        case 0x40: BuffTargetAdd(a, r.U32(2), r.U32(3), r.U32(4), r.U32(5)); return;
        case 0x41: BuffTargetAddTimed(a, r.U32(2), r.U32(3), r.U32(4), r.Float(5)); return;
        case 0x42: BuffTargetExtendTimed(a, r.U32(2), r.U32(3), r.Float(4)); return;
        case 0x43: BuffTargetRemove(a, r.U32(2)); return;
        // The message does not say whether the agent is a hero or a pet, so both components are
        // told. The flags message below does the same.
        case 0x61:
            HeroSetAiMode(a, r.U32(2));
            PetSetAiMode(a, r.U32(2));
            return;
        case 0x62:
            HeroSetFlags(a, r.U32(2));
            PetSetState(a, r.U32(2));
            return;
        case 0x65: {
            const AgentPoint point = {r.Float(2, 0), r.Float(2, 1), r.U32(3), nullptr};
            CommandMoveToPoint(a, &point);
            return;
        }
        case 0x71: HeroActivate(a, r.U32(2), r.U32(3), r.U32(4)); return;
        case 0x74: HeroDeactivate(a); return;
        case 0x75: HeroDisable(a); return;
        case 0x76: HeroEnable(a); return;
        case 0x78: HeroDataSetValue(a, r.U32(2)); return;
        case 0x9b: MoraleSet(a, r.U32(2)); return;
        case 0xb1:
            r.String(3, name, std::size(name));
            PetAdd(a, r.U32(2), name, r.U32(4), r.U32(5), r.U32(6));
            return;
        case 0xb2: PetRemove(a); return;
        case 0xb3:
            r.String(2, name, std::size(name));
            PetRename(a, name);
            return;
        case 0xb5: OnProfessionSecondaryBits(a, r.U32(2)); return;
        // The professions are set before the attributes are rebuilt, so that the rebuild can work
        // from the new pair.
        case 0xb6:
            ProfessionSet(a, r.U32(2), r.U32(3));
            AttribRebuild(a);
            return;
        case 0x63: SkillBarSetSlotFlag(a, r.U32(2), r.U32(3)); return;
        case 0x64: SkillBarSetSlotFlags(a, r.U32(2)); return;
        case 0x67: SkillBarSetActive(a, r.U32(2), r.U32(3)); return;
        case 0x68: SkillBarClearActive(a); return;
        case 0xce: SkillBarAddAdrenaline(a, r.U32(2)); return;
        case 0xcf: SkillBarClearAdrenaline(a); return;
        case 0xd0: SkillBarSetAdrenaline(a, r.U32(2), r.U32(3), r.U32(4)); return;
        case 0xd1: SkillBarSpendAdrenaline(a, r.U32(2), r.U32(3)); return;
        case 0xd2: Bits(r, SetAux, 4); return;
        // The notice is posted after the move, so a listener that looks at the inventory finds the
        // new state. It carries the first skill of the move.
        case 0xd5: {
            SkillInventoryMoveCopy(a, r.U32(2), r.U32(3));
            const u32 payload[2] = {a, 0};
            CharCliPost(UI_MSG_SKILL_COPY_MOVED, payload);
            return;
        }
        case 0xd8: SkillBarUpdateHotKey(a, r.U32(2), r.U32(3), r.U32(4)); return;
        case 0xd9: Skills(r); return;
        case 0xda: Bits(r, SkillInventorySetUnlocked, 1); return;
        case 0xdb: SkillInventorySetCopies(a, r.U32(2)); return;
        case 0xdc: SkillInventoryUpdateCopies(a, r.U32(2)); return;
        case 0xdd: SkillInventoryRemove(a); return;
        case 0xe3:
            // The client adds its own uses when it sends them.
            if (a != CharCliAgentGetControlled())
                SkillBarPendingAdd(a, r.U32(2), r.U32(3));
            return;
        case 0xe4: SkillBarStartRecharge(a, r.U32(2), r.U32(3), r.U32(4)); return;
        case 0xe5: SkillBarEndRecharge(a, r.U32(2), r.U32(3)); return;
        case 0xe6: SkillBarDisable(a, r.U32(2), r.U32(3)); return;
        case 0xe7: SkillBarSetRecharge(a, r.U32(2), r.U32(3), r.U32(4), r.Float(5)); return;
    }
}

// The list has to match the cases of Forward. An id missing here would be reported as not handled,
// and one listed without a case would be taken and do nothing.
bool IsForwarded(u32 id) {
    static const u32 s_ids[] = {
        0x34, 0x36, 0x37, 0x38, 0x39, 0x3b, 0x3e, 0x3f, 0x40, 0x41, 0x42, 0x43, 0x61, 0x62, 0x63, 0x64, 0x65, 0x67,
        0x68, 0x71, 0x74, 0x75, 0x76, 0x78, 0x9b, 0xb1, 0xb2, 0xb3, 0xb5, 0xb6, 0xce, 0xcf, 0xd0, 0xd1, 0xd2, 0xd5,
        0xd8, 0xd9, 0xda, 0xdb, 0xdc, 0xdd, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    };
    return std::find(std::begin(s_ids), std::end(s_ids), id) != std::end(s_ids);
}

}  // namespace

// Claims a message by its id first, then either logs the reason for refusal or forwards it. A
// refused message still returns true, since it belongs here.
bool CharCliRecvForwardMsg(const CharMsgReader &r) {
    if (!IsForwarded(r.Id()))
        return false;
    if (const char *why = Check(r))
        WorldDrop(r.Id(), why);
    else
        Forward(r);
    return true;
}

// Checks the whole set before applying it: if the third of five attributes is bad, the first two
// are not set either. The drop lines name 0x3a directly because no reader is passed in.
void CharCliRecvAttributes(AgentId agent, unsigned count, const u32 *ids, const u32 *bases,
                           const u32 *values) {
    for (unsigned i = 0; i < count; ++i) {
        if (const char *why = CheckAttrib(agent, ids[i], bases[i], values[i])) {
            WorldDrop(0x3a, why);
            return;
        }
    }
    // Needed for a count of 0, where the loop above does not run and so has not tested the state.
    if (const char *why = CheckAttribState(agent)) {
        WorldDrop(0x3a, why);
        return;
    }
    AttribSetAll(agent, count, ids, bases, values);
}

// Unpacks the record into the component's argument list. The name comes separately, and nothing is
// checked on the way.
void CharCliRecvHero(const CharHeroRecord *record, const char16_t *name) {
    HeroDataAdd(record->hero, record->level, record->value1, record->value2, record->value3, record->value4,
                record->value5, record->disabled, record->custom, record->parts, record->colours, name);
}

// Skill 0 is let through, as CheckSkill tests just the upper limit.
void CharCliRecvSkillPendingRelease(AgentId agent, u32 skill, u32 copy) {
    if (const char *why = CheckSkill(skill)) {
        WorldDrop(0xe1, why);
        return;
    }
    SkillBarPendingRelease(agent, skill, copy);
}
