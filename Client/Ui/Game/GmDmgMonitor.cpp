// The damage monitor: rows per damaging skill, their ageing and their reuse.
#include "Client/Ui/Game/GmDmgMonitor.h"

#include <cmath>
#include <utility>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/Char/CharCli.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmEffectFloater.h"
#include "Client/Ui/Game/GmServicesNotYet.h"
#include "Client/Ui/Game/GmTipSkill.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr float kIconSide = GM_DMG_MONITOR_ICON_SIDE;
// The count column has a fixed width. The name is shown only if at least kNameMinWidth is left
// beside icon and count.
constexpr float kCountWidth = 25, kNameMinWidth = 100;
constexpr u32 kTextStyle = 7;
// The count starts hidden, because a single hit shows no number; GM_DMG_ROW_MSG_ONE_MORE reveals
// it.
constexpr u32 kCountStyles = u32(CTL_TEXT_STYLE_ALIGN_RIGHT) | u32(FRAME_STYLE_PARENT_SIZE) | u32(FRAME_STYLE_HIDDEN);
constexpr u32 kNameStyles = FRAME_STYLE_PARENT_SIZE;
// A fading row below this opacity gives up its skill and may be reused, so it need not reach
// exactly 0.
constexpr float kFreeOpacity = 0.05f;
constexpr u32 kFloaterStyles = u32(FRAME_STYLE_PARENT_SIZE) | GM_EFFECT_FLOATER_STYLE_RELATIVE;
constexpr float kPieceReach = 0.75f;   // of the icon's side, from its centre
// Tip placement: the owner's left or right edge, top-aligned; the tip's opposite edge there.
constexpr u32 kTipLeft = 2, kTipRight = 4, kTipTop = 8;

// ---- monitor --------------------------------------------------------------------------------------------

struct Monitor {
    FrameId frameId;
    // The last client size with both sides positive. Both are 0 until the first such size message,
    // and until then no row fits.
    float width, height;
    // Starts at 1 and only counts up, so a new row does not take the code of a removed one.
    // EachRow and Shrink identify rows by code.
    u32 nextRowCode;
};

// The frame's parameter slot owns the Monitor: it is filled on create and deleted and cleared on
// destroy, so other messages may only come between the two.
Monitor *MonitorOf(const FrameMsgHdr *hdr) {
    auto *self = static_cast<Monitor *>(*hdr->param);
    ASSERT(self && "monitor");
    return self;
}

FrameId List(FrameId monitor) {
    return FrameGetChild(monitor, 0);
}

float RowHeightOf(FrameId frame) {
    return GmDmgMonitorRowHeight(FrameGetTextHeight(frame));
}

// The rows in list order.
template <class F>
void EachRow(FrameId list, F f) {
    // The callback returns false to stop. It must not remove the row it is given, because the next
    // lookup starts from that row's code.
    FrameId item = 0;
    u32 code = 0;
    CtlFrameListGetItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
    while (item) {
        if (!f(item, code))
            return;
        CtlFrameListGetItem(list, CTL_FRAMELIST_REL_AFTER, code, &item, &code);
    }
}

unsigned RowCount(FrameId list) {
    unsigned count = 0;
    EachRow(list, [&](FrameId, u32) {
        ++count;
        return true;
    });
    return count;
}

GmDmgMonitorHit HitOf(FrameId row) {
    GmDmgMonitorHit hit = {};
    FrameSendMsg(row, GM_DMG_ROW_MSG_GET_HIT, nullptr, &hit);
    return hit;
}

// The reset goes first: Set writes the count text from hitCount, which must already be back at 1.
// The row keeps its place in the list.
void Reuse(FrameId row, const GmDmgMonitorHit &hit) {
    FrameSendMsg(row, GM_DMG_ROW_MSG_RESET, nullptr, nullptr);
    FrameSendMsg(row, GM_DMG_ROW_MSG_SET, const_cast<GmDmgMonitorHit *>(&hit), nullptr);
}

