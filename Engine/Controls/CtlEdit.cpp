// The edit box: its text model (one class a line count), the filter and Normalise rules, keys,
// clipboard, mouse, focus, input-method composition and the Caps Lock warning.
#include "Engine/Controls/CtlEdit.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Event/EvtOs.h"
#include "Base/Os/Input/OsInput.h"
#include "Base/Rtl/Char.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlCodedText.h"
#include "Engine/Controls/CtlEditText.h"
#include "Engine/Controls/CtlIme.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtGr.h"

using CtlEditDetail::Buffer;
using CtlEditDetail::IsWhite;

namespace {

// The capacity counts text units with the terminator, so the default leaves room for 0xFFFE
// characters; Normalize cuts to m_maxCharCount - 1 for the same reason.
constexpr u32 kDefaultMaxChars = 0xFFFF;
constexpr u32 kCapsKey = 5;
constexpr float kCapsFade = 0.15f;
// The one-line box scrolls sideways in whole steps of this width, so the text does not shift with
// every character typed at the edge.
constexpr float kScrollStep = 80;
constexpr float kInset = 4;
// Layer numbers are bit positions in the paint message's dirtyLayers: a layer n is redrawn when
// bit 1 << n is set.
constexpr u32 kTextLayer = 6;
constexpr u32 kHighlightLayer = 4;
constexpr u32 kCaretLayer = 7;
constexpr u32 kSelectionLayer = 8;
constexpr u32 kIndicatorLayer = 9;
constexpr u32 kTextAlign = FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_ALIGN_VCENTER;
constexpr u32 kChildStyles = 0x120;
// Compared with a squared distance. It is the float epsilon, so in effect any real movement of the
// pressed mouse counts as a drag, while a move message at the press point does not.
constexpr float kDragDistanceSq = 1.1920929e-7f;
// Numbered from the top, away from the messages classes above may add.
constexpr u32 kGetSelectionForTest = 0x7FFFFF00u;

// Input-method commands of the device window.
enum : u32 {
    IME_GIVE_UP = 0,
    IME_TAKE = 1,
    IME_CLOSE_CANDIDATES = 2,
    IME_STOP_COMPOSITION = 5,
    IME_CANCEL_COMPOSITION = 6,
};

// Keys the edit reads.
enum : u32 {
    KEY_ESCAPE = 9,
    KEY_BACKSPACE = 18,
    KEY_DELETE = 19,
    KEY_ENTER = 20,
    KEY_TAB = 22,
    KEY_END = 23,
    KEY_HOME = 24,
    KEY_PAGE_DOWN = 26,
    KEY_PAGE_UP = 27,
    KEY_DOWN = 28,
    KEY_LEFT = 29,
    KEY_RIGHT = 30,
    KEY_UP = 31,
    KEY_A = 65,
    KEY_C = 67,
    KEY_V = 86,
    KEY_X = 88,
    KEY_PAD_ENTER = 105,
};

// The edit that holds the input method: one for the process, on the interface thread.
FrameId s_imeFocusEdit;

// Indexed by the paint type less CTL_EDIT_PAINT_CHAR_CLASS. The paint handler reads entries for
// types 3, 9, 10 and 11 alone; the zeros between them stand at numbers other paint types use, and
// a zero colour paints nothing.
const u32 kClassColours[10] = {0, 0x80FA3232u, 0, 0, 0, 0, 0, 0x80FA3232u, 0x4032C8C8u, 0x40C8C832u};
// One colour for each composition attribute 0 to 3; Composition drops runs with a higher
// attribute, which keeps this index in range.
const u32 kAttrColours[4] = {0x80C8C832u, 0xFF64C864u, 0x8064C864u, 0xFF32C8C8u};

// Measures a prefix on one line in a rect too wide to wrap it. Carets, selections and runs all get
// their x from widths measured from the line's start, so they agree with each other.
float TextWidth(FrameId frameId, const char16_t *text, u32 count) {
    if (!count)
        return 0;
    const Rect2f rect = {0, 0, 1e7f, 1e4f};
    Coord2f size;
    FrameMeasureText(&size, frameId, text, int(count), &rect, FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0,
                     nullptr);
    return size.x;
}

// The boundary of text[0..count] nearest to x.
u32 NearestBoundary(FrameId frameId, const char16_t *text, u32 count, float x) {
    // Measures ever longer prefixes until one reaches x, then picks the closer of the last two
    // boundaries. With boundaries at 0, 10 and 22, x = 14 gives 1, as 22 is 8 away and 10 only 4.
    // A tie goes to the left one, and an x past the text gives count. Each step is a text
    // measurement, so the cost grows with the text.
    if (x <= 0)
        return 0;
    float previous = 0;
    for (u32 i = 1; i <= count; ++i) {
        const float width = TextWidth(frameId, text, i);
        if (width >= x)
            return (width - x < x - previous) ? i : i - 1;
        previous = width;
    }
    return count;
}

// Holds the text, caret and selection of one edit and acts as the one-line box; CtlEditProc keeps
// it in the frame's parameter and turns messages into calls on it. Edits change m_text and the two
// indexes first, then call Normalize, which enforces the styles and capacity and tells the input
// method, then Invalidate, and last Notify. Notify comes last because a handler may destroy the
// frame and this object with it.
class CtlEditModel {
public:
    explicit CtlEditModel(FrameId frameId) : m_frameId(frameId) { m_hint.text.SetGrowStep(128); }
    // Ends the composition without a notification, since the frame is already on its way out when
    // its model is deleted.
    virtual ~CtlEditModel() { EndComposition(false); }
    CtlEditModel(const CtlEditModel &) = delete;
    CtlEditModel &operator=(const CtlEditModel &) = delete;

    // Slots, in this order.
    virtual bool SetCaretFromPoint(const Coord2f &point);
    virtual void SetText(const char16_t *text);
    virtual void Paint(const FrameMsgPaint *msg);
    virtual void Created();
    virtual void KeyDown(const FrameMsgKey *key);
    virtual void MouseButton(const FrameMsgMouse *msg);
    virtual void MouseWheel(const FrameMsgMouse *) {}
    virtual void ChildNotify(const FrameMsgNotify *) {}

    // ---- state --------------------------------------------------------------------------------
    u32 Styles() const { return FrameTestStyles(m_frameId, 0xFFFFFFFFu); }
    bool HasStyle(u32 style) const { return FrameTestStyles(m_frameId, style) != 0; }
    // Password and secret text: kept off the clipboard and the input method.
    bool Guarded() const { return HasStyle(CTL_EDIT_STYLE_PASSWORD | CTL_EDIT_STYLE_SECRET); }
    // Asks the classes above once an edit operation: Filter reads the answer.
    void RefreshRefused() {
        // The answer is copied into m_refused, so the string a class above returns need not
        // outlive the message.
        const char16_t *refused = nullptr;
        FrameSendMsg(m_frameId, CTL_EDIT_MSG_GET_REFUSED_CHARS, nullptr, &refused);
        m_refused.assign(refused ? refused : u"");
    }
    bool Refused(char16_t ch) const { return m_refused.find(ch) != std::u16string::npos; }
    // The caret may stand at either end of the selection, so code that needs the range goes
    // through SelMin and SelMax and not the raw indexes.
    u32 SelMin() const { return std::min(m_cursorIndex, m_selectionIndex); }
    u32 SelMax() const { return std::max(m_cursorIndex, m_selectionIndex); }
    u32 SelLength() const { return SelMax() - SelMin(); }
    // What reading the text gives: a word style drops one trailing white character.
    u32 ReadBackLength() const {
        // The trailing space must stay in m_text while the player types, or a second word could
        // never be started; it is hidden from readers only. "ab " reads back as "ab", length 2.
        const u32 length = m_text.Length();
        return HasStyle(CTL_EDIT_STYLE_MULTIWORD) && length && IsWhite(m_text[length - 1]) ? length - 1 : length;
    }
    // A composition hides the hint even while the text is still empty.
    bool HintShown() const { return m_text.Length() == 0 && !m_composing && m_hint.IsShown(); }
    // A composition may leave more than the capacity (its selection is not counted): no room then
    // beyond the selection it would replace.
    u32 Room() const {
        // Count() includes the terminator. With a capacity of 10, the text "abcde" (Count 6) and 2
        // selected, 2 + 10 - 6 gives room for 6: the 3 kept, 6 new and the terminator make 10. The
        // comparison comes before the subtraction because the numbers are unsigned.
        ASSERT(SelLength() < m_text.Count() && "selLength < m_text.Count()");
        const u32 free = SelLength() + m_maxCharCount;
        return free > m_text.Count() ? free - m_text.Count() : 0;
    }
    bool Alive() const { return FrameIsValid(m_frameId) && !FrameIsDestroying(m_frameId); }
    void Invalidate() const {
        // Both are needed: the frame's measured size depends on its text, as FRAME_MSG_MEASURE
        // shows.
        FrameInvalidateContent(m_frameId);
        FrameInvalidateLayout(m_frameId);
    }
    void Notify(u32 code) const { FrameNotify(m_frameId, code, nullptr, nullptr); }

    // ---- text rules ---------------------------------------------------------------------------
    // The character as the styles take it, or 0 when they refuse it.
    char16_t Filter(char16_t ch, char16_t previous, char16_t next) const;
    void Normalize(bool filterAll, bool force);
    void DeleteSelection();
    void InsertChar(char16_t ch);
    void Copy();
    bool Paste();
    bool Cut();
    // Sets both ends as given, with no clamping, repaint or word to the input method. Callers pass
    // indexes from 0 to Length() and do the rest themselves.
    void SetSelection(u32 cursor, u32 selection) {
        m_cursorIndex = cursor;
        m_selectionIndex = selection;
    }
    u32 NextWordStart(u32 from) const;
    u32 PrevWordStart(u32 from) const;

    // ---- input method -------------------------------------------------------------------------
    void ImeCommand(u32 command, u32 value = 0) const {
        // Without a graphics device the command is dropped.
        if (HGrDevice device = EventGetGrDevice())
            GrDeviceImeCommand(device, command, 0, value);
    }
    // Focus records every focused edit in s_imeFocusEdit, with or without input method support, so
    // the style has to be tested as well.
    bool HoldsIme() const { return s_imeFocusEdit == m_frameId && HasStyle(CTL_EDIT_STYLE_ENABLE_IME); }
    void ImeUpdateText() const {
        // Sends the whole text. Where both are sent, the text goes before the selection, so that
        // the indexes refer to the text the input method already has.
        if (HoldsIme())
            OsInputImeSetText(m_text.Ptr(), m_text.Length());
    }
    void ImeUpdateSelection() const {
        if (HoldsIme())
            OsInputImeSetSelection(m_cursorIndex, SelMin(), SelMax());
    }
    void CancelComposition() {
        // The composed characters stay in m_text as ordinary text; only the composing state and
        // its attribute runs go.
        if (m_composing) {
            ImeCommand(IME_CANCEL_COMPOSITION);
            m_composing = false;
            m_attributes.clear();
        }
    }
    void EndComposition(bool notify);
    void Composition(const FrameMsgImeComposition *msg);
    void CompositionCursor(const FrameMsgImeCursor *msg);
    void ImeChild(u32 code, const void *record);
    void PlaceImeWindow(float caretX, float y0, float y1) const;

    // ---- focus and Caps Lock ------------------------------------------------------------------
    void Focus(bool gained);
    void UpdateCapsWarning();
    void FadeOutCapsWarning();
    void PlaceChildren(const FrameMsgSize *msg) const;

