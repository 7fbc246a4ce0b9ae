// The creation context: choices, debounced profession and dye requests, item arrival and loss.
#include "Client/Ui/Game/CharCreate/CrContext.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Const/Const.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Item/ItemCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/UiIcon.h"
#include "Client/World/World.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextDecode.h"

namespace {

// Keeps the state of a character being created and turns edits into game requests and CR_MSG
// broadcasts. Appearance, sex and flags change locally at once, while profession and dye changes
// go through a gate that lets one request be in flight at a time. A change that comes too soon, or
// while a request is pending, is stored and sent later by OnTick. OnProfessionConfirmed,
// OnItemArrived and OnItemGone reopen the gate. Init has to run first, and SetChapter has to
// follow before the chapter number is valid.
constexpr u32 SND_MUSIC_MODE_CREATE = 4;
constexpr u32 PREF_FLAG_EQUIP_CHECK_F1 = 13;
constexpr u32 PREF_FLAG_EQUIP_CHECK_F2 = 14;
constexpr u32 PREF_FLAG_EQUIP_CHECK_F3 = 15;
constexpr u32 PREF_FLAG_EQUIP_CHECK_F4 = 16;

// Indexed by creation slot, giving the equipment slot: creation slot 3 is equipment slot 6. The
// last two entries hold ITEM_EQUIP_SLOTS, which marks a creation slot with no equipment slot. The
// real values are unique, so an item matches at most one creation slot.
constexpr u32 s_slotEquip[EQUIPMENT_SLOTS] = {4, 2, 3, 6, 5, 0, 1, ITEM_EQUIP_SLOTS, ITEM_EQUIP_SLOTS};
// One entry per profession from 1 to 10, so profession 1 reads entry 0.
constexpr u32 s_music[10] = {0xBD8403A2, 0xBFC032E8, 0x84342CB6, 0x4362D1C8, 0xC7B94686,
                             0x57339EEC, 0xA068CDB1, 0xD22A5138, 0xBD6A64DC, 0xBEC4444D};

// Null in normal use; when set, it receives each message in place of the frame broadcast.
CrBroadcastProc s_broadcastForTest;

void Post(u32 msgId, u32 value = 0) {
    if (s_broadcastForTest) {
        s_broadcastForTest(msgId, value);
        return;
    }
    FrameBroadcastMsg(msgId, &value, nullptr);
}

// The chapter that brought a profession, 0 for the core professions every chapter offers (the
// constant table marks those with chapter 1).
u32 ProfessionChapter(u32 profession) {
    // Table values 0 and 1 both give 0, while 2 and 3 come back unchanged.
    u32 chapter = ConstCharGetProfessionChapter(profession);
    return chapter <= 1 ? 0 : chapter;
}

// Accepts 1 to 10. Profession 0 has a row in the appearance table but is not a real choice.
bool ValidProfession(u32 profession) {
    return profession >= 1 && profession < CR_PROFESSIONS;
}

unsigned PartCount(u32 type, u32 campaign, u32 profession) {
    unsigned count = 0;
    // Only the upper bound is checked, so profession 0 still reaches the lookup. A failed lookup
    // counts as an empty list.
    if (profession >= CR_PROFESSIONS || !CompositeDataGetIds(type, campaign, profession, &count))
        return 0;
    return count;
}

// The campaign's index-th stored value of the three joined appearance fields.
u32 JoinedValue(u32 field, u32 index, u32 campaign, u32 sex, u32 profession) {
    switch (field) {
        case CHAR_APPEARANCE_HAIR_STYLE: return ConstCharJoinSlot2Index(index, campaign, profession, sex);
        case CHAR_APPEARANCE_HAIR_COLOR: return ConstCharJoinSlot1Index(index, campaign, profession);
        default: return ConstCharJoinSlot7Index(index, campaign, profession);
    }
}

}  // namespace

void CrContextSetBroadcastForTest(CrBroadcastProc proc) {
    s_broadcastForTest = proc;
}

u32 CrDyeColor(u32 index) {
    return ConstItemColorGetCreationDye(index);
}

u32 CrProfessionMusic(u32 profession) {
    return ValidProfession(profession) ? s_music[profession - 1] : 0;
}

