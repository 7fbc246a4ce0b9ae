// The frame tree: children in sibling and depth order, the tables of frames by child code and by
// layout name, and the popup and overlay tables with the activation rule.
#include <algorithm>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Engine/Frame/FramePriv.h"

namespace {

// Child codes of the framework's own frames under the root.
constexpr u32 kTipFrameCode = 0xFFFFFFFFu;
constexpr u32 kDragFrameCode = 0xFFFFFFFEu;

// Works out the member's offset by taking its address in a relation placed at null, then steps
// back from the link by that many bytes. The member named must be the one the link really sits in,
// and a list head must not be passed as if it were a child's link: the result would point into the
// wrong object.
FrameRelation *RelationOf(FrameLink *link, FrameLink FrameRelation::*member) {
    const auto offset = reinterpret_cast<uintptr_t>(&(static_cast<FrameRelation *>(nullptr)->*member));
    return reinterpret_cast<FrameRelation *>(reinterpret_cast<char *>(link) - offset);
}
Frame *FrameOf(FrameRelation *rel) {
    return FrameOfRelation(rel);
}
Frame *OwnerOf(FrameLink *link, FrameLink FrameRelation::*member) {
    return FrameOf(RelationOf(link, member));
}
Frame *DepthOwner(FrameLink *link) {
    return OwnerOf(link, &FrameRelation::depthLink);
}
// The same step back as RelationOf, for the table nodes codeNode and nameNode instead of list
// links.
Frame *NodeOwner(FrameTreeNode *node, FrameTreeNode FrameRelation::*member) {
    const auto offset = reinterpret_cast<uintptr_t>(&(static_cast<FrameRelation *>(nullptr)->*member));
    return FrameOf(reinterpret_cast<FrameRelation *>(reinterpret_cast<char *>(node) - offset));
}
Frame *PopupOwner(FrameLink *link) {
    return OwnerOf(link, &FrameRelation::popupLink);
}

// A marker is a relation member of no frame: it has no parent while it sits in a child list.
bool IsMarker(FrameLink *link, FrameLink FrameRelation::*member) {
    return !RelationOf(link, member)->parent;
}

// The code alone does not make a tip frame: it must also sit directly under the root, so the
// parent exists and has no parent itself. The same code deeper in the tree is an ordinary child.
bool IsTip(const Frame *frame) {
    const Frame *parent = frame->Parent();
    return parent && !parent->Parent() && frame->childCode == kTipFrameCode;
}
bool IsDrag(const Frame *frame) {
    const Frame *parent = frame->Parent();
    return parent && !parent->Parent() && frame->childCode == kDragFrameCode;
}

// The popup list runs from back to front and closes on its head, so the front popup is the one
// before the head. The IsLinked test keeps the head of an empty list from being taken for a frame.
Frame *FrontPopup() {
    return FrameCtx().popups.IsLinked() ? PopupOwner(FrameCtx().popups.prev) : nullptr;
}

// The flag travels in the pointer argument itself, as 1 or 0. A handler must read it as a number
// and not follow it.
void SendActivate(Frame *frame, bool active) {
    FrameDispatch(frame, FRAME_MSG_ACTIVATE, reinterpret_cast<void *>(uintptr_t(active)), nullptr);
}

// Keeps the parent's depth list in rising layer order, with frames of equal layer in the order
// they were inserted. With layers 0, 0, 5 in the list, a new 0 goes before the 5 and a new 5 goes
// to the end. The frame must have a parent.
void InsertByDepth(Frame *frame) {
    Frame *parent = frame->Parent();
    FrameLink *pos = &parent->relation.depthList;
    // The list is in layer order: when the last frame's layer is not above this one's, no frame's
    // is, and the frame goes to the end without a walk over its siblings.
    FrameLink *last = pos->prev;
    // Markers belong to no frame and have no layer to compare, so they are passed over to reach
    // the last real frame.
    while (last != pos && IsMarker(last, &FrameRelation::depthLink))
        last = last->prev;
    if (last == pos || DepthOwner(last)->relation.layer <= frame->relation.layer) {
        frame->relation.depthLink.InsertBefore(pos);
        return;
    }
    // The last frame is known to lie in a higher layer, so this search ends at the first such
    // frame, and the new one goes in before it, behind its equals.
    for (FrameLink *l = pos->next; l != pos; l = l->next)
        if (!IsMarker(l, &FrameRelation::depthLink) && DepthOwner(l)->relation.layer > frame->relation.layer) {
            pos = l;
            break;
        }
    frame->relation.depthLink.InsertBefore(pos);
}

// Brings popup n forward; the activation's first step (telling the old front) is the caller's.
void ActivateNode(Frame *n) {
    // The old neighbours are kept so that the end of the function can tell whether the popup
    // really moved; the cached list is invalidated only then.
    const FrameLink *before = n->relation.popupLink.prev, *after = n->relation.popupLink.next;
    // The end of the list is the very front, so an activated tip frame goes before the head.
    if (IsTip(n)) {
        n->relation.popupLink.InsertBefore(&FrameCtx().popups);
    } else if (!IsDrag(n)) {
        // An ordinary popup goes directly in front of the frontmost other ordinary popup. With A,
        // B, drag, tip from back to front, activating A skips the tip and the drag frame, stops at
        // B and gives B, A, drag, tip.
        for (FrameLink *l = FrameCtx().popups.prev; l != &FrameCtx().popups; l = l->prev) {
            Frame *other = PopupOwner(l);
            if (other == n || IsTip(other) || IsDrag(other))
                continue;
            n->relation.popupLink.InsertAfter(l);
            SendActivate(n, true);
            FrameCacheInvalidateList();
            return;
        }
    } else {
        // The drag frame goes directly behind the tip frames in front, otherwise to the front.
        FrameLink *pos = &FrameCtx().popups;
        // The popup's own link is stepped over as well, since it may already stand among the
        // frames being passed.
        while (pos->prev != &FrameCtx().popups && (pos->prev == &n->relation.popupLink || IsTip(PopupOwner(pos->prev))))
            pos = pos->prev;
        // When the drag frame is already in its place, the walk ends on its own link. With A,
        // drag, tip it passes the tip, then the drag link, and stops at A; a link cannot be
        // inserted before itself.
        if (pos != &n->relation.popupLink)
            n->relation.popupLink.InsertBefore(pos);
    }
    SendActivate(n, true);
    if (before != n->relation.popupLink.prev || after != n->relation.popupLink.next)
        FrameCacheInvalidateList();
}

// Tells the popup in front that it is no longer active, then brings the new one forward. With null
// only the first half happens, which leaves no popup told that it is active.
void Activate(Frame *n) {
    if (Frame *front = FrontPopup()) {
        const FrameId id = n ? n->id : 0;
        SendActivate(front, false);
        // The handler of the message just sent may have destroyed the new popup. The id was read
        // beforehand, so this test does not touch the frame.
        if (n && !FrameIdLive(id))
            return;
    }
    if (n)
        ActivateNode(n);
}

// Children by code are looked up by a walk while there are few, which spares every frame's
// creation a table insert; a parent with many children puts them all in the table.
constexpr unsigned kFrameHashedChildren = 16;

// Moves a parent from lookup by walk to lookup by table. It enters all children present at once,
// because FindChildByCode asks only the table as soon as the flag is set.
void HashChildren(Frame *parent) {
    FrameRelation &rel = parent->relation;
    std::vector<FrameRelation *> children;
    children.reserve(rel.childCount);
    for (FrameLink *l = rel.childList.next; l != &rel.childList; l = l->next)
        if (!IsMarker(l, &FrameRelation::siblingLink))
            children.push_back(RelationOf(l, &FrameRelation::siblingLink));
    // The table answers the first frame entered: they go in the order they came.
    std::sort(children.begin(), children.end(),
              [](const FrameRelation *a, const FrameRelation *b) { return a->codeOrder < b->codeOrder; });
    for (FrameRelation *child : children)
        FrameCtx().codeTable.Add(&child->codeNode, child->codeNode.GetHash());
    // From here on FrameTreeLink enters each new child itself. FrameTreeRemoveFinal lowers the
    // count but leaves this flag set, so a parent that shrinks again keeps using the table.
    rel.childrenHashed = true;
}

// Finds a child by code through the table or by a walk. Both ways must agree when several children
// share a code: the one linked first wins.
Frame *FindChildByCode(const Frame *parent, u32 code) {
    const FrameRelation &rel = parent->relation;
    if (rel.childrenHashed) {
        FrameTreeKey key;
        key.parent = parent;
        key.value = code;
        FrameTreeNode *node = FrameCtx().codeTable.Find(key);
        return node ? NodeOwner(node, &FrameRelation::codeNode) : nullptr;
    }
    FrameLink *list = const_cast<FrameLink *>(&rel.childList);
    Frame *found = nullptr;
    for (FrameLink *l = list->next; l != list; l = l->next) {
        if (IsMarker(l, &FrameRelation::siblingLink))
            continue;
        Frame *child = OwnerOf(l, &FrameRelation::siblingLink);
        // Sibling order can be changed by FrameSetSiblingOrder, so the first match in the list
        // need not be the oldest. The lowest codeOrder decides, as it does in the sorted table.
        if (child->childCode == code && (!found || child->relation.codeOrder < found->relation.codeOrder))
            found = child;
    }
    return found;
}

// Returns the nearest real frame after or before the link, skipping markers, or null on reaching
// the head. The starting link itself is not considered, so passing the head as the start gives the
// first or last frame of the list.
Frame *Walk(FrameLink *link, const FrameLink *head, bool forward, bool depth) {
    FrameLink FrameRelation::*member = depth ? &FrameRelation::depthLink : &FrameRelation::siblingLink;
    for (FrameLink *next = forward ? link->next : link->prev; next != head; next = forward ? next->next : next->prev)
        if (!IsMarker(next, member))
            return OwnerOf(next, member);
    return nullptr;
}

}  // namespace

