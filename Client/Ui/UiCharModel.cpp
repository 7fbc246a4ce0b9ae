// Character lights, idle animations and equipment slots of the out-of-game character models.
#include "Client/Ui/UiCharModel.h"

#include "Base/Rtl/Log.h"
#include "Client/World/World.h"

namespace {

// ---- lights ---------------------------------------------------------------------------------------
struct LightDef {
    unsigned char color[3];
    float intensity;
    Coord3f direction;
    unsigned char ambient[3];
};
// Only the first light has an ambient colour; the second adds direct light from straight above and
// nothing else.
const LightDef kLights[2] = {
    {{134, 164, 209}, 0.347f, {0.219465f, -0.845841f, 0.484308f}, {112, 98, 98}},
    {{255, 205, 125}, 0.323232f, {0, -1, 0}, {0, 0, 0}},
};

struct CharLights {
    HGrLight lights[2];
    u32 refCount;
    HGrLightZone zone;
    unsigned textureVariant;
};
// The lights and the zone mean something only while refCount is above zero. The texture variant is
// read at the first acquisition alone, so a later change has no effect until the last release and
// a new acquisition.
CharLights s_lights;

// ---- idle animations ------------------------------------------------------------------------------
struct IdleRow {
    u32 itemType;
    const char *letters;
};
constexpr const char *kIdleDefault = "usthbcr";
// Each string is an order of preference, not a set. Item type 5, for example, tries b, then s, w,
// u, h, c and r, and the first animation the model has wins. Types without a row use kIdleDefault.
const IdleRow kIdleRows[] = {
    {1, "wstuhcr"},  {2, "wstuhcr"},  {12, "wstuhcr"}, {27, "wstuhcr"}, {5, "bswuhcr"},
    {6, "phbuscr"},  {15, "hbwsucr"}, {22, "rswcubh"}, {24, "stuhbcr"}, {26, "crswuhb"},
    {28, "tsrcubh"}, {32, "dswtuhc"}, {35, "yhcwsur"}, {36, "atrswch"},
};

// The ids cannot be computed from the letter: 'h' lies 7 past 'a' in both alphabet and id, but 'p'
// is 15 letters on and only 14 ids on. An unlisted letter gives 0.
u32 LetterAnimation(char letter) {
    switch (letter) {
    case 'a': return 0x8985FC25;
    case 'b': return 0x8985FC26;
    case 'c': return 0x8985FC27;
    case 'd': return 0x8985FC28;
    case 'h': return 0x8985FC2C;
    case 'p': return 0x8985FC33;
    case 'r': return 0x8985FC35;
    case 's': return 0x8985FC36;
    case 't': return 0x8985FC37;
    case 'u': return 0x8985FC38;
    case 'w': return 0x8985FC39;
    case 'y': return 0x8985FC3B;
    default: return 0;
    }
}

// Ids from summaries and the server reach us: one the item client does not hold counts as none,
// since asking for its data is fatal.
u32 KnownItem(u32 itemId) {
    return itemId && ItemCliValidate(itemId) ? itemId : 0;
}

// Null stands for both no item and an unknown id, so callers need one test before reading the
// data.
const ItemCliData *KnownItemData(u32 itemId) {
    return KnownItem(itemId) ? ItemCliGetData(itemId) : nullptr;
}

const char *IdleLetters(u32 weaponItemId) {
    const ItemCliData *data = KnownItemData(weaponItemId);
    if (!data)
        return kIdleDefault;
    // The item type is the low byte of the word; the higher bits must be masked off or no row
    // would match.
    const u32 type = data->typeWord & 0xFF;
    for (const IdleRow &row : kIdleRows)
        if (row.itemType == type)
            return row.letters;
    return kIdleDefault;
}

}  // namespace