// The sex picks the part type for faces and hair styles, while the colour lists take it as an
// argument. Fields without an option list, such as body scale, give 0.
unsigned FeatureCount(u32 field, u32 campaign, u32 sex, u32 profession) {
    unsigned count = 0;
    switch (field) {
        case CHAR_APPEARANCE_FACE: return PartCount(sex ? 10 : 11, campaign, profession);
        case CHAR_APPEARANCE_HAIR_STYLE: return PartCount(sex ? 12 : 13, campaign, profession);
        case CHAR_APPEARANCE_HAIR_COLOR:
            return ConstColorHairGet(campaign, sex, profession, &count) ? count : 0;
        case CHAR_APPEARANCE_SKIN_COLOR:
            return ConstColorSkinGet(campaign, sex, profession, &count) ? count : 0;
        default: return 0;
    }
}

u32 FeatureValueFromIndex(u32 field, u32 index, u32 campaign, u32 sex, u32 profession) {
    // Campaign 0's values are its indexes; a table lookup needs a real profession.
    if (campaign == 0 || campaign >= CR_CAMPAIGNS || !ValidProfession(profession))
        return index;
    switch (field) {
        case CHAR_APPEARANCE_FACE: {
            u32 value = index;
            // Face values run on from campaign to campaign, so the counts of the earlier campaigns
            // are added. With 10 faces in campaign 0 and 4 in campaign 1, index 2 of campaign 2
            // becomes 16.
            for (u32 c = 0; c < campaign; ++c)
                value += ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, c, profession, sex);
            return value;
        }
        case CHAR_APPEARANCE_HAIR_STYLE:
        case CHAR_APPEARANCE_HAIR_COLOR:
        case CHAR_APPEARANCE_SKIN_COLOR: return JoinedValue(field, index, campaign, sex, profession);
        default: return index;
    }
}

// Inverse of FeatureValueFromIndex. A value that does not belong to the campaign's list comes back
// unchanged, so a caller cannot tell a miss from a hit by the result alone.
u32 FeatureIndexFromValue(u32 field, u32 value, u32 campaign, u32 sex, u32 profession) {
    if (campaign >= CR_CAMPAIGNS || !ValidProfession(profession))
        return value;
    switch (field) {
        case CHAR_APPEARANCE_FACE: {
            u32 before = 0;
            for (u32 c = 0; c < campaign; ++c)
                before += ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, c, profession, sex);
            u32 own = ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, campaign, profession, sex);
            // With 14 faces in earlier campaigns and 5 in this one, values 14 to 18 map to indexes
            // 0 to 4; value 19 is returned as it is.
            return value >= before && value < before + own ? value - before : value;
        }
        case CHAR_APPEARANCE_HAIR_STYLE:
        case CHAR_APPEARANCE_HAIR_COLOR:
        case CHAR_APPEARANCE_SKIN_COLOR: {
            unsigned count = ConstCharGetAppearanceCount(field, campaign, profession, sex);
            // The joined tables are only read from index to value, so the reverse is a search. If
            // two indexes share a value, the lowest one wins.
            for (u32 i = 0; i < count; ++i)
                if (FeatureValueFromIndex(field, i, campaign, sex, profession) == value)
                    return i;
            return value;
        }
        default: return value;
    }
}

