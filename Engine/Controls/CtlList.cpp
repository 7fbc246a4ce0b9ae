// The multi-column list. A row is an array of field pointers, one a column; a field is one
// allocation: the record, its image indices, its data bytes and last its text (the coded text
// and, once decoded, the decoded text behind it), which grows when a decode arrives.
#include "Engine/Controls/CtlList.h"

#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <unordered_map>

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlListPriv.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FramePriv.h"

namespace {

// Holds the rows, selection and scroll position of a list frame and turns frame messages into
// changes, measurements and drawing. CtlListProc passes messages to the CList kept in the frame's
// param. Row changes clear cached heights and call Relayout; Place works out positions later, when
// a paint, hit test or scroll needs them, while a size message reruns Layout for the scroll bar
// and page size. Coded text goes out through Decode under an id, and Decoded finds the waiting
// field by that id in m_pending. Notifications let the parent change rows or destroy the frame, so
// pointers held across one must be fetched again.
constexpr u32 kBar = 0;
constexpr u32 kSelectionLayer = 4;
constexpr u32 kTextLayer = 6;
constexpr u32 kLayers = (1u << kSelectionLayer) | (1u << kTextLayer);
constexpr u32 kMissing = 0xFFFFFFFFu;
constexpr u32 kUndecodedColor = 0xFF000000u;
constexpr u32 kSelectionElement = 1;
// Slack for summed heights, so that rounding alone neither brings up the scroll bar nor drops a
// row from the page: three 20-unit rows with 2-unit gaps need 64 and still fit a body of 64 if the
// float sum lands a hair above it.
constexpr float kPageFit = 0.00001f;
// Place uses this wider slack than PageRows does, so a row that overhangs the body by up to a
// quarter unit is still placed and drawn.
constexpr float kShowFit = 0.25f;
constexpr float kUnbounded = 1.0e6f;
enum : u32 { kKeyDown = 28, kKeyLeft = 29, kKeyRight = 30, kKeyUp = 31 };
// Set in layoutFlags while measuredHeight is good for measuredWidth. Anything but the width that
// can change a field's height has to clear this bit, or RowHeight keeps returning the old height.
enum : u32 { kMeasured = 2 };

// Decode request ids, shared by every list so that no two fields wait on the same id.
u32 s_decodeId = 0;

// Zero is skipped when the counter wraps (0xFFFFFFFF is followed by 1), because
// CtlListFieldRequest returns 0 to say that a field waits for nothing.
u32 NextDecodeId() {
    if (++s_decodeId == 0)
        ++s_decodeId;
    return s_decodeId;
}

// The header of a variable-length allocation. It must stay trivially copyable, since SetText and
// Decoded grow it with realloc, and the block may then move: whoever moves it stores the new
// address through the row's slot.
struct Field {
    // Points into the row's own heap array, not into m_rowArray, so it stays good when rows are
    // inserted, deleted or moved around this one. Decoded needs it because it reaches the field by
    // request id and does not know its row.
    Field **slot;          // where the row keeps this record
    float x, y, w, h;      // in the list, from the last placement
    float measuredWidth;
    float measuredHeight;
    u32 layoutFlags;
    u32 fieldMask;
    u32 state;
    u32 value;
    u32 color;
    u32 textFlags;
    // The id last given by Decode. It has a matching m_pending entry only until the answer
    // arrives, the text is replaced, the language changes or the row is freed.
    u32 requestId;
    // Once decoded this is also the length of the coded text with its terminator, which
    // LanguageChanged uses to cut the decoded part off again.
    u32 offsetResolved;    // kMissing while the decoded text is missing
    u32 textUnits;         // units used: 0 without text
    u32 textCapacity;
    // This and imageCount are fixed when the record is allocated. They decide where the data and
    // the text begin, so changing either later would make Data and Text point at the wrong bytes.
    u32 dataBytes;
    u32 imageCount;

    u32 *Images() { return reinterpret_cast<u32 *>(this + 1); }
    u8 *Data() { return reinterpret_cast<u8 *>(Images() + imageCount); }
    // The data size is rounded up to an even number to keep the 16-bit text aligned. With 2 images
    // and 5 data bytes, the data starts 8 bytes after the record and the text 14 bytes after it.
    char16_t *Text() { return reinterpret_cast<char16_t *>(Data() + ((dataBytes + 1) & ~1u)); }
    bool IsDecoded() const { return textUnits && offsetResolved != kMissing; }
    bool IsPending() const { return textUnits && offsetResolved == kMissing; }
    const char16_t *Decoded() { return Text() + offsetResolved; }
    // Size of the whole block for a given number of text units; it must use the same rounding as
    // Text, or the end of the text would fall outside the block.
    size_t Bytes(u32 capacity) const {
        return sizeof(Field) + size_t(imageCount) * sizeof(u32) + ((dataBytes + 1) & ~1u) +
               size_t(capacity) * sizeof(char16_t);
    }
};
static_assert(sizeof(Field) % alignof(u32) == 0, "the image indices follow the record");

u32 AlignFlags(const Field *f) {
    return f->state & CTL_LIST_STATE_SINGLE_LINE ? u32(FRAME_TEXT_SINGLE_LINE) : 0u;
}

// The counts go through a temporary record so that Bytes can work out the size before the block
// exists. The block comes zeroed, so images and data that are not written later read as zeros.
Field *FieldAlloc(u32 imageCount, u32 dataBytes, u32 textCapacity) {
    Field probe = {};
    probe.imageCount = imageCount;
    probe.dataBytes = dataBytes;
    auto *f = static_cast<Field *>(calloc(1, probe.Bytes(textCapacity)));
    ASSERT(f && "field");
    *f = probe;
    f->offsetResolved = kMissing;
    f->textCapacity = textCapacity;
    return f;
}

class CList {
public:
    explicit CList(FrameId frame) : m_frame(frame) { m_rowArray.SetGrowStep(64); }
    virtual void DrawField(u32 row, u32 column, Field *field);
    virtual Coord2f MeasureField(u32 row, u32 column, Field *field, float width, float height);
    virtual ~CList();

    // ---- rows and fields ----
    u32 Columns() const { return m_widths.Count(); }
    bool HasHeader() const { return FrameTestStyles(m_frame, CTL_LIST_STYLE_HEADER) != 0; }
    // The header, when there is one, is row 0 of the same array, so body rows start at 1. Until
    // the header row has been inserted this returns 0, which keeps BodyRows from going below zero.
    u32 First() const { return HasHeader() && m_rowArray.Count() ? 1 : 0; }
    u32 BodyRows() const { return m_rowArray.Count() - First(); }
    bool IsItem(u32 index) const { return index < m_rowArray.Count(); }
    Field *At(u32 row, u32 column) const { return m_rowArray[row][column]; }
    bool Selectable(u32 row) const { return !(At(row, 0)->state & CTL_LIST_STATE_UNSELECTABLE); }
    bool Mirrored() const { return FrameTestStyles(m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM) != 0; }
    // A list with one column accepts whatever column number the caller passes; with more columns
    // the number has to be in range.
    u32 Column(u32 column) const {
        if (Columns() == 1)
            return 0;
        ASSERT(column < Columns() && "column < m_widths.Count()");
        return column;
    }
    // Asks by message each time rather than keeping a copy. The struct starts zeroed, so
    // measurements nobody fills in count as 0.
    CtlListMetrics Metrics() const {
        CtlListMetrics metrics = {};
        FrameSendMsg(m_frame, CTL_LIST_MSG_GET_METRICS, nullptr, &metrics);
        return metrics;
    }

    // Widths are shares of the content width, and the last column takes what the others leave, so
    // its own entry is not read: 0.25 and 0.5 in a three-column list give a last column of 0.25.
    // No create data, or a column count of 0, gives one column of full width.
    void SetColumns(const CtlListCreate *create);
    void InsertRow(CtlListItem *items);
    void FreeRow(u32 row);
    void RemoveRow(u32 row);
    void Clear();
    void MoveRow(const CtlListMoveRow *msg);
    void SetItem(const CtlListItem *msg);
    void GetItem(CtlListItem *msg);
    void FindRow(CtlListItem *msg);
    bool Matches(Field *f, const CtlListItem *msg);
    void WriteFields(Field **slot, const CtlListItem *item);
    void SetText(Field **slot, const char16_t *coded);
    void Decode(Field *f);
    void Decoded(const FrameMsgTextDecoded *msg);
    void LanguageChanged();
    // Must run before a waiting field is freed or moved; otherwise m_pending would keep a dead
    // pointer for a late decode to write through.
    void Forget(Field *f) {
        if (f->IsPending())
            m_pending.erase(f->requestId);
    }

