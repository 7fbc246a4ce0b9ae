// Weapons in hand, drawn, gripped and sheathed, as tables.
#include "Client/AgentView/AvCharWeapon.h"

#include <cmath>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharPlay.h"
#include "Client/AgentView/AvInt.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/World/World.h"

namespace {

// Marks a draw state that leaves the variant alone; ReplayStandIfVariant returns on it before it
// writes anything or replays the stand.
constexpr u32 NO_VARIANT = 0xFF;

// The row whose itemClass matches the main hand supplies both other values, so class 5 gives
// variant 4 and sound class 1. A class without a row keeps the zeros AvCharWeaponDerive starts
// from.
struct WeaponClassRow {
    u8 itemClass;
    u8 variant;
    u8 soundClass;
};
// Classes 6, 22 and 26 read the item itself (AvCharWeaponDerive).
constexpr WeaponClassRow WEAPON_CLASSES[] = {
    {2, 2, 2},  {5, 4, 1},  {6, 6, 0},  {15, 3, 3}, {22, 7, 3}, {26, 8, 3}, {27, 2, 7},
    {28, 5, 0}, {42, 5, 0}, {32, 9, 4}, {35, 10, 5}, {36, 11, 6},
};

struct SoundClassRow {
    u8 itemType;
    u8 soundClass;
};
constexpr SoundClassRow ITEM_SOUND_CLASSES[] = {
    {3, 9}, {4, 12}, {5, 13}, {6, 8}, {7, 10}, {8, 14}, {11, 11}, {13, 10},
};
constexpr u32 ITEM_SOUND_CLASS_OTHER = 3;

// Link class 0 doubles as the "no model" mark here, so a row can't attach anything under link
// class 0.
struct LinkModel {
    u8 linkClass;  // 0: none
    u32 fileId;
};
// A model named here takes the place of the item in that hand: the slot is emptied and the file
// attached as a link object. Without one, the slot shows the recorded item.
struct DrawStateRow {
    u32 mainFile;  // link class 9; 0 none
    LinkModel offHand;
    u32 variant;   // NO_VARIANT: unchanged
};
// Draw states 1-5; state 3 only with main-hand class 2 or 27.
constexpr DrawStateRow DRAW_STATES[] = {
    {369360, {0, 0}, 11},
    {369359, {10, 369356}, 1},
    {14392, {0, 0}, 1},
    {14392, {8, 158394}, 9},
    {14392, {0, 0}, 2},
};
// Used for state 0 and for states above 5: both recorded items stay in their slots and the variant
// is untouched, though a grip can still replace the off hand.
constexpr DrawStateRow DRAW_STATE_OTHER = {0, {0, 0}, NO_VARIANT};
constexpr u32 DRAW_LINK_MAIN = 9;
// The one state that is applied even when both hands are empty.
constexpr u32 DRAW_STATE_ANY_ITEM = 5;

struct SheathRow {
    u8 itemClass;
    LinkModel model;
};
// A sheathed weapon leaves slot 0 and hangs as a link object instead. The link classes must stay
// within EQUIP_LINK_FIRST to EQUIP_LINK_LAST, or RemoveEquipLinks would not take the model off
// again.
constexpr SheathRow SHEATHS[] = {
    {2, {9, 153621}},  {5, {8, 153624}},  {15, {8, 153627}}, {22, {9, 153630}}, {26, {9, 153633}},
    {27, {9, 153636}}, {32, {7, 164529}}, {35, {8, 265607}}, {36, {9, 265608}},
};

// The equipment link classes, removed before each new application.
constexpr u32 EQUIP_LINK_FIRST = 7;
constexpr u32 EQUIP_LINK_LAST = 10;

void RemoveEquipLinks(AvCharEquipSink *sink) {
    for (u32 linkClass = EQUIP_LINK_FIRST; linkClass <= EQUIP_LINK_LAST; ++linkClass)
        sink->RemoveLink(linkClass);
}

// Answers the low byte of the item's type word. Item 0, an id that fails validation and an item
// without data all give AV_ITEM_CLASS_NONE.
u8 ItemClassOf(u32 item) {
    if (!item || !ItemCliValidate(item))
        return AV_ITEM_CLASS_NONE;
    const ItemCliData *data = ItemCliGetData(item);
    return data ? (u8)(data->typeWord & 0xFF) : AV_ITEM_CLASS_NONE;
}

// Replays the stand even when the variant already had this value, unlike AvCharWeaponsSetItems,
// which compares first.
void ReplayStandIfVariant(AvCharWeapons *weapons, u32 variant, AvCharEquipSink *sink) {
    if (variant == NO_VARIANT)
        return;
    weapons->variant = (u8)variant;
    sink->ReplayStand();
}

}  // namespace

