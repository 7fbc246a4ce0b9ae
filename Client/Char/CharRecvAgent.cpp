// Server messages on agents, players, classes and equipment: the agent table, the monster classes,
// the players with their names, groups and titles, the monster display and henchman lists, and
// the items each character shows.
#include <algorithm>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharMsgInt.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 TEXT_PLAYER_NAME = 2729;
constexpr u32 AURA_NONE = 44;
constexpr u32 ITEM_TYPE_BUNDLE = 6;
// Size of the slot table and also the range check for property numbers sent by the server, so the
// two cannot drift apart.
constexpr unsigned EQUIP_PROPS = 9;
// Server property -> view slot.
constexpr u8 VIEW_SLOT[EQUIP_PROPS] = {0, 1, 2, 5, 3, 6, 4, 7, 8};
constexpr unsigned VIEW_SLOT_BODY = 7, VIEW_SLOT_HAT = 8;

// A string field as a heap copy.
char16_t *DupString(const CharMsgReader &r, unsigned field) {
    // Room for 32 characters and the terminator. The returned copy belongs to the caller, who must
    // FREE it.
    char16_t text[33];
    r.String(field, text, arrsize(text));
    return StrDup(text);
}

// The object pointer may be cast only once the definition is known to be a character; for any
// other agent the result is null.
CChar *Char(AgentId agent) {
    u32 def = 0;
    void *object = nullptr;
    if (!AgentGetDef(agent, &def, &object) || def != VY_AGENTDEF_CHAR)
        return nullptr;
    return (CChar *)object;
}

// The parties of a game team, each given to proc.
template <class F>
void ForEachTeamParty(u32 team, F proc) {
    // Parties are looked up only on a game map; on other maps proc is not called. The index runs
    // up until the lookup gives 0, so party 0 ends the walk.
    if (MissionCliGetMap() != MISSION_MAP_GAME)
        return;
    for (u32 i = 0;; ++i) {
        u32 party = MissionCliTeamPartyFind(team, i);
        if (!party)
            return;
        proc(party);
    }
}

// The record owns both names and the member list. Clearing it afterwards leaves null pointers, so
// the slot can be filled or freed again.
void FreePlayer(CharCliPlayer *player) {
    FREE(player->name);
    FREE(player->plainName);
    delete player->members;
    *player = {};
}

// A character's name as the interface takes it: coded text around the plain name.
const char16_t *CodedPlayerName(const char16_t *plain) {
    return TextEncode(TEXT_PLAYER_NAME, TEXT_PARAM_LITERAL_1, plain, 0);
}

// The player's names: the plain one as sent and the coded one around it.
void SetPlayerNames(CharCliPlayer *player, const CharMsgReader &r, unsigned field) {
    FREE(player->plainName);
    FREE(player->name);
    // The plain name must be stored first, because the coded one is built from it.
    player->plainName = DupString(r, field);
    player->name = StrDup(CodedPlayerName(player->plainName));
}

void RemoveAgent(CharCliContext *context, AgentId agent) {
    unsigned index;
    if (CharCliMonsterDisplay *display = CharCliMonsterDisplayFind(context, agent, &index)) {
        // This has to come before the Delete below: display points into the table, and its value
        // tells which team's parties hold the minion.
        ForEachTeamParty(display->value, [agent](u32 party) { PartyCliRemoveMinion(party, agent); });
        context->monsterDisplay.Delete(index);
    }
    AvCharResetPendingData(agent);
    // This table is indexed by the agent id itself, so an id past its end has nothing stored.
    if (agent < context->agentInfo.Count()) {
        FREE(context->agentInfo[agent].name);
        context->agentInfo[agent] = {};
    }
    // The list is kept sorted by agent id for this search. The message is posted only for an agent
    // that was listed.
    if (context->henchmen.BinarySearch(agent, &index)) {
        context->henchmen.Delete(index);
        CharCliPost(UI_MSG_HENCHMAN_REMOVED, &agent);
    }
}

