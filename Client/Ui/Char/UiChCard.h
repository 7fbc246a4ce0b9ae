// One character card of the selection screen and the pictures drawn for cards: the background
// chosen by the region of the character's last map, the live head portraits rendered into eight
// shared 128 x 128 targets, and the band along the bottom of the card frame.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"

struct CharSummary;
class UiChModel;
struct UiChCard;

// A card for a character slot: keeps a copy of the summary and a reference to the model, and
// builds its background quad. Never null.
UiChCard *UiChCardCreate(const CharSummary *summary, UiChModel *model);
void UiChCardDestroy(UiChCard *card);
const CharSummary *UiChCardGetSummary(const UiChCard *card);
void UiChCardRename(UiChCard *card, const char16_t *name);

// The card's background quad (the card keeps it).
HGrModel UiChCardGetQuad(const UiChCard *card);

// Background art of a card: by the region of the summary's map, or the art of an unknown place.
u32 UiChCardArtForRegion(u32 region);
u32 UiChCardArt(const CharSummary *summary);

// Art of an empty card, shown before a portrait exists.
constexpr u32 UI_CH_CARD_ART_EMPTY = 164398;
constexpr u32 UI_CH_CARD_ART_UNKNOWN = 164404;
constexpr unsigned UI_CH_PORTRAIT_TARGETS = 8;
constexpr unsigned UI_CH_CARD_REGIONS = 27;
constexpr u32 UI_CH_PORTRAIT_SIZE = 128;
// Device capability (metric 19) of render targets that portraits need.
constexpr u32 UI_CH_PORTRAIT_CAPS = 0x80000;
// The model's head point, the camera's offset from it, its field of view and far distance.
constexpr u32 UI_CH_PORTRAIT_HEAD_POINT = 39456;
constexpr Coord3f UI_CH_PORTRAIT_EYE_OFFSET = {0, 77.077f, 27.728f};
constexpr float UI_CH_PORTRAIT_FOV = 0.21055f;
constexpr float UI_CH_PORTRAIT_DISTANCE = 1000;

struct UiChPortraits {
    HGrMaterial emptyMaterial;
    u32 nextTarget;
    HGrMaterial materials[UI_CH_PORTRAIT_TARGETS];
    HGrTexture targets[UI_CH_PORTRAIT_TARGETS];
    BOOL on;
    u32 resetCount;  // the device's resets when the targets were made
};
// Makes the empty-card material and, when the device can, the eight targets (each made current
// once to test it; any failure leaves portraits off).
void UiChPortraitsInit(UiChPortraits *portraits);
void UiChPortraitsRelease(UiChPortraits *portraits);
// Renders the card's character into the next target and returns that target's material, or null
// when portraits are off.
// After a device reset the targets are made and tested again first.
HGrMaterial UiChPortraitRender(UiChPortraits *portraits, UiChCard *card);
// The portrait camera on the projection and view transforms: looking at the head point, or at
// (0, 0, -60) without one.
void UiChPortraitSetCamera(const Coord3f *head);

// The card frame's background band along its bottom edge (FRAME_MSG_PAINT).
void UiChSelectorPaintBand(FrameId frameId, const void *paintData);
// The band's four column positions and texture u for a frame width.
void UiChSelectorBandColumns(float width, float x[4], float u[4]);