void FrameTreeLink(Frame *frame, Frame *parent, const char16_t *layoutName) {
    FrameContext &ctx = *frame->ctx;
    // A frame without a parent is the root, and it may be linked only while it is the sole live
    // frame.
    ASSERT((parent || ctx.liveFrames == 1) && "m_keyCode.m_parent || !s_codeTable.Head()");
    FrameRelation &rel = frame->relation;
    rel.parent = parent;
    rel.codeNode.parent = parent;
    rel.codeNode.value = frame->childCode;
    // The counter is shared by the whole context and only rises here, so a smaller codeOrder means
    // an older frame.
    rel.codeOrder = ++ctx.codeOrder;
    if (parent) {
        rel.siblingLink.InsertBefore(&parent->relation.childList);
        InsertByDepth(frame);
        FrameRelation &parentRel = parent->relation;
        ++parentRel.childCount;
        frame->rect.parentEpoch = parent->rect.childEpoch;
        FrameRectChildrenChanged(parent);
        // The count already includes this frame. The 17th child is the first to exceed 16, and
        // HashChildren then enters all 17, so the new child must not be added separately as well.
        if (parentRel.childrenHashed)
            ctx.codeTable.Add(&rel.codeNode, rel.codeNode.GetHash());
        else if (parentRel.childCount > kFrameHashedChildren)
            HashChildren(parent);
    }
    rel.nameNode.parent = parent;
    if (layoutName && *layoutName) {
        rel.nameNode.value = StrHashI(layoutName);
        // The first frame with a given parent and name hash keeps the entry. A later one stays out
        // of the table, which is why removal has to test whether the node is linked.
        if (!ctx.nameTable.Find(rel.nameNode))
            ctx.nameTable.Add(&rel.nameNode, rel.nameNode.GetHash());
    }
}

