// The choices of the character being created, and the only voice to the game server while the
// player edits: profession and dye requests, one at a time, debounced on TimeGetMs. Pages read and
// change the choices through CrContext and learn of changes through the CR_MSG_* broadcasts.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Char/CharData.h"  // CHAR_APPEARANCE_PROFESSION, _RACE, _SEX
#include "Engine/Frame/Frame.h"

constexpr u32 CHAR_APPEARANCE_FACE       = 0;
constexpr u32 CHAR_APPEARANCE_HAIR_COLOR = 1;
constexpr u32 CHAR_APPEARANCE_HAIR_STYLE = 2;
constexpr u32 CHAR_APPEARANCE_BODY_SCALE = 5;
constexpr u32 CHAR_APPEARANCE_SKIN_COLOR = 7;

constexpr u32 EQUIPMENT_SLOTS           = 9;
constexpr u32 CREATE_STATES             = 6;
constexpr u32 CR_STATE_NONE             = 6;
constexpr u32 CR_PROFESSION_NONE        = 11;
constexpr u32 CR_PROFESSION_DEBOUNCE_MS = 50;
constexpr u32 CR_SLOT_DEBOUNCE_MS       = 500;
constexpr u32 CR_CAMPAIGNS              = 3;
constexpr u32 CR_PROFESSIONS            = 11;  // 0..10, 0 included in the table
constexpr u32 CR_DYE_COLORS             = 8;

constexpr u32 CR_FLAG_SHOW_HEAD = 0x1;
constexpr u32 CR_FLAG_PVP       = 0x2;

// Local to character creation; the payload is a u32 (or nothing).
constexpr u32 CR_MSG_PROPERTY_CHANGED  = 0x20000000;  // appearance field index
constexpr u32 CR_MSG_SEX_CHANGED       = 0x20000001;
constexpr u32 CR_MSG_CHAPTER_CHANGED   = 0x20000002;  // the chapter
constexpr u32 CR_MSG_READY_CHANGED     = 0x20000003;
constexpr u32 CR_MSG_SLOT_ITEM_CHANGED = 0x20000004;  // creation slot
constexpr u32 CR_MSG_FLAGS_CHANGED     = 0x20000005;
constexpr u32 CR_MSG_PROFESSION_CHANGED = 0x20000006;
constexpr u32 CR_MSG_STATE_CHANGED     = 0x20000008;

// Picker option indexes against the values stored in the appearance word.
unsigned FeatureCount(u32 field, u32 campaign, u32 sex, u32 profession);
u32 FeatureValueFromIndex(u32 field, u32 index, u32 campaign, u32 sex, u32 profession);
u32 FeatureIndexFromValue(u32 field, u32 value, u32 campaign, u32 sex, u32 profession);
// A random appearance word, 0 when a choice list is empty.
u32 RandomAppearance(u32 campaign, u32 profession, u32 sex);
// The item colour of offered dye index 0..7; 0 past the list.
u32 CrDyeColor(u32 index);
// The music parameter of a profession 1..10.
u32 CrProfessionMusic(u32 profession);

class CrContext {
public:
    void Init(FrameId previewFrame);

    void SetProperty(u32 field, u32 index);
    u32 GetProperty(u32 field) const;
    u32 GetAppearance() const;
    u32 GetAppearanceForSex(u32 sex) const;

    void SetChapter(u32 chapter);
    u32 GetChapter() const { return m_chapter; }
    u32 GetCampaign() const { return m_campaign; }

    void SetSex(u32 sex);
    u32 GetSex() const { return m_sex; }
    bool IsSexAllowed(u32) const { return true; }

    void RequestProfession(u32 profession);
    u32 GetProfession() const { return m_profession; }
    bool IsProfessionOffered(u32 profession) const;
    void OnProfessionConfirmed(u32 profession);

    void SetState(u32 state);
    u32 GetState() const { return m_state; }

    void SetFlags(u32 bits);
    void ClearFlags(u32 bits);
    bool TestFlags(u32 bits) const { return (m_flags & bits) != 0; }
    bool IsPvp() const { return TestFlags(CR_FLAG_PVP); }
    void SetPvp();
    void ClearPvp();

    void SetNameValid(bool valid);
    bool IsReady() const;
    void Freeze() { m_frozen = true; }
    bool IsFrozen() const { return m_frozen; }

    void SetSlotColor(u32 slot, u32 color);
    u32 GetSlotColor(u32 slot) const;
    bool IsSlotBusy(u32 slot) const;
    static u32 GetSlotEquipSlot(u32 slot);
    u32 GetSlotDisplayedItem(u32 slot) const;
    u32 GetSlotItem(u32 slot) const;
    void OnItemArrived(u32 item);
    void OnItemGone(u32 item);

    void OnTick();
    FrameId GetPreviewFrame() const { return m_previewFrame; }
    bool IsRequestPending() const { return m_netRequestPending; }

private:
    struct SlotDye {
        u32 color;
        u32 flags;
    };
    u32 &Current() { return m_appearance[m_campaign][m_sex][m_profession]; }
    const u32 &Current() const { return m_appearance[m_campaign][m_sex][m_profession]; }
    void ApplyProfession(u32 profession);
    void SendSlot(u32 slot);
    bool MarkRequestPending();
    void ClearRequestPending();
    void SetPvpFlag(bool on);

    u32 m_appearance[CR_CAMPAIGNS][2][CR_PROFESSIONS] = {};
    bool m_nameValid = false;
    bool m_frozen = false;
    bool m_netRequestPending = false;
    u32 m_flags = 0;
    u32 m_campaign = 0;
    FrameId m_previewFrame = 0;
    u32 m_sex = 0;
    u32 m_state = CR_STATE_NONE;
    u32 m_slotItem[EQUIPMENT_SLOTS] = {};
    SlotDye m_slotDye[EQUIPMENT_SLOTS] = {};
    u32 m_awaitingSlots = 0;
    u32 m_deferredSlots = 0;
    u32 m_lastSlotChangeMs = 0;
    u32 m_chapter = 0;
    u32 m_profession = 1;
    u32 m_lastProfessionChangeMs = 0;
    u32 m_pendingProfession = CR_PROFESSION_NONE;
};

// Tests: every CR_MSG_* goes here instead of FrameBroadcastMsg (null restores the broadcast).
typedef void (*CrBroadcastProc)(u32 msgId, u32 value);
void CrContextSetBroadcastForTest(CrBroadcastProc proc);