    // ---- painting -----------------------------------------------------------------------------
    // What is drawn: the hint, stars for a password, else the text.
    const char16_t *DisplayText(u32 *count);
    void DrawText(const char16_t *text, u32 count, const Rect2f &rect) const;
    void PaintRuns(const Rect2f &line, u32 first, u32 count, float x0, const char16_t *display, u32 layers) const;
    // caret: the caret stands on this line.
    void PaintSelectionAndCaret(const Rect2f &line, u32 first, u32 count, float x0, const char16_t *display,
                                u32 layers, bool caret) const;
    float Indent() const { return m_inputLanguage[0] ? 1.2f * FrameGetTextHeight(m_frameId) : 0; }

    FrameId m_frameId;
    // The caret, from 0 to Length(); an edit that removes text has to bring it back into that
    // range.
    u32 m_cursorIndex = 0;
    // The other end of the selection, the one that stays put while the caret is moved with Shift
    // or by a drag. Equal to m_cursorIndex when nothing is selected.
    u32 m_selectionIndex = 0;
    // Runs of the current composition, already clamped to the text by Composition; emptied when
    // the composition ends.
    std::vector<CtlEditAttrRange> m_attributes;
    bool m_composing = false;
    // Set once Focus has taken the input method and cleared by EndComposition, so that taking and
    // giving up stay paired.
    bool m_imeOpen = false;
    // Set by a composition record: the selection is then painted on the caret's layer instead of
    // its own.
    bool m_blinkSelection = false;
    // A zero language means no indicator, no indent for it, and composition records are ignored.
    u32 m_inputLanguage[2] = {0, 0};   // {language, type}
    // Counts the terminator, so a text holds at most one character fewer.
    u32 m_maxCharCount = kDefaultMaxChars;
    bool m_readOnly = false;
    Buffer m_text;
    CtlCodedText m_hint;
    // One class a character, counted from the start of the text. It may be shorter than the text,
    // and editing does not move it: the caller sends new classes after a change.
    std::vector<u32> m_classes;
    // How far the one-line text is shifted left: zero or a positive multiple of kScrollStep,
    // changed by Paint.
    float m_scroll = 0;
    // Bottom left of the caret as last painted. Mutable because the const paint methods record it;
    // PlaceChildren reads it to place the input method's windows.
    mutable Coord2f m_imeCaret = {0, 0};
    Coord2f m_pressPoint = {0, 0};
    // Set by a left press and cleared by FRAME_MSG_MOUSE_TRACK; mouse moves select text only while
    // it is set.
    bool m_pressed = false;
    // Backs the pointer DisplayText returns for a password, so that pointer lasts until the next
    // call.
    std::u16string m_stars;
    // The characters the classes above refuse, as of the last RefreshRefused; Filter reads this
    // copy and does not ask again.
    std::u16string m_refused;
};

// Adds wrapped lines and vertical scrolling. Layout brings m_lines up to date through Relay, picks
// the top line and sets the scroll bar; painting, mouse placement and vertical keys call it first,
// because line indexes and m_layoutText hold only for the text last laid out. Scrolling just
// leaves a request in m_requestedLine for the next Layout.
class CtlEditMultiModel final : public CtlEditModel {
public:
    using CtlEditModel::CtlEditModel;

    bool SetCaretFromPoint(const Coord2f &point) override;
    void SetText(const char16_t *text) override;
    void Paint(const FrameMsgPaint *msg) override;
    void Created() override;
    void KeyDown(const FrameMsgKey *key) override;
    void MouseWheel(const FrameMsgMouse *msg) override;
    void ChildNotify(const FrameMsgNotify *msg) override;

private:
    struct Line {
        // Index of the line's first character in the displayed text.
        u32 start;
        // Characters that are painted, without those the line break swallowed.
        u32 drawn;
        // Characters up to the next line's start, so start + consumed is where the next line
        // begins. In "ab\ncd" the first line draws 2 and consumes 3, and the second starts at 3.
        u32 consumed;
    };
    // What the kept lines were laid out for: another width or font lays them out afresh.
    struct LaidFor {
        float x0, x1;
        float lineHeight;
        u32 style;
        // FrameTextStyleChanges() at the time of the layout: a new value lays the lines out afresh
        // even when the style itself is the same number.
        u32 styleChanges;
        bool operator==(const LaidFor &) const = default;
    };
    void Layout();
    // Brings the laid lines from m_laidText to text[0..length), re-laying only what the change
    // can reach.
    void Relay(const char16_t *text, u32 length, const LaidFor &key);
    // Lays out lines of text[0..length) from the line start at, at most maxLines of them
    // (0: to the end), appended to out.
    void LayLines(const char16_t *text, u32 at, u32 length, u32 maxLines, std::vector<Line> *out) const;
    // One past the last character the line break from at looked at; length + 1 when it looked
    // at the end of the text.
    u32 LineReach(const char16_t *text, u32 at, u32 length) const;
    u32 LineOf(u32 index) const;
    u32 IndexInLine(u32 line, float x) const;
    float XInLine(u32 line, u32 index) const;
    void ScrollLines(int lines);
    u32 PageLines() const;
    FrameId Bar() const { return FrameGetChild(m_frameId, CTL_EDIT_CHILD_SCROLL); }

    // The first character on the visible lines and one past the last, as Layout left them.
    struct {
        u32 min, max;
    } m_displayedChars = {0, 0};
    std::vector<Line> m_lines;
    // Points at the text, the hint or the stars, whichever was laid out. Changing the text can
    // leave it stale, so Layout must run before the lines are used again.
    const char16_t *m_layoutText = nullptr;
    // The laid lines lead m_lines (a caret line may follow them). m_reach[i] is one past the last
    // character line i's break looked at, m_reachMax[i] the furthest of lines 0..i: a change at
    // or after it leaves those lines as they are.
    u32 m_laidCount = 0;
    std::vector<u32> m_reach;
    std::vector<u32> m_reachMax;
    // A copy of the text m_lines were made for; Relay compares the new text with it to find what
    // changed.
    std::u16string m_laidText;
    LaidFor m_laidFor = {};
    // False before the first layout and after a text too long to re-lay in part; the next Relay
    // then starts from nothing.
    bool m_laidValid = false;
    // The area for text, with y growing upwards: y1 is the top, and line rows are counted down
    // from it.
    Rect2f m_textRect = {0, 0, 0, 0};
    float m_lineStep = 0;
    u32 m_topLine = 0;
    // A top line asked for by scrolling or paging, or -1 for none. The next Layout clamps it, uses
    // it once, and lets it win over m_followCaret.
    int m_requestedLine = -1;
    // Asks the next Layout to scroll the caret into view. It is cleared there, so a later wheel or
    // scroll bar move is not pulled back to the caret.
    bool m_followCaret = true;
};

// For messages between FRAME_MSG_CREATE and FRAME_MSG_DESTROY, the span in which the frame's
// parameter holds a model.
CtlEditModel *Model(const FrameMsgHdr *hdr) {
    auto *obj = static_cast<CtlEditModel *>(*hdr->param);
    ASSERT(obj && "obj");
    return obj;
}

// ---- text rules ---------------------------------------------------------------------------------

char16_t CtlEditModel::Filter(char16_t ch, char16_t previous, char16_t next) const {
    // The steps run in a fixed order: refused characters, control characters, letter case, then
    // the styles that limit the set. The refused list therefore sees the character as typed,
    // before its case is changed.
    const u32 styles = Styles();
    if (Refused(ch))
        return 0;
    // Control characters become spaces, except a line feed in a multi-line box. A tab pasted into
    // any edit arrives as a space, and so does a line feed in a one-line box.
    if (ch < 32 || ch == 127)
        if (!(ch == 10 && (styles & CTL_EDIT_STYLE_MULTILINE)))
            ch = u' ';
    const u32 caseBits = styles & (CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE);
    // Both case styles together mean a capital at the start of each word: "mCdONALD" becomes
    // "Mcdonald", since only the first letter has no character or white space before it.
    if (caseBits == (CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE))
        ch = (!previous || IsWhite(previous)) ? CharToUpperAscii(ch) : CharToLowerAscii(ch);
    else if (caseBits == CTL_EDIT_STYLE_LOWERCASE)
        ch = CharToLowerAscii(ch);
    else if (caseBits == CTL_EDIT_STYLE_UPPERCASE)
        ch = CharToUpperAscii(ch);
    if (!(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_NO_NEWLINE |
                    CTL_EDIT_STYLE_NO_WHITESPACE | CTL_EDIT_STYLE_NUMERIC)))
        return ch;
    if ((styles & CTL_EDIT_STYLE_NO_NEWLINE) && ch == 10)
        return 0;
    if ((styles & CTL_EDIT_STYLE_NO_WHITESPACE) && IsWhite(ch))
        return 0;
    // White space next to white space is refused on either side: with the caret before the space
    // of "ab cd" another space is turned down. At the end of the text next is 0, so the space that
    // will start a new word is taken. The return here also gets the space past the letter and
    // digit tests below.
    if ((styles & CTL_EDIT_STYLE_MULTIWORD) && IsWhite(ch)) {
        // The single space between two words is the one white character a word style takes.
        if (!previous || IsWhite(previous) || (next && IsWhite(next)))
            return 0;
        return u' ';
    }
    if (!(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)))
        return ch;
    // With both the letter and the digit style set, passing either test is enough.
    if ((styles & CTL_EDIT_STYLE_ALPHA) && CharIsLetter(ch))
        return ch;
    if ((styles & CTL_EDIT_STYLE_NUMERIC) && ch >= u'0' && ch <= u'9')
        return ch;
    return 0;
}

// Applies the styles and the capacity to the whole text after an edit. With filterAll false the
// character pass runs unless a composition is open; with true it also needs refused characters or
// a style that depends on neighbours. Such styles need it after deletions too: removing the space
// from "Ab Cd" leaves "AbCd", which becomes "Abcd". force tells the input method even if nothing
// changed here.
void CtlEditModel::Normalize(bool filterAll, bool force) {
    bool changed = false;
    RefreshRefused();
    if (!m_composing && (!filterAll || !m_refused.empty() ||
                         HasStyle(CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE | CTL_EDIT_STYLE_MULTIWORD))) {
        for (u32 i = 0; i < m_text.Length();) {
            const char16_t original = m_text[i];
            // The character before i has already been filtered, and at the last character i + 1
            // reads the terminator, which Filter takes as no next character.
            const char16_t filtered = Filter(original, i ? m_text[i - 1] : 0, m_text[i + 1]);
            if (filtered) {
                if (filtered != original) {
                    m_text.Set(i, filtered);
                    changed = true;
                }
                ++i;
                continue;
            }
            // i stays where it is, as the next character has moved into its place. In a word style
            // "a  b" loses the first space, whose next is white, and keeps the second, now between
            // a and b.
            m_text.Remove(i, 1);
            changed = true;
            // Indexes beyond the removed character shift with the text, so the caret stays between
            // the same characters.
            if (m_cursorIndex > i)
                --m_cursorIndex;
            if (m_selectionIndex > i)
                --m_selectionIndex;
        }
    }
    // While composing, the selected part is not held against the capacity, so an unfinished
    // composition is not cut as soon as it passes the limit.
    const u32 units = m_text.Count() - (m_composing ? SelLength() : 0);
    if (units > m_maxCharCount) {
        // Leaves one unit for the terminator: with a capacity of 4, "abcde" is cut to "abc". The
        // capacity is at least 1, which the message that sets it asserts, so the subtraction
        // cannot wrap.
        m_text.Truncate(m_maxCharCount - 1);
        m_cursorIndex = std::min(m_cursorIndex, m_text.Length());
        m_selectionIndex = std::min(m_selectionIndex, m_text.Length());
        changed = true;
    }
    // changed covers just what this method did. Callers that edited m_text themselves pass force,
    // or the input method would keep the old text.
    if (changed || force) {
        ImeUpdateText();
        ImeUpdateSelection();
    }
}