u32 AvSoundWeaponClassOfItem(u32 itemType) {
    for (const SoundClassRow &row : ITEM_SOUND_CLASSES)
        if (row.itemType == itemType)
            return row.soundClass;
    return ITEM_SOUND_CLASS_OTHER;
}

// Works in three steps, later ones overriding earlier: the class table, the item's own modifiers,
// then the off hand. Main class 27 with off-hand class 24 first gets variant 2 and sound class 7,
// then ends with variant 1 and sound class 7.
void AvCharWeaponDerive(u32 item0, u8 class0, u8 class1, u8 *variant, u8 *soundClass) {
    *variant = 0;
    *soundClass = 0;
    for (const WeaponClassRow &row : WEAPON_CLASSES) {
        if (row.itemClass != class0)
            continue;
        *variant = row.variant;
        *soundClass = row.soundClass;
        break;
    }
    // The item-code modifiers exist only for items known in detail; the item client asserts
    // on any other.
    if (item0 && ItemCliIsDetailHigh(item0)) {
        // Class 6 changes only its variant here (6 becomes 3), while 22 and 26 change only their
        // sound class, through the item sound table.
        if (class0 == 6 && ItemCliHasModifier598(item0))
            *variant = 3;
        else if (class0 == 22 || class0 == 26)
            *soundClass = (u8)AvSoundWeaponClassOfItem(ItemCliGetModifier587(item0));
    }
    // Comes last so that off-hand class 24 also overrides the variant 3 a class 6 item may just
    // have been given. Main classes 22 and 36 keep their own variant.
    if (class1 == 24 && class0 != 22 && class0 != 36)
        *variant = 1;
}

// Records the items and derives everything that follows from them, but makes no slot or link
// calls. The sink may be null, in which case no stand is replayed.
void AvCharWeaponsSetItems(AvCharWeapons *weapons, u32 item0, u32 item1, AvCharEquipSink *sink) {
    weapons->item[0] = item0;
    weapons->item[1] = item1;
    weapons->itemClass[0] = ItemClassOf(item0);
    weapons->itemClass[1] = ItemClassOf(item1);
    // Read before deriving, because AvCharWeaponDerive overwrites the variant in place. It may
    // hold a variant set by a draw state rather than by the items.
    const u8 before = weapons->variant;
    AvCharWeaponDerive(item0, weapons->itemClass[0], weapons->itemClass[1], &weapons->variant,
                       &weapons->soundClass);
    if (sink && weapons->variant != before)
        sink->ReplayStand();
}