// Places a hit by falling order of preference: the row already showing the skill, a free row, a
// new row if the height allows one, and last the row that has gone longest without a hit.
void Add(Monitor *self, const AvUiDamageMonitor *msg) {
    if (!msg || !msg->skillId)
        return;
    if (msg->skillId >= SKILLS) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmDmgMonitor: skill %u is beyond the table", msg->skillId);
        return;
    }
    GmHelpGuideGetSkillEntry(msg->skillId);
    const FrameId list = List(self->frameId);
    const u32 damage = u32(msg->points);
    FrameId same = 0, free = 0;
    // The walk goes on past a free row, since a later row may already show the skill. With a free
    // row first and skill 7 second, another hit of skill 7 counts on the second row.
    EachRow(list, [&](FrameId row, u32) {
        const GmDmgMonitorHit hit = HitOf(row);
        if (hit.skillId == msg->skillId) {
            same = row;
            return false;
        }
        if (!hit.skillId && !free)
            free = row;
        return true;
    });
    if (same) {
        // The row's damage is read back, added to and set again, which also restarts its age and
        // its burst. Hits of 30 and 12 leave 42 in the row and a count of 2.
        GmDmgMonitorHit sum = HitOf(same);
        sum.damage += damage;
        FrameSendMsg(same, GM_DMG_ROW_MSG_SET, &sum, nullptr);
        FrameSendMsg(same, GM_DMG_ROW_MSG_ONE_MORE, nullptr, nullptr);
        return;
    }
    const GmDmgMonitorHit hit = {damage, msg->skillId};
    if (free) {
        Reuse(free, hit);
        return;
    }
    // Tests the height with the new row included: at a row height of 50, a monitor 180 high takes
    // a third row (150) but not a fourth (200). RowCreate copies both values out of the hit and
    // does not keep the pointer.
    if (float(RowCount(list) + 1) * RowHeightOf(self->frameId) <= self->height) {
        CtlFrameListAddItem(list, 0, self->nextRowCode++, GmDmgMonitorRowProc, const_cast<GmDmgMonitorHit *>(&hit));
        return;
    }
    FrameId oldest = 0;
    // Below any real age, so that even a row of age 0 can be chosen. The strict comparison keeps
    // the first of equally old rows: ages 1, 2.5 and 2.5 give the second.
    float oldestAge = -1;
    EachRow(list, [&](FrameId row, u32) {
        float age = 0;
        FrameSendMsg(row, GM_DMG_ROW_MSG_GET_AGE, nullptr, &age);
        if (age > oldestAge) {
            oldest = row;
            oldestAge = age;
        }
        return true;
    });
    // Without rows and without room (a monitor too small for one row) the hit is not shown.
    if (!oldest)
        return;
    Reuse(oldest, hit);
}

// Rows from the one at the capacity's index on go, down to capacity + 1 rows.
void Shrink(Monitor *self) {
    // With a capacity of 3 and five rows, the walk stops at index 3, the fourth row. The loop then
    // removes the fifth and ends when the fourth is last.
    const FrameId list = List(self->frameId);
    const unsigned capacity = GmDmgMonitorCapacity(self->height, FrameGetTextHeight(self->frameId));
    unsigned index = 0;
    u32 keepCode = 0;
    bool found = false;
    EachRow(list, [&](FrameId, u32 code) {
        if (index++ == capacity) {
            keepCode = code;
            found = true;
            return false;
        }
        return true;
    });
    if (!found)
        return;
    // Removal waits until the walk is over, because EachRow steps on from the current row's code.
    // The last row is looked up afresh after each removal.
    for (;;) {
        FrameId last = 0;
        u32 lastCode = 0;
        CtlFrameListGetItem(list, CTL_FRAMELIST_REL_LAST, 0, &last, &lastCode);
        if (!last || lastCode == keepCode)
            return;
        CtlFrameListRemoveItem(list, lastCode);
    }
}

void MonitorSize(Monitor *self, const FrameMsgSize *size) {
    // An empty size is ignored, so collapsing the window keeps the last good height and the rows.
    // A height of 0 would mean capacity 0 and make Shrink drop rows.
    if (size->clientSize.x <= 0 || size->clientSize.y <= 0)
        return;
    self->width = size->clientSize.x;
    self->height = size->clientSize.y;
    const Coord2f pos = {0, 0};
    FrameSetRect(List(self->frameId), &pos, &size->clientSize);
    // Comes after the new height is stored, because the capacity is worked out from it.
    Shrink(self);
}

// ---- row ------------------------------------------------------------------------------------------------