u32 RandomAppearance(u32 campaign, u32 profession, u32 sex) {
    unsigned faces = FeatureCount(CHAR_APPEARANCE_FACE, campaign, sex, profession);
    unsigned styles = FeatureCount(CHAR_APPEARANCE_HAIR_STYLE, campaign, sex, profession);
    unsigned hairCount = FeatureCount(CHAR_APPEARANCE_HAIR_COLOR, campaign, sex, profession);
    unsigned skinCount = FeatureCount(CHAR_APPEARANCE_SKIN_COLOR, campaign, sex, profession);
    u32 hair[256], skin[256];
    unsigned hairs = 0, skins = 0;
    // Collects the indexes whose flag bit 0 is set, so the random pick below is made only among
    // those. The 256 limit matches the size of the local arrays.
    for (u32 i = 0; i < hairCount && i < 256; ++i)
        if (*ConstColorHairGetFlags(i) & 1)
            hair[hairs++] = i;
    for (u32 i = 0; i < skinCount && i < 256; ++i)
        if (*ConstColorSkinGetFlags(i) & 1)
            skin[skins++] = i;
    // Has to come before the picks, because each one takes a remainder by its count and a zero
    // count would divide by zero.
    if (!faces || !styles || !hairs || !skins)
        return 0;
    u32 face = RandomGetUnsigned() % faces;
    u32 style = RandomGetUnsigned() % styles;
    u32 hairIndex = hair[RandomGetUnsigned() % hairs];
    u32 skinIndex = skin[RandomGetUnsigned() % skins];
    // Gives -8 to 7 held in an unsigned word: random bits of 3 give -5, stored in two's
    // complement.
    u32 scale = (RandomGetUnsigned() & 15) - 8;
    return CharCliAppearanceMake(CHAR_APPEARANCE_BODY_SCALE, scale) |
           CharCliAppearanceMake(CHAR_APPEARANCE_SKIN_COLOR,
                                 FeatureValueFromIndex(CHAR_APPEARANCE_SKIN_COLOR, skinIndex, campaign, sex, profession)) |
           CharCliAppearanceMake(CHAR_APPEARANCE_HAIR_COLOR,
                                 FeatureValueFromIndex(CHAR_APPEARANCE_HAIR_COLOR, hairIndex, campaign, sex, profession)) |
           CharCliAppearanceMake(CHAR_APPEARANCE_HAIR_STYLE,
                                 FeatureValueFromIndex(CHAR_APPEARANCE_HAIR_STYLE, style, campaign, sex, profession)) |
           CharCliAppearanceMake(CHAR_APPEARANCE_FACE,
                                 FeatureValueFromIndex(CHAR_APPEARANCE_FACE, face, campaign, sex, profession)) |
           CharCliAppearanceMake(CHAR_APPEARANCE_RACE, campaign) |
           CharCliAppearanceMake(CHAR_APPEARANCE_PROFESSION, profession) |
           CharCliAppearanceMake(CHAR_APPEARANCE_SEX, sex);
}

// ---- CrContext -----------------------------------------------------------------------------------

void CrContext::Init(FrameId previewFrame) {
    m_previewFrame = previewFrame;
    m_flags = 0;
    // CR_STATE_NONE is outside the range SetState accepts, so the first SetState call always
    // counts as a change and is broadcast.
    m_state = CR_STATE_NONE;
    m_nameValid = m_frozen = m_netRequestPending = false;
    PrefSetFlag(PREF_FLAG_EQUIP_CHECK_F1, 1);
    PrefSetFlag(PREF_FLAG_EQUIP_CHECK_F3, 0);
    PrefSetFlag(PREF_FLAG_EQUIP_CHECK_F4, 0);
    m_profession = 1;
    m_lastProfessionChangeMs = 0;
    m_chapter = 0;
    m_pendingProfession = CR_PROFESSION_NONE;
    m_campaign = 0;
    m_sex = RandomGetUnsigned() & 1;
    TextSetPlayerSex(m_sex);
    // Every combination of campaign, sex and profession gets its own word, 66 in all. Switching
    // sex or profession and back therefore restores the earlier look.
    for (u32 c = 0; c < CR_CAMPAIGNS; ++c)
        for (u32 s = 0; s < 2; ++s)
            for (u32 p = 0; p < CR_PROFESSIONS; ++p)
                m_appearance[c][s][p] = RandomAppearance(c, p, s);
    for (u32 slot = 0; slot < EQUIPMENT_SLOTS; ++slot) {
        m_slotItem[slot] = 0;
        m_slotDye[slot] = {};
    }
    m_awaitingSlots = m_deferredSlots = 0;
    m_lastSlotChangeMs = 0;
    // One random dye is drawn and given to all slots, after the loop above has cleared their
    // flags.
    u32 color = CrDyeColor(RandomGetUnsigned() % CR_DYE_COLORS);
    for (SlotDye &dye : m_slotDye)
        dye.color = color;
}

