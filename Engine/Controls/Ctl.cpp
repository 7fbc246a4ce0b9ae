// The default control and dialog procedures, the focus walk and the shared message senders.
#include "Engine/Controls/Ctl.h"

#include "Engine/Controls/CtlText.h"

namespace {

// Answers the frame messages that controls and dialogs share, and moves the keyboard focus among
// them. CtlDefProc handles Tab and left clicks for a single control, while CtlDefDlgProc brings
// the focus into its dialog. Tab and the dialog both go through CtlFocusWalk, which offers
// candidate frames to a visit function until one accepts. The walk reads the live frame tree and
// keeps no position between calls. Messages not fully answered here go on to FrameDefProc.
constexpr u32 kKeyTab = 22;

bool IsCandidate(FrameId frameId) {
    return FrameHasClass(frameId, CtlDefProc) && FrameIsEnabledInTree(frameId) && FrameIsVisible(frameId);
}

u32 FirstRelation(bool backwards) {
    return backwards ? FRAME_REL_LAST_SIBLING : FRAME_REL_FIRST_SIBLING;
}
u32 NextRelation(bool backwards) {
    return backwards ? FRAME_REL_PREV_SIBLING : FRAME_REL_NEXT_SIBLING;
}

// Children before their parent; 1 when the stop frame is reached.
int Search(FrameId node, FrameId stop, bool backwards, CtlFocusVisit visit, void *user) {
    ASSERT(node && "frameId");
    // Tested before the children and the visit, so the stop frame and its subtree are left out. A
    // stop of 0 matches no node, and the whole subtree is searched.
    if (node == stop)
        return 1;
    // Going backwards reverses the siblings only; children still come before their parent.
    for (FrameId child = FrameGetRelative(node, FirstRelation(backwards), 0); child;
         child = FrameGetRelative(node, NextRelation(backwards), child))
        if (int answer = Search(child, stop, backwards, visit, user))
            return answer;
    // A frame that is no candidate is only passed over itself: its children were searched above.
    return IsCandidate(node) ? visit(node, user) : 0;
}

// Leaves the node itself to the caller, which compares it with the start first and visits it
// afterwards.
int SearchChildren(FrameId node, FrameId stop, bool backwards, CtlFocusVisit visit, void *user) {
    for (FrameId child = FrameGetRelative(node, FirstRelation(backwards), 0); child;
         child = FrameGetRelative(node, NextRelation(backwards), child))
        if (int answer = Search(child, stop, backwards, visit, user))
            return answer;
    return 0;
}

// The search begins at the parent, so a dialog gets the one around it, not itself. With nested
// dialogs the nearest wins.
FrameId DialogOf(FrameId frameId) {
    for (FrameId f = FrameGetParent(frameId); f; f = FrameGetParent(f))
        if (FrameHasClass(f, CtlDefDlgProc))
            return f;
    return 0;
}

// A dialog without children gives start 0, which ends the walk at once. The skip flag is not set,
// so the first child's own subtree counts too.
void FocusFirstControl(FrameId dialog) {
    CtlFocusWalk(FrameGetRelative(dialog, FRAME_REL_FIRST_SIBLING, 0), 0, CtlFocusIfFocusable, nullptr);
}

// The value itself travels in the pointer argument; a receiver casts it back and must not read
// through it.
void Send(FrameId frameId, u32 msgId, uintptr_t value) {
    FrameSendMsg(frameId, msgId, reinterpret_cast<void *>(value), nullptr);
}

}  // namespace

// Example: a dialog holds A, a group G with g1 and g2, then C. Forwards from g1, with no visit
// answering, the walk tries g2, climbs out of G, tries C, wraps to A and meets g1 again inside G.
// That ends it with 1, the stop answer of Search; a start met directly as a sibling gives 0.
int CtlFocusWalk(FrameId startFrameId, u32 flags, CtlFocusVisit visit, void *user) {
    if (!startFrameId)
        return 0;
    const bool backwards = flags & CTL_FOCUS_WALK_BACKWARDS;
    if (!(flags & CTL_FOCUS_WALK_SKIP_START))
        if (int answer = Search(startFrameId, 0, backwards, visit, user))
            return answer;
    FrameId current = startFrameId;
    for (;;) {
        const FrameId parent = FrameGetParent(current);
        if (!parent)
            return 0;
        FrameId next = FrameGetRelative(parent, NextRelation(backwards), current);
        if (!next) {
            // Only a parent that is no dialog is climbed out of, which keeps Tab inside the
            // nearest dialog.
            if (!FrameHasClass(parent, CtlDefDlgProc)) {
                current = parent;
                continue;
            }
            // Inside a dialog the walk wraps round to its first control.
            next = FrameGetRelative(parent, FirstRelation(backwards), 0);
            ASSERT(next && "frameId");
        }
        if (next == startFrameId)
            return 0;
        if (int answer = SearchChildren(next, startFrameId, backwards, visit, user))
            return answer;
        // SearchChildren left out next itself, so it has its turn here, after its children.
        if (IsCandidate(next))
            if (int answer = visit(next, user))
                return answer;
        current = next;
    }
}