void FrameTreeJoinOrder(Frame *frame) {
    const u32 styles = frame->styles;
    ASSERT(!((styles & FRAME_STYLE_TOPLEVEL) && (styles & FRAME_STYLE_UNCLIPPED)) &&
           "A frame cannot be both a popup and an overlay.");
    if (styles & FRAME_STYLE_TOPLEVEL) {
        // The popup in front learns it is no longer active before the new one joins the order.
        const FrameId id = frame->id;
        if (Frame *front = FrontPopup())
            SendActivate(front, false);
        // The old front's handler may have destroyed this frame, so the id is checked before the
        // frame is touched again.
        if (!FrameIdLive(id))
            return;
        // The frame is linked at the end first, because ActivateNode works on a popup that is
        // already in the list and moves it from there.
        frame->relation.popupLink.InsertBefore(&FrameCtx().popups);
        ActivateNode(frame);
    } else if (styles & FRAME_STYLE_UNCLIPPED) {
        frame->relation.overlayLink.InsertBefore(&FrameCtx().overlays);
    }
}

void FrameTreeLeaveOrder(Frame *frame) {
    FrameRelation &rel = frame->relation;
    if (frame->styles & FRAME_STYLE_TOPLEVEL) {
        ASSERT(rel.popupLink.IsLinked() && "thisNode");
        // Only the front popup hands activation on. With A, B from back to front and B leaving, B
        // is told first, then A moves in front of B and is told it is active, and then B is
        // unlinked.
        if (FrontPopup() == frame) {
            SendActivate(frame, false);
            if (rel.popupLink.prev != &FrameCtx().popups)
                ActivateNode(PopupOwner(rel.popupLink.prev));
        }
        rel.popupLink.Unlink();
    }
    if (frame->styles & FRAME_STYLE_UNCLIPPED) {
        ASSERT(rel.overlayLink.IsLinked() && "thisNode");
        rel.overlayLink.Unlink();
    }
}