// Takes a picker index, not a stored value. Profession, sex and race are refused because they
// select the table entry and have their own setters.
void CrContext::SetProperty(u32 field, u32 index) {
    ASSERT(field < CHAR_APPEARANCES);
    ASSERT(field != CHAR_APPEARANCE_PROFESSION);
    ASSERT(field != CHAR_APPEARANCE_SEX);
    ASSERT(field != CHAR_APPEARANCE_RACE);
    u32 word = Current();
    // The campaign is read from the word's race field, so SetChapter must keep that field in step
    // with m_campaign.
    u32 campaign = CharCliAppearanceGet(CHAR_APPEARANCE_RACE, word);
    u32 value = FeatureValueFromIndex(field, index, campaign, m_sex, m_profession);
    // Building the field from all ones gives its bit mask, which clears the old value before the
    // new one is put in.
    u32 changed = (word & ~CharCliAppearanceMake(field, (u32)-1)) | CharCliAppearanceMake(field, value);
    if (changed == word)
        return;
    Current() = changed;
    Post(CR_MSG_PROPERTY_CHANGED, field);
}

u32 CrContext::GetProperty(u32 field) const {
    ASSERT(field < CHAR_APPEARANCES);
    return CharCliAppearanceGet(field, Current());
}

u32 CrContext::GetAppearance() const {
    return Current();
}

u32 CrContext::GetAppearanceForSex(u32 sex) const {
    ASSERT(sex <= 1);
    return m_appearance[m_campaign][sex][m_profession];
}

void CrContext::SetChapter(u32 chapter) {
    ASSERT(chapter >= 1 && chapter <= CR_CAMPAIGNS);
    m_chapter = chapter;
    // Must be set before Current() is called below, so that the reference points into the new
    // campaign's row.
    m_campaign = chapter - 1;
    u32 &word = Current();
    // The race is written again even though RandomAppearance sets it, since that function returns
    // 0 when a list is empty.
    word = (word & ~CharCliAppearanceMake(CHAR_APPEARANCE_RACE, (u32)-1)) |
           CharCliAppearanceMake(CHAR_APPEARANCE_RACE, m_campaign);
    // A core profession becomes profession 1; a chapter's own profession stays in its chapter.
    u32 own = ProfessionChapter(m_profession);
    u32 target = own == 1 || own == chapter ? m_profession : 1;
    // While frozen or waiting for an answer, the profession is only stored. Otherwise it is
    // applied at once, without the debounce check that RequestProfession makes.
    if (m_frozen || m_netRequestPending) {
        m_pendingProfession = target;
        m_lastProfessionChangeMs = TimeGetMs();
    } else {
        ApplyProfession(target);
    }
    Post(CR_MSG_CHAPTER_CHANGED, chapter);
}

void CrContext::SetSex(u32 sex) {
    ASSERT(sex <= 1);
    if (sex == m_sex)
        return;
    m_sex = sex;
    TextSetPlayerSex(sex == 1);
    Post(CR_MSG_SEX_CHANGED);
}

bool CrContext::IsProfessionOffered(u32 profession) const {
    u32 chapter = ProfessionChapter(profession);
    return chapter == 0 || chapter == m_chapter;
}

// Only the latest held request survives, and each one restarts the 50 ms wait. If one is applied
// at 1000 ms and another comes at 1030, the second can go out from 1080 on, once the first is
// answered.
void CrContext::RequestProfession(u32 profession) {
    ASSERT(ValidProfession(profession));
    u32 now = TimeGetMs();
    if (m_frozen || m_netRequestPending || now - m_lastProfessionChangeMs < CR_PROFESSION_DEBOUNCE_MS) {
        m_pendingProfession = profession;
        m_lastProfessionChangeMs = now;
        return;
    }
    ApplyProfession(profession);
}

bool CrContext::MarkRequestPending() {
    ASSERT(!m_netRequestPending);
    // A request with nowhere to go would leave the wizard waiting for an answer that never comes.
    if (!WorldSendReady()) {
        LogMsg(LOG_TYPE_ERROR, "Character creation: no game connection, request not sent");
        return false;
    }
    // Readiness is read before the flag is set. Afterwards IsReady is false in any case, so the
    // old value alone decides whether to broadcast.
    bool wasReady = IsReady();
    m_netRequestPending = true;
    if (wasReady)
        Post(CR_MSG_READY_CHANGED);
    return true;
}

// May be called with no request pending; nothing is then broadcast. Readiness may also stay false
// for other reasons, such as an invalid name, so both states are compared.
void CrContext::ClearRequestPending() {
    bool wasReady = IsReady();
    m_netRequestPending = false;
    if (wasReady != IsReady())
        Post(CR_MSG_READY_CHANGED);
}