    // ---- measure and layout ----
    float TextHeight() const { return FrameGetTextHeight(m_frame); }
    float RowHeight(u32 row, float contentWidth);
    float BodyHeight(float contentWidth);
    bool AllRowsFit(float contentWidth);
    u32 PageRows(float contentWidth);
    // The largest m_top that still fills the last page: 10 body rows with a page of 4 give 6. It
    // is 0 when everything fits on one page.
    u32 MaxTop() const { return BodyRows() > m_pageRows ? BodyRows() - m_pageRows : 0; }
    void Layout();
    void Place();
    void PlaceRow(u32 row, float x, float y, float height, float gap);
    // Takes CTL_LIST_INDEX_NULL as well, which fails IsItem, so callers can pass the selection
    // without testing it.
    void MarkRow(u32 row) {
        if (IsItem(row))
            for (u32 c = 0; c < Columns(); ++c)
                At(row, c)->layoutFlags &= ~kMeasured;
    }
    // Drops the positions but not the cached heights; a caller whose change affects a height
    // clears kMeasured itself.
    void Relayout() {
        m_placed = false;
        FrameInvalidateSize(m_frame);
        Redraw();
    }
    void Redraw() { FrameInvalidateContentLayers(m_frame, kLayers); }
    void Measure(FrameMsgMeasure *msg);
    void Paint(const FrameMsgPaint *paint);

    // ---- scrolling and selection ----
    i32 BarPos() const {
        if (!Mirrored())
            return i32(m_top);
        return i32(std::max<i64>(i64(BodyRows()) - m_pageRows - m_top, 0));
    }
    void UpdateBar();
    void SetTop(i64 top);
    void ScrollNotify(u32 notifyId, void *notifyData);
    void Select(u32 row, bool notify);
    void Key(const FrameMsgKey *key, bool *handled);

    // ---- mouse ----
    CtlListField HitTest(float x, float y);
    Coord2f ToParent(float x, float y) const {
        Coord2f out;
        const Coord2f p = {x, y};
        FrameMapPoint(&out, m_frame, &p, FrameGetParent(m_frame));
        return out;
    }
    void MouseButton(const FrameMsgMouse *mouse);
    void MouseTrack(const FrameMsgMouse *mouse);
    void Hover(CtlListField field, float x, float y);
    void Drag(u32 notifyId, const FrameMsgDrag *drag);
    void ClickRow(const CtlListClickRow *msg, u32 notifyId);

