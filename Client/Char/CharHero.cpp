// The hero store (the account's hero pool and the heroes active as agents) and the morale table.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"

namespace {

// Binary search over a list kept in ascending order of field. On a miss it returns null, but index
// still gets the place where the key belongs, so a caller can insert there and keep the order.
// With keys 2, 5, 9, key 5 gives index 1 and its element, while key 6 gives index 2 and null. The
// result points into the list, so it must not be used after an insert or delete.
template <class T>
T *LowerBound(TArray<T> &list, u32 key, u32 T::*field, unsigned *index) {
    T *it = std::lower_bound(list.begin(), list.end(), key, [field](const T &e, u32 k) { return e.*field < k; });
    *index = (unsigned)(it - list.begin());
    // The end test has to come first: a key above all others leaves the iterator at the end, where
    // there is no element to read.
    return it != list.end() && it->*field == key ? it : nullptr;
}

// The pool is ordered by hero id, so it has one record per hero.
CharCliHeroData *FindPool(CharCliContext *context, u32 hero) {
    unsigned index;
    return LowerBound(context->heroPool, hero, &CharCliHeroData::hero, &index);
}

// The active list is ordered by agent, not by hero. To get from a hero to its active entry, go
// through the agent field of its pool record.
CharCliHero *FindActive(CharCliContext *context, u32 agent) {
    unsigned index;
    return LowerBound(context->heroes, agent, &CharCliHero::agent, &index);
}

// Hero ids index constant tables: the server's must name one.
bool HeroIdValid(const char *op, u32 hero) {
    // HERO_UNUSED is refused by its own test, whether or not it lies below HEROES.
    if (hero != HERO_UNUSED && hero < HEROES)
        return true;
    LogMsg(LOG_TYPE_ERROR, "%s (hero %d): hero id refused", op, (int)hero);
    return false;
}

// Undoes an activation on both sides: the pool record loses its agent and the list loses its
// entry. logMissing only decides whether an unknown agent is logged; nothing changes or is posted
// for one either way.
void RemoveActive(CharCliContext *context, u32 agent, bool logMissing) {
    unsigned index;
    CharCliHero *active = LowerBound(context->heroes, agent, &CharCliHero::agent, &index);
    if (!active) {
        if (logMissing)
            LogMsg(LOG_TYPE_ERROR, "HeroDeactivate (agent %d): Hero not activated", (int)agent);
        return;
    }
    // Copied before the delete, because active points into the list and the message below still
    // needs the entry's contents.
    CharCliHero removed = *active;
    // Agent 0 marks a pool hero as not active; HeroActivate tests this field to decide whether a
    // hero has to be moved.
    if (CharCliHeroData *data = FindPool(context, removed.hero))
        data->agent = 0;
    context->heroes.Delete(index);
    CharCliPost(UI_MSG_HERO_REMOVED, &removed);
}

// The item in an equipment slot with its data, null when empty or unknown.
const ItemCliData *Equipped(u32 inventory, u32 slot, u32 *item) {
    *item = ItemCliGetEquipped(inventory, slot, nullptr);
    return *item ? ItemCliGetData(*item) : nullptr;
}

// Moves bits 8 to 15 of the type word to bits 16 to 23, ready to be combined with an id by OR. A
// type word of 0x00123456 gives 0x340000.
u32 Variant(const ItemCliData *data) {
    return ((data->typeWord >> 8) & 0xFF) << 16;
}

// The upper 16 bits of the type word: 0x00123456 gives 0x12.
u32 Dye(const ItemCliData *data) {
    return data->typeWord >> 16;
}

// Rebuilds a hero's look from the player's own equipment. The plain slots are written first and
// costume pieces then replace some of them, so the order of the blocks matters. Without a player
// inventory the record stays as it was.
void Dress(CharCliHeroData *data) {
    u32 inventory = ItemCliGetPlayerInventoryId();
    if (!inventory)
        return;
    // Slot i + 2 fills parts[i], so slot 2 goes to part 0 and slot 6 to part 4. The costume blocks
    // below address the same part numbers.
    static const u32 s_slots[5] = {2, 3, 4, 5, 6};
    for (unsigned i = 0; i < 5; ++i) {
        u32 item;
        const ItemCliData *d = Equipped(inventory, s_slots[i], &item);
        data->parts[i] = d ? Variant(d) | d->fileId : 0;
        data->colours[i] = d ? Dye(d) : 0;
    }
    u32 visibility = CharCliGetVisibilityFlags();
    u32 primary = CharCliAgentGetProfPrimary(CharCliAgentGetControlled());
    // Professions count from 1 and costume columns from 0, so profession 3 uses column 2. A
    // profession of 0 also ends up at column 0.
    unsigned profession = primary ? primary - 1 : 0;
    // Costume pieces exist per profession only.
    if (profession >= COSTUME_COLUMNS)
        visibility &= ~0x50u;
    u32 item;
    const ItemCliData *d;
    if ((visibility & 0x10) && (d = Equipped(inventory, 7, &item)) != nullptr) {
        // A set of 0 means that the item is no known body costume, and the parts taken from the
        // plain slots stay.
        if (unsigned set = ConstCostumeFindBody(d->fileId, 0)) {
            // Pairs a hero part with the costume piece that covers it. Part 2 is absent because
            // the hat block fills it.
            static const struct {
                unsigned part, piece;
            } s_pieces[4] = {{0, 3}, {1, 1}, {3, 0}, {4, 2}};
            for (auto p : s_pieces) {
                data->parts[p.part] = ConstCostumeGetBodyPart(set, p.piece, profession) | Variant(d);
                data->colours[p.part] = Dye(d);
            }
        }
    }
    // The hat has its own visibility bit and slot, so it can show without the body costume and
    // replaces part 2 alone.
    if ((visibility & 0x40) && (d = Equipped(inventory, 8, &item)) != nullptr) {
        if (unsigned set = ConstCostumeFindHat(d->fileId, 0)) {
            data->parts[2] = ConstCostumeGetHatItem(set, profession) | Variant(d);
            data->colours[2] = Dye(d);
        }
    }
    // Without a plain name yet the hero keeps the name it had.
    if (const char16_t *name = CharCliPlayerGetAccountNameAlt(MissionCliGetPlayerId()))
        StrCopy(data->name, name, HERO_NAME_UNITS);
}

}  // namespace

