// The animation monitor and its rows.
#include "Client/Ui/Game/GmAnim.h"

#include <algorithm>
#include <string>

#include "Client/AgentView/AvUiMsg.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlMenu.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Fractions of the client width. At width 1000 the agent cell spans 0 to 85 and the name starts at
// 100, so a gap of 15 separates them.
constexpr float kColumnX[GM_ANIM_COLUMNS] = {0, 0.1f, 0.45f, 0.625f};
constexpr float kColumnWidth[GM_ANIM_COLUMNS] = {0.085f, 0.335f, 0.16f, 0.39f};
constexpr const char16_t *kHeaders[GM_ANIM_COLUMNS] = {u"Agent", u"Name", u"Sequence", u"Animation"};
constexpr u32 kHeaderStyles = 0x80300, kDecorStyles = 0x300, kViewStyles = 0x20300, kRowStyles = 0x300;
constexpr u32 kHeaderColor = 0xff80ffff, kCellColor = 0xffffffff;
constexpr u32 kCellTextFlags = 8;
constexpr u32 kTitleText = 8, kAgentText = 4;
constexpr u32 kChrome = UI_CTL_DLG_CLOSE | UI_CTL_DLG_RESIZE_WIDTH | UI_CTL_DLG_RESIZE_HEIGHT;

void *Value(uintptr_t v) {
    return reinterpret_cast<void *>(v);
}

// The rows live in the page of the scroll view, not under the monitor itself, so adding, finding
// and removing a row goes through this lookup. It needs the view and its page from MonitorCreate.
FrameId List(FrameId monitor) {
    return CtlViewGetPageFrame(FrameGetChild(monitor, GM_ANIM_CHILD_VIEW));
}

// ---- monitor -----------------------------------------------------------------------------------------

void MonitorCreate(FrameId id) {
    const std::u16string title = TextEncode(kTitleText, TEXT_PARAM_LITERAL_1, u"Animation Monitor", 0);
    FrameSetTitle(id, title.c_str());
    // The column number doubles as the child code, which is how MonitorLayout finds the headers
    // again with FrameGetChild.
    for (u32 column = 0; column < GM_ANIM_COLUMNS; ++column) {
        const FrameId header = FrameCreate(id, kHeaderStyles, column, CtlTextProc, nullptr, nullptr);
        CtlTextSetText(header, kHeaders[column]);
        CtlTextSetColor(header, &kHeaderColor);
    }
    FrameCreate(id, kDecorStyles, GM_ANIM_CHILD_DECOR, UiCtlDividerProc, nullptr, nullptr);
    const FrameId view = FrameCreate(id, kViewStyles, GM_ANIM_CHILD_VIEW, UiCtlViewProc, nullptr, nullptr);
    // The list is the view's page, and List() returns it. Without this step there is nowhere to
    // put rows.
    CtlViewSetPage(view, 0, CtlFrameListProc, nullptr);
    FrameSetMouseFlags(view, 0, ~0u);
    FrameAddClass(id, UiCtlDlgProc, kChrome);
    FrameRegisterMsg(id, UI_MSG_ANIM_MONITOR_SHOW);
    FrameRegisterMsg(id, UI_MSG_AGENT_ANIMATION);
    // Starts hidden because it has no rows yet; MonitorShowRow reveals it with the first new
    // agent.
    FrameShow(id, false);
}

void MonitorShowRow(FrameId id, void *data) {
    const auto *record = static_cast<const GmAnimMonitorRecord *>(data);
    if (!record)
        return;
    const FrameId list = List(id);
    // The agent id is the item code, so an agent has one row however often its record arrives.
    FrameId row = CtlFrameListGetItemFrameId(list, record->agentId);
    if (!row) {
        row = CtlFrameListAddItem(list, kRowStyles, record->agentId, GmAnimRowProc, data);
        // Only a new agent shows the window. After the user closes it, refreshes of agents already
        // listed leave it hidden, while the next unlisted agent brings it back.
        FrameShow(id, true);
    }
    // A new row has already filled itself from the create parameter; this sends it the same record
    // again, along the path a refresh takes.
    if (row)
        FrameSendMsg(row, UI_MSG_ANIM_MONITOR_SHOW, data, nullptr);
}

void MonitorDropRow(FrameId id, const void *data) {
    if (!data)
        return;
    // The first word of the message data is the agent id.
    const u32 agent = *static_cast<const u32 *>(data);
    const FrameId list = List(id);
    // An agent that was never listed leaves both the list and the window's visibility alone.
    if (!CtlFrameListGetItemFrameId(list, agent))
        return;
    CtlFrameListRemoveItem(list, agent);
    // Tested after the removal, so dropping the last row hides the window.
    if (CtlFrameListIsEmpty(list))
        FrameShow(id, false);
}