// Takes a dying frame out of the lists and tables. FrameTreeLeaveOrder must have run before for a
// popup or overlay, as the asserts demand.
void FrameTreeRemoveFinal(Frame *frame) {
    FrameRelation &rel = frame->relation;
    ASSERT((!rel.parent || rel.siblingLink.IsLinked()) &&
           "!m_keyCode.m_parent || m_keyCode.m_parent->m_childList.IsLinked(this)");
    ASSERT((!rel.parent || rel.depthLink.IsLinked()) &&
           "!m_keyCode.m_parent || m_keyCode.m_parent->m_depthList.IsLinked(this)");
    ASSERT(!rel.overlayLink.IsLinked() && "!s_overlayTable.Find(this)");
    ASSERT(!rel.popupLink.IsLinked() && "!s_popupTable.Find(this)");
    FrameContext &ctx = *frame->ctx;
    // A child of a parent with few children was not entered in the code table, so the node is
    // removed only if it is there.
    if (ctx.codeTable.IsLinked(&rel.codeNode))
        ctx.codeTable.Remove(&rel.codeNode);
    if (ctx.nameTable.IsLinked(&rel.nameNode))
        ctx.nameTable.Remove(&rel.nameNode);
    if (rel.parent) {
        --rel.parent->relation.childCount;
        FrameRectChildrenChanged(rel.parent);
    }
    rel.siblingLink.Unlink();
    rel.depthLink.Unlink();
    // Only markers of walks still under way can be left: they are let go, not freed.
    if (rel.childList.IsLinked() || rel.depthList.IsLinked()) [[unlikely]]
        for (FrameLink *list : {&rel.childList, &rel.depthList})
            while (list->IsLinked()) {
                ASSERT(IsMarker(list->next, list == &rel.childList ? &FrameRelation::siblingLink : &FrameRelation::depthLink));
                // Unlinking moves the head's next on, which ends the loop. A marker left linked
                // would point into the relation that is going away.
                list->next->Unlink();
            }
}