// Leaves caret and selection together at the gap; with nothing selected the text stays as it is.
// Read-only checks, Normalize and the notification are left to the caller.
void CtlEditModel::DeleteSelection() {
    const u32 first = SelMin();
    m_text.Remove(first, SelLength());
    SetSelection(first, first);
}

// Every test comes before the first change, so a refused character or a full text leaves the
// selection and any composition as they were.
void CtlEditModel::InsertChar(char16_t ch) {
    if (m_readOnly)
        return;
    if (HasStyle(CTL_EDIT_STYLE_PASSWORD))
        FadeOutCapsWarning();
    // Room counts the selection as free, so a full text still takes a character typed over a
    // selection.
    if (!Room())
        return;
    RefreshRefused();
    // The neighbours are those at the caret with the selection still in place. Normalize below
    // looks again, with the real neighbours, when the styles depend on them.
    const char16_t filtered =
        Filter(ch, m_cursorIndex ? m_text[m_cursorIndex - 1] : 0, m_text[m_cursorIndex]);
    if (!filtered)
        return;
    CancelComposition();
    DeleteSelection();
    m_text.Insert(m_cursorIndex, &filtered, 1);
    ++m_cursorIndex;
    m_selectionIndex = m_cursorIndex;
    // The forced call is what passes the new text and caret to the input method.
    Normalize(true, true);
    Invalidate();
    Notify(CTL_EDIT_NOTIFY_CHANGED);
}

void CtlEditModel::Copy() {
    if (Guarded())
        return;
    // With the hint showing there is no text to select, so the whole hint is copied.
    if (HintShown()) {
        OsClipboardSetText(m_hint.Shown());
        return;
    }
    // An empty selection leaves the clipboard's present content alone.
    if (!SelLength())
        return;
    std::u16string selected(m_text.Ptr() + SelMin(), SelLength());
    OsClipboardSetText(selected.c_str());
}

// Replaces the selection with as much of the clipboard as fits. Returns true when there was
// something to insert, which KeyDown turns into the change notification. A password may be pasted
// into, a secret text may not.
bool CtlEditModel::Paste() {
    if (m_readOnly || HasStyle(CTL_EDIT_STYLE_NO_PASTE | CTL_EDIT_STYLE_SECRET))
        return false;
    CancelComposition();
    // Taken before the selection is deleted, as Room already counts the selected characters as
    // replaced.
    const u32 room = Room();
    TArray<char16_t> clip;
    // One more than the room, for the terminator.
    OsClipboardGetText(room + 1, &clip);
    const u32 insertLen = StrLen(clip.Ptr());
    // What was pasted becomes part of the text, so the copy is wiped like the text.
    struct Wipe {
        TArray<char16_t> &array;
        // explicit_bzero is used because the compiler may drop a plain memset on memory about to
        // be freed. The struct is declared after clip, so it is destroyed first and wipes the
        // array while it still exists.
        ~Wipe() { explicit_bzero(array.Ptr(), array.Count() * sizeof(char16_t)); }
    } wipe{clip};
    DeleteSelection();
    // Text a composition left beyond the capacity may remain: Normalize below cuts it back.
    ASSERT(insertLen <= room && "insertLen <= room");
    m_text.Insert(m_cursorIndex, clip.Ptr(), insertLen);
    m_cursorIndex += insertLen;
    m_selectionIndex = m_cursorIndex;
    // Clipboard text has passed no filter yet, so the character pass must run here. It may remove
    // or change characters and moves the caret to match.
    Normalize(false, true);
    Invalidate();
    return insertLen != 0;
}

bool CtlEditModel::Cut() {
    if (m_readOnly || Guarded())
        return false;
    // The hint can be copied but is not text, so nothing is removed and no change is reported.
    if (HintShown()) {
        OsClipboardSetText(m_hint.Shown());
        return false;
    }
    Copy();
    DeleteSelection();
    Normalize(true, true);
    return true;
}

// Skips the rest of the word, then the white space after it: in "ab  cd" index 1 goes to 4. In the
// last word it gives the text's length.
u32 CtlEditModel::NextWordStart(u32 from) const {
    const u32 length = m_text.Length();
    u32 i = std::min(from, length);
    while (i < length && !IsWhite(m_text[i]))
        ++i;
    while (i < length && IsWhite(m_text[i]))
        ++i;
    return i;
}

// The mirror of NextWordStart: white space before the index first, then the word. In "ab  cd"
// index 5 goes to 4, and index 4 goes on to 0.
u32 CtlEditModel::PrevWordStart(u32 from) const {
    u32 i = std::min(from, m_text.Length());
    while (i > 0 && IsWhite(m_text[i - 1]))
        --i;
    while (i > 0 && !IsWhite(m_text[i - 1]))
        --i;
    return i;
}

// ---- slots of the single-line model ------------------------------------------------------------

bool CtlEditModel::SetCaretFromPoint(const Coord2f &point) {
    // Moves the caret alone and leaves m_selectionIndex, so a drag extends the selection and a
    // plain click has to collapse it afterwards. Returns whether the caret moved.
    const u32 before = m_cursorIndex;
    if (HintShown()) {
        m_cursorIndex = 0;
        return before != 0;
    }
    u32 count;
    const char16_t *display = DisplayText(&count);
    // Takes off the same origin Paint draws from, indent less scroll. Stars stand one for one for
    // the characters, so a boundary among them is also an index into the text.
    m_cursorIndex = NearestBoundary(m_frameId, display, count, point.x - (Indent() - m_scroll));
    return before != m_cursorIndex;
}

// Puts the caret at the end, unlike the multi-line box. The change is not notified, so a handler
// may call this without setting off another notification.
void CtlEditModel::SetText(const char16_t *text) {
    ASSERT(text && "text");
    CancelComposition();
    m_text.Assign(text, StrLen(text));
    SetSelection(m_text.Length(), m_text.Length());
    Normalize(false, true);
    Invalidate();
}

void CtlEditModel::Created() {
    const Coord2f none = {0, 0};
    FrameSetOffset(m_frameId, &none);
}

// Keys either move the caret or edit the text; the common tail then notifies, repaints and updates
// the input method. Keys with Alt held are ignored.
void CtlEditModel::KeyDown(const FrameMsgKey *key) {
    if (key->modifiers & FRAME_MOD_ALT)
        return;
    // Kept on the stack because a notification's handler may destroy the frame and with it this
    // object; the validity tests below must not read a member.
    const FrameId frameId = m_frameId;
    const bool ctrl = key->modifiers & FRAME_MOD_CTRL, shift = key->modifiers & FRAME_MOD_SHIFT;
    const u32 before = m_cursorIndex, length = m_text.Length();
    bool changed = false;
    // With Shift the selection index stays as the fixed end, so the move extends the selection;
    // without it the selection collapses at the new place.
    auto moveTo = [&](u32 index) {
        m_cursorIndex = index;
        if (!shift)
            m_selectionIndex = index;
    };
    switch (key->key) {
    case kCapsKey:
        UpdateCapsWarning();
        break;
    case KEY_ESCAPE:
        Notify(CTL_EDIT_NOTIFY_ESCAPE);
        break;
    case KEY_BACKSPACE:
    case KEY_DELETE:
        if (m_readOnly)
            break;
        // With a selection both keys remove just that; without one, Backspace removes the
        // character before the caret and moves back, and Delete removes the one after it and
        // stays.
        if (SelLength())
            DeleteSelection();
        else if (key->key == KEY_BACKSPACE && m_cursorIndex > 0) {
            m_text.Remove(--m_cursorIndex, 1);
            m_selectionIndex = m_cursorIndex;
        } else if (key->key == KEY_DELETE && m_cursorIndex < length)
            m_text.Remove(m_cursorIndex, 1);
        // Removing text can bring two words or two spaces together, which the case and word styles
        // have to correct.
        Normalize(true, true);
        changed = true;
        break;
    case KEY_ENTER:
    case KEY_PAD_ENTER:
        // In a multi-line box Enter both inserts a line feed and notifies. InsertChar sends its
        // own change notification, so changed stays false, and the frame has to be checked before
        // going on.
        if (HasStyle(CTL_EDIT_STYLE_MULTILINE)) {
            InsertChar(u'\n');
            if (!FrameIsValid(frameId))
                return;
        }
        Notify(CTL_EDIT_NOTIFY_ENTER);
        break;
    case KEY_TAB:
        Notify(CTL_EDIT_NOTIFY_TAB);
        break;
    case KEY_END:
        moveTo(length);
        break;
    case KEY_HOME:
        moveTo(0);
        break;
    case KEY_LEFT:
        // A plain arrow with a selection goes to the selection's near edge instead of one
        // character on: with 2 to 5 selected, Left ends at 2 and Right at 5.
        if (ctrl)
            moveTo(PrevWordStart(m_cursorIndex));
        else if (SelLength() && !shift)
            moveTo(SelMin());
        else
            moveTo(m_cursorIndex ? m_cursorIndex - 1 : 0);
        break;
    case KEY_RIGHT:
        if (ctrl)
            moveTo(NextWordStart(m_cursorIndex));
        else if (SelLength() && !shift)
            moveTo(SelMax());
        else
            moveTo(std::min(m_cursorIndex + 1, length));
        break;
    // The caret goes to the end and the fixed end to 0, so a following Shift+Left shortens the
    // selection from its end.
    case KEY_A:
        if (ctrl)
            SetSelection(length, 0);
        break;
    case KEY_C:
        if (ctrl)
            Copy();
        break;
    case KEY_V:
        if (ctrl)
            changed = Paste();
        break;
    case KEY_X:
        if (ctrl)
            changed = Cut();
        break;
    default:
        break;
    }
    // Escape, Enter and Tab have run handlers by now; nothing of this object may be touched if the
    // frame is gone.
    if (!FrameIsValid(frameId) || FrameIsDestroying(frameId))
        return;
    if (changed)
        Notify(CTL_EDIT_NOTIFY_CHANGED);
    if (!Alive())
        return;
    Invalidate();
    if (m_cursorIndex != before)
        ImeUpdateSelection();
}

void CtlEditModel::MouseButton(const FrameMsgMouse *msg) {
    if (msg->button != 0)
        return;
    // A press during a composition just ends it; the caret does not move until the next press.
    if (m_composing) {
        CancelComposition();
        return;
    }
    m_pressPoint = {msg->x, msg->y};
    m_pressed = true;
    // The caret was placed by the first click of the pair, so the word is found around it. With
    // the caret at 1 in "ab cd" the selection runs from 0 to 3, the space included.
    if (msg->doubleClick) {
        const u32 caret = m_cursorIndex;
        SetSelection(NextWordStart(caret), PrevWordStart(caret));
    } else {
        SetCaretFromPoint(m_pressPoint);
        // Shift keeps the old fixed end, so Shift and a click select from there to the point.
        if (!(msg->modifiers & FRAME_MOD_SHIFT))
            m_selectionIndex = m_cursorIndex;
    }
    Invalidate();
    ImeUpdateSelection();
}