    FrameId m_frame;
    Coord2f m_size = {0, 0};
    // Room inside the borders, without the column gaps and the scroll bar. The height still
    // includes the header, which BodyHeight takes off.
    Coord2f m_content = {0, 0};
    HFrameImageList m_images = nullptr;
    // How many rows fit when counted back from the last row. It can differ from m_rowsShown when
    // rows have different heights, and is at least 1.
    u32 m_pageRows = 1;
    // The first visible body row, counted without the header: with a header, m_top 3 stands for
    // array row 4. The selection and the hover are array indices, so the two must be converted
    // with First before they are compared.
    u32 m_top = 0;
    TArray<Field **> m_rowArray;
    // The bar's width plus a quarter of the text height as spacing, or 0 while the bar is hidden.
    float m_barWidth = 0;
    u32 m_selection = CTL_LIST_INDEX_NULL;
    CtlListField m_hover = {CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL};
    // Body rows that the last Place put on screen; it is only current while m_placed is set.
    u32 m_rowsShown = 0;
    TArray<float> m_widths;
    // Fields waiting for a decode, by request id. The pointers are not owned, and an entry is
    // erased before its field is moved or freed.
    std::unordered_map<u32, Field *> m_pending;
    // Says that the fields' x, y, w and h match the present rows, top and size.
    bool m_placed = false;
};

CList::~CList() {
    for (u32 row = 0; row < m_rowArray.Count(); ++row) {
        for (u32 c = 0; c < Columns(); ++c)
            free(At(row, c));
        delete[] m_rowArray[row];
    }
    if (m_images)
        HandleClose(m_images);
}

// ---- columns and rows ---------------------------------------------------------------------------------

void CList::SetColumns(const CtlListCreate *create) {
    ASSERT(!m_widths.Count() && "!m_widths.Count()");
    const u32 columns = create && create->columns ? create->columns : 1;
    float remaining = 1.0f;
    // The running remainder keeps the shares from adding up to more than the whole. Tiny negative
    // values from rounding are accepted and stored as 0.
    for (u32 c = 0; c + 1 < columns; ++c) {
        const float width = create->widths[c];
        ASSERT(width > -FLT_EPSILON && "colWidth > -FLT_EPSILON");
        ASSERT(width <= remaining && "colWidth <= remainingWidth");
        m_widths.Add(std::max(width, 0.0f));
        remaining -= width;
    }
    m_widths.Add(std::max(remaining, 0.0f));
}

// Replaces the coded text and drops any decoded text. The field then counts as pending but has no
// request yet, so the caller must follow with Decode. Forget comes first because realloc may move
// the record and because an answer to the old text must no longer find this field.
void CList::SetText(Field **slot, const char16_t *coded) {
    Field *f = *slot;
    Forget(f);
    const u32 units = StrLen(coded) + 1;
    if (units > f->textCapacity) {
        f = static_cast<Field *>(realloc(f, f->Bytes(units)));
        ASSERT(f && "field");
        f->textCapacity = units;
        *slot = f;
    }
    memcpy(f->Text(), coded, units * sizeof(char16_t));
    f->textUnits = units;
    f->offsetResolved = kMissing;
}

// The id and the map entry are set before the call goes out, so that an answer arriving inside it
// is matched. The record may have been moved by then, so callers must not use their pointer
// afterwards.
void CList::Decode(Field *f) {
    f->requestId = NextDecodeId();
    m_pending[f->requestId] = f;
    // The decode may arrive before the call returns: the field is in its row already.
    FrameDecodeText(m_frame, f->Text(), f->requestId);
}

// Copies just the parts named in the mask. Image and data counts must fit the record: InsertRow
// allocates to match and SetItem asserts it. A shorter array overwrites the front and leaves the
// rest, so 2 images written to a record with 3 keep the third.
void CList::WriteFields(Field **slot, const CtlListItem *item) {
    Field *f = *slot;
    const u32 mask = item->fieldMask;
    if (mask & CtlListItem::FIELD_DATA) {
        ASSERT((item->data || !item->dataBytes) && "msg.data");
        memcpy(f->Data(), item->data, item->dataBytes);
    }
    if (mask & CtlListItem::FIELD_IMAGES) {
        ASSERT((item->images || !item->imageCount) && "msg.images");
        memcpy(f->Images(), item->images, size_t(item->imageCount) * sizeof(u32));
    }
    if (mask & CtlListItem::FIELD_STATE)
        f->state = item->state;
    if (mask & CtlListItem::FIELD_VALUE)
        f->value = item->value;
    if (mask & CtlListItem::FIELD_STYLE) {
        f->color = item->color;
        f->textFlags = item->textFlags;
    }
    // The mask gathers over the field's life, and a style bit once set stays. MeasureField and
    // DrawField test that bit to choose the field's own text flags and colour.
    f->fieldMask |= mask & ~u32(CtlListItem::FIELD_INDEX);
    f->layoutFlags &= ~kMeasured;
    // Text has to come last: SetText may move the record, after which f no longer points at it and
    // only the slot does.
    if (mask & CtlListItem::FIELD_TEXT) {
        ASSERT(item->text && "msg.text");
        SetText(slot, item->text);
    }
}

// Takes one item per column, and the first item's index places the whole row. An index beyond the
// end, or none, appends the row. The index and column actually used are written back into the
// caller's items.
void CList::InsertRow(CtlListItem *items) {
    ASSERT(items && "items");
    const u32 count = m_rowArray.Count();
    u32 insert = count;
    if ((items[0].fieldMask & CtlListItem::FIELD_INDEX) && items[0].index <= count)
        insert = items[0].index;
    // With a header, index 0 is open only to the header itself, which has to be the first row in.
    ASSERT((!(HasHeader() && insert == CTL_LIST_INDEX_HEADER) || !m_rowArray.Count()) &&
           "!(header && insert == CTL_LIST_INDEX_HEADER) || !m_rowArray.Count()");
    const u32 columns = Columns();
    Field **row = new Field *[columns];
    for (u32 c = 0; c < columns; ++c) {
        const CtlListItem &item = items[c];
        const u32 images = item.fieldMask & CtlListItem::FIELD_IMAGES ? item.imageCount : 0;
        const u32 data = item.fieldMask & CtlListItem::FIELD_DATA ? item.dataBytes : 0;
        const u32 text = item.fieldMask & CtlListItem::FIELD_TEXT && item.text ? StrLen(item.text) + 1 : 0;
        row[c] = FieldAlloc(images, data, text);
        row[c]->slot = &row[c];
        WriteFields(&row[c], &item);
        items[c].index = insert;
        items[c].column = c;
    }
    m_rowArray.Insert(row, insert);
    // The selection follows its row: inserting at 2 while 5 is selected moves the selection to 6.
    if (m_selection != CTL_LIST_INDEX_NULL && m_selection >= insert)
        ++m_selection;
    m_hover = {CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL};
    UpdateBar();
    Relayout();
    // Decodes are requested once the row is in the list and laid out for, since an answer may come
    // at once and calls Relayout. Decoded may replace the record, so each turn reads row[c]
    // afresh.
    for (u32 c = 0; c < columns; ++c)
        if (row[c]->textUnits)
            Decode(row[c]);
}

void CList::FreeRow(u32 row) {
    for (u32 c = 0; c < Columns(); ++c) {
        Forget(At(row, c));
        free(At(row, c));
    }
    delete[] m_rowArray[row];
    m_rowArray[row] = nullptr;
}

// CTL_LIST_INDEX_NULL removes the selected row, and does nothing when there is no selection. The
// header cannot be removed.
void CList::RemoveRow(u32 row) {
    if (row == CTL_LIST_INDEX_NULL)
        row = m_selection;
    ASSERT((!HasHeader() || row != CTL_LIST_INDEX_HEADER) &&
           "!FrameTestStyles(m_frame, CTL_LIST_STYLE_HEADER) || index != CTL_LIST_INDEX_HEADER");
    if (!IsItem(row))
        return;
    const FrameId id = m_frame;
    m_hover = {CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL};
    // The parent is told while the row is still in the list, so it can still read the row's items.
    // It may also remove rows or destroy the frame in answer, hence the two tests that follow.
    FrameNotify(id, CTL_LIST_NOTIFY_ROW_REMOVED, reinterpret_cast<void *>(uintptr_t(row)), nullptr);
    if (!FrameIsValid(id) || !IsItem(row))
        return;
    FreeRow(row);
    m_rowArray.Delete(row);
    // With fewer rows the old top may lie past the last page, so it is clamped before the bar is
    // told its position.
    m_top = std::min(m_top, MaxTop());
    UpdateBar();
    Relayout();
    if (m_selection == CTL_LIST_INDEX_NULL || m_selection < row)
        return;
    if (m_selection > row) {
        --m_selection;
        return;
    }
    // The removed row was selected: the row that took its place, else the nearest one before it,
    // else the first one after it.
    m_selection = CTL_LIST_INDEX_NULL;
    const u32 count = m_rowArray.Count();
    const u32 first = First();
    u32 chosen = CTL_LIST_INDEX_NULL;
    if (count > first) {
        // The removed row's index now belongs to its successor. With 4 rows left after removing
        // row 2, the search tries 2, 1, 0 and then 3; after removing the last row it starts at the
        // new last one.
        const u32 start = std::min(row, count - 1);
        for (u32 r = start + 1; r-- > first && chosen == CTL_LIST_INDEX_NULL;)
            if (Selectable(r))
                chosen = r;
        for (u32 r = start + 1; r < count && chosen == CTL_LIST_INDEX_NULL; ++r)
            if (Selectable(r))
                chosen = r;
    }
    if (chosen != CTL_LIST_INDEX_NULL) {
        m_selection = chosen;
        MarkRow(chosen);
    }
    // Sent even when no selectable row is left, with CTL_LIST_INDEX_NULL as the selection.
    FrameNotify(id, CTL_LIST_NOTIFY_SELECTION, reinterpret_cast<void *>(uintptr_t(m_selection)), nullptr);
}

// Removes the body rows and keeps the header. The selection is dropped without a selection
// notification.
void CList::Clear() {
    const FrameId id = m_frame;
    const u32 first = First();
    m_hover = {CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL};
    // Indices hold while the parent hears of each row: the array shrinks once at the end.
    for (u32 row = first; row < m_rowArray.Count(); ++row) {
        if (!m_rowArray[row])
            continue;
        FrameNotify(id, CTL_LIST_NOTIFY_ROW_REMOVED, reinterpret_cast<void *>(uintptr_t(row)), nullptr);
        if (!FrameIsValid(id))
            return;
        if (row < m_rowArray.Count() && m_rowArray[row])
            FreeRow(row);
    }
    for (u32 row = m_rowArray.Count(); row-- > first;)
        if (!m_rowArray[row])
            m_rowArray.Delete(row);
    m_selection = CTL_LIST_INDEX_NULL;
    UpdateBar();
    Relayout();
}

// The row's pointer array moves as a whole, so slots and waiting decodes stay good. dstIndex is
// the row's final index, counted after it has been taken out.
void CList::MoveRow(const CtlListMoveRow *msg) {
    ASSERT(msg && "msg");
    ASSERT(!(HasHeader() && msg->srcIndex == CTL_LIST_INDEX_HEADER) && "msg.srcIndex != CTL_LIST_INDEX_HEADER");
    ASSERT(!(HasHeader() && msg->dstIndex == CTL_LIST_INDEX_HEADER) && "msg.dstIndex != CTL_LIST_INDEX_HEADER");
    ASSERT(IsItem(msg->srcIndex) && "IsItem(msg.srcIndex)");
    ASSERT(IsItem(msg->dstIndex) && "IsItem(msg.dstIndex)");
    const u32 src = msg->srcIndex, dst = msg->dstIndex;
    if (src == dst)
        return;
    Field **row = m_rowArray[src];
    m_rowArray.Delete(src);
    m_rowArray.Insert(row, dst);
    // Rows between the two places shift by one and the selection shifts with them. Moving row 1 to
    // 4 turns a selection of 3 into 2; moving row 4 to 1 turns a selection of 3 into 4.
    if (m_selection == src)
        m_selection = dst;
    else if (m_selection != CTL_LIST_INDEX_NULL && src < m_selection && m_selection <= dst)
        --m_selection;
    else if (m_selection != CTL_LIST_INDEX_NULL && dst <= m_selection && m_selection < src)
        ++m_selection;
    m_hover = {CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL};
    Relayout();
}

// Changes one field in place. Images and data may not exceed what the row was inserted with, as
// the record has no room to grow them; the text can be of any length.
void CList::SetItem(const CtlListItem *msg) {
    ASSERT(msg && "msg");
    ASSERT(IsItem(msg->index) && "IsItem(msg.index)");
    Field **slot = &m_rowArray[msg->index][Column(msg->column)];
    const Field *f = *slot;
    ASSERT((!(msg->fieldMask & CtlListItem::FIELD_IMAGES) || msg->imageCount <= f->imageCount) &&
           "!(msg.fieldMask & CtlListItem::FIELD_IMAGES) || msg.imageCount <= ptr->imageCount");
    ASSERT((!(msg->fieldMask & CtlListItem::FIELD_DATA) || msg->dataBytes <= f->dataBytes) &&
           "!(msg.fieldMask & CtlListItem::FIELD_DATA) || msg.dataBytes <= ptr->dataBytes");
    WriteFields(slot, msg);
    Relayout();
    // Reads the slot again because WriteFields may have moved the record, which leaves f stale.
    if (msg->fieldMask & CtlListItem::FIELD_TEXT)
        Decode(*slot);
}

// An index of CTL_LIST_INDEX_NULL asks about the selection. With an empty field mask the call does
// no more than report that index; otherwise a row that does not exist comes back as
// CTL_LIST_INDEX_NULL with nothing else filled in.
void CList::GetItem(CtlListItem *msg) {
    ASSERT(msg && "msg");
    if (msg->index == CTL_LIST_INDEX_NULL)
        msg->index = m_selection;
    if (!msg->fieldMask)
        return;
    if (!IsItem(msg->index)) {
        msg->index = CTL_LIST_INDEX_NULL;
        return;
    }
    Field *f = At(msg->index, Column(msg->column));
    const u32 mask = msg->fieldMask;
    if (mask & CtlListItem::FIELD_TEXT) {
        ASSERT(msg->text && "msg.text");
        // The coded text is not handed out while a decode is outstanding.
        StrCopy(msg->text, f->IsDecoded() ? f->Decoded() : u"", msg->textChars);
    }
    if (mask & CtlListItem::FIELD_STATE)
        msg->state = f->state;
    if (mask & CtlListItem::FIELD_IMAGES) {
        // The count goes in as the room in the caller's array and comes out as the number copied:
        // room for 4 with 2 images stored returns 2. The data bytes below work the same way.
        msg->imageCount = std::min(msg->imageCount, f->imageCount);
        ASSERT((msg->images || !msg->imageCount) && "msg.images");
        // The item struct serves both directions; its pointers are const for the setters, but here
        // they are the caller's output buffers.
        memcpy(const_cast<u32 *>(msg->images), f->Images(), size_t(msg->imageCount) * sizeof(u32));
    }
    if (mask & CtlListItem::FIELD_DATA) {
        msg->dataBytes = std::min(msg->dataBytes, f->dataBytes);
        ASSERT((msg->data || !msg->dataBytes) && "msg.data");
        memcpy(const_cast<void *>(msg->data), f->Data(), msg->dataBytes);
    }
    if (mask & CtlListItem::FIELD_VALUE)
        msg->value = f->value;
    if (mask & CtlListItem::FIELD_STYLE) {
        msg->color = f->color;
        msg->textFlags = f->textFlags;
    }
}

// Every part named in the mask must be equal, and images and data must also have the same length.
// Text is compared in its decoded form, so a field that still waits for its decode does not match.
// An empty mask matches any field.
bool CList::Matches(Field *f, const CtlListItem *msg) {
    const u32 mask = msg->fieldMask;
    if ((mask & CtlListItem::FIELD_TEXT) && (!f->IsDecoded() || StrCmp(f->Decoded(), msg->text) != 0))
        return false;
    if ((mask & CtlListItem::FIELD_STATE) && f->state != msg->state)
        return false;
    if ((mask & CtlListItem::FIELD_VALUE) && f->value != msg->value)
        return false;
    if ((mask & CtlListItem::FIELD_STYLE) && (f->color != msg->color || f->textFlags != msg->textFlags))
        return false;
    if ((mask & CtlListItem::FIELD_IMAGES) &&
        (f->imageCount != msg->imageCount || memcmp(f->Images(), msg->images, size_t(f->imageCount) * sizeof(u32))))
        return false;
    if ((mask & CtlListItem::FIELD_DATA) &&
        (f->dataBytes != msg->dataBytes || memcmp(f->Data(), msg->data, f->dataBytes)))
        return false;
    return true;
}

// Returns the first match in one column, or CTL_LIST_INDEX_NULL. The header is not searched.
void CList::FindRow(CtlListItem *msg) {
    ASSERT(msg && "msg");
    ASSERT((!(msg->fieldMask & CtlListItem::FIELD_TEXT) || msg->text) && "msg.text");
    const u32 column = Column(msg->column);
    msg->index = CTL_LIST_INDEX_NULL;
    for (u32 row = First(); row < m_rowArray.Count(); ++row)
        if (Matches(At(row, column), msg)) {
            msg->index = row;
            return;
        }
}

void CList::Decoded(const FrameMsgTextDecoded *msg) {
    // An id that is not in the map belongs to text that has since been replaced, freed or reset
    // for a new language, and its answer is dropped.
    const auto found = m_pending.find(msg->value);
    if (found == m_pending.end())
        return;
    Field *f = found->second;
    m_pending.erase(found);
    const u32 units = StrLen(msg->text) + 1;
    // The decoded text is put behind the coded one, which is kept for the next language change.
    // Coded text of 5 units and an answer of 9, terminators included, need 14 units, with
    // offsetResolved at 5.
    const u32 need = f->textUnits + units;
    if (need > f->textCapacity) {
        Field **slot = f->slot;
        f = static_cast<Field *>(realloc(f, f->Bytes(need)));
        ASSERT(f && "field");
        f->textCapacity = need;
        *slot = f;
    }
    memcpy(f->Text() + f->textUnits, msg->text, units * sizeof(char16_t));
    f->offsetResolved = f->textUnits;
    f->textUnits = need;
    f->layoutFlags &= ~kMeasured;
    Relayout();
}

// Goes back to the coded text of every field, header included, and asks for it again. The map is
// cleared first so that answers in the old language find nothing.
void CList::LanguageChanged() {
    m_pending.clear();
    for (u32 row = 0; row < m_rowArray.Count(); ++row)
        for (u32 c = 0; c < Columns(); ++c) {
            Field *f = At(row, c);
            if (!f->textUnits)
                continue;
            if (f->offsetResolved != kMissing)
                f->textUnits = f->offsetResolved;
            f->offsetResolved = kMissing;
            f->layoutFlags &= ~kMeasured;
        }
    Relayout();
    // Requests go out after every field is reset: a decode may arrive within its request.
    for (u32 row = 0; row < m_rowArray.Count(); ++row)
        for (u32 c = 0; c < Columns(); ++c)
            if (At(row, c)->textUnits)
                Decode(At(row, c));
}

// ---- measure and layout ----------------------------------------------------------------------------

Coord2f CList::MeasureField(u32 row, u32 column, Field *f, float width, float height) {
    const float textHeight = TextHeight();
    if (FrameTestStyles(m_frame, CTL_LIST_STYLE_OWNER_DRAW)) {
        CtlListNotifyMeasureField msg = {row, column, width, height};
        Coord2f size = {width, textHeight};
        FrameNotify(m_frame, CTL_LIST_NOTIFY_MEASURE_FIELD, &msg, &size);
        return size;
    }
    Coord2f size = {width, textHeight};
    if (f->IsDecoded()) {
        // Text starts after the images, each a square as high as a line: with a text height of 16
        // and 2 images it starts at 32. The same offset is used in DrawField, and the two must
        // agree for the wrapping to match.
        const Rect2f rect = {f->imageCount * textHeight, 0, width, height};
        const u32 align = AlignFlags(f);
        Coord2f text;
        FrameMeasureText(&text, m_frame, f->Decoded(), -1, &rect, align, FRAME_TEXT_STYLE_DEFAULT,
                         f->fieldMask & CtlListItem::FIELD_STYLE ? f->textFlags : 0, nullptr);
        // A field is at least one line high, so rows without text, or whose text is still missing,
        // keep their place.
        size.y = std::max(size.y, text.y);
    }
    return size;
}

// The height of the tallest field in the row. Each field's height is cached for one width, so
// measuring for a parent at another width makes the next layout measure again.
float CList::RowHeight(u32 row, float contentWidth) {
    float height = 0;
    for (u32 c = 0; c < Columns(); ++c) {
        Field *f = At(row, c);
        const float width = m_widths[c] * contentWidth;
        if (!(f->layoutFlags & kMeasured) || f->measuredWidth != width) {
            const FrameId id = m_frame;
            // Before the list has a size (measured for a parent) the text may take any height.
            const Coord2f size = MeasureField(row, c, f, width, m_content.y > 0 ? m_content.y : kUnbounded);
            ASSERT(FrameIsValid(id) && "FrameIsValid(m_frame)");
            // Fetched again because an owner-draw parent may set the item while it answers, which
            // can move the record.
            f = At(row, c);
            f->measuredWidth = width;
            f->measuredHeight = size.y;
            f->layoutFlags |= kMeasured;
        }
        height = std::max(height, f->measuredHeight);
    }
    return height;
}

float CList::BodyHeight(float contentWidth) {
    float height = m_content.y;
    if (First())
        height -= RowHeight(0, contentWidth) + Metrics().rowGap;
    return height;
}

// Counted from the first row: stops as soon as the rows outgrow the room.
bool CList::AllRowsFit(float contentWidth) {
    const float room = BodyHeight(contentWidth) + kPageFit;
    const float gap = Metrics().rowGap;
    float used = 0;
    for (u32 row = First(); row < m_rowArray.Count(); ++row) {
        // A gap is counted between rows but not before the first: heights of 20, 20 and 20 with a
        // gap of 2 add up to 64.
        used += RowHeight(row, contentWidth) + (row > First() ? gap : 0);
        if (used > room)
            return false;
    }
    return true;
}

// Counts back from the last row, so that MaxTop is the top at which the final rows fill the page.
// The minimum of 1 lets scrolling reach a row that is taller than the body.
u32 CList::PageRows(float contentWidth) {
    const float room = BodyHeight(contentWidth) + kPageFit;
    const float gap = Metrics().rowGap;
    float used = 0;
    u32 rows = 0;
    for (u32 row = m_rowArray.Count(); row-- > First();) {
        const float height = RowHeight(row, contentWidth) + (rows ? gap : 0);
        if (used + height > room)
            break;
        used += height;
        ++rows;
    }
    return std::max<u32>(rows, 1);
}

// Runs when the size changes. Whether a bar is wanted is decided at the full width; the bar then
// narrows the content, which can make text wrap, so PageRows has to come after it with the final
// width.
void CList::Layout() {
    const CtlListMetrics metrics = Metrics();
    const FrameId id = m_frame;
    const float width = m_size.x - metrics.leftBorder - metrics.rightBorder - metrics.columnGap * Columns();
    m_content = {std::max(width, 0.0f), std::max(m_size.y - metrics.topBorder - metrics.bottomBorder, 0.0f)};
    const bool wanted = FrameTestStyles(id, CTL_LIST_STYLE_SCROLL_ALWAYS) || !AllRowsFit(m_content.x);
    const FrameId bar = FrameGetChild(id, kBar);
    m_barWidth = 0;
    if (bar) {
        if (wanted) {
            Coord2f size;
            const Coord2f limit = {0, m_size.y};
            FrameMeasure(&size, bar, &limit);
            // A bar 16 wide with a text height of 16 takes 20 from the content. In a list 200 wide
            // the bar itself sits at x 184, or at 0 with the left-hand style.
            m_barWidth = size.x + TextHeight() / 4;
            const float x = FrameTestStyles(id, CTL_LIST_STYLE_SCROLL_LEFT) ? 0 : m_size.x - size.x;
            const Coord2f pos = {x, 0}, dims = {size.x, m_size.y};
            FrameSetRectAnchored(bar, &pos, &dims, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
            m_content.x = std::max(m_content.x - m_barWidth, 0.0f);
        }
        FrameShow(bar, wanted);
    }
    m_pageRows = PageRows(m_content.x);
    m_placed = false;
    UpdateBar();
    // The page size may have changed, so the top is passed through SetTop to be clamped to the new
    // MaxTop and the bar told again.
    SetTop(m_top);
    Redraw();
}

void CList::PlaceRow(u32 row, float x, float y, float height, float gap) {
    Coord2f snapped;
    const Coord2f p = {x, y};
    // Only the row's origin is snapped. The columns are laid out from it by adding widths, so
    // fractions in a column's width carry over to the next column.
    FrameSnapPoint(&snapped, &p);
    float fx = snapped.x;
    for (u32 c = 0; c < Columns(); ++c) {
        Field *f = At(row, c);
        f->x = fx;
        f->y = snapped.y;
        f->w = m_widths[c] * m_content.x;
        f->h = height;
        fx += f->w + gap;
    }
}

// Gives positions to the header and to the rows that fit from m_top on. Rows scrolled out of view
// keep whatever position they had, so Paint and HitTest have to skip them.
void CList::Place() {
    if (m_placed)
        return;
    // Set before any measuring: if an owner-draw parent causes a Relayout while it answers, the
    // flag is cleared again and the next caller places once more.
    m_placed = true;
    const CtlListMetrics metrics = Metrics();
    const float left = metrics.leftBorder + (FrameTestStyles(m_frame, CTL_LIST_STYLE_SCROLL_LEFT) ? m_barWidth : 0);
    const float top = m_size.y - metrics.topBorder;
    const bool mirrored = Mirrored();
    float used = 0;
    if (First()) {
        const float height = RowHeight(0, m_content.x);
        PlaceRow(0, left, top - height, height, metrics.columnGap);
        used = height + metrics.rowGap;
    }
    const float room = BodyHeight(m_content.x) + kShowFit;
    float body = 0;
    u32 shown = 0;
    for (u32 row = First() + m_top; row < m_rowArray.Count(); ++row) {
        const float height = RowHeight(row, m_content.x);
        const float gap = shown ? metrics.rowGap : 0;
        if (body + gap + height > room)
            break;
        body += gap + height;
        // y grows upwards and names the row's bottom edge. In a list 100 high with borders of 2,
        // rows of 20 and a gap of 1, the first two rows get y 78 and 57, or 2 and 23 when
        // mirrored.
        const float y = mirrored ? metrics.bottomBorder + body - height : top - used - body;
        PlaceRow(row, left, y, height, metrics.columnGap);
        ++shown;
    }
    m_rowsShown = shown;
}

// Answers the height that all rows need at the offered width, header included, and leaves out any
// scroll bar. A dimension of 0 or less counts as not given: the width falls back to the present
// one and the height is open.
void CList::Measure(FrameMsgMeasure *msg) {
    const CtlListMetrics metrics = Metrics();
    const float width = msg->available.x > 0 ? msg->available.x : m_size.x;
    const float content = std::max(width - metrics.leftBorder - metrics.rightBorder - metrics.columnGap * Columns(), 0.0f);
    const float limit = msg->available.y > 0 ? msg->available.y : 3.0e38f;
    float height = metrics.topBorder + metrics.bottomBorder;
    // Stops at the offered height, which saves measuring the rest of a long list.
    for (u32 row = 0; row < m_rowArray.Count() && height < limit; ++row)
        height += RowHeight(row, content) + (row ? metrics.rowGap : 0);
    *msg->size = {width, std::min(height, limit)};
}

void CList::DrawField(u32 row, u32 column, Field *f) {
    const FrameId id = m_frame;
    if (FrameTestStyles(id, CTL_LIST_STYLE_OWNER_DRAW)) {
        TArray<HGrModel> models;
        CtlListNotifyDrawField msg = {row, column, {0, 0, f->w, f->h}, {f->x, f->y}, &models};
        FrameNotify(id, CTL_LIST_NOTIFY_DRAW_FIELD, &msg, nullptr);
        if (FrameIsValid(id) && models.Count())
            FrameAddModels(id, models.Count(), models.Ptr(), kTextLayer);
        // The parent hands its models over: the list closes each handle after adding it, and also
        // when the frame is gone.
        for (HGrModel model : models)
            HandleClose(model);
        return;
    }
    const float textHeight = TextHeight();
    // Text that still waits for its decode is drawn as a one-unit line along the bottom of the
    // field.
    if (f->IsPending()) {
        const Rect2f line = {f->x, f->y, f->x + f->w, f->y + 1};
        FrameAddBackground(id, &line, kUndecodedColor, kTextLayer, nullptr);
    } else if (f->IsDecoded()) {
        const Rect2f rect = {f->x + f->imageCount * textHeight, f->y, f->x + f->w, f->y + f->h};
        const u32 align = AlignFlags(f);
        if (f->fieldMask & CtlListItem::FIELD_STYLE) {
            FrameAddText(id, f->Decoded(), -1, &rect, align, FRAME_TEXT_STYLE_DEFAULT, f->textFlags, f->color, nullptr,
                         nullptr, kTextLayer);
        } else {
            // Unstyled text is sent as a message to the list's own frame, so another frame class
            // can draw it differently; ControlMessage holds the default. A selected row counts as
            // selected before its unselectable state is looked at.
            const u32 msgId = row == m_selection                           ? CTL_LIST_MSG_DRAW_TEXT_SELECTED
                              : f->state & CTL_LIST_STATE_UNSELECTABLE ? CTL_LIST_MSG_DRAW_TEXT_DISABLED
                                                                         : CTL_LIST_MSG_DRAW_TEXT;
            FrameTextRecord record = {f->Decoded(), -1, rect, align, 0, 0, nullptr, nullptr};
            FrameSendMsg(id, msgId, &record, nullptr);
        }
    }
    if (!m_images || !FrameIsValid(id) || textHeight <= 0)
        return;
    f = At(row, column);
    // Only whole icons are drawn: a field 50 wide with a text height of 16 has room for 3. They
    // sit at the top of the field, level with the first line of text.
    const u32 fit = u32(std::min<float>(float(f->imageCount), floorf(f->w / textHeight)));
    for (u32 i = 0; i < fit; ++i) {
        const Rect2f icon = {f->x + i * textHeight, f->y + f->h - textHeight, f->x + (i + 1) * textHeight, f->y + f->h};
        FrameAddImage(id, &icon, m_images, f->Images()[i], kTextLayer, nullptr);
    }
}

void CList::Paint(const FrameMsgPaint *paint) {
    const FrameId id = m_frame;
    Place();
    const u32 first = First(), end = std::min(first + m_top + m_rowsShown, m_rowArray.Count());
    if (paint->dirtyLayers & (1u << kTextLayer)) {
        for (u32 row = 0; row < end; ++row) {
            if (row >= first && row < first + m_top)
                continue;
            for (u32 c = 0; c < Columns() && FrameIsValid(id); ++c)
                DrawField(row, c, At(row, c));
            // A callback that caused a Relayout has made the positions and the end computed above
            // stale. Drawing stops here, and the Redraw inside Relayout has already asked for a
            // new paint.
            if (!FrameIsValid(id) || !m_placed)
                return;
        }
    }
    const u32 sel = m_selection;
    if ((paint->dirtyLayers & (1u << kSelectionLayer)) && sel != CTL_LIST_INDEX_NULL && sel >= first + m_top && sel < end) {
        const Field *f = At(sel, 0);
        // One rectangle from the first column's left edge covers the row, rather than one for each
        // field.
        const Rect2f rect = {f->x, f->y, f->x + m_content.x, f->y + f->h};
        FramePaintBackground(id, 1, kSelectionElement, &rect, kSelectionLayer, nullptr);
    }
}

// ---- scrolling and selection --------------------------------------------------------------------------

void CList::UpdateBar() {
    const FrameId bar = FrameGetChild(m_frame, kBar);
    if (!bar)
        return;
    // An empty list keeps the range {0, 0}: a bar's range never ends before it starts.
    const CtlScrollRange range = {0, i32(std::max<u32>(BodyRows(), 1) - 1)};
    // Ten body rows with a page of 4 give the bar a range of 0 to 9 and a size of 4, while the
    // position goes no higher than MaxTop, here 6.
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, const_cast<CtlScrollRange *>(&range), nullptr);
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_SIZE, reinterpret_cast<void *>(uintptr_t(m_pageRows)), nullptr);
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POS, reinterpret_cast<void *>(intptr_t(BarPos())), nullptr);
}

