// The appearance picker and its cells.
#include "Client/Ui/Game/CharCreate/CrAppearancePick.h"

#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Game/CharCreate/CrLabel.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Shows one grid of head previews per appearance field and turns clicks and arrow keys into
// property changes on the shared CrContext. Input does not redraw anything itself: it sets the
// property, and the context's change messages come back to the picker, which moves the selection
// or refreshes the cells. An active picker refreshes at once, while an inactive one records the
// work in flags that Activate settles later. Each cell is an agent doll control with its own state
// for springs and fading, driven by messages from the picker and by frame ticks.
constexpr u32 kAppearanceState = 3;
constexpr u32 kFillTimer = 0;
// Shares code 0 with the fill timer without a clash, because this one is set on a cell's frame and
// the other on the picker's.
constexpr u32 kFadeTimer = 0;
constexpr float kFadeSeconds = 0.5f;
constexpr float kBackgroundDim = 0.1f;
constexpr float kRowDrop = 23;           // rows hang from the top edge a pitch each, and this much lower
constexpr float kPickTop = 27;           // the label's band above the cells
constexpr float kCellMargin = 8;
constexpr float kSelectionX = 8.1f, kSelectionY = 7.1f, kSelectionSize = 85.1f;
// The growth is 78.2 - 68 = 10.2, twice the offset of 5.1, so a raised cell grows evenly around
// its centre.
constexpr float kRaisedOffset = 5.1f, kRaisedSize = 78.2f;
constexpr float kSpringSeconds = 0.075f;
constexpr float kCellArtOutset = 2.5f;
constexpr u32 kCellStyles = 0x18200;
constexpr int kCellLayer = 1, kRaisedCellLayer = 2, kSelectionLayer = 4;
constexpr u32 kLabelTextStyle = 8;
constexpr u32 kLabelColor = 0xFFFFEAB8;
constexpr u32 SOUND_SELECT = 175330;

// The agent doll control under each cell: words by value, records and floats by pointer.
enum : u32 {
    // The cell's own messages are 84 and 85, so these numbers pass through CrAppearanceCellProc to
    // the doll control it is based on. CR_PICK_MSG_ACTIVATE is also 70, but it is sent to the
    // picker's frame and not to a cell.
    DOLL_MSG_PHASE = 70,       // float *
    DOLL_MSG_APPEARANCE = 71,  // u32
    DOLL_MSG_PARTS = 73,       // u32 mask
    DOLL_MSG_MOUSE = 77,       // u32[3]
    DOLL_MSG_OPACITY = 78,     // float *
    DOLL_MSG_PRESET = 82,      // u32[2]
};
// Every bit except the lowest four, that is 0xFFFFFFF0.
constexpr u32 kDollParts = u32(-16);

// Packs a word into the message pointer itself, for doll messages that take their data by value.
// The receiver must not dereference it.
void *ByValue(u32 word) {
    return reinterpret_cast<void *>(uintptr_t(word));
}

// Gives the text id of the picker's label; a field without a case of its own gets 419.
u32 LabelText(u32 field) {
    switch (field) {
        case CHAR_APPEARANCE_HAIR_STYLE: return 415;
        case CHAR_APPEARANCE_HAIR_COLOR: return 416;
        case CHAR_APPEARANCE_SKIN_COLOR: return 417;
        default: return 419;
    }
}

// Reads the u32 behind a message's data pointer, with null counting as 0. Thus an activate or
// select message without data means "off".
u32 Word(const void *msgData) {
    return msgData ? *static_cast<const u32 *>(msgData) : 0;
}

// What a picker and its cells both read off the context.
struct Choices {
    // May exceed the sixteen cells; code that walks the cells limits it with CellCount first.
    u32 count;
    u32 current;
};

// Asks the context afresh on each call and keeps nothing, because the same stored value can have
// another index, and the list another length, under a different campaign, sex or profession.
Choices ChoicesOf(const CrContext *context, u32 field) {
    const u32 campaign = context->GetCampaign(), sex = context->GetSex(), profession = context->GetProfession();
    const u32 count = FeatureCount(field, campaign, sex, profession);
    const u32 current = FeatureIndexFromValue(field, context->GetProperty(field), campaign, sex, profession);
    return {count, current};
}