void SetName(CharCliContext *context, AgentId agent, const CharMsgReader &r) {
    char16_t name[33];
    r.String(2, name, arrsize(name));
    CharCliAgentInfo *info = CharCliAgentInfoGet(context, agent);
    // Compared before the old name is freed. A first name counts as a change, while the same name
    // sent again posts nothing.
    bool changed = !info->name || StrCmp(info->name, name) != 0;
    FREE(info->name);
    info->name = StrDup(name);
    // Only agents in the monster display are announced; for others the name is just stored. The
    // post carries the stored copy, not the local buffer.
    if (changed && CharCliMonsterDisplayFind(context, agent, nullptr)) {
        struct {
            u32 agent;
            const char16_t *name;
        } post = {agent, info->name};
        CharCliPost(UI_MSG_AGENT_CHAR_DATA, &post);
    }
}

// The aura a costume item carries on a view slot, AURA_NONE when none.
u32 CostumeAura(unsigned viewSlot, u32 item) {
    const ItemCliData *data = item ? ItemCliGetData(item) : nullptr;
    if (!data)
        return AURA_NONE;
    // The item's file id is looked up among body costumes or hats, depending on the slot; 0 means
    // the item is no costume. Callers pass only those two slots.
    unsigned set = viewSlot == VIEW_SLOT_BODY ? ConstCostumeFindBody(data->fileId, 0) : ConstCostumeFindHat(data->fileId, 0);
    if (!set)
        return AURA_NONE;
    return viewSlot == VIEW_SLOT_BODY ? ConstCostumeGetBody(set) : ConstCostumeGetHat(set);
}

void Equip(CChar *c, AgentId agent, unsigned prop, u32 item) {
    // Read before SetEquip overwrites it: the bundle messages and the removal of the old aura both
    // need the previous item.
    u32 old = c->m_equip[prop];
    c->SetEquip(prop, item);
    // Only property 0 can hold a bundle. Replacing one bundle by another posts just the equipped
    // message, a bundle replaced by anything else or by nothing posts the dropped one, and the
    // same item sent again posts neither.
    if (prop == 0 && item != old) {
        if (item && ItemCliGetType(item) == ITEM_TYPE_BUNDLE) {
            u32 post[2] = {agent, item};
            CharCliPost(UI_MSG_BUNDLE_EQUIPPED, post);
        } else if (old && ItemCliGetType(old) == ITEM_TYPE_BUNDLE) {
            CharCliPost(UI_MSG_BUNDLE_DROPPED, &agent);
        }
    }
    unsigned slot = VIEW_SLOT[prop];
    if (slot == VIEW_SLOT_BODY || slot == VIEW_SLOT_HAT) {
        // The old aura goes off before the new one comes on. If both items carry the same aura,
        // the other order would leave it switched off.
        if (u32 aura = CostumeAura(slot, old); aura != AURA_NONE)
            AvCharSetAura(agent, aura, FALSE);
        if (u32 aura = CostumeAura(slot, item); aura != AURA_NONE) {
            // The aura's model is requested before the aura is shown; an aura without a record is
            // still switched on, just without the preload.
            if (const AuraConst *record = ConstAuraGet(aura)) {
                char16_t path[3];
                FileMakeArchivePath(record->file, path);
                ModelPreload(path);
            }
            AvCharSetAura(agent, aura, TRUE);
        }
    }
    // The view takes its own slot number, not the server's property: property 3 goes to slot 5.
    // Item 0 means the slot is emptied.
    if (item)
        AvCharEquip(agent, slot, item);
    else
        AvUnequipChar(agent, slot);
}