struct Row {
    FrameId frameId;
    // Hits since the row took its present skill; 1 for a new or reset row.
    u32 hitCount;
    // Seconds of rendering since the last Set. It also goes on growing in a free row.
    float age;
    u32 damage;
    // 0 marks the row as free: it stays in the list, nearly invisible, until Add reuses it.
    u32 skillId;
    bool mirrored;
    // Set while a fade-out is under way, so that Age starts the fade once and not at each
    // rendering.
    bool fading;
};

Row *RowOf(const FrameMsgHdr *hdr) {
    auto *self = static_cast<Row *>(*hdr->param);
    ASSERT(self && "row");
    return self;
}

void ShowCount(Row *self) {
    const FrameId count = FrameGetChild(self->frameId, GM_DMG_ROW_CHILD_COUNT);
    CtlTextSetCodedText(count, TextEncode(GM_DMG_MONITOR_TEXT_HITS, TEXT_PARAM_NUM_1, self->hitCount, 0));
}

// Whether the row lies in the right quarter of the screen.
bool InRightQuarter(FrameId row) {
    Rect2f rect = {};
    FrameGetScreenRect(row, &rect);
    Coord2f screen = {};
    FrameGetScreenSize(&screen);
    // The right edge decides: on a screen 1600 wide, a row ending at 1250 counts even if it begins
    // at 1000.
    return rect.x1 > 0.75f * screen.x;
}

// The tip belongs to the icon frame, which ShowIcon replaces, so it must be set again after each
// new icon and whenever the row changes sides. A mirrored row opens it to the left, towards the
// middle of the screen.
void SetTip(Row *self) {
    const FrameId icon = FrameGetChild(self->frameId, GM_DMG_ROW_CHILD_ICON);
    if (!icon || !self->skillId)
        return;
    TipSkillMsgCreate create = {self->skillId, 0, TIP_SKILL_POWER_DEFAULT, 0, 0};
    FrameSetTip(icon, 0, GmTipSkillProc, &create, sizeof(create));
    const Coord2f offset = {0, 0};
    if (self->mirrored)
        FrameSetTipPlacement(icon, kTipLeft | kTipTop, kTipRight | kTipTop, &offset);
    else
        FrameSetTipPlacement(icon, kTipRight | kTipTop, kTipLeft | kTipTop, &offset);
}

void DestroyChild(FrameId row, u32 code) {
    if (const FrameId child = FrameGetChild(row, code))
        FrameDestroy(child);
}

// A floater of its own copy of the icon (each floater sets its model's transform).
FrameId MakeFloater(FrameId row, u32 code, HGrModel icon, const GmEffectKey *opacity, u32 opacityKeys,
                    const GmEffectKey2 *position, u32 positionKeys, const GmEffectKey *size, u32 sizeKeys) {
    // Without an icon model the floater is still created, with a null model. The local handle to
    // the copy is closed once the floater has been made.
    HGrModel copy = icon ? GrModelClone(icon) : nullptr;
    GmEffectFloaterCreate create = {copy,    {0, 0, 1, 1}, {1, 1},   opacity, opacityKeys,
                                    position, positionKeys, size, sizeKeys};
    const FrameId floater = FrameCreate(row, kFloaterStyles, code, GmEffectFloaterProc, &create, nullptr);
    if (copy)
        HandleClose(copy);
    return floater;
}

float RandomReach() {
    // The remainder runs from 0 to 2000, which maps to -1 to 1 and then to -0.75 to 0.75. A
    // remainder of 500 gives -0.5 and so -0.375 of the icon's side.
    return (float(RandomGetUnsigned() % 2001) / 1000 - 1) * kPieceReach;
}