// The current look with the field set to choice i; the heads are drawn at every bit of the body
// scale.
u32 CellAppearance(const CrContext *context, u32 field, u32 index) {
    const u32 value = FeatureValueFromIndex(field, index, context->GetCampaign(), context->GetSex(),
                                            context->GetProfession());
    // Making the field with all bits set yields its mask, so its old bits are cleared before the
    // new value is merged in. Without that, the OR would mix the old and new choices. The body
    // scale needs no clearing, since all its bits are set anyway.
    const u32 word = context->GetAppearance() & ~CharCliAppearanceMake(field, ~0u);
    return word | CharCliAppearanceMake(field, value) | CharCliAppearanceMake(CHAR_APPEARANCE_BODY_SCALE, ~0u);
}

// ---- cells ---------------------------------------------------------------------------------------------

struct CellParam {
    CrContext *context;
    u32 field;
    u32 index;
};

// One cell's state, created and deleted with its frame. The size and offset springs chase the
// targets set by Raise, and elapsed counts the seconds since the current fade began.
struct Cell {
    CrContext *context;
    u32 field;
    u32 index;
    FrameId frame;
    MathSpring size;
    MathSpring offset;
    CrPickFade fade;
    float elapsed;
    bool hovered;
    bool selected;
};

// Sets only the spring targets; PlaceCell moves the rectangle there over the following ticks. The
// layer changes at once, so the growing cell lies over its neighbours from the start.
void Raise(Cell *cell, bool raised) {
    cell->offset.target = raised ? kRaisedOffset : 0;
    cell->size.target = raised ? kRaisedSize : CR_PICK_CELL_SIZE;
    FrameSetLayer(cell->frame, raised ? kRaisedCellLayer : kCellLayer);
}

void ShowChoice(const Cell *cell) {
    FrameSendMsg(cell->frame, DOLL_MSG_APPEARANCE, ByValue(CellAppearance(cell->context, cell->field, cell->index)),
                 nullptr);
}

// The frame's art and the doll's model fade together.
void SetOpacity(const Cell *cell, float opacity) {
    FrameSetOpacity(cell->frame, opacity);
    FrameSendMsg(cell->frame, DOLL_MSG_OPACITY, &opacity, nullptr);
}

// Starts from the opacity the cell has now, so reversing a fade midway causes no jump. The time
// shrinks with the distance left: a 0 to 1 fade of 0.5 s begun at opacity 0.25 has 0.75 of its
// span to go and takes 0.375 s.
void StartFade(Cell *cell, const CrPickFade &fade) {
    const float now = FrameGetOpacity(cell->frame);
    const float span = fabsf(fade.to - fade.from);
    // A fade with equal ends has no span to divide by; it gets no time and is applied at once
    // below.
    const float left = span > 0 ? std::min(1.0f, fabsf(fade.to - now) / span) : 0.0f;
    cell->fade = {now, fade.to, fade.seconds * left};
    cell->elapsed = 0;
    // A step still pending from the previous fade must not run on into the new one.
    FrameKillTimer(cell->frame, kFadeTimer);
    if (cell->fade.seconds <= 0) {
        SetOpacity(cell, fade.to);
        return;
    }
    FrameSetTimer(cell->frame, kFadeTimer, CR_PICK_FILL_SECONDS);
}

void StepFade(Cell *cell, float seconds) {
    cell->elapsed += seconds;
    const CrPickFade &fade = cell->fade;
    // Snaps to the exact end value and sets no further timer, which ends the fade. This test also
    // keeps a zero duration away from the division below.
    if (cell->elapsed >= fade.seconds) {
        SetOpacity(cell, fade.to);
        return;
    }
    SetOpacity(cell, fade.from + cell->elapsed / fade.seconds * (fade.to - fade.from));
    FrameSetTimer(cell->frame, kFadeTimer, CR_PICK_FILL_SECONDS);
}