// Equipment properties first..first+count-1 from field 2 on (0x6e names its one property).
void Equipment(const CharMsgReader &r) {
    AgentId agent = r.U32(1);
    CChar *c = Char(agent);
    if (!c) {
        WorldDrop(r.Id(), "equipment of an agent that is no character");
        return;
    }
    // Checked after the character test: the record may exist while the view does not know the
    // agent, and Equip calls into the view.
    if (!AvValidate(agent)) {
        WorldDrop(r.Id(), "equipment of an agent without a view");
        return;
    }
    switch (r.Id()) {
        case 0x6c:
            Equip(c, agent, 0, r.U32(2));
            Equip(c, agent, 1, r.U32(3));
            return;
        case 0x6d:
            // The nine properties lie in fields 2 to 10 in server order.
            for (unsigned p = 0; p < EQUIP_PROPS; ++p)
                Equip(c, agent, p, r.U32(2 + p));
            return;
        default:
            // The property indexes both m_equip and VIEW_SLOT, so it is checked before Equip. The
            // other two messages use fixed properties within the bound.
            if (r.U32(2) >= EQUIP_PROPS) {
                WorldDrop(r.Id(), "equipment property out of range");
                return;
            }
            Equip(c, agent, r.U32(2), r.U32(3));
    }
}

void SetGroup(CharCliContext *context, u32 playerId, u32 leader) {
    CharCliPlayer *player = CharCliPlayerGet(context, playerId);
    // Stopping at an unchanged leader also keeps the player from being listed twice, since
    // GroupMemberAdd does not look for duplicates.
    if (player->linkedPlayer == leader)
        return;
    // Leaders the server names lie inside the table; one outside it is grown to, within the bound.
    if (leader >= context->players.Count() && !CharCliPlayerGet(context, leader))
        return;
    // Fetched again because looking up the leader may have grown the table and moved the record.
    player = &context->players[playerId];
    // The old group is left before the link is overwritten, as the link is the only way to find
    // it. When player 7 moves from leader 3 to 5, it leaves the list of 3, is linked to 5, joins
    // the list of 5 and is then announced.
    if (player->linkedPlayer && player->linkedPlayer < context->players.Count())
        GroupMemberRemove(&context->players[player->linkedPlayer], playerId);
    player->linkedPlayer = leader;
    GroupMemberAdd(&context->players[leader], playerId);
    CharCliPost(UI_MSG_AGENT_PARTY_CHANGED, &playerId);
}

void SetOverrideClass(AgentId agent, u32 classIndex) {
    CChar *c = Char(agent);
    if (!c) {
        WorldDrop(0xad, "override class of an agent that is no character");
        return;
    }
    if (classIndex) {
        // The base bits of the sent index are masked off and the monster base is put in their
        // place, so the override always refers to the monster classes.
        c->m_classOverride = CHAR_CLASS_MONSTER_BASE + (classIndex & ~CHAR_CLASS_BASE_MASK);
        AvCharSetMonsterModel(agent, c->m_classOverride);
    } else {
        // Index 0 lifts the override. The field is cleared before the composite is rebuilt, so
        // that the rebuild does not find the old class.
        c->m_classOverride = 0;
        AvCharRebuildComposite(agent);
    }
}

// A map is entered again: its labels and quest log go, and the next position report is sent.
void ReentryReset(CharCliContext *context) {
    // Each label owns its text through a raw pointer, so the texts are freed while the array still
    // holds them.
    for (CharCliValueText &label : context->labels)
        FREE(label.text);
    context->labels.Free();
    CharCliQuestLogClear(context);
    CharCliClearStopPoint(context);
    CharCliPost(UI_MSG_AGENT_INIT_REPORTING, nullptr);
}

// Drops what is kept on an agent in the skill, buff, hero, pet and profession tables. It is
// separate from RemoveAgent, which clears the name record, the monster display and the henchman
// entry.
void ForgetAgent(CharCliContext *context, AgentId agent) {
    AttribStateRemove(agent);
    BuffStateRemove(agent);
    HeroRemoveAgent(agent);
    PetForget(agent);
    ProfessionRemove(agent);
    SkillBarRemove(agent);
    TArray<CharCliIdValue> &pairs = context->effectPairs;
    for (unsigned i = 0; i < pairs.Count(); ++i) {
        if (pairs[i].id == agent) {
            // At most one pair is removed, and the unordered delete does not keep the order of the
            // rest.
            pairs.DeleteUnordered(i);
            break;
        }
    }
}

}  // namespace