// The icon (child 0) anew, and the burst: nine pieces of 16 x 16 pixels, 0.05 s apart, each
// flying from the icon's centre to a random offset as it shrinks and fades; the last starts at
// 0.45 s.
void ShowIcon(Row *self) {
    const FrameId id = self->frameId;
    // The old icon and any pieces still flying go first, because the new floaters take the same
    // child codes.
    DestroyChild(id, GM_DMG_ROW_CHILD_ICON);
    for (u32 i = 0; i < GM_DMG_ROW_PIECES; ++i)
        DestroyChild(id, GM_DMG_ROW_CHILD_PIECE_FIRST + i);
    HGrModel icon = GmCtlSkImageBuildIconQuad(self->skillId);
    static const GmEffectKey kWhole[] = {{0, GM_EFFECT_EASE_HOLD, 1}};
    static const GmEffectKey2 kCentre[] = {{0, GM_EFFECT_EASE_HOLD, 0.5f, 0.5f}};
    if (const FrameId floater = MakeFloater(id, GM_DMG_ROW_CHILD_ICON, icon, kWhole, 1, kCentre, 1, kWhole, 1)) {
        // Hovered, it keeps the row from fading and shows the skill's tip.
        FrameSetMouseFlags(floater, FRAME_MOUSE_HOVER, 0);
    }
    // Floater sizes are fractions of the icon's side, so the piece's pixels are divided by it.
    // Each piece ends at half this size.
    const float piece = GM_DMG_ROW_PIECE_SIDE / kIconSide;
    for (u32 i = 0; i < GM_DMG_ROW_PIECES; ++i) {
        // Starting from i + 1 delays even the first piece by one step: piece 0 starts at 0.05 s
        // and piece 8 at 0.45 s. Until then its opacity is held at 0.
        const float start = GM_DMG_ROW_PIECE_STEP * float(i + 1), fly = GM_DMG_ROW_PIECE_SECONDS;
        const GmEffectKey opacity[] = {{0, GM_EFFECT_EASE_HOLD, 0}, {start, GM_EFFECT_EASE_HOLD, 1},
                                       {fly, GM_EFFECT_EASE_LINEAR, 0}};
        const GmEffectKey2 position[] = {{0, GM_EFFECT_EASE_HOLD, 0.5f, 0.5f},
                                         {start, GM_EFFECT_EASE_HOLD, 0.5f, 0.5f},
                                         {fly, GM_EFFECT_EASE_CUBE_ROOT, 0.5f + RandomReach(), 0.5f + RandomReach()}};
        const GmEffectKey size[] = {{0, GM_EFFECT_EASE_HOLD, piece}, {start, GM_EFFECT_EASE_HOLD, piece},
                                    {fly, GM_EFFECT_EASE_LINEAR, piece / 2}};
        MakeFloater(id, GM_DMG_ROW_CHILD_PIECE_FIRST + i, icon, opacity, 3, position, 3, size, 3);
    }
    if (icon)
        HandleClose(icon);
}