// Stacks from the top down: headers, divider, then the view over the rest, with y growing upwards.
// For a client height of 300, a line of 12 and a divider of 4, the headers start at 288, the
// divider at 284, and the view takes 0 to 284.
void MonitorLayout(FrameId id, const Coord2f &client) {
    const float line = FrameGetTextHeight(id);
    const float headerY = client.y - line;
    for (u32 column = 0; column < GM_ANIM_COLUMNS; ++column) {
        float x = 0, width = 0;
        GmAnimColumn(column, client.x, &x, &width);
        const Coord2f pos = {x, headerY}, size = {width, line};
        FrameSetRect(FrameGetChild(id, column), &pos, &size);
    }
    Coord2f decor = {0, 0};
    const FrameId decorFrame = FrameGetChild(id, GM_ANIM_CHILD_DECOR);
    FrameMeasureUnbounded(&decor, decorFrame);
    // In a very low window the divider gives way. With headerY 3 and a divider of 4, decorY is 0,
    // the divider is 3 high and the view gets no height.
    const float decorY = std::max(headerY - decor.y, 0.0f);
    const Coord2f decorPos = {0, decorY}, decorSize = {client.x, headerY - decorY};
    FrameSetRect(decorFrame, &decorPos, &decorSize);
    const Coord2f viewPos = {0, 0}, viewSize = {client.x, decorY};
    FrameSetRect(FrameGetChild(id, GM_ANIM_CHILD_VIEW), &viewPos, &viewSize);
}

// ---- row ---------------------------------------------------------------------------------------------

// A coded text of the agent view; "no text" for none.
std::u16string Usable(const char16_t *coded) {
    // The order matters: null and empty texts are sorted out before the validator reads the
    // pointer. A text that fails validation is replaced as well, so the cells are not handed a
    // malformed one.
    return coded && coded[0] && TextValidateCoded(coded) ? std::u16string(coded) : TextEncodeId(STRINGS);
}

// Fills the cells for both creation and refresh. The name is markup and goes to its markup control
// by message, the other three to plain text controls, so the cell types here must match those
// RowCreate makes.
void RowSet(FrameId id, const GmAnimMonitorRecord *record) {
    const std::u16string agent = TextEncode(kAgentText, TEXT_PARAM_NUM_1, record->agentId, 0);
    CtlTextSetCodedText(FrameGetChild(id, GM_ANIM_CHILD_AGENT), agent.c_str());
    const std::u16string name = Usable(record->name);
    FrameSendMsg(FrameGetChild(id, GM_ANIM_CHILD_NAME), CTL_TEXTML_MSG_SET_CODED_TEXT,
                 const_cast<char16_t *>(name.c_str()), nullptr);
    CtlTextSetCodedText(FrameGetChild(id, GM_ANIM_CHILD_SEQUENCE), Usable(record->sequence).c_str());
    CtlTextSetCodedText(FrameGetChild(id, GM_ANIM_CHILD_ANIMATION), Usable(record->animation).c_str());
}

void RowCreate(FrameId id, void *msgData) {
    // For a create message, msgData points at the create parameter, so the record is one
    // dereference further away than in the refresh message.
    const auto *record = static_cast<const GmAnimMonitorRecord *>(*static_cast<void **>(msgData));
    ASSERT(record && "msg.createParam");
    for (u32 cell = 0; cell < GM_ANIM_COLUMNS; ++cell) {
        // The name alone needs the markup control. Both branches give the same colour, passed by
        // address, and the same text flags, passed as the pointer's value.
        if (cell == GM_ANIM_CHILD_NAME) {
            const FrameId name = FrameCreate(id, 0, cell, CtlTextMlProc, nullptr, nullptr);
            FrameSendMsg(name, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<u32 *>(&kCellColor), nullptr);
            FrameSendMsg(name, CTL_TEXTML_MSG_SET_TEXT_FLAGS, Value(kCellTextFlags), nullptr);
        } else {
            const FrameId label = FrameCreate(id, 0, cell, CtlTextProc, nullptr, nullptr);
            CtlTextSetColor(label, &kCellColor);
            FrameSendMsg(label, CTL_TEXT_MSG_SET_TEXT_FLAGS, Value(kCellTextFlags), nullptr);
        }
    }
    // Comes last because RowSet looks the cells up by code and they must exist by then.
    RowSet(id, record);
}

// The cells' sizes at the columns of width w: the column's width, the cell's measured height.
void CellSizes(FrameId id, float w, Coord2f (&sizes)[GM_ANIM_COLUMNS]) {
    for (u32 cell = 0; cell < GM_ANIM_COLUMNS; ++cell) {
        float x = 0, width = 0;
        GmAnimColumn(cell, w, &x, &width);
        const Coord2f available = {width, 0};
        FrameMeasure(&sizes[cell], FrameGetChild(id, cell), &available);
        // The measured width is replaced by the column's, so a short text does not narrow its
        // cell; only the height comes from the measurement.
        sizes[cell].x = width;
    }
}

