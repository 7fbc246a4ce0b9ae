// Nested rows and columns of a frame's child controls. A window builds the list once after making
// its children (BeginColumn/BeginRow, AddControl, AddSpace, End), then each size places the
// children with the margins calls and each measure answers what the content needs. Controls are
// named by child code and looked up at every pass, so a missing child simply counts as hidden.
#pragma once

#include <limits>

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

namespace Ui {

class CLayoutBase {
public:
    virtual ~CLayoutBase() = default;
    // The edges a space is taken from, for its placement flags.
    virtual u32 *EffectiveSpaceFlags(u32 *out, u32 flags) const {
        *out = flags;
        return out;
    }
};

class CLayout : public CLayoutBase {
public:
    enum : u32 {
        BOTTOM = FRAME_MARGINS_BOTTOM,
        CENTER = FRAME_MARGINS_CENTER,
        LEFT = FRAME_MARGINS_LEFT,
        RIGHT = FRAME_MARGINS_RIGHT,
        TOP = FRAME_MARGINS_TOP,
        FILL_H = FRAME_MARGINS_FILL_H,
        FILL_V = FRAME_MARGINS_FILL_V,
        CONSUME_H = FRAME_MARGINS_CONSUME_H,
        CONSUME_V = FRAME_MARGINS_CONSUME_V,
        HORIZONTAL_MASK = FRAME_MARGINS_HORIZONTAL_MASK,
        VERTICAL_MASK = FRAME_MARGINS_VERTICAL_MASK,
    };
    enum : u32 { CODE_COLUMN = 0, CODE_CONTROL = 1, CODE_SPACE = 2, CODE_ROW = 3 };
    enum : u32 { DIMS_TYPE_MAX = 0, DIMS_TYPE_MIN = 1, DIMS_TYPE_FIXED = 2 };
    enum : u8 { DIMS_MAX = 1, DIMS_MIN = 2, DIMS_FIXED = 4, DIMS_KEEP_SPACE = 8 };
    // What an unbounded dimension stands for.
    static constexpr float UNBOUNDED = 100000.0f;

    class SizeNode {
    public:
        virtual SizeNode *SetDims(const Coord2f *dims, u32 dimsType);
        // {x0, y0, x1, y1} become the margin amounts {left, bottom, right, top}.
        virtual SizeNode *SetMargins(const Rect2f *rect);
        virtual SizeNode *SetKeepSpace(BOOL keep);

        // Groups and spaces always; a control when its frame exists and is shown or keeps space.
        bool IsVisible(FrameId frameId) const;

        union {
            u32 code;    // CODE_CONTROL: the child code
            float size;  // CODE_SPACE: UI units
        } m_value = {0};
        Coord2f m_dims;
        u8 m_dimsFlags = 0;
        float m_margins[4] = {};  // left, bottom, right, top
        u32 m_marginFlags = 0;
        u32 m_nodeType = 0;

    protected:
        SizeNode() : m_dims{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()} {}
        ~SizeNode() = default;
        friend class CLayout;
    };

    CLayout();
    ~CLayout() override;
    CLayout(const CLayout &) = delete;
    CLayout &operator=(const CLayout &) = delete;

    u32 *EffectiveSpaceFlags(u32 *out, u32 flags) const override;

    void SetFrame(FrameId frameId) { m_frameId = frameId; }
    FrameId GetFrame() const { return m_frameId; }

    // Placement values: hPlace 0 left, 1 centre, 2 right, 3 fill; vPlace 0 top, 1 centre,
    // 2 bottom, 3 fill. consume: the next member comes after this one (never on a centred axis).
    SizeNode *BeginColumn(u32 hPlace, u32 vPlace, BOOL consume);
    SizeNode *BeginRow(u32 hPlace, u32 vPlace, BOOL consume);
    SizeNode *AddControl(u32 childCode, u32 hPlace, u32 vPlace, BOOL consume);
    // Returns the space's index in the node list.
    unsigned AddSpace(float size, u32 hPlace, u32 vPlace);
    void End();
    void Clear();

    void Arrange(const Rect2f *rect);
    Coord2f *Measure(Coord2f *out, const Coord2f *maxDims);

    static u32 MakeMarginFlags(u32 hPlace, u32 vPlace, BOOL consume);
    unsigned NodeCount() const { return m_nodes.Count(); }

private:
    SizeNode *Append(u32 nodeType, u32 marginFlags);
    void ArrangeNode(unsigned *index, Rect2f *margins, u32 consumeMask);
    void MeasureNode(Coord2f *out, unsigned *index, const Coord2f *maxDims, u32 consumeMask);
    void CheckClosed(unsigned index) const;
    static void ValidateMarginFlags(u32 marginFlags);

    FrameId m_frameId = 0;
    TArray<SizeNode *> m_nodes;
};

}  // namespace Ui