void CharCliRecvMonsterComposite(u32 classIndex, unsigned count, const u32 *dwords) {
    CharCliContext *context = CharCliGetContext();
    // Only the added tail is zeroed, so known classes stay intact: growing from 4 records to index
    // 9 clears records 4 to 9. The null parts pointer this gives is what the test below relies on.
    if (context->monsterClasses.Count() <= classIndex) {
        unsigned old = context->monsterClasses.Count();
        context->monsterClasses.SetCount(classIndex + 1);
        context->monsterClasses.Zero(old, classIndex + 1 - old);
    }
    CharCliMonsterClass &record = context->monsterClasses[classIndex];
    if (!record.parts)
        record.parts = new TArray<u32>();
    // The new parts replace the earlier ones; they are not appended.
    record.parts->SetAlloc(count, 0);
    record.parts->Assign(dwords, count);
}

// True means the id belongs here and has been dealt with, even if its content was dropped; false
// leaves the message to the caller.
bool CharCliRecvAgentMsg(const CharMsgReader &r) {
    CharCliContext *context = CharCliGetContext();
    switch (r.Id()) {
        case 0x3d:
            RemoveAgent(context, r.U32(1));
            return true;
        case 0x47:
            AvSetCharVisible(r.U32(1), r.U32(2) ? TRUE : FALSE);
            return true;
        case 0x55: {
            u32 index = r.U32(1);
            // Grown and zeroed as in CharCliRecvMonsterComposite, so whichever message comes first
            // can create the record.
            if (context->monsterClasses.Count() <= index) {
                unsigned old = context->monsterClasses.Count();
                context->monsterClasses.SetCount(index + 1);
                context->monsterClasses.Zero(old, index + 1 - old);
            }
            CharCliMonsterClass &record = context->monsterClasses[index];
            for (unsigned i = 0; i < 5; ++i)
                record.data.words[i] = r.U32(2 + i);
            // Words 0 to 4 come from fields 2 to 6 and word 5 from field 7. Word 6 is not sent and
            // is set to 0, so field 8 lands in word 7.
            record.data.words[5] = r.U32(7);
            record.data.words[6] = 0;
            record.data.words[7] = r.U32(8);
            FREE(record.name);
            record.name = DupString(r, 9);
            // A new definition empties the parts but keeps the array for reuse. Parts must
            // therefore arrive after the definition they belong to.
            if (record.parts)
                record.parts->SetCount(0);
            return true;
        }
        case 0x57:
        case 0x58: {
            CharCliPlayer *player = CharCliPlayerGet(context, r.U32(1));
            // The short form 0x57 carries only the player id and the name; the full form 0x58 adds
            // agent, appearance and professions.
            bool full = r.Id() == 0x58;
            AgentId agent = full ? r.U32(2) : 0;
            u32 appearance = full ? r.U32(3) : 0;
            u32 profession = CharDataAppearanceGet(CHAR_APPEARANCE_PROFESSION, appearance);
            player->agent = agent;
            // The short form thus wipes the data and agent of an earlier full one, while the group
            // links and members of the record stay.
            player->data = {};
            if (full)
                player->data = {{0, 0, 0, appearance, r.U32(5) | 8, profession, r.U32(4), 0}};
            SetPlayerNames(player, r, full ? 7 : 2);
            // The agent is nonzero only in the full form, so field 4 is read only where it holds
            // the secondary profession.
            if (agent)
                AvCharSetProfessions(agent, (u8)profession, (u8)r.U32(4));
            return true;
        }
        case 0x59: {
            u32 playerId = r.U32(1);
            CharCliPlayer *player = CharCliPlayerGet(context, playerId);
            // The agent goes first, since its id is known only from the record that FreePlayer
            // clears.
            if (player->agent)
                RemoveAgent(context, player->agent);
            FreePlayer(&context->players[playerId]);
            return true;
        }
        case 0x5a:
            context->clientFlags = r.U32(1);
            return true;
        case 0x5b:
            // Agent 0 is ruled out separately, so the message is not taken as a match while no
            // agent is controlled.
            if (r.U32(1) && r.U32(1) == CharCliAgentGetControlled())
                AvCharSetComboState(r.U32(2), r.U32(3));
            return true;
        case 0x6c:
        case 0x6d:
        case 0x6e:
            Equipment(r);
            return true;
        case 0x70: {
            AgentId agent = r.U32(1);
            unsigned index;
            // The failed search supplies the position that keeps the list sorted. An agent already
            // listed is neither added nor announced again.
            if (!context->henchmen.BinarySearch(agent, &index)) {
                context->henchmen.Insert(agent, index);
                CharCliPost(UI_MSG_HENCHMAN_ADDED, &agent);
            }
            return true;
        }
        case 0x7b:
            context->gameScreenValue = r.U32(1);
            return true;
        case 0x7c:
            context->serverValue = r.U32(1);
            return true;
        case 0x99:
            CharCliAgentInfoGet(context, r.U32(1))->modelValue = r.U32(2);
            return true;
        case 0x9a:
            SetName(context, r.U32(1), r);
            return true;
        case 0xa5:
            AvCharSetProfessions(r.U32(1), (u8)r.U32(2), (u8)r.U32(3));
            return true;
        case 0xa9: {
            CharCliMonsterDisplay record = {r.U32(1), r.U32(2), r.U32(3)};
            unsigned index;
            if (!CharCliMonsterDisplayFind(context, record.agent, &index))
                context->monsterDisplay.Insert(record, index);
            // RemoveAgent undoes this through the value stored in the display record.
            ForEachTeamParty(record.value, [&record](u32 party) { PartyCliAddMinion(party, record.agent); });
            return true;
        }
        case 0xaa:
            ReentryReset(context);
            return true;
        case 0xad:
            SetOverrideClass(r.U32(1), r.U32(2));
            return true;
        case 0xae:
            FREE(context->ownCharName);
            FREE(context->ownCharNameCoded);
            // Stored before the coded name, which is built from it.
            context->ownCharName = DupString(r, 1);
            context->ownCharNameCoded = StrDup(CodedPlayerName(context->ownCharName));
            return true;
        case 0xaf: {
            u32 playerId = r.U32(1);
            // The group's id is the player's own number, so the group hangs on that player's
            // record and its member list.
            GroupSet(CharCliPlayerGet(context, playerId), playerId, r.U32(2));
            return true;
        }
        case 0xb0:
            SetGroup(context, r.U32(1), r.U32(2));
            return true;
        case 0xbd: {
            AgentId agent = r.U32(1);
            if (agent)
                AvRefreshCharEquipment(agent);
            // Any agent may have its equipment refreshed, but only the controlled character is
            // announced as created.
            if (agent && agent == CharCliAgentGetControlled())
                CharCliPost(UI_MSG_AGENT_CHAR_CREATED, &agent);
            return true;
        }
        case 0xf1:
            context->playerTeamToken = r.U32(1);
            return true;
        case 0xf3: {
            u32 post[2] = {r.U32(1), r.U32(2)};
            // Stored before the message, so a receiver that reads the player finds the new title.
            CharCliPlayerGet(context, post[0])->title = post[1];
            CharCliPost(UI_MSG_TITLE_VALUE, post);
            return true;
        }
        case 0xf7:
            ForgetAgent(context, r.U32(1));
            return true;
    }
    return false;
}