// Rebuilds what both hands show from the status word. The recorded items are never replaced by the
// link models, so a later call without draw bits can put them back.
void AvCharWeaponsApplyDrawState(AvCharWeapons *weapons, u32 status, AvCharEquipSink *sink) {
    RemoveEquipLinks(sink);
    const u32 state = (status >> AV_CHAR_DRAW_STATE_SHIFT) & 0xFF;
    const u32 grip = (status >> AV_CHAR_GRIP_SHIFT) & 0x7F;
    const u32 item0 = weapons->item[0], item1 = weapons->item[1];
    const u8 class0 = weapons->itemClass[0];
    // The old link objects are already gone at this point, but the slots stay as they were.
    // AvCharWeaponsUnequip clears its slot itself for this reason.
    if (!item0 && !item1 && state != DRAW_STATE_ANY_ITEM)
        return;
    // The way back from a draw state: the items return to their slots and the variant is derived
    // afresh. After state 4 left variant 9 on main class 2 with an empty off hand, this restores
    // variant 2 and replays the stand.
    if (class0 == 6 || !(status & AV_CHAR_STATUS_DRAW_BITS)) {
        sink->SetSlotItem(0, item0);
        sink->SetSlotItem(1, item1);
        AvCharWeaponsSetItems(weapons, item0, item1, sink);
        return;
    }
    if (state == 3 && class0 != 2 && class0 != 27)
        return;
    // A copy, since the grip may change the row below and the table must stay as it is. State 1 is
    // entry 0.
    DrawStateRow row = state >= 1 && state <= 5 ? DRAW_STATES[state - 1] : DRAW_STATE_OTHER;
    // The grip overrides the state's off hand. State 5 with grip 2 and main class 2 keeps main
    // file 14392, but hangs 230701 under link class 8 and uses variant 9 instead of 2.
    if (grip == 1) {
        row.offHand = {8, 175885};
    } else if (grip == 2 && class0 == 2) {
        row.offHand = {8, 230701};
        row.variant = 9;
    }
    if (row.mainFile) {
        sink->SetSlotItem(0, 0);
        sink->AttachLink(DRAW_LINK_MAIN, row.mainFile);
    } else {
        sink->SetSlotItem(0, item0);
    }
    if (row.offHand.linkClass) {
        sink->SetSlotItem(1, 0);
        sink->AttachLink(row.offHand.linkClass, row.offHand.fileId);
    } else {
        sink->SetSlotItem(1, item1);
    }
    // Runs after the slots and links are set, so the stand restarts with the hands already
    // changed.
    ReplayStandIfVariant(weapons, row.variant, sink);
}

void AvCharWeaponsApplySheath(const AvCharWeapons *weapons, u32 status, AvCharEquipSink *sink) {
    // Must return before the links are removed: draw states use the same link classes, and
    // clearing them here would strip the models of a drawn state.
    if (status & AV_CHAR_STATUS_DRAW_BITS)
        return;
    RemoveEquipLinks(sink);
    // With no main-hand item only the links go; emptying slot 0 is left to the caller, as
    // AvCharWeaponsUnequip does.
    if (!weapons->item[0])
        return;
    const u8 class0 = weapons->itemClass[0];
    // Class 6 stays in the hand even when the sheathed bit is set. For class 5 the loop empties
    // slot 0 and hangs file 153624 under link class 8.
    if (class0 != 6 && (status & AV_CHAR_STATUS_SHEATHED)) {
        for (const SheathRow &row : SHEATHS) {
            if (row.itemClass != class0)
                continue;
            sink->SetSlotItem(0, 0);
            sink->AttachLink(row.model.linkClass, row.model.fileId);
            return;
        }
        return;
    }
    sink->SetSlotItem(0, weapons->item[0]);
}

// Updates the weapon record first for the two hand slots, then redraws from it according to the
// status. FALSE is answered only for a slot out of range.
BOOL AvCharWeaponsUnequip(AvCharWeapons *weapons, u32 status, u32 slot, AvCharEquipSink *sink) {
    if (slot >= AV_CHAR_EQUIP_SLOTS) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: unequip of slot %u refused", slot);
        return FALSE;
    }
    if (slot == 0 && weapons->item[0])
        AvCharWeaponsSetItems(weapons, 0, weapons->item[1], sink);
    else if (slot == 1 && weapons->item[1])
        AvCharWeaponsSetItems(weapons, weapons->item[0], 0, sink);
    if (status & AV_CHAR_STATUS_DRAW_BITS) {
        AvCharWeaponsApplyDrawState(weapons, status, sink);
        // Needed because applying the draw state can return before it touches the slots, for
        // instance when this was the last item in either hand.
        if (slot < 2 && !weapons->item[slot])
            sink->SetSlotItem(slot, 0);
        return TRUE;
    }
    if (slot == 0 && (status & AV_CHAR_STATUS_SHEATHED)) {
        AvCharWeaponsApplySheath(weapons, status, sink);
        if (!weapons->item[0])
            sink->SetSlotItem(0, 0);
        return TRUE;
    }
    sink->SetSlotItem(slot, 0);
    return TRUE;
}