// Runs on every update tick. It reads the picker's height each time, so the cells follow a resized
// picker without being told.
void PlaceCell(Cell *cell, float dt) {
    MathDampedSpring(&cell->size, dt);
    MathDampedSpring(&cell->offset, dt);
    Coord2f picker = {0, 0};
    FrameGetRect(FrameGetParent(cell->frame), nullptr, &picker, nullptr, nullptr);
    const Coord2f rest = CrAppearancePickCellPos(cell->index, picker.y);
    // The offset moves the lower-left corner down and left while the size grows, which keeps the
    // cell centred on its resting place.
    const Coord2f pos = {rest.x - cell->offset.current, rest.y - cell->offset.current};
    const Coord2f size = {cell->size.current, cell->size.current};
    FrameSetRect(cell->frame, &pos, &size);
}

void PaintCell(FrameId frame, const FrameMsgPaint *paint) {
    char16_t path[3];
    FileMakeArchivePath(CR_PICK_ART_CELL_FRAME, path);
    // The frame art reaches 2.5 units beyond the client area on each side.
    const Rect2f rect = {-kCellArtOutset, -kCellArtOutset, paint->clientWidth + kCellArtOutset,
                         paint->clientHeight + kCellArtOutset};
    const Coord2u dims = {64, 64};
    FrameAddArtFrameThirds(frame, &rect, path, &dims, 7, 0, 0, nullptr);
}

// Handles creation and destruction first, as only they may run without a Cell. Messages that leave
// the second switch by break also go on to the doll control; select and fade end here.
int CrAppearanceCellProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frame = hdr->frameId;
    auto *cell = static_cast<Cell *>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        // The head is the agent doll control's.
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiScreenTableGet()->gmDollProc;
        return 0;
    case FRAME_MSG_CREATE: {
        const auto *param = static_cast<const CellParam *>(*static_cast<void **>(msgData));
        // The parameter is a local of the picker's BuildChildren loop, so its members are copied
        // and the pointer is not kept.
        ASSERT(param && param->context && "msg.createParam");
        cell = new Cell{param->context, param->field, param->index, frame, {}, {}, {0, 0, kFadeSeconds}, kFadeSeconds,
                        false, false};
        // Both springs start at their resting values, so a new cell does not animate into place.
        cell->size = {kSpringSeconds, CR_PICK_CELL_SIZE, CR_PICK_CELL_SIZE, 0};
        cell->offset = {kSpringSeconds, 0, 0, 0};
        *hdr->param = cell;
        FrameRegisterMsg(frame, FRAME_MSG_UPDATE_TICK);
        ShowChoice(cell);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        delete cell;
        *hdr->param = nullptr;
        return 0;
    default:
        break;
    }
    if (!cell)
        return FrameDefProc(hdr, msgData, result);
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT:
        if (static_cast<const FrameMsgPaint *>(msgData)->dirtyLayers & 1)
            PaintCell(frame, static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_MOUSE_BUTTON:
        if (static_cast<const FrameMsgMouse *>(msgData)->button == 0) {
            // Only tells the context; the highlight follows when the picker hears of the change
            // and sends the select messages.
            cell->context->SetProperty(cell->field, cell->index);
            UiPlaySoundFile(SOUND_SELECT, FALSE);
        }
        break;
    case FRAME_MSG_MOUSE_OVER:
        cell->hovered = reinterpret_cast<uintptr_t>(msgData) != 0;
        // A selected cell stays raised when the mouse leaves it.
        if (!cell->selected)
            Raise(cell, cell->hovered);
        break;
    case CR_PICK_CELL_MSG_SELECT: {
        const bool selected = Word(msgData) != 0;
        // The picker sends this to its cells on every reselection, so an unchanged flag is ignored
        // and the spring targets stay as they are.
        if (selected != cell->selected) {
            cell->selected = selected;
            Raise(cell, selected);
        }
        return 0;
    }
    case CR_PICK_CELL_MSG_FADE:
        if (msgData)
            StartFade(cell, *static_cast<const CrPickFade *>(msgData));
        return 0;
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameMsgTimer *>(msgData)->code == kFadeTimer)
            StepFade(cell, static_cast<const FrameMsgTimer *>(msgData)->seconds);
        break;
    case FRAME_MSG_UPDATE_TICK:
        PlaceCell(cell, static_cast<const FrameMsgUpdateTick *>(msgData)->raw);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- the picker ----------------------------------------------------------------------------------------