Frame *FrameTreeLastChild(const Frame *frame) {
    FrameLink *list = const_cast<FrameLink *>(&frame->relation.childList);
    return Walk(list, list, false, false);
}

// Parks a marker behind a child, so that a walk can go on from the marker even if that child is
// removed or reordered meanwhile.
void FrameTreeMarkerMoveAfter(FrameRelation *marker, Frame *child) {
    ASSERT(!marker->parent && child->Parent());
    marker->siblingLink.InsertAfter(&child->relation.siblingLink);
}

// Puts the marker before the first child, so FrameTreeMarkerNext then returns the first child.
void FrameTreeMarkerMoveToHead(FrameRelation *marker, Frame *parent) {
    ASSERT(!marker->parent);
    marker->siblingLink.InsertAfter(&parent->relation.childList);
}

// Does not move the marker. The caller has to move it behind the returned child, or the next call
// gives the same child again.
Frame *FrameTreeMarkerNext(const Frame *parent, FrameRelation *marker) {
    return Walk(&marker->siblingLink, &parent->relation.childList, true, false);
}

unsigned FrameTreeDrawListChanges() {
    return FrameCtx().drawListChanges;
}

// Appends from back to front, after whatever the array already holds.
void FrameTreeAppendPopups(std::vector<Frame *> *array) {
    ASSERT(array);
    for (FrameLink *l = FrameCtx().popups.next; l != &FrameCtx().popups; l = l->next)
        array->push_back(PopupOwner(l));
}

void FrameTreeAppendOverlays(std::vector<Frame *> *array) {
    ASSERT(array);
    for (FrameLink *l = FrameCtx().overlays.next; l != &FrameCtx().overlays; l = l->next)
        array->push_back(OwnerOf(l, &FrameRelation::overlayLink));
}

Frame *FrameTreeFindByLayoutName(const Frame *parent, const char16_t *layoutName) {
    return FrameTreeFindByNameHash(parent, StrHashI(layoutName));
}

// Only the parent and the hash are compared. Two different names with the same hash under one
// parent are one name to this lookup.
Frame *FrameTreeFindByNameHash(const Frame *parent, u32 nameHash) {
    FrameTreeKey key;
    key.parent = parent;
    key.value = nameHash;
    FrameTreeNode *node = FrameCtx().nameTable.Find(key);
    return node ? NodeOwner(node, &FrameRelation::nameNode) : nullptr;
}

// Relations 0 and 7 give the first and last child in depth order, 1 and 3 those in sibling order.
// 2 and 4 step forward and back from the given child in depth order, 5 and 6 in sibling order.
// That child must belong to this frame, or the walk would not meet the list head that ends it.
Frame *FrameTreeGetRelative(const Frame *frame, u32 relation, const Frame *from, bool *layerDiffers) {
    FrameLink *children = const_cast<FrameLink *>(&frame->relation.childList);
    FrameLink *depth = const_cast<FrameLink *>(&frame->relation.depthList);
    const bool needsNode = relation == 2 || relation == 4 || relation == 5 || relation == 6;
    ASSERT((!needsNode || from) && "node");
    FrameRelation *ref = from ? const_cast<FrameRelation *>(&from->relation) : nullptr;
    Frame *found = nullptr;
    switch (relation) {
    case 0: found = Walk(depth, depth, true, true); break;
    case 1: found = Walk(children, children, true, false); break;
    case 2: found = Walk(&ref->depthLink, depth, true, true); break;
    case 3: found = Walk(children, children, false, false); break;
    case 4: found = Walk(&ref->depthLink, depth, false, true); break;
    case 5: found = Walk(&ref->siblingLink, children, true, false); break;
    case 6: found = Walk(&ref->siblingLink, children, false, false); break;
    case 7: found = Walk(depth, depth, false, true); break;
    default: ASSERT(!"No valid case for switch variable 'relation'");
    }
    // True only when a frame was found, a starting frame was given and their layers differ;
    // otherwise the flag is set to false.
    if (layerDiffers)
        *layerDiffers = found && from && found->relation.layer != from->relation.layer;
    return found;
}