// Stores both values or neither, so a refused call leaves the earlier timing in force.
BOOL AvCharAttackTimingSet(AvCharAttackTiming *timing, u32 agentId, float interval, float modifier) {
    // Both divide animation lengths: zero, negative or non-finite values would stop or reverse
    // every attack.
    if (!std::isfinite(interval) || !std::isfinite(modifier) || interval <= 0 || modifier <= 0) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: attack timing %g, %g of agent %u refused", (double)interval,
               (double)modifier, agentId);
        return FALSE;
    }
    timing->interval = interval;
    timing->modifier = modifier;
    return TRUE;
}

// ---- the character view's hands ----------------------------------------------------------------

namespace {

// Link objects of the equipment rules: id 0, scale 1.0, flags 3.
constexpr float EQUIP_LINK_SCALE = 1.0f;
constexpr u32 EQUIP_LINK_FLAGS = 3;

// The equipment rules work on this copy, not on the view; their changes reach the view only
// through PutWeapons.
AvCharWeapons TakeWeapons(const AvChar *view) {
    AvCharWeapons weapons;
    for (u32 hand = 0; hand < 2; ++hand) {
        weapons.item[hand] = view->m_weaponItem[hand];
        weapons.itemClass[hand] = view->m_weaponClass[hand];
    }
    weapons.variant = view->m_animVariant;
    weapons.soundClass = view->m_weaponSoundClass;
    return weapons;
}

void PutWeapons(AvChar *view, const AvCharWeapons &weapons) {
    for (u32 hand = 0; hand < 2; ++hand) {
        view->m_weaponItem[hand] = weapons.item[hand];
        view->m_weaponClass[hand] = weapons.itemClass[hand];
    }
    view->m_animVariant = weapons.variant;
    view->m_weaponSoundClass = weapons.soundClass;
}

// Carries the rules out on the view; the working copy reaches the view before a stand replays, so
// that the stand is looked up with the new variant.
class ViewEquipSink final : public AvCharEquipSink {
public:
    // Keeps a pointer to the caller's working copy rather than its values, so that ReplayStand
    // sees what the rules wrote since. The copy must outlive the sink.
    ViewEquipSink(AvChar *view, const AvCharWeapons *weapons) : m_view(view), m_weapons(weapons) {}
    // Id 0 matches the id AttachLink gives its objects.
    void RemoveLink(u32 linkClass) override { AvCharRemoveLinkObjects(m_view, linkClass, 0); }
    void AttachLink(u32 linkClass, u32 fileId) override {
        char16_t path[3];
        FileMakeArchivePath(fileId, path);
        AvCharAddLinkObject(m_view, linkClass, 0, path, EQUIP_LINK_SCALE, EQUIP_LINK_FLAGS);
    }
    void SetSlotItem(u32 slot, u32 item) override { AvCharSetCompositeItem(m_view, slot, item); }
    void ReplayStand() override {
        PutWeapons(m_view, *m_weapons);
        // Only animations 2 and 3 are restarted as a stand; during another one the new values are
        // stored and the animation is left running.
        if (m_view->m_animation == 2 || m_view->m_animation == 3)
            AvCharPlayAnimationIndex(m_view, AvCharSelectIdle(m_view));
    }

private:
    AvChar *m_view;
    const AvCharWeapons *m_weapons;
};

}  // namespace

void AvCharSetWeaponItems(AvChar *view, u32 item0, u32 item1) {
    AvCharWeapons weapons = TakeWeapons(view);
    ViewEquipSink sink(view, &weapons);
    AvCharWeaponsSetItems(&weapons, item0, item1, &sink);
    // Still needed after the sink's own write, which happens only when the variant changed; new
    // items with the same variant reach the view here.
    PutWeapons(view, weapons);
}