// ---- heroes --------------------------------------------------------------------------------------
void HeroDataAdd(u32 hero, u32 level, u32 value1, u32 value2, u32 value3, u32 value4, u32 value5,
                 u32 disabled, u32 custom, const u32 parts[5], const u32 colours[5], const char16_t *name) {
    if (!HeroIdValid("HeroDataAdd", hero))
        return;
    CharCliContext *context = CharCliGetContext();
    unsigned index;
    // A hero already in the pool keeps its old record. On a miss, index is the place for the
    // insert below.
    if (LowerBound(context->heroPool, hero, &CharCliHeroData::hero, &index)) {
        LogMsg(LOG_TYPE_ERROR, "HeroDataAdd (hero %d, level %d): Hero already added", (int)hero, (int)level);
        return;
    }
    // Zeroing everything leaves agent at 0, so a new hero starts inactive, and the name stays
    // empty unless one is copied below.
    CharCliHeroData data = {};
    data.hero = hero;
    data.level = level;
    const u32 values[5] = {value1, value2, value3, value4, value5};
    std::copy(values, values + 5, data.values);
    data.flags = disabled ? HERO_FLAG_DISABLED : 0;
    data.custom = custom;
    // Both arrays are read even when custom is 0, so the caller must pass five entries in each.
    std::copy(parts, parts + 5, data.parts);
    std::copy(colours, colours + 5, data.colours);
    if (custom && name)
        StrCopy(data.name, name, HERO_NAME_UNITS);
    context->heroPool.Insert(data, index);
    // The message points at the stored record, not at the local copy.
    CharCliPost(UI_MSG_HERO_ADDED, &context->heroPool[index]);
}