// ---- api ----------------------------------------------------------------------------------------------

FrameId FrameGetChild(FrameId frameId, u32 childId) {
    // Id 0 stands for the root here, so top-level children can be asked for without knowing the
    // root's id.
    const Frame *parent = frameId ? FrameIdGetObject(frameId) : FrameIdGetObject(FrameGetRoot());
    const Frame *child = FindChildByCode(parent, childId);
    return child ? child->id : 0;
}

u32 FrameGetChildId(FrameId frameId) {
    ASSERT(frameId);
    return FrameIdGetObject(frameId)->childCode;
}

FrameId FrameGetParent(FrameId frameId) {
    ASSERT(frameId);
    const Frame *parent = FrameIdGetObject(frameId)->Parent();
    return parent ? parent->id : 0;
}

FrameId FrameGetRelative(FrameId frameId, u32 relation, FrameId fromFrameId) {
    ASSERT(frameId);
    const Frame *frame = FrameIdGetObject(frameId);
    const Frame *from = fromFrameId ? FrameIdGetObject(fromFrameId) : nullptr;
    const Frame *found = FrameTreeGetRelative(frame, relation, from, nullptr);
    return found ? found->id : 0;
}

bool FrameIsAncestor(FrameId frameId, FrameId otherFrameId) {
    ASSERT(frameId);
    if (!otherFrameId)
        return false;
    const Frame *frame = FrameIdGetObject(frameId);
    // The walk starts at the other frame itself, so a frame counts as its own ancestor.
    for (const Frame *f = FrameIdGetObject(otherFrameId); f; f = f->Parent())
        if (f == frame)
            return true;
    return false;
}

void FrameSetLayer(FrameId frameId, int layer) {
    ASSERT(frameId);
    Frame *frame = FrameIdGetObject(frameId);
    // Setting the same layer again returns early, which keeps the frame's place among its equals.
    if (frame->relation.layer == layer)
        return;
    frame->relation.layer = layer;
    if (frame->Parent()) {
        // The frame leaves the list before the search, which would otherwise compare it with
        // itself at its old place. It comes back in front of the frames already in its new layer.
        frame->relation.depthLink.Unlink();
        InsertByDepth(frame);
        FrameRectChildrenChanged(frame->Parent());
    }
    FrameCacheInvalidateList();
}

void FrameSetSiblingOrder(FrameId frameId, u32 where, FrameId siblingFrameId) {
    ASSERT(frameId);
    Frame *frame = FrameIdGetObject(frameId);
    Frame *parent = frame->Parent();
    ASSERT(parent && "parent");
    Frame *sibling = siblingFrameId ? FrameIdGetObject(siblingFrameId) : nullptr;
    ASSERT((!sibling || sibling->Parent() == parent) && "!sibling || sibling->relation.GetParent() == parent");
    // Without a sibling the position is the list head: where 0 then puts the frame first and where
    // 1 puts it last. With a sibling they mean directly after and directly before it. The depth
    // list is not touched.
    FrameLink *pos = sibling ? &sibling->relation.siblingLink : &parent->relation.childList;
    if (where == 0)
        frame->relation.siblingLink.InsertAfter(pos);
    else if (where == 1)
        frame->relation.siblingLink.InsertBefore(pos);
    FrameRectChildrenChanged(parent);
}

void FrameActivate(FrameId frameId) {
    ASSERT(frameId);
    Frame *frame = FrameIdGetObject(frameId);
    // Climbs to the nearest popup that holds the frame, or to the root if there is none.
    while (!(frame->styles & FRAME_STYLE_TOPLEVEL) && frame->Parent())
        frame = frame->Parent();
    // A frame outside the popup list is passed as null, so the current front popup is deactivated
    // and nothing takes its place.
    Activate(frame->relation.popupLink.IsLinked() ? frame : nullptr);
}