void AvCharApplyWeaponDrawState(AvChar *view) {
    AvCharWeapons weapons = TakeWeapons(view);
    ViewEquipSink sink(view, &weapons);
    AvCharWeaponsApplyDrawState(&weapons, view->DataVisible().status, &sink);
    PutWeapons(view, weapons);
}

// Nothing is written back, because the sheath rules take the weapons as const and change only
// slots and links.
void AvCharApplySheathState(AvChar *view) {
    AvCharWeapons weapons = TakeWeapons(view);
    ViewEquipSink sink(view, &weapons);
    AvCharWeaponsApplySheath(&weapons, view->DataVisible().status, &sink);
}

void AvCharUnequip(AvChar *view, u32 slot) {
    AvCharWeapons weapons = TakeWeapons(view);
    ViewEquipSink sink(view, &weapons);
    AvCharWeaponsUnequip(&weapons, view->DataVisible().status, slot, &sink);
    PutWeapons(view, weapons);
}

void AvCharSetCompositeItem(AvChar *view, u32 slot, u32 itemId) {
    if (slot >= AV_CHAR_EQUIP_SLOTS) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: item %u for slot %u of agent %u refused", itemId, slot, view->m_agentId);
        return;
    }
    if (view->m_composite)
        CompositeSetSlotItem(view->m_composite, slot, itemId, 0);
    // The second composite receives only the two hand slots; other slots go to the main composite
    // alone.
    if (slot < 2 && view->m_secondComposite)
        CompositeSetSlotItem(view->m_secondComposite, slot, itemId, 0);
}

void AvCharSetAttackTiming(AvChar *view, float interval, float modifier) {
    // Starts from the view's present timing, and the view is written only once both new values are
    // accepted.
    AvCharAttackTiming timing = {view->m_attackInterval, view->m_attackModifier};
    if (!AvCharAttackTimingSet(&timing, view->m_agentId, interval, modifier))
        return;
    view->m_attackInterval = timing.interval;
    view->m_attackModifier = timing.modifier;
}

// ---- the character's model ---------------------------------------------------------------------

namespace {

// Same value as AV_LINK_KEPT: link objects of this class survive the rebuilding of the model.
constexpr u32 KEPT_LINK_CLASS = 11;
constexpr u32 CLASS_WORD_APPEARANCE = 3;
constexpr u32 COMPOSITE_PARTS = 5;
constexpr u32 LINKED_MODEL_PART = 2;
constexpr u32 PART_MATERIAL_DEFAULT = 43;
constexpr u32 MAP_LINK_CLASS = 2;
constexpr u32 MAP_LINK_FILE = 14930;

BOOL MapGivesPlayersTheirLink() {
    const u32 type = AvMapGetType();
    return type == 3 || type == 19;
}

// Part 2 may name a whole model file; when that model is loaded already it is linked at its own
// attach key instead of being a composite part.
BOOL LinkPartModel(HModel model, u32 part, const Coord3f *position) {
    // A number too large to be a file id is left to AddParts, which then reads it as a packed
    // composite part.
    if (!model || part > FILE_MAX_PATH_ID)
        return FALSE;
    char16_t path[3];
    FileMakeArchivePath(part, path);
    HModel linked = ModelCreate(path, position, 0, nullptr);
    if (!linked)
        return FALSE;
    // Asked before the handle is closed. A model not loaded yet answers FALSE, so the part goes
    // into the composite instead of being linked.
    const BOOL loaded = ModelIsLoaded(linked);
    if (loaded)
        ModelLink(model, ModelGetAttachKey(linked), linked, 0);
    HandleClose(linked);
    return loaded;
}

void AddParts(AvChar *view, const AvCharCliProcs *procs, HCompositePlayer player, HModel model) {
    if (!procs->agentGetCompositePart)
        return;
    for (u32 id = 0; id < COMPOSITE_PARTS; ++id) {
        const u32 part = procs->agentGetCompositePart(view->m_agentId, id);
        if (!part)
            continue;
        if (id == LINKED_MODEL_PART && LinkPartModel(model, part, &view->m_position))
            continue;
        const u32 color = procs->agentGetCompositeColor ? procs->agentGetCompositeColor(view->m_agentId, id) : 0;
        // The high half of a part is its material and the low half the item: 0x00100005 is item 5
        // with material 16, and 0x00000005 is item 5 with the default 43.
        const u32 material = part >> 16 ? part >> 16 : PART_MATERIAL_DEFAULT;
        CompositeSetItem(player, part & 0xFFFF, color, material);
    }
}

}  // namespace