// Only the call that finds the count at zero uses its zone. Later calls just add a reference, even
// when they pass a different zone.
u32 UiCharModelLightsAcquire(HGrLightZone lightZone) {
    if (!s_lights.refCount) {
        s_lights.textureVariant = ModelGetTextureVariant();
        s_lights.zone = lightZone;
        // A non-zero texture variant halves both the intensity and the ambient scale: the first
        // light then shines at 0.1735 instead of 0.347.
        const float scale = s_lights.textureVariant ? 0.5f : 1.0f;
        for (unsigned i = 0; i < 2; ++i) {
            const LightDef &def = kLights[i];
            HGrLight light = GrLightCreateInZone(lightZone, GR_LIGHT_DIRECTIONAL, def.color,
                                                 def.intensity * scale);
            GrLightSetAmbient(light, def.ambient, scale);
            GrLightSetDirection(light, &def.direction, FALSE);
            s_lights.lights[i] = light;
        }
    }
    return ++s_lights.refCount;
}

void UiCharModelLightsApply(unsigned count, const HGrModel *models) {
    ASSERT(s_lights.refCount && "s_charLightRefCount");
    ASSERT(count && models);
    // The lights were created inside this zone, so moving the models into it is enough; no light
    // is attached to a model by itself.
    GrModelsSetLightZone(count, models, s_lights.zone);
}

void UiCharModelLightsRelease() {
    ASSERT(s_lights.refCount && "s_charLightRefCount");
    if (--s_lights.refCount)
        return;
    for (HGrLight &light : s_lights.lights) {
        HandleClose(light);
        light = nullptr;
    }
    s_lights.zone = nullptr;
}

u32 UiCharModelLightsGetRefsForTest() {
    return s_lights.refCount;
}

void UiCharModelPlayIdle(HModel model, u32 weaponItemId, BOOL flag) {
    ASSERT(model);
    // Stays 0 when the model has none of the listed animations, so sequence 0 plays as the last
    // resort.
    u32 first = 0;
    for (const char *letter = IdleLetters(weaponItemId); *letter; ++letter) {
        u32 count = 0, start = 0;
        ModelGetSequenceRange(model, LetterAnimation(*letter), &count, &start);
        if (count) {
            first = start;
            break;
        }
    }
    ModelPlaySequenceIndex(model, first, MODEL_PLAY_KEEP_TIME | (flag ? u32(MODEL_PLAY_NO_FADE) : 0u));
}

// For slots 0 and 1, itemId only helps to choose the idle; the items placed come from handItemIds,
// which other slots never read. dyes, when given, is indexed by slot, and a hand update can read
// entries 0 and 1 whichever hand was named.
void UiCharModelSetEquipSlot(HComposite composite, HModel model, u32 itemId, const u32 handItemIds[2],
                             const u32 *dyes, unsigned slot, u32 flags) {
    auto dye = [dyes](unsigned s) { return dyes ? dyes[s] : 0u; };
    itemId = KnownItem(itemId);
    if ((flags & UI_CHAR_EQUIP_HIDE_SLOT_4 && slot == 4) || (flags & UI_CHAR_EQUIP_HIDE_SLOT_7 && slot == 7) ||
        (flags & UI_CHAR_EQUIP_HIDE_SLOT_8 && slot == 8)) {
        CompositeSetSlotItem(composite, slot, 0, 0);
        return;
    }
    if (slot != 0 && slot != 1) {
        CompositeSetSlotItem(composite, slot, itemId, dye(slot));
        return;
    }
    const u32 hand0 = KnownItem(handItemIds[0]), hand1 = KnownItem(handItemIds[1]);
    const BOOL noFade = (flags & UI_CHAR_EQUIP_IDLE_NO_FADE) ? TRUE : FALSE;
    const ItemCliData *data0 = KnownItemData(hand0);
    // A two-handed item in hand 0 empties slot 1, whatever handItemIds[1] holds, and sets the
    // idle.
    if (data0 && data0->flags & UI_CHAR_ITEM_FLAG_TWO_HANDED) {
        CompositeSetSlotItem(composite, 1, 0, 0);
        CompositeSetSlotItem(composite, 0, hand0, dye(0));
        UiCharModelPlayIdle(model, hand0, noFade);
        return;
    }
    CompositeSetSlotItem(composite, 1, hand1, dye(1));
    CompositeSetSlotItem(composite, 0, hand0, dye(0));
    // An update of slot 1 keeps the idle of the item in hand 0. With hands {A, B} and slot 1, A
    // decides; with {0, B}, itemId does.
    UiCharModelPlayIdle(model, slot == 1 && hand0 ? hand0 : itemId, noFade);
}