// Shows a hit in a new, reused or repeated row and restarts its life. The hit count is left alone:
// the reset and one-more messages look after it.
void Set(Row *self, const GmDmgMonitorHit *hit) {
    ASSERT(hit && "hit");
    const FrameId id = self->frameId;
    FrameFade(id, 1, 1, GM_DMG_MONITOR_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    self->age = 0;
    self->fading = false;
    // Stored before the calls below, because ShowIcon and SetTip read the skill from the row.
    self->damage = hit->damage;
    self->skillId = hit->skillId;
    ShowIcon(self);
    const SkillConst *skill = ConstSkillGet(self->skillId);
    CtlTextSetCodedText(FrameGetChild(id, GM_DMG_ROW_CHILD_NAME), skill ? TextEncodeId(skill->nameText) : nullptr);
    SetTip(self);
    ShowCount(self);
    // The icon and pieces were just created and get their places only in RowLayout, so a new
    // layout is needed even if the row's size is unchanged.
    FrameInvalidateLayout(id);
}

// Rows hold while the controlled character is dead, so the last hits stay readable. An observer's
// rows may fade regardless.
bool MayFade() {
    if (MissionCliIsObserver())
        return true;
    AvStatBars bars = {};
    AvGetStatBars(CharCliAgentGetControlled(), &bars);
    return !(bars.status & AV_CHAR_STATUS_DEAD);
}

// Runs after each rendering. Once the hold time is over, the row fades unless MayFade forbids it
// or the mouse is on the icon, and it becomes free when almost invisible.
void Age(Row *self, float elapsed) {
    const FrameId id = self->frameId;
    self->age += elapsed;
    if (self->skillId && self->age > GM_DMG_MONITOR_HOLD_SECONDS) {
        const FrameId icon = FrameGetChild(id, GM_DMG_ROW_CHILD_ICON);
        // The age is not reset while the row is held, so the fade begins at the next rendering
        // after the mouse leaves or the character lives again.
        if (MayFade() && !(icon && FrameIsMouseOver(icon))) {
            if (!self->fading)
                FrameFade(id, 1, 0, GM_DMG_MONITOR_FADE_SECONDS, 0);
            self->fading = true;
            if (FrameGetOpacity(id) < kFreeOpacity)
                self->skillId = 0;
        } else if (self->fading) {
            // Held: back to full, and the fade starts again once it may.
            FrameFade(id, 1, 1, GM_DMG_MONITOR_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
            self->fading = false;
        }
    }
    // Asked for even when nothing changed: the age advances only with rendering, so the row has to
    // be drawn again for its clock to run on.
    FrameInvalidateContent(id);
}

// Lays the row out from its near edge: icon, count, name. The near edge is the left one, or the
// right one in the right quarter of the screen, which mirrors the row.
void RowLayout(Row *self, Rect2f margins) {
    const FrameId id = self->frameId;
    const bool mirrored = InRightQuarter(id);
    if (mirrored != self->mirrored) {
        self->mirrored = mirrored;
        SetTip(self);
    }
    const float line = FrameGetTextHeight(id);
    const u32 near = mirrored ? FRAME_MARGINS_RIGHT : FRAME_MARGINS_LEFT;
    // The row's height is the icon's side plus half a line; this half line is the gap under the
    // icon.
    FrameMarginsReserve(line / 2, FRAME_MARGINS_BOTTOM, &margins);
    // The icon and the burst's pieces, which fly over the icon's square.
    u32 square[1 + GM_DMG_ROW_PIECES] = {GM_DMG_ROW_CHILD_ICON};
    for (u32 i = 0; i < GM_DMG_ROW_PIECES; ++i)
        square[1 + i] = GM_DMG_ROW_CHILD_PIECE_FIRST + i;
    for (u32 code : square) {
        const FrameId floater = FrameGetChild(id, code);
        if (!floater)
            continue;
        // Each floater is placed in a copy of the margins, so that all share one square and none
        // uses up space. The square is reserved once, after the loop.
        Rect2f left = margins;
        FrameMarginsParams params = {};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT;
        params.width = params.height = kIconSide;
        FrameMarginsPlace(floater, near | FRAME_MARGINS_TOP, &left, &params);
    }
    FrameMarginsReserve(kIconSide + line / 2, near, &margins);
    FrameMarginsParams params = {};
    params.inputMask = FrameMarginsParams::INPUT_WIDTH;
    params.width = kCountWidth;
    FrameMarginsPlace(FrameGetChild(id, GM_DMG_ROW_CHILD_COUNT), near | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_H,
                      &margins, &params);
    FrameMarginsReserve(line, near, &margins);
    const FrameId name = FrameGetChild(id, GM_DMG_ROW_CHILD_NAME);
    // With a 32-pixel icon and 12-pixel lines, a row 200 wide has 200 - 38 - 25 - 12 = 125 left
    // and shows the name; one 170 wide has 95 and hides it.
    const bool room = margins.x1 - margins.x0 >= kNameMinWidth;
    FrameShow(name, room);
    if (room) {
        params = {};
        FrameMarginsPlace(name, near | FRAME_MARGINS_CENTER, &margins, &params);
    }
}

void RowCreate(const FrameMsgHdr *hdr, void *msgData) {
    const FrameId id = hdr->frameId;
    // The message data points to the create parameter, which itself is the pointer to the hit,
    // hence the double step.
    const auto *hit = static_cast<const GmDmgMonitorHit *>(*static_cast<void **>(msgData));
    ASSERT(hit && "msg.createParam");
    auto *self = new Row{id, 1, 0, 0, 0, false, false};
    *hdr->param = self;
    const u32 colour = GM_DMG_MONITOR_COLOR;
    // The labels must exist before Set, which writes their texts. They and the row take no mouse
    // input; only the icon is given hovering.
    for (const auto &[code, styles] : {std::pair{GM_DMG_ROW_CHILD_COUNT, kCountStyles}, std::pair{GM_DMG_ROW_CHILD_NAME, kNameStyles}}) {
        const FrameId label = FrameCreate(id, styles, code, CtlTextProc, nullptr, nullptr);
        CtlTextSetColor(label, &colour);
        FrameSetTextStyle(label, kTextStyle);
        FrameSetMouseFlags(label, 0, ~0u);
    }
    FrameSetMouseFlags(id, 0, ~0u);
    Set(self, hit);
    // This message carries the elapsed time that drives Age; without it the row would never fade.
    FrameRegisterMsg(id, FRAME_MSG_RENDER_DONE);
}

}  // namespace

float GmDmgMonitorRowHeight(float lineHeight) {
    return lineHeight / 2 + kIconSide;
}

unsigned GmDmgMonitorCapacity(float height, float lineHeight) {
    // A height of 0 or less gives 0 before the conversion, since a negative float has no valid
    // unsigned value. With a 32-pixel icon and 12-pixel lines, a row is 38 high and 200 holds 5.
    return height > 0 ? unsigned(std::floor(height / GmDmgMonitorRowHeight(lineHeight))) : 0;
}

int GmDmgMonitorProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        *hdr->param = new Monitor{id, 0, 0, 1};
        // Hits arrive as this message, so the monitor has to register for it before Add can run.
        FrameRegisterMsg(id, UI_MSG_DAMAGE_MONITOR_ADD);
        const FrameId list = FrameCreate(id, 0, 0, CtlFrameListProc, nullptr, nullptr);
        FrameSetMouseFlags(id, 0, ~0u);
        FrameSetMouseFlags(list, 0, ~0u);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete MonitorOf(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_SIZE:
        MonitorSize(MonitorOf(hdr), static_cast<const FrameMsgSize *>(msgData));
        return 0;
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        FrameMeasure(measure->size, List(id), &measure->available);
        return 0;
    }
    case UI_MSG_DAMAGE_MONITOR_ADD:
        Add(MonitorOf(hdr), static_cast<const AvUiDamageMonitor *>(msgData));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmDmgMonitorRowProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ASSERT(!*hdr->param && "!*hdr.param");
        RowCreate(hdr, msgData);
        break;
    case FRAME_MSG_DESTROY:
        delete RowOf(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_RENDER_DONE:
        Age(RowOf(hdr), *static_cast<const float *>(msgData));
        break;
    case FRAME_MSG_NOTIFY: {
        // A piece of the burst that has flown goes.
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // The range check leaves out the icon, which is a floater too but must stay when it
        // reports that it is done.
        if (notify->notifyId == GM_EFFECT_FLOATER_NOTIFY_DONE && notify->controlId >= GM_DMG_ROW_CHILD_PIECE_FIRST &&
            notify->controlId < GM_DMG_ROW_CHILD_PIECE_FIRST + GM_DMG_ROW_PIECES) {
            DestroyChild(id, notify->controlId);
            return 1;
        }
        break;
    }
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        RowLayout(RowOf(hdr), {0, 0, size->clientSize.x, size->clientSize.y});
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        *measure->size = {measure->available.x, RowHeightOf(id)};
        return 0;
    }
    // Only the count is reset. Damage, skill and age keep their old values until the set message
    // that Reuse sends next.
    case GM_DMG_ROW_MSG_RESET: {
        Row *self = RowOf(hdr);
        self->hitCount = 1;
        FrameShow(FrameGetChild(id, GM_DMG_ROW_CHILD_COUNT), false);
        return 1;
    }
    case GM_DMG_ROW_MSG_GET_AGE:
        *static_cast<float *>(result) = RowOf(hdr)->age;
        return 1;
    case GM_DMG_ROW_MSG_GET_HIT:
        *static_cast<GmDmgMonitorHit *>(result) = {RowOf(hdr)->damage, RowOf(hdr)->skillId};
        return 1;
    case GM_DMG_ROW_MSG_ONE_MORE: {
        Row *self = RowOf(hdr);
        ++self->hitCount;
        // The count becomes visible from the second hit on, and its text is written after the
        // increment.
        FrameShow(FrameGetChild(id, GM_DMG_ROW_CHILD_COUNT), true);
        ShowCount(self);
        return 1;
    }
    case GM_DMG_ROW_MSG_SET:
        Set(RowOf(hdr), static_cast<const GmDmgMonitorHit *>(msgData));
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