struct Pick {
    CrContext *context;
    u32 field;
    u32 viewPreset;
    FrameId frame;
    // The last activation asked for, even if it came on another page and has not been acted on
    // yet.
    bool active;
    // Another part of the look changed, so the heads must be redrawn; RestartFill clears it.
    bool stale;
    // The list of choices changed, so cells, selection and visibility must all be redone; Reassign
    // clears it.
    bool reassign;
    // Cells redrawn since the last restart, and thus also the index of the next one to redraw.
    u32 filled;
    u32 state;
};

FrameId CellFrame(const Pick *pick, u32 index) {
    return FrameGetChild(pick->frame, CR_PICK_CHILD_FIRST_CELL + index);
}

// Limits a number of choices to the cells that exist, for use as a loop bound.
u32 CellCount(u32 count) {
    return std::min<u32>(count, CR_PICK_CELLS);
}

void SendCellAppearance(const Pick *pick, u32 index) {
    if (const FrameId cell = CellFrame(pick, index))
        FrameSendMsg(cell, DOLL_MSG_APPEARANCE, ByValue(CellAppearance(pick->context, pick->field, index)), nullptr);
}

// Works from the index alone, so a choice beyond the sixteenth still gets a place: index 16 falls
// in a fifth row, for which CrAppearancePickSize has made room.
void PlaceSelection(const Pick *pick, u32 current, float height) {
    const FrameId selection = FrameGetChild(pick->frame, CR_PICK_CHILD_SELECTION);
    if (!selection)
        return;
    const Coord2f cell = CrAppearancePickCellPos(current, height);
    // The selection is larger than the 68 unit cell: it reaches 8.1 to the left, 7.1 below, 9 to
    // the right and 10 above.
    const Coord2f pos = {cell.x - kSelectionX, cell.y - kSelectionY}, size = {kSelectionSize, kSelectionSize};
    FrameSetRect(selection, &pos, &size);
}

float PickHeight(const Pick *pick) {
    Coord2f size = {0, 0};
    FrameGetRect(pick->frame, nullptr, &size, nullptr, nullptr);
    return size.y;
}

// Hides the cells that have no choice behind them, for example cells 10 to 15 when there are ten
// choices.
void HideCellsFrom(const Pick *pick, u32 first) {
    for (u32 i = first; i < CR_PICK_CELLS; ++i)
        if (const FrameId cell = CellFrame(pick, i))
            FrameShow(cell, false);
}

// Selects the current choice's cell and moves the selection over it.
void Reselect(Pick *pick) {
    const Choices choices = ChoicesOf(pick->context, pick->field);
    for (u32 i = 0; i < CellCount(choices.count); ++i)
        if (const FrameId cell = CellFrame(pick, i)) {
            u32 selected = i == choices.current;
            FrameSendMsg(cell, CR_PICK_CELL_MSG_SELECT, &selected, nullptr);
        }
    PlaceSelection(pick, choices.current, PickHeight(pick));
    HideCellsFrom(pick, CellCount(choices.count));
}

// After a sex or profession change every cell shows its new choice at once.
void Reassign(Pick *pick) {
    pick->reassign = false;
    const Choices choices = ChoicesOf(pick->context, pick->field);
    for (u32 i = 0; i < CellCount(choices.count); ++i) {
        SendCellAppearance(pick, i);
        if (const FrameId cell = CellFrame(pick, i)) {
            u32 selected = i == choices.current;
            FrameSendMsg(cell, CR_PICK_CELL_MSG_SELECT, &selected, nullptr);
        }
    }
    PlaceSelection(pick, choices.current, PickHeight(pick));
    HideCellsFrom(pick, CellCount(choices.count));
}

// One cell a tick, so that a changed look does not redraw sixteen heads in one frame.
void FillNext(Pick *pick) {
    const u32 count = CellCount(ChoicesOf(pick->context, pick->field).count);
    // Ends the chain by setting no new timer. The count is read anew at each step, so a list that
    // became shorter during the fill stops it earlier.
    if (pick->filled >= count)
        return;
    FrameSetTimer(pick->frame, kFillTimer, CR_PICK_FILL_SECONDS);
    SendCellAppearance(pick, pick->filled);
    ++pick->filled;
}

