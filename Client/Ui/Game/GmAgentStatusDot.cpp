// The condition dots of an agent status row.
#include "Client/Ui/Game/GmAgentStatusDot.h"

#include <algorithm>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameImageList.h"

namespace {

constexpr u32 kArtDots = 143004;
constexpr u32 kArtCombo = 164481;
constexpr u32 kDots = 4;
constexpr u32 kComboImages = 3;
constexpr float kIconSize = 16;
// The position ties everything together: bit i belongs to image i of the dot list and to child i +
// 1. Reordering the table changes which picture a status bit shows.
const u32 kDotBits[kDots] = {0x80, 0x2, 0x800, 0x8000};

// Both lists belong to the class, not to one strip. They are made at class init and must exist
// before OnCreate hands them to the children.
HFrameImageList s_dotImageList;
HFrameImageList s_comboImageList;

HFrameImageList MakeList(u32 artId, u32 count) {
    char16_t path[3];
    FileMakeArchivePath(artId, path);
    // Art of 32 x 32 holds up to four icons of 16 x 16; the dots use all four, the combo icons
    // three.
    const Coord2u image = {16, 16}, art = {32, 32};
    return FrameImageListCreate(0, 7, 18, &image, &art, path, count);
}

void ClassInit() {
    ASSERT(!s_dotImageList && "!s_dotImageList");
    s_dotImageList = MakeList(kArtDots, kDots);
    ASSERT(!s_comboImageList && "!s_comboImageList");
    s_comboImageList = MakeList(kArtCombo, kComboImages);
}

void ClassUninit() {
    HandleClose(s_dotImageList);
    // Cleared after closing, so the assertions in ClassInit hold if the class is initialised
    // again.
    s_dotImageList = nullptr;
    HandleClose(s_comboImageList);
    s_comboImageList = nullptr;
}

// State of one strip, owned through the frame's param slot: OnCreate allocates it and
// FRAME_MSG_DESTROY deletes it.
struct Strip {
    u32 agentId = 0;
};

Strip *Self(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && "hdr.param");
    Strip *strip = static_cast<Strip *>(*hdr->param);
    ASSERT(strip && "ptr");
    return strip;
}

// Showing or hiding an icon changes both the positions of the others and the measured width, so
// both are invalidated.
void Changed(FrameId id) {
    FrameInvalidateLayout(id);
    FrameInvalidateSize(id);
}

void ShowChild(FrameId id, u32 code, bool show) {
    if (const FrameId child = FrameGetChild(id, code))
        FrameShow(child, show);
}

void ShowDots(FrameId id, u32 status) {
    // Each dot is set either way, so a status of 0 hides them all. 0x802 shows children 2 and 3
    // and hides 1 and 4.
    for (u32 i = 0; i < kDots; ++i)
        ShowChild(id, i + 1, (status & kDotBits[i]) != 0);
}

// The combo state comes from the server: one outside the table hides the icon.
void ShowCombo(FrameId id, u32 agentId, u32 state) {
    if (state >= CHAR_COMBO_STATES) {
        LogMsg(LOG_TYPE_ERROR, "GmAgentStatusDot: combo state %u of agent %u out of range", state, agentId);
        state = 0;
    }
    const FrameId combo = FrameGetChild(id, GM_AGENT_STATUS_DOT_CHILD_COMBO);
    // State 0 means no icon and has no image, so the images are shifted by one: state 3 uses image
    // 2, the last of the three.
    if (state)
        CtlImageListSetImage(combo, s_comboImageList, state - 1);
    FrameShow(combo, state != 0);
}

void ShowAgent(FrameId id, Strip *strip, u32 agentId) {
    // Stored even if the agent is not valid yet, so later status and combo messages for this id
    // still reach the strip.
    strip->agentId = agentId;
    if (agentId && AvValidate(agentId) && AvGetKind(agentId) == AV_KIND_CHAR) {
        ShowDots(id, AvGetFlags(agentId));
        ShowCombo(id, agentId, AvGetSkillTargetState(agentId));
    } else {
        ShowDots(id, 0);
        ShowCombo(id, agentId, 0);
    }
    Changed(id);
}

