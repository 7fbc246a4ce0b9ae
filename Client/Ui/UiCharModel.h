// What the out-of-game screens need to show a character model: the shared, reference-counted pair
// of character lights, the idle animation that suits the held weapon, and the rule that puts
// equipment items and dyes into the slots of a composite character model.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Composite/CompositeApi.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/Model.h"

// ---- lights ---------------------------------------------------------------------------------------
// The first acquisition creates the two lights in the zone (the caller keeps the zone alive until
// the last release); every call adds one reference. Returns the new count.
u32 UiCharModelLightsAcquire(HGrLightZone lightZone);
// Attaches the lights' zone to the render models; a reference must be held.
void UiCharModelLightsApply(unsigned count, const HGrModel *models);
// Drops one reference; the last one releases both lights and forgets the zone.
void UiCharModelLightsRelease();
u32 UiCharModelLightsGetRefsForTest();

// ---- animation and equipment ------------------------------------------------------------------------
// Play flags of the idle restart: MODEL_PLAY_KEEP_TIME, with MODEL_PLAY_NO_FADE when flag is set.
void UiCharModelPlayIdle(HModel model, u32 weaponItemId, BOOL flag);

// Equipment flags of UiCharModelSetEquipSlot.
enum : u32 {
    UI_CHAR_EQUIP_HIDE_SLOT_4 = 0x1,
    UI_CHAR_EQUIP_IDLE_NO_FADE = 0x2,   // the idle restart plays without a fade
    UI_CHAR_EQUIP_HIDE_SLOT_7 = 0x4,
    UI_CHAR_EQUIP_HIDE_SLOT_8 = 0x8,
};
constexpr unsigned UI_CHAR_EQUIP_SLOTS = 9;
constexpr u32 UI_CHAR_ITEM_FLAG_TWO_HANDED = 0x200000;

// Puts an item into a composite slot; the two hands (slots 0 and 1) are always set together from
// handItemIds. dyes may be null (no dyes); item ids the item client does not know count as 0.
void UiCharModelSetEquipSlot(HComposite composite, HModel model, u32 itemId, const u32 handItemIds[2],
                             const u32 *dyes, unsigned slot, u32 flags);