// ---- input method -------------------------------------------------------------------------------

void CtlEditModel::EndComposition(bool notify) {
    // Gives the input method back. Nothing happens unless Focus took it, so the later call from
    // the destructor is harmless after a loss of focus.
    if (!m_imeOpen)
        return;
    if (m_composing) {
        // Must come before IME_GIVE_UP below, while this edit still has the input method.
        ImeCommand(IME_STOP_COMPOSITION);
        m_composing = false;
        m_attributes.clear();
    }
    // A frame being destroyed loses its children with it.
    const bool destroying = FrameIsDestroying(m_frameId);
    // A destroyed frame takes its children along, but the command to close the candidates is sent
    // either way, because the input method outlives the frame.
    if (const FrameId candidates = FrameGetChild(m_frameId, CTL_EDIT_CHILD_CANDIDATES)) {
        if (!destroying)
            FrameDestroy(candidates);
        ImeCommand(IME_CLOSE_CANDIDATES);
    }
    if (const FrameId reading = FrameGetChild(m_frameId, CTL_EDIT_CHILD_READING); reading && !destroying)
        FrameDestroy(reading);
    ImeCommand(IME_GIVE_UP);
    m_imeOpen = false;
    const EventInputIndicator indicator = {m_inputLanguage[1], 0};
    EventSetInputIndicator(&indicator);
    if (!destroying)
        Invalidate();
    // Sent whenever the input method was held, whether or not a composition was open.
    if (notify)
        Notify(CTL_EDIT_NOTIFY_CHANGED);
}

// The record comes from the desktop's input method: its indexes are clamped to its own text.
void CtlEditModel::Composition(const FrameMsgImeComposition *msg) {
    // Records are ignored until an input language is known, and for read-only, password and secret
    // edits.
    if (m_readOnly || !m_inputLanguage[0] || Guarded())
        return;
    u32 length = 0;
    // Stops at a terminator or at textLength, whichever comes first, so a record that claims more
    // text than it has is not read past its terminator.
    if (msg->text)
        while (length < msg->textLength && msg->text[length])
            ++length;
    m_cursorIndex = std::min(msg->words[0], length);
    m_selectionIndex = std::min(msg->words[1], length);
    m_composing = msg->words[3] != 0;
    m_blinkSelection = msg->words[4] != 0;
    // The record's text replaces the whole of m_text, not just the composed part; it matches
    // ImeUpdateText, which also sends the whole text.
    m_text.Assign(msg->text ? msg->text : u"", length);
    m_attributes.clear();
    const auto *runs = static_cast<const u32 *>(msg->attributes);
    // Three numbers a run. max is clamped first and min to it, so min cannot pass max: with a
    // length of 5, a run from 3 to 9 becomes 3 to 5, and one from 7 to 9 becomes empty and is
    // dropped.
    for (u32 i = 0; runs && i < msg->attributeCount; ++i) {
        CtlEditAttrRange range = {runs[3 * i], runs[3 * i + 1], runs[3 * i + 2]};
        range.max = std::min(range.max, length);
        range.min = std::min(range.min, range.max);
        if (range.min < range.max && range.attribute < 4)
            m_attributes.push_back(range);
    }
    // Not forced: the input method already knows this text, so it is sent back only if Normalize
    // had to change it.
    Normalize(true, false);
    Invalidate();
    Notify(CTL_EDIT_NOTIFY_CHANGED);
}

void CtlEditModel::CompositionCursor(const FrameMsgImeCursor *msg) {
    const u32 length = m_text.Length();
    m_cursorIndex = std::min(msg->words[0], length);
    // The record gives the caret and the two ends of the selection, the order ImeUpdateSelection
    // sends them in. The end that is not the caret becomes the selection index: 5, 2, 5 gives
    // caret 5 and selection 2; 2, 2, 5 gives caret 2 and selection 5.
    m_selectionIndex = std::min(msg->words[0] == msg->words[2] ? msg->words[1] : msg->words[2], length);
    Invalidate();
}

