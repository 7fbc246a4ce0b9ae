// Row and column layout: the node list in pre-order (a group, its members, a null closing it),
// measured afresh at every pass and placed with the margins calls.
#include "Engine/Controls/CtlLayout.h"

#include <algorithm>
#include <new>

#include "Base/Rtl/SpareAlloc.h"

namespace Ui {

namespace {

// One pool for the nodes of every layout; never destroyed, so layouts that outlive static
// destruction still return their nodes safely.
CSpareAlloc &NodePool() {
    static CSpareAlloc *pool = new CSpareAlloc;
    return *pool;
}

class PoolNode final : public CLayout::SizeNode {};

// The node lives in pool memory, so it must go back through FreeNode and not through delete.
CLayout::SizeNode *NewNode() {
    return new (NodePool().Alloc(sizeof(PoolNode), "Ui::CLayout::SizeNode")) PoolNode;
}

void FreeNode(CLayout::SizeNode *node) {
    static_cast<PoolNode *>(node)->~PoolNode();
    NodePool().Free(node);
}

// One axis of a control's margins request: exact for a fixed dim (unless it fills), at least a
// minimum, else at most the maximum less the margins; nothing for a 0 dim. exactBit is the axis's
// INPUT_WIDTH or INPUT_HEIGHT; its at-most and at-least bits follow it.
u32 MarginsInput(float dim, u8 dimsFlags, bool fill, float marginSum, u32 exactBit, float *value) {
    // The value is left untouched here, so the caller must start it at something harmless;
    // ArrangeNode zeroes its params for this.
    if (dim == 0)
        return 0;
    if ((dimsFlags & CLayout::DIMS_FIXED) && !fill) {
        *value = dim;
        return exactBit;
    }
    // A fixed dim on a filling axis also gets past the test above and turns into an upper limit:
    // 200 with margins of 10 in all asks for at most 190.
    if (dimsFlags & CLayout::DIMS_MIN) {
        *value = dim;
        return exactBit << 2;
    }
    *value = std::max(dim - marginSum, 0.0f);
    return exactBit << 1;
}

// The two axes of the margins: their flags, margin amounts (left, bottom, right, top) and edges.
struct Axis {
    // Low means left or bottom and high means right or top, since y0 is the bottom edge. The
    // margin fields are indices into a node's m_margins.
    u32 consume, low, high, fill;
    int lowMargin, highMargin;
    float Rect2f::*lo;
    float Rect2f::*hi;
};
constexpr Axis kAxes[2] = {
    {CLayout::CONSUME_H, CLayout::LEFT, CLayout::RIGHT, CLayout::FILL_H, 0, 2, &Rect2f::x0, &Rect2f::x1},
    {CLayout::CONSUME_V, CLayout::BOTTOM, CLayout::TOP, CLayout::FILL_V, 1, 3, &Rect2f::y0, &Rect2f::y1},
};

float Width(const Rect2f &r) {
    return r.x1 - r.x0;
}
float Height(const Rect2f &r) {
    return r.y1 - r.y0;
}

// Whether a flags word holds any of the bits.
constexpr bool IS_TRUE(u32 bits) {
    return bits != 0;
}

}  // namespace

// Each axis needs a place, and an edge excludes both the opposite edge and filling. CENTER is one
// bit shared by the two axes, so it may stand beside any of the others: LEFT with CENTER is left
// and centred vertically.
void CLayout::ValidateMarginFlags(u32 marginFlags) {
    ASSERT(marginFlags & HORIZONTAL_MASK);
    ASSERT(marginFlags & VERTICAL_MASK);
    ASSERT(!(((marginFlags) & (LEFT)) && ((marginFlags) & (RIGHT))));
    ASSERT(!(((marginFlags) & (BOTTOM)) && ((marginFlags) & (TOP))));
    ASSERT(!(((marginFlags) & (FILL_H)) && ((marginFlags) & (LEFT | RIGHT))));
    ASSERT(!(((marginFlags) & (FILL_V)) && ((marginFlags) & (BOTTOM | TOP))));
}

// ---- nodes ------------------------------------------------------------------------------------------

CLayout::SizeNode *CLayout::SizeNode::SetDims(const Coord2f *dims, u32 dimsType) {
    u8 flag = 0;
    m_dims = *dims;
    switch (dimsType) {
    case DIMS_TYPE_MAX:
        // For a maximum, 0 means no limit. For a minimum or fixed size the 0 stays and marks the
        // axis as not set.
        if (m_dims.x == 0)
            m_dims.x = UNBOUNDED;
        if (m_dims.y == 0)
            m_dims.y = UNBOUNDED;
        flag = DIMS_MAX;
        break;
    case DIMS_TYPE_MIN:
        flag = DIMS_MIN;
        break;
    case DIMS_TYPE_FIXED:
        flag = DIMS_FIXED;
        break;
    default:
        FATAL("No valid case for switch variable 'dimsType'");
    }
    // The three kinds exclude each other, so the last call wins; the keep-space bit survives.
    m_dimsFlags = u8((m_dimsFlags & ~(DIMS_MAX | DIMS_MIN | DIMS_FIXED)) | flag);
    return this;
}

CLayout::SizeNode *CLayout::SizeNode::SetMargins(const Rect2f *rect) {
    m_margins[0] = rect->x0;
    m_margins[1] = rect->y0;
    m_margins[2] = rect->x1;
    m_margins[3] = rect->y1;
    return this;
}

CLayout::SizeNode *CLayout::SizeNode::SetKeepSpace(BOOL keep) {
    m_dimsFlags = u8(keep ? (m_dimsFlags | DIMS_KEEP_SPACE) : (m_dimsFlags & ~DIMS_KEEP_SPACE));
    return this;
}

bool CLayout::SizeNode::IsVisible(FrameId frameId) const {
    ASSERT(frameId && "frameId");
    // Groups and spaces count as visible even when all controls in a group are hidden, so the
    // margins of such a group still take room.
    if (m_nodeType != CODE_CONTROL)
        return true;
    const FrameId child = FrameGetChild(frameId, m_value.code);
    // A child that does not exist is invisible whatever its flags, which keeps the passes from
    // measuring or placing a zero frame.
    return child && (FrameIsShown(child) || (m_dimsFlags & DIMS_KEEP_SPACE));
}

// ---- building ------------------------------------------------------------------------------------------

CLayout::CLayout() {
    m_nodes.SetGrowStep(64);
}

CLayout::~CLayout() {
    Clear();
    m_nodes.Free();
}

// Strips the place bits of an axis the space does not consume on. A space placed left and top
// carries both consume bits; inside a row the parent's mask leaves CONSUME_H, the top bit goes,
// and the space takes width alone.
u32 *CLayout::EffectiveSpaceFlags(u32 *out, u32 flags) const {
    if (!(flags & CONSUME_H))
        flags &= ~HORIZONTAL_MASK;
    if (!(flags & CONSUME_V))
        flags &= ~VERTICAL_MASK;
    *out = flags;
    return out;
}

// Places count 0 to 3: left, centre, right, fill across and top, centre, bottom, fill down. A
// centred axis gets no consume bit, as it sits at no edge from which room could be taken: places 0
// and 1 with consume give LEFT, CENTER and CONSUME_H.
u32 CLayout::MakeMarginFlags(u32 hPlace, u32 vPlace, BOOL consume) {
    static const u32 kH[4] = {LEFT, CENTER, RIGHT, FILL_H};
    static const u32 kV[4] = {TOP, CENTER, BOTTOM, FILL_V};
    if (hPlace > 3)
        FATAL("No valid case for switch variable 'hPlace'");
    if (vPlace > 3)
        FATAL("No valid case for switch variable 'vPlace'");
    u32 flags = kH[hPlace] | kV[vPlace];
    if (consume) {
        if (hPlace != 1)
            flags |= CONSUME_H;
        if (vPlace != 1)
            flags |= CONSUME_V;
    }
    return flags;
}

CLayout::SizeNode *CLayout::Append(u32 nodeType, u32 marginFlags) {
    // A group that opens the list may have no flags at all, since it has no parent to be placed
    // in.
    if (nodeType != CODE_SPACE && !(nodeType != CODE_CONTROL && m_nodes.Count() == 0 && marginFlags == 0))
        ValidateMarginFlags(marginFlags);
    SizeNode *node = NewNode();
    node->m_nodeType = nodeType;
    node->m_marginFlags = marginFlags;
    m_nodes.Add(node);
    if (nodeType != CODE_SPACE) {
        // Zero as a maximum becomes UNBOUNDED, so a new control or group has no size limit until
        // its dims are set.
        const Coord2f none = {0, 0};
        node->SetDims(&none, DIMS_TYPE_MAX);
    }
    return node;
}

// Nodes added from here to the matching End become members of this group. Groups nest, and each
// needs its own End.
CLayout::SizeNode *CLayout::BeginColumn(u32 hPlace, u32 vPlace, BOOL consume) {
    return Append(CODE_COLUMN, MakeMarginFlags(hPlace, vPlace, consume));
}

CLayout::SizeNode *CLayout::BeginRow(u32 hPlace, u32 vPlace, BOOL consume) {
    return Append(CODE_ROW, MakeMarginFlags(hPlace, vPlace, consume));
}

CLayout::SizeNode *CLayout::AddControl(u32 childCode, u32 hPlace, u32 vPlace, BOOL consume) {
    // A control cannot be the root: the passes expect a group there and a null at the end of the
    // list.
    ASSERT(m_nodes.Count() != 0 && "m_nodes.Count() != 0");
    SizeNode *node = Append(CODE_CONTROL, MakeMarginFlags(hPlace, vPlace, consume));
    node->m_value.code = childCode;
    return node;
}

// The space keeps the consume bits of both axes where it has an edge; the kind of group around it
// decides later which one counts.
unsigned CLayout::AddSpace(float size, u32 hPlace, u32 vPlace) {
    u32 marginFlags = MakeMarginFlags(hPlace, vPlace, TRUE);
    if (marginFlags & (LEFT | RIGHT))
        marginFlags |= CONSUME_H;
    if (marginFlags & (BOTTOM | TOP))
        marginFlags |= CONSUME_V;
    ASSERT(marginFlags && "marginFlags");
    ASSERT(!IS_TRUE(marginFlags & (FILL_H | FILL_V)));
    SizeNode *node = Append(CODE_SPACE, marginFlags);
    node->m_value.size = size;
    // The position in the flat list, in which the closing nulls of groups count too.
    return m_nodes.Count() - 1;
}

void CLayout::End() {
    ASSERT(m_nodes.Count() && "m_nodes.Count()");
    m_nodes.Add(nullptr);
}

// Drops every node, so node pointers and indices handed out before are no longer valid.
void CLayout::Clear() {
    for (SizeNode *node : m_nodes)
        if (node)
            FreeNode(node);
    m_nodes.SetCount(0);
}

// ---- passes -------------------------------------------------------------------------------------------

void CLayout::CheckClosed(unsigned index) const {
    // A pass ends on the null that closes the root. Any entry after it means a second root or an
    // End too many.
    ASSERT(index == m_nodes.Count() - 1 && "index == m_nodes.Count() - 1");
    ASSERT(m_nodes.Top() == nullptr && "*m_nodes.Top() == NULL");
}

void CLayout::Arrange(const Rect2f *rect) {
    if (!m_nodes.Count())
        return;
    ASSERT(m_frameId && "m_frameId");
    unsigned index = 0;
    Rect2f margins = *rect;
    // The root is treated like a member of a column. The copy takes the changes, so the caller's
    // rectangle stays as it is.
    ArrangeNode(&index, &margins, CONSUME_V);
    CheckClosed(index);
}

Coord2f *CLayout::Measure(Coord2f *out, const Coord2f *maxDims) {
    *out = {0, 0};
    if (!m_nodes.Count())
        return out;
    ASSERT(m_frameId && "m_frameId");
    Coord2f dims = *maxDims;
    // An available size of 0 means that axis has no limit, as for a node's maximum.
    if (dims.x == 0)
        dims.x = UNBOUNDED;
    if (dims.y == 0)
        dims.y = UNBOUNDED;
    unsigned index = 0;
    MeasureNode(out, &index, &dims, CONSUME_V);
    CheckClosed(index);
    return out;
}

// On entry margins is the room left in the parent, on return the room left for the next sibling.
// For a group, index moves on to its closing null, so the caller's own increment steps past the
// whole group.
void CLayout::ArrangeNode(unsigned *index, Rect2f *margins, u32 consumeMask) {
    ASSERT(index && "index");
    ASSERT(margins && "margins");
    ASSERT(MathRectIsValid(*margins) && "MathRectIsValid(rect)");
    const SizeNode *node = m_nodes[*index];
    Rect2f local = *margins;
    const float *m = node->m_margins;
    const float hSum = m[0] + m[2], vSum = m[1] + m[3];

    Coord2f avail = {Width(local), Height(local)};
    // This caps what a group's members are measured against. A control's own maximum goes through
    // MarginsInput instead.
    if (node->m_dimsFlags & DIMS_MAX) {
        avail.x = std::min(avail.x, node->m_dims.x);
        avail.y = std::min(avail.y, node->m_dims.y);
    }

    // A node consumes only along its parent's axis; a node centred both ways never does.
    u32 flags = node->m_marginFlags;
    if ((flags & ~(CONSUME_H | CONSUME_V)) == CENTER)
        flags = CENTER;
    else
        flags &= ~((CONSUME_H | CONSUME_V) & ~consumeMask);

    // The outer margins: at the edge the node sits on, or at both when it is centred or fills.
    const bool visible = node->IsVisible(m_frameId);
    if (visible) {
        for (const Axis &a : kAxes) {
            if (flags & a.low) {
                FrameMarginsReserve(m[a.lowMargin], a.low, &local);
            } else if (flags & a.high) {
                FrameMarginsReserve(m[a.highMargin], a.high, &local);
            } else if (flags & (CENTER | a.fill)) {
                FrameMarginsReserve(m[a.lowMargin], a.low, &local);
                FrameMarginsReserve(m[a.highMargin], a.high, &local);
            }
        }
    }

    u32 innerFlags = flags;
    switch (node->m_nodeType) {
    case CODE_ROW:
    case CODE_COLUMN: {
        const bool row = node->m_nodeType == CODE_ROW;
        const u32 childMask = row ? CONSUME_H : CONSUME_V;
        Coord2f measured;
        // Measuring advances its index to the end of the group, so it gets a copy; the members
        // still have to be arranged from the start. Nested groups are measured again at each
        // level.
        unsigned self = *index;
        MeasureNode(&measured, &self, &avail, childMask);
        // The measured size includes the margins, which are already off the local rectangle: 120
        // with margins of 10 and 10 leaves 100 for the members.
        const Coord2f content = {std::max(measured.x - hSum, 0.0f), std::max(measured.y - vSum, 0.0f)};
        Rect2f fixedRect = local;
        // The members' room shrinks to the content on every axis that does not fill. With y from 0
        // to 100 and a content height of 30, bottom gives 0 to 30, top 70 to 100 and centre 35 to
        // 65.
        if (flags & BOTTOM) {
            fixedRect.y1 = fixedRect.y0 + content.y;
        } else if (flags & TOP) {
            fixedRect.y0 = fixedRect.y1 - content.y;
        } else if ((flags & VERTICAL_MASK) == CENTER) {
            const float mid = (local.y0 + local.y1) / 2;
            fixedRect.y0 = mid - content.y / 2;
            fixedRect.y1 = mid + content.y / 2;
        }
        if (flags & LEFT) {
            fixedRect.x1 = fixedRect.x0 + content.x;
        } else if (flags & RIGHT) {
            fixedRect.x0 = fixedRect.x1 - content.x;
        } else if ((flags & CENTER) && !(flags & FILL_H)) {
            // CENTER may stand for the vertical place alone, which is why a group that also fills
            // across does not get here and keeps its full width.
            const float mid = (local.x0 + local.x1) / 2;
            fixedRect.x0 = mid - content.x / 2;
            fixedRect.x1 = mid + content.x / 2;
        }
        ASSERT(MathRectIsValid(fixedRect) && "MathRectIsValid(fixedRect)");
        const SizeNode *thisNode = node;
        unsigned i = *index + 1;
        for (;; ++i) {
            ASSERT(i < m_nodes.Count() && "node == NULL");
            const SizeNode *member = m_nodes[i];
            if (!member)
                break;
            ASSERT((thisNode->m_nodeType != CODE_ROW || IS_TRUE(member->m_marginFlags & HORIZONTAL_MASK)) &&
                   "thisNode->m_nodeType != CODE_ROW || IS_TRUE(node->m_marginFlags & HORIZONTAL_MASK)");
            ASSERT((thisNode->m_nodeType != CODE_COLUMN || IS_TRUE(member->m_marginFlags & VERTICAL_MASK)) &&
                   "thisNode->m_nodeType != CODE_COLUMN || IS_TRUE(node->m_marginFlags & VERTICAL_MASK)");
            // Each member cuts its share from fixedRect, so list order is distance from the edge:
            // left members line up from left to right, right members from right to left.
            ArrangeNode(&i, &fixedRect, childMask);
        }
        *index = i;
        // The parent's mask leaves at most one consume bit, so the group takes its content from
        // the parent's room along a single axis.
        if (flags & CONSUME_V) {
            if (flags & (BOTTOM | TOP))
                FrameMarginsReserve(content.y, flags & (BOTTOM | TOP), &local);
        } else if (flags & CONSUME_H) {
            if (flags & (LEFT | RIGHT))
                FrameMarginsReserve(content.x, flags & (LEFT | RIGHT), &local);
        }
        break;
    }
    case CODE_CONTROL: {
        // Returning before margins is written leaves the parent's room as it was, and the next
        // sibling moves up into the gap.
        if (!visible)
            return;
        FrameMarginsParams params = {};
        const u8 dimsFlags = node->m_dimsFlags;
        params.inputMask |= MarginsInput(node->m_dims.x, dimsFlags, flags & FILL_H, hSum, FrameMarginsParams::INPUT_WIDTH,
                                         &params.width);
        params.inputMask |= MarginsInput(node->m_dims.y, dimsFlags, flags & FILL_V, vSum,
                                         FrameMarginsParams::INPUT_HEIGHT, &params.height);
        FrameMarginsPlace(FrameGetChild(m_frameId, node->m_value.code), flags, &local, &params);
        break;
    }
    case CODE_SPACE:
        // The result also replaces innerFlags, so the step after the switch sees just the axis the
        // space really takes.
        EffectiveSpaceFlags(&innerFlags, flags);
        FrameMarginsReserve(node->m_value.size, innerFlags, &local);
        break;
    default:
        FATAL("No valid case for switch variable 'm_nodeType'");
    }

    // Margins take room only along the axis the node consumes on; across it they only inset it.
    if (visible) {
        // The near margin came off before placing; this takes the far one from the same edge. A
        // left group in a row with margins 5 and 3 and content 100 makes the next member start at
        // 5 + 100 + 3 = 108.
        for (const Axis &a : kAxes) {
            if (innerFlags & a.consume) {
                if (innerFlags & a.low)
                    FrameMarginsReserve(m[a.highMargin], a.low, &local);
                else if (innerFlags & a.high)
                    FrameMarginsReserve(m[a.lowMargin], a.high, &local);
            } else if (m[a.lowMargin] + m[a.highMargin] != 0) {
                local.*a.lo = margins->*a.lo;
                local.*a.hi = margins->*a.hi;
            }
        }
    }
    ASSERT(MathRectIsValid(local) && "MathRectIsValid(localMargins)");
    *margins = local;
}

// Answers the node's size with its margins and advances index like ArrangeNode. The flags are
// masked for spaces in the same way, so that both passes give a space the same axis.
void CLayout::MeasureNode(Coord2f *out, unsigned *index, const Coord2f *maxDims, u32 consumeMask) {
    ASSERT(index && "index");
    const SizeNode *node = m_nodes[*index];
    const float *m = node->m_margins;
    const float hSum = m[0] + m[2], vSum = m[1] + m[3];

    Coord2f localMaxDims = *maxDims;
    if (node->m_dimsFlags & DIMS_MAX) {
        localMaxDims.x = std::min(localMaxDims.x, node->m_dims.x);
        localMaxDims.y = std::min(localMaxDims.y, node->m_dims.y);
    }
    bool skipQuery = false;
    // With both dims fixed the answer is known without asking. With one fixed, it becomes the
    // limit under which the other axis is measured.
    if (node->m_dimsFlags & DIMS_FIXED) {
        if (node->m_dims.x != 0 && node->m_dims.y != 0)
            skipQuery = true;
        else if (node->m_dims.x != 0)
            localMaxDims.x = node->m_dims.x;
        else if (node->m_dims.y != 0)
            localMaxDims.y = node->m_dims.y;
    }
    // Margins come off the offer first. If they use it up, the limit is 0 and the last step of
    // this method answers the full offer.
    localMaxDims = {std::max(localMaxDims.x - hSum, 0.0f), std::max(localMaxDims.y - vSum, 0.0f)};
    *out = {0, 0};

    const bool visible = node->IsVisible(m_frameId);
    bool sized = true;  // false: a hidden control, (0, 0) without its dims or margins
    switch (node->m_nodeType) {
    case CODE_CONTROL:
        // The fixed dims are filled in after the switch, and just for a visible control, so a
        // hidden one does not get them.
        if (skipQuery)
            break;
        if (!visible) {
            sized = false;
            break;
        }
        FrameMeasure(out, FrameGetChild(m_frameId, node->m_value.code), &localMaxDims);
        break;
    case CODE_SPACE: {
        ASSERT(!skipQuery && "!skipQuery");
        u32 e;
        EffectiveSpaceFlags(&e, node->m_marginFlags & ~((CONSUME_H | CONSUME_V) & ~consumeMask));
        if (e & (LEFT | RIGHT))
            out->x = node->m_value.size;
        else if (e & (BOTTOM | TOP))
            out->y = node->m_value.size;
        break;
    }
    case CODE_ROW:
    case CODE_COLUMN: {
        const bool row = node->m_nodeType == CODE_ROW;
        const u32 childMask = row ? CONSUME_H : CONSUME_V;
        unsigned i = *index + 1;
        for (;; ++i) {
            ASSERT(i < m_nodes.Count() && "node == NULL");
            const SizeNode *member = m_nodes[i];
            if (!member)
                break;
            Coord2f size;
            // Each member is offered what the ones before it left over, and its answer is cut to
            // that. With 100 on offer, answers of 60 and 70 count as 60 and 40, so the remainder
            // cannot fall below 0.
            MeasureNode(&size, &i, &localMaxDims, childMask);
            size.x = std::min(size.x, localMaxDims.x);
            size.y = std::min(size.y, localMaxDims.y);
            // The group's size is fixed already, but the members are still walked because that is
            // what brings the index to the closing null.
            if (skipQuery)
                continue;
            const bool consumes = member->m_marginFlags & (CONSUME_H | CONSUME_V);
            if (row) {
                ASSERT((member->m_marginFlags & HORIZONTAL_MASK) && "node->m_marginFlags.TestBits(HORIZONTAL_MASK)");
                if (consumes) {
                    out->x += size.x;
                    localMaxDims.x -= size.x;
                    ASSERT(localMaxDims.x >= 0.0f && "localMaxDims.x >= 0.0f");
                }
                // Across the row the largest member decides, whether or not it consumes.
                out->y = std::max(out->y, size.y);
            } else {
                ASSERT((member->m_marginFlags & VERTICAL_MASK) && "node->m_marginFlags.TestBits(VERTICAL_MASK)");
                out->x = std::max(out->x, size.x);
                if (consumes) {
                    out->y += size.y;
                    localMaxDims.y -= size.y;
                    ASSERT(localMaxDims.y >= 0.0f && "localMaxDims.y >= 0.0f");
                }
            }
        }
        *index = i;
        break;
    }
    default:
        FATAL("No valid case for switch variable 'm_nodeType'");
    }

    if (sized && visible) {
        // A fixed dim replaces the measured one and a minimum can just raise it. Margins are added
        // last and lie outside both: a fixed width of 200 with margins 5 and 5 answers 210.
        if (node->m_dimsFlags & DIMS_FIXED) {
            if (node->m_dims.x != 0)
                out->x = node->m_dims.x;
            if (node->m_dims.y != 0)
                out->y = node->m_dims.y;
        } else if (node->m_dimsFlags & DIMS_MIN) {
            if (node->m_dims.x != 0)
                out->x = std::max(out->x, node->m_dims.x);
            if (node->m_dims.y != 0)
                out->y = std::max(out->y, node->m_dims.y);
        }
        out->x += hSum;
        out->y += vSum;
    }
    // No room left on an axis: the node answers all that was offered.
    if (localMaxDims.x == 0)
        out->x = maxDims->x;
    // A column offered a height of 120 with margins of 20 whose members use up the remaining 100
    // answers 120.
    if (localMaxDims.y == 0)
        out->y = maxDims->y;
}

}  // namespace Ui