// An agent already in the active list is refused first, even when it belongs to the same hero.
// Then the pool record must exist, and only after that is an earlier activation of the hero
// removed, so a refused call changes nothing.
void HeroActivate(u32 hero, u32 agent, u32 inventoryId, u32 aiMode) {
    if (!HeroIdValid("HeroActivate", hero))
        return;
    CharCliContext *context = CharCliGetContext();
    unsigned index;
    if (LowerBound(context->heroes, agent, &CharCliHero::agent, &index)) {
        LogMsg(LOG_TYPE_ERROR, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero already activated",
               (int)hero, (int)agent, (int)inventoryId, (int)aiMode);
        return;
    }
    CharCliHeroData *data = FindPool(context, hero);
    // Every active hero has its pool record: without one the activation is not kept.
    if (!data) {
        LogMsg(LOG_TYPE_ERROR, "HeroActivate (hero %d, agent %d): Hero not in hero pool", (int)hero, (int)agent);
        return;
    }
    // A hero active under another agent moves to this one.
    if (data->agent)
        RemoveActive(context, data->agent, false);
    // Searched again because the removal may have shifted the list. With agents 10 and 20 active,
    // agent 30 belongs at index 2; once the hero has left agent 10, it belongs at index 1.
    LowerBound(context->heroes, agent, &CharCliHero::agent, &index);
    // Must follow RemoveActive, which sets this same field to 0.
    data->agent = agent;
    // The flag point starts at infinity on both axes until CommandMoveToPoint stores a real one.
    const float inf = std::numeric_limits<float>::infinity();
    CharCliHero active = {hero, agent, inventoryId, aiMode, {inf, inf, 0, nullptr}, 0};
    context->heroes.Insert(active, index);
    CharCliPost(UI_MSG_HERO_ACTIVATED, &context->heroes[index]);
}

void HeroDeactivate(u32 agent) {
    RemoveActive(CharCliGetContext(), agent, true);
}

// Same removal as HeroDeactivate, but an agent that is no active hero is not logged as an error.
void HeroRemoveAgent(u32 agent) {
    RemoveActive(CharCliGetContext(), agent, false);
}

void HeroSetAiMode(u32 agent, u32 mode) {
    if (CharCliHero *active = FindActive(CharCliGetContext(), agent)) {
        active->aiMode = mode;
        CharCliPost(UI_MSG_HERO_AI_MODE, active);
    }
}

// Replaces the whole flag word, so bits missing from flags are cleared. An agent that is no active
// hero is ignored.
void HeroSetFlags(u32 agent, u32 flags) {
    if (CharCliHero *active = FindActive(CharCliGetContext(), agent)) {
        active->flags = flags;
        CharCliPost(UI_MSG_HERO_FLAGS, active);
    }
}

// The point is read on the error path too, so it must not be null even for an agent that is not
// active.
void CommandMoveToPoint(u32 agent, const AgentPoint *point) {
    CharCliHero *active = FindActive(CharCliGetContext(), agent);
    if (!active) {
        LogMsg(LOG_TYPE_ERROR, "CommandMoveToPoint (agent %d, point %f, %f): Hero not activated", (int)agent,
               (double)point->x, (double)point->y);
        return;
    }
    active->flagPoint = *point;
    HeroMovePost post = {agent, *point};
    CharCliPost(UI_MSG_HERO_MOVE_TO_POINT, &post);
}

// The level is kept in the pool record, so the agent is first resolved to its hero. If either
// lookup fails nothing happens, and no message is posted in any case.
void HeroSetLevel(u32 agent, u32 level) {
    CharCliContext *context = CharCliGetContext();
    if (CharCliHero *active = FindActive(context, agent))
        if (CharCliHeroData *data = FindPool(context, active->hero))
            data->level = level;
}

// Sets only the flag: a hero that is active stays active. The message goes out even if the hero
// was already disabled.
void HeroDisable(u32 hero) {
    if (!HeroIdValid("HeroDisable", hero))
        return;
    CharCliHeroData *data = FindPool(CharCliGetContext(), hero);
    if (!data) {
        LogMsg(LOG_TYPE_ERROR, "HeroDisable (hero %d): Hero not in hero pool", (int)hero);
        return;
    }
    data->flags |= HERO_FLAG_DISABLED;
    CharCliPost(UI_MSG_HERO_DISABLED, data);
}

