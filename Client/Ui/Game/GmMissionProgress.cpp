// The mission progress display: container, rows and bars.
#include "Client/Ui/Game/GmMissionProgress.h"

#include <algorithm>
#include <cmath>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/Controls/UiCtlBar.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

// A row sizes itself through its parent only; the bar and caption styles below also take part in
// the parent's layout.
constexpr u32 kRowStyles = FRAME_STYLE_PARENT_SIZE;
constexpr u32 kBarStyles = FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_LAYOUT;
constexpr u32 kCaptionStyles = u32(CTL_TEXT_STYLE_SINGLE_LINE) | kBarStyles;
constexpr u32 kRowArt = 143005;
constexpr u32 kRowArtLayer = 7;
constexpr float kBarThickness = 16, kBarMinLength = 150;
constexpr float kRowGapStacked = 3, kRowGapSideBySide = 2;
// The caption takes a strip off the top and consumes its height, so the bar, placed after it with
// the fill flags, gets only what is left.
constexpr u32 kPlaceCaption = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_V;
constexpr u32 kPlaceBar = FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V;
// The tip beside the row: towards the screen's middle.
constexpr u32 kTipPlaceLeftHalf = 12, kTipAnchorLeftHalf = 10;
constexpr u32 kTipPlaceRightHalf = 10, kTipAnchorRightHalf = 12;

// Tells which half of its parent a frame's centre lies in, on both axes. It starts as lower right,
// so a first move into that quarter reports no change; whatever the owner sets up at creation must
// therefore already suit those defaults.
struct Halves {
    bool upper = false;
    bool left = false;
    // Recomputed from a move; true when either changed.
    bool Update(const FrameMsgMove &move) {
        // The centre decides, not an edge: in a parent 1000 wide, a frame at x 400 that is 300
        // wide has its centre at 550 and counts as right. A centre exactly on the middle counts as
        // right and lower.
        const float cx = move.pos.x + move.size.x / 2, cy = move.pos.y + move.size.y / 2;
        // y grows upwards: the upper half lies above the parent's middle.
        const bool nowUpper = cy > move.parentSize.y / 2, nowLeft = cx < move.parentSize.x / 2;
        const bool changed = nowUpper != upper || nowLeft != left;
        upper = nowUpper;
        left = nowLeft;
        return changed;
    }
};

// No list of rows is kept here: rows are found as child frames by entry id, and walked in sibling
// order for the layout.
struct Container {
    FrameId frameId;
    Halves halves;
};

// The orientation starts at 0 in the row and in its bar alike, and RowSetOrientation changes both
// together; the two must not drift apart, since the row measures itself by asking the bar.
struct Row {
    FrameId frameId;
    u32 entryId;
    u32 orientation;
    Halves halves;
};

// The shown value, target and velocity matter only when smoothed is set; otherwise the fill
// control gets the entry's value and rate directly. The shown value starts at 0, so a smoothed bar
// climbs from empty when it appears.
struct Bar {
    FrameId frameId;
    u32 entryId;
    u32 orientation;
    float smoothTime;
    float shownValue;
    float targetValue;
    float velocity;
    bool smoothed;
};

// Valid only between the create and destroy messages, while the frame's slot holds the object; T
// has to be the type that was attached.
template <class T>
T *Self(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param && "obj");
    return static_cast<T *>(*hdr->param);
}

// Hands obj over to the frame's slot, which owns it until Detach.
template <class T>
void Attach(const FrameMsgHdr *hdr, T *obj) {
    ASSERT(!*hdr->param && "!*hdr.param");
    *hdr->param = obj;
}

// T must be the attached type, because the slot is an untyped pointer and delete needs the real
// one. The slot is nulled so that a later Self asserts instead of reading freed memory.
template <class T>
void Detach(const FrameMsgHdr *hdr) {
    delete static_cast<T *>(*hdr->param);
    *hdr->param = nullptr;
}

// The progress messages and the create parameters of rows and bars all point to an entry id, so
// one reader serves them.
u32 EntryOf(const void *msgData) {
    ASSERT(msgData && "msg");
    return *static_cast<const u32 *>(msgData);
}