// Creates the window the first time it is needed and passes the record on to it; later records
// reach the same child until a close message destroys it.
void CtlEditModel::ImeChild(u32 code, const void *record) {
    FrameId child = FrameGetChild(m_frameId, code);
    if (!child) {
        // The defaults are filled in first, so a class above need set just the ones it replaces,
        // or null to have no window.
        CtlEditChildProcs procs = {CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
        FrameSendMsg(m_frameId, CTL_EDIT_MSG_GET_CHILD_PROCS, nullptr, &procs);
        const FrameProc proc = code == CTL_EDIT_CHILD_CANDIDATES ? procs.candidateProc : procs.readingProc;
        // Without a window of its own the desktop's input method shows the lists.
        if (!proc)
            return;
        child = FrameCreate(m_frameId, kChildStyles, code, proc, nullptr, nullptr);
    }
    FrameSendMsg(child, FRAME_MSG_EX, const_cast<void *>(record), nullptr);
}

void CtlEditModel::PlaceImeWindow(float caretX, float y0, float y1) const {
    // Recorded even without the input method, as PlaceChildren uses it.
    m_imeCaret = {caretX, y0};
    if (!HoldsIme())
        return;
    Rect2f screen;
    FrameGetClientRect(m_frameId, &screen);
    Coord2f size;
    FrameGetScreenSize(&size);
    const float pixel = FrameGetPixelSize();
    // Client coordinates grow upwards and the input method wants pixels from the top. With a
    // screen 600 high, the client at 100, a line from 20 to 40 and a pixel size of 1, the top is
    // 600 - 140 = 460 and the bottom 480.
    const int left = int(lroundf((screen.x0 + caretX) / pixel));
    const int top = int(lroundf((size.y - (screen.y0 + y1)) / pixel));
    const int bottom = int(lroundf((size.y - (screen.y0 + y0)) / pixel));
    OsInputImeSetCaretRect(left, top, left + 2, bottom);
}

// ---- focus and Caps Lock ------------------------------------------------------------------------

void CtlEditModel::Focus(bool gained) {
    const FrameId frameId = m_frameId;
    if (gained) {
        s_imeFocusEdit = frameId;
        UpdateCapsWarning();
        // Selects the whole text, so typing replaces it. A read-only edit or one with
        // CTL_EDIT_STYLE_KEEP_SELECTION keeps what was selected.
        if (!m_readOnly && !HasStyle(CTL_EDIT_STYLE_KEEP_SELECTION))
            SetSelection(m_text.Length(), 0);
        Invalidate();
        Notify(CTL_EDIT_NOTIFY_FOCUS);
        if (!Alive() || !HasStyle(CTL_EDIT_STYLE_ENABLE_IME))
            return;
        // Taken once even if the focus message comes again; EndComposition gives it up once.
        if (!m_imeOpen) {
            ImeCommand(IME_TAKE);
            m_imeOpen = true;
        }
        const EventInputIndicator indicator = {5, m_inputLanguage[1]};
        EventSetInputIndicator(&indicator);
        ImeUpdateText();
        ImeUpdateSelection();
        return;
    }
    // Cleared only if it still names this edit, since another may have taken the focus already.
    if (s_imeFocusEdit == frameId)
        s_imeFocusEdit = 0;
    if (HasStyle(CTL_EDIT_STYLE_PASSWORD))
        FadeOutCapsWarning();
    // This may notify, and its handler may destroy the frame, hence the check before the selection
    // and repaint.
    EndComposition(true);
    if (!Alive())
        return;
    if (!HasStyle(CTL_EDIT_STYLE_KEEP_SELECTION))
        m_selectionIndex = m_cursorIndex;
    Invalidate();
    Notify(CTL_EDIT_NOTIFY_BLUR);
}

// Brings the warning in line with the lock: called when the edit gains the focus and when the
// lock's key is pressed, and it acts on password edits alone.
void CtlEditModel::UpdateCapsWarning() {
    if (!HasStyle(CTL_EDIT_STYLE_PASSWORD))
        return;
    // The lock's toggle state, not whether the key is held.
    if (!EventIsKeyToggled(kCapsKey)) {
        FadeOutCapsWarning();
        return;
    }
    // The child itself marks the warning as shown, so a second call does not create another.
    if (FrameGetChild(m_frameId, CTL_EDIT_CHILD_CAPS_WARNING))
        return;
    CtlEditCapsWarning warning = {nullptr, nullptr};
    FrameSendMsg(m_frameId, CTL_EDIT_MSG_GET_CAPS_WARNING, nullptr, &warning);
    // The text comes from a class above; without one there is no warning.
    if (!warning.codedText)
        return;
    const FrameId child = FrameCreate(m_frameId, kChildStyles, CTL_EDIT_CHILD_CAPS_WARNING, CtlTextProc,
                                      const_cast<char16_t *>(warning.codedText), nullptr);
    if (warning.classProc)
        FrameAddClass(child, warning.classProc, 0);
    // Made invisible before the fade starts, so it does not flash up at full opacity first.
    FrameSetOpacity(child, 0);
    FrameFade(child, 0, 1, kCapsFade, 0);
    FrameInvalidateLayout(m_frameId);
}

void CtlEditModel::FadeOutCapsWarning() {
    const FrameId child = FrameGetChild(m_frameId, CTL_EDIT_CHILD_CAPS_WARNING);
    // Fades from the present opacity, so a warning still fading in does not jump. The fade
    // destroys the child at its end.
    if (child && !FrameIsDestroying(child))
        FrameFade(child, FrameGetOpacity(child), 0, kCapsFade, FRAME_FADE_DESTROY);
}

void CtlEditModel::PlaceChildren(const FrameMsgSize *msg) const {
    const float right = msg->clientSize.x;
    // Only a multi-line box has a scroll bar; a class built on a one-line box may use the code.
    const FrameId bar = HasStyle(CTL_EDIT_STYLE_MULTILINE) ? FrameGetChild(m_frameId, CTL_EDIT_CHILD_SCROLL) : 0;
    if (bar) {
        CtlScrollMetrics metrics = {0, 0};
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_METRICS, nullptr, &metrics);
        // A scroll bar class that does not answer, or answers zero, gets a bar 12 wide instead of
        // an invisible one.
        const float thickness = metrics.thickness > 0 ? metrics.thickness : 12;
        const Coord2f pos = {right - thickness, 0}, size = {thickness, msg->clientSize.y};
        FrameSetRectAnchored(bar, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
    if (const FrameId warning = FrameGetChild(m_frameId, CTL_EDIT_CHILD_CAPS_WARNING)) {
        Coord2f size;
        const Coord2f limit = {200, 0};
        FrameMeasure(&size, warning, &limit);
        // In the lower right corner, 16 from both edges and at most 200 wide.
        const Coord2f pos = {right - 16 - size.x, 16};
        FrameSetRect(warning, &pos, &size);
    }
    // The reading window, then the candidates to its left, at the caret's height.
    float x = right;
    for (u32 code : {CTL_EDIT_CHILD_READING, CTL_EDIT_CHILD_CANDIDATES}) {
        const FrameId child = FrameGetChild(m_frameId, code);
        if (!child)
            continue;
        Coord2f size;
        FrameMeasureUnbounded(&size, child);
        x -= size.x;
        // The recorded y is the bottom of the caret's line and y grows upwards, so each window
        // hangs just below that line. With a right edge of 300, a reading window 50 wide starts at
        // 250 and candidates 80 wide at 170.
        const Coord2f pos = {x, m_imeCaret.y - size.y};
        FrameSetRect(child, &pos, &size);
    }
}

// ---- painting -----------------------------------------------------------------------------------

const char16_t *CtlEditModel::DisplayText(u32 *count) {
    // The result points into the hint, m_stars or m_text and holds until that text changes. With
    // the hint showing, its length has nothing to do with m_text, so indexes into the text do not
    // apply to it.
    if (HintShown()) {
        *count = StrLen(m_hint.Shown());
        return m_hint.Shown();
    }
    *count = m_text.Length();
    if (HasStyle(CTL_EDIT_STYLE_PASSWORD)) {
        // One star for each unit keeps caret and selection indexes valid in the drawn text.
        m_stars.assign(m_text.Length(), u'*');
        return m_stars.c_str();
    }
    return m_text.Ptr();
}

void CtlEditModel::DrawText(const char16_t *text, u32 count, const Rect2f &rect) const {
    // Sent as a message to the edit's own frame, so a class above can draw the text differently;
    // CtlEditProc adds the record unchanged when none does.
    FrameTextRecord record = {text, int(count), rect, kTextAlign, 0, 0, nullptr, nullptr};
    FrameSendMsg(m_frameId, CTL_EDIT_MSG_DRAW_TEXT, &record, nullptr);
}

// Character classes and composition attributes over the characters first .. first + count of a
// line drawn from x0.
void CtlEditModel::PaintRuns(const Rect2f &line, u32 first, u32 count, float x0, const char16_t *display,
                             u32 layers) const {
    if (!(layers & (1u << kHighlightLayer)))
        return;
    auto run = [&](u32 from, u32 to, u32 type) {
        // Clamping to the line makes a run outside it empty and cuts one that spans several lines
        // to this line's share.
        from = std::clamp(from, first, first + count);
        to = std::clamp(to, first, first + count);
        if (from >= to)
            return;
        const Rect2f rect = {x0 + TextWidth(m_frameId, display + first, from - first), line.y0,
                             x0 + TextWidth(m_frameId, display + first, to - first), line.y1};
        FramePaintBackground(m_frameId, type, 0, &rect, kHighlightLayer, nullptr);
    };
    // Neighbours of one class are joined into one run: classes 0, 1, 1, 0 give a single run from 1
    // to 3. Class 0 paints nothing, and characters beyond the end of m_classes count as class 0.
    for (u32 i = first; i < first + count && i < m_classes.size();) {
        const u32 c = m_classes[i];
        u32 end = i + 1;
        while (end < first + count && end < m_classes.size() && m_classes[end] == c)
            ++end;
        if (c)
            run(i, end, c + CTL_EDIT_PAINT_CHAR_CLASS);
        i = end;
    }
    // Painted after the classes on the same layer.
    for (const CtlEditAttrRange &range : m_attributes)
        run(range.min, range.max, range.attribute + CTL_EDIT_PAINT_COMPOSITION);
}

void CtlEditModel::PaintSelectionAndCaret(const Rect2f &line, u32 first, u32 count, float x0,
                                          const char16_t *display, u32 layers, bool caret) const {
    const u32 selectionLayer = m_blinkSelection ? kCaretLayer : kSelectionLayer;
    if (SelLength() && (layers & (1u << selectionLayer))) {
        // An end outside the line moves to the line's edge, so a selection over several lines
        // paints its part on each.
        const u32 from = std::clamp(SelMin(), first, first + count), to = std::clamp(SelMax(), first, first + count);
        if (from < to) {
            const Rect2f rect = {x0 + TextWidth(m_frameId, display + first, from - first), line.y0,
                                 x0 + TextWidth(m_frameId, display + first, to - first), line.y1};
            FramePaintBackground(m_frameId, CTL_EDIT_PAINT_SELECTION, 0, &rect, selectionLayer, nullptr);
        }
    }
    if (!caret)
        return;
    const float x = x0 + TextWidth(m_frameId, display + first, std::clamp(m_cursorIndex, first, first + count) - first);
    // Comes before the layer and focus tests: the input method's place has to follow the caret
    // even when the caret itself is not redrawn.
    PlaceImeWindow(x, line.y0, line.y1);
    if (!(layers & (1u << kCaretLayer)) || !FrameHasFocus(m_frameId))
        return;
    const float pixel = FrameGetPixelSize();
    Rect2f client;
    FrameGetClientRect(m_frameId, &client);
    const float width = client.x1 - client.x0;
    // Keeps both pixels of the caret inside the client: at x = 0 it is drawn from 0 to 2 pixels.
    // The inner max holds the upper bound at or above the lower one, which std::clamp requires, in
    // a very narrow box.
    const float cx = std::clamp(x, pixel, std::max(pixel, width - pixel));
    const Rect2f rect = {cx - pixel, line.y0, cx + pixel, line.y1};
    FramePaintBackground(m_frameId, CTL_EDIT_PAINT_CARET, 0, &rect, kCaretLayer, nullptr);
}

void CtlEditModel::Paint(const FrameMsgPaint *msg) {
    // The hint is no secret, so the mark is taken off while it shows and put back before any of
    // the real text is drawn.
    if (HasStyle(CTL_EDIT_STYLE_SECRET))
        FrameSetTextSecret(m_frameId, !HintShown());
    u32 count;
    const char16_t *display = DisplayText(&count);
    const float indent = Indent(), height = FrameGetTextHeight(m_frameId);
    const float visible = msg->clientWidth - indent;
    if (!HintShown()) {
        // Whole steps of 80 towards the caret; the text never starts right of the indent.
        const float caret = TextWidth(m_frameId, display, m_cursorIndex);
        // The caret's place relative to the left of the visible text. With 200 visible and the
        // caret at 250, the 50 too many round up to one step, so the scroll becomes 80. If the
        // caret then goes to 60, -20 rounds down to one step back, to 0.
        const float over = caret - m_scroll;
        if (over > visible)
            m_scroll += ceilf((over - visible) / kScrollStep) * kScrollStep;
        else if (over < 0)
            m_scroll += floorf(over / kScrollStep) * kScrollStep;
        m_scroll = std::max(m_scroll, 0.0f);
    } else {
        m_scroll = 0;
    }
    const float x0 = indent - m_scroll;
    if (msg->dirtyLayers & (1u << kTextLayer)) {
        // Reaches far beyond the client on the right, so the layout does not cut the text at the
        // edge of the box.
        const Rect2f rect = {x0, 0, std::max(x0, msg->clientWidth) + 1e6f, msg->clientHeight};
        if (count)
            DrawText(display, count, rect);
    }
    const float mid = msg->clientHeight / 2;
    const Rect2f line = {0, mid - height / 2, msg->clientWidth, mid + height / 2};
    const bool hint = HintShown();
    // With a hint the count is 0: the caret stands at the start, and no selection is drawn over
    // the hint.
    PaintSelectionAndCaret(line, 0, hint ? 0 : count, x0, display, msg->dirtyLayers, true);
    if (m_inputLanguage[0] && (msg->dirtyLayers & (1u << kIndicatorLayer))) {
        // At least 16 pixels square, and larger with a larger font.
        const float side = std::max(16 * FrameGetPixelSize(), height);
        const Rect2f box = {0, mid - side / 2, side, mid + side / 2};
        FramePaintBackground(m_frameId, CTL_EDIT_PAINT_INDICATOR, 0, &box, kIndicatorLayer, nullptr);
    }
    // Classes and attributes are indexed by the characters of the text, so they have no meaning
    // over the hint.
    if (!hint)
        PaintRuns(line, 0, count, x0, display, msg->dirtyLayers);
}

// ---- the multi-line model -----------------------------------------------------------------------

void CtlEditMultiModel::Created() {
    CtlEditChildProcs procs = {CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
    FrameSendMsg(m_frameId, CTL_EDIT_MSG_GET_CHILD_PROCS, nullptr, &procs);
    // The bar is created even when the style wants none, but hidden: Layout takes its width off
    // the text only while it is shown.
    const u32 hidden = HasStyle(CTL_EDIT_STYLE_NO_SCROLLBAR) ? u32(FRAME_STYLE_HIDDEN) : 0u;
    // A class above may replace the bar's class but not remove it; null falls back to the default.
    const FrameId bar = FrameCreate(m_frameId, hidden, CTL_EDIT_CHILD_SCROLL, procs.scrollProc ? procs.scrollProc
                                                                                               : CtlScrollProc,
                                    nullptr, nullptr);
    ASSERT(bar && "scrollFrameId");
    FrameSetMouseFlags(m_frameId, FRAME_MOUSE_WHEEL, 0);
    CtlEditModel::Created();
}

void CtlEditMultiModel::SetText(const char16_t *text) {
    ASSERT(text && "text");
    CancelComposition();
    m_text.Assign(text, StrLen(text));
    // A new text is shown from its start, with the caret there. Dropping m_requestedLine keeps a
    // scroll asked for in the old text from moving the new one.
    SetSelection(0, 0);
    m_displayedChars = {0, 0};
    m_topLine = 0;
    m_requestedLine = -1;
    m_followCaret = true;
    Normalize(false, true);
    Invalidate();
}

u32 CtlEditMultiModel::PageLines() const {
    const float height = m_textRect.y1 - m_textRect.y0;
    return std::max(1u, u32((height + 2) / std::max(m_lineStep, 1.0f)));
}

// Works out the text area, brings the lines up to date, adds the caret's own line if needed, then
// settles the top line and reports it to the scroll bar. Relay makes it cheap while nothing has
// changed, so callers run it whenever they need the lines.
void CtlEditMultiModel::Layout() {
    Rect2f client;
    FrameGetClientRect(m_frameId, &client);
    const float lineHeight = FrameGetTextHeight(m_frameId);
    m_textRect = {Indent(), 0, client.x1 - client.x0, client.y1 - client.y0};
    const FrameId bar = Bar();
    if (bar && FrameIsShown(bar)) {
        Coord2f barSize;
        FrameGetRect(bar, nullptr, &barSize, nullptr, nullptr);
        // The text may run a quarter of a line height into the bar's width.
        m_textRect.x1 -= barSize.x - lineHeight / 4;
    }
    m_lineStep = lineHeight + 2 * FrameGetPixelSize();
    u32 count;
    const char16_t *display = DisplayText(&count);
    // Kept for IndexInLine, XInLine and Paint, which measure from the very text the lines were
    // made for.
    m_layoutText = display;
    // Text layout ends at a terminator.
    u32 length = 0;
    while (length < count && display[length])
        ++length;
    // The right edge is held at or beyond the left one, so a box narrower than the indent has an
    // empty width and not a negative one.
    const LaidFor key = {m_textRect.x0, std::max(m_textRect.x0, m_textRect.x1), lineHeight,
                         FrameGetTextStyle(m_frameId), FrameTextStyleChanges()};
    Relay(display, length, key);
    // Where the laid lines stop. For "ab\n" it is 3, the whole count, and the last character is a
    // line feed, so an empty line starting at 3 is added. If the layout stopped early, the added
    // line takes the rest, so every index has a line.
    const u32 end = m_laidCount ? m_lines[m_laidCount - 1].start + m_lines[m_laidCount - 1].consumed : 0;
    // A caret after a final line feed, or in an empty text, stands on a line of its own.
    if (m_lines.empty() || (end == count && count && display[count - 1] == u'\n') || end < count)
        m_lines.push_back({end, count - end, count - end});

    const u32 page = PageLines(), total = u32(m_lines.size());
    // The highest top line that still fills the page: 20 lines with 5 on a page give 15.
    const u32 maxTop = total > page ? total - page : 0;
    // A request to scroll wins over following the caret, or the wheel could not move the caret out
    // of view.
    if (m_requestedLine >= 0) {
        m_topLine = std::min(u32(m_requestedLine), maxTop);
        m_requestedLine = -1;
    } else if (m_followCaret) {
        const u32 caretLine = LineOf(m_cursorIndex);
        if (caretLine < m_topLine)
            m_topLine = caretLine;
        else if (caretLine >= m_topLine + page)
            m_topLine = caretLine - page + 1;
    }
    // Also catches a text that became shorter than the old scroll position.
    m_topLine = std::min(m_topLine, maxTop);
    m_followCaret = false;
    // There is at least one line and a page is at least one line, so this does not wrap below
    // zero.
    const u32 last = std::min(total, m_topLine + page) - 1;
    m_displayedChars = {m_lines[m_topLine].start, m_lines[last].start + m_lines[last].consumed};
    ASSERT(m_displayedChars.min <= m_displayedChars.max && "m_displayedChars.min <= m_displayedChars.max");
    if (bar) {
        // When every line fits, the range shrinks to 0 with a size of 1, leaving the bar nothing
        // to scroll. Range and size are sent before the position, which is measured against them.
        CtlScrollRange range = {0, total > page ? i32(total) - 1 : 0};
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_SIZE, reinterpret_cast<void *>(uintptr_t(total > page ? page : 1)),
                     nullptr);
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POS, reinterpret_cast<void *>(uintptr_t(m_topLine)), nullptr);
    }
}

void CtlEditMultiModel::LayLines(const char16_t *text, u32 at, u32 length, u32 maxLines,
                                  std::vector<Line> *out) const {
    // An empty rest adds no lines; Layout supplies the line for the caret.
    if (at >= length)
        return;
    TArray<FrameTextLine> lines;
    FrameTextParams params = {FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &lines, nullptr};
    // The layout makes as many lines as the rect's height holds: tall enough for all of them, or
    // for just the lines asked for.
    const float lineHeight = m_laidFor.lineHeight;
    const float height = maxLines ? float(maxLines) * (lineHeight + 2) - 2 : 4e6f;
    const Rect2f rect = {m_laidFor.x0, -height, m_laidFor.x1, 0};
    Coord2f size;
    FrameMeasureText(&size, m_frameId, text + at, int(length - at), &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, &params);
    ASSERT(params.lineData && "lineData");
    // The layout reports each start as a pointer into text; it is turned into an index from the
    // beginning of the text, not from at.
    for (const FrameTextLine &line : lines)
        out->push_back({u32(line.start - text), line.charsDrawn, line.charsConsumed});
}

u32 CtlEditMultiModel::LineReach(const char16_t *text, u32 at, u32 length) const {
    // A line break measures what fits from its start and looks at the character after it.
    u32 fit = 0;
    // Measures the rest as a single line at the laid width and takes the number of characters that
    // fit. For a line starting at 10 where 12 fit, the result is 23: characters 10 to 22 decided
    // the break.
    FrameTextParams params = {FRAME_TEXT_PARAM_CHARS, nullptr, &fit, nullptr, nullptr};
    const Rect2f rect = {m_laidFor.x0, 0, m_laidFor.x1, 1};
    Coord2f size;
    FrameMeasureText(&size, m_frameId, text + at, int(length - at), &rect, FRAME_TEXT_SINGLE_LINE,
                     FRAME_TEXT_STYLE_DEFAULT, 0, &params);
    return at + fit + 1;
}

// The number of leading units a and b share, up to count.
u32 CommonPrefix(const char16_t *a, const char16_t *b, u32 count) {
    // Whole blocks are compared with memcmp for speed; the block that differs is then walked unit
    // by unit to the exact place.
    constexpr u32 kBlock = 64;
    u32 i = 0;
    while (i + kBlock <= count && memcmp(a + i, b + i, kBlock * sizeof(char16_t)) == 0)
        i += kBlock;
    while (i < count && a[i] == b[i])
        ++i;
    return i;
}

// The number of trailing units a[..aEnd) and b[..bEnd) share, up to count.
u32 CommonSuffix(const char16_t *aEnd, const char16_t *bEnd, u32 count) {
    // As CommonPrefix, but backwards from both ends. The caller's count keeps it from running past
    // the start of either text.
    constexpr u32 kBlock = 64;
    u32 i = 0;
    while (i + kBlock <= count && memcmp(aEnd - i - kBlock, bEnd - i - kBlock, kBlock * sizeof(char16_t)) == 0)
        i += kBlock;
    while (i < count && *(aEnd - 1 - i) == *(bEnd - 1 - i))
        ++i;
    return i;
}

void CtlEditMultiModel::Relay(const char16_t *text, u32 length, const LaidFor &key) {
    // The layout stops making lines at the height of its rect: a text that could reach that
    // many lines is always laid out whole.
    const u32 capacity = u32(std::max(1.0f, nearbyintf((4e6f + 2) / (key.lineHeight + 2))));
    if (!m_laidValid || !(key == m_laidFor) || length >= capacity) {
        m_laidFor = key;
        m_lines.clear();
        LayLines(text, 0, length, 0, &m_lines);
        m_laidCount = u32(m_lines.size());
        // A text this long is laid out whole on every call, so neither reaches nor a copy of the
        // text are kept for it.
        m_laidValid = length < capacity;
        m_reach.clear();
        m_reachMax.clear();
        if (m_laidValid) {
            for (const Line &line : m_lines) {
                m_reach.push_back(LineReach(text, line.start, length));
                // A running maximum never falls, which is what lets the search for keep below be a
                // binary one.
                m_reachMax.push_back(std::max(m_reachMax.empty() ? 0u : m_reachMax.back(), m_reach.back()));
            }
            m_laidText.assign(text, length);
        }
        return;
    }
    // Drops the caret line Layout may have added last time; it is not part of the laid lines, and
    // Layout adds it again if still needed.
    m_lines.resize(m_laidCount);
    const u32 oldLength = u32(m_laidText.size());
    const u32 common = std::min(oldLength, length);
    const u32 first = CommonPrefix(m_laidText.data(), text, common);
    // The same text: the lines stand as they are.
    if (first == oldLength && first == length)
        return;
    // Limited to what the prefix left over, so the two do not overlap. From "aaa" to "aaaa" the
    // prefix is 3 and the suffix 0, which makes the change one character inserted at 3.
    const u32 suffix = CommonSuffix(m_laidText.data() + oldLength, text + length, common - first);
    // Signed and wider than the lengths, because the text may have shrunk.
    const i64 delta = i64(length) - i64(oldLength);
    const u32 changeEnd = length - suffix;   // in the new text

    // Lines that looked only at characters before the change stand as they are.
    const u32 keep = u32(std::upper_bound(m_reachMax.begin(), m_reachMax.end(), first) - m_reachMax.begin());
    // The start of the first line that cannot be kept, or the end of the last one when all are
    // kept.
    u32 at = keep < m_laidCount ? m_lines[keep].start
                                : (keep ? m_lines[keep - 1].start + m_lines[keep - 1].consumed : 0);
    // Re-lay from there until a line starts, past the change, where an old line started: from
    // there on the text and so the lines are the old ones, moved by the change's length.
    std::vector<Line> fresh;
    // resume at m_laidCount means no old line has been met again; if it stays so, no old line
    // after the change is reused.
    u32 old = keep, resume = m_laidCount;
    // Chunks grow from 4 lines to 1024: a small edit usually needs a few lines, and a long re-lay
    // takes few calls.
    for (u32 chunk = 4; at < length && resume == m_laidCount; chunk = std::min(chunk * 2, 1024u)) {
        const size_t before = fresh.size();
        LayLines(text, at, length, chunk, &fresh);
        // No line came back, so at would not move on; stopping here prevents an endless loop.
        if (fresh.size() == before)
            break;
        for (size_t i = before; i < fresh.size(); ++i) {
            const u32 start = fresh[i].start;
            // Before changeEnd the text itself differs, so equal starts would prove nothing there.
            if (start >= changeEnd) {
                const i64 oldStart = i64(start) - delta;
                // Old and new starts both rise, so old moves forward only and the whole search
                // passes over the old lines once.
                while (old < m_laidCount && i64(m_lines[old].start) < oldStart)
                    ++old;
                if (old < m_laidCount && i64(m_lines[old].start) == oldStart) {
                    // Drops this line and those laid after it, since the old lines from resume on
                    // say the same.
                    fresh.resize(i);
                    resume = old;
                    break;
                }
            }
            at = start + fresh[i].consumed;
        }
    }

    // The old lines from resume on move with the change.
    const std::vector<Line> tail(m_lines.begin() + resume, m_lines.begin() + m_laidCount);
    // Copied out first, because resizing and refilling below overwrite the old entries.
    const std::vector<u32> tailReach(m_reach.begin() + resume, m_reach.end());
    m_lines.resize(keep);
    m_reach.resize(keep);
    for (const Line &line : fresh) {
        m_lines.push_back(line);
        // New lines are measured for their reach; moved lines below keep theirs, shifted, because
        // the text they looked at is the same.
        m_reach.push_back(LineReach(text, line.start, length));
    }
    for (size_t i = 0; i < tail.size(); ++i) {
        m_lines.push_back({u32(tail[i].start + delta), tail[i].drawn, tail[i].consumed});
        m_reach.push_back(u32(tailReach[i] + delta));
    }
    m_laidCount = u32(m_lines.size());
    m_reachMax.resize(m_laidCount);
    // Recomputed for the moved lines too, as a new line before them may reach further than the old
    // ones did.
    for (u32 i = keep; i < m_laidCount; ++i)
        m_reachMax[i] = std::max(i ? m_reachMax[i - 1] : 0u, m_reach[i]);
    // Replaces just the changed span in the copy, so that it equals the new text for the next
    // comparison.
    m_laidText.replace(first, oldLength - suffix - first, text + first, changeEnd - first);
}

u32 CtlEditMultiModel::LineOf(u32 index) const {
    if (m_lines.empty())
        return 0;
    // The first line starting after index follows the line that holds it.
    const auto next = std::upper_bound(m_lines.begin() + 1, m_lines.end(), index,
                                       [](u32 i, const Line &line) { return i < line.start; });
    return u32(next - m_lines.begin()) - 1;
}

float CtlEditMultiModel::XInLine(u32 line, u32 index) const {
    const Line &l = m_lines[line];
    // index must not lie before the line's start. An index among the characters swallowed by the
    // break stands at the end of the drawn part.
    return TextWidth(m_frameId, m_layoutText + l.start, std::min(index - l.start, l.drawn));
}

u32 CtlEditMultiModel::IndexInLine(u32 line, float x) const {
    const Line &l = m_lines[line];
    // Looks at the drawn characters alone, so a click far to the right lands before the line feed
    // and not after it.
    return l.start + NearestBoundary(m_frameId, m_layoutText + l.start, l.drawn, x);
}

bool CtlEditMultiModel::SetCaretFromPoint(const Coord2f &point) {
    const u32 before = m_cursorIndex;
    // The text may have changed since the last paint, so the lines are brought up to date before
    // the point is matched with them.
    Layout();
    const float top = m_textRect.y1;
    // Rows count down from the top: with the top at 100, a step of 18 and y = 70, the row is 1.
    const int row = int(floorf((top - point.y) / m_lineStep));
    // A point above the text takes the top visible line. One below may name a line beyond the
    // page, and m_followCaret then scrolls to it as the drag goes on.
    const u32 line = u32(std::clamp<int>(int(m_topLine) + std::max(row, 0), 0, int(m_lines.size()) - 1));
    m_cursorIndex = HintShown() ? 0 : IndexInLine(line, point.x - m_textRect.x0);
    m_followCaret = true;
    return before != m_cursorIndex;
}

void CtlEditMultiModel::KeyDown(const FrameMsgKey *key) {
    const bool ctrl = key->modifiers & FRAME_MOD_CTRL, shift = key->modifiers & FRAME_MOD_SHIFT;
    const bool vertical = key->key == KEY_UP || key->key == KEY_DOWN || key->key == KEY_PAGE_UP ||
                          key->key == KEY_PAGE_DOWN;
    // Home and End mean the ends of the line here; with Ctrl they go to the base class, which
    // moves to the ends of the whole text.
    const bool lineEnds = (key->key == KEY_HOME || key->key == KEY_END) && !ctrl;
    // Set for every key, so typing after a scroll brings the caret back into view.
    m_followCaret = true;
    if (!(vertical || lineEnds) || (key->modifiers & FRAME_MOD_ALT) || (vertical && ctrl)) {
        CtlEditModel::KeyDown(key);
        return;
    }
    Layout();
    const u32 before = m_cursorIndex, line = LineOf(m_cursorIndex);
    u32 index;
    if (lineEnds) {
        index = key->key == KEY_HOME ? m_lines[line].start : m_lines[line].start + m_lines[line].drawn;
    } else {
        const int step = (key->key == KEY_PAGE_UP || key->key == KEY_PAGE_DOWN) ? int(PageLines()) : 1;
        const int sign = (key->key == KEY_UP || key->key == KEY_PAGE_UP) ? -1 : 1;
        const int target = std::clamp(int(line) + sign * step, 0, int(m_lines.size()) - 1);
        // Page keys move the view by the same number of lines as the caret, so the caret keeps its
        // row on the page where the text allows. Layout clamps the request at the bottom.
        if (step > 1)
            m_requestedLine = std::max(0, int(m_topLine) + sign * step);
        // The target is the boundary nearest to the caret's present x. That x is taken afresh for
        // each key, so after a short line the caret goes on from the short line's end.
        index = IndexInLine(u32(target), XInLine(line, m_cursorIndex));
    }
    m_cursorIndex = index;
    if (!shift)
        m_selectionIndex = index;
    Invalidate();
    if (before != m_cursorIndex)
        ImeUpdateSelection();
}

void CtlEditMultiModel::ScrollLines(int lines) {
    // m_topLine itself does not change until the next Layout, which also applies the lower end of
    // the range. The caret stays where it is, in view or not.
    m_requestedLine = std::max(0, int(m_topLine) + lines);
    Invalidate();
}

void CtlEditMultiModel::MouseWheel(const FrameMsgMouse *msg) {
    // In a wheel message button carries the amount turned. Its sign alone is used: one line for
    // each message.
    const int delta = int(msg->button);
    if (delta)
        ScrollLines(delta > 0 ? -1 : 1);
}

void CtlEditMultiModel::ChildNotify(const FrameMsgNotify *msg) {
    // Other children have codes of their own, and their notifications are not for scrolling.
    if (msg->controlId != CTL_EDIT_CHILD_SCROLL)
        return;
    switch (msg->notifyId) {
    case CTL_SCROLL_NOTIFY_STEP_FORWARD: ScrollLines(1); break;
    case CTL_SCROLL_NOTIFY_STEP_BACK: ScrollLines(-1); break;
    case CTL_SCROLL_NOTIFY_PAGE_FORWARD: ScrollLines(int(PageLines())); break;
    case CTL_SCROLL_NOTIFY_PAGE_BACK: ScrollLines(-int(PageLines())); break;
    case CTL_SCROLL_NOTIFY_POS: {
        // The new position is a line index, as Layout reports m_topLine to the bar in the same
        // unit.
        const int line = int(intptr_t(msg->notifyData));
        ASSERT(0 <= line && "0<=(int)msg.notifyData");
        m_requestedLine = line;
        Invalidate();
        break;
    }
    default: break;
    }
}

void CtlEditMultiModel::Paint(const FrameMsgPaint *msg) {
    Layout();
    const float height = FrameGetTextHeight(m_frameId);
    const u32 page = PageLines();
    const bool hint = HintShown();
    for (u32 i = m_topLine; i < m_lines.size() && i < m_topLine + page; ++i) {
        const Line &l = m_lines[i];
        const float y1 = m_textRect.y1 - float(i - m_topLine) * m_lineStep;
        const Rect2f rect = {m_textRect.x0, y1 - height, std::max(m_textRect.x0, m_textRect.x1), y1};
        if ((msg->dirtyLayers & (1u << kTextLayer)) && l.drawn)
            DrawText(m_layoutText + l.start, l.drawn, rect);
        // A hint has no characters of the text: the caret is drawn once, at the start of its first
        // line, without selection or runs.
        if (hint) {
            if (i == 0)
                PaintSelectionAndCaret(rect, 0, 0, m_textRect.x0, m_layoutText, msg->dirtyLayers, true);
            continue;
        }
        // The caret belongs to the line it starts; the selection runs over every line it covers.
        const bool caretHere = LineOf(m_cursorIndex) == i;
        if (caretHere || (SelMin() < l.start + l.consumed && SelMax() > l.start))
            PaintSelectionAndCaret(rect, l.start, l.drawn, m_textRect.x0, m_layoutText, msg->dirtyLayers, caretHere);
        PaintRuns(rect, l.start, l.drawn, m_textRect.x0, m_layoutText, msg->dirtyLayers);
    }
}

}  // namespace