float Tallest(const Coord2f (&sizes)[GM_ANIM_COLUMNS]) {
    // Starting at 0 keeps the row height from going negative, and a row of empty cells may be 0
    // high.
    float height = 0;
    for (const Coord2f &size : sizes)
        height = std::max(height, size.y);
    return height;
}

// Each cell in its column, as high as the tallest cell.
void RowLayout(FrameId id, float w) {
    Coord2f sizes[GM_ANIM_COLUMNS];
    CellSizes(id, w, sizes);
    const Coord2f &agentSize = sizes[GM_ANIM_CHILD_AGENT], &nameSize = sizes[GM_ANIM_CHILD_NAME];
    const Coord2f &sequenceSize = sizes[GM_ANIM_CHILD_SEQUENCE], &animationSize = sizes[GM_ANIM_CHILD_ANIMATION];
    // The widths are fractions of w, so these checks fail exactly when the row is laid out at a
    // negative width: w = -100 gives an agent width of -8.5.
    ASSERT(agentSize.x >= 0);
    ASSERT(nameSize.x >= 0);
    ASSERT(sequenceSize.x >= 0);
    ASSERT(animationSize.x >= 0);
    const float height = Tallest(sizes);
    for (u32 cell = 0; cell < GM_ANIM_COLUMNS; ++cell) {
        float x = 0, width = 0;
        GmAnimColumn(cell, w, &x, &width);
        const Coord2f pos = {x, 0}, size = {width, height};
        FrameSetRect(FrameGetChild(id, cell), &pos, &size);
    }
}

// Measures through the same CellSizes as RowLayout, so the height reported for a width is the
// height the cells take when laid out at that width. Change one and the other must follow.
float RowMeasure(FrameId id, float w) {
    Coord2f sizes[GM_ANIM_COLUMNS];
    CellSizes(id, w, sizes);
    const Coord2f &maxAgentSize = sizes[GM_ANIM_CHILD_AGENT], &maxNameSize = sizes[GM_ANIM_CHILD_NAME];
    const Coord2f &maxSequenceSize = sizes[GM_ANIM_CHILD_SEQUENCE], &maxAnimationSize = sizes[GM_ANIM_CHILD_ANIMATION];
    ASSERT(maxAgentSize.x >= 0);
    ASSERT(maxNameSize.x >= 0);
    ASSERT(maxSequenceSize.x >= 0);
    ASSERT(maxAnimationSize.x >= 0);
    return Tallest(sizes);
}

}  // namespace

// The single source of column geometry for headers and rows, which keeps them aligned when both
// have the same width. Column 1 at width 800 gives x = 80 and width = 268. Both outputs are
// written unconditionally.
void GmAnimColumn(unsigned column, float w, float *x, float *width) {
    ASSERT(column < GM_ANIM_COLUMNS);
    *x = kColumnX[column] * w;
    *width = kColumnWidth[column] * w;
}

int GmAnimProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        // The message may come without a styles field to fill.
        if (base->styles)
            *base->styles |= FRAME_STYLE_TOPLEVEL;
        return 0;
    }
    case FRAME_MSG_CREATE:
        MonitorCreate(id);
        break;
    // Hides the window instead of destroying it. Nothing here removes the rows, so they go on
    // following the messages and are current when the window shows again.
    case FRAME_MSG_QUERY_CLOSE:
        if (result)
            *static_cast<int *>(result) = 1;
        FrameShow(id, false);
        return 0;
    case UI_MSG_ANIM_MONITOR_SHOW:
        MonitorShowRow(id, msgData);
        return 0;
    case UI_MSG_AGENT_ANIMATION:
        MonitorDropRow(id, msgData);
        return 0;
    case FRAME_MSG_SIZE:
        MonitorLayout(id, static_cast<const FrameMsgSize *>(msgData)->clientSize);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// The creation goes on to the default procedure after the cells are made; the refresh, size and
// measure messages end here.
int GmAnimRowProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        RowCreate(id, msgData);
        break;
    case UI_MSG_ANIM_MONITOR_SHOW:
        if (msgData)
            RowSet(id, static_cast<const GmAnimMonitorRecord *>(msgData));
        return 0;
    case FRAME_MSG_SIZE:
        RowLayout(id, static_cast<const FrameMsgSize *>(msgData)->clientSize.x);
        return 0;
    // The row takes the full width offered and asks for the height its tallest cell needs at that
    // width.
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        *measure->size = {measure->available.x, RowMeasure(id, measure->available.x)};
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