// The entry from its record; the mission client holds what the server sent, which may lack an
// entry a message names or its content text: logged, and the caller leaves the row as it is.
bool ReadEntry(u32 entryId, MissionCliProgress *entry, const char *who) {
    if (!MissionCliProgressGet(entryId, entry)) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "%s: progress entry %u is not known (success)", who,
                        entryId);
        return false;
    }
    // The caption text is mandatory, as RowRefreshCaption passes it on without a check of its own.
    if (!entry->text1) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                        "%s: progress entry %u has no content text (progressData.codedContentText)", who, entryId);
        return false;
    }
    if (!TextValidateCoded(entry->text1)) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "%s: progress entry %u's content text is not a coded text",
                        who, entryId);
        return false;
    }
    // The tooltip is optional, so a bad one costs only itself: it is nulled, the entry is still
    // used, and the row then treats it as having no tip.
    if (entry->text2 && !TextValidateCoded(entry->text2)) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                        "%s: progress entry %u's tooltip is not a coded text; left out", who, entryId);
        entry->text2 = nullptr;
    }
    return true;
}

void SetMeasured(void *msgData, float w, float h) {
    const auto *measure = static_cast<const FrameMsgMeasure *>(msgData);
    *measure->size = {w, h};
}

// ---- bar -------------------------------------------------------------------------------------------

FrameId Control(const Bar *b) {
    return FrameGetChild(b->frameId, GM_MISSION_PROGRESS_BAR_CONTROL);
}

// Sends the spring's current position, not the target, to the fill control.
void ShowSmoothed(const Bar *b) {
    CtlProgressSetCurrent(Control(b), GmMissionProgressScale(b->shownValue));
}

// Copies the entry's present state into the fill control, at creation and on each update that
// names this entry. When the entry can't be read the control keeps what it last showed.
void BarRefresh(Bar *b) {
    MissionCliProgress entry;
    if (!ReadEntry(b->entryId, &entry, "GmMissionProgress bar"))
        return;
    const FrameId control = Control(b);
    if (!b->smoothed) {
        CtlProgressSetCurrent(control, GmMissionProgressScale(entry.value));
        // The control keeps advancing between the server's updates; a rate too large for the
        // steps stops it.
        const float rate = entry.rate * float(GM_MISSION_PROGRESS_STEPS);
        // The rate uses the same scale as the control's maximum: 0.01 of the bar becomes 20.48
        // steps.
        CtlProgressSetRate(control, std::isfinite(rate) ? rate : 0.0f);
    } else {
        // Only the target moves here; BarTick brings the shown value after it. A non-finite value
        // becomes 0, because a NaN target would spread into the shown value and the velocity and
        // stay there.
        b->targetValue = std::isfinite(entry.value) ? std::clamp(entry.value, 0.0f, 1.0f) : 0.0f;
        ShowSmoothed(b);
    }
    // The kind travels in the pointer argument itself, while the two colours below are passed by
    // address.
    FrameSendMsg(control, UI_CTL_FILL_MSG_SET_ARROWS, reinterpret_cast<void *>(intptr_t(entry.kind)), nullptr);
    FrameSendMsg(control, UI_CTL_FILL_MSG_SET_FILL_COLOR, &entry.valueA, nullptr);
    FrameSendMsg(control, UI_CTL_FILL_MSG_SET_BORDER_COLOR, &entry.valueB, nullptr);
}

void BarCreate(const FrameMsgHdr *hdr, void *msgData) {
    // The create message's data points to the create parameter, which in turn points to the entry
    // id, hence the two steps.
    const void *createParam = *static_cast<void **>(msgData);
    ASSERT(createParam && "msg.createParam");
    const FrameId id = hdr->frameId;
    // Whether the bar is smoothed is settled once, from the mission at creation time, and not
    // looked at again.
    auto *b = new Bar{id, EntryOf(createParam), 0, GM_MISSION_PROGRESS_SMOOTH_TIME, 0, 0, 0,
                      MissionCliGetMission() == GM_MISSION_PROGRESS_SMOOTH_MAP};
    Attach(hdr, b);
    FrameSetMouseFlags(id, 0, 0xFFFFFFFFu);
    const FrameId control = FrameCreate(id, FRAME_STYLE_FILL_PARENT, GM_MISSION_PROGRESS_BAR_CONTROL,
                                        UiCtlProgressFillProc, nullptr, nullptr);
    // The maximum goes in before the first value, since BarRefresh states values as steps out of
    // it.
    CtlProgressSetMax(control, GM_MISSION_PROGRESS_STEPS);
    BarRefresh(b);
    FrameRegisterMsg(id, UI_MSG_MISSION_PROGRESS_UPDATE);
    // Only a smoothed bar needs ticks; the others leave the movement between updates to the
    // control's rate.
    if (b->smoothed)
        FrameRegisterMsg(id, FRAME_MSG_UPDATE_TICK);
}