// Takes a signed 64-bit value so that callers can add steps without checking for underflow: a top
// of 0 moved back by one arrives as -1 and becomes 0. The bar is told even when the top did not
// change, which brings back a bar that was moved past the end.
void CList::SetTop(i64 top) {
    const u32 clamped = u32(std::clamp<i64>(top, 0, MaxTop()));
    if (clamped != m_top) {
        m_top = clamped;
        m_placed = false;
        Redraw();
    }
    if (const FrameId bar = FrameGetChild(m_frame, kBar))
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POS, reinterpret_cast<void *>(intptr_t(BarPos())), nullptr);
}

void CList::ScrollNotify(u32 notifyId, void *notifyData) {
    // Brings m_rowsShown up to date before it is used for the page steps.
    Place();
    const i64 shown = m_rowsShown;
    i64 delta = 0;
    switch (notifyId) {
    case CTL_SCROLL_NOTIFY_STEP_FORWARD: delta = 1; break;
    case CTL_SCROLL_NOTIFY_STEP_BACK: delta = -1; break;
    case CTL_SCROLL_NOTIFY_PAGE_FORWARD: delta = shown - 1; break;
    case CTL_SCROLL_NOTIFY_PAGE_BACK: delta = -(shown + 1); break;
    case CTL_SCROLL_NOTIFY_POS: {
        const i64 pos = i32(intptr_t(notifyData));
        SetTop(Mirrored() ? i64(BodyRows()) - m_pageRows - pos : pos);
        return;
    }
    default: return;
    }
    // In a mirrored list forward on the bar leads towards the first rows, so the step changes
    // sign.
    SetTop(i64(m_top) + (Mirrored() ? -delta : delta));
}

