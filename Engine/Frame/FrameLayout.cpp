// Measuring, the margins a window fills child by child, and the anchored layout of a frame's
// children in a three by three grid of cells.
#include <algorithm>

#include "Engine/Frame/FramePriv.h"

namespace {

// Stands in for a limit of zero or less in FrameMeasure, so that the arithmetic there and in the
// layout stays finite.
constexpr float kUnbounded = 100000.0f;
// Side by side (kSideH) or stacked (kSideV). The sibling size rules act across that axis: kSideH
// compares heights, kSideV compares widths.
constexpr u32 kSideH = FRAME_LAYOUT_RIGHT_OF | FRAME_LAYOUT_LEFT_OF;
constexpr u32 kSideV = FRAME_LAYOUT_ABOVE | FRAME_LAYOUT_BELOW;

}  // namespace

// One arrange or measure run: the client size, the nine cells (row * 3 + column; rows bottom,
// middle, top; columns centre, left, right) and, per placed anchor, its group flags, child id
// and rect.
struct FrameLayoutState {
    float W = 0;
    float H = 0;
    Rect2f cells[9];
    TArray<u32> groupFlags;
    TArray<u32> childIds;
    TArray<Rect2f> rects;

    FrameLayoutState(float width, float height) : W(width), H(height) {
        // The cells start empty on their own edge or centre line, with y growing upwards. As
        // Arrange only widens them, a cell's size includes the distance from that edge: a left
        // child at x 10 to 60 makes its cell 0 to 60.
        const float ys[3] = {0, H / 2, H}, xs[3] = {W / 2, 0, W};
        for (unsigned row = 0; row < 3; ++row)
            for (unsigned col = 0; col < 3; ++col)
                cells[row * 3 + col] = {xs[col], ys[row], xs[col], ys[row]};
        groupFlags.SetGrowStep(64);
        childIds.SetGrowStep(64);
        rects.SetGrowStep(16);
    }
    static unsigned Row(u32 flags) {
        return (flags & FRAME_LAYOUT_BOTTOM) ? 0 : (flags & FRAME_LAYOUT_TOP) ? 2 : 1;
    }
    static unsigned Column(u32 flags) {
        return (flags & FRAME_LAYOUT_LEFT) ? 1 : (flags & FRAME_LAYOUT_RIGHT) ? 2 : 0;
    }
    // BOTTOM wins over TOP and LEFT over RIGHT; a missing direction means centre. TOP with LEFT
    // gives 2 * 3 + 1 = 7, and no flags give 3, the middle of the grid.
    static unsigned Cell(u32 flags) { return Row(flags) * 3 + Column(flags); }
    // A cell's width; centre-column cells count twice their larger distance from the centre.
    float CellWidth(unsigned cell) const {
        const Rect2f &c = cells[cell];
        // Doubling keeps room for centred content to stay centred. With W = 200 and a cell from 80
        // to 150, the distances are 20 and 50, so the width is 100 and not 70.
        if (cell % 3 == 0)
            return 2 * std::max(W / 2 - c.x0, c.x1 - W / 2);
        return c.x1 - c.x0;
    }
    float CellHeight(unsigned cell) const {
        const Rect2f &c = cells[cell];
        if (cell / 3 == 1)
            return 2 * std::max(H / 2 - c.y0, c.y1 - H / 2);
        return c.y1 - c.y0;
    }
    // The band of a cell's column (x) and row (y): from the screen edge to the far side of the
    // line's cells, or over the centre line's cells.
    Rect2f Band(unsigned cell) const {
        const unsigned row = cell / 3, col = cell % 3;
        Rect2f band;
        const Rect2f *c0 = &cells[col], *c1 = &cells[3 + col], *c2 = &cells[6 + col];
        const float minX = std::min({c0->x0, c1->x0, c2->x0}), maxX = std::max({c0->x1, c1->x1, c2->x1});
        // If the left column's cells end at 40, 70 and 0, their band runs from 0 to 70, so a child
        // set beside it clears the whole column and not just its sibling.
        band.x0 = col == 1 ? 0 : minX;
        band.x1 = col == 2 ? W : maxX;
        const Rect2f *r0 = &cells[row * 3], *r1 = &cells[row * 3 + 1], *r2 = &cells[row * 3 + 2];
        const float minY = std::min({r0->y0, r1->y0, r2->y0}), maxY = std::max({r0->y1, r1->y1, r2->y1});
        band.y0 = row == 0 ? 0 : minY;
        band.y1 = row == 2 ? H : maxY;
        return band;
    }
    // The placed entry a sibling key names, searched from the last placed backwards; -1 when none.
    int FindSibling(u32 siblingKey, unsigned before) const {
        // The result is -1 when nothing is placed yet. Searching backwards makes the latest entry
        // win when a child id was placed more than once.
        if (siblingKey == FRAME_LAYOUT_PREVIOUS)
            return int(before) - 1;
        for (unsigned i = before; i-- > 0;)
            if (childIds[i] == siblingKey)
                return int(i);
        return -1;
    }
};