void BarTick(Bar *b, const void *msgData) {
    const float dt = msgData ? static_cast<const FrameMsgUpdateTick *>(msgData)->smoothed : 0.0f;
    // Written as !(dt > 0) so that a NaN time is turned away along with zero and negative ones.
    // Missing data counts as no time passed.
    if (!b->smoothed || !(dt > 0))
        return;
    GmMissionProgressSpringStep(b->smoothTime, dt, b->targetValue, &b->shownValue, &b->velocity);
    ShowSmoothed(b);
}

// ---- row -------------------------------------------------------------------------------------------

// The caption's label: the game's plain label with borders of its own.
int CaptionProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    // Names the base procedure, so that messages not handled here reach the plain label through
    // FrameDefProc.
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiCtlTextProc;
        return 0;
    case FRAME_MSG_GET_INSETS: {
        // The base runs first and its insets are then overwritten; in the other order the label's
        // own borders would win.
        const int answer = FrameDefProc(hdr, msgData, result);
        *static_cast<FrameInsets *>(result) = {5, 2, 5, 5};
        return answer;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Puts the entry's first text in the caption and its second in the row's tip. An entry that no
// longer has a second text loses the tip; an entry that can't be read leaves both untouched.
void RowRefreshCaption(const Row *r) {
    MissionCliProgress entry;
    if (!ReadEntry(r->entryId, &entry, "GmMissionProgress row"))
        return;
    CtlTextSetCodedText(FrameGetChild(r->frameId, GM_MISSION_PROGRESS_ROW_CAPTION), entry.text1);
    if (entry.text2) {
        // The tip parameter is passed with its size in bytes, so the units are counted up to the
        // terminator: 5 units give (5 + 1) * 2 = 12 bytes, terminator included.
        u32 units = 0;
        while (entry.text2[units])
            ++units;
        FrameSetTip(r->frameId, 0, UiTipTextProc, const_cast<char16_t *>(entry.text2),
                    u32((units + 1) * sizeof(char16_t)));
    } else if (FrameHasTip(r->frameId)) {
        FrameClearTip(r->frameId);
    }
}

// Depends only on the left or right half, so it has to run again whenever that changes; the row's
// move handler sees to it.
void RowPlaceTip(const Row *r) {
    const Coord2f offset = {0, 0};
    if (r->halves.left)
        FrameSetTipPlacement(r->frameId, kTipPlaceLeftHalf, kTipAnchorLeftHalf, &offset);
    else
        FrameSetTipPlacement(r->frameId, kTipPlaceRightHalf, kTipAnchorRightHalf, &offset);
}

void RowCreate(const FrameMsgHdr *hdr, void *msgData) {
    void *createParam = *static_cast<void **>(msgData);
    ASSERT(createParam && "msg.createParam");
    const FrameId id = hdr->frameId;
    auto *r = new Row{id, EntryOf(createParam), 0, {}};
    Attach(hdr, r);
    // The row's own create parameter is passed on, so the bar reads the same entry id and looks
    // its entry up by itself.
    FrameCreate(id, kBarStyles, GM_MISSION_PROGRESS_ROW_BAR, GmMissionProgressBarProc, createParam, nullptr);
    FrameCreate(id, kCaptionStyles, GM_MISSION_PROGRESS_ROW_CAPTION, CaptionProc, nullptr, nullptr);
    RowPlaceTip(r);
    // Comes after the children are created, because the refresh finds the caption by its child
    // code.
    RowRefreshCaption(r);
    FrameRegisterMsg(id, UI_MSG_MISSION_PROGRESS_UPDATE);
}

void RowSetOrientation(Row *r, u32 orientation) {
    // ContainerSize sends the orientation to each row on every pass, so an unchanged value has to
    // stop here; otherwise each pass would invalidate the row's size again.
    if (orientation == r->orientation)
        return;
    ASSERT(orientation < MISSION_PROGRESS_ORIENTATIONS && "orientation < MISSION_PROGRESS_ORIENTATIONS");
    r->orientation = orientation;
    // The bar is told before the row's size is invalidated, since RowMeasure relies on the bar's
    // answer for the new orientation.
    FrameSendMsg(FrameGetChild(r->frameId, GM_MISSION_PROGRESS_ROW_BAR), GM_MISSION_PROGRESS_MSG_ORIENTATION,
                 reinterpret_cast<void *>(uintptr_t(orientation)), nullptr);
    FrameShow(FrameGetChild(r->frameId, GM_MISSION_PROGRESS_ROW_CAPTION), orientation == 0);
    FrameInvalidateSize(r->frameId);
    FrameInvalidateLayout(r->frameId);
}

// The caption goes first and shrinks the margins, then the bar fills the rest: of a client area 40
// high, a caption of 24 leaves 16 for the bar. A vertical row skips the caption and gives the bar
// the whole area.
void RowSize(const Row *r, const FrameMsgSize *size) {
    const FrameId bar = FrameGetChild(r->frameId, GM_MISSION_PROGRESS_ROW_BAR);
    Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
    if (r->orientation == 0) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(FrameGetChild(r->frameId, GM_MISSION_PROGRESS_ROW_CAPTION), kPlaceCaption, &margins,
                          &params);
    }
    FrameMarginsParams params = {};
    FrameMarginsPlace(bar, kPlaceBar, &margins, &params);
}