// An unselectable row clears the selection instead of taking it. With notify set the parent hears
// of the result even if nothing changed, so a click on the selected row is reported too; the
// SELECT message passes false.
void CList::Select(u32 row, bool notify) {
    if (FrameTestStyles(m_frame, CTL_LIST_STYLE_NO_SELECT))
        return;
    ASSERT((row == CTL_LIST_INDEX_NULL || IsItem(row)) && "index == (unsigned)-1 || IsItem(index)");
    if (row != m_selection) {
        MarkRow(m_selection);
        if (row != CTL_LIST_INDEX_NULL && !Selectable(row))
            row = CTL_LIST_INDEX_NULL;
        m_selection = row;
        // Scrolls just far enough to show the row. With m_top 2 and 4 rows shown, selecting body
        // row 7 gives a top of 4, making it the last row shown; selecting body row 1 makes it the
        // top. Before the first placement there is nothing to scroll against.
        if (row != CTL_LIST_INDEX_NULL && row >= First() && m_rowsShown) {
            const u32 body = row - First();
            if (body < m_top)
                SetTop(body);
            else if (body >= m_top + m_rowsShown)
                SetTop(i64(body) - m_rowsShown + 1);
        }
        MarkRow(row);
        Redraw();
    }
    if (notify)
        FrameNotify(m_frame, CTL_LIST_NOTIFY_SELECTION, reinterpret_cast<void *>(uintptr_t(m_selection)), nullptr);
}