// ---- the frame procedure ------------------------------------------------------------------------

int CtlEditProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        auto *msg = static_cast<FrameMsgGetBase *>(msgData);
        const u32 styles = *msg->styles;
        // The styles are checked before anything is created, so a bad combination shows up at the
        // place that creates the frame.
        ASSERT(!((styles & CTL_EDIT_STYLE_ENABLE_IME) && (styles & CTL_EDIT_STYLE_PASSWORD)) &&
               "!( (*msg.styles & CTL_EDIT_STYLE_ENABLE_IME) && (*msg.styles & CTL_EDIT_STYLE_PASSWORD) )");
        // A secret edit keeps one copy of its text: no input method, no laid-out lines.
        ASSERT(!((styles & CTL_EDIT_STYLE_SECRET) && (styles & (CTL_EDIT_STYLE_ENABLE_IME | CTL_EDIT_STYLE_MULTILINE))) &&
               "!( (*msg.styles & CTL_EDIT_STYLE_SECRET) && (*msg.styles & (CTL_EDIT_STYLE_ENABLE_IME | "
               "CTL_EDIT_STYLE_MULTILINE)) )");
        // A word style only adds the single space between words; the letter or digit style has to
        // say what the words are made of.
        ASSERT(!((styles & CTL_EDIT_STYLE_MULTIWORD) && !(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC))) &&
               "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && !(*msg.styles & (CTL_EDIT_STYLE_ALPHA | "
               "CTL_EDIT_STYLE_NUMERIC)) )");
        ASSERT(!((styles & CTL_EDIT_STYLE_MULTIWORD) && (styles & CTL_EDIT_STYLE_NO_WHITESPACE)) &&
               "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && (*msg.styles & CTL_EDIT_STYLE_NO_WHITESPACE) )");
        *msg->styles |= FRAME_STYLE_FOCUSABLE;
        *msg->baseProc = CtlDefProc;
        return 0;
    }
    case FRAME_MSG_CREATE:
        ASSERT(!*hdr->param && "!obj");
        *hdr->param = FrameTestStyles(frameId, CTL_EDIT_STYLE_MULTILINE) ? new CtlEditMultiModel(frameId)
                                                                         : new CtlEditModel(frameId);
        break;
    case FRAME_MSG_CREATED:
        Model(hdr)->Created();
        break;
    case FRAME_MSG_DESTROY: {
        CtlEditModel *obj = Model(hdr);
        // Cleared before the delete, so no frame that is gone stays recorded as the holder.
        if (s_imeFocusEdit == frameId)
            s_imeFocusEdit = 0;
        delete obj;
        *hdr->param = nullptr;
        break;
    }
    case FRAME_MSG_PAINT_BACKGROUND: {
        const auto *msg = static_cast<const FrameMsgPaintBackground *>(msgData);
        auto *out = static_cast<HGrModel *>(msg->outModel);
        // Zero stands for nothing to paint: the output model is then set to null below.
        u32 colour = 0;
        Rect2f rect = msg->rect;
        switch (msg->flags) {
        case CTL_EDIT_PAINT_FIELD: {
            const float pixel = FrameGetPixelSize();
            rect = {rect.x0 + pixel, rect.y0 + pixel, rect.x1 - pixel, rect.y1 - pixel};
            // A read-only edit keeps the unfocused colour, as it takes no typing.
            colour = FrameHasFocus(frameId) && !Model(hdr)->m_readOnly ? 0xFF555555u : 0xFF464646u;
            break;
        }
        case CTL_EDIT_PAINT_CARET: colour = 0xFFF0F0F0u; break;
        // This type plus 0 would be class 0, which PaintRuns leaves out, so the message is not
        // expected.
        case CTL_EDIT_PAINT_CHAR_CLASS: ASSERT(!"msg.flags != 2"); break;
        case 3: case 9: case 10: case 11: colour = kClassColours[msg->flags - CTL_EDIT_PAINT_CHAR_CLASS]; break;
        case 5: case 6: case 7: case 8: colour = kAttrColours[msg->flags - CTL_EDIT_PAINT_COMPOSITION]; break;
        case CTL_EDIT_PAINT_SELECTION: colour = 0x60A096DCu; break;
        default: break;
        }
        if (colour)
            FrameAddBackground(frameId, &rect, colour, msg->layer, out);
        else if (out)
            *out = nullptr;
        return 0;
    }
    case FRAME_MSG_PAINT:
        Model(hdr)->Paint(static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_CHAR:
        Model(hdr)->InsertChar(char16_t(static_cast<const FrameMsgKey *>(msgData)->key));
        break;
    case FRAME_MSG_KEY_DOWN:
        Model(hdr)->KeyDown(static_cast<const FrameMsgKey *>(msgData));
        break;
    case FRAME_MSG_MOUSE_BUTTON:
        Model(hdr)->MouseButton(static_cast<const FrameMsgMouse *>(msgData));
        break;
    case FRAME_MSG_MOUSE_TRACK:
        Model(hdr)->m_pressed = false;
        break;
    case FRAME_MSG_MOUSE_MOVE: {
        CtlEditModel *obj = Model(hdr);
        const auto *msg = static_cast<const FrameMsgMouse *>(msgData);
        // Both are needed: the press must have begun in this edit, and the left button must still
        // be down.
        if (obj->m_pressed && (msg->buttons & 1)) {
            const float dx = msg->x - obj->m_pressPoint.x, dy = msg->y - obj->m_pressPoint.y;
            // SetCaretFromPoint leaves the selection index at the press, so moving the caret is
            // what extends the selection. Nothing is redrawn while the caret stays on the same
            // boundary.
            if (dx * dx + dy * dy > kDragDistanceSq && obj->SetCaretFromPoint({msg->x, msg->y})) {
                obj->Invalidate();
                obj->ImeUpdateSelection();
            }
        }
        break;
    }
    case FRAME_MSG_MOUSE_WHEEL:
        Model(hdr)->MouseWheel(static_cast<const FrameMsgMouse *>(msgData));
        break;
    case FRAME_MSG_NOTIFY:
        Model(hdr)->ChildNotify(static_cast<const FrameMsgNotify *>(msgData));
        break;
    case FRAME_MSG_FOCUS:
        // Non-null data means the focus was gained, null that it was lost.
        Model(hdr)->Focus(msgData != nullptr);
        break;
    case FRAME_MSG_INPUT_LANGUAGE: {
        CtlEditModel *obj = Model(hdr);
        const auto *msg = static_cast<const FrameMsgInputLanguage *>(msgData);
        if (obj->m_inputLanguage[0] != msg->language || obj->m_inputLanguage[1] != msg->type) {
            obj->m_inputLanguage[0] = msg->language;
            obj->m_inputLanguage[1] = msg->type;
            obj->Invalidate();
        }
        break;
    }
    case FRAME_MSG_IME_COMPOSITION:
        Model(hdr)->Composition(static_cast<const FrameMsgImeComposition *>(msgData));
        break;
    case FRAME_MSG_IME_COMPOSITION_CURSOR:
        Model(hdr)->CompositionCursor(static_cast<const FrameMsgImeCursor *>(msgData));
        break;
    case FRAME_MSG_IME_CANDIDATE_OPEN:
        Model(hdr)->ImeChild(CTL_EDIT_CHILD_CANDIDATES, msgData);
        break;
    case FRAME_MSG_IME_READING:
        Model(hdr)->ImeChild(CTL_EDIT_CHILD_READING, msgData);
        break;
    case FRAME_MSG_IME_CANDIDATE_CHANGE:
        // A change does not create the window; without one there is nothing to update.
        if (const FrameId child = FrameGetChild(frameId, CTL_EDIT_CHILD_CANDIDATES))
            FrameSendMsg(child, FRAME_MSG_EX, msgData, nullptr);
        break;
    case FRAME_MSG_IME_CANDIDATE_CLOSE:
    case FRAME_MSG_IME_READING_CLOSE: {
        const u32 code = hdr->msgId == FRAME_MSG_IME_CANDIDATE_CLOSE ? u32(CTL_EDIT_CHILD_CANDIDATES) : u32(CTL_EDIT_CHILD_READING);
        if (const FrameId child = FrameGetChild(frameId, code))
            FrameDestroy(child);
        break;
    }
    case FRAME_MSG_SIZE:
        Model(hdr)->PlaceChildren(static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_GET_INSETS:
        ASSERT(result && "param");
        *static_cast<FrameInsets *>(result) = {kInset, kInset, kInset, kInset};
        break;
    case FRAME_MSG_MEASURE: {
        CtlEditModel *obj = Model(hdr);
        auto *msg = static_cast<FrameMsgMeasure *>(msgData);
        u32 count;
        const char16_t *display = obj->DisplayText(&count);
        const float height = FrameGetTextHeight(frameId);
        // An empty edit still asks for one text height each way, so it does not collapse to
        // nothing.
        if (!count) {
            *msg->size = {height, height};
            return 0;
        }
        // An available size of zero or less is taken as no limit.
        const Rect2f rect = {0, 0, msg->available.x > 0 ? msg->available.x : 1e7f,
                             msg->available.y > 0 ? msg->available.y : 1e7f};
        FrameMeasureText(msg->size, frameId, display, int(count), &rect, FRAME_TEXT_SINGLE_LINE,
                         FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
        return 0;
    }
    case FRAME_MSG_TEXT_STYLE:
        Model(hdr)->Invalidate();
        break;
    case FRAME_MSG_TEXT_DECODED: {
        CtlEditModel *obj = Model(hdr);
        const auto *msg = static_cast<const FrameMsgTextDecoded *>(msgData);
        // 0 is the value the hint was given to decode with. IsCoded also turns away a decode that
        // arrives after the hint was cleared.
        if (msg->value == 0 && obj->m_hint.IsCoded()) {
            // A newer decode replaces the shown one.
            if (obj->m_hint.start != CtlCodedText::kMissing)
                obj->m_hint.text.SetCountFewer(obj->m_hint.start);
            obj->m_hint.start = CtlCodedText::kMissing;
            obj->m_hint.TakeDecoded(msg);
            obj->Invalidate();
        }
        break;
    }
    case FRAME_MSG_LANGUAGE_CHANGED:
        Model(hdr)->m_hint.Redecode(frameId, 0);
        break;
    case CTL_EDIT_MSG_IS_READ_ONLY:
        ASSERT(result && "readOnly");
        *static_cast<int *>(result) = Model(hdr)->m_readOnly ? 1 : 0;
        break;
    case CTL_EDIT_MSG_GET_TEXT: {
        ASSERT(result && "text");
        const CtlEditModel *obj = Model(hdr);
        // The buffer's size in characters, terminator included, travels in the data pointer
        // itself. A size of 4 gets "abc" of "abcdef" and a terminator; a size of 0 writes nothing.
        const u32 chars = u32(uintptr_t(msgData)), length = obj->ReadBackLength();
        auto *out = static_cast<char16_t *>(result);
        if (chars) {
            const u32 copied = std::min(length, chars - 1);
            memcpy(out, obj->m_text.Ptr(), copied * sizeof(char16_t));
            out[copied] = 0;
        }
        break;
    }
    case CTL_EDIT_MSG_GET_TEXT_LENGTH: {
        ASSERT(result && "textLen");
        const CtlEditModel *obj = Model(hdr);
        ASSERT(obj->m_text.Count() && "m_text.Count()");
        *static_cast<u32 *>(result) = obj->ReadBackLength();
        break;
    }
    case CTL_EDIT_MSG_SET_CHAR_CLASSES: {
        CtlEditModel *obj = Model(hdr);
        const auto *msg = static_cast<const CtlEditCharClasses *>(msgData);
        std::vector<u32> classes;
        if (msg && msg->count)
            classes.assign(msg->classes, msg->classes + msg->count);
        // Compared first so that sending the same classes again costs no repaint.
        if (classes != obj->m_classes) {
            obj->m_classes.swap(classes);
            FrameInvalidateContent(frameId);
        }
        break;
    }
    case CTL_EDIT_MSG_SET_MAX_CHARS: {
        const u32 charCount = u32(uintptr_t(msgData));
        ASSERT(charCount >= 1 && "charCount >= 1");
        CtlEditModel *obj = Model(hdr);
        // The terminator counts, so a capacity of 1 holds only an empty text. A text already too
        // long is cut at once by Normalize, without a change notification.
        obj->m_maxCharCount = charCount;
        obj->Normalize(true, false);
        obj->Invalidate();
        break;
    }
    case CTL_EDIT_MSG_SET_READ_ONLY: {
        CtlEditModel *obj = Model(hdr);
        obj->m_readOnly = msgData != nullptr;
        // Whichever way the setting goes, an open composition ends; its characters stay in the
        // text.
        obj->CancelComposition();
        obj->Invalidate();
        break;
    }
    case CTL_EDIT_MSG_SET_HINT: {
        CtlEditModel *obj = Model(hdr);
        const auto *coded = static_cast<const char16_t *>(msgData);
        if (coded && *coded) {
            obj->m_hint.SetCoded(frameId, coded, 0);
            // The hint is decoded for one language, so the frame has to hear of a change to decode
            // it again.
            FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE_CHANGED);
        } else {
            obj->m_hint.Clear();
        }
        obj->Invalidate();
        break;
    }
    case CTL_EDIT_MSG_SET_SELECTION: {
        CtlEditModel *obj = Model(hdr);
        const auto *selection = static_cast<const CtlEditSelection *>(msgData);
        // Count() includes the terminator, so an index equal to the text's length, the place after
        // the last character, is allowed.
        ASSERT(selection->cursorIndex < obj->m_text.Count() && "selection.cursorIndex < m_text.Count()");
        ASSERT(selection->selectionTermIndex < obj->m_text.Count() &&
               "selection.selectionTermIndex < m_text.Count()");
        obj->SetSelection(selection->cursorIndex, selection->selectionTermIndex);
        obj->Invalidate();
        obj->ImeUpdateSelection();
        break;
    }
    case CTL_EDIT_MSG_SET_TEXT:
        Model(hdr)->SetText(static_cast<const char16_t *>(msgData));
        break;
    case CTL_EDIT_MSG_DRAW_TEXT:
        // The last stop of DrawText: a class above that draws the text itself does not pass the
        // message on.
        FrameAddTextRecord(frameId, static_cast<const FrameTextRecord *>(msgData));
        break;
    case kGetSelectionForTest: {
        const CtlEditModel *obj = Model(hdr);
        u32 *state = static_cast<u32 *>(result);
        state[0] = obj->m_cursorIndex;
        state[1] = obj->m_selectionIndex;
        state[2] = obj->m_text.Length();
        break;
    }
    default:
        break;
    }
    // Messages that break out of the switch still get the default handling; those that return 0
    // above have been answered in full.
    return FrameDefProc(hdr, msgData, result);
}