// The 0 lets a walk go on to the next candidate and the 1 ends it, so one walk focuses at most one
// frame.
int CtlFocusIfFocusable(FrameId frameId, void *) {
    if (!FrameTestStyles(frameId, FRAME_STYLE_FOCUSABLE))
        return 0;
    FrameSetFocus(frameId);
    return 1;
}

void CtlDlgEnableTree(FrameId frameId, bool enable) {
    for (FrameId child = FrameGetRelative(frameId, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(frameId, FRAME_REL_NEXT_SIBLING, child)) {
        if (FrameTestStyles(child, FRAME_STYLE_TOPLEVEL))
            continue;
        FrameEnable(child, enable);
        // Enabling can run code that destroys the child. There is then no frame to ask for the
        // next sibling, so the loop ends.
        if (!FrameIsValid(child))
            return;
        CtlDlgEnableTree(child, enable);
    }
}

int CtlDefProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_BACKGROUND: {
        // A control draws its own background: a request without flags adds none.
        const auto *paint = static_cast<const FrameMsgPaintBackground *>(msgData);
        if (!paint->flags)
            return 0;
        break;
    }
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = FrameBaseProc;
        return 0;
    case FRAME_MSG_CREATE:
        // The focus walk finds controls by this class, so a control must have it in its chain.
        ASSERT(FrameHasClass(hdr->frameId, CtlDefProc) && "FrameHasClass(frameId, CtlDefProc)");
        break;
    case FRAME_MSG_KEY_DOWN: {
        const auto *key = static_cast<const FrameMsgKey *>(msgData);
        if (key->key != kKeyTab || !DialogOf(hdr->frameId))
            break;
        // The modifiers are compared exactly: Tab with Shift and a further modifier, for instance,
        // moves no focus.
        if (key->modifiers == 0)
            CtlFocusWalk(hdr->frameId, CTL_FOCUS_WALK_SKIP_START, CtlFocusIfFocusable, nullptr);
        else if (key->modifiers == FRAME_MOD_SHIFT)
            CtlFocusWalk(hdr->frameId, CTL_FOCUS_WALK_SKIP_START | CTL_FOCUS_WALK_BACKWARDS,
                         CtlFocusIfFocusable, nullptr);
        break;
    }
    case FRAME_MSG_MOUSE_BUTTON: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        if (mouse->button == 0 && FrameTestStyles(hdr->frameId, FRAME_STYLE_FOCUSABLE))
            FrameSetFocus(hdr->frameId);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int CtlDefDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_ACTIVATE:
        if (!msgData)
            break;
        [[fallthrough]];
    case FRAME_MSG_MOUSE_BUTTON: {
        const FrameId focus = FrameGetFocus();
        // A focus already inside the dialog stays where it is, so a click does not throw the user
        // back to the first control.
        if (!focus || !FrameIsAncestor(dialog, focus))
            FocusFirstControl(dialog);
        break;
    }
    case FRAME_MSG_CREATE:
        ASSERT(FrameHasClass(dialog, CtlDefDlgProc) && "FrameHasClass(frameId, CtlDefDlgProc)");
        break;
    case FRAME_MSG_ENABLE:
        CtlDlgEnableTree(dialog, msgData != nullptr);
        break;
    case FRAME_MSG_FOCUS:
        if (!msgData)
            break;
        FocusFirstControl(dialog);
        // A dialog never keeps the keyboard focus for itself.
        if (FrameIsValid(dialog) && FrameHasFocus(dialog))
            FrameSetFocus(0);
        break;
    default:
        break;
    }
    // The focus and enable steps above can run code that destroys the dialog; a dead frame's
    // message goes no further.
    if (!FrameIsValid(dialog))
        return 0;
    return FrameDefProc(hdr, msgData, result);
}

// FRAME_MSG_EX is 70, so the number in a sender's name is the message id: FRAME_MSG_EX + 6 is 76.
void CtlSendMsg70(FrameId frameId) {
    Send(frameId, FRAME_MSG_EX, 0);
}
void CtlSendMsg72(FrameId frameId, uintptr_t value) {
    Send(frameId, FRAME_MSG_EX + 2, value);
}
void CtlSendMsg72Zero(FrameId frameId) {
    Send(frameId, FRAME_MSG_EX + 2, 0);
}
void CtlSendMsg73(FrameId frameId, uintptr_t value) {
    Send(frameId, FRAME_MSG_EX + 3, value);
}
void CtlSendMsg75(FrameId frameId, uintptr_t value) {
    Send(frameId, FRAME_MSG_EX + 5, value);
}
void CtlSendMsg76(FrameId frameId, uintptr_t value) {
    Send(frameId, FRAME_MSG_EX + 6, value);
}

namespace {

FrameId MakeGamepadHighlight(FrameId parentFrameId, u32 styles, HGrMaterial material, const Coord2f *size) {
    // A local record, with the size copied in: it lives only until FrameCreate returns.
    CtlImgImage image = {material, {1, 1}, {0, 0}, *size};
    return FrameCreate(parentFrameId, styles, 0, CtlImgProc, &image, nullptr);
}

}  // namespace

void CtlRegister() {
    FrameSetGamepadHighlightMaker(MakeGamepadHighlight);
}