// One layout rule of a frame. RunAnchors calls Arrange on the anchors in the order they were
// added, and each run adds to the shared state that later ones look their siblings up in. Measure
// comes after a complete dry run, when the cells have their final extent, and may only raise the
// size. The destructor is virtual because DeleteAnchors deletes through this base.
class FrameLayoutAnchor {
public:
    virtual ~FrameLayoutAnchor() = default;
    virtual void Measure(const FrameLayoutState &, Coord2f *) {}
    virtual bool Arrange(FrameLayoutState &state, Frame *frame, bool apply) = 0;
    virtual bool IsFor(u32) const { return false; }
};

namespace {

// Places one child against the anchor placed before it or a named one.
class ChildAnchor final : public FrameLayoutAnchor {
public:
    ChildAnchor(u32 childId, u32 flags, u32 siblingKey) : m_childId(childId), m_flags(flags), m_siblingKey(siblingKey) {}
    void Measure(const FrameLayoutState &state, Coord2f *size) override;
    bool Arrange(FrameLayoutState &state, Frame *frame, bool apply) override;
    bool IsFor(u32 childId) const override { return childId == m_childId; }

private:
    u32 m_childId;
    u32 m_flags;
    u32 m_siblingKey;
    Coord2f m_sizeA = {0, 0};
    Coord2f m_sizeB = {0, 0};
    // Measure uses this to find the anchor's own entry, so it is valid only with the state of the
    // run that set it.
    int m_placedIndex = -1;            // the entry of the last run, -1 when skipped
};

// Works out the room available beside the sibling, then the child's size, then its position, and
// records the result in the state. With apply unset the run changes no position or size. Returns
// false only when the frame itself died while its child was measured; the caller must not touch it
// then.
bool ChildAnchor::Arrange(FrameLayoutState &st, Frame *frame, bool apply) {
    const u32 f = m_flags;
    const FrameId frameId = frame->id;
    const FrameId childFrameId = FrameGetChild(frameId, m_childId);
    Frame *child = childFrameId ? FrameIdGetObject(childFrameId) : nullptr;
    const u32 floating = FRAME_STYLE_TOPLEVEL | FRAME_STYLE_UNCLIPPED;
    m_placedIndex = -1;
    // Floating children take no room in their parent, so a measuring run adds no entry for them. A
    // following FRAME_LAYOUT_PREVIOUS then finds the entry before.
    if (!apply && child && (child->styles & floating))
        return true;
    const Coord2f offset = (f & FRAME_LAYOUT_OFFSET) ? m_sizeA : Coord2f{0, 0};
    const float gap = (f & FRAME_LAYOUT_GAP) ? FrameTextStyleGap() : 0;
    const float W = st.W, H = st.H;

    // Without a sibling the rect is empty at the origin and the group flags are 0, which selects
    // the middle cell.
    const int sibling = st.FindSibling(m_siblingKey, st.rects.Count());
    Rect2f S = sibling >= 0 ? st.rects[unsigned(sibling)] : Rect2f{0, 0, 0, 0};
    const u32 g = sibling >= 0 ? st.groupFlags[unsigned(sibling)] : 0;
    // Only the edge facing the child moves out to the band, and this must come before the room and
    // the position are worked out from S.
    if ((f & FRAME_LAYOUT_BAND) && sibling >= 0) {
        const Rect2f band = st.Band(FrameLayoutState::Cell(g));
        if (f & FRAME_LAYOUT_RIGHT_OF)
            S.x1 = band.x1;
        if (f & FRAME_LAYOUT_LEFT_OF)
            S.x0 = band.x0;
        if (f & FRAME_LAYOUT_ABOVE)
            S.y1 = band.y1;
        if (f & FRAME_LAYOUT_BELOW)
            S.y0 = band.y0;
    }
    const float sw = S.x1 - S.x0, sh = S.y1 - S.y0;

    float w = 0, h = 0;
    const u32 hiddenMask = FRAME_STATE_HIDDEN | FRAME_STATE_CLIPPED | FRAME_STATE_TRANSPARENT;
    // A missing child, or a hidden one with SKIP_HIDDEN, keeps a size of zero but is still placed
    // and recorded, so that later anchors can refer to it.
    if (child && (!(child->state & hiddenMask) || !(f & FRAME_LAYOUT_SKIP_HIDDEN))) {
        if (!(f & (FRAME_LAYOUT_MAX_SIZE | FRAME_LAYOUT_MIN_SIZE | FRAME_LAYOUT_OFFSET))) {
            w = m_sizeA.x;
            h = m_sizeA.y;
        }
        float aw, ah;
        if (child->styles & floating) {
            aw = ah = 1;
        } else if (f & FRAME_LAYOUT_WHOLE) {
            aw = W;
            ah = H;
        } else {
            // The room up to the client edge, tested in the same order as the position further
            // down; the two chains must stay in step. With W = 300, a sibling ending at 100 and a
            // gap of 5, RIGHT_OF leaves 195 and places the child at 105. CENTER_ON takes twice the
            // shorter side: around 100 it is 200, from 0 to 200.
            const float cx = (S.x0 + S.x1) / 2, cy = (S.y0 + S.y1) / 2;
            if (f & FRAME_LAYOUT_RIGHT_OF)
                aw = W - S.x1 - offset.x - gap;
            else if (f & FRAME_LAYOUT_LEFT_OF)
                aw = offset.x + S.x0 - gap;
            else if (f & FRAME_LAYOUT_LEFT)
                aw = W - S.x0 - offset.x;
            else if (f & FRAME_LAYOUT_CENTER_ON)
                aw = 2 * std::min(offset.x + cx, W - cx - offset.x);
            else if (f & FRAME_LAYOUT_RIGHT)
                aw = offset.x + S.x1;
            else
                aw = W;
            if (f & FRAME_LAYOUT_ABOVE)
                ah = H - S.y1 - offset.y - gap;
            else if (f & FRAME_LAYOUT_BELOW)
                ah = offset.y + S.y0 - gap;
            else if (f & FRAME_LAYOUT_BOTTOM)
                ah = H - S.y0 - offset.y;
            else if (f & FRAME_LAYOUT_CENTER_ON)
                ah = 2 * std::min(offset.y + cy, H - cy - offset.y);
            else if (f & FRAME_LAYOUT_TOP)
                ah = offset.y + S.y1;
            else
                ah = H;
        }
        // An offset back over the sibling can make the room larger than the client area.
        aw = std::min(aw, W);
        ah = std::min(ah, H);
        // Filling is left out when measuring: the child then reports its own size, or the parent
        // would ask for everything offered to it. The size is taken before the caps below, so they
        // don't cut a filled axis, though the minimums can still raise it.
        if (apply && (f & FRAME_LAYOUT_FILL_W))
            w = aw;
        if (apply && (f & FRAME_LAYOUT_FILL_H))
            h = ah;
        if (f & FRAME_LAYOUT_MAX_SIZE) {
            // With both limits set, m_sizeA holds the minimum and m_sizeB the maximum. A zero
            // component sets no maximum on that axis.
            const Coord2f limit = (f & FRAME_LAYOUT_MIN_SIZE) ? m_sizeB : m_sizeA;
            if (limit.x != 0)
                aw = std::min(aw, limit.x);
            if (limit.y != 0)
                ah = std::min(ah, limit.y);
        }
        if (f & FRAME_LAYOUT_MAX_SIBLING) {
            if (f & kSideH)
                ah = std::min(ah, sh);
            if (f & kSideV)
                aw = std::min(aw, sw);
        }
        auto applyMinimums = [&](float *x, float *y) {
            if (f & FRAME_LAYOUT_MIN_SIZE) {
                *x = std::max(*x, m_sizeA.x);
                *y = std::max(*y, m_sizeA.y);
            }
            if (f & FRAME_LAYOUT_MIN_SIBLING) {
                if (f & kSideH)
                    *y = std::max(*y, sh);
                if (f & kSideV)
                    *x = std::max(*x, sw);
            }
        };
        // Runs after the caps, so a minimum beats a maximum. It is applied to the room first, so
        // that the child is measured with it, and again to the final size below.
        applyMinimums(&aw, &ah);
        if (f & FRAME_LAYOUT_MATCH_SIBLING) {
            if (f & kSideH)
                h = sh;
            if (f & kSideV)
                w = sw;
        }
        // Zero means not decided yet. An axis already known is passed as the limit and kept: with
        // w = 120 and h = 0 the child is measured within 120 by ah, and only h is taken from the
        // answer.
        if (w == 0 || h == 0) {
            const Coord2f max = {w != 0 ? w : aw, h != 0 ? h : ah};
            Coord2f measured;
            FrameMeasure(&measured, childFrameId, &max);
            // Measuring runs the child's handlers, which may destroy either frame. A dead parent
            // ends the run; a dead child keeps its place in the layout but its object is not
            // touched again.
            if (!FrameIdLive(frameId))
                return false;
            if (w == 0)
                w = measured.x;
            if (h == 0)
                h = measured.y;
            if (FrameIdLive(childFrameId))
                child->styles |= FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_LAYOUT;
            else
                child = nullptr;
        }
        applyMinimums(&w, &h);
        if (!apply && (f & FRAME_LAYOUT_SKIP_W))
            w = 0;
        if (!apply && (f & FRAME_LAYOUT_SKIP_H))
            h = 0;
        w = std::max(w, 0.0f);
        h = std::max(h, 0.0f);
    }

    float x, y;
    // WHOLE places the child in the client area by its own flags. Otherwise it goes against the
    // sibling, and an axis without a placement flag falls back to the side its group belongs to.
    if (f & FRAME_LAYOUT_WHOLE) {
        x = (f & FRAME_LAYOUT_LEFT) ? 0 : (f & FRAME_LAYOUT_RIGHT) ? W - w : (W - w) / 2;
        y = (f & FRAME_LAYOUT_BOTTOM) ? 0 : (f & FRAME_LAYOUT_TOP) ? H - h : (H - h) / 2;
    } else {
        if (f & FRAME_LAYOUT_RIGHT_OF)
            x = gap + S.x1;
        else if (f & FRAME_LAYOUT_LEFT_OF)
            x = S.x0 - w - gap;
        else if (f & FRAME_LAYOUT_LEFT)
            x = S.x0;
        else if (f & FRAME_LAYOUT_CENTER_ON)
            x = (S.x0 + S.x1) / 2 - w / 2;
        else if (f & FRAME_LAYOUT_RIGHT)
            x = S.x1 - w;
        else
            x = (g & FRAME_LAYOUT_LEFT) ? 0 : (g & FRAME_LAYOUT_RIGHT) ? W - w : (W - w) / 2;
        if (f & FRAME_LAYOUT_ABOVE)
            y = gap + S.y1;
        else if (f & FRAME_LAYOUT_BELOW)
            y = S.y0 - h - gap;
        else if (f & FRAME_LAYOUT_BOTTOM)
            y = S.y0;
        else if (f & FRAME_LAYOUT_CENTER_ON)
            y = (S.y0 + S.y1) / 2 - h / 2;
        else if (f & FRAME_LAYOUT_TOP)
            y = S.y1 - h;
        else
            y = (g & FRAME_LAYOUT_BOTTOM) ? 0 : (g & FRAME_LAYOUT_TOP) ? H - h : (H - h) / 2;
    }
    x += offset.x;
    y += offset.y;
    // The lower limit is applied last, so a child larger than the client area starts at 0 and runs
    // over the right or top edge. Top-level children may lie outside.
    if (!child || !(child->styles & FRAME_STYLE_TOPLEVEL)) {
        x = std::max(0.0f, std::min(x, W - w));
        y = std::max(0.0f, std::min(y, H - h));
    }

    // A child placed against a sibling joins the sibling's group, so a chain of them grows one
    // cell. A WHOLE anchor picks the cell by its own flags.
    const u32 group = (f & FRAME_LAYOUT_WHOLE) ? f : g;
    Rect2f &cell = st.cells[FrameLayoutState::Cell(group)];
    cell = {std::min(cell.x0, x), std::min(cell.y0, y), std::max(cell.x1, x + w), std::max(cell.y1, y + h)};
    // Taken before the three lists grow; they must grow together, as one index reads all of them.
    m_placedIndex = int(st.rects.Count());
    st.groupFlags.Add(group);
    st.childIds.Add(m_childId);
    st.rects.Add({x, y, x + w, y + h});

    if (apply && child) {
        const Coord2f pos = {x, y}, size = {w, h};
        FrameSetPosition(childFrameId, &pos);
        FrameSetSize(childFrameId, &size);
    }
    return true;
}

// Handles a WHOLE anchor that also names a side of its sibling: the two may lie in different
// cells, whose distance the line sums don't cover. It raises the size until both cells fit beside
// each other.
void ChildAnchor::Measure(const FrameLayoutState &st, Coord2f *size) {
    const u32 f = m_flags;
    if (!(f & FRAME_LAYOUT_WHOLE) || !(f & (kSideH | kSideV)) || m_placedIndex < 0)
        return;
    // The search starts from the count Arrange saw, so it finds the same sibling.
    const int sibling = st.FindSibling(m_siblingKey, unsigned(m_placedIndex));
    if (sibling < 0)
        return;
    ASSERT(unsigned(sibling) < st.groupFlags.Count() && "siblingIndex < state.anchorFlags.Count()");
    const unsigned s = FrameLayoutState::Cell(st.groupFlags[unsigned(sibling)]);
    const unsigned t = FrameLayoutState::Cell(st.groupFlags[unsigned(m_placedIndex)]);
    const float gap = FrameTextStyleGap();
    // A centred cell needs the other's room on both sides to stay centred. With ws = 50, wt = 80
    // and a gap of 4, a centred target needs 54 * 2 + 80 = 188, a centred sibling 50 + 84 * 2 =
    // 218, and neither 134.
    auto need = [gap](float ws, float wt, bool tCentre, bool sCentre) {
        if (tCentre)
            return (gap + ws) * 2 + wt;
        if (sCentre)
            return ws + (wt + gap) * 2;
        return gap + wt + ws;
    };
    if (f & kSideH)
        size->x = std::max(size->x, need(st.CellWidth(s), st.CellWidth(t), t % 3 == 0, s % 3 == 0));
    if (f & kSideV)
        size->y = std::max(size->y, need(st.CellHeight(s), st.CellHeight(t), t / 3 == 1, s / 3 == 1));
}

// A line of cells: its centre cell and two side cells, by their sizes along the line.
float LineSize(float centre, float a, float b, float gap) {
    // Without a centre cell the sides just add up, with a gap only between two filled ones.
    // Otherwise the larger side counts twice to keep the centre in place: 100 with sides 30 and 50
    // and a gap of 4 needs 100 + 100 + 8 = 208.
    if (centre <= 0)
        return a + b + (a > 0 && b > 0 ? gap : 0);
    const unsigned n = 1 + (a > 0) + (b > 0);
    return centre + 2 * std::max(a, b) + float(n - 1) * gap;
}

bool RunAnchors(Frame *frame, FrameLayoutState *state, bool apply) {
    const FrameId id = frame->id;
    // An anchor's child may add anchors while it is measured: the count is read each time.
    for (unsigned i = 0; i < frame->layout.anchors.Count(); ++i) {
        // Handlers run by an anchor may destroy the frame and its anchor list with it, so its id
        // is checked before the list is read again.
        if (!frame->layout.anchors[i]->Arrange(*state, frame, apply) || !FrameIdLive(id))
            return false;
    }
    return true;
}

// Sizes and places one frame inside the margins, then takes the used strip off them if asked.
// Position and size go back through params even when apply is unset, which FrameMarginsMeasure
// relies on.
void MarginsCalc(FrameId frameId, u32 flags, Rect2f *margins, FrameMarginsParams *params, bool apply) {
    ASSERT(frameId && "frameId");
    ASSERT(margins && "margins");
    ASSERT(MathRectIsValid(*margins) && "MathRectIsValid(*margins)");
    if (params)
        ASSERT(params->inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST &&
               "params->inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST");
    FrameMarginsParams local = {};
    FrameMarginsParams &p = params ? *params : local;
    const u32 mask = p.inputMask;
    const float mw = margins->x1 - margins->x0, mh = margins->y1 - margins->y0;
    Coord2f measured = {0, 0};
    // Measuring is skipped when both axes are settled by filling or by an exact size.
    if (!((flags & FRAME_MARGINS_FILL_H) || (mask & FrameMarginsParams::INPUT_WIDTH)) ||
        !((flags & FRAME_MARGINS_FILL_V) || (mask & FrameMarginsParams::INPUT_HEIGHT))) {
        const Coord2f max = {(mask & FrameMarginsParams::INPUT_WIDTH) ? p.width : mw,
                             (mask & FrameMarginsParams::INPUT_HEIGHT) ? p.height : mh};
        FrameMeasure(&measured, frameId, &max);
    }
    // The first rule that applies wins, so a maximum hides a minimum on the same axis. With 120
    // given and 150 measured, the maximum gives 120 and the minimum 150.
    auto extent = [mask](bool fill, float free, float given, float meas, u32 exact, u32 most, u32 least) {
        if (fill)
            return free;
        if (mask & exact)
            return given;
        if (mask & most)
            return std::min(given, meas);
        if (mask & least)
            return std::max(given, meas);
        return meas;
    };
    const float width = extent(flags & FRAME_MARGINS_FILL_H, mw, p.width, measured.x, FrameMarginsParams::INPUT_WIDTH,
                               FrameMarginsParams::INPUT_MAX_WIDTH, FrameMarginsParams::INPUT_MIN_WIDTH);
    const float height = extent(flags & FRAME_MARGINS_FILL_V, mh, p.height, measured.y, FrameMarginsParams::INPUT_HEIGHT,
                                FrameMarginsParams::INPUT_MAX_HEIGHT, FrameMarginsParams::INPUT_MIN_HEIGHT);
    float x = 0, y = 0;
    if (flags & (FRAME_MARGINS_LEFT | FRAME_MARGINS_FILL_H))
        x = margins->x0;
    else if (flags & FRAME_MARGINS_RIGHT)
        x = margins->x1 - width;
    else if (flags & FRAME_MARGINS_CENTER)
        x = margins->x0 + (mw - width) / 2;
    else
        FATAL("No horizontal placement flags were specified.");
    if (flags & (FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FILL_V))
        y = margins->y0;
    else if (flags & FRAME_MARGINS_TOP)
        y = margins->y1 - height;
    else if (flags & FRAME_MARGINS_CENTER)
        y = margins->y0 + (mh - height) / 2;
    else
        FATAL("No vertical placement flags were specified.");
    if (apply) {
        const Coord2f pos = {x, y}, size = {width, height};
        FrameSetRect(frameId, &pos, &size);
    }
    if (flags & FRAME_MARGINS_CONSUME_H) {
        // A filled axis has nothing left, so both edges meet in the middle and the rect stays
        // valid for the next call. A frame that is only centred takes nothing.
        if (flags & FRAME_MARGINS_FILL_H)
            margins->x0 = margins->x1 = (margins->x0 + margins->x1) / 2;
        else if (flags & (FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT))
            FrameMarginsReserve(width, flags & (FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT), margins);
    }
    if (flags & FRAME_MARGINS_CONSUME_V) {
        if (flags & FRAME_MARGINS_FILL_V)
            margins->y0 = margins->y1 = (margins->y0 + margins->y1) / 2;
        else if (flags & (FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP))
            FrameMarginsReserve(height, flags & (FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP), margins);
    }
    p.x = x;
    p.y = y;
    p.resultWidth = width;
    p.resultHeight = height;
}

}  // namespace