void HeroEnable(u32 hero) {
    if (!HeroIdValid("HeroEnable", hero))
        return;
    CharCliHeroData *data = FindPool(CharCliGetContext(), hero);
    if (!data) {
        LogMsg(LOG_TYPE_ERROR, "HeroEnable (hero %d): Hero not in hero pool", (int)hero);
        return;
    }
    data->flags &= ~HERO_FLAG_DISABLED;
    CharCliPost(UI_MSG_HERO_ENABLED, data);
}

void HeroDataSetValue(u32 hero, u32 value) {
    if (!HeroIdValid("HeroDataSetValue", hero))
        return;
    CharCliHeroData *data = FindPool(CharCliGetContext(), hero);
    if (!data) {
        LogMsg(LOG_TYPE_ERROR, "HeroDataSetValue (hero %d): Hero not in hero pool", (int)hero);
        return;
    }
    // Index 3 is the value4 argument of HeroDataAdd; the other four values stay.
    data->values[3] = value;
    CharCliPost(UI_MSG_HERO_DATA_CHANGED, data);
}

void HeroSetAppearance(u32 hero, u32 custom) {
    CharCliHeroData *data = FindPool(CharCliGetContext(), hero);
    if (!data) {
        LogMsg(LOG_TYPE_ERROR, "HeroSetAppearance (hero %d): Hero not in hero pool", (int)hero);
        return;
    }
    data->custom = custom;
    // Turning the custom look off clears parts and colours but leaves the stored name alone.
    if (!custom) {
        std::fill(data->parts, data->parts + 5, 0u);
        std::fill(data->colours, data->colours + 5, 0u);
        return;
    }
    Dress(data);
}

// ---- hero queries --------------------------------------------------------------------------------
const CharCliHero *CharCliHeroEnum(unsigned *index) {
    // Start with *index at 0 and call until null. The index advances only when an entry is
    // returned. Removing the entry just returned shifts the next one into its place, and the walk
    // would then skip it.
    CharCliContext *context = CharCliGetContext();
    return *index < context->heroes.Count() ? &context->heroes[(*index)++] : nullptr;
}

const CharCliHeroData *CharCliHeroDataEnum(unsigned *index) {
    CharCliContext *context = CharCliGetContext();
    return *index < context->heroPool.Count() ? &context->heroPool[(*index)++] : nullptr;
}

unsigned CharCliHeroGetCount() {
    return CharCliGetContext()->heroes.Count();
}

unsigned CharCliHeroDataGetCount() {
    return CharCliGetContext()->heroPool.Count();
}

const CharCliHeroData *CharCliHeroDataGet(u32 hero) {
    return FindPool(CharCliGetContext(), hero);
}

const CharCliHero *CharCliHeroGetByAgent(u32 agent) {
    return FindActive(CharCliGetContext(), agent);
}

// A hero missing from the pool counts as not disabled.
BOOL CharCliHeroIsDisabled(u32 hero) {
    const CharCliHeroData *data = CharCliHeroDataGet(hero);
    return data && (data->flags & HERO_FLAG_DISABLED) ? TRUE : FALSE;
}

// ---- morale --------------------------------------------------------------------------------------
void MoraleSet(u32 agent, u32 value) {
    CharCliContext *context = CharCliGetContext();
    unsigned index;
    CharCliIdValue *node = context->morale.BinarySearch(agent, &index);
    if (!node) {
        // On a miss the search has set index to the sorted place, so inserting there keeps later
        // searches working. The 0 is overwritten below, which lets new and known agents share one
        // write.
        context->morale.Insert({agent, 0}, index);
        node = &context->morale[index];
    }
    node->value = value;
    CharCliIdValue post = {agent, value};
    CharCliPost(UI_MSG_MORALE, &post);
}

// An agent without an entry reads as 0, the same as one whose stored value is 0.
u32 MoraleGet(u32 agent) {
    const CharCliIdValue *node = CharCliGetContext()->morale.BinarySearch(agent, nullptr);
    return node ? node->value : 0;
}

u32 CharCliMoraleGet(u32 agent) {
    return MoraleGet(agent);
}