bool CtlEditIsReadOnly(FrameId frameId) {
    // Starts at 0, so a frame that does not answer counts as not read-only.
    int readOnly = 0;
    FrameSendMsg(frameId, CTL_EDIT_MSG_IS_READ_ONLY, nullptr, &readOnly);
    return readOnly != 0;
}

void CtlEditGetText(FrameId frameId, u32 bufferChars, char16_t *text) {
    // text must have room for bufferChars units; a longer text is cut and still terminated.
    ASSERT(text && "text");
    FrameSendMsg(frameId, CTL_EDIT_MSG_GET_TEXT, reinterpret_cast<void *>(uintptr_t(bufferChars)), text);
}

u32 CtlEditGetTextLength(FrameId frameId) {
    u32 length = 0;
    FrameSendMsg(frameId, CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr, &length);
    return length;
}

void CtlEditSetSelection(FrameId frameId, u32 cursorIndex, u32 selectionTermIndex) {
    // The edit copies the two indexes while handling the message, so the record can live on the
    // stack. Both must lie within the text.
    CtlEditSelection selection = {cursorIndex, selectionTermIndex};
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_SELECTION, &selection, nullptr);
}

void CtlEditSetText(FrameId frameId, const char16_t *text) {
    // Null is not accepted; an empty string clears the edit. No change notification follows.
    ASSERT(text && "text");
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t *>(text), nullptr);
}

void CtlEditGetSelectionForTest(FrameId frameId, u32 *cursorIndex, u32 *selectionTermIndex, u32 *length) {
    // Filled in the order of the handler: caret, selection end, length. It stays all zero if the
    // frame does not answer.
    u32 state[3] = {0, 0, 0};
    FrameSendMsg(frameId, kGetSelectionForTest, nullptr, state);
    *cursorIndex = state[0];
    *selectionTermIndex = state[1];
    if (length)
        *length = state[2];
}

void CtlEditSetFreeHookForTest(void (*hook)(const char16_t *buffer, u32 units)) {
    // The hook belongs to the Buffer class and not to one edit, so it is in force for every edit's
    // text until it is set again.
    Buffer::SetFreeHook(hook);
}