// ---- the record and its hooks ----------------------------------------------------------------------

void FrameLayoutMember::DeleteAnchors() {
    // The list owns its anchors; each leaves the list before it is deleted.
    while (anchors.Count())
        delete anchors.Pop();
}

void FrameAddAnchor(FrameId frameId, u32 childId, u32 flags, u32 siblingKey) {
    ASSERT(frameId && "frameId");
    Frame *frame = FrameIdGetObject(frameId);
    // The first anchor has no sibling to lie against, so it must be placed in the client area and
    // start a group.
    if (!frame->layout.anchors.Count())
        flags |= FRAME_LAYOUT_WHOLE;
    frame->layout.anchors.Add(new ChildAnchor(childId, flags, siblingKey));
    FrameInvalidateLayout(frameId);
    // Invalidating may end the frame's life, so the pointer is used again only if the id is still
    // live.
    if (FrameIdLive(frameId))
        FrameRectQueue(frame);
}

// Moves and sizes the children within the current client rect. False means the frame died during
// the run.
bool FrameLayoutArrange(Frame *frame) {
    if (!frame->layout.anchors.Count())
        return true;
    const Rect2f &client = frame->rect.clientRect;
    FrameLayoutState state(client.x1 - client.x0, client.y1 - client.y0);
    return RunAnchors(frame, &state, true);
}