// Moves to the next selectable row in the key's direction without wrapping round. With no
// selection, down starts at the first body row and up at the last. The four arrow keys count as
// handled even if no row is found, and the parent is then told the unchanged selection.
void CList::Key(const FrameMsgKey *key, bool *handled) {
    const u32 count = m_rowArray.Count(), first = First();
    u32 found = CTL_LIST_INDEX_NULL;
    switch (key->key) {
    case kKeyDown:
    case kKeyRight: {
        const u32 start = m_selection == CTL_LIST_INDEX_NULL ? first : m_selection + 1;
        for (u32 r = start; r < count && found == CTL_LIST_INDEX_NULL; ++r)
            if (Selectable(r))
                found = r;
        break;
    }
    case kKeyUp:
    case kKeyLeft: {
        const u32 start = m_selection == CTL_LIST_INDEX_NULL ? count : m_selection;
        // The test decrements r before the body runs, so the search begins one row above the
        // selection.
        for (u32 r = start; r-- > first && found == CTL_LIST_INDEX_NULL;)
            if (Selectable(r))
                found = r;
        break;
    }
    default:
        return;
    }
    *handled = true;
    if (found != CTL_LIST_INDEX_NULL)
        Select(found, true);
    else
        FrameNotify(m_frame, CTL_LIST_NOTIFY_SELECTION, reinterpret_cast<void *>(uintptr_t(m_selection)), nullptr);
}

// ---- mouse --------------------------------------------------------------------------------------------

CtlListField CList::HitTest(float x, float y) {
    Place();
    const u32 first = First(), end = std::min(first + m_top + m_rowsShown, m_rowArray.Count());
    for (u32 row = 0; row < end; ++row) {
        // These rows lie above the top and still carry old positions, which could give a false
        // hit.
        if (row >= first && row < first + m_top)
            continue;
        for (u32 c = 0; c < Columns(); ++c) {
            const Field *f = At(row, c);
            // The left and lower edges belong to the field and the right and upper ones do not, so
            // touching fields cannot both match. A point in a gap hits nothing.
            if (x >= f->x && x < f->x + f->w && y >= f->y && y < f->y + f->h)
                return {row, c};
        }
    }
    return {CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL};
}