// A horizontal row takes the full width offered and the added heights of bar and caption; a
// vertical one takes the bar's thickness and the full height offered.
void RowMeasure(const Row *r, void *msgData) {
    const Coord2f available = static_cast<const FrameMsgMeasure *>(msgData)->available;
    const FrameId bar = FrameGetChild(r->frameId, GM_MISSION_PROGRESS_ROW_BAR);
    Coord2f barSize;
    if (r->orientation == 1) {
        // The free dimension is offered as 0, because the bar answers it with its fixed thickness
        // anyway.
        const Coord2f offer = {0, available.y};
        FrameMeasure(&barSize, bar, &offer);
        SetMeasured(msgData, barSize.x, available.y);
        return;
    }
    const Coord2f offer = {available.x, 0};
    FrameMeasure(&barSize, bar, &offer);
    Coord2f caption;
    FrameMeasure(&caption, FrameGetChild(r->frameId, GM_MISSION_PROGRESS_ROW_CAPTION), &offer);
    // With 300 offered and a caption 20 high, the row answers 300 by 36, the bar adding its 16.
    SetMeasured(msgData, available.x, barSize.y + caption.y);
}

void RowPaint(const Row *r, const FrameMsgPaint *paint) {
    // The art is redrawn only when the lowest layer bit is dirty.
    if (!(paint->dirtyLayers & 1))
        return;
    char16_t path[3];
    FileMakeArchivePath(kRowArt, path);
    const Coord2u dims = {32, 32};
    FrameAddArtFrameThirds(r->frameId, &paint->client, path, &dims, 7, 0, kRowArtLayer, nullptr);
}

// ---- container ---------------------------------------------------------------------------------------

void ContainerAdd(const Container *c, u32 entryId) {
    // The entry id doubles as the row's child code, so this lookup tells a new entry from a
    // repeated one.
    FrameId row = FrameGetChild(c->frameId, entryId);
    if (!row) {
        MissionCliProgress entry;
        // Checked before the frame is created, so that an entry without a usable text gets no
        // empty row.
        if (!ReadEntry(entryId, &entry, "GmMissionProgress"))
            return;
        u32 param = entryId;
        row = FrameCreate(c->frameId, kRowStyles, entryId, GmMissionProgressRowProc, &param, nullptr);
        if (!row)
            return;
        // Invisible from the start, so the row does not flash at full opacity before its fade
        // begins.
        FrameSetOpacity(row, 0);
    } else {
        // Added again while its last removal fades: the server's entry is a new one.
        u32 param = entryId;
        // Row and bar are told separately: the row's handler refreshes only the caption and tip
        // and does not pass the message down.
        FrameSendMsg(row, UI_MSG_MISSION_PROGRESS_UPDATE, &param, nullptr);
        FrameSendMsg(FrameGetChild(row, GM_MISSION_PROGRESS_ROW_BAR), UI_MSG_MISSION_PROGRESS_UPDATE, &param, nullptr);
    }
    // New and repeated entries both fade in from 0, and this fade does not carry the destroy flag
    // that the removal uses.
    FrameFade(row, 0, 1, GM_MISSION_PROGRESS_FADE_IN, 0);
}