// Makes a dry run with the available size as the client area, then takes the widest row and the
// tallest column of cells. The result stays zero without anchors or when the frame died.
void FrameLayoutMeasure(Frame *frame, const Coord2f *available, Coord2f *out) {
    *out = {0, 0};
    if (!frame->layout.anchors.Count())
        return;
    FrameLayoutState st(available->x, available->y);
    if (!RunAnchors(frame, &st, false))
        return;
    const float gap = FrameTextStyleGap();
    for (unsigned row = 0; row < 3; ++row)
        out->x = std::max(out->x, LineSize(st.CellWidth(row * 3), st.CellWidth(row * 3 + 1), st.CellWidth(row * 3 + 2), gap));
    for (unsigned col = 0; col < 3; ++col)
        out->y = std::max(out->y, LineSize(st.CellHeight(3 + col), st.CellHeight(col), st.CellHeight(6 + col), gap));
    // Comes last, as these only raise the sums above and need the finished cells.
    for (FrameLayoutAnchor *anchor : frame->layout.anchors)
        anchor->Measure(st, out);
}

// ---- measuring --------------------------------------------------------------------------------------

void FrameMeasure(Coord2f *out, FrameId frameId, const Coord2f *maxDims) {
    ASSERT(out && maxDims);
    ASSERT(frameId && "frameId");
    Frame *frame = FrameIdGetObject(frameId);
    Coord2u def;
    FrameGetDefSize(frameId, &def);
    // Zero or less means no limit, which FrameMeasureUnbounded uses. The limit is then raised to
    // the default size, so it is never below it.
    Coord2f max = {maxDims->x <= 0 ? kUnbounded : maxDims->x, maxDims->y <= 0 ? kUnbounded : maxDims->y};
    max.x = std::max(max.x, float(def.x));
    max.y = std::max(max.y, float(def.y));
    FrameInsets insets;
    FrameGetInsets(frameId, &insets);
    *out = {0, 0};
    if (!FrameIdLive(frameId))
        return;
    // The sources below work without the insets, which are added back at the end: a limit of 200
    // with insets of 10 on both sides offers 180, and content of 50 gives 70.
    const Coord2f available = {std::max(max.x - insets.left - insets.right, 0.0f),
                               std::max(max.y - insets.bottom - insets.top, 0.0f)};
    Coord2f size = {0, 0};
    FrameMsgMeasure msg = {available, &size};
    FrameDispatch(frame, FRAME_MSG_MEASURE, &msg, nullptr);
    if (!FrameIdLive(frameId))
        return;
    // Each axis still at zero goes to the next source: the measure handler, the form, the anchored
    // layout, then the form's default size. A handler that sets only a width therefore keeps it
    // and gets its height from a later one. If the frame dies on the way, the result is zero.
    if (size.x == 0 || size.y == 0) {
        Coord2u parentSize;
        FrameRectFormParentSize(frame, &parentSize);
        Coord2f form;
        if (FrameFormControlSize(frame, &parentSize, &form)) {
            if (size.x == 0)
                size.x = std::min(form.x, available.x);
            if (size.y == 0)
                size.y = std::min(form.y, available.y);
        }
    }
    if (size.x == 0 || size.y == 0) {
        Coord2f layout;
        FrameLayoutMeasure(frame, &available, &layout);
        if (!FrameIdLive(frameId))
            return;
        if (size.x == 0)
            size.x = layout.x;
        if (size.y == 0)
            size.y = layout.y;
    }
    Coord2u formDef;
    if ((size.x == 0 || size.y == 0) && FrameFormAppliedDefSize(frame, &formDef)) {
        if (size.x == 0)
            size.x = float(formDef.x);
        if (size.y == 0)
            size.y = float(formDef.y);
    }
    *out = {size.x + insets.left + insets.right, size.y + insets.bottom + insets.top};
}