// Redraws the first cell at once and the rest by timer. With sixteen cells the last follows after
// 15 steps of 0.03125 s, a little under half a second.
void RestartFill(Pick *pick) {
    FrameKillTimer(pick->frame, kFillTimer);
    pick->stale = false;
    pick->filled = 0;
    FillNext(pick);
}

void Activate(Pick *pick, bool active) {
    // Stored before the page test, so a request made on another page is not lost: the state change
    // message repeats it once the appearance page opens.
    pick->active = active;
    if (pick->state != kAppearanceState)
        return;
    const u32 count = CellCount(ChoicesOf(pick->context, pick->field).count);
    for (u32 i = 0; i < count; ++i) {
        const FrameId cell = CellFrame(pick, i);
        if (!cell)
            continue;
        CrPickFade fade = {active ? 0.0f : 1.0f, active ? 1.0f : 0.0f, kFadeSeconds};
        FrameSendMsg(cell, CR_PICK_CELL_MSG_FADE, &fade, nullptr);
        if (active) {
            FrameShow(cell, true);
            // Each head gets its own random phase, so that they do not all move in step.
            float phase = RandomGetFloatRange(0, 2);
            FrameSendMsg(cell, DOLL_MSG_PHASE, &phase, nullptr);
        }
    }
    HideCellsFrom(pick, count);
    const FrameId background = FrameGetChild(pick->frame, CR_PICK_CHILD_BACKGROUND);
    const FrameId selection = FrameGetChild(pick->frame, CR_PICK_CHILD_SELECTION);
    if (!active) {
        if (background)
            FrameFade(background, 1, kBackgroundDim, kFadeSeconds, 0);
        if (selection)
            FrameFade(selection, 1, 0, kFadeSeconds, 0);
        return;
    }
    // Work put off while inactive is done now. Reassign updates every cell at once; a stale look
    // is then refilled cell by cell.
    if (pick->reassign)
        Reassign(pick);
    if (pick->stale)
        RestartFill(pick);
    if (background)
        FrameFade(background, kBackgroundDim, 1, kFadeSeconds, 0);
    if (selection)
        FrameFade(selection, 0, 1, kFadeSeconds, 0);
    FrameSetFocus(pick->frame);
}

void BuildChildren(Pick *pick) {
    const FrameId frame = pick->frame;
    const FrameId background = FrameCreate(frame, 0, CR_PICK_CHILD_BACKGROUND, UiArtPanelProc, nullptr, u"Background");
    // Starts at the dim level of an inactive picker, the same value that Activate fades from and
    // to.
    if (background)
        FrameSetOpacity(background, kBackgroundDim);
    // The label receives a pointer into this local string, so the string must live until
    // FrameCreate has returned.
    const std::u16string text = TextEncodeId(LabelText(pick->field));
    if (const FrameId label = FrameCreate(frame, 0, CR_PICK_CHILD_LABEL, CrLabelProc,
                                          const_cast<char16_t *>(text.c_str()), u"Label")) {
        FrameSetTextStyle(label, kLabelTextStyle);
        CtlTextSetColor(label, &kLabelColor);
    }
    if (const FrameId selection = FrameCreate(frame, 0, CR_PICK_CHILD_SELECTION, UiCtlAnimSelectionProc, nullptr,
                                              u"Selection")) {
        FrameSetLayer(selection, kSelectionLayer);
        FrameSetOpacity(selection, 0);
    }
    for (u32 i = 0; i < CR_PICK_CELLS; ++i) {
        // The longest name, "Face16", needs seven characters with its terminator, so sixteen are
        // enough.
        char16_t name[16];
        const std::string ascii = "Face" + std::to_string(i + 1);
        std::copy(ascii.begin(), ascii.end(), name);
        name[ascii.size()] = 0;
        CellParam param = {pick->context, pick->field, i};
        const FrameId cell = FrameCreate(frame, kCellStyles, CR_PICK_CHILD_FIRST_CELL + i, CrAppearanceCellProc, &param,
                                         name);
        if (cell)
            FrameSetLayer(cell, kCellLayer);
    }
}

