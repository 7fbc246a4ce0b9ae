// The group of the four appearance pickers.
#include "Client/Ui/Game/CharCreate/CrAppearance.h"

#include "Base/Rtl/Log.h"
#include "Client/Ui/Game/CharCreate/CrAppearancePick.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"

namespace {

constexpr u32 kPickStyles = FRAME_STYLE_PARENT_SIZE;
// Spacing of the columns: kEdge to the left or right side, kBottom below the lower picker, kGap
// between the two pickers of a column.
constexpr float kEdge = 20, kBottom = 36, kGap = 40;

struct PickRow {
    const char16_t *name;
    u32 field;
    u32 viewPreset;
};
// The row index is also the child id, so the order must match the CR_APPEARANCE_CHILD_ values that
// the size handler looks up.
const PickRow kPicks[CR_APPEARANCE_PICKERS] = {
    {u"HairStyle", CHAR_APPEARANCE_HAIR_STYLE, 5},
    {u"HairColor", CHAR_APPEARANCE_HAIR_COLOR, 5},
    {u"FaceType", CHAR_APPEARANCE_FACE, 4},
    {u"SkinColor", CHAR_APPEARANCE_SKIN_COLOR, 3},
};

void SetActive(FrameId picker, bool active) {
    u32 on = active;
    FrameSendMsg(picker, CR_PICK_MSG_ACTIVATE, &on, nullptr);
}

// A column from the bottom up: the lower picker at the margin, the upper one a gap above it.
void PlaceColumn(FrameId lower, FrameId upper, bool right, float width) {
    // y grows upward: with a lower picker 100 high, the lower one sits at 36 and the upper one at
    // 36 + 100 + 40 = 176.
    float y = kBottom;
    for (const FrameId picker : {lower, upper}) {
        // A missing lower picker takes no room, so the upper one drops to the margin.
        if (!picker)
            continue;
        Coord2f size;
        FrameMeasureUnbounded(&size, picker);
        // The right column lines up by its right edges: in a width of 1000, a picker 200 wide
        // starts at 1000 - 20 - 200 = 780.
        const Coord2f pos = {right ? width - kEdge - size.x : kEdge, y};
        FrameSetRect(picker, &pos, &size);
        y += size.y + kGap;
    }
}

void OnMouseOver(FrameId group, FrameId hovered) {
    FrameId found = 0;
    for (u32 id = 0; id < CR_APPEARANCE_PICKERS && !found; ++id) {
        const FrameId picker = FrameGetChild(group, id);
        if (picker && hovered && FrameIsAncestor(picker, hovered))
            found = picker;
    }
    // Leaving the pickers keeps the last one active, with the arrow keys.
    if (!found)
        return;
    // Each existing picker is told, not just the new one, so the previously active picker is
    // switched off in the same pass.
    for (u32 id = 0; id < CR_APPEARANCE_PICKERS; ++id)
        if (const FrameId picker = FrameGetChild(group, id))
            SetActive(picker, picker == found);
}

}  // namespace

int CrAppearanceProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        auto *context = static_cast<CrContext *>(*static_cast<void **>(msgData));
        ASSERT(context && "msg.createParam");
        // The group only places the pickers: the mouse goes through it to the scene.
        FrameSetMouseFlags(frame, 0, ~0u);
        for (u32 id = 0; id < CR_APPEARANCE_PICKERS; ++id) {
            // The parameter lives for one pass of the loop only, so a picker must copy what it
            // needs while it is being created.
            CrAppearancePickParam param = {context, kPicks[id].field, kPicks[id].viewPreset};
            FrameCreate(frame, kPickStyles, id, CrAppearancePickProc, &param, kPicks[id].name);
        }
        FrameApplyForm(frame, u"CharCreate-AppearanceGroup");
        for (u32 msg : {CR_MSG_SEX_CHANGED, CR_MSG_PROFESSION_CHANGED, u32(FRAME_MSG_MOUSE_OVER_CHANGED)})
            FrameRegisterMsg(frame, msg);
        for (u32 id = 0; id < CR_APPEARANCE_PICKERS; ++id)
            if (const FrameId picker = FrameGetChild(frame, id))
                FrameInvalidateSize(picker);
        // One picker is active before the mouse has touched any.
        if (const FrameId first = FrameGetChild(frame, CR_APPEARANCE_CHILD_HAIR_STYLE))
            SetActive(first, true);
        return 0;
    }
    case FRAME_MSG_SIZE: {
        const float width = static_cast<const FrameMsgSize *>(msgData)->clientSize.x;
        PlaceColumn(FrameGetChild(frame, CR_APPEARANCE_CHILD_HAIR_STYLE), FrameGetChild(frame, CR_APPEARANCE_CHILD_HAIR_COLOR),
                    false, width);
        PlaceColumn(FrameGetChild(frame, CR_APPEARANCE_CHILD_FACE), FrameGetChild(frame, CR_APPEARANCE_CHILD_SKIN_COLOR),
                    true, width);
        break;
    }
    case FRAME_MSG_MOUSE_OVER_CHANGED:
        if (msgData)
            OnMouseOver(frame, static_cast<const FrameId *>(msgData)[0]);
        return 0;
    case CR_MSG_SEX_CHANGED:
    case CR_MSG_PROFESSION_CHANGED:
        // The pickers are measured and placed only in the size message, so a change that may alter
        // their sizes has to ask for a new pass.
        FrameInvalidateSize(frame);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