void FrameMeasureUnbounded(Coord2f *out, FrameId frameId) {
    const Coord2f none = {0, 0};
    FrameMeasure(out, frameId, &none);
}

// ---- margins ----------------------------------------------------------------------------------------

void FrameMarginsPlace(FrameId frameId, u32 placeFlags, Rect2f *margins, FrameMarginsParams *params) {
    MarginsCalc(frameId, placeFlags, margins, params, true);
}

int FrameMarginsMeasure(FrameId frameId, u32 placeFlags, Rect2f *margins, Coord2f *occupiedDims,
                        FrameMarginsParams *params) {
    ASSERT(occupiedDims && "occupiedDims");
    FrameMarginsParams local = {};
    // The record is needed even when the caller passes none, because the resulting size is read
    // from it.
    FrameMarginsParams &p = params ? *params : local;
    MarginsCalc(frameId, placeFlags, margins, &p, false);
    // A consumed axis adds up and the other keeps the largest. Two frames of 100 by 20 and 80 by
    // 30 that consume vertically occupy 100 by 50.
    occupiedDims->x = (placeFlags & FRAME_MARGINS_CONSUME_H) ? occupiedDims->x + p.resultWidth
                                                             : std::max(occupiedDims->x, p.resultWidth);
    occupiedDims->y = (placeFlags & FRAME_MARGINS_CONSUME_V) ? occupiedDims->y + p.resultHeight
                                                             : std::max(occupiedDims->y, p.resultHeight);
    return 0;
}