// Frames the heads and leaves every cell hidden; Activate shows those that have a choice.
void SetUpCells(const Pick *pick) {
    for (u32 i = 0; i < CR_PICK_CELLS; ++i) {
        const FrameId cell = CellFrame(pick, i);
        if (!cell)
            continue;
        u32 preset[2] = {pick->viewPreset, 1};
        FrameSendMsg(cell, DOLL_MSG_PRESET, preset, nullptr);
        FrameSendMsg(cell, DOLL_MSG_PARTS, ByValue(kDollParts), nullptr);
        u32 mouse[3] = {0, 0, pick->viewPreset};
        FrameSendMsg(cell, DOLL_MSG_MOUSE, mouse, nullptr);
        FrameShow(cell, false);
    }
}

void OnKey(Pick *pick, u32 key) {
    if (!pick->active)
        return;
    const Choices choices = ChoicesOf(pick->context, pick->field);
    // With no choices Navigate would return the current index unchanged, which could not pass the
    // range check below.
    if (!choices.count)
        return;
    const int next = CrAppearancePickNavigate(key, int(choices.current), int(choices.count));
    ASSERT(next >= 0 && next < int(choices.count) && "newValue >= 0 && newValue < (signed)valueCount");
    pick->context->SetProperty(pick->field, u32(next));
}

// The picker's own field only moves the selection, because each cell shows its fixed choice
// whatever the current one is. Other fields change all the heads.
void OnPropertyChanged(Pick *pick, u32 field) {
    if (field == pick->field) {
        Reselect(pick);
        return;
    }
    // The heads ignore the body scale, since CellAppearance overrides it, and a profession change
    // has its own message that reassigns the cells.
    if (field == CHAR_APPEARANCE_BODY_SCALE || field == CHAR_APPEARANCE_PROFESSION)
        return;
    pick->stale = true;
    if (pick->active)
        RestartFill(pick);
}

// The pickers that exist now, entered at creation and removed at destruction, so that the test
// query can recognise a frame that is no picker.
std::vector<Pick *> &Live() {
    static std::vector<Pick *> s_live;
    return s_live;
}

}  // namespace

int CrAppearancePickNavigate(u32 key, int current, int count) {
    if (count <= 0)
        return current;
    current = std::clamp(current, 0, count - 1);
    // Signed on purpose: with the unsigned constant, a step above the first row would wrap to a
    // huge number instead of going negative.
    const int columns = int(CR_PICK_COLUMNS);
    int next = current;
    switch (key) {
    case CR_PICK_KEY_DOWN:
        next = current + columns;
        // Past the end, Down returns to the top of the same column: among ten choices, 7 leads to
        // 11, which does not exist, and so to 3.
        if (next >= count)
            next = current % columns;
        break;
    case CR_PICK_KEY_LEFT:
        next = current - 1;
        if (next < 0)
            next = count - 1;
        break;
    case CR_PICK_KEY_RIGHT:
        next = current + 1;
        if (next >= count)
            next = 0;
        break;
    case CR_PICK_KEY_UP:
        next = current - columns;
        // Up from the first row wraps to the last row, and one row higher where that row is too
        // short. Among ten choices 1 gives -3 + 12 = 9, while 3 gives 11, which is past the end
        // and becomes 7.
        if (next < 0)
            next += (count + columns - 1) / columns * columns;
        if (next >= count)
            next -= columns;
        break;
    default:
        break;
    }
    return next;
}

Coord2f CrAppearancePickCellPos(u32 index, float pickerHeight) {
    // Rows count downwards from the top while y grows upwards. In a picker 319 high, index 5 is in
    // column 1, row 1: x = 73 + 8 = 81 and y = 319 - 146 - 23 = 150.
    return {float(index % CR_PICK_COLUMNS) * CR_PICK_PITCH + kCellMargin,
            pickerHeight - float(index / CR_PICK_COLUMNS + 1) * CR_PICK_PITCH - kRowDrop};
}

Coord2f CrAppearancePickSize(u32 count) {
    // Rounds up to whole rows: nine choices need three rows, so 3 * 73 + 27 = 246. The last row
    // then rests 27 - 23 = 4 above the lower edge.
    return {CR_PICK_WIDTH, float((count + CR_PICK_COLUMNS - 1) / CR_PICK_COLUMNS) * CR_PICK_PITCH + kPickTop};
}

int CrAppearancePickProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frame = hdr->frameId;
    auto *pick = static_cast<Pick *>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!pick && "!obj");
        const auto *param = static_cast<const CrAppearancePickParam *>(*static_cast<void **>(msgData));
        ASSERT(param && param->context && "msg.createParam");
        pick = new Pick{param->context, param->field, param->viewPreset, frame, false, false, false, 0,
                        param->context->GetState()};
        *hdr->param = pick;
        // The state is registered before the children are made, so a message that reaches the
        // picker during their creation finds it.
        Live().push_back(pick);
        BuildChildren(pick);
        SetUpCells(pick);
        for (u32 msg : {CR_MSG_SEX_CHANGED, CR_MSG_PROPERTY_CHANGED, CR_MSG_CHAPTER_CHANGED, CR_MSG_PROFESSION_CHANGED,
                        CR_MSG_STATE_CHANGED})
            FrameRegisterMsg(frame, msg);
        FrameApplyForm(frame, u"CharCreate-AppearancePick");
        // The current choice's cell, not always the first: a picker made while the page opens
        // may not hear of that state change.
        Reselect(pick);
        // Relies on the four key codes being consecutive, from 28 to 31.
        for (u32 key = CR_PICK_KEY_DOWN; key <= CR_PICK_KEY_UP; ++key)
            FrameRegisterKey(frame, key, FRAME_KEY_ANY_MODIFIERS);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        if (pick) {
            std::erase(Live(), pick);
            delete pick;
            *hdr->param = nullptr;
        }
        return 0;
    default:
        break;
    }
    if (!pick)
        return FrameDefProc(hdr, msgData, result);
    switch (hdr->msgId) {
    case FRAME_MSG_KEY_DOWN:
        OnKey(pick, static_cast<const FrameMsgKey *>(msgData)->key);
        break;
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        if (const FrameId background = FrameGetChild(frame, CR_PICK_CHILD_BACKGROUND)) {
            const Coord2f origin = {0, 0};
            FrameSetRect(background, &origin, &size->clientSize);
        }
        // The grid hangs from the top edge, so a new height moves the selection. The cells correct
        // themselves on their next tick.
        PlaceSelection(pick, ChoicesOf(pick->context, pick->field).current, size->clientSize.y);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        *measure->size = CrAppearancePickSize(ChoicesOf(pick->context, pick->field).count);
        if (const FrameId background = FrameGetChild(frame, CR_PICK_CHILD_BACKGROUND))
            FrameSetSize(background, measure->size);
        return 0;
    }
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameMsgTimer *>(msgData)->code == kFillTimer)
            FillNext(pick);
        break;
    case CR_PICK_MSG_ACTIVATE:
        Activate(pick, Word(msgData) != 0);
        return 0;
    case CR_MSG_PROPERTY_CHANGED:
        OnPropertyChanged(pick, Word(msgData));
        return 0;
    // A new chapter offers other choices just as a new sex or profession does.
    case CR_MSG_SEX_CHANGED:
    case CR_MSG_PROFESSION_CHANGED:
    case CR_MSG_CHAPTER_CHANGED:
        // The new list may need another number of rows, which changes the measured height.
        FrameInvalidateLayout(frame);
        // Set even for an inactive picker, whose cells then wait for Activate; an active one
        // clears it again right away.
        pick->reassign = true;
        if (pick->active)
            Reassign(pick);
        return 0;
    case CR_MSG_STATE_CHANGED:
        pick->state = pick->context->GetState();
        if (pick->state == kAppearanceState) {
            Activate(pick, pick->active);
            // Needed for inactive pickers too, because Activate returns before its reassigning
            // step for them.
            Reselect(pick);
            for (u32 i = 0; i < CR_PICK_CELLS; ++i)
                if (const FrameId cell = CellFrame(pick, i))
                    FrameInvalidateSize(cell);
        }
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

bool CrAppearancePickGetStateForTest(FrameId picker, CrAppearancePickState *out) {
    for (const Pick *pick : Live())
        if (pick->frame == picker) {
            *out = {pick->active, pick->stale, pick->reassign, pick->filled, pick->state};
            return true;
        }
    return false;
}