// Replaces the view's composite, animation set and model. An appearance from the client procs
// wins, then a player's class data, and anything else is built as a monster. If no model results,
// the model, animation set and scale steps are skipped.
void AvCharBuildModel(AvChar *view) {
    // Done first and immediately, without waiting for particles to die out, so that link objects
    // don't stay attached to a model about to be replaced.
    AvCharRemoveLinkObjectsExcept(view, TRUE, KEPT_LINK_CLASS);
    const BOOL own = (view->ViewFlags() & AV_CHAR_OWN_PLAYER) != 0;
    const u32 flags = own ? (u32)COMPOSITE_CREATE_FULL_DETAIL : 0u;
    // The whole chain of conditions selects 0: the own character, a game map or the preference
    // flag. Other players get 1.
    const u32 resolution =
        own || AvMapGetKind() == MISSION_MAP_GAME || PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION) ? 0 : 1;
    if (view->m_animSet) {
        AvCharAnimRelease(view->m_animSet);
        view->m_animSet = nullptr;
    }
    if (view->m_composite) {
        HandleClose(view->m_composite);
        view->m_composite = nullptr;
    }

    const AvCharCliProcs *procs = AvGetCharCliProcs();
    const u32 appearance = procs->agentGetCompositeModel ? procs->agentGetCompositeModel(view->m_agentId) : 0;
    HCompositePlayer player = nullptr;
    HModel model = nullptr;
    float scale = 1.0f;
    if (appearance) {
        player = CompositeCreatePlayer(flags, resolution, appearance, &view->m_position, &model, &scale);
        if (player)
            AddParts(view, procs, player, model);
    } else if (view->m_playerId) {
        const u32 *words = view->ClassData();
        player = CompositeCreatePlayer(flags, resolution, words ? words[CLASS_WORD_APPEARANCE] : 0, &view->m_position,
                                       &model, &scale);
    } else {
        view->m_composite = CompositeCreateMonster(view->m_agentId, view->m_classId, &view->m_position, &model, &scale);
    }
    if (player)
        view->m_composite = CompositeFromPlayer(player);
    if (model) {
        // While a second composite exists the view keeps its current model, but the animation set
        // below is still taken from the new one.
        if (!view->m_secondComposite)
            view->SetModel(model);
        view->m_animSet = AvCharAnimGet(model, (view->ClassFlags() & AV_CHAR_CLASS_SPECIALS) ? TRUE : FALSE);
        // Closed only after the view and the animation set have had their use of it; the steps
        // below work through the view or the player handle.
        HandleClose(model);
        if (view->m_playerId && MapGivesPlayersTheirLink()) {
            char16_t path[3];
            FileMakeArchivePath(MAP_LINK_FILE, path);
            AvCharAddLinkObject(view, MAP_LINK_CLASS, 0, path, EQUIP_LINK_SCALE, EQUIP_LINK_FLAGS);
        }
        if (own && player)
            CompositeSetControlledPlayer(player);
        // Composite creation keeps scales inside this range.
        ASSERT(scale > 0.05f && scale < 20.0f);
        view->SetScale(scale, FALSE);
    }
    // Kept open until here because AddParts, CompositeFromPlayer and CompositeSetControlledPlayer
    // all work on this handle.
    if (player)
        HandleClose(player);
}