void FrameMarginsReserve(float amount, u32 marginsFlags, Rect2f *margins) {
    ASSERT(margins && "margins");
    ASSERT((marginsFlags & FRAME_MARGINS_EDGE_FLAGS) && "marginsFlags & EDGE_FLAGS");
    // An edge stops at the opposite one, so margins don't turn inside out when more is asked than
    // is left: 80 from the bottom of a height of 50 leaves a height of 0. With several flags each
    // edge gives up the amount in turn.
    if (marginsFlags & FRAME_MARGINS_BOTTOM)
        margins->y0 = std::min(margins->y0 + amount, margins->y1);
    if (marginsFlags & FRAME_MARGINS_LEFT)
        margins->x0 = std::min(margins->x0 + amount, margins->x1);
    if (marginsFlags & FRAME_MARGINS_RIGHT)
        margins->x1 = std::max(margins->x1 - amount, margins->x0);
    if (marginsFlags & FRAME_MARGINS_TOP)
        margins->y1 = std::max(margins->y1 - amount, margins->y0);
}

void FrameMarginsReserveMeasure(float amount, u32 marginsFlags, Rect2f *margins, Coord2f *occupiedDims) {
    ASSERT(margins && "margins");
    ASSERT(occupiedDims && "occupiedDims");
    // The change in the margins is counted and not the amount asked for: if 80 is asked and only
    // 50 is left, 50 is added.
    const Rect2f old = *margins;
    FrameMarginsReserve(amount, marginsFlags, margins);
    occupiedDims->x += (old.x1 - margins->x1) + (margins->x0 - old.x0);
    occupiedDims->y += (old.y1 - margins->y1) + (margins->y0 - old.y0);
}