void OnCreate(const FrameMsgHdr *hdr, void *msgData) {
    ASSERT(!*hdr->param && "!*hdr.param");
    Strip *strip = new Strip;
    *hdr->param = strip;
    const FrameId id = hdr->frameId;
    CtlImageListImage combo = {s_comboImageList, 0};
    FrameCreate(id, FRAME_STYLE_HIDDEN, GM_AGENT_STATUS_DOT_CHILD_COMBO, CtlImageListProc, &combo, nullptr);
    // All icons are created hidden and stay for the strip's life; later updates only show or hide
    // them.
    for (u32 i = 0; i < kDots; ++i) {
        CtlImageListImage dot = {s_dotImageList, i};
        FrameCreate(id, FRAME_STYLE_HIDDEN, i + 1, CtlImageListProc, &dot, nullptr);
    }
    FrameSetMouseFlags(id, 0, 0xFFFFFFFFu);
    FrameRegisterMsg(id, UI_MSG_AGENT_STATUS_CHANGED);
    FrameRegisterMsg(id, UI_MSG_AGENT_COMBO_STATE);
    // The status row passes no agent here and sends GM_AGENT_STATUS_DOT_MSG_SET_AGENT afterwards.
    // With id 0 the icons simply stay hidden.
    if (const u32 agentId = u32(uintptr_t(*static_cast<void **>(msgData))))
        ShowAgent(id, strip, agentId);
}

void Layout(FrameId id, const FrameMsgSize *size) {
    const float side = std::min(size->clientSize.y, kIconSize);
    float right = size->clientSize.x;
    // Places icons from the right edge leftwards, and hidden ones leave no gap. In a 64 x 22 strip
    // with two shown, the side is 16, the x positions are 48 and 32, and y is 3.
    for (u32 code = 0; code < GM_AGENT_STATUS_DOT_CHILDREN; ++code) {
        const FrameId child = FrameGetChild(id, code);
        if (!child || !FrameIsShown(child))
            continue;
        right -= side;
        const Coord2f pos = {right, (size->clientSize.y - side) / 2}, dims = {side, side};
        FrameSetRectAnchored(child, &pos, &dims, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
}

void Measure(FrameId id, FrameMsgMeasure *measure) {
    // Must use the same side rule as Layout, or the icons would not fit the measured width. Three
    // shown icons with 22 available give 48 x 16; none gives width 0.
    const float side = std::min(measure->available.y, kIconSize);
    u32 shown = 0;
    for (u32 code = 0; code < GM_AGENT_STATUS_DOT_CHILDREN; ++code)
        if (const FrameId child = FrameGetChild(id, code); child && FrameIsShown(child))
            ++shown;
    *measure->size = {side * float(shown), side};
}

}  // namespace

int GmAgentStatusDotProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ClassInit();
        break;
    case FRAME_MSG_CLASS_UNINIT:
        ClassUninit();
        break;
    case FRAME_MSG_CREATE:
        OnCreate(hdr, msgData);
        break;
    case FRAME_MSG_DESTROY:
        delete Self(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_SIZE:
        Layout(id, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE:
        Measure(id, static_cast<FrameMsgMeasure *>(msgData));
        // Returns at once so that FrameDefProc does not get the message after the size has been
        // filled in.
        return 0;
    case GM_AGENT_STATUS_DOT_MSG_SET_AGENT:
        ShowAgent(id, Self(hdr), u32(uintptr_t(msgData)));
        break;
    case UI_MSG_AGENT_STATUS_CHANGED: {
        const auto *change = static_cast<const AvUiStatusChanged *>(msgData);
        Strip *strip = Self(hdr);
        // The mask skips changes that touch none of the dots and would only cost a new layout.
        if (change && strip->agentId && change->agentId == strip->agentId &&
            (change->changed & GM_AGENT_STATUS_DOT_STATUS_BITS)) {
            ShowDots(id, change->status);
            Changed(id);
        }
        break;
    }
    case UI_MSG_AGENT_COMBO_STATE: {
        const auto *combo = static_cast<const AvUiAgentValue *>(msgData);
        Strip *strip = Self(hdr);
        if (!combo)
            break;
        // A combo message about another agent counts as state 0 and hides this strip's icon, so
        // after each message only a strip showing the named agent can have one.
        ShowCombo(id, combo->agentId, strip->agentId && combo->agentId == strip->agentId ? combo->value : 0);
        Changed(id);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
