// The card carousel: a 3-D row of picture cards standing on a shallow arc. Cards fade in one
// after another when shown, grow under the mouse and when selected, slide along the arc when the
// row scrolls and carry a label. Its parent talks to it with the control messages below (records
// by pointer as the message data, answers through an int result) and hears notifications 6 to 8.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMaterial.h"

// Control messages.
enum : u32 {
    UI_CARD_SELECT_MSG_ADD = 70,           // UiCardSelectCard: a card at the end
    UI_CARD_SELECT_MSG_CLEAR = 71,         // every card goes
    UI_CARD_SELECT_MSG_DISABLE = 72,       // u32 index; the selection passes on
    UI_CARD_SELECT_MSG_ENABLE = 73,        // u32 index
    UI_CARD_SELECT_MSG_GET_SELECTION = 74, // result int: the selection, -1 for none
    UI_CARD_SELECT_MSG_IS_ON_ARC = 75,     // u32 index; result int: its arc position in [0, 1]
    UI_CARD_SELECT_MSG_REPLAY_FADE = 76,
    UI_CARD_SELECT_MSG_SELECT = 77,        // u32 index: selected without a notification
    UI_CARD_SELECT_MSG_SET_MATERIAL = 78,  // UiCardSelectMaterial
    UI_CARD_SELECT_MSG_SET_LABEL = 79,     // UiCardSelectLabel
};

// Notifications to the parent.
enum : u32 {
    UI_CARD_SELECT_NOTIFY_LIT = 6,              // UiCardSelectNotice {under mouse, index}
    UI_CARD_SELECT_NOTIFY_SELECTED = 7,         // UiCardSelectNotice {activate, index}
    UI_CARD_SELECT_NOTIFY_DISABLED_CLICK = 8,   // data: the index
};

// The create parameter.
struct UiCardSelectParams {
    float cardWidth;
    float cardHeight;
    float edgeDepth;
    float centreDepth;
    float textScale;
    u32 visibleCards;  // at least 2
};

struct UiCardSelectCard {
    u32 enabled;
    HGrMaterial material;
    float texRect[4];  // u min, v min, u max, v max
};

struct UiCardSelectMaterial {
    u32 index;
    HGrMaterial material;
};

// Label flags.
enum : u32 {
    UI_CARD_SELECT_LABEL_SIDEWAYS = 1,
};
struct UiCardSelectLabel {
    u32 index;
    u32 flags;
    u32 unused;  // carried by callers, not read
    const char16_t *codedText;
};

// Notifications 6 and 7. A parent that sets activate in notification 7 keeps the highlight and
// the scroll as they were.
struct UiCardSelectNotice {
    u32 activate;
    u32 index;
};

// Card flags.
enum : u32 {
    UI_CARD_FADED_IN = 0x1,
    UI_CARD_ENABLED = 0x2,
    UI_CARD_LIT = 0x4,
    UI_CARD_SELECTED = 0x8,
    UI_CARD_SIDEWAYS = 0x10,
    UI_CARD_DRAWN = 0x20,
};

// Sound files of the carousel.
constexpr u32 UI_CARD_SOUND_LIT = 175324;
constexpr u32 UI_CARD_SOUND_APPEAR = 175326;
constexpr u32 UI_CARD_SOUND_SELECT = 175330;

int UiCardSelectProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// A card picture: a one-layer material on an archive texture file (texture flags 64). The caller
// closes it.
HGrMaterial UiCardSelectPictureMaterial(u32 fileId);

// ---- the geometry, for the control and its tests ---------------------------------------------------
// Arc position of card i of n with d visible cards and the scroll.
float UiCardSelectArcPos(u32 index, u32 count, u32 visibleCards, float scroll);
// The scroll limit L; negative when the row does not scroll.
float UiCardSelectScrollLimit(u32 count, u32 visibleCards);
// The d - 1 arc points of a layout with the given visible width.
void UiCardSelectArcPoints(const UiCardSelectParams *params, float visibleWidth, TArray<Coord3f> *points);
// Position and tangent on the Catmull-Rom path through the points at t in [0, 1].
void UiCardSelectPathEval(const Coord3f *points, unsigned count, float t, Coord3f *position, Coord3f *tangent);
// The glow texture's 32 x 32 ARGB pixels, row i at [32 i].
void UiCardSelectGlowPixels(u32 pixels[32 * 32]);

// ---- tests ---------------------------------------------------------------------------------------------
struct UiCardSelectCardState {
    u32 flags;
    float arcPos;
    float fade;
    float grow;
    Coord3f position;  // where the card stands on the arc
    bool labelDecoded;
    u32 textModels;
};
struct UiCardSelectState {
    int selection;
    float scroll, scrollTarget;
    u32 fadeStage;
    float fadeClock;
    float fieldOfView, visibleWidth;
    float textWidth, textHeight;
    u32 cardCount;
    u32 drawnModels;  // the models the last draw put into its list
};
// False when the frame is not a carousel.
bool UiCardSelectGetStateForTest(FrameId frameId, UiCardSelectState *state);
bool UiCardSelectGetCardForTest(FrameId frameId, u32 index, UiCardSelectCardState *card);
// Live cards of every carousel (the shared frame model lives while there are any).
u32 UiCardSelectLiveCardsForTest();
