// The skill image control: one skill icon in a coloured frame with the states windows show on it
// (adrenaline fill, recharge sweep, effect duration, pending and active use, availability, hover,
// drop target, bound key, unmet requirements). It keeps the state its messages give and draws the
// icon and its frame from class-wide art shared by every control; every other state is an overlay
// child frame (GmCtlSkImageEffect.h) that lives only while it shows.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"

class GmClock;
class GmCtlTextureCache;

// Control messages (FrameSendMsg wparam, lparam).
enum : u32 {
    SKILL_IMAGE_MSG_FLASH = 70,            // none: plays the highlight flash
    SKILL_IMAGE_MSG_ICON_MODEL = 71,       // lparam -> GmCtlSkImageIconModel: a clone of the icon
    SKILL_IMAGE_MSG_SET_AGENT = 72,        // wparam agent id
    SKILL_IMAGE_MSG_ADRENALINE = 73,       // wparam -> u32 {current, required}, or null: no fill
    SKILL_IMAGE_MSG_ADRENALINE_PULSE = 74, // wparam -> float seconds of the fill's timer
    SKILL_IMAGE_MSG_SLOT_FLAG = 75,        // wparam on/off
    SKILL_IMAGE_MSG_DARKEN = 76,           // wparam on/off: the grey icon
    SKILL_IMAGE_MSG_DURATION = 77,         // wparam -> float {remaining, total}; remaining <= 0 removes
    SKILL_IMAGE_MSG_UNAVAILABLE = 78,
    SKILL_IMAGE_MSG_SELECTED = 79,
    SKILL_IMAGE_MSG_KEY = 80,              // wparam physical key 0..116, 117 none
    SKILL_IMAGE_MSG_HOVER = 81,
    SKILL_IMAGE_MSG_PENDING = 82,
    SKILL_IMAGE_MSG_ACTIVE = 83,
    SKILL_IMAGE_MSG_RECHARGE = 84,         // wparam -> float {remaining, total}; see below
    SKILL_IMAGE_MSG_DROP_TARGET = 85,
    SKILL_IMAGE_MSG_USABLE = 86,
    SKILL_IMAGE_MSG_SET_SKILL = 87,        // wparam skill id, 0 the empty icon; ids >= SKILLS too
};

// Control styles.
enum : u32 {
    GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES = 0x1000,                 // frame and bar colour by skill type
    GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS = 0x2000,  // evaluate and show unmet requirements
};
// Notice a child sends its control (FRAME_MSG_NOTIFY) when its clock has run out.
constexpr u32 GM_CTL_SKILL_IMAGE_NOTIFY_CLOCK_DONE = 6;

// Class art: the frames (256 x 256 of 56 x 56 cells, four a row) and the empty slot's icon.
constexpr u32 GM_SKILL_FRAMES_ART = 265556;
constexpr u32 GM_SKILL_EMPTY_ICON = 265559;
constexpr u32 GM_SKILL_FRAME_KINDS = 12;
constexpr u32 GM_SKILL_COMBO_LINK_NONE = 6;
constexpr u32 GM_SKILL_WEAPON_TYPE_NONE = 9;

// The frame kind (index of the class's unit quads) of a skill drawn with the styles; skill ids
// outside the table count as the empty slot.
u32 GmCtlSkImageFrameKind(u32 skillId, u32 styles);
// The frames-art cell of a frame kind below GM_SKILL_FRAME_KINDS.
u32 GmCtlSkImageFrameCell(u32 frameKind);
// The frame's texture rectangle (u0, v0, u1, v1) of a frame kind, inset by half a texel.
void GmCtlSkImageFrameUv(u32 frameKind, float uv[4]);
// The ARGB colour of a skill's duration bar.
u32 GmCtlSkImageDurationColor(u32 skillId, u32 styles);

// The combo requirement against a target: bits of the skill's required combos (low five), and
// the target's state. Returns the required combo link (GM_SKILL_COMBO_LINK_NONE without bits).
struct GmCtlSkImageComboTarget {
    BOOL valid;
    u32 allegiance;
    u32 skillTargetState;
    u32 flags;
};
u32 GmCtlSkImageComboEvaluate(u32 requiredBits, const GmCtlSkImageComboTarget *target, BOOL *failed);
// The weapon type a skill's weapon mask asks for (GM_SKILL_WEAPON_TYPE_NONE: none shown).
u32 GmCtlSkImageWeaponType(u32 weaponMask);
// The weapon-mask bit an equipped item's type satisfies (0 none).
u32 GmCtlSkImageWeaponBit(u32 itemType);

// What the requirement indicators show.
struct GmCtlSkImageRequirements {
    u32 providedComboLink;   // 0..5, GM_SKILL_COMBO_LINK_NONE
    u32 requiredComboLink;   // 0..4, GM_SKILL_COMBO_LINK_NONE
    u32 requiredWeaponType;  // 0..8, GM_SKILL_WEAPON_TYPE_NONE
    BOOL requirementsFailed;
};

// Art of the key glyphs and labels: five columns of 24-texel cells on 128 x 128.
constexpr u32 GM_SKILL_KEY_GLYPH_ART = 143032;   // {0x31B7, 0x0102}
constexpr u32 GM_SKILL_KEY_NONE = 117;
// The glyph cell of a physical key: digits, function keys, else the plain cell.
u32 GmCtlSkImageKeyGlyphCell(u32 key);

// SKILL_IMAGE_MSG_ICON_MODEL's record: the caller owns the model.
struct GmCtlSkImageIconModel {
    HGrModel model;
    float uv[4];
};

// What the control shows, as its messages left it.
struct GmCtlSkImageState {
    FrameId frameId;
    u32 skillId;
    u32 styles;
    BOOL desaturated;
    HGrMaterial material;     // built on demand, dropped with the skill or the desaturation
    HGrModel model;
    u32 frameKind;            // of the model
    GmCtlSkImageRequirements requirements;
    u32 iconFileId;           // the icon the control holds a cache reference of (0 none)
    GmCtlTextureCache *iconCache;
    u32 agentId;
    u32 flashes;              // flashes played
    BOOL hasAdrenaline;       // a fill is shown
    u32 adrenaline[2];        // current, required
    float adrenalinePulse;
    BOOL slotFlag, darkened, unavailable, selected, hover, pending, active, dropTarget, usable;
    u32 key;
    float duration[2];        // remaining, total; remaining 0: none
    float recharge[2];        // remaining, total as last set; remaining 0: none
    BOOL rechargeIndefinite;
    GmClock *clock;           // the clock child's sweep, null without one
};

int GmCtlSkImageProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// Null for a frame without the control.
const GmCtlSkImageState *GmCtlSkImageGetState(FrameId frameId);

// One textured quad from position to position + size with the texture rectangle uv (left, top,
// right, bottom), on render layer 6. The caller closes the model.
HGrModel GmCtlSkImageBuildQuad(const float uv[4], HGrMaterial material, const float position[2],
                               const float size[2]);
// The skill's icon on a unit quad, as the skill image control draws it (its own model, for one
// floater); null when the skill has no icon texture. The caller closes the model.
HGrModel GmCtlSkImageBuildIconQuad(u32 skillId);
// The quad's geometry alone, for a model of several quads. The caller closes it.
HGrGeoset GmCtlSkImageBuildQuadGeoset(const float uv[4], const float position[2], const float size[2]);