void CList::MouseButton(const FrameMsgMouse *mouse) {
    const FrameId id = m_frame;
    const CtlListField hit = HitTest(mouse->x, mouse->y);
    if (hit.row == CTL_LIST_INDEX_NULL)
        return;
    // A click on the header or on an unselectable row leaves the selection alone but is still
    // reported below.
    if (hit.row >= First() && Selectable(hit.row)) {
        Select(hit.row, true);
        // The selection notification may have destroyed the frame or removed rows, so the hit is
        // tested before it is used again.
        if (!FrameIsValid(id) || !IsItem(hit.row))
            return;
    }
    if (mouse->button == 0 && mouse->doubleClick) {
        CtlListNotifyPoint msg = {hit.row, hit.column, ToParent(mouse->x, mouse->y)};
        FrameNotify(id, CTL_LIST_NOTIFY_DOUBLE_CLICK, &msg, nullptr);
    } else if (mouse->buttons == 1) {
        const Field *f = At(hit.row, hit.column);
        CtlListNotifyClick msg = {hit.row,         hit.column, f->value, ToParent(mouse->x, mouse->y),
                                  {mouse->x - f->x, mouse->y - f->y},  {f->w, f->h}, mouse->buttons,
                                  mouse->modifiers};
        FrameNotify(id, CTL_LIST_NOTIFY_CLICK, &msg, nullptr);
    }
}

// Works on the selected row, not on the row under the mouse. It goes through a message rather than
// calling ClickRow, so other classes on the frame can see the click.
void CList::MouseTrack(const FrameMsgMouse *mouse) {
    if (m_selection == CTL_LIST_INDEX_NULL || (mouse->button != 0 && mouse->button != 2))
        return;
    CtlListClickRow msg = {m_selection, 0, mouse->x, mouse->y};
    FrameSendMsg(m_frame, mouse->button == 0 ? CTL_LIST_MSG_CLICK_ROW : CTL_LIST_MSG_RIGHT_CLICK_ROW, &msg, nullptr);
}

void CList::Hover(CtlListField field, float x, float y) {
    if (field.row == m_hover.row && field.column == m_hover.column)
        return;
    const FrameId id = m_frame;
    const CtlListField old = m_hover;
    // Stored before the notifications go out, so a nested call for the same field returns at once
    // instead of entering it twice.
    m_hover = field;
    auto notify = [&](CtlListField which, u32 notifyId) {
        const Field *f = At(which.row, which.column);
        CtlListNotifyField msg = {which.row, which.column, f->value, ToParent(x, y), {x - f->x, y - f->y}};
        FrameNotify(id, notifyId, &msg, nullptr);
    };
    if (old.row != CTL_LIST_INDEX_NULL && IsItem(old.row))
        notify(old, CTL_LIST_NOTIFY_FIELD_LEAVE);
    // The parent may have destroyed the frame or removed the row while it handled the leave.
    if (FrameIsValid(id) && field.row != CTL_LIST_INDEX_NULL && IsItem(field.row))
        notify(field, CTL_LIST_NOTIFY_FIELD_ENTER);
}

// A drag outside the fields is still reported, with CTL_LIST_INDEX_NULL as the row and 0 as the
// value.
void CList::Drag(u32 notifyId, const FrameMsgDrag *drag) {
    const CtlListField hit = HitTest(drag->x, drag->y);
    CtlListNotifyDrag msg = {hit.row, 0, ToParent(drag->x, drag->y), *drag, {0, 0}};
    if (hit.row != CTL_LIST_INDEX_NULL) {
        const Field *f = At(hit.row, hit.column);
        msg.value = f->value;
        msg.fieldPoint = {drag->x - f->x, drag->y - f->y};
    }
    FrameNotify(m_frame, notifyId, &msg, nullptr);
}

// CTL_LIST_INDEX_NULL stands for the selected row; if there is none, nothing is sent.
void CList::ClickRow(const CtlListClickRow *msg, u32 notifyId) {
    ASSERT(msg && "msg");
    const u32 row = msg->row == CTL_LIST_INDEX_NULL ? m_selection : msg->row;
    if (!IsItem(row))
        return;
    CtlListNotifyRow note = {row, ToParent(msg->x, msg->y)};
    FrameNotify(m_frame, notifyId, &note, nullptr);
}

CList *List(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param && "obj");
    return static_cast<CList *>(*hdr->param);
}

// Control messages.
void ControlMessage(CList *list, u32 msgId, void *msgData, void *result) {
    switch (msgId) {
    case CTL_LIST_MSG_INSERT_ROW:
        list->InsertRow(static_cast<CtlListItem *>(msgData));
        break;
    case CTL_LIST_MSG_CLEAR:
        list->Clear();
        break;
    case CTL_LIST_MSG_REMOVE_ROW:
        list->RemoveRow(u32(uintptr_t(msgData)));
        break;
    case CTL_LIST_MSG_REFRESH: {
        const auto *field = static_cast<const CtlListField *>(msgData);
        ASSERT(field && "msg");
        // CTL_LIST_INDEX_NULL as the row or the column means all of them. A one-column list
        // ignores the column given.
        const u32 column = list->Columns() == 1 ? 0 : field->column;
        for (u32 row = 0; row < list->m_rowArray.Count(); ++row) {
            if (field->row != CTL_LIST_INDEX_NULL && field->row != row)
                continue;
            for (u32 c = 0; c < list->Columns(); ++c)
                if (column == CTL_LIST_INDEX_NULL || column == c)
                    list->At(row, c)->layoutFlags &= ~kMeasured;
        }
        list->Relayout();
        break;
    }
    case CTL_LIST_MSG_FIND_ROW:
        list->FindRow(static_cast<CtlListItem *>(msgData));
        break;
    case CTL_LIST_MSG_HIT_TEST: {
        auto *msg = static_cast<CtlListHitTest *>(msgData);
        ASSERT(msg && "msg");
        const CtlListField hit = list->HitTest(msg->x, msg->y);
        msg->row = hit.row;
        msg->column = hit.column;
        break;
    }
    case CTL_LIST_MSG_SET_ITEM:
        list->SetItem(static_cast<const CtlListItem *>(msgData));
        break;
    case CTL_LIST_MSG_GET_ROW_COUNT:
        ASSERT(result && "count");
        *static_cast<u32 *>(result) = list->m_rowArray.Count();
        break;
    case CTL_LIST_MSG_GET_TOP_ROW:
        ASSERT(result && "row");
        *static_cast<u32 *>(result) = list->m_top;
        break;
    case CTL_LIST_MSG_GET_SELECTION:
        ASSERT(result && "selection");
        *static_cast<u32 *>(result) = list->m_selection;
        break;
    case CTL_LIST_MSG_CLICK_ROW:
        list->ClickRow(static_cast<const CtlListClickRow *>(msgData), CTL_LIST_NOTIFY_ROW_CLICKED);
        break;
    case CTL_LIST_MSG_MOVE_ROW:
        list->MoveRow(static_cast<const CtlListMoveRow *>(msgData));
        break;
    case CTL_LIST_MSG_RIGHT_CLICK_ROW:
        list->ClickRow(static_cast<const CtlListClickRow *>(msgData), CTL_LIST_NOTIFY_ROW_RIGHT_CLICKED);
        break;
    case CTL_LIST_MSG_SET_IMAGE_LIST: {
        auto images = static_cast<HFrameImageList>(msgData);
        // The list keeps its own duplicate, closed by the destructor. It is taken before the old
        // handle is closed, so that setting the handle the list already holds still works.
        if (images)
            images = HandleDuplicate(images);
        if (list->m_images)
            HandleClose(list->m_images);
        list->m_images = images;
        list->Redraw();
        break;
    }
    case CTL_LIST_MSG_GET_ITEM:
        list->GetItem(static_cast<CtlListItem *>(msgData));
        break;
    case CTL_LIST_MSG_SCROLL_TO: {
        const u32 index = u32(uintptr_t(msgData));
        ASSERT(index < list->m_rowArray.Count() && "index < m_rowArray.Count()");
        // Turns an array index into a body index: with a header, row 7 becomes top 6. The header's
        // own index is taken off itself and scrolls to the start.
        list->SetTop(i64(index) - (index >= list->First() ? list->First() : index));
        break;
    }
    case CTL_LIST_MSG_ADD_SCROLL_CLASS: {
        const FrameId bar = FrameGetChild(list->m_frame, kBar);
        ASSERT(bar && "scroll");
        FrameAddClass(bar, reinterpret_cast<FrameProc>(msgData), 0);
        break;
    }
    case CTL_LIST_MSG_SELECT: {
        const u32 index = u32(uintptr_t(msgData));
        ASSERT((index == CTL_LIST_INDEX_NULL || index < list->m_rowArray.Count()) &&
               "index == (unsigned)-1 || index < m_rowArray.Count()");
        list->Select(index, false);
        break;
    }
    case CTL_LIST_MSG_DRAW_TEXT:
    case CTL_LIST_MSG_DRAW_TEXT_DISABLED:
    case CTL_LIST_MSG_DRAW_TEXT_SELECTED:
        ASSERT(msgData && "record");
        FrameAddTextRecord(list->m_frame, static_cast<const FrameTextRecord *>(msgData));
        break;
    default:
        break;
    }
}