// The row stays a child while it fades, so during that time ContainerAdd still finds it and
// ContainerSize still gives it room. An id without a row is ignored.
void ContainerRemove(const Container *c, u32 entryId) {
    if (const FrameId row = FrameGetChild(c->frameId, entryId))
        FrameFade(row, 1, 0, GM_MISSION_PROGRESS_FADE_OUT, FRAME_FADE_DESTROY);
}

void ContainerSize(const Container *c, const FrameMsgSize *size) {
    const float w = size->clientSize.x, h = size->clientSize.y;
    // A square container counts as tall.
    const bool wide = h < w;
    const u32 orientation = wide ? 0 : 1;
    float along = 0;   // used length from the starting edge
    for (FrameId row = FrameGetRelative(c->frameId, FRAME_REL_FIRST_SIBLING, 0); row;
         row = FrameGetRelative(c->frameId, FRAME_REL_NEXT_SIBLING, row)) {
        // The orientation must reach the row before it is measured, because RowMeasure answers
        // differently for each.
        FrameSendMsg(row, GM_MISSION_PROGRESS_MSG_ORIENTATION, reinterpret_cast<void *>(uintptr_t(orientation)),
                     nullptr);
        Coord2f rowSize;
        FrameMeasure(&rowSize, row, &size->clientSize);
        Coord2f pos;
        // In the upper half of a container 200 high, rows of 36 land at y 164 and then, after the
        // gap of 3, at 200 - 39 - 36 = 125.
        if (wide) {
            pos.x = c->halves.left ? 0 : w - rowSize.x;
            // Upper half: from the top edge downwards; else from the bottom edge upwards.
            pos.y = c->halves.upper ? h - along - rowSize.y : along;
            along += rowSize.y + kRowGapStacked;
        } else {
            // Columns start at the side nearer the parent's edge and grow inwards: in a container
            // 100 wide on the right, columns of 16 land at x 84 and 66.
            pos.x = c->halves.left ? along : w - along - rowSize.x;
            pos.y = c->halves.upper ? h - rowSize.y : 0;
            along += rowSize.x + kRowGapSideBySide;
        }
        FrameSetRect(row, &pos, &rowSize);
    }
}

}  // namespace

u32 GmMissionProgressScale(float value) {
    if (!(value > 0))
        return 0;
    if (value >= 1)
        return GM_MISSION_PROGRESS_STEPS;
    // Only values between 0 and 1 get this far, so the product fits the unsigned result: 0.25
    // gives 512, and 0.9999 gives 2047.8, which rounds to 2048.
    return std::min(MathRoundToUnsigned(value * float(GM_MISSION_PROGRESS_STEPS)), GM_MISSION_PROGRESS_STEPS);
}

// The smooth time must be above 0, as it is a divisor. With 0.5 s, a step of 0.05 s from rest at 0
// towards 1 gives omega 4 and x 0.2, moves shown to about 0.017 and leaves a velocity of about
// 0.66.
void GmMissionProgressSpringStep(float smoothTime, float dt, float target, float *shown, float *velocity) {
    const float omega = 2 / smoothTime;
    const float x = omega * dt;
    // Approximates e^-x through the first terms of the series for e^x. The divisor keeps growing
    // with x, so a long frame settles near the target instead of diverging.
    const float k = 1 / (1 + x + 0.5f * x * x + x * x * x / 6);
    const float diff = *shown - target;
    // Both results are built from the difference and velocity taken before the step, so t has to
    // be computed before either is written.
    const float t = (*velocity + omega * diff) * dt;
    *shown = target + (diff + t) * k;
    *velocity = (*velocity - omega * t) * k;
}

int GmMissionProgressProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        Attach(hdr, new Container{id, {}});
        FrameSetMouseFlags(id, 0, 0xFFFFFFFFu);
        // The container listens only for entries coming and going; rows and bars register for
        // value updates themselves.
        FrameRegisterMsg(id, UI_MSG_MISSION_PROGRESS_ADD);
        FrameRegisterMsg(id, UI_MSG_MISSION_PROGRESS_REMOVE);
        break;
    case FRAME_MSG_DESTROY:
        Detach<Container>(hdr);
        break;
    case UI_MSG_MISSION_PROGRESS_ADD:
        ContainerAdd(Self<Container>(hdr), EntryOf(msgData));
        return 0;
    case UI_MSG_MISSION_PROGRESS_REMOVE:
        ContainerRemove(Self<Container>(hdr), EntryOf(msgData));
        return 0;
    case FRAME_MSG_MOVE:
        // Crossing the parent's middle changes the edge from which ContainerSize stacks the rows,
        // so the layout has to run again.
        if (Self<Container>(hdr)->halves.Update(*static_cast<const FrameMsgMove *>(msgData)))
            FrameInvalidateSize(id);
        break;
    case FRAME_MSG_SIZE:
        ContainerSize(Self<Container>(hdr), static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE: {
        const Coord2f available = static_cast<const FrameMsgMeasure *>(msgData)->available;
        // Takes all the space it is offered, however many rows it holds.
        SetMeasured(msgData, available.x, available.y);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmMissionProgressRowProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        RowCreate(hdr, msgData);
        break;
    case FRAME_MSG_DESTROY:
        Detach<Row>(hdr);
        break;
    case FRAME_MSG_PAINT:
        RowPaint(Self<Row>(hdr), static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_MOVE: {
        Row *r = Self<Row>(hdr);
        if (r->halves.Update(*static_cast<const FrameMsgMove *>(msgData))) {
            RowPlaceTip(r);
            FrameInvalidateSize(id);
        }
        break;
    }
    case GM_MISSION_PROGRESS_MSG_ORIENTATION:
        // The orientation is the pointer's value, not something it points to.
        RowSetOrientation(Self<Row>(hdr), u32(uintptr_t(msgData)));
        return 0;
    case FRAME_MSG_SIZE:
        RowSize(Self<Row>(hdr), static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE:
        RowMeasure(Self<Row>(hdr), msgData);
        return 0;
    case UI_MSG_MISSION_PROGRESS_UPDATE: {
        const Row *r = Self<Row>(hdr);
        // Updates for other entries arrive here too, so the id has to be compared first.
        if (EntryOf(msgData) == r->entryId)
            RowRefreshCaption(r);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmMissionProgressBarProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        BarCreate(hdr, msgData);
        break;
    case FRAME_MSG_DESTROY:
        Detach<Bar>(hdr);
        break;
    case GM_MISSION_PROGRESS_MSG_ORIENTATION: {
        Bar *b = Self<Bar>(hdr);
        const u32 orientation = u32(uintptr_t(msgData));
        ASSERT(orientation < MISSION_PROGRESS_ORIENTATIONS && "orientation < MISSION_PROGRESS_ORIENTATIONS");
        if (orientation != b->orientation) {
            b->orientation = orientation;
            FrameInvalidateLayout(b->frameId);
        }
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const Bar *b = Self<Bar>(hdr);
        const Coord2f available = static_cast<const FrameMsgMeasure *>(msgData)->available;
        // The thickness is fixed at 16, and the length follows the offer but never drops below
        // 150: an offer of 100 by 0 is answered with 150 by 16.
        if (b->orientation == 0)
            SetMeasured(msgData, std::max(available.x, kBarMinLength), kBarThickness);
        else
            SetMeasured(msgData, kBarThickness, std::max(available.y, kBarMinLength));
        return 0;
    }
    case UI_MSG_MISSION_PROGRESS_UPDATE: {
        Bar *b = Self<Bar>(hdr);
        if (EntryOf(msgData) == b->entryId)
            BarRefresh(b);
        return 0;
    }
    case FRAME_MSG_UPDATE_TICK:
        BarTick(Self<Bar>(hdr), msgData);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