// Clears the held profession and restarts the debounce clock before trying to send. A PvP
// character sends chapter 0 in place of the chosen one.
void CrContext::ApplyProfession(u32 profession) {
    m_pendingProfession = CR_PROFESSION_NONE;
    m_lastProfessionChangeMs = TimeGetMs();
    if (!MarkRequestPending())
        return;
    CharCliCreateSetProfession(IsPvp() ? 0 : m_chapter, profession);
    // Sends the stored dye of each slot that has an equipment slot along with the profession,
    // under the same pending request.
    for (u32 slot = 0; slot < EQUIPMENT_SLOTS; ++slot)
        if (s_slotEquip[slot] != ITEM_EQUIP_SLOTS)
            ItemCliSetEquipColor(s_slotEquip[slot], m_slotDye[slot].color);
}

void CrContext::OnProfessionConfirmed(u32 profession) {
    // The primary profession is a server byte that indexes the appearance and music tables.
    if (!ValidProfession(profession)) {
        LogMsg(LOG_TYPE_ERROR, "Character creation: confirmed profession %u out of range, ignored", profession);
        ClearRequestPending();
        return;
    }
    // Stored before the broadcasts, so that listeners reading the context get the new profession
    // and its appearance word. The request is cleared only after them.
    m_profession = profession;
    Post(CR_MSG_PROFESSION_CHANGED);
    Post(CR_MSG_PROPERTY_CHANGED, CHAR_APPEARANCE_PROFESSION);
    ClearRequestPending();
    if (m_state == 1)
        SndSetMusicMode(SND_MUSIC_MODE_CREATE, (int)CrProfessionMusic(profession));
}

void CrContext::SetState(u32 state) {
    ASSERT(state < CREATE_STATES);
    if (state == m_state)
        return;
    m_state = state;
    Post(CR_MSG_STATE_CHANGED);
    // Music starts on entering state 1; a profession confirmed while in that state changes it in
    // OnProfessionConfirmed.
    if (state == 1)
        SndSetMusicMode(SND_MUSIC_MODE_CREATE, (int)CrProfessionMusic(m_profession));
}

void CrContext::SetFlags(u32 bits) {
    u32 old = m_flags;
    m_flags |= bits;
    if (m_flags != old)
        Post(CR_MSG_FLAGS_CHANGED);
}

void CrContext::ClearFlags(u32 bits) {
    u32 old = m_flags;
    m_flags &= ~bits;
    if (m_flags != old)
        Post(CR_MSG_FLAGS_CHANGED);
}

// Switching PvP on or off also returns the wizard to state 0. It broadcasts the state change if
// there is one, but no CR_MSG_FLAGS_CHANGED.
void CrContext::SetPvpFlag(bool on) {
    m_flags = on ? m_flags | CR_FLAG_PVP : m_flags & ~CR_FLAG_PVP;
    PrefSetFlag(PREF_FLAG_EQUIP_CHECK_F2, on ? 1 : 0);
    if (m_state != 0) {
        m_state = 0;
        Post(CR_MSG_STATE_CHANGED);
    }
}

void CrContext::SetPvp() {
    SetPvpFlag(true);
}

void CrContext::ClearPvp() {
    SetPvpFlag(false);
}

void CrContext::SetNameValid(bool valid) {
    bool wasReady = IsReady();
    m_nameValid = valid;
    if (wasReady != IsReady())
        Post(CR_MSG_READY_CHANGED);
}

// True only when the name is valid and no request is in flight or held back. Code that changes one
// of these inputs compares the result before and after to decide on CR_MSG_READY_CHANGED.
bool CrContext::IsReady() const {
    return m_nameValid && !m_netRequestPending && m_deferredSlots == 0 &&
           m_pendingProfession == CR_PROFESSION_NONE;
}

void CrContext::SetSlotColor(u32 slot, u32 color) {
    ASSERT(slot < EQUIPMENT_SLOTS);
    if (m_slotDye[slot].color == color)
        return;
    m_slotDye[slot].color = color;
    m_slotDye[slot].flags |= 1;
    u32 now = TimeGetMs();
    // A PvP slot without an item only remembers its colour. Any deferred send for it is dropped.
    if (IsPvp() && !m_slotItem[slot]) {
        m_deferredSlots &= ~(1u << slot);
    } else if (m_frozen || m_netRequestPending || now - m_lastSlotChangeMs < CR_SLOT_DEBOUNCE_MS) {
        m_lastSlotChangeMs = now;
        m_deferredSlots |= 1u << slot;
    } else {
        SendSlot(slot);
    }
}