void Create(const FrameMsgHdr *hdr, const CtlListCreate *create) {
    ASSERT(!*hdr->param && "!obj");
    const FrameId id = hdr->frameId;
    auto *list = new CList(id);
    *hdr->param = list;
    FrameSetMouseFlags(id, FRAME_MOUSE_WHEEL | FRAME_MOUSE_RIGHT, 0);
    FrameRegisterMsg(id, FRAME_MSG_LANGUAGE_CHANGED);
    const FrameId bar = FrameCreate(id, FRAME_STYLE_HIDDEN, kBar, CtlScrollProc, nullptr, nullptr);
    ASSERT(FrameIsValid(id) && bar && "scroll");
    // Has to come before the header is inserted, because InsertRow reads one item for each column.
    list->SetColumns(create);
    if (list->HasHeader()) {
        // A header sits at the top and a mirrored list fills from the bottom, a pairing that Place
        // has no layout for.
        ASSERT(!list->Mirrored() && "!FrameTestStyles(m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM)");
        ASSERT(create && create->headerItems && "headerItems");
        for (u32 c = 0; c < list->Columns(); ++c) {
            CtlListItem &item = create->headerItems[c];
            // The caller's items are changed here: whatever state and index they bring, the header
            // becomes unselectable and goes in as the first row. Images, data and text are taken
            // as given.
            item.state = (item.fieldMask & CtlListItem::FIELD_STATE ? item.state : 0) | CTL_LIST_STATE_UNSELECTABLE;
            item.fieldMask |= CtlListItem::FIELD_STATE | CtlListItem::FIELD_INDEX;
            item.index = CTL_LIST_INDEX_HEADER;
        }
        list->InsertRow(create->headerItems);
    }
    list->UpdateBar();
}

}  // namespace

// Most cases break and reach the default procedure below; those that return early have given the
// full answer themselves.
int CtlListProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CREATE:
        Create(hdr, static_cast<const CtlListCreate *>(*static_cast<void **>(msgData)));
        break;
    case FRAME_MSG_CREATED: {
        const CtlListMetrics metrics = List(hdr)->Metrics();
        const FrameId bar = FrameGetChild(id, kBar);
        if (metrics.scrollClass && bar)
            FrameAddClass(bar, metrics.scrollClass, 0);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete List(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_SIZE: {
        CList *list = List(hdr);
        list->m_size = static_cast<const FrameMsgSize *>(msgData)->clientSize;
        list->Layout();
        break;
    }
    case FRAME_MSG_MEASURE:
        List(hdr)->Measure(static_cast<FrameMsgMeasure *>(msgData));
        return 0;
    case FRAME_MSG_PAINT:
        List(hdr)->Paint(static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_TEXT_STYLE:
        // A new text style changes the line height, which every cached field height was built on.
        for (u32 row = 0; row < List(hdr)->m_rowArray.Count(); ++row)
            List(hdr)->MarkRow(row);
        List(hdr)->Relayout();
        break;
    case FRAME_MSG_TEXT_DECODED:
        List(hdr)->Decoded(static_cast<const FrameMsgTextDecoded *>(msgData));
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        List(hdr)->LanguageChanged();
        break;
    case FRAME_MSG_KEY_DOWN: {
        bool handled = false;
        List(hdr)->Key(static_cast<const FrameMsgKey *>(msgData), &handled);
        if (handled)
            return 1;
        break;
    }
    case FRAME_MSG_MOUSE_BUTTON:
        List(hdr)->MouseButton(static_cast<const FrameMsgMouse *>(msgData));
        break;
    case FRAME_MSG_MOUSE_TRACK:
        List(hdr)->MouseTrack(static_cast<const FrameMsgMouse *>(msgData));
        break;
    case FRAME_MSG_MOUSE_MOVE: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        // Hover is not followed while a button is held down.
        if (!mouse->buttons)
            List(hdr)->Hover(List(hdr)->HitTest(mouse->x, mouse->y), mouse->x, mouse->y);
        break;
    }
    case FRAME_MSG_MOUSE_OVER:
        if (!msgData)
            List(hdr)->Hover({CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL}, 0, 0);
        break;
    case FRAME_MSG_DRAG_END:
    case FRAME_MSG_DRAG_MOVE:
    case FRAME_MSG_DROP:
    case FRAME_MSG_DRAG_OVER: {
        // The four drag messages differ only in the notification they become.
        const u32 notifyId = hdr->msgId == FRAME_MSG_DRAG_END    ? CTL_LIST_NOTIFY_DRAG_END
                             : hdr->msgId == FRAME_MSG_DRAG_MOVE ? CTL_LIST_NOTIFY_DRAG_MOVE
                             : hdr->msgId == FRAME_MSG_DROP      ? CTL_LIST_NOTIFY_DROP
                                                                 : CTL_LIST_NOTIFY_DRAG_OVER;
        List(hdr)->Drag(notifyId, static_cast<const FrameMsgDrag *>(msgData));
        break;
    }
    case FRAME_MSG_MOUSE_WHEEL: {
        CList *list = List(hdr);
        // A notch is 120; a finer wheel still moves a row.
        const i32 movement = i32(static_cast<const FrameMsgMouse *>(msgData)->button);
        i64 rows = movement / 120;
        if (!rows && movement)
            rows = movement > 0 ? 1 : -1;
        // A positive movement goes towards the first rows: 240 is two rows, taking the top from 5
        // to 3, or to 7 in a mirrored list.
        list->SetTop(i64(list->m_top) + (list->Mirrored() ? rows : -rows));
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // Both the control id and the frame are compared, so a notification from some other frame
        // that carries the same id is not taken for the bar's.
        if (notify->controlId == kBar && notify->frameId == FrameGetChild(id, kBar))
            List(hdr)->ScrollNotify(notify->notifyId, notify->notifyData);
        break;
    }
    default:
        if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId <= CTL_LIST_MSG_DRAW_TEXT_SELECTED &&
            hdr->msgId != CTL_LIST_MSG_GET_METRICS)
            ControlMessage(List(hdr), hdr->msgId, msgData, result);
        break;
    }
    // A handler above may have led the parent to destroy the frame, and the default procedure must
    // not run on it then.
    if (!FrameIsValid(id))
        return 0;
    return FrameDefProc(hdr, msgData, result);
}

// Gives the id of the decode a field is waiting for, or 0 when it has no text, is already decoded,
// or has not been requested yet. The list is found through the frame's class entries, as each
// class keeps its own param.
u32 CtlListFieldRequest(FrameId frameId, u32 row, u32 column) {
    ASSERT(FrameHasClass(frameId, CtlListProc) && "FrameHasClass(frameId, CtlListProc)");
    Frame *frame = FrameIdGetObject(frameId);
    for (FrameClassEntry &entry : frame->m_classes)
        if (entry.proc == CtlListProc) {
            auto *list = static_cast<CList *>(entry.param);
            ASSERT(list->IsItem(row) && "row");
            Field *f = list->At(row, list->Column(column));
            return f->IsPending() ? f->requestId : 0;
        }
    return 0;
}