void CrContext::SendSlot(u32 slot) {
    m_lastSlotChangeMs = TimeGetMs();
    if (!MarkRequestPending())
        return;
    m_awaitingSlots |= 1u << slot;
    if (s_slotEquip[slot] != ITEM_EQUIP_SLOTS)
        ItemCliSetEquipColor(s_slotEquip[slot], m_slotDye[slot].color);
    m_slotDye[slot].flags = 0;
}

u32 CrContext::GetSlotColor(u32 slot) const {
    ASSERT(slot < EQUIPMENT_SLOTS);
    return m_slotDye[slot].color;
}

bool CrContext::IsSlotBusy(u32 slot) const {
    ASSERT(slot < EQUIPMENT_SLOTS);
    // Busy covers both a change still held back and one already sent but not yet answered by an
    // item.
    return ((m_deferredSlots | m_awaitingSlots) >> slot) & 1;
}

u32 CrContext::GetSlotEquipSlot(u32 slot) {
    ASSERT(slot < EQUIPMENT_SLOTS);
    return s_slotEquip[slot];
}

u32 CrContext::GetSlotItem(u32 slot) const {
    ASSERT(slot < EQUIPMENT_SLOTS);
    return m_slotItem[slot];
}

// Asks the inventory directly, unlike GetSlotItem, which returns the item recorded from arrivals.
// Gives 0 for a slot with no equipment slot, before the inventory is ready, or when the item is
// not displayed.
u32 CrContext::GetSlotDisplayedItem(u32 slot) const {
    ASSERT(slot < EQUIPMENT_SLOTS);
    if (s_slotEquip[slot] == ITEM_EQUIP_SLOTS || !ItemCliIsInventoryReady())
        return 0;
    BOOL displayed = FALSE;
    u32 item = ItemCliGetEquipped(ItemCliGetPlayerInventoryId(), s_slotEquip[slot], &displayed);
    return displayed ? item : 0;
}

void CrContext::OnItemArrived(u32 item) {
    UiIconDropItem(item);
    u32 equip = ItemCliGetEquipSlot(item);
    for (u32 slot = 0; slot < EQUIPMENT_SLOTS; ++slot) {
        if (s_slotEquip[slot] == ITEM_EQUIP_SLOTS || s_slotEquip[slot] != equip)
            continue;
        m_slotItem[slot] = item;
        m_awaitingSlots &= ~(1u << slot);
        Post(CR_MSG_SLOT_ITEM_CHANGED, slot);
        break;
    }
    // Runs even if the item matched no creation slot, so any arriving item ends the pending
    // request.
    ClearRequestPending();
}

void CrContext::OnItemGone(u32 item) {
    UiIconDropItem(item);
    for (u32 slot = 0; slot < EQUIPMENT_SLOTS; ++slot) {
        // The check for item 0 is needed because empty slots store 0 and would otherwise match.
        if (!item || m_slotItem[slot] != item)
            continue;
        m_slotItem[slot] = 0;
        m_awaitingSlots &= ~(1u << slot);
        Post(CR_MSG_SLOT_ITEM_CHANGED, slot);
        break;
    }
    ClearRequestPending();
}

// Sends at most one held change per call, and a held profession goes before dyes. Nothing is sent
// while frozen or while a request is pending.
void CrContext::OnTick() {
    if (m_frozen || m_netRequestPending)
        return;
    u32 now = TimeGetMs();
    if (m_pendingProfession != CR_PROFESSION_NONE && now - m_lastProfessionChangeMs >= CR_PROFESSION_DEBOUNCE_MS) {
        ApplyProfession(m_pendingProfession);
    } else if (m_deferredSlots && now - m_lastSlotChangeMs > CR_SLOT_DEBOUNCE_MS - 1) {
        // Takes the lowest deferred slot: a mask of binary 10100 gives slot 2, leaving slot 4 for
        // a later tick.
        u32 slot = (u32)__builtin_ctz(m_deferredSlots);
        SendSlot(slot);
        m_deferredSlots &= ~(1u << slot);
    }
}
